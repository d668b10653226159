/*
 * Checks both directions of the bridge between C++ objects and Duktape scripts: scripts
 * constructing natives, using their members and getting exact error texts back, and C++ calling
 * methods that scripts put on an object. The fixture binds the test classes on a fresh set-up and
 * keeps two file-level variables that the native callbacks write. Natives made by a script
 * constructor are handed to the fixture through `adopt`, while natives on a test's stack are
 * published with `setGlobal` and must be invalidated before the test body returns. Teardown then
 * compares the live object count with the one taken at the start.
 */
#include "engine/script/ScriptNative.h"

#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::ScriptObjectRegistry;
using ScriptTest::Canvas;
using ScriptTest::Item;
using ScriptTest::Knob;

// Written by the script function `keepKnob` and returned by `lastKnob`. SetUp does not reset it,
// so a test that stores a knob here has to clear it before that knob is destroyed.
Knob* knobToReturn = nullptr;
// Counts entries into the Thrower methods that increment it, which shows whether a rejected call
// got as far as native code.
int nativeCalls = 0;

class ScriptNativeTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        nativeCalls = 0;
        // Taken before the test makes objects, as the baseline for the leak check in TearDown.
        liveBefore = Item::live;
        bindTestClasses();
        // The unary plus turns the captureless lambda into a plain function pointer, whose type
        // carries the argument and result types.
        Dvk::registerScriptFunction(ctx, +[]() { return knobToReturn; }, "lastKnob");
        Dvk::registerScriptFunction(ctx, +[](Knob* knob) { knobToReturn = knob; }, "keepKnob");
    }
    // Order matters: invalidation needs both `ctx` and the natives, so it precedes the base
    // teardown, and the natives are destroyed only after that. Stack objects of the test body are
    // already gone by then and do not disturb the count.
    void TearDown() override {
        for (const auto& item : owned) {
            ScriptObjectRegistry::invalidateNativeObject(ctx, item.get());
        }
        ScriptFixture::TearDown();
        owned.clear();
        EXPECT_EQ(Item::live, liveBefore);
    }
    // Takes ownership of the native object behind the global (made by a script constructor).
    Item* adopt(const char* global) {
        // Reads the native pointer from the object's `objectPointer` property and pops both pushed
        // values, leaving the stack level. Call it once per object: a second call would put the
        // same pointer into another unique_ptr and delete it twice.
        duk_get_global_string(ctx, global);
        duk_get_prop_string(ctx, -1, Dvk::ScriptKeys::objectPointer);
        auto* item = static_cast<Item*>(duk_get_pointer(ctx, -1));
        duk_pop_2(ctx);
        owned.emplace_back(item);
        return item;
    }
    // Pushing and storing balance out, since duk_put_global_string pops the value. Ownership stays
    // with the caller.
    template <typename T> void setGlobal(const char* name, const T* object) {
        Dvk::pushScriptObject(ctx, object);
        duk_put_global_string(ctx, name);
    }
    std::vector<std::unique_ptr<Item>> owned;
    int liveBefore = 0;
};

TEST_F(ScriptNativeTest, ConstructorMakesTheObjectThatNativeCodeHandsBack) {
    eval("var k = new Knob('volume', 7)");
    Item* made = adopt("k");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->name, "volume");
    EXPECT_EQ(made->index, 7);
    eval("keepKnob(k)");
    EXPECT_EQ(knobToReturn, made);
    EXPECT_EQ(eval("lastKnob() === k"), "true");
    EXPECT_EQ(eval("k instanceof Knob"), "true");
    EXPECT_EQ(eval("k.kind()"), "knob");

    // Taken after `k` exists, so the comparison covers only the two failing constructions below.
    const int live = Item::live;
    EXPECT_EQ(errorOf("Knob('x', 1)"), "TypeError: Constructor must be called with new T().");
    EXPECT_EQ(errorOf("new Knob(1, 1)"), "TypeError: Argument 0: expected string, got number");
    EXPECT_EQ(Item::live, live); // rejected constructions made nothing
    // The knob belongs to `owned` and dies in TearDown, which would leave this pointer dangling
    // for later tests.
    knobToReturn = nullptr;
}

