/*
 * Checks how values cross between script and C++: which arguments a bound native function accepts,
 * how numbers are rounded and clamped, and which exact error text a mismatch produces. The fixture
 * registers small native functions that store what they receive in one file-wide record, and some
 * also return it. Each test runs script code through the fixture's eval or errorOf, then compares
 * the script's result or error, the record, or both. The record is reset before each test, and
 * native objects made by script stay owned by the fixture until teardown.
 */
#include "engine/script/ScriptConversion.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/script/ScriptNative.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::Canvas;
using ScriptTest::Item;
using ScriptTest::Knob;

// What the bound test functions last received.
struct Received {
    float f = 0;
    int32_t i = 0;
    uint32_t u = 0;
    uint8_t u8 = 0;
    char c = 0;
    bool b = false;
    std::string text;
    std::vector<std::string> texts;
    std::vector<int32_t> ints;
    // Starts at an address that is neither null nor a real object, so a check for nullptr cannot
    // pass merely because the function never ran. It is only compared, never dereferenced.
    const Item* item = reinterpret_cast<const Item*>(1);
    // Counted by takeFloat and takeTexts; the other bound functions leave it alone.
    int calls = 0;
};
// Has to live outside the fixture: the bound lambdas become plain function pointers, so they
// cannot capture anything.
Received got;

class ScriptConversionTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        got = Received{};
        bindTestClasses();
        Dvk::registerScriptFunction(ctx, +[](float v) { got.f = v; ++got.calls; }, "takeFloat");
        Dvk::registerScriptFunction(ctx, +[](double v) { return v; }, "echoDouble");
        Dvk::registerScriptFunction(ctx, +[](int32_t v) { got.i = v; return v; }, "takeInt");
        Dvk::registerScriptFunction(ctx, +[](uint32_t v) { got.u = v; return v; }, "takeUint");
        Dvk::registerScriptFunction(ctx, +[](uint8_t v) { got.u8 = v; }, "takeByte");
        Dvk::registerScriptFunction(ctx, +[](char v) { got.c = v; }, "takeChar");
        Dvk::registerScriptFunction(ctx, +[](bool v) { got.b = v; return !v; }, "takeBool");
        // Copies the characters, so later checks do not depend on how long the pointer stays
        // valid.
        Dvk::registerScriptFunction(ctx, +[](const char* v) { got.text = v; }, "takeText");
        Dvk::registerScriptFunction(ctx, +[](const std::string& v) { return v; }, "echoString");
        // The explicit length keeps the NUL and the 'b' in the std::string; without it the
        // constructor would stop after 'a'.
        Dvk::registerScriptFunction(ctx, +[]() { return std::string("a\0b", 3); }, "textWithNul");
        // The return type is spelled out because a bare nullptr would be deduced as
        // std::nullptr_t, not as a text.
        Dvk::registerScriptFunction(ctx, +[]() -> const char* { return nullptr; }, "nullText");
        Dvk::registerScriptFunction(ctx, +[](std::vector<std::string> v) { got.texts = v; ++got.calls; return v; },
                                    "takeTexts");
        Dvk::registerScriptFunction(ctx, +[](const std::vector<int32_t>& v) { got.ints = v; return v; }, "takeInts");
        Dvk::registerScriptFunction(ctx, +[](Item* v) { got.item = v; }, "takeItem");
        Dvk::registerScriptFunction(ctx, +[](Canvas* v) { got.item = v; }, "takeCanvas");
        Dvk::registerScriptFunction(ctx, +[](int32_t a, float b) { got.i = a; got.f = b; }, "takeIntFloat");
    }
    void TearDown() override {
        // The order matters: objects are detached while ctx still exists, and their memory is
        // freed only after the base teardown, so nothing that runs there can meet a deleted
        // object.
        for (Item* item : owned) {
            Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, item);
        }
        ScriptFixture::TearDown();
        for (Item* item : owned) {
            delete item;
        }
    }
    // Makes a native object with `new` in script and takes ownership of it.
    Item* construct(const char* global, const std::string& code) {
        // Being held by a global keeps the script object reachable, so garbage collection does not
        // take it while the test uses the pointer.
        eval(std::string(global) + " = " + code);
        duk_get_global_string(ctx, global);
        duk_get_prop_string(ctx, -1, Dvk::ScriptKeys::objectPointer);
        auto* item = static_cast<Item*>(duk_get_pointer(ctx, -1));
        // Drops the object and its pointer property, leaving the value stack as it was.
        duk_pop_2(ctx);
        owned.push_back(item);
        return item;
    }
    std::vector<Item*> owned;
};

