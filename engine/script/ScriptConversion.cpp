/*
 * Checks script arguments without raising: a failed check writes its message into a
 * ScriptCallError and returns false, and the binding calls raise() later, once its native locals
 * are gone. Reading an object's address or a copied array relies on the matching check having
 * passed first.
 */
#include "engine/script/ScriptConversion.h"

#include <cstdio>

namespace Dvk {

void ScriptCallError::set(duk_errcode_t errorCode, const char* format, ...) {
    code = errorCode;
    va_list args;
    va_start(args, format);
    // Longer text is cut to 255 characters plus the terminating NUL, so an overlong type name
    // cannot overrun the buffer.
    std::vsnprintf(message, sizeof(message), format, args);
    va_end(args);
}

void ScriptCallError::raise(duk_context* ctx) const {
    // An unset code would mean "no error" to Duktape, so it becomes a plain Error. The message
    // goes through "%s" because it is already formatted and may itself contain percent signs.
    duk_error(ctx, code == DUK_ERR_NONE ? DUK_ERR_ERROR : code, "%s", message);
    __builtin_unreachable(); // duk_error_raw never returns (it longjmps)
}

const char* scriptTypeName(duk_int_t type) {
    switch (type) {
    case DUK_TYPE_NONE: return "none";
    case DUK_TYPE_UNDEFINED: return "undefined";
    case DUK_TYPE_NULL: return "null";
    case DUK_TYPE_BOOLEAN: return "boolean";
    case DUK_TYPE_NUMBER: return "number";
    case DUK_TYPE_STRING: return "string";
    case DUK_TYPE_OBJECT: return "object";
    case DUK_TYPE_BUFFER: return "buffer";
    case DUK_TYPE_POINTER: return "pointer";
    case DUK_TYPE_LIGHTFUNC: return "lightfunc";
    default: return "unknown";
    }
}

namespace ScriptConversionDetail {

// The caller has already done the type test. Positions count from 0: a string as second argument
// where int32_t is wanted gives "Argument 1: expected int32_t, got string".
bool expect(duk_context* ctx, duk_idx_t index, duk_idx_t position, bool accepted, const char* expected,
            ScriptCallError& error) {
    if (accepted) {
        return true;
    }
    error.set(DUK_ERR_TYPE_ERROR, "Argument %d: expected %s, got %s", static_cast<int>(position), expected,
              scriptTypeName(duk_get_type(ctx, index)));
    return false;
}

// The tests run from general to specific, since each relies on the one before: isA needs a record,
// and the address only matters once the class fits.
bool checkNativeObject(duk_context* ctx, duk_idx_t index, duk_idx_t position, const std::type_info& type,
                       ScriptCallError& error) {
    if (duk_is_null(ctx, index)) {
        return true;
    }
    if (!duk_is_object(ctx, index)) {
        error.set(DUK_ERR_TYPE_ERROR, "Argument %d: expected native object, got %s", static_cast<int>(position),
                  scriptTypeName(duk_get_type(ctx, index)));
        return false;
    }
    const ScriptTypeInfo* record = ScriptPrototypeRegistry::getTypeInfo(ctx, index);
    if (record == nullptr) {
        error.set(DUK_ERR_TYPE_ERROR, "Argument %d: expected native object (missing type_info)",
                  static_cast<int>(position));
        return false;
    }
    if (!ScriptPrototypeRegistry::isA(record, type)) {
        error.set(DUK_ERR_TYPE_ERROR, "Argument %d: wrong type of native object", static_cast<int>(position));
        return false;
    }
    if (getNativeObject(ctx, index) == nullptr) {
        error.set(DUK_ERR_TYPE_ERROR, "Argument %d: invalid native object.", static_cast<int>(position));
        return false;
    }
    return true;
}

void* getNativeObject(duk_context* ctx, duk_idx_t index) {
    if (!duk_is_object(ctx, index)) {
        return nullptr;
    }
    // A missing property still pushes undefined, so the single pop below always balances the
    // stack.
    duk_get_prop_string(ctx, index, ScriptKeys::objectPointer);
    void* address = duk_get_pointer(ctx, -1); // null for anything but a pointer value
    duk_pop(ctx);
    return address;
}

bool snapshotArray(duk_context* ctx, duk_idx_t index, duk_idx_t position, duk_idx_t elementPosition,
                   ScriptCallError& error,
                   bool (*checkElement)(duk_context*, duk_idx_t, duk_idx_t, duk_idx_t, ScriptCallError&)) {
    if (!expect(ctx, index, position, duk_is_array(ctx, index) != 0, "array", error)) {
        return false;
    }
    // A negative index counts from the top and would shift with the pushes below, so it is made
    // absolute first.
    index = duk_normalize_index(ctx, index);
    // The length is read once: elements that a getter appends later are ignored, and ones it
    // removes arrive as undefined for checkElement to judge.
    const duk_size_t length = duk_get_length(ctx, index);
    const duk_idx_t copy = duk_push_array(ctx);
    for (duk_size_t i = 0; i < length; ++i) {
        duk_get_prop_index(ctx, index, static_cast<duk_uarridx_t>(i)); // may run a getter
        if (!checkElement(ctx, -1, elementPosition, elementPosition, error)) {
            // Drops the element and the partial copy, leaving the original array in its slot.
            duk_pop_2(ctx);
            return false;
        }
        duk_put_prop_index(ctx, copy, static_cast<duk_uarridx_t>(i));
    }
    // Pops the copy into the array's slot. With the array at 1 and a top of 2, the copy sits at 2
    // and moves to 1, so the top is 2 again and later reads meet plain values, not getters.
    duk_replace(ctx, index);
    return true;
}

} // namespace ScriptConversionDetail

} // namespace Dvk
