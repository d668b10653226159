#pragma once
// Calls of a panel item's script callbacks ("whenAttached", "whenDragEnter", ...): the script
// method of the item's script object with no argument, one text or one panel item (its script
// object, or null for none), through the binding layer's protected call (ScriptNative.h).
//
// A callback runs only when there is a script context. Whatever goes wrong is swallowed: a
// method the script does not define ("Method does not exist"), a property that is no function
// ("Property is not callable"), an error the script raises or a native exception. Missing
// callbacks are normal; a callback's error never reaches the view event that caused it.
//
// Threading: main thread only (the thread of the script context).

#include "duktape.h"
#include "engine/script/ScriptNative.h"

namespace Halvern {

// True when the callback ran without error.
template <typename T, typename... Args>
bool callScriptCallback(duk_context* ctx, const T* item, const char* name, const Args&... arguments) noexcept {
    if (ctx == nullptr || item == nullptr)
        return false;
    try {
        Dvk::callScriptMethod(ctx, item, name, arguments...);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace Halvern