TEST_F(ScriptConversionTest, TypeErrorsCarryTheirFixedTextsAndPositions) {
    construct("knob", "new Knob('k', 1)");
    struct Case {
        const char* code;
        const char* error;
    };
    // Rows run in order and share knob. The last one changes knob's prototype for good, so it has
    // to stay after the plain takeCanvas(knob); its error shows that borrowing Canvas.prototype
    // does not make a Knob pass as a Canvas. Object.create(Knob.prototype) gets past the type_info
    // check through inheritance but has no native object behind it.
    const Case cases[] = {
        {"takeFloat('x')", "TypeError: Argument 0: expected float, got string"},
        {"takeFloat()", "TypeError: Argument 0: expected float, got undefined"},
        {"takeFloat(true)", "TypeError: Argument 0: expected float, got boolean"},
        {"echoDouble(null)", "TypeError: Argument 0: expected double, got null"},
        {"takeInt('1')", "TypeError: Argument 0: expected int32_t, got string"},
        {"takeUint({})", "TypeError: Argument 0: expected uint32_t, got object"},
        {"takeByte([])", "TypeError: Argument 0: expected uint8_t, got object"},
        {"takeChar(function () {})", "TypeError: Argument 0: expected char, got object"},
        {"takeBool(1)", "TypeError: Argument 0: expected bool, got number"},
        {"takeBool(0)", "TypeError: Argument 0: expected bool, got number"},
        {"takeBool('')", "TypeError: Argument 0: expected bool, got string"},
        {"takeBool(null)", "TypeError: Argument 0: expected bool, got null"},
        {"takeText(5)", "TypeError: Argument 0: expected string, got number"},
        {"echoString(new String('boxed'))", "TypeError: Argument 0: expected std::string, got object"},
        {"takeTexts('a')", "TypeError: Argument 0: expected array, got string"},
        {"takeTexts({length: 1, 0: 'a'})", "TypeError: Argument 0: expected array, got object"},
        {"takeTexts(['a', 2])", "TypeError: Argument 1: expected std::string, got number"},
        {"takeInts([1, 'b'])", "TypeError: Argument 1: expected int32_t, got string"},
        {"takeIntFloat(1, 'x')", "TypeError: Argument 1: expected float, got string"},
        {"takeIntFloat('x', 'y')", "TypeError: Argument 0: expected int32_t, got string"},
        {"takeItem(5)", "TypeError: Argument 0: expected native object, got number"},
        {"takeItem({})", "TypeError: Argument 0: expected native object (missing type_info)"},
        {"takeItem([])", "TypeError: Argument 0: expected native object (missing type_info)"},
        {"takeCanvas(knob)", "TypeError: Argument 0: wrong type of native object"},
        {"takeItem(Object.create(Knob.prototype))", "TypeError: Argument 0: invalid native object."},
        {"takeCanvas(Object.setPrototypeOf(knob, Canvas.prototype))", "TypeError: Argument 0: wrong type of native object"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf(c.code), c.error) << c.code;
    }
    EXPECT_EQ(got.calls, 0); // no rejected call reached its native function
}

TEST_F(ScriptConversionTest, NumbersConvertLikeDuktapesIntegerReads) {
    struct Case {
        const char* argument;
        int32_t asInt;
    };
    // Fractions are cut towards zero, so -2.9 gives -2, and values out of range clamp to the
    // nearest int32_t limit. The minimum is written as a subtraction to keep the expression an
    // int.
    for (const Case& c : {Case{"2.9", 2}, Case{"-2.9", -2}, Case{"1e12", 2147483647}, Case{"-1e12", -2147483647 - 1},
                          Case{"NaN", 0}}) {
        eval(std::string("takeInt(") + c.argument + ")");
        EXPECT_EQ(got.i, c.asInt) << c.argument;
    }
    eval("takeUint(-3)");
    EXPECT_EQ(got.u, 0u);
    eval("takeUint(1e12)");
    EXPECT_EQ(got.u, 4294967295u);
    // Narrowing to a byte happens after the integer read: 300 wraps to 300 - 256 = 44, while -5
    // has already been clamped to 0 and so does not become 251.
    eval("takeByte(300)");
    EXPECT_EQ(got.u8, 44);
    eval("takeByte(-5)");
    EXPECT_EQ(got.u8, 0);
    // 200 - 256 = -56; the cast makes the check hold whether char is signed or unsigned.
    eval("takeChar(200)");
    EXPECT_EQ(got.c, static_cast<char>(-56));
    eval("takeFloat(0.1)");
    EXPECT_EQ(got.f, 0.1f);
    // The function returns the negation, so "true" proves that false arrived and that a bool came
    // back.
    EXPECT_EQ(eval("takeBool(false)"), "true");
    EXPECT_EQ(eval("takeInt(7) + 1"), "8");
    // Above the int32_t maximum: a result returned as signed would read -294967296.
    EXPECT_EQ(eval("takeUint(4000000000)"), "4000000000");
}

