#pragma once
// The FM synth's modulation records: one matrix slot (source, target row, combination type,
// range, shaper) and one note counter (a value stepping through `range` notes).
//
// Threading: written by the synth's setParameter (control thread) and read by its render
// (audio thread) as plain values: a slot read in the middle of a change mixes old and new
// fields for one control period, which is harmless; during a state load the audio thread
// reads none of them.

#include <cstdint>

namespace Vantor::Q6Z::FM6 {

struct Fm6ModSlot {
    int32_t source = 0;
    int64_t target = 0;
    int32_t type = 1; // 0 Bipolar, 1 Unipolar, 2 Bipolar (scaled), 3 Unipolar (reverse)
    float minimum = 0.0f;
    float maximum = 1.0f;
    bool enabled = true;
    int32_t shaper = 0;
    float shapingAmount = 1.0f;
};

struct Fm6NoteCounter {
    int32_t range = 2;  // notes covered, 2..16
    float value = 0.0f; // 0..1
    float step = 1.0f;  // 1 / (range - 1)
    int32_t mode = 0;   // 0 Wrap, 1 Random, 2 Ping Pong
};

} // namespace Vantor::Q6Z::FM6
