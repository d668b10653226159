#pragma once
// The panel's parameter displayer (script class "ParameterDisplayer"): a text box that shows the
// value of its parameter as text. Every value change (the owner's refresh, the script's "value",
// "setValue" and "setValueAutomated", a sibling control of the same parameter) sets the text,
// stores the value and calls "whenChanged"(value) when asked for.
//
// Text: with "showRawValue" (style key of the class, default false; script property) the whole
// number of 100 x value, truncated toward zero (0.999 shows "99", -0.5 "-50"; not a number shows
// "0"); otherwise the engine's display text of the parameter the control's tag names (not
// "vstParameter": an offset counts), product texts included, whole up to 63 bytes and cut
// at the start of a UTF-8 character (the engine's sized text request, never the 8-byte host
// form); a tag the engine has no parameter for shows "". Without an owner the text stays.
// "refresh" reads the engine's text again without a value change: the text of a parameter can
// depend on others (a rate reads as a note division while its module is synced).
//
// Threading: main (editor) thread only.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/gui/panels/CustomEditableVectorBox.h"

namespace Halvern {

class CustomParameterDisplayer : public CustomEditableVectorBox {
public:
    // The text buffer of a display text, NUL included.
    static constexpr size_t kDisplayTextSize = 64;

    CustomParameterDisplayer(const char* name, int32_t parameter);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;
    void setValue(float value) override;
    void refresh() override;

    bool getShowRawValue() const { return showRawValue; }
    void setShowRawValue(bool state) { showRawValue = state; }

    // The text of a raw value: the whole number of 100 x value.
    static std::string rawValueText(float value);

private:
    // The engine's display text of the tag's parameter ("" when there is none).
    std::string engineDisplayText();

    bool showRawValue = false;
};

} // namespace Halvern
