/*
 * Edits a single line of UTF-8 text. Taking the focus copies the control's text into a separate
 * field text; keys, selection and caret work on that copy, and losing the focus writes it back and
 * notifies. Caret and anchor are byte offsets into the field text with the selection between them,
 * and they are equal when nothing is selected. Both must stay on character boundaries, because
 * edits cut the string there.
 */
#include "framework/gui/toolkit/CTextEdit.h"

#include <cmath>
#include <cstring>

#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/ToolkitDriver.h"
#include "framework/gui/toolkit/VstVirtualKey.h"

namespace zorv::gui {

namespace {

// Appends one code point as one to four bytes; 0xe9, for example, becomes c3 a9. Values from
// 0x110000 up append nothing, and so do negative ones, which turn into large numbers in the
// unsigned conversion.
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

// UTF-8 continuation bytes have the form 10xxxxxx; any other byte starts a character.
bool isContinuation(char c) {
    return (static_cast<unsigned char>(c) & 0xc0) == 0x80;
}

// The start of the character before `at` (0 at the start).
size_t previousBoundary(const std::string& text, size_t at) {
    if (at == 0)
        return 0;
    size_t p = at - 1;
    // Steps back over continuation bytes to the lead byte: in the bytes 61 c3 a9, offset 3 goes
    // past a9 and stops at 1.
    while (p > 0 && isContinuation(text[p]))
        --p;
    return p;
}

// The end of the character that starts at `at` (the text's size at the end).
size_t nextBoundary(const std::string& text, size_t at) {
    if (at >= text.size())
        return text.size();
    size_t p = at + 1;
    while (p < text.size() && isContinuation(text[p]))
        ++p;
    return p;
}

// A byte offset moved back onto a character boundary within the text.
size_t toBoundary(const std::string& text, size_t at) {
    // Limited to the size first; the end of the text is itself a boundary and is not indexed.
    at = at < text.size() ? at : text.size();
    while (at > 0 && at < text.size() && isContinuation(text[at]))
        --at;
    return at;
}

// Pasted text: its first line, without control characters.
std::string pastable(const std::string& clip) {
    std::string out;
    for (char c : clip) {
        if (c == '\n' || c == '\r')
            break;
        // The test is made on the unsigned byte: as a signed char, the bytes of non-ASCII
        // characters would be negative and would be dropped. Tabs are removed too.
        if (static_cast<unsigned char>(c) >= 32 && c != 127)
            out += c;
    }
    return out;
}

} // namespace

CTextEdit::CTextEdit(const CRect& size, CControlListener* listener, int32_t tag, const std::string& text,
                     CBitmap* background, int32_t style)
    : CControl(size, listener, tag, background), text(text), style(style) {
    setWantsFocus(true);
}

void CTextEdit::setText(const std::string& value) {
    text = value;
    // An open field has to follow, or looseFocus would write the old copy back over the new text.
    // The caret goes to the end because the old offsets may lie outside the new text.
    if (fieldOpen) {
        fieldText = value;
        caret = anchor = fieldText.size();
    }
    setDirty(true);
}

void CTextEdit::setSelection(size_t start, size_t end) {
    if (!fieldOpen)
        return;
    anchor = toBoundary(fieldText, start);
    caret = toBoundary(fieldText, end);
    invalid();
}

// Typing, pasting, cutting and deleting all come through here. Replacing 1..3 of "hello" with "X"
// gives "hXlo" and puts the caret at 2. The caret is set before platformTextDidChange, so that
// call finds text and caret consistent.
void CTextEdit::replaceSelection(const std::string& insert) {
    const size_t from = getSelectionStart();
    const size_t to = getSelectionEnd();
    if (from == to && insert.empty())
        return;
    fieldText.replace(from, to - from, insert);
    caret = anchor = from + insert.size();
    invalid();
    platformTextDidChange();
}

// `to` is taken as it is, so callers must pass a character boundary. With `extend` the anchor
// stays behind and the selection grows or shrinks.
void CTextEdit::moveCaret(size_t to, bool extend) {
    caret = to;
    if (!extend)
        anchor = caret;
    invalid();
}

// Measures with the context's current font, so draw sets the font before calling it. For centred
// text 40 wide in an area 0..100, an offset whose preceding text is 10 wide lies at 30 + 10 = 40.
CCoord CTextEdit::offsetX(CDrawContext* context, const CRect& inner, size_t offset) const {
    const CCoord whole = context->getStringWidth(fieldText);
    const CCoord before = context->getStringWidth(fieldText.substr(0, offset));
    switch (align) {
    case kLeftText: return inner.left + before;
    case kRightText: return inner.right - whole + before;
    default: return inner.left + (inner.getWidth() - whole) / 2.0 + before;
    }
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
    // The marking is painted before the string so that the text stays readable on top of it.
    if (fieldOpen && getSelectionStart() != getSelectionEnd()) {
        const CRect marked(offsetX(context, inner, getSelectionStart()), size.top + 2.0,
                           offsetX(context, inner, getSelectionEnd()), size.bottom - 2.0);
        context->setFillColor(selectionColor);
        context->drawRect(marked, kDrawFilled);
    }
    context->drawString(getFieldText(), inner, align, true);
    if (fieldOpen) {
        const CCoord x = std::floor(offsetX(context, inner, caret));
        context->setFillColor(fontColor);
        context->drawRect(CRect(x, size.top + 3.0, x + 1.0, size.bottom - 3.0), kDrawFilled);
    }
    setDirty(false);
}

void CTextEdit::takeFocus() {
    fieldOpen = true;
    fieldText = text;
    caret = anchor = fieldText.size();
    bWasReturnPressed = false;
    invalid();
}

void CTextEdit::looseFocus() {
    // A field already closed returns at once, so a second call neither overwrites the text nor
    // notifies again.
    if (!fieldOpen)
        return;
    SharedPointer<CView> hold(this);
    // The text is stored and the field closed before the notification, so a listener reads the new
    // text and may call setText without touching a field that is ending.
    text = fieldText;
    fieldOpen = false;
    invalid();
    valueChanged();
}

void CTextEdit::endFocus(bool returnPressed) {
    // Set before the focus goes, because a listener notified from looseFocus may ask how the
    // editing ended. Return and Escape differ here only in this flag.
    bWasReturnPressed = returnPressed;
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getFocusView() == this)
        frame->setFocusView(nullptr);
    else
        looseFocus();
}

