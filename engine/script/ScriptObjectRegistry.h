#pragma once
// One script object per native object and script context.
//
// A native object handed to scripts gets one script object, which keeps its address under the
// hidden key "obj_ptr" and is held strongly in the heap-stash reference array
// "dukglue_ref_array" while it is registered; the native-pointer map (address -> slot) lives on
// the native heap and is freed by the finalizer of the stash object "dukglue_ref_map". Element 0
// of the reference array heads the list of free slots (0: none); a free slot holds the number of
// the next free one. Registered objects are never collected.
//
// Every bound native object whose script object was handed out must be invalidated
// (invalidateNativeObject) before it is destroyed: its script object then loses "obj_ptr", so
// later script use raises "Invalid native object for 'this'" instead of touching freed memory.
//
// Threading: main thread only (the thread of the context); no locks.

#include <cstdint>
#include <optional>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include "duktape.h"
#include "engine/script/ScriptHiddenKeys.h"
#include "engine/script/ScriptPrototypeRegistry.h"

namespace Dvk {

using NativeObjectMap = std::unordered_map<const void*, uint32_t>;

class ScriptObjectRegistry {
public:
    // The context's native-pointer map, created on first use; stack unchanged.
    static NativeObjectMap& getRefMap(duk_context* ctx);
    // Pushes the reference array, created on first use as [0].
    static void pushRefArray(duk_context* ctx);
    static std::optional<uint32_t> findSlot(const NativeObjectMap& map, const void* address);

    // Records the script object on the stack top under the address; stack unchanged. A null
    // address does nothing. An address that is still registered (its object was destroyed
    // without being invalidated) is invalidated first, so the map and the array stay consistent.
    static void registerNativeObject(duk_context* ctx, const void* address);
    // Cuts the address's script object off and frees its slot; nothing when the address is null
    // or not registered, or when there is no usable context.
    static void invalidateNativeObject(duk_context* ctx, const void* address);

    // Pushes the registered script object of the address and returns true, or returns false
    // with the stack unchanged.
    static bool pushRegisteredObject(duk_context* ctx, const void* address);
    // Pushes a new script object for the address with the given prototype (found or created)
    // and registers it.
    static void pushNewObject(duk_context* ctx, const void* address, const std::type_info& mostDerived,
                              const std::type_info& declared);
};

// Pushes null for a null pointer, else the object's script object (made and registered on
// first use). A polymorphic object gets the prototype of its most-derived class when that class
// has one, else (and for every other class) the prototype of T.
template <typename T>
void pushScriptObject(duk_context* ctx, const T* object) {
    if (object == nullptr) {
        duk_push_null(ctx);
        return;
    }
    if (ScriptObjectRegistry::pushRegisteredObject(ctx, object)) {
        return;
    }
    if constexpr (std::is_polymorphic_v<T>) {
        ScriptObjectRegistry::pushNewObject(ctx, object, typeid(*object), typeid(T));
    } else {
        ScriptObjectRegistry::pushNewObject(ctx, object, typeid(T), typeid(T));
    }
}

} // namespace Dvk
