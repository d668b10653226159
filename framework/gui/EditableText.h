#pragma once
// In-place text editing over any view (a mix-in). When its owner calls `beginEdit`, a text field
// is laid over `getEditRect` of the view, in the editor frame (in the frame's modal view when
// the view lies inside it, since a frame with a modal view passes keys and presses only there); the field takes the keyboard
// focus at once, reports every change of its text to the owner (after `filterText`) and the
// final text when the user presses Return. Losing the focus (Return, Escape, a click elsewhere,
// another view taking the focus) closes the field; only Return commits. A second `beginEdit`
// closes the first field without a final report.
//
// The container that holds the field owns it; `editor` is a back pointer, cleared when the
// field goes. Destroying the owner while a field is open detaches the field and removes it from
// its container.
//
// The standard filters change the text in place, keep the order of the remaining characters and
// answer whether the length changed.
//
// Threading: main (editor) thread only; the re-entrancy guard of the field's focus loss is one
// flag for the process.
#include <string>

#include "framework/gui/toolkit/CDrawContext.h"
#include "framework/gui/toolkit/CTextEdit.h"

namespace Halvern {

class EditableText {
public:
    class MyTextEdit : public zorv::gui::CTextEdit {
    public:
        MyTextEdit(const zorv::gui::CRect& rect, const std::string& text, EditableText* owner);
        // A field destroyed with its container (never removed) leaves its owner no pointer to it.
        ~MyTextEdit() override;
        void takeFocus() override { CTextEdit::takeFocus(); }
        void looseFocus() override;
        bool attached(zorv::gui::CView* parent) override;
        bool removed(zorv::gui::CView* parent) override;
        void platformTextDidChange() override;

        EditableText* owner;
    };

    virtual ~EditableText();

    // Opens a field over the view with `text` (nothing when the view has no frame).
    virtual void beginEdit(zorv::gui::CView* view, const std::string& text);
    // The rectangle to cover, in the view's own (parent) coordinates.
    virtual zorv::gui::CRect getEditRect() = 0;
    // A live change (`final` false) or the text committed with Return (`final` true).
    virtual void onTextEdited(const std::string& text, bool final) = 0;
    virtual void onEditorClosed() { editor = nullptr; }
    virtual void onEditorOpened() {}
    virtual void configureEditor(zorv::gui::CTextEdit* field) = 0;
    virtual zorv::gui::CHoriTxtAlign getTextAlign() = 0;
    // May change the text in place; true when it did.
    virtual bool filterText(std::string& /*text*/) { return false; }

    MyTextEdit* getEditor() const { return editor; }

    static bool removeCharacters(std::string& text, const std::string& set);
    static bool filterFileName(std::string& text);
    static bool filterPathComponent(std::string& text);
    static bool filterDigits(std::string& text);
    static bool filterNumber(std::string& text);

protected:
    // Removes the field from the container that holds it (releasing it).
    static void removeField(MyTextEdit* field);

    MyTextEdit* editor = nullptr;
};

} // namespace Halvern
