#include "framework/gui/toolkit/CTextEdit.h"

#include <cstring>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/VstVirtualKey.h"

namespace zorv::gui {

namespace {

void appendUtf8(std::string& out, VstInt32 code) {
    const auto c = static_cast<uint32_t>(code);
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xc0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xe0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    } else if (c < 0x110000) {
        out += static_cast<char>(0xf0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (c & 0x3f));
    }
}

// Removes the last UTF-8 character; false when there is none.
bool removeLastCharacter(std::string& text) {
    if (text.empty())
        return false;
    size_t end = text.size() - 1;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xc0) == 0x80)
        --end;
    text.erase(end);
    return true;
}

} // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const std::string& text,
                     CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), text(text), style(style) {
    setWantsFocus(true);
}

void CTextEdit::setText(const std::string& value) {
    text = value;
    if (fieldOpen)
        fieldText = value;
    setDirty(true);
}

void CTextEdit::draw(CDrawContext* context) {
    context->setDrawMode(kAliasing);
    context->setFillColor(backColor);
    context->drawRect(size, kDrawFilled);
    if (frameColor != kTransparentCColor) {
        context->setFrameColor(frameColor);
        context->setLineWidth(1.0);
        context->drawRect(size, kDrawStroked);
    }
    if (font)
        context->setFont(font.get());
    context->setFontColor(fontColor);
    CRect inner = size;
    inner.inset(3.0, 0.0);
    context->drawString(getFieldText(), inner, align, true);
    setDirty(false);
}

void CTextEdit::takeFocus() {
    fieldOpen = true;
    fieldText = text;
    bWasReturnPressed = false;
    invalid();
}

void CTextEdit::looseFocus() {
    if (!fieldOpen)
        return;
    SharedPointer<CView> hold(this);
    text = fieldText;
    fieldOpen = false;
    invalid();
    valueChanged();
}

void CTextEdit::endFocus(bool returnPressed) {
    bWasReturnPressed = returnPressed;
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

int32_t CTextEdit::onKeyDown(VstKeyCode& key) {
    if (!fieldOpen)
        return -1;
    SharedPointer<CView> hold(this);
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER: endFocus(true); return 1;
    case VKEY_ESCAPE: endFocus(false); return 1;
    case VKEY_BACK:
        if (removeLastCharacter(fieldText)) {
            invalid();
            platformTextDidChange();
        }
        return 1;
    default: break;
    }
    if (key.character >= 32 && key.character != 127 && (key.modifier & MODIFIER_CONTROL) == 0) {
        appendUtf8(fieldText, key.character);
        invalid();
        platformTextDidChange();
        return 1;
    }
    return -1;
}

bool CTextEdit::isTypeOf(const char* name) const {
    return std::strcmp(name, "CTextEdit") == 0 || CControl::isTypeOf(name);
}

} // namespace zorv::gui
