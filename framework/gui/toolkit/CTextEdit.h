#pragma once
// A single-line text field. It shows its text in its font, font colour and alignment over its
// background colour, inside a 1-pixel frame (frame colour; transparent draws none).
//
// Editing is done by the toolkit itself (no native widget, so it works without a window): the
// field opens when the view takes the focus and closes when it loses it. While open, the field
// has a caret (it opens at the end of the text) and a selection between the caret and an anchor:
// - printable characters replace the selection or go in at the caret;
// - Backspace and Delete remove the selection, else the character before or after the caret;
// - Left and Right move the caret by a character, Home and End to the ends; with Shift they
//   extend the selection, without it a selection collapses to its edge first;
// - Ctrl+A selects everything; Ctrl+C copies the selection to the clipboard, Ctrl+X cuts it,
//   Ctrl+V pastes the clipboard's first line (control characters left out) over the selection.
// Positions are byte offsets that always lie on UTF-8 character boundaries. Every change of the
// text calls `platformTextDidChange` once. Return sets the Return flag and ends the focus; Escape
// ends the focus without it; a press outside the field ends the focus too (the frame takes the
// focus from a view pressed outside). `looseFocus` takes the field's text into the control
// (`getText`), closes the field and tells the listener. `setText` while the field is open changes
// the field's text as well and puts the caret at its end. An open field draws its selection
// (selection colour) and its caret (a 1-pixel line in the font colour). Caret, selection and the
// clipboard keys are what a desktop's own text field gives a user; this field stands in for one
// (there is none to embed here) and gives no more than that.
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
    // The caret and the selection of the open field (byte offsets into the field's text).
    size_t getCaret() const { return caret; }
    size_t getSelectionStart() const { return anchor < caret ? anchor : caret; }
    size_t getSelectionEnd() const { return anchor < caret ? caret : anchor; }
    void setSelection(size_t start, size_t end);
    bool wasReturnPressed() const { return bWasReturnPressed; }
    void setReturnPressed(bool state) { bWasReturnPressed = state; }

    void setFont(CFontDesc* value) { font = SharedPointer<CFontDesc>(value); }
    CFontDesc* getFont() const { return font.get(); }
    void setFontColor(const CColor& value) { fontColor = value; }
    void setBackColor(const CColor& value) { backColor = value; }
    void setFrameColor(const CColor& value) { frameColor = value; }
    void setSelectionColor(const CColor& value) { selectionColor = value; }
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
    // Replaces the selection by `insert` (UTF-8) and tells the change.
    void replaceSelection(const std::string& insert);
    // Moves the caret to `to`; with `extend` the anchor stays.
    void moveCaret(size_t to, bool extend);
    // The x of a byte offset of the field's text as drawn in `inner`.
    CCoord offsetX(CDrawContext* context, const CRect& inner, size_t offset) const;

    std::string text;
    std::string fieldText;
    bool fieldOpen = false;
    size_t caret = 0;
    size_t anchor = 0;
    SharedPointer<CFontDesc> font;
    CColor fontColor = kBlackCColor;
    CColor backColor = kWhiteCColor;
    CColor frameColor = kBlackCColor;
    CColor selectionColor = CColor(110, 160, 230);
    CHoriTxtAlign align = kCenterText;
    int32_t style;
};

} // namespace zorv::gui
