#pragma once
// Test helpers for the library's EQ, tone and distortion effects: an effect prepared on its own
// stream, stereo signals rendered through it in calls of a chosen size (each call at its offset
// in one buffer, as the engine's wrapper slices a host block), and the energy of a signal in a
// frequency band.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace zorv::test::tonedrive {

struct Stereo {
    std::vector<float> left;
    std::vector<float> right;
};

inline std::vector<float> toneSine(double hz, float amplitude, int frames, float rate) {
    std::vector<float> v(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i)
        v[static_cast<size_t>(i)] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * i / rate));
    return v;
}

template <class Effect>
struct ToneRig {
    Vantor::Q6Z::xrStreamInfo stream;
    Effect effect{nullptr, nullptr};

    explicit ToneRig(float rate = 44100.0f, int blockSize = 64) {
        stream.setSampleRate(rate);
        stream.blockSize = blockSize;
        effect.prepare(&stream);
    }
    float rate() const { return stream.sampleRate; }

    // Renders the pair in place in host blocks of `hostBlock` frames, each sliced into calls of
    // `call` frames at their offsets; `status` is the flag word of every call.
    Stereo run(Stereo in, int hostBlock = 64, int call = 64, uint64_t status = 0) {
        const auto total = static_cast<int>(in.left.size());
        for (int block = 0; block < total; block += hostBlock) {
            const int frames = std::min(hostBlock, total - block);
            float* io[2] = {in.left.data() + block, in.right.data() + block};
            for (int done = 0; done < frames; done += call) {
                uint64_t flags = status;
                effect.process(io, io, std::min(call, frames - done), &flags, done);
            }
        }
        return in;
    }
    Stereo runMono(const std::vector<float>& x, int hostBlock = 64, int call = 64) { return run({x, x}, hostBlock, call); }
};

// Energy of x[from..] between lowHz and highHz (a plain DFT on a 10 Hz grid).
inline double bandEnergy(const std::vector<float>& x, size_t from, double lowHz, double highHz, double rate) {
    double energy = 0.0;
    for (double hz = lowHz; hz <= highHz; hz += 10.0) {
        std::complex<double> sum = 0.0;
        const double w = 2.0 * M_PI * hz / rate;
        for (size_t n = from; n < x.size(); ++n)
            sum += static_cast<double>(x[n]) * std::polar(1.0, -w * static_cast<double>(n));
        energy += std::norm(sum);
    }
    return energy;
}

inline float peakOf(const std::vector<float>& x, size_t from = 0) {
    float peak = 0.0f;
    for (size_t i = from; i < x.size(); ++i)
        peak = std::max(peak, std::fabs(x[i]));
    return peak;
}

} // namespace zorv::test::tonedrive
