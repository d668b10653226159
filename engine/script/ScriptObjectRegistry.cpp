/*
 * Links native addresses to script objects through two structures kept in the heap stash: a map
 * from address to slot number, and a script array holding the objects by slot. Registering takes a
 * slot from the free list threaded through the array, or appends one; invalidating hands the slot
 * back. Lookups go through the map and then index the array without a further check, so both must
 * change together. A new object gets its address, type record and prototype first and is
 * registered last.
 */
#include "engine/script/ScriptObjectRegistry.h"

#include "engine/script/ScriptHeap.h"

namespace Dvk {

namespace {

// Clears the stored pointer after the delete, so a second run on the same object deletes null,
// which does nothing.
duk_ret_t freeRefMap(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, "ptr");
    auto* map = static_cast<NativeObjectMap*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    delete map;
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, "ptr");
    return 0;
}

} // namespace

NativeObjectMap& ScriptObjectRegistry::getRefMap(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, ScriptKeys::stashRefMap)) {
        duk_pop(ctx);
        duk_push_object(ctx);
        duk_push_c_function(ctx, freeRefMap, 1);
        duk_set_finalizer(ctx, -2);
        duk_push_pointer(ctx, new NativeObjectMap());
        duk_put_prop_string(ctx, -2, "ptr");
        // The duplicate stays behind when the property is stored, so both paths continue with [
        // stash holder ] and the final pop of three restores the stack.
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, ScriptKeys::stashRefMap);
    }
    duk_get_prop_string(ctx, -1, "ptr");
    auto* map = static_cast<NativeObjectMap*>(duk_require_pointer(ctx, -1));
    duk_pop_3(ctx);
    return *map;
}

void ScriptObjectRegistry::pushRefArray(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, ScriptKeys::stashRefArray)) {
        duk_pop(ctx);
        duk_push_array(ctx);
        duk_push_uint(ctx, 0);
        duk_put_prop_index(ctx, -2, 0);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, ScriptKeys::stashRefArray);
    }
    duk_remove(ctx, -2);
}

std::optional<uint32_t> ScriptObjectRegistry::findSlot(const NativeObjectMap& map, const void* address) {
    const auto found = map.find(address);
    if (found == map.end()) {
        return std::nullopt;
    }
    return found->second;
}

void ScriptObjectRegistry::registerNativeObject(duk_context* ctx, const void* address) {
    if (address == nullptr) {
        return;
    }
    NativeObjectMap& map = getRefMap(ctx);
    if (map.count(address) != 0) {
        invalidateNativeObject(ctx, address);
    }
    pushRefArray(ctx);                                     // [ obj array ]
    duk_get_prop_index(ctx, -1, 0);
    const uint32_t head = duk_get_uint(ctx, -1);
    duk_pop(ctx);
    uint32_t slot = 0;
    // With [0, A, B], no slot is free and the length 3 becomes the new slot. With [1, 0, B], slot
    // 1 is taken and its content 0 moves to element 0, which empties the list. Element 0 exists
    // from creation, so the length is at least 1 and slot 0 is never given to an object.
    if (head != 0) {
        slot = head;
        duk_get_prop_index(ctx, -1, slot);                 // the next free slot
        duk_put_prop_index(ctx, -2, 0);
    } else {
        slot = static_cast<uint32_t>(duk_get_length(ctx, -1));
    }
    map[address] = slot;
    duk_dup(ctx, -2);
    duk_put_prop_index(ctx, -2, slot);
    duk_pop(ctx);                                          // [ obj ]
}

void ScriptObjectRegistry::invalidateNativeObject(duk_context* ctx, const void* address) {
    if (ctx == nullptr || address == nullptr || isScriptHeapBroken(ctx)) {
        return;
    }
    NativeObjectMap& map = getRefMap(ctx);
    const auto found = map.find(address);
    if (found == map.end()) {
        return;
    }
    const uint32_t slot = found->second;
    pushRefArray(ctx);                                     // [ array ]
    duk_get_prop_index(ctx, -1, slot);                     // [ array obj ]
    // The address is cut off while the object is still reachable through the array; once the slot
    // is overwritten, this code has no way back to it.
    if (duk_is_object(ctx, -1)) {
        duk_push_undefined(ctx);
        duk_put_prop_string(ctx, -2, ScriptKeys::objectPointer);
    }
    duk_pop(ctx);
    // Freed slots form a stack. If the head is 2 and slot 5 is freed, element 5 receives 2 and
    // element 0 receives 5, so 5 is reused first. The old head must be saved in the slot before
    // element 0 changes, or the rest of the list would be lost.
    duk_get_prop_index(ctx, -1, 0);                        // the current free head
    duk_put_prop_index(ctx, -2, slot);
    duk_push_uint(ctx, slot);
    duk_put_prop_index(ctx, -2, 0);
    duk_pop(ctx);
    map.erase(found);
}

bool ScriptObjectRegistry::pushRegisteredObject(duk_context* ctx, const void* address) {
    const NativeObjectMap& map = getRefMap(ctx);
    const std::optional<uint32_t> slot = findSlot(map, address);
    if (!slot) {
        return false;
    }
    pushRefArray(ctx);
    duk_get_prop_index(ctx, -1, *slot);
    duk_remove(ctx, -2);
    return true;
}

void ScriptObjectRegistry::pushNewObject(duk_context* ctx, const void* address,
                                         const std::type_info& mostDerived,
                                         const std::type_info& declared) {
    duk_push_object(ctx);
    duk_push_pointer(ctx, const_cast<void*>(address));
    duk_put_prop_string(ctx, -2, ScriptKeys::objectPointer);
    // The most-derived class's prototype when it has one; no walk up to a registered base.
    if (mostDerived == declared || !ScriptPrototypeRegistry::findAndPushPrototype(ctx, mostDerived)) {
        ScriptPrototypeRegistry::pushPrototype(ctx, declared);
    }
    // The stack is [ obj proto ] here. Setting the prototype pops it, which leaves the object on
    // top, where registerNativeObject expects it.
    ScriptPrototypeRegistry::stampTypeInfo(ctx, -2, -1);
    duk_set_prototype(ctx, -2);
    registerNativeObject(ctx, address);
}

} // namespace Dvk
