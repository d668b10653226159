#pragma once
// Vantor::Q6Z tempo in samples, as the DJ delay and the DJ reverb read the stream's tempo: 60 ×
// rate / tempo samples per beat, 0 for a tempo that is not a number above 0 (or a rate not above
// 0), so that no time is derived from an unusable tempo.
//
// Threading: pure and real-time safe.

#include <cmath>

namespace Vantor::Q6Z {

inline double samplesPerBeatAt(double tempo, double rate) noexcept {
    if (!(tempo > 0.0) || !std::isfinite(tempo) || !(rate > 0.0))
        return 0.0;
    return 60.0 * rate / tempo;
}

} // namespace Vantor::Q6Z
