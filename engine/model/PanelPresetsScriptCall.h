#pragma once
// Calls a script function named by a dotted path of the global object
// ("plugin.whenPanelPresetChanged") with text arguments pushed as script strings, so values
// such as module uids or preset names never become part of script text. The engine's
// PanelPresetHost uses it for the panel-preset callbacks.
//
// Threading: the context's thread (main thread).

#include <string>
#include <vector>

#include "duktape.h"

namespace Dvk {

// False when the path does not name a function (nothing is called). A script error raised by
// the function is caught (the answer is still true). When `error` is given it receives the
// error's text ("Name: message"), or for a path that names no function a TypeError text, and
// stays empty otherwise: callers that report callback errors show it.
bool callScriptFunctionWithTexts(duk_context* ctx, const std::string& path, const std::vector<std::string>& arguments,
                                 std::string* error = nullptr);

} // namespace Dvk
