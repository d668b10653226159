/*
 * Holds the parts of the binding layer that do not depend on the bound signature, so the templates
 * share one copy. On a call from a script, the helpers look up the native address of `this` and
 * the stored target, and record failures for the thunk to raise. Calls the other way go through a
 * guarded, protected call, inside which the method lookup may raise directly.
 */
#include "engine/script/ScriptNative.h"

namespace Dvk {

duk_ret_t freeMethodHolder(duk_context* ctx) {
    duk_get_prop_string(ctx, 0, ScriptKeys::methodHolder);
    auto* holder = static_cast<ScriptMethodHolderBase*>(duk_get_pointer(ctx, -1));
    duk_pop(ctx);
    delete holder;
    // Overwriting the key with null makes a repeated run of the finalizer harmless, since deleting
    // null does nothing.
    duk_push_pointer(ctx, nullptr);
    duk_put_prop_string(ctx, 0, ScriptKeys::methodHolder);
    return 0;
}

duk_ret_t throwMissingAccessor(duk_context* ctx) {
    return duk_type_error(ctx, "Property does not have getter or setter.");
}

namespace ScriptNativeDetail {

void* readThisObject(duk_context* ctx, const std::type_info& type, ScriptCallError& error) {
    duk_push_this(ctx);
    void* address = nullptr;
    const ScriptTypeInfo* record = nullptr;
    // A primitive `this` (undefined in strict code, a string through call) has no native side;
    // reading properties of undefined would raise here, so only objects are looked at.
    if (duk_is_object(ctx, -1)) {
        address = ScriptConversionDetail::getNativeObject(ctx, -1);
        record = ScriptPrototypeRegistry::getTypeInfo(ctx, -1);
    }
    duk_pop(ctx);
    // Checked before the class, so an object whose address was cleared gets the ReferenceError
    // even if its class record remains.
    if (address == nullptr) {
        error.set(DUK_ERR_REFERENCE_ERROR, "Invalid native object for 'this'");
        return nullptr;
    }
    if (!ScriptPrototypeRegistry::isA(record, type)) {
        error.set(DUK_ERR_TYPE_ERROR, "Wrong type of native object for 'this'");
        return nullptr;
    }
    return address;
}

void* readFunctionPointer(duk_context* ctx, const char* key, const char* missingMessage, ScriptCallError& error) {
    duk_push_current_function(ctx);
    duk_get_prop_string(ctx, -1, key);
    void* address = duk_get_pointer(ctx, -1);
    duk_pop_2(ctx);
    if (address == nullptr) {
        error.set(DUK_ERR_TYPE_ERROR, "%s", missingMessage);
    }
    return address;
}

void attachConstructedObject(duk_context* ctx, void* address, const std::type_info& type) {
    duk_push_this(ctx);
    duk_push_pointer(ctx, address);
    duk_put_prop_string(ctx, -2, ScriptKeys::objectPointer);
    ScriptPrototypeRegistry::pushPrototype(ctx, type);
    // Here `this` is at -2 and the prototype at -1; the pop puts `this` back on top before
    // registration.
    ScriptPrototypeRegistry::stampTypeInfo(ctx, -2, -1);
    duk_pop(ctx);
    ScriptObjectRegistry::registerNativeObject(ctx, address);
    duk_pop(ctx);
}

void pushMethodForCall(duk_context* ctx, const char* name) {
    duk_get_prop_string(ctx, -1, name);                    // [ object value ]
    if (duk_is_undefined(ctx, -1)) {
        duk_error(ctx, DUK_ERR_REFERENCE_ERROR, "Method does not exist");
    }
    if (!duk_is_callable(ctx, -1)) {
        duk_error(ctx, DUK_ERR_TYPE_ERROR, "Property is not callable");
    }
    // duk_call_method wants the function below its `this` value, with the arguments pushed after
    // both.
    duk_swap_top(ctx, -2);                                 // [ function object ]
}

void runProtectedCall(duk_context* ctx, duk_safe_call_function call, void* udata) {
    ScriptEntryGuard guard(ctx);
    const duk_int_t rc = duk_safe_call(ctx, call, udata, 0, 1);
    if (rc != DUK_EXEC_SUCCESS) {
        // The throw skips the pop below, so an unchanged stack height relies on DukErrorException
        // removing the error value.
        throw DukErrorException(ctx, rc);
    }
    duk_pop(ctx);
}

} // namespace ScriptNativeDetail

} // namespace Dvk
