/*
 * Keeps one script prototype per C++ type in a stash array sorted by type index, with a native
 * type record attached to each. Lookup is a binary search over that array; a prototype that is not
 * found can be created and inserted at its sorted place. Linking a base class joins both the
 * script prototypes, for property lookup, and the native records, which the type test follows. The
 * search relies on the sort order, so new entries must go in through insertPrototype.
 */
#include "engine/script/ScriptPrototypeRegistry.h"

#include "engine/script/ScriptHiddenKeys.h"

namespace Dvk {

namespace {

// Pushes the stash array of prototypes, creating it when missing.
void pushPrototypeArray(duk_context* ctx) {
    duk_push_heap_stash(ctx);
    if (!duk_get_prop_string(ctx, -1, ScriptKeys::stashPrototypes)) {
        duk_pop(ctx);
        duk_push_array(ctx);
        duk_dup_top(ctx);
        duk_put_prop_string(ctx, -3, ScriptKeys::stashPrototypes);
    }
    duk_remove(ctx, -2);
}

// The record of the prototype at `index` of the array on the stack top ("type_info" must be a
// pointer: duk_require_pointer raises a TypeError otherwise, which only an internal fault causes).
const ScriptTypeInfo* recordAt(duk_context* ctx, duk_uarridx_t index) {
    // The returned pointer stays usable after the pops because the record lives on the native heap
    // and is released only by the finalizer of its holder.
    duk_get_prop_index(ctx, -1, index);
    duk_get_prop_string(ctx, -1, ScriptKeys::typeInfo);
    auto* record = static_cast<const ScriptTypeInfo*>(duk_require_pointer(ctx, -1));
    duk_pop_2(ctx);
    return record;
}

// Finalizer of a prototype's holder object: frees the class record once.
duk_ret_t freeTypeInfo(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, ScriptKeys::typeInfo);
    auto* record = static_cast<ScriptTypeInfo*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    delete record;
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, ScriptKeys::typeInfo);
    return 0;
}

} // namespace

bool ScriptPrototypeRegistry::findAndPushPrototype(duk_context* ctx, const ScriptTypeInfo& info) {
    pushPrototypeArray(ctx);
    duk_int_t low = 0;
    // Signed bounds matter: an empty array gives high = -1 and skips the loop, and a type below
    // the first entry ends with high = -1 too. With three entries, mid is 1; a larger type sets
    // low to 2 and checks entry 2 next.
    duk_int_t high = static_cast<duk_int_t>(duk_get_length(ctx, -1)) - 1;
    while (high >= low) {
        const duk_int_t mid = low + (high - low) / 2;
        const ScriptTypeInfo* record = recordAt(ctx, static_cast<duk_uarridx_t>(mid));
        if (record->type == info.type) {
            duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(mid));
            duk_remove(ctx, -2);
            return true;
        }
        if (record->type < info.type) {
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    duk_pop(ctx);
    return false;
}

bool ScriptPrototypeRegistry::findAndPushPrototype(duk_context* ctx, const std::type_info& type) {
    return findAndPushPrototype(ctx, ScriptTypeInfo(type));
}

void ScriptPrototypeRegistry::pushPrototype(duk_context* ctx, const ScriptTypeInfo& info) {
    if (findAndPushPrototype(ctx, info)) {
        return;
    }
    // The holder gets its finalizer before it owns the record, so the record cannot be lost
    // once it is stored.
    duk_push_object(ctx);                                  // [ proto ]
    // The finalizer sits on a separate holder because Duktape also finds finalizers through the
    // prototype chain. On the prototype itself it would run for inheriting script objects as well
    // and free a record still in use.
    duk_push_object(ctx);                                  // [ proto holder ]
    duk_push_c_function(ctx, freeTypeInfo, 1);
    duk_set_finalizer(ctx, -2);
    duk_put_prop_string(ctx, -2, ScriptKeys::typeInfoFinalizer); // [ proto ]
    auto* record = new ScriptTypeInfo(info);
    // A base copied from the caller's info is dropped; the link is made only in setBaseClass.
    record->base = nullptr;
    duk_get_prop_string(ctx, -1, ScriptKeys::typeInfoFinalizer); // [ proto holder ]
    duk_push_pointer(ctx, record);
    duk_put_prop_string(ctx, -2, ScriptKeys::typeInfo);
    duk_pop(ctx);                                          // [ proto ]
    // The prototype gets a plain copy of the pointer for lookups, while ownership stays with the
    // holder. It must be set before the insertion, because later searches read it from every array
    // entry they visit.
    duk_push_pointer(ctx, record);
    duk_put_prop_string(ctx, -2, ScriptKeys::typeInfo);
    insertPrototype(ctx, *record);
}

void ScriptPrototypeRegistry::pushPrototype(duk_context* ctx, const std::type_info& type) {
    pushPrototype(ctx, ScriptTypeInfo(type));
}

// Expects the prototype on the stack top, with its type not yet in the array, and leaves the stack
// unchanged. Adding B to [A, C, D] moves D to index 3 and C to 2, stops at A with i = 0 and stores
// B at 1. If every entry is larger, or there are none, i ends at -1 and the new one goes to index
// 0.
void ScriptPrototypeRegistry::insertPrototype(duk_context* ctx, const ScriptTypeInfo& info) {
    pushPrototypeArray(ctx);                               // [ proto array ]
    duk_int_t i = static_cast<duk_int_t>(duk_get_length(ctx, -1)) - 1;
    for (; i >= 0; --i) {
        const ScriptTypeInfo* record = recordAt(ctx, static_cast<duk_uarridx_t>(i));
        if (!(info.type < record->type)) {
            break; // entry <= new one: the new prototype goes just above it
        }
        // Moving entries from the top down copies each one before its old place is overwritten.
        duk_get_prop_index(ctx, -1, static_cast<duk_uarridx_t>(i));
        duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i + 1));
    }
    duk_dup(ctx, -2);
    duk_put_prop_index(ctx, -2, static_cast<duk_uarridx_t>(i + 1));
    duk_pop(ctx);                                          // [ proto ]
}

