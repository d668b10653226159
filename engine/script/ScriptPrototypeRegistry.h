#pragma once
// One script prototype per bound native class and script context.
//
// The prototypes live in the heap-stash array "dukglue_prototypes", sorted ascending by their
// class's type identity (std::type_index order), without duplicates; each carries, under the
// hidden key "type_info", the address of its class's ScriptTypeInfo record. The record is freed
// by the finalizer of a holder object hung on the prototype, so it goes with the context.
//
// Base-class links. setBaseClass<Base, Derived> makes Base's prototype the prototype of
// Derived's and links their records, so script lookup finds Base's methods on Derived objects
// and a Derived object is accepted where a Base is expected. Every binding of a class
// makes its links while the context is set up, before or after registering the class's own
// members, e.g.
//     ScriptPrototypeRegistry::setBaseClass<DvkOsc, Osc::SingleCycleOsc>(ctx);
//     registerScriptMethod(ctx, &Osc::SingleCycleOsc::setWave, "setWave");
// The engine's module classes are linked this way by registerModuleScriptBindings when those
// subsystems exist; the widget classes by their own binding set-up. The stored native address
// is used unchanged as the address of every bound base class, so a bound class must have each
// bound base class at offset 0 (a chain of primary bases).
//
// Threading: main thread only (the thread of the context); no locks.

#include <typeindex>
#include <typeinfo>
#include <type_traits>

#include "duktape.h"

namespace Dvk {

struct ScriptTypeInfo {
    std::type_index type;
    const ScriptTypeInfo* base = nullptr; // the bound base class's record, or null

    explicit ScriptTypeInfo(const std::type_info& info) : type(info) {}
};

class ScriptPrototypeRegistry {
public:
    // Pushes the prototype of the class and returns true, or returns false with the stack
    // unchanged (binary search over the sorted array).
    static bool findAndPushPrototype(duk_context* ctx, const ScriptTypeInfo& info);
    static bool findAndPushPrototype(duk_context* ctx, const std::type_info& type);

    // Pushes the class's prototype, creating and registering it when missing.
    static void pushPrototype(duk_context* ctx, const ScriptTypeInfo& info);
    static void pushPrototype(duk_context* ctx, const std::type_info& type);
    template <typename T> static void pushPrototype(duk_context* ctx) { pushPrototype(ctx, typeid(T)); }

    // Inserts the new prototype on the stack top (whose record is `info`) into the sorted
    // array; the stack is unchanged.
    static void insertPrototype(duk_context* ctx, const ScriptTypeInfo& info);

    // Links a derived class to its base; the stack is unchanged.
    static void setBaseClass(duk_context* ctx, const std::type_info& base, const std::type_info& derived);
    template <typename Base, typename Derived> static void setBaseClass(duk_context* ctx) {
        static_assert(std::is_base_of_v<Base, Derived> && !std::is_same_v<Base, Derived>,
                      "setBaseClass needs a base class and a class derived from it");
        setBaseClass(ctx, typeid(Base), typeid(Derived));
    }

    // Copies the record of the prototype at `prototypeIndex` onto the object at `objectIndex` as
    // its own "type_info". Every bound object carries its class's record itself, so that a
    // script that swaps the object's prototype (Object.setPrototypeOf) cannot make it pass for
    // an object of another class: reads of "type_info" find the object's own record first.
    static void stampTypeInfo(duk_context* ctx, duk_idx_t objectIndex, duk_idx_t prototypeIndex);

    // The record stored on the value at `index` (found through its prototype chain), or null
    // when it has none. Runs no script code and never raises.
    static const ScriptTypeInfo* getTypeInfo(duk_context* ctx, duk_idx_t index);
    // True when `record` is the record of `type` or one of its linked bases' records is.
    static bool isA(const ScriptTypeInfo* record, const std::type_info& type);
};

} // namespace Dvk
