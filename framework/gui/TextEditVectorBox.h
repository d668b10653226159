#pragma once
// A text box (style class `Name`) whose text can be edited in place: the field covers the box,
// takes its alignment, and only a text committed with Return becomes the box's text.
//
// Field look, class `Name` with the template fallback: "editorBackgroundColor" (default: the
// "default" variant's backgroundColor made opaque), "editorForegroundColor" (default: its
// foregroundColor), "editorFont" (default: the box's font of the "default" variant).
//
// Threading: main (editor) thread only.
#include <string>

#include "framework/gui/EditableText.h"
#include "framework/gui/TextVectorBox.h"

namespace Halvern {

template <const char* Name>
class TextEditVectorBox : public TextVectorBox<Name>, public EditableText {
public:
    using TextVectorBox<Name>::TextVectorBox;
    // Both edits: the control's gesture (no arguments) and the text field (view, text).
    using zorv::gui::CControl::beginEdit;
    using EditableText::beginEdit;

    zorv::gui::CRect getEditRect() override { return this->getViewSize(); }
    zorv::gui::CHoriTxtAlign getTextAlign() override {
        return static_cast<zorv::gui::CHoriTxtAlign>(this->getAlign(VARIANT_NONE));
    }
    void onTextEdited(const std::string& value, bool final) override {
        if (final)
            this->setText(value);
    }
    void configureEditor(zorv::gui::CTextEdit* field) override {
        GuiProperties& sheet = *GuiProperties::instance();
        const AbstractVectorBox::IProperties* p = this->getProperties(VARIANT_NONE);
        zorv::gui::CColor back = p != nullptr ? p->backgroundColor : zorv::gui::kWhiteCColor;
        back.alpha = 255;
        const zorv::gui::CColor fore = p != nullptr ? p->foregroundColor : zorv::gui::kBlackCColor;
        field->setBackColor(getTemplatedProperty<zorv::gui::CColor>(sheet, Name, "editorBackgroundColor", back));
        field->setFontColor(getTemplatedProperty<zorv::gui::CColor>(sheet, Name, "editorForegroundColor", fore));
        const std::string spec = getTemplatedProperty<std::string>(sheet, Name, "editorFont", "");
        zorv::gui::CFontDesc* font = spec.empty() ? nullptr : sheet.fontFromSpec(spec);
        if (font != nullptr) {
            field->setFont(font);
            font->forget();  // the field holds its own reference
        } else {
            field->setFont(this->getFont(VARIANT_NONE));
        }
    }
};

} // namespace Halvern
