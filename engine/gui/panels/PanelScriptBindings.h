#pragma once
// The script classes of the panel widgets, registered on a script context: the panel-item
// members (on the panel item's prototype, inherited by every class), "Panel", "TabbedPanel",
// "ScrollingPanel" and the root UI's members ("window"). Widget classes of later widgets add
// their rows here.
//
// Type words of the arguments (their messages when rejected): "string" arguments are read as
// text pointers ("expected string"), "text" ones as owned texts ("expected std::string"),
// numbers as int32_t or float, items as panel items of any linked class (or null).
//
// `installPanelScriptBindings` hands the registration to the engine, which runs it on every new
// script context before the `plugin` members (PanelBindingsHook.h). It runs once when the
// program starts (a static initialiser of this file), so no engine is made without it.
//
// Threading: main thread only (the thread of the context).

#include <vector>

#include "duktape.h"
#include "engine/gui/panels/CustomPanelItem.h"
#include "engine/script/ScriptConversion.h"

namespace Dvk {

// Lists of panel items as results: a script array of their script objects.
template <>
struct ScriptValue<std::vector<Halvern::CustomPanelItem*>, void> {
    static constexpr bool mayRunScript = false;
    static void push(duk_context* ctx, const std::vector<Halvern::CustomPanelItem*>& items) {
        const duk_idx_t array = duk_push_array(ctx);
        for (size_t i = 0; i < items.size(); ++i) {
            pushScriptObject<Halvern::CustomPanelItem>(ctx, items[i]);
            duk_put_prop_index(ctx, array, static_cast<duk_uarridx_t>(i));
        }
    }
};

} // namespace Dvk

namespace Halvern {

void registerPanelScriptBindings(duk_context* ctx);
// "TextBox", "DropDown", "ParameterDisplayer" (PanelScriptBindingsTexts.cpp).
void registerTextBoxBindings(duk_context* ctx);
void registerDropDownBindings(duk_context* ctx);
void registerParameterDisplayerBindings(duk_context* ctx);
// "Knob"; "Fader", "Button" and "KickButton"; "MouseObserver" (PanelScriptBindingsControls.cpp).
void registerKnobBindings(duk_context* ctx);
void registerFaderAndButtonBindings(duk_context* ctx);
void registerMouseObserverBindings(duk_context* ctx);
// The canvas gradient, "Canvas" with its native-handler members, and the members of the bitmap
// objects a canvas hands out (PanelScriptBindingsCanvas.cpp).
void registerCanvasBindings(duk_context* ctx);
void installPanelScriptBindings();

} // namespace Halvern
