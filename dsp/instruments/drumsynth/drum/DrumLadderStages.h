#pragma once
// The drum ladder's four stages after the input's limit, on lanes of any width: the four-lane
// filter (DrumLadderFilter) and the eight-lane triple (DrumLadderTriple) run this one step, so
// each lane's operations are those of one channel of one filter whichever runs it. Always
// inlined where it runs (the triple's AVX functions included); the lanes come by reference so
// that no wide vector is passed by value between functions built for different processors.
//
// Threading: the audio thread's (no allocation, no lock).

namespace Vantor::Q6Z::Drum {

// `m`: prevInput, stage[4] (y4, y3, y2, y1), band and high. `limited`: the stage input already
// limited to ±2; `g`: the shared one-pole coefficient (a scalar, or a vector of one per lane).
template <typename Memory, typename Lanes, typename Coefficient>
[[gnu::always_inline]] inline void drumLadderStages(Memory& m, const Lanes& limited, const Coefficient& g) noexcept {
    const Lanes u = limited - 0.083333f * limited * limited * limited;
    // Four bilinear one-poles sharing g; each stage's previous input is the stage before's
    // previous output (the stored input for stage 1).
    const Lanes s1 = m.stage[3];
    const Lanes s2 = m.stage[2];
    const Lanes s3 = m.stage[1];
    const Lanes s4 = m.stage[0];
    const Lanes y1 = s1 + g * (u + m.prevInput - 2.0f * s1);
    const Lanes y2 = s2 + g * (y1 + s1 - 2.0f * s2);
    const Lanes y3 = s3 + g * (y2 + s2 - 2.0f * s3);
    const Lanes y4 = s4 + g * (y3 + s3 - 2.0f * s4);
    m.prevInput = u;
    m.stage[3] = y1;
    m.stage[2] = y2;
    m.stage[1] = y3;
    m.stage[0] = y4;
    m.band = y4 - y2;
    m.high = y1 - u;
}

} // namespace Vantor::Q6Z::Drum