TEST_F(ScriptConversionTest, TextsAndListsGoBothWays) {
    EXPECT_EQ(eval("echoString('abc')"), "abc");
    // The native string has three bytes, but the script receives only the part before the NUL.
    EXPECT_EQ(eval("textWithNul().length"), "1");
    EXPECT_EQ(eval("nullText() === null"), "true");
    eval("takeText('pointer')");
    EXPECT_EQ(got.text, "pointer");
    EXPECT_EQ(eval("JSON.stringify(takeTexts(['x', 'y', '']))"), "[\"x\",\"y\",\"\"]");
    EXPECT_EQ((got.texts), (std::vector<std::string>{"x", "y", ""}));
    EXPECT_EQ(eval("JSON.stringify(takeInts([3, -4.5, 1e12]))"), "[3,-4,2147483647]");
    EXPECT_EQ(eval("takeTexts([]).length"), "0");
}

TEST_F(ScriptConversionTest, BoundObjectsAcceptNullDerivedAndRejectDead) {
    Item* canvas = construct("canvas", "new Canvas('c', 1)");
    eval("takeItem(canvas)");
    EXPECT_EQ(got.item, canvas); // a Canvas is an Item: accepted, address unchanged
    eval("takeCanvas(canvas)");
    EXPECT_EQ(got.item, canvas);
    eval("takeItem(null)");
    EXPECT_EQ(got.item, nullptr);

    // The script object stays reachable and the native memory is still allocated; only the link is
    // cut. TearDown invalidates the same object again, so a repeated call has to be harmless.
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, canvas);
    EXPECT_EQ(errorOf("takeItem(canvas)"), "TypeError: Argument 0: invalid native object.");
}

TEST_F(ScriptConversionTest, ArrayGettersCannotSlipWrongValuesPast) {
    // Elements are copied once, while being checked; a getter that throws ends the call with its
    // own error, and one that changes its answer cannot change what the native side receives.
    EXPECT_EQ(errorOf("var a = ['x']; Object.defineProperty(a, 1, {get: function () { throw new Error('getter'); }}); "
                      "takeTexts(a)"),
              "Error: getter");
    // Defining index 1 makes the array two long. The first read sets n to 1 and yields 'y'; a
    // second read would yield 5, so n staying 1 proves a single read.
    eval("var n = 0; var b = ['x']; Object.defineProperty(b, 1, {get: function () { return ++n == 1 ? 'y' : 5; }}); "
         "takeTexts(b)");
    EXPECT_EQ((got.texts), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(eval("n"), "1");
}

TEST_F(ScriptConversionTest, ReadersOutsideBindingsRaiseCatchableErrors) {
    // The raising forms, as used by native functions that read their own arguments.
    duk_push_c_function(
        ctx,
        [](duk_context* c) -> duk_ret_t {
            // The template types match the arguments by position, and a mismatch raises the script
            // error from inside this call, so the lines below see only converted values.
            auto [count, names] = Dvk::readScriptArguments<int32_t, std::vector<std::string>>(c);
            duk_push_int(c, count + static_cast<int32_t>(names.size()));
            return 1;
        },
        2);
    // Also pops the function, so the stack is level again before the first eval.
    duk_put_global_string(ctx, "countNames");
    EXPECT_EQ(eval("countNames(1, ['a', 'b'])"), "3");
    // The number reported for a list element counts on from the list's own position: argument 1
    // plus element index 1 gives 2.
    EXPECT_EQ(errorOf("countNames(1, ['a', 7])"), "TypeError: Argument 2: expected std::string, got number");
    EXPECT_EQ(errorOf("countNames('1', ['a'])"), "TypeError: Argument 0: expected int32_t, got string");
}

} // namespace

} // namespace ZORV_TEST_FILE
