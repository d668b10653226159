#pragma once
// What the Garrow filters' sweep tests share: their note (a sawtooth C8) and a voice swept as
// modulation reaches it.
//
// renderGarrowSweep: a Garrow filter voice swept as modulation reaches it: host blocks of `block` frames, each filled
// from `input(t)` (t in seconds) and cut at the control ticks (every `module`'s control block),
// where "Cutoff" takes `cutoff(t)`; both channels fed alike. Returns `frames` samples.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowFilterFrame.h"

namespace zorv::test {

inline constexpr double kGarrowSweepC8 = 4186.009;

// A sawtooth C8's harmonics under 20 kHz at amplitude `level` from t = 0 (silence before), faded
// in over 2 ms.
inline float garrowSweepSaw(double t, double level) {
    if (t < 0.0)
        return 0.0f;
    double v = 0.0;
    for (int k = 1; k * kGarrowSweepC8 < 20000.0; ++k)
        v += std::sin(2.0 * M_PI * k * kGarrowSweepC8 * t) / k;
    const double fade = t < 0.002 ? 0.5 - 0.5 * std::cos(M_PI * t / 0.002) : 1.0;
    return static_cast<float>(level * fade * v);
}

template <class Module, class Input, class Cutoff>
std::vector<float> renderGarrowSweep(Module& module, typename Module::Voice& voice, double rate, int32_t block,
                                     size_t frames, Input input, Cutoff cutoff) {
    std::vector<float> out;
    int64_t frame = 0;
    int32_t toTick = 0;
    while (out.size() < frames) {
        std::vector<float> samples(static_cast<size_t>(block));
        for (size_t i = 0; i < samples.size(); ++i)
            samples[i] = input(double(frame + int64_t(i)) / rate);
        for (int32_t done = 0; done < block;) {
            if (toTick == 0) {
                voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff, cutoff(double(frame + done) / rate));
                toTick = module.getCurrentControlBlockSize();
            }
            const int32_t n = std::min(toTick, block - done);
            float* io[2] = {samples.data(), samples.data()};
            voice.render(io, io, done, n);
            done += n;
            toTick -= n;
        }
        out.insert(out.end(), samples.begin(), samples.end());
        frame += block;
    }
    out.resize(frames);
    return out;
}

} // namespace zorv::test
