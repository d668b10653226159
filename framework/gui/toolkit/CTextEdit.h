#pragma once
// A single-line text field. It shows its text in its font, font colour and alignment over its
// background colour, inside a 1-pixel frame (frame colour; transparent draws none).
//
// Editing is done by the toolkit itself (no native widget, so it works without a window): the
// field opens when the view takes the focus and closes when it loses it. While open, the frame's
// keys edit the field's text at its end: printable characters are appended, Backspace removes
// the last character, and every change calls `platformTextDidChange` once. Return sets the
// Return flag and ends the focus; Escape ends the focus without it; a press outside the field
// ends the focus too (the frame takes the focus from a view pressed outside). `looseFocus` takes
// the field's text into the control (`getText`), closes the field and tells the listener.
// `setText` while the field is open changes the field's text as well.
//
// Threading: main (editor) thread only.

#include <string>

#include "framework/gui/toolkit/CColor.h"
#include "framework/gui/toolkit/CControl.h"
#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CFontDesc.h"

namespace zorv::gui {

class CTextEdit : public CControl {
public:
    CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const std::string& text = {},
              CBitmap* background = nullptr, int32_t style = 0);

    virtual void setText(const std::string& text);
    const std::string& getText() const { return text; }
    // The text being edited (the control's text while closed).
    const std::string& getFieldText() const { return fieldOpen ? fieldText : text; }
    bool isFieldOpen() const { return fieldOpen; }
    bool wasReturnPressed() const { return bWasReturnPressed; }
    void setReturnPressed(bool state) { bWasReturnPressed = state; }

    void setFont(CFontDesc* value) { font = SharedPointer<CFontDesc>(value); }
    CFontDesc* getFont() const { return font.get(); }
    void setFontColor(const CColor& value) { fontColor = value; }
    void setBackColor(const CColor& value) { backColor = value; }
    void setFrameColor(const CColor& value) { frameColor = value; }
    void setHoriAlign(CHoriTxtAlign value) { align = value; }
    CHoriTxtAlign getHoriAlign() const { return align; }
    int32_t getStyle() const { return style; }

    // The field's text changed (once per change).
    virtual void platformTextDidChange() {}

    void draw(CDrawContext* context) override;
    void takeFocus() override;
    void looseFocus() override;
    int32_t onKeyDown(VstKeyCode& keyCode) override;
    bool isTypeOf(const char* name) const override;

protected:
    bool bWasReturnPressed = false;

private:
    void endFocus(bool returnPressed);

    std::string text;
    std::string fieldText;
    bool fieldOpen = false;
    SharedPointer<CFontDesc> font;
    CColor fontColor = kBlackCColor;
    CColor backColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CHoriTxtAlign align = kCenterText;
    int32_t style;
};

} // namespace zorv::gui
