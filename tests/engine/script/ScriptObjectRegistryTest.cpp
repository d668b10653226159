/*
 * Checks, on a real Duktape heap, how native addresses map to script objects and how C++ types map
 * to prototypes. Most tests bind the small test classes, push a native object under a global name,
 * then run script text against it and compare the result as text. The registry keeps two
 * structures in step: a map from address to slot, and a reference array that holds the script
 * object at that slot or, once it is freed, a free-list link. Bound natives live on the test's
 * stack, so each is invalidated before it goes out of scope, while the heap lives on until
 * TearDown.
 */
#include "engine/script/ScriptObjectRegistry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/script/DukException.h"
#include "engine/script/ScriptPrototypeRegistry.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::ScriptObjectRegistry;
using Dvk::ScriptPrototypeRegistry;
using ScriptTest::Canvas;
using ScriptTest::Hidden;
using ScriptTest::Item;
using ScriptTest::Knob;

class ScriptObjectRegistryTest : public ScriptTest::ScriptFixture {
protected:
    // Element i of the reference array as a number (free-list entries), or -1 for an object.
    int refElement(uint32_t i) {
        // The array and then its element are pushed, so two values come off to leave the stack as
        // it was. A missing element would read as 0, just like the end of the free list, so ask
        // only for slots that exist.
        ScriptObjectRegistry::pushRefArray(ctx);
        duk_get_prop_index(ctx, -1, i);
        const int value = duk_is_object(ctx, -1) ? -1 : static_cast<int>(duk_get_uint(ctx, -1));
        duk_pop_2(ctx);
        return value;
    }
    // Registers a fresh plain object under the address and returns its slot.
    uint32_t registerAt(const void* address) {
        // The pop drops only the stack's reference; the reference array still holds the object.
        // The lookup result is dereferenced unchecked, which relies on the registration just made.
        duk_push_object(ctx);
        ScriptObjectRegistry::registerNativeObject(ctx, address);
        duk_pop(ctx);
        return *ScriptObjectRegistry::findSlot(ScriptObjectRegistry::getRefMap(ctx), address);
    }
    // T is the pointer's static type, which decides the prototype when the object's own class has
    // none. Storing the global pops the pushed value, so the stack stays balanced.
    template <typename T> void setGlobal(const char* name, const T* object) {
        Dvk::pushScriptObject(ctx, object);
        duk_put_global_string(ctx, name);
    }
};

TEST_F(ScriptObjectRegistryTest, OneNativeObjectIsOneScriptObject) {
    bindTestClasses();
    Knob knob("k", 3);
    setGlobal("first", &knob);
    // A property added by script lives on the script object itself, so reading it back through the
    // second global proves identity and not just equal native data.
    eval("first.note = 'kept'");
    setGlobal("second", &knob);
    EXPECT_EQ(eval("first === second"), "true");
    EXPECT_EQ(eval("second.note"), "kept");
    EXPECT_EQ(eval("second.index"), "3");

    // A null pointer still pushes exactly one value, script null, so callers can pop without a
    // special case.
    const duk_idx_t top = duk_get_top(ctx);
    Dvk::pushScriptObject<Knob>(ctx, nullptr);
    EXPECT_TRUE(duk_is_null(ctx, -1));
    duk_pop(ctx);
    EXPECT_EQ(duk_get_top(ctx), top);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
}

TEST_F(ScriptObjectRegistryTest, PrototypeFollowsTheMostDerivedRegisteredClassOnly) {
    bindTestClasses();
    Knob knob("k", 1);
    Hidden hidden("h", 2);
    // The cast makes the static type Item while the object is a Knob. Since self is bound on Knob
    // only, finding it shows that the dynamic type chose the prototype.
    setGlobal("asItem", static_cast<Item*>(&knob));
    // Hidden has no prototype: it gets the pushed class's (Item), not its registered base Knob's.
    setGlobal("hiddenAsItem", static_cast<Item*>(&hidden));
    EXPECT_EQ(eval("typeof asItem.self"), "function");
    // The Knob pointer that self returns has the same address as the Item pointer pushed above,
    // because Item sits at offset 0, so the lookup yields the same script object.
    EXPECT_EQ(eval("asItem.self() === asItem"), "true");
    EXPECT_EQ(eval("typeof hiddenAsItem.self"), "undefined");
    EXPECT_EQ(eval("hiddenAsItem.kind()"), "knob"); // virtual dispatch on the native side
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &hidden);
}

