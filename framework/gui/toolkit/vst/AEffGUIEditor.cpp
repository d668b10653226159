/*
 * Passes the host's editor calls on to the frame, and the frame's requests back to the plug-in.
 * `frame` is the switch for the first direction: while it is null, key, wheel and idle calls do
 * nothing.
 */
#include "framework/gui/toolkit/vst/AEffGUIEditor.h"

#include "framework/core/vst/AudioEffectX.h"

using zorv::gui::CPoint;

AEffGUIEditor::AEffGUIEditor(AudioEffect* effect) : AEffEditor(effect) {
    if (effect != nullptr)
        effect->setEditor(this);
}

// A subclass's part is already destroyed here, so its own `close` cannot run; the qualified call
// says so.
AEffGUIEditor::~AEffGUIEditor() {
    if (frame != nullptr)
        AEffGUIEditor::close();
}

bool AEffGUIEditor::getRect(ERect** out) {
    if (out == nullptr)
        return false;
    *out = &rect;
    return true;
}

bool AEffGUIEditor::open(void* ptr) {
    AEffEditor::open(ptr);
    return true;
}

void AEffGUIEditor::close() {
    // `frame` is cleared before the frame closes, so a call that comes back meanwhile finds no
    // frame and cannot close it twice.
    if (auto* closing = frame) {
        frame = nullptr;
        closing->close();
    }
    AEffEditor::close();
}

void AEffGUIEditor::idle() {
    if (inIdle || frame == nullptr)
        return;
    inIdle = true;
    frame->idle();
    inIdle = false;
}

bool AEffGUIEditor::onKeyDown(VstKeyCode& keyCode) {
    // Any answer but -1 counts as the key being used.
    return frame != nullptr && frame->platformOnKeyDown(keyCode) != -1;
}

bool AEffGUIEditor::onKeyUp(VstKeyCode& keyCode) {
    return frame != nullptr && frame->platformOnKeyUp(keyCode) != -1;
}

bool AEffGUIEditor::onWheel(float distance) {
    if (frame == nullptr)
        return false;
    CPoint where;
    frame->getCurrentMouseLocation(where);
    return frame->platformOnWheel(where, zorv::gui::kMouseWheelAxisY, distance, frame->getCurrentMouseButtons());
}

bool AEffGUIEditor::setKnobMode(VstInt32 mode) {
    knobMode = mode;
    return true;
}

void AEffGUIEditor::beginEdit(int32_t index) {
    // Without an AudioEffectX behind the editor the edit is dropped silently.
    if (auto* plugin = dynamic_cast<AudioEffectX*>(effect))
        plugin->beginEdit(index);
}

void AEffGUIEditor::endEdit(int32_t index) {
    if (auto* plugin = dynamic_cast<AudioEffectX*>(effect))
        plugin->endEdit(index);
}

bool AEffGUIEditor::beforeSizeChange(const zorv::gui::CRect& newSize, const zorv::gui::CRect& oldSize) {
    auto* plugin = dynamic_cast<AudioEffectX*>(effect);
    // Only 1 is a plain yes in VST 2.4; 0 means the host doesn't know, and -1 means no.
    if (plugin != nullptr && plugin->canHostDo("sizeWindow") == 1)
        plugin->sizeWindow(static_cast<VstInt32>(newSize.getWidth()), static_cast<VstInt32>(newSize.getHeight()));
    return true;
}
