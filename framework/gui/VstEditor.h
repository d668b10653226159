#pragma once
// The editor shell: the plug-in's VST 2.4 editor on the GUI toolkit.
//
// It owns the rectangle the host asks for (`getRect`), opens a VstEditorFrame (or the frame a
// subclass makes in `createFrame`) in the host's window and closes it, passes control changes to
// the plug-in as automated parameter changes (tag, value as the control holds it), and on every
// idle: applies a size requested through the frame (frame, then host window through
// `sizeWindow`), and raises the plug-in's keyboard-state, modulation-wheel and pitch-bend events
// when their values changed (the first idle always reports both wheels).
//
// Size: the described editor size times the GUI scale, truncated; the minimum size is the
// description's, unscaled. Both the described size and a requested or saved size are bounded by
// VstEditorFrame::kMaximumSide, so the 16-bit rectangle never wraps. The size the user chose
// survives close and re-open: the plug-in object saves the state ("editorWidth",
// "editorHeight") before close and restores it after open (EditorLifecycle).
//
// Busy: while the plug-in loads a state (its busy event) the open frame shows the wait cursor.
//
// Construction: makes this the plug-in's editor (the plug-in owns and deletes it), and points
// the style sheet at the data folder's "skin" when one exists. The caller has already handed
// the plug-in's editor scale to the style sheet (EditorScale.h).
//
// Threading: main (editor) thread only; the wheel values and the keyboard block are read
// without synchronisation from the engine's MIDI handling (single values, display only).

#include <picojson.h>

#include <cstdint>
#include <limits>

#include "framework/core/EditorLifecycle.h"
#include "framework/core/Event.h"
#include "framework/gui/VstEditorFrame.h"
#include "framework/gui/toolkit/vst/AEffGUIEditor.h"
#include "framework/gui/toolkit/CControl.h"

namespace Halvern {

class VstPlugin;

class VstEditor : public AEffGUIEditor, public zorv::gui::CControlListener, public EditorLifecycle {
public:
    using VstEditorFrame = Halvern::VstEditorFrame;

    explicit VstEditor(VstPlugin* plugin);
    ~VstEditor() override;

    bool open(void* window) override;
    void close() override;
    bool getRect(ERect** rect) override;
    void idle() override;
    void valueChanged(zorv::gui::CControl* control) override;
    bool beforeSizeChange(const zorv::gui::CRect& newSize, const zorv::gui::CRect& oldSize) override;

    void saveEditorState() override { writeState(editorState); }
    void restoreEditorState() override { readState(editorState); }
    void markSuspended() override { inactive = true; }
    void markResumed() override { inactive = false; }

    // Adds "editorWidth" and "editorHeight" to a JSON object (after the saving event).
    virtual void writeState(picojson::value& state);
    // Applies a saved size (after the loading event); anything else is ignored.
    virtual void readState(const picojson::value& state);

    // Called by the frame: the new size (already clamped) waits for the next idle.
    void requestSize(int32_t width, int32_t height);

    double getMinimumWidth() const { return minimumWidth; }
    double getMinimumHeight() const { return minimumHeight; }
    bool isInactive() const { return inactive; }
    bool isResizePending() const { return resizePending; }
    VstPlugin* getPlugin() const { return plugin; }
    const picojson::value& getEditorState() const { return editorState; }

protected:
    // The frame to open; none fails the open.
    virtual zorv::gui::CFrame* createFrame(const zorv::gui::CRect& rect, VstPlugin* forPlugin);

    // The editor's rectangle: the described size at the style sheet's scale.
    void resetRectFromDescription();

private:
    void onBusy(bool busy);

    VstPlugin* plugin;
    float lastModWheelValue = std::numeric_limits<float>::quiet_NaN();
    float lastPitchBendValue = std::numeric_limits<float>::quiet_NaN();
    bool inactive = true;
    bool resizePending = false;
    picojson::value editorState{picojson::object()};
    double minimumWidth = 0.0;
    double minimumHeight = 0.0;
    ScopedCallbackID busySubscription;
};

} // namespace Halvern
