#include "engine/script/DukException.h"

#include <cstring>

namespace Dvk {

namespace {

// [ value ] -> [ value.stack ]. Runs under duk_safe_call: "stack" is an accessor on Error
// objects, and a thrown value may be undefined, null or carry a getter that throws.
duk_ret_t readStackProperty(duk_context* ctx, void*) {
    if (duk_is_null_or_undefined(ctx, -1)) {
        duk_push_undefined(ctx);
        return 1;
    }
    duk_get_prop_string(ctx, -1, "stack");
    return 1;
}

} // namespace

DukErrorException::DukErrorException(duk_context* ctx, duk_int_t returnCode, bool popError) {
    if (returnCode == DUK_EXEC_SUCCESS || ctx == nullptr) {
        return;
    }
    // Reading "stack" of undefined/null would raise outside any protected call (an uncaught
    // error, which is fatal), and a getter could raise too: read it under protection.
    duk_dup_top(ctx);
    if (duk_safe_call(ctx, readStackProperty, nullptr, 1, 1) != DUK_EXEC_SUCCESS) {
        // The read itself failed: describe the original value instead.
        duk_pop(ctx);
        duk_dup_top(ctx);
    }
    const char* text = duk_safe_to_lstring(ctx, -1, nullptr);
    message.assign(text != nullptr ? text : "");
    duk_pop(ctx);
    if (popError) {
        duk_pop(ctx);
    }
}

} // namespace Dvk