// Creates either prototype if it is missing and leaves the stack as it was. A later call for the
// same derived type replaces its base, as a record holds a single base pointer.
void ScriptPrototypeRegistry::setBaseClass(duk_context* ctx, const std::type_info& base,
                                           const std::type_info& derived) {
    pushPrototype(ctx, derived);                           // [ dproto ]
    duk_get_prop_string(ctx, -1, ScriptKeys::typeInfo);
    auto* derivedRecord = static_cast<ScriptTypeInfo*>(duk_require_pointer(ctx, -1));
    duk_pop(ctx);
    // Inserting the base may shift array entries, but derivedRecord stays valid because the
    // records themselves do not move.
    pushPrototype(ctx, base);                              // [ dproto bproto ]
    duk_get_prop_string(ctx, -1, ScriptKeys::typeInfo);
    auto* baseRecord = static_cast<const ScriptTypeInfo*>(duk_require_pointer(ctx, -1));
    duk_pop(ctx);
    derivedRecord->base = baseRecord;
    duk_set_prototype(ctx, -2);                            // [ dproto ]
    duk_pop(ctx);
}

void ScriptPrototypeRegistry::stampTypeInfo(duk_context* ctx, duk_idx_t objectIndex, duk_idx_t prototypeIndex) {
    // The push below shifts relative indices: with [ obj proto ], -2 means the object now but the
    // prototype afterwards, so the value would be written back to the prototype. prototypeIndex is
    // used before the push and can stay relative.
    objectIndex = duk_require_normalize_index(ctx, objectIndex);
    duk_get_prop_string(ctx, prototypeIndex, ScriptKeys::typeInfo);
    duk_put_prop_string(ctx, objectIndex, ScriptKeys::typeInfo);
}

const ScriptTypeInfo* ScriptPrototypeRegistry::getTypeInfo(duk_context* ctx, duk_idx_t index) {
    // Reading a property of undefined or null would raise a script error, so non-objects return
    // early. An object without a pointer under the key also yields null, unlike recordAt, which
    // raises an error.
    if (!duk_is_object(ctx, index)) {
        return nullptr;
    }
    duk_get_prop_string(ctx, index, ScriptKeys::typeInfo);
    auto* record = static_cast<const ScriptTypeInfo*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    return record;
}

bool ScriptPrototypeRegistry::isA(const ScriptTypeInfo* record, const std::type_info& type) {
    const std::type_index wanted(type);
    // Starts with the record's own type, so a class counts as itself, then climbs the base links
    // until one is null. A null record gives false.
    for (; record != nullptr; record = record->base) {
        if (record->type == wanted) {
            return true;
        }
    }
    return false;
}

} // namespace Dvk
