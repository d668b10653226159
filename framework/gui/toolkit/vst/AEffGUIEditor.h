#pragma once
// The VST 2.4 editor on the GUI toolkit: a plug-in's editor whose window is a CFrame.
//
// Construction makes the editor the plug-in's editor (AudioEffect::setEditor; the plug-in owns
// and deletes it). A subclass creates its frame in `open` (after calling this class's `open`,
// which records the host's window) and stores it in `frame`; `close` closes that frame. The
// frame's requests come back through VSTGUIEditorInterface: `beginEdit`/`endEdit` go to the
// plug-in (which tells the host), and `beforeSizeChange` asks the host to size its window when
// the host says it can ("sizeWindow") and answers true in every case.
//
// Threading: the host's main (editor) thread only.
//
// Like AEffEditor it lives in the global namespace, where code written for VST 2.4 expects it.

#include <cstdint>

#include "framework/core/vst/AEffEditor.h"
#include "framework/gui/toolkit/CFrame.h"
#include "framework/gui/toolkit/VSTGUIEditorInterface.h"

class AEffGUIEditor : public AEffEditor, public zorv::gui::VSTGUIEditorInterface {
public:
    explicit AEffGUIEditor(AudioEffect* effect);
    ~AEffGUIEditor() override;

    bool getRect(ERect** rect) override;
    // Records the host's window; true.
    bool open(void* ptr) override;
    // Closes the frame (if any) and forgets the host's window.
    void close() override;
    // The frame's idle (not re-entered from inside itself).
    void idle() override;
    bool onKeyDown(VstKeyCode& keyCode) override;
    bool onKeyUp(VstKeyCode& keyCode) override;
    // A wheel turn from the host, at the frame's current mouse location.
    bool onWheel(float distance) override;
    bool setKnobMode(VstInt32 mode) override;

    void beginEdit(int32_t index) override;
    void endEdit(int32_t index) override;
    bool beforeSizeChange(const zorv::gui::CRect& newSize, const zorv::gui::CRect& oldSize) override;
    int32_t getKnobMode() const override { return knobMode; }
    zorv::gui::CFrame* getFrame() const override { return frame; }

protected:
    ERect rect{};
    zorv::gui::CFrame* frame = nullptr;

private:
    int32_t knobMode = kCircularMode;
    bool inIdle = false;
};