// Answers 1 for a key it used and -1 for one it leaves to others. The reference held below matters
// because ending the focus notifies listeners, which may release this view.
int32_t CTextEdit::onKeyDown(VstKeyCode& key) {
    if (!fieldOpen)
        return -1;
    SharedPointer<CView> hold(this);
    const bool shift = (key.modifier & MODIFIER_SHIFT) != 0;
    const bool control = (key.modifier & MODIFIER_CONTROL) != 0;
    const bool selection = getSelectionStart() != getSelectionEnd();
    switch (key.virt) {
    case VKEY_RETURN:
    case VKEY_ENTER: endFocus(true); return 1;
    case VKEY_ESCAPE: endFocus(false); return 1;
    case VKEY_BACK:
        // Without a selection, one character is selected first and then removed, so both cases
        // share one path. At the start of the text the range stays empty and nothing happens.
        if (!selection)
            anchor = previousBoundary(fieldText, caret);
        replaceSelection({});
        return 1;
    case VKEY_DELETE:
        if (!selection)
            anchor = nextBoundary(fieldText, caret);
        replaceSelection({});
        return 1;
    case VKEY_LEFT:
        // With a selection and no shift, the caret only collapses to the selection's start instead
        // of moving a further character.
        moveCaret(selection && !shift ? getSelectionStart() : previousBoundary(fieldText, caret), shift);
        return 1;
    case VKEY_RIGHT:
        moveCaret(selection && !shift ? getSelectionEnd() : nextBoundary(fieldText, caret), shift);
        return 1;
    case VKEY_HOME: moveCaret(0, shift); return 1;
    case VKEY_END: moveCaret(fieldText.size(), shift); return 1;
    default: break;
    }
    // Handled before ordinary typing, so a shortcut never inserts its letter; unknown combinations
    // are left to others. Copy and cut without a selection count as used but leave the clipboard
    // as it was.
    if (control) {
        switch (key.character) {
        case 'a':
        case 'A': setSelection(0, fieldText.size()); return 1;
        case 'c':
        case 'C':
            if (selection)
                toolkitDriver().setClipboardText(fieldText.substr(getSelectionStart(), getSelectionEnd() - getSelectionStart()));
            return 1;
        case 'x':
        case 'X':
            if (selection) {
                toolkitDriver().setClipboardText(fieldText.substr(getSelectionStart(), getSelectionEnd() - getSelectionStart()));
                replaceSelection({});
            }
            return 1;
        case 'v':
        case 'V': replaceSelection(pastable(toolkitDriver().getClipboardText())); return 1;
        default: return -1;
        }
    }
    if (key.character >= 32 && key.character != 127) {
        std::string typed;
        appendUtf8(typed, key.character);
        replaceSelection(typed);
        return 1;
    }
    return -1;
}

bool CTextEdit::isTypeOf(const char* name) const {
    return std::strcmp(name, "CTextEdit") == 0 || CControl::isTypeOf(name);
}

} // namespace zorv::gui
