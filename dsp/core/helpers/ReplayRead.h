#pragma once
// The replay read and mix law of the effects that play stored audio back at another speed (the
// half speed, the stutter and the vocal doubler's voices).
//
// replayRead: a two-sample area interpolation over the ring values a, b, c at the read position
// and the two after it, for a head that moves `step` of a frame less than the writer per frame.
// It returns twice the signal level; replayMix's wet gain (at most 0.5) brings it back to unity.
// usableTempo and preparedSamplesPerBeat: the tempo arithmetic of the half speed and the stutter.
//
// Threading: pure functions, real-time safe.

#include <algorithm>

#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z {

// The value `offset` frames behind the write index `write` of a ring of `last` + 1 floats that
// carries two guard floats behind its end. An index outside the ring (an offset below 0 or
// beyond the ring) is wrapped or clamped into it, so a read never leaves the buffer.
inline float replayRead(const float* ring, int write, int last, float offset, float step) noexcept {
    const int whole = static_cast<int>(offset);
    int n = write + whole;
    if (n > last)
        n -= last + 1;
    else if (n < 0)
        n += last + 1;
    n = std::clamp(n, 0, last);
    const float f = offset - static_cast<float>(whole);
    const float a = ring[n];
    const float b = ring[n + 1];
    const float c = ring[n + 2];
    if (f + step <= 1.0f)
        return 2.0f * (a + (b - a) * (f + 0.5f * step));
    return (1.0f - f) * a + (2.0f - step) * b + (f + step - 1.0f) * c;
}

struct ReplayMix {
    float wet;
    float dry;
};

// Mix x (0..1): the wet path x − 0.5x² (0.5 at full wet, matching replayRead's doubled level),
// the dry path 1 − x².
inline ReplayMix replayMix(float x) noexcept {
    return {x - 0.5f * x * x, 1.0f - x * x};
}

// A ring pair is written towards lower indices; from 0 the shared index wraps to `last` after the
// two guard floats behind each end take the values of the first two.
inline int stepRingPairWriteIndex(float* left, float* right, int write, int last) noexcept {
    if (write <= 0) {
        left[last + 1] = left[0];
        left[last + 2] = left[1];
        right[last + 1] = right[0];
        right[last + 2] = right[1];
        return last;
    }
    return write - 1;
}

// A tempo usable for beat arithmetic: a finite number above 0, else the last valid one.
inline double usableTempo(double tempo, double lastValid) noexcept {
    return (tempo > 0.0 && tempo < 1e9) ? tempo : lastValid;
}

// Samples per beat at prepare: the stream's figure when it is a finite number above 0, else the
// one of the last valid tempo at this rate.
inline double preparedSamplesPerBeat(const xrStreamInfo* stream, float sampleRate, double lastValidTempo) noexcept {
    const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
    return (perBeat > 0.0 && perBeat < 1e12) ? perBeat : static_cast<double>(sampleRate) * 60.0 / lastValidTempo;
}

} // namespace Vantor::Q6Z