TEST_F(ScriptObjectRegistryTest, InvalidatedObjectsFailAndAreReplacedByNewOnes) {
    bindTestClasses();
    Knob knob("k", 1);
    setGlobal("old", &knob);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob); // twice is harmless

    const std::string invalid = "ReferenceError: Invalid native object for 'this'";
    EXPECT_EQ(errorOf("old.setLevel(1)"), invalid);
    EXPECT_EQ(errorOf("old.index"), invalid);
    EXPECT_EQ(errorOf("old.level = 2"), invalid);
    EXPECT_EQ(errorOf("old.setLevel('wrong type')"), invalid); // the dead object is reported first

    // Invalidation removed the address from the map, so pushing the same knob makes a new script
    // object instead of reviving the one that script still holds as old.
    setGlobal("fresh", &knob);
    EXPECT_EQ(eval("fresh === old"), "false");
    EXPECT_EQ(eval("fresh.index"), "1");
    ScriptObjectRegistry::invalidateNativeObject(ctx, &knob);
}

// Element 0 of the reference array heads the free list, and each freed slot holds the number of
// the next free one, with 0 as the end. That is why the first slot handed out is 1.
TEST_F(ScriptObjectRegistryTest, FreedSlotsAreReusedLastFreedFirst) {
    // The integers serve only as distinct addresses; their values are never read.
    int objects[5] = {};
    EXPECT_EQ(registerAt(&objects[0]), 1u);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &objects[0]);
    EXPECT_EQ(registerAt(&objects[1]), 1u);
    EXPECT_EQ(registerAt(&objects[2]), 2u);
    EXPECT_EQ(registerAt(&objects[3]), 3u);

    // Freeing 2 and then 3 gives the chain 0 -> 3 -> 2 -> end. Slot 1 is still in use and reads as
    // -1.
    ScriptObjectRegistry::invalidateNativeObject(ctx, &objects[2]);
    ScriptObjectRegistry::invalidateNativeObject(ctx, &objects[3]);
    EXPECT_EQ(refElement(0), 3);
    EXPECT_EQ(refElement(3), 2);
    EXPECT_EQ(refElement(2), 0);
    EXPECT_EQ(refElement(1), -1);

    // Taking slot 3 moves the head to 2, and taking slot 2 moves it to 0, which empties the list.
    EXPECT_EQ(registerAt(&objects[4]), 3u);
    EXPECT_EQ(registerAt(&objects[2]), 2u);
    EXPECT_EQ(refElement(0), 0);
    ScriptObjectRegistry::pushRefArray(ctx);
    // Four elements are the list head plus slots 1 to 3. The map below counts live addresses only:
    // objects 1, 2 and 4.
    EXPECT_EQ(duk_get_length(ctx, -1), 4u); // never grew past the peak
    duk_pop(ctx);
    EXPECT_EQ(ScriptObjectRegistry::getRefMap(ctx).size(), 3u);
}

