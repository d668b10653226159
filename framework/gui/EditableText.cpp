/*
 * Opens a temporary text field over a view and reports its contents to the owner. beginEdit places
 * the field in the frame or the modal view, typing goes through filterText to onTextEdited with
 * false, and removal reports the text with true only if return was pressed, then calls
 * onEditorClosed. Losing the focus removes the field, so both ways of closing end in removed.
 * Owner and field point at each other without owning, and each clears the other's pointer when it
 * goes first.
 */
#include "framework/gui/EditableText.h"

#include <algorithm>

#include "framework/gui/toolkit/CFrame.h"

namespace Halvern {

using zorv::gui::CFrame;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;
using zorv::gui::CViewContainer;

namespace {

// Set while a field is losing the focus, so that the removal it starts does not run it again.
bool losingFocus = false;

template <typename Remove>
bool removeIf(std::string& text, Remove remove) {
    const size_t before = text.size();
    text.erase(std::remove_if(text.begin(), text.end(), remove), text.end());
    return text.size() != before;
}

} // namespace

EditableText::MyTextEdit::MyTextEdit(const CRect& rect, const std::string& text, EditableText* owner)
    : CTextEdit(rect, nullptr, 0, text, nullptr, 0), owner(owner) {
    setHoriAlign(zorv::gui::kLeftText);
    setWantsFocus(true);
    // The field takes the keys; a press elsewhere takes its focus away.
    setMouseEnabled(false);
}

EditableText::MyTextEdit::~MyTextEdit() {
    // A replaced field may die after its successor was stored, so only the current one clears the
    // pointer.
    if (owner != nullptr && owner->editor == this)
        owner->editor = nullptr;
}

void EditableText::MyTextEdit::looseFocus() {
    if (losingFocus)
        return;
    losingFocus = true;
    // Removal may drop the container's reference, and the base class call below still needs the
    // field.
    zorv::gui::SharedPointer<CView> hold(this);
    if (auto* parent = dynamic_cast<zorv::gui::CViewContainer*>(getParentView()))
        parent->removeView(this, true);
    CTextEdit::looseFocus();
    losingFocus = false;
}

bool EditableText::MyTextEdit::attached(CView* parent) {
    CTextEdit::attached(parent);
    if (CFrame* frame = getFrame(); frame != nullptr && frame->getFocusView() != this)
        frame->setFocusView(this);
    if (owner != nullptr)
        owner->onEditorOpened();
    return true;
}

bool EditableText::MyTextEdit::removed(CView* parent) {
    if (CFrame* frame = getFrame())
        frame->setFocusView(nullptr);
    if (owner != nullptr) {
        // The final text is reported before onEditorClosed, so the owner sees the result while its
        // edit still counts as open.
        if (bWasReturnPressed)
            owner->onTextEdited(getFieldText(), true);
        owner->onEditorClosed();
    }
    invalid();
    CTextEdit::removed(parent);
    bWasReturnPressed = false;
    return true;
}

void EditableText::MyTextEdit::platformTextDidChange() {
    std::string s = getFieldText();
    if (owner == nullptr)
        return;
    owner->filterText(s);
    // The filtered text is written back, so the field shows exactly what the owner is told.
    setText(s);
    owner->onTextEdited(s, false);
}

EditableText::~EditableText() {
    if (editor == nullptr)
        return;
    MyTextEdit* field = editor;
    // Detached first, so that the removal below does not call back into an owner that is being
    // destroyed.
    field->owner = nullptr;
    editor = nullptr;
    removeField(field);
}

void EditableText::beginEdit(CView* view, const std::string& text) {
    CRect r = getEditRect();
    CPoint corner = r.getTopLeft();
    view->localToFrame(corner);
    // Moves the rectangle without resizing it: a corner at (10, 5) that maps to (110, 45) in the
    // frame shifts it by (100, 40).
    r.offset(corner.x - r.left, corner.y - r.top);
    CFrame* frame = view->getFrame();
    if (frame == nullptr)
        return;
    if (editor != nullptr) {
        MyTextEdit* old = editor;
        // Without the return flag the old field closes without reporting its text as final.
        old->setReturnPressed(false);
        editor = nullptr;
        removeField(old);
        editor = nullptr;
    }
    // While the frame shows a modal view, keys and presses reach only that view: a field for a
    // view inside it goes on top of the modal view, else on top of the frame.
    CViewContainer* host = frame;
    auto* modal = dynamic_cast<CViewContainer*>(frame->getModalView());
    if (modal != nullptr && modal->isChild(view, true)) {
        host = modal;
        CPoint local = r.getTopLeft();
        modal->frameToLocal(local);
        r.offset(local.x - r.left, local.y - r.top);
    }
    auto* field = new MyTextEdit(r, text, this);
    // Stored before addView, because attaching the field calls onEditorOpened, which may look for
    // it.
    editor = field;
    configureEditor(field);
    // Set after configureEditor, so the owner's alignment wins over one chosen there.
    field->setHoriAlign(getTextAlign());
    host->addView(field);
}

void EditableText::removeField(MyTextEdit* field) {
    if (auto* parent = dynamic_cast<CViewContainer*>(field->getParentView()))
        parent->removeView(field, true);
}

bool EditableText::removeCharacters(std::string& text, const std::string& set) {
    return removeIf(text, [&set](char c) { return set.find(c) != std::string::npos; });
}

bool EditableText::filterFileName(std::string& text) {
    // The slash stays, so "a/b?.wav" becomes "a/b.wav"; filterPathComponent would give "ab.wav".
    return removeCharacters(text, "\\:*?\"<>");
}

bool EditableText::filterPathComponent(std::string& text) {
    return removeCharacters(text, "\\:*?\"<>/");
}

bool EditableText::filterDigits(std::string& text) {
    return removeIf(text, [](char c) { return c < '0' || c > '9'; });
}

bool EditableText::filterNumber(std::string& text) {
    // Signs go and dots stay: "-1.5 dB" becomes "1.5".
    return removeIf(text, [](char c) { return (c < '0' || c > '9') && c != '.'; });
}

} // namespace Halvern
