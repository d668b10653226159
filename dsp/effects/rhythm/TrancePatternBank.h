#pragma once
// Vantor::Q6Z::TrancePatternBank: the trance gate's 32 pattern records with their edited flags.
// A record is replaced only whole and only when its step count is 1..32 and it is at most 161
// bytes long; a one-byte (or empty) record resets the slot to 16 neutral steps. A step reads its
// five bytes once at its start, each clamped to the record's range 0..150.
//
// Threading: records are written from the owner's thread (properties, main thread) while the
// audio thread reads steps: every byte is a relaxed atomic, so a step that meets a record being
// replaced reads some bytes of the old record and some of the new one, never torn values.
// copyRecord and the flags may be read from any thread.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/effects/rhythm/TrancePatterns.h"

namespace Vantor::Q6Z {

class TrancePatternBank {
public:
    // One step's bytes over 150: gate length, cutoff, resonance, level and pan (0..1).
    struct Step {
        float gate, cutoff, resonance, level, pan;
    };

    TrancePatternBank() noexcept;

    // Copies every built-in record and clears every edited flag.
    void loadBuiltIns() noexcept;
    // The record of slot `slot` from `size` bytes: under 2 bytes the slot is reset to 16 neutral
    // steps and its edited flag cleared; 2..161 bytes with a step count of 1..32 are copied over
    // the start of the record and set the flag. False (nothing changed) otherwise.
    bool write(int slot, const uint8_t* data, int64_t size) noexcept;
    // A step count of 1..32 for slot `slot` (edited flag set); false for another count.
    bool setStepCount(int slot, int count) noexcept;
    void markEdited(int slot) noexcept;
    bool isEdited(int slot) const noexcept;
    int stepCount(int slot) const noexcept;
    // Step `index` (0..31) of slot `slot`.
    Step step(int slot, int index) const noexcept;
    void copyRecord(int slot, TrancePatternRecord& out) const noexcept;

private:
    static bool validSlot(int slot) noexcept { return slot >= 0 && slot < kTrancePatternCount; }
    void store(int slot, const uint8_t* data, int64_t size) noexcept;

    std::array<std::array<std::atomic<uint8_t>, kTrancePatternSize>, kTrancePatternCount> records;
    std::array<std::atomic<bool>, kTrancePatternCount> edited;
};

} // namespace Vantor::Q6Z
