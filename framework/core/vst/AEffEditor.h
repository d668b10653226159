#pragma once
// The editor interface of a VST 2.4 effect.
//
// AudioEffect's dispatcher forwards the editor requests (effEditGetRect, effEditOpen,
// effEditClose, effEditIdle, effEditKeyDown/Up, effSetEditKnobMode) to the editor that
// `AudioEffect::setEditor` installed; without one it answers them as "no editor" (0). The GUI
// framework derives its editor shell from this class and registers it with `setEditor`;
// this base draws nothing and opens no window of its own.
//
// Threading: every operation runs on the host's main (editor) thread.
//
// Like AudioEffect it lives in the global namespace, where code written for VST 2.4 expects it.

#include "framework/core/vst/Vst24.h"

class AudioEffect;

class AEffEditor {
public:
    explicit AEffEditor(AudioEffect* effect = nullptr) : effect(effect) {}
    virtual ~AEffEditor() = default;
    AEffEditor(const AEffEditor&) = delete;
    AEffEditor& operator=(const AEffEditor&) = delete;

    // Hands out the editor's rectangle (owned by the editor). The base has none.
    virtual bool getRect(ERect** rect) {
        if (rect != nullptr)
            *rect = nullptr;
        return false;
    }
    // Opens the editor inside the host's native window `ptr`. The base records the window and
    // answers false (nothing was opened).
    virtual bool open(void* ptr) {
        systemWindow = ptr;
        return false;
    }
    virtual void close() { systemWindow = nullptr; }
    virtual bool isOpen() { return systemWindow != nullptr; }
    virtual void idle() {}

    // Keys and knob mode; true when the editor used the request.
    virtual bool onKeyDown(VstKeyCode& keyCode) { return false; }
    virtual bool onKeyUp(VstKeyCode& keyCode) { return false; }
    virtual bool onWheel(float distance) { return false; }
    virtual bool setKnobMode(VstInt32 mode) { return false; }

    AudioEffect* getEffect() const { return effect; }
    void* getSystemWindow() const { return systemWindow; }

protected:
    AudioEffect* effect = nullptr;
    void* systemWindow = nullptr;
};
