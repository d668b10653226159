/*
 * Plain conversions from JUCE's input to the toolkit's values, with no state carried from one call
 * to the next and no order among them. Button and modifier flags become a bit mask, a key press
 * fills a key code through an out-parameter, wheel movement is rescaled to notches, and dropped
 * names are filtered down to existing paths. Only that last conversion looks outside its
 * arguments, at the file system.
 */
#include "framework/gui/toolkit/PlatformEvents.h"

#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "framework/gui/toolkit/CButtonState.h"
#include "framework/gui/toolkit/VstVirtualKey.h"

namespace zorv::gui {

// The bits add up independently: a double click of the left button with shift held gives 0x2 |
// 0x10 | 0x400 = 0x412. The click count sets its bit whichever button is down, even none.
int32_t buttonStateFrom(const juce::ModifierKeys& modifiers, int numberOfClicks) {
    int32_t state = 0;
    if (modifiers.isLeftButtonDown())
        state |= kLButton;
    if (modifiers.isMiddleButtonDown())
        state |= kMButton;
    if (modifiers.isRightButtonDown())
        state |= kRButton;
    if (modifiers.isShiftDown())
        state |= kShift;
    if (modifiers.isCtrlDown())
        state |= kControl;
    if (modifiers.isAltDown())
        state |= kAlt;
    if (numberOfClicks >= 2)
        state |= kDoubleClick;
    return state;
}

bool vstKeyCodeFrom(const juce::KeyPress& key, VstKeyCode& code) {
    // Cleared first so that nothing of an earlier key survives. The modifier bits are written
    // before the key is recognised, so they are filled in even when the answer is false.
    code = VstKeyCode{};
    const auto mods = key.getModifiers();
    if (mods.isShiftDown())
        code.modifier |= MODIFIER_SHIFT;
    if (mods.isAltDown())
        code.modifier |= MODIFIER_ALTERNATE;
    if (mods.isCtrlDown())
        code.modifier |= MODIFIER_CONTROL;

    // Searched before the key's text, since keys such as return, tab and backspace can carry
    // control characters that would otherwise go out as characters. JUCE's key codes are not
    // compile-time constants, so they could not be the labels of a switch.
    static const std::pair<int, unsigned char> table[] = {
        {juce::KeyPress::backspaceKey, VKEY_BACK},
        {juce::KeyPress::tabKey, VKEY_TAB},
        {juce::KeyPress::returnKey, VKEY_RETURN},
        {juce::KeyPress::escapeKey, VKEY_ESCAPE},
        {juce::KeyPress::spaceKey, VKEY_SPACE},
        {juce::KeyPress::endKey, VKEY_END},
        {juce::KeyPress::homeKey, VKEY_HOME},
        {juce::KeyPress::leftKey, VKEY_LEFT},
        {juce::KeyPress::upKey, VKEY_UP},
        {juce::KeyPress::rightKey, VKEY_RIGHT},
        {juce::KeyPress::downKey, VKEY_DOWN},
        {juce::KeyPress::pageUpKey, VKEY_PAGEUP},
        {juce::KeyPress::pageDownKey, VKEY_PAGEDOWN},
        {juce::KeyPress::insertKey, VKEY_INSERT},
        {juce::KeyPress::deleteKey, VKEY_DELETE},
        {juce::KeyPress::numberPad0, VKEY_NUMPAD0},
        {juce::KeyPress::numberPad1, VKEY_NUMPAD1},
        {juce::KeyPress::numberPad2, VKEY_NUMPAD2},
        {juce::KeyPress::numberPad3, VKEY_NUMPAD3},
        {juce::KeyPress::numberPad4, VKEY_NUMPAD4},
        {juce::KeyPress::numberPad5, VKEY_NUMPAD5},
        {juce::KeyPress::numberPad6, VKEY_NUMPAD6},
        {juce::KeyPress::numberPad7, VKEY_NUMPAD7},
        {juce::KeyPress::numberPad8, VKEY_NUMPAD8},
        {juce::KeyPress::numberPad9, VKEY_NUMPAD9},
        {juce::KeyPress::numberPadMultiply, VKEY_MULTIPLY},
        {juce::KeyPress::numberPadAdd, VKEY_ADD},
        {juce::KeyPress::numberPadSeparator, VKEY_SEPARATOR},
        {juce::KeyPress::numberPadSubtract, VKEY_SUBTRACT},
        {juce::KeyPress::numberPadDecimalPoint, VKEY_DECIMAL},
        {juce::KeyPress::numberPadDivide, VKEY_DIVIDE},
        {juce::KeyPress::numberPadEquals, VKEY_EQUALS},
        {juce::KeyPress::F1Key, VKEY_F1},
        {juce::KeyPress::F2Key, VKEY_F2},
        {juce::KeyPress::F3Key, VKEY_F3},
        {juce::KeyPress::F4Key, VKEY_F4},
        {juce::KeyPress::F5Key, VKEY_F5},
        {juce::KeyPress::F6Key, VKEY_F6},
        {juce::KeyPress::F7Key, VKEY_F7},
        {juce::KeyPress::F8Key, VKEY_F8},
        {juce::KeyPress::F9Key, VKEY_F9},
        {juce::KeyPress::F10Key, VKEY_F10},
        {juce::KeyPress::F11Key, VKEY_F11},
        {juce::KeyPress::F12Key, VKEY_F12},
    };
    const int keyCode = key.getKeyCode();
    for (const auto& [juceCode, virt] : table) {
        if (keyCode == juceCode) {
            code.virt = virt;
            if (virt == VKEY_SPACE)
                code.character = ' ';
            return true;
        }
    }
    juce::juce_wchar character = key.getTextCharacter();
    // Ctrl with a letter may arrive as a control character or without text. Ctrl+A with text 1 and
    // key code 65 ('A') falls back to the key code and comes out as 97 ('a').
    if (character == 0 || (mods.isCtrlDown() && character < 32)) {
        // Limits the fallback to ASCII, which also keeps the argument of `std::tolower` within its
        // defined range.
        if (keyCode <= 0 || keyCode > 0x7f)
            return false;
        character = static_cast<juce::juce_wchar>(std::tolower(keyCode));
    }
    code.character = static_cast<VstInt32>(character);
    return true;
}

// The factor is 5.12 and nothing is rounded: 0.1953125 gives 1.0, -0.390625 gives -2.0, and
// smaller movements give fractions of a notch.
float wheelNotches(float juceDelta) {
    // JUCE reports one notch of an X11 wheel as 50/256.
    return juceDelta * (256.0f / 50.0f);
}

std::vector<std::string> droppedFilePaths(const juce::StringArray& files) {
    std::vector<std::string> paths;
    for (const juce::String& file : files) {
        const std::string path = file.toStdString();
        if (path.empty() || path.front() != '/')
            continue;
        // Bytes are compared unsigned: where char is signed, the bytes of UTF-8 letters are
        // negative and would count as control characters.
        bool plain = true;
        for (const char c : path)
            plain = plain && static_cast<unsigned char>(c) >= 0x20 && c != 0x7f;
        // The link itself when the path names one (a dangling link is still what was dropped).
        std::error_code error;
        if (plain && std::filesystem::exists(std::filesystem::symlink_status(path, error)))
            paths.push_back(path);
    }
    return paths;
}

} // namespace zorv::gui
