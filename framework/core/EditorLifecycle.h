#pragma once
// What the plug-in object asks of its editor beyond VST 2.4's AEffEditor: keep the editor's view
// state across a close and the next open (saved just before the host closes the editor, restored
// just after it opens it), and follow the plug-in's suspend and resume. The GUI framework's
// editor shell implements it; the plug-in object finds it on its editor, so the framework core
// needs nothing of the GUI.
//
// Threading: main (editor) thread only.

namespace Halvern {

class EditorLifecycle {
public:
    virtual ~EditorLifecycle() = default;
    virtual void saveEditorState() = 0;
    virtual void restoreEditorState() = 0;
    virtual void markSuspended() = 0;
    virtual void markResumed() = 0;
};

} // namespace Halvern