TEST_F(ScriptNativeTest, PropertiesAreFixedAccessorsOfThePrototype) {
    Knob knob("k", 9);
    setGlobal("knob", &knob);
    const std::string missing = "TypeError: Property does not have getter or setter.";
    EXPECT_EQ(eval("knob.index"), "9");
    // The refusal is expected in sloppy code too, where plain ECMAScript would silently ignore
    // assignment to an accessor without a setter.
    EXPECT_EQ(errorOf("knob.index = 3"), missing);
    EXPECT_EQ(errorOfStrict("knob.index = 3"), missing);
    EXPECT_EQ(eval("delete Object.getPrototypeOf(Knob.prototype).index"), "false");
    // `rfind(text, 0) == 0` is a prefix test: only the error type is fixed, not the engine's own
    // wording.
    EXPECT_EQ(errorOfStrict("delete Object.getPrototypeOf(Knob.prototype).index").rfind("TypeError", 0), 0u);
    EXPECT_EQ(errorOf("Object.defineProperty(Object.getPrototypeOf(Knob.prototype), 'index', {value: 1})")
                  .rfind("TypeError", 0),
              0u);
    EXPECT_EQ(eval("knob.index"), "9");
    // Methods are ordinary (enumerable) data properties; accessors are not listed.
    EXPECT_EQ(eval("var names = []; for (var n in knob) names.push(n); names.sort().join(',')"), "kind,self,setLevel");
    // 0.25 is exact in binary, so it survives the trip through float and prints unchanged; 0.1
    // would not.
    eval("knob.level = 0.25");
    EXPECT_FLOAT_EQ(knob.level, 0.25f);
    EXPECT_EQ(eval("knob.level"), "0.25");
    EXPECT_EQ(errorOf("knob.level = 'loud'"), "TypeError: Argument 0: expected float, got string");

    // Registered on Item after `knob` was published, yet reachable from it through the prototype
    // chain. With no getter, the read throws.
    Dvk::registerScriptProperty<Item>(ctx, nullptr, &Item::setLevel, "writeOnly");
    EXPECT_EQ(errorOf("knob.writeOnly"), missing);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
}

TEST_F(ScriptNativeTest, ThisMustBeALiveObjectOfTheBoundClass) {
    Knob knob("k", 1);
    Canvas canvas("c", 2);
    setGlobal("knob", &knob);
    setGlobal("canvas", &canvas);
    // The explicit `<Knob>` matters: `&Item::getIndex` alone is a pointer to a member of Item, and
    // the method would then not be limited to knobs as the canvas check below expects.
    Dvk::registerScriptMethod<Knob>(ctx, &Item::getIndex, "knobIndex");
    EXPECT_EQ(eval("knob.knobIndex()"), "1");

    const std::string invalid = "ReferenceError: Invalid native object for 'this'";
    EXPECT_EQ(errorOf("knob.setLevel.call({}, 1)"), invalid);
    EXPECT_EQ(errorOf("var f = knob.kind; f()"), invalid);
    EXPECT_EQ(errorOfStrict("var f = knob.kind; f()"), invalid);
    EXPECT_EQ(errorOf("knob.kind.call('text')"), invalid);
    // Inheriting from the prototype is not enough; the object has no native behind it.
    EXPECT_EQ(errorOf("Object.create(Knob.prototype).kind()"), invalid);
    // A bound object of an unrelated class is not taken for a Knob.
    EXPECT_EQ(errorOf("knob.knobIndex.call(canvas)"), "TypeError: Wrong type of native object for 'this'");
    EXPECT_EQ(errorOf("knob.self.call(canvas)"), "TypeError: Wrong type of native object for 'this'");
    // Swapping a bound object's prototype does not make it pass for another class.
    EXPECT_EQ(eval("canvas.area()"), "12");
    // The lookup of `area` succeeds through the new prototype, so it is the check of the native's
    // type that must refuse the call.
    EXPECT_EQ(errorOf("Object.setPrototypeOf(knob, Canvas.prototype); knob.area()"),
              "TypeError: Wrong type of native object for 'this'");
    EXPECT_EQ(errorOf("fake = new Knob('f', 0); Object.setPrototypeOf(fake, Canvas.prototype); fake.area()"),
              "TypeError: Wrong type of native object for 'this'");
    // The constructor made a native for `fake`, which needs an owner or the live count in TearDown
    // would be off.
    adopt("fake");
    // A Canvas is an Item: Item's methods work on it.
    EXPECT_EQ(eval("knob.kind.call(canvas)"), "canvas");
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &canvas);
}

struct Thrower {
    void fail(const std::string& text) {
        ++nativeCalls;
        throw std::runtime_error("cannot " + text);
    }
    // Throws something not derived from std::exception, so there is no message to pass on. It does
    // not count its call.
    void failOddly() { throw 42; }
    void takeMany(std::string a, std::vector<std::string> b, int32_t c) { ++nativeCalls; }
};

TEST_F(ScriptNativeTest, NativeExceptionsBecomeScriptErrors) {
    Thrower thrower;
    Dvk::registerScriptMethod(ctx, &Thrower::fail, "fail");
    Dvk::registerScriptMethod(ctx, &Thrower::failOddly, "failOddly");
    setGlobal("thrower", &thrower);
    EXPECT_EQ(errorOf("thrower.fail('go on')"), "Error: Native exception: cannot go on");
    EXPECT_EQ(errorOf("thrower.failOddly()"), "Error: Native exception");
    EXPECT_EQ(nativeCalls, 1);
    EXPECT_EQ(eval("1 + 1"), "2"); // the heap is fine afterwards
    ScriptObjectRegistry::invalidateNativeObject(ctx, &thrower);
}

