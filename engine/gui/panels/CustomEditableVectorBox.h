#pragma once
// The panel's text box (script class "TextBox"): a styled one-line text that scripts can also
// open for in-place editing. The drop-down, the parameter displayer and the canvas derive from
// it and reuse its style objects and editing hooks.
//
// Style, per class and variant (`CustomProperties`, shared through the style registry of
// Named.h under "<class><variant>"; a variant reads only its own entries and the template's):
// "backgroundBitmap" (none), "borderColor" (opaque white), "backgroundColor" (opaque white),
// "borderWidth" (1), "radius" (0), "foregroundColor" (the border colour just read), "font"
// ("arial-12"), "rightTrim" (0), "numFrames" (1). Text style, one per class
// (`CustomTextProperties`, registry key "t<class>default"): "align" (centre), "textPosition"
// ((0, 0)), "horizontalPadding" (0), "useSelectedVariant" (false).
//
// Shown variant: the forced variant when set; with "useSelectedVariant" and a value of exactly
// 1.0 "selected" / "selected.hover"; else "hover" while hovered, else "default".
//
// Drawing: the box (a frame of a "numFrames" film strip when the class has a background bitmap
// with more than one frame: frame = value x (numFrames - 1) + 0.5, truncated; the value is
// taken as 0 when it is not a number and the frame is kept inside the strip), then the text.
// "rightTrim" n > 0 drops the last n characters of the drawn text, counted as whole UTF-8
// characters (a text of n characters or fewer is drawn whole); 0 or less trims nothing.
//
// Editing ("editText", or a click when `editOnClick` is set): the field takes the box's
// "editorBackgroundColor", "editorForegroundColor" (opaque white each) and "editorFont" of the
// default variant. Each change of the field sets the box's text and calls "whenKeyPressed"; a
// text the script wrote there in the meantime goes back into the field. Return stores the text
// and calls "whenTextEntered"; closing otherwise stores nothing more. A click on a plain text box
// calls the item's click callbacks and opens nothing.
//
// Threading: main (editor) thread only.

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/gui/panels/CustomPanelItemControl.h"
#include "engine/gui/panels/Named.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/TextEditVectorBox.h"

namespace Halvern {

using CustomTextEditBox = TextEditVectorBox<CustomClassName>;

class CustomEditableVectorBox : public CustomPanelItemControl<CustomTextEditBox> {
public:
    struct CustomProperties : AbstractVectorBox::IProperties, Named::NamedProperties {
        CustomProperties(const Named& style, const std::string& variant);
        int32_t rightTrim = 0;
        int32_t numFrames = 1;
    };
    struct CustomTextProperties : CustomTextEditBox::PropertiesBase, Named::NamedProperties {
        CustomTextProperties(const Named& style, const std::string& variant);
        bool useSelectedVariant = false;
    };

    CustomEditableVectorBox(const char* name, int32_t parameter);

    zorv::gui::CView* init(const picojson::value& json, const std::string& basePath, const std::string& className,
                           CustomPluginUI* ui) override;

    // ---- style -----------------------------------------------------------------------------------
    const CustomProperties* getCustomProperties(std::string_view variant) const;
    const CustomTextProperties* getCustomTextProperties() const;
    const IProperties* getProperties(Variant variant) const override;
    const PropertiesBase* getTextProperties(Variant variant) const override;
    Variant getVariantName() const override;
    bool canBeSelected() const override { return useSelectedVariant(); }
    virtual bool useSelectedVariant() const;
    zorv::gui::CPoint getBitmapOffset() const override;
    void adjustText(std::string& text) override;

    // ---- editing -----------------------------------------------------------------------------------
    void configureEditor(zorv::gui::CTextEdit* field) override;
    void onTextEdited(const std::string& text, bool final) override;
    bool filterText(std::string& text) override;
    bool getEditOnClick() const { return editOnClick; }

    // ---- mouse ---------------------------------------------------------------------------------------
    zorv::gui::CMouseEventResult onMouseDown(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseMoved(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;
    zorv::gui::CMouseEventResult onMouseUp(zorv::gui::CPoint& where, const zorv::gui::CButtonState& buttons) override;

    // ---- script members ------------------------------------------------------------------------------
    std::string getScriptText() const { return text; }
    void setScriptText(const std::string& value) { setText(value); }
    void editText() { beginEdit(this, text); }
    int32_t getStringWidth(const std::string& value) const;

    // `text` without its last `count` whole UTF-8 characters; whole when it has `count` or fewer.
    static std::string trimCharacters(const std::string& text, int32_t count);

protected:
    bool editOnClick = false;
};

} // namespace Halvern
