#pragma once
// JUCE's mouse and key events in the toolkit's terms: button state bits (CButtonState.h),
// VST 2.4 key codes and wheel notches.
//
// - Buttons: left 2, middle 4, right 8, shift 0x10, Ctrl 0x20, Alt 0x40, double click 0x400
//   (the second and later clicks of a run). JUCE reports no fourth and fifth buttons on Linux,
//   so 0x100 and 0x200 are never set from the window.
// - Keys: keys without a character become VKEY_ codes (space is VKEY_SPACE with the character
//   ' '); other keys their character (a letter typed with Ctrl its lower-case letter).
//   Modifiers: shift MODIFIER_SHIFT, Alt MODIFIER_ALTERNATE, Ctrl MODIFIER_CONTROL.
// - Wheel: one notch of a mouse wheel is 1.0; up and right are positive.
// - Files dropped from the desktop: only absolute local paths of things that exist go on, as
//   they were dropped (no link resolved, nothing opened, listed or run). What else the platform
//   may hand over (a URL of another scheme, a name of a remote host's file, a relative name, a
//   name with control characters, a path that names nothing) is left out.
//
// Threading: plain functions.

#include <cstdint>
#include <string>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "framework/core/vst/Vst24.h"

namespace zorv::gui {

int32_t buttonStateFrom(const juce::ModifierKeys& modifiers, int numberOfClicks = 1);
// False for a key that has no code (a lone modifier key).
bool vstKeyCodeFrom(const juce::KeyPress& key, VstKeyCode& code);
float wheelNotches(float juceDelta);
std::vector<std::string> droppedFilePaths(const juce::StringArray& files);

} // namespace zorv::gui