TEST_F(ScriptObjectRegistryTest, PrototypesStaySortedAndAreFound) {
    struct A {};
    struct B {};
    struct C {};
    struct D {};
    struct Never {};
    // The test classes are not bound here, so the stored prototypes are just the ones these calls
    // create.
    ScriptPrototypeRegistry::pushPrototype<C>(ctx);
    ScriptPrototypeRegistry::pushPrototype<A>(ctx);
    ScriptPrototypeRegistry::pushPrototype<D>(ctx);
    ScriptPrototypeRegistry::pushPrototype<B>(ctx);
    ScriptPrototypeRegistry::pushPrototype<A>(ctx); // found, not added again
    // The stack holds C, A, D, B, A from the bottom up, so -4 is the first A and -1 the repeated
    // one.
    EXPECT_TRUE(duk_strict_equals(ctx, -1, -4));
    duk_pop_n(ctx, 5);

    duk_push_heap_stash(ctx);
    duk_get_prop_string(ctx, -1, Dvk::ScriptKeys::stashPrototypes);
    ASSERT_EQ(duk_get_length(ctx, -1), 4u);
    std::vector<std::type_index> order;
    for (duk_uarridx_t i = 0; i < 4; ++i) {
        duk_get_prop_index(ctx, -1, i);
        order.push_back(Dvk::ScriptPrototypeRegistry::getTypeInfo(ctx, -1)->type);
        duk_pop(ctx);
    }
    duk_pop_2(ctx);
    // The order of type_index values is up to the implementation, so the test checks that the
    // array is sorted without naming an order.
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    for (const std::type_info* type : {&typeid(A), &typeid(B), &typeid(C), &typeid(D)}) {
        ASSERT_TRUE(ScriptPrototypeRegistry::findAndPushPrototype(ctx, *type));
        EXPECT_EQ(ScriptPrototypeRegistry::getTypeInfo(ctx, -1)->type, std::type_index(*type));
        duk_pop(ctx);
    }
    const duk_idx_t top = duk_get_top(ctx);
    // A failed lookup pushes nothing, so a caller must pop only after a true result.
    EXPECT_FALSE(ScriptPrototypeRegistry::findAndPushPrototype(ctx, typeid(Never)));
    EXPECT_EQ(duk_get_top(ctx), top);
}

TEST_F(ScriptObjectRegistryTest, BaseLinksChainPrototypesAndRecords) {
    bindTestClasses();
    Canvas canvas("c", 4);
    setGlobal("canvas", &canvas);
    // Item's members are found on a Canvas through the linked prototype.
    EXPECT_EQ(eval("canvas.setLevel(0.5); canvas.level"), "0.5");
    EXPECT_FLOAT_EQ(canvas.level, 0.5f);
    ScriptPrototypeRegistry::findAndPushPrototype(ctx, typeid(Canvas));
    // The record is read after its prototype leaves the stack, which works because the stash keeps
    // the prototype reachable.
    const Dvk::ScriptTypeInfo* record = ScriptPrototypeRegistry::getTypeInfo(ctx, -1);
    duk_pop(ctx);
    EXPECT_TRUE(ScriptPrototypeRegistry::isA(record, typeid(Item)));
    // Knob and Canvas share the base Item, but isA follows links towards the base only, so
    // siblings do not match.
    EXPECT_FALSE(ScriptPrototypeRegistry::isA(record, typeid(Knob)));
    ScriptObjectRegistry::invalidateNativeObject(ctx, &canvas);
}

TEST_F(ScriptObjectRegistryTest, ErrorExceptionReadsTheThrownValuesStack) {
    const duk_idx_t top = duk_get_top(ctx);
    // A success code gives an empty text and takes nothing off the stack, even though popping is
    // the default.
    const Dvk::DukErrorException none(ctx, DUK_EXEC_SUCCESS);
    EXPECT_STREQ(none.what(), "");
    EXPECT_EQ(duk_get_top(ctx), top);

    struct Case {
        const char* code;
        const char* expectedStart;
    };
    // A string has no stack property, and undefined and null cannot have one, so all three read as
    // "undefined". A getter that throws must not escape either; the text then falls back to the
    // object's string form.
    for (const Case& c : {Case{"throw new TypeError('bad')", "TypeError: bad"}, Case{"throw 'plain'", "undefined"},
                          Case{"throw undefined", "undefined"}, Case{"throw null", "undefined"},
                          Case{"throw { get stack() { throw new Error('inner'); } }", "[object Object]"}}) {
        const duk_int_t rc = duk_peval_string(ctx, c.code);
        ASSERT_NE(rc, DUK_EXEC_SUCCESS) << c.code;
        const Dvk::DukErrorException error(ctx, rc);
        // rfind from position 0 is a prefix test, so the trace lines that follow the message do
        // not matter.
        EXPECT_EQ(std::string(error.what()).rfind(c.expectedStart, 0), 0u) << c.code << " -> " << error.what();
        EXPECT_EQ(duk_get_top(ctx), top) << c.code;
    }
    // Without the pop flag the thrown value stays.
    const duk_int_t rc = duk_peval_string(ctx, "throw new Error('kept')");
    const Dvk::DukErrorException keep(ctx, rc, false);
    EXPECT_EQ(duk_get_top(ctx), top + 1);
    duk_pop(ctx);
}

} // namespace

} // namespace ZORV_TEST_FILE
