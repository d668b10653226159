#pragma once
// Halvern::KeyboardStateMidiProcessor<T>: wraps an engine object class T (an InternalPlugin, and
// so a MidiEventsProcessor) and keeps a record of the keyboard it is played with: held keys and
// their velocities, the last note, and the last modulation-wheel, pitch-bend and channel
// pressure values. The plug-in object hands the record to its editor.
//
// The record (`MidiKeyboardState`) starts with `keyboardChanged` true, no key down, every
// velocity 0, `lastNote` 0, `modWheel` 0, `pitchBend` 0.5 and `channelPressure` 0. Key events
// and channel pressure set `keyboardChanged`; its reader clears it.
//
// Threading: the handlers run on the audio thread and write the record without a lock; the
// editor reads it on the main thread. Every field is a single byte or one aligned 32-bit value,
// and `keyboardChanged` is atomic, so a reader sees each field whole (a burst of changes may be
// seen half applied until the next change mark).

#include <atomic>
#include <cstdint>
#include <cstring>

namespace Halvern {

class MidiKeyboardState {
public:
    std::atomic<bool> keyboardChanged{true};
    uint32_t keysDown[4] = {0, 0, 0, 0};  // key n: bit n % 32 of word n / 32
    int8_t keyVelocity[128] = {};
    uint8_t lastNote = 0;
    float modWheel = 0.0f;
    float pitchBend = 0.5f;
    float channelPressure = 0.0f;

    bool isKeyDown(int32_t note) const noexcept {
        return note >= 0 && note < 128 && (keysDown[note / 32] & (1u << (note % 32))) != 0;
    }
    void setKey(int32_t note, int32_t velocity) noexcept {
        if (note < 0 || note >= 128)
            return;
        const uint32_t bit = 1u << (note % 32);
        if (velocity > 0) {
            keysDown[note / 32] |= bit;
            keyVelocity[note] = static_cast<int8_t>(velocity > 127 ? 127 : velocity);
            lastNote = static_cast<uint8_t>(note);
        } else {
            keysDown[note / 32] &= ~bit;
            keyVelocity[note] = 0;
        }
        keyboardChanged.store(true, std::memory_order_release);
    }
    void clearKeys() noexcept {
        std::memset(keysDown, 0, sizeof(keysDown));
        std::memset(keyVelocity, 0, sizeof(keyVelocity));
        keyboardChanged.store(true, std::memory_order_release);
    }
    // Back to the starting values (main thread, before the object plays).
    void reset() noexcept {
        std::memset(keysDown, 0, sizeof(keysDown));
        std::memset(keyVelocity, 0, sizeof(keyVelocity));
        lastNote = 0;
        modWheel = 0.0f;
        pitchBend = 0.5f;
        channelPressure = 0.0f;
        keyboardChanged.store(true, std::memory_order_release);
    }
};

class KeyboardStateManager {
public:
    virtual ~KeyboardStateManager() = default;
    MidiKeyboardState& getKeyboardRecord() noexcept { return keyboardState; }

protected:
    MidiKeyboardState keyboardState;
};

template <typename T>
class KeyboardStateMidiProcessor : public T, public KeyboardStateManager {
public:
    using T::T;

    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override {
        keyboardState.setKey(note, velocity);
        T::noteOn(channel, note, velocity);
    }
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override {
        keyboardState.setKey(note, 0);
        T::noteOff(channel, note, velocity);
    }
    void allNotesOff(int32_t channel) noexcept override {
        keyboardState.clearKeys();
        T::allNotesOff(channel);
    }
    void pitchBend(int32_t channel, float value) noexcept override {
        keyboardState.pitchBend = value;
        T::pitchBend(channel, value);
    }
    void modWheel(int32_t channel, float value) noexcept override {
        keyboardState.modWheel = value;
        T::modWheel(channel, value);
    }
    void channelPressure(int32_t channel, int32_t value) noexcept override {
        keyboardState.channelPressure = static_cast<float>(value) / 127.0f;
        keyboardState.keyboardChanged.store(true, std::memory_order_release);
        T::channelPressure(channel, value);
    }
};

} // namespace Halvern
