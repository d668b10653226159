/*
 * Builds the on-screen piano and carries notes both ways between its keys and the engine's event
 * hub. A pressed key ends in `onKeyPlayed`, which raises the hub's note event; the engine's held
 * notes come back as a bitmap that `showState` turns into `setKeyState` calls and script
 * callbacks. `init` settles the key range and, when there is an engine, hands its hub to
 * `setEvents`, which subscribes. The hub is kept as a plain pointer that the keyboard does not
 * own.
 */
#include "engine/gui/widgets/CustomKeyboard.h"

#include <algorithm>

#include "engine/gui/widgets/CustomMidiKey.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/TemplatedProperty.h"

namespace Dvk {

using zorv::gui::CControl;
using zorv::gui::CPoint;
using zorv::gui::CRect;
using zorv::gui::CView;

namespace {

// The 128 notes lie in four 32-bit words, lowest note in the lowest bit: note 69 is bit 5 of word
// 2. The note must be within 0..127, or the read leaves the array.
bool held(const uint32_t* words, int32_t note) { return (words[note / 32] & (1u << (note % 32))) != 0; }

} // namespace

int32_t CustomKeyboard::boundFirstNote(int32_t note) { return std::clamp(note, 0, 127); }

// Takes the unbounded first note and bounds it itself, so both callers can pass the raw style
// value. First note 120 with 88 keys gives 8 keys, 120..127.
int32_t CustomKeyboard::boundNumKeys(int32_t firstNote, int32_t count) {
    return std::clamp(count, 0, 128 - boundFirstNote(firstNote));
}

CustomKeyboard::CustomKeyboard(const char* className)
    : CustomDvkItem(boundFirstNote(Halvern::getTemplatedProperty<int32_t>(Halvern::CustomClassName, "firstNote", 21)),
                    boundNumKeys(Halvern::getTemplatedProperty<int32_t>(Halvern::CustomClassName, "firstNote", 21),
                                 Halvern::getTemplatedProperty<int32_t>(Halvern::CustomClassName, "numKeys", 88))) {
    blackKeysOffset = Halvern::getTemplatedProperty<int32_t>(Halvern::CustomClassName, "blackKeysOffset", 0);
    whiteKeysSpacing = Halvern::getTemplatedProperty<int32_t>(Halvern::CustomClassName, "whiteKeysSpacing", 0);
    CViewContainer::setViewSize(Halvern::getTemplatedRect(*Halvern::GuiProperties::instance(), Halvern::CustomClassName),
                                false);
    // The key classes are built from this name in `createWhiteKey` and `createBlackKey`, so it has
    // to be set before keys are created.
    setName(className != nullptr ? className : "");
}

CustomKeyboard::~CustomKeyboard() = default;

CView* CustomKeyboard::init(const picojson::value& json, const std::string& basePath, const std::string& className,
                            Halvern::CustomPluginUI* ui) {
    CustomPanelItem::init(json, basePath, className, ui);
    // The key range changes only while no keys exist (the key list is indexed from the first note).
    if (keys.empty()) {
        const int32_t first = getIntProperty("firstNote", 21);
        firstNote = boundFirstNote(first);
        numKeys = boundNumKeys(first, getIntProperty("numKeys", 88));
    }
    const float scale = Halvern::GuiProperties::getScale();
    blackKeysOffset = static_cast<int32_t>(static_cast<float>(getIntProperty("blackKeysOffset", 0)) * scale);
    whiteKeysSpacing = static_cast<int32_t>(static_cast<float>(getIntProperty("whiteKeysSpacing", 0)) * scale);
    const CPoint position = getPointProperty("position", CPoint(0, 0));
    CRect rect = getViewSize();
    rect.moveTo(position.x, position.y);
    // With no keys yet this just sets the rectangle; with keys present it goes through the refit
    // in `setViewSize` and may rebuild them.
    setViewSize(rect, true);
    if (EngineVst* engine = getEngine())
        setEvents(engine->getPluginEvents());
    return this;
}

void CustomKeyboard::setViewSize(const CRect& rect, bool invalidate) {
    const int32_t keyWidth = keys.empty() ? 0 : static_cast<int32_t>(keys[0]->getViewSize().getWidth());
    if (keyWidth < 1) {  // nothing to fit (or no width to fit keys to)
        MidiKeyboardBase::setViewSize(rect, invalidate);
        return;
    }
    // The divisions run left to right in integers: whole key widths first, then twelve notes for
    // seven of them. A width of 14 keys gives 24 notes, starting at 85 - 24 = 61; that note is
    // black, so the range becomes 62 with 23 keys.
    int32_t count = std::min(static_cast<int32_t>(rect.getWidth()) / keyWidth * 12 / 7, 88);
    int32_t first = std::max(85 - count, 0);
    if (isBlackNote(first)) {
        ++first;
        --count;
    }
    if (isBlackNote(first + count - 1))
        --count;
    // The count alone decides on a rebuild: a resize that yields the same number of keys leaves
    // the existing keys and their first note alone.
    if (count != numKeys) {
        numKeys = count;
        firstNote = first;
        removeAll(true);
        createKeys(count, first);
    }
    CViewContainer::setViewSize(rect, invalidate);
}

void CustomKeyboard::setEvents(Halvern::LocalEvents* hub) {
    // The old subscription ends before the pointer changes, so the keyboard never listens to one
    // hub while sending to another.
    stateSubscription.reset();
    events = hub;
    if (hub != nullptr)
        stateSubscription =
            hub->keyboardStateChanged.subscribe([this](const Halvern::MidiKeyboardState& state) { showState(state); });
}

void CustomKeyboard::onKeyPlayed(int32_t note, int32_t velocity) {
    if (events != nullptr)
        events->uiNoteOn.raise(static_cast<uint8_t>(note), static_cast<uint8_t>(velocity), 255, true);
}

// The key test comes first because a held note may lie outside the visible range; it then gets
// neither a frame change nor a callback.
void CustomKeyboard::setKeyState(int32_t note, bool on) {
    if (getKey(note) == nullptr)
        return;
    MidiKeyboardBase::setKeyState(note, on);
    if (notifyNotes)
        callback(on ? "whenNoteOn" : "whenNoteOff", note);
}

void CustomKeyboard::showState(const Halvern::MidiKeyboardState& state) {
    // A script callback may destroy the keyboard: it stays whole until the state is shown.
    zorv::gui::SharedPointer<CView> hold(this);
    for (int32_t note = 0; note < 128 && !isBeingDestroyed(); ++note)
        if (held(lastState, note) && !held(state.keysDown, note))
            setKeyState(note, false);
    for (int32_t note = 0; note < 128 && !isBeingDestroyed(); ++note)
        if (held(state.keysDown, note))
            setKeyState(note, true);
    // Copied after both passes, since the first pass needs the previous notes to find the released
    // ones.
    std::copy(std::begin(state.keysDown), std::end(state.keysDown), std::begin(lastState));
}

CControl* CustomKeyboard::createWhiteKey(int32_t note) { return new CustomMidiKey(getName() + ".whiteKey", note, getOwner()); }

CControl* CustomKeyboard::createBlackKey(int32_t note) { return new CustomMidiKey(getName() + ".blackKey", note, getOwner()); }

std::string CustomKeyboard::findPadByNote(int32_t note) const {
    std::string name;
    EngineVst* engine = getEngine();
    PluginEvents* hub = engine != nullptr ? engine->getPluginEvents() : nullptr;
    // The query's note is a signed byte: the low 8 bits of the script's number.
    if (hub != nullptr)
        hub->findPadByNote.raise(static_cast<char>(static_cast<uint8_t>(note & 0xFF)), name);
    return name;
}

} // namespace Dvk
