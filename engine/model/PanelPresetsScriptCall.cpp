/*
 * Walks a dotted path from the Duktape global object to a function and calls it in protected mode
 * with string arguments. Once the walk has begun, every return leaves the value stack at its
 * starting height.
 */
#include "engine/model/PanelPresetsScriptCall.h"

namespace Dvk {

bool callScriptFunctionWithTexts(duk_context* ctx, const std::string& path, const std::vector<std::string>& arguments,
                                 std::string* error) {
    if (error != nullptr)
        error->clear();
    const auto notAFunction = [&] {
        if (error != nullptr)
            *error = "TypeError: " + path + " is not a function";
        return false;
    };
    if (ctx == nullptr)
        return false;
    if (path.empty())
        return notAFunction();
    const duk_idx_t base = duk_get_top(ctx);
    duk_push_global_object(ctx); // the `this` of a function at the top level
    duk_push_global_object(ctx);
    size_t start = 0;
    while (true) {
        const size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        // Reading a property of undefined or null throws, and the walk runs outside the protected
        // call, so the holder is checked first.
        if (!duk_is_object(ctx, -1) && !duk_is_function(ctx, -1)) {
            duk_set_top(ctx, base);
            return notAFunction();
        }
        // [... this holder] -> [... holder value]
        duk_get_prop_lstring(ctx, -1, name.data(), name.size());
        // For "plugin.f" the stack goes from [global global] to [global plugin] to [plugin f], so
        // the function's holder becomes its this value.
        duk_remove(ctx, -3);
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (!duk_is_callable(ctx, -1)) {
        duk_set_top(ctx, base);
        return notAFunction();
    }
    duk_swap_top(ctx, -2); // [... function this]
    for (const std::string& argument : arguments)
        duk_push_lstring(ctx, argument.data(), argument.size());
    // The error text is copied out before the stack is cut back.
    if (duk_pcall_method(ctx, static_cast<duk_idx_t>(arguments.size())) != DUK_EXEC_SUCCESS && error != nullptr)
        *error = duk_safe_to_string(ctx, -1);
    duk_set_top(ctx, base);
    return true;
}

} // namespace Dvk