TEST_F(ScriptNativeTest, RejectedArgumentsLeakNothingAfterTextsWereRead) {
    // Run under LeakSanitizer: long texts (heap-allocated in std::string) before the bad value.
    Thrower thrower;
    Dvk::registerScriptMethod(ctx, &Thrower::takeMany, "takeMany");
    setGlobal("thrower", &thrower);
    // Joining 200 empty slots gives 199 copies of ten characters, 1990 in total.
    eval("var longText = new Array(200).join('long text ');");
    EXPECT_EQ(errorOf("thrower.takeMany(longText, [longText, longText], 'not a number')"),
              "TypeError: Argument 2: expected int32_t, got string");
    // The bad list element is reported at position 3, not at the list's own position 1.
    EXPECT_EQ(errorOf("thrower.takeMany(longText, [longText, 5], 1)"),
              "TypeError: Argument 3: expected std::string, got number");
    eval("thrower.takeMany(longText, [longText], 1)");
    // Only the valid call reached the method; both rejected ones stopped during argument
    // conversion.
    EXPECT_EQ(nativeCalls, 1);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &thrower);
}

TEST_F(ScriptNativeTest, ProtectedCallsReturnResultsOrThrowWithTheStackUnchanged) {
    Knob knob("k", 1);
    const duk_idx_t top = duk_get_top(ctx);
    // Returns the message of a script error. An exception of another type passes through and fails
    // the test.
    auto errorText = [&](auto&& call) -> std::string {
        try {
            call();
        } catch (const Dvk::DukErrorException& e) {
            return e.what();
        }
        return "no error";
    };
    // Never pushed before: the call makes the script object, which stays the same afterwards.
    EXPECT_NE(errorText([&] { Dvk::callScriptMethod(ctx, &knob, "whenClick", 1.5, 2.0); }).find("Method does not exist"),
              std::string::npos);
    EXPECT_EQ(duk_get_top(ctx), top);
    setGlobal("knob", &knob);
    eval("knob.whenClick = function (x, y) { this.clicked = x + ',' + y; };"
         "knob.notCallable = 5; knob.nothing = null;"
         "knob.onTimer = function () { return this.ticks++ < 1; }; knob.ticks = 0;"
         "knob.badTimer = function () { return 1; };"
         "knob.describe = function (text, n) { return text + ':' + n; };"
         "knob.boom = function () { throw new TypeError('boom'); };");
    Dvk::callScriptMethod(ctx, &knob, "whenClick", 1.5, 2.0);
    EXPECT_EQ(eval("knob.clicked"), "1.5,2");
    // `ticks++ < 1` compares 0 first and 1 the second time, so the results are true, then false;
    // this also shows that `this` is the same script object in both calls.
    EXPECT_TRUE(Dvk::callScriptMethod<bool>(ctx, &knob, "onTimer"));
    EXPECT_FALSE(Dvk::callScriptMethod<bool>(ctx, &knob, "onTimer"));
    EXPECT_EQ(Dvk::callScriptMethod<std::string>(ctx, &knob, "describe", std::string("pad"), 3), "pad:3");
    EXPECT_EQ(duk_get_top(ctx), top);

    struct Case {
        const char* method;
        const char* error;
    };
    // A property holding null exists but is not callable, whereas an absent one is a
    // ReferenceError. For `badTimer` the position is -1, the stack top where the result lies: 1 is
    // not accepted as a bool.
    for (const Case& c : {Case{"notCallable", "TypeError: Property is not callable"},
                          Case{"nothing", "TypeError: Property is not callable"},
                          Case{"missing", "ReferenceError: Method does not exist"},
                          Case{"badTimer", "TypeError: Argument -1: expected bool, got number"},
                          Case{"boom", "TypeError: boom"}}) {
        const std::string text = errorText([&] { Dvk::callScriptMethod<bool>(ctx, &knob, c.method); });
        EXPECT_EQ(text.rfind(c.error, 0), 0u) << c.method << " -> " << text;
        // Checked after every failure, because a leftover value would shift the stack for the
        // calls that follow.
        EXPECT_EQ(duk_get_top(ctx), top) << c.method;
    }
    EXPECT_THROW(Dvk::callScriptMethod(nullptr, &knob, "whenClick"), Dvk::DukException);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
}

TEST_F(ScriptNativeTest, MethodsCanBeReplacedAndPlainFunctionsCalled) {
    Knob knob("k", 1);
    setGlobal("knob", &knob);
    // A script may overwrite or delete a method; the old function (and its holder) is collected.
    eval("Knob.prototype.self = function () { return 'replaced'; }");
    EXPECT_EQ(eval("knob.self()"), "replaced");
    Dvk::registerScriptMethod(ctx, &Knob::self, "self"); // registering again replaces it
    EXPECT_EQ(eval("knob.self() === knob"), "true");
    // Forces collection while the replaced functions are unreachable; the functions still
    // registered must survive it.
    eval("Duktape.gc()");
    EXPECT_EQ(eval("typeof keepKnob"), "function");
    EXPECT_EQ(errorOf("keepKnob({})"), "TypeError: Argument 0: expected native object (missing type_info)");
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
}

} // namespace

} // namespace ZORV_TEST_FILE
