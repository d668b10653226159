#pragma once
// Test helpers for the library's equalisers and stereo tools: an effect prepared at a rate, block
// rendering of stereo signals, and the response (in dB) of the left or right path measured from
// an impulse.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/dsp/core/MeasuredResponse.h"

namespace zorv::test::eqtone {

template <class T>
struct EffectRig {
    Vantor::Q6Z::xrStreamInfo stream;
    T effect{nullptr, nullptr};
    float rate;

    explicit EffectRig(float sampleRate = 44100.0f, int blockSize = 64) : rate(sampleRate) {
        stream.setSampleRate(sampleRate);
        stream.blockSize = blockSize;
        effect.prepare(&stream);
    }
    // Renders left/right in place in blocks of `block` frames.
    void render(std::vector<float>& left, std::vector<float>& right, int block = 64) {
        const int total = static_cast<int>(left.size());
        for (int done = 0; done < total; done += block) {
            float* io[2] = {left.data(), right.data()};
            uint64_t status = 0;
            effect.process(io, io, std::min(block, total - done), &status, done);
        }
    }
    // The impulse response of the path from input `from` to output `to` (0 left, 1 right),
    // measured with an impulse of `height` and scaled back (a tall impulse keeps a state that an
    // effect flushes below a threshold above it for the whole response).
    std::vector<double> impulse(int from = 0, int to = 0, size_t length = 1u << 15, float height = 1.0f) {
        std::vector<float> left(length), right(length);
        (from == 0 ? left : right)[0] = height;
        render(left, right);
        const std::vector<float>& out = to == 0 ? left : right;
        std::vector<double> h(out.begin(), out.end());
        for (double& v : h)
            v /= static_cast<double>(height);
        return h;
    }
};

inline double gainDbAt(const std::vector<double>& h, double hz, double rate) {
    return decibels(std::abs(responseAt(h, 2.0 * M_PI * hz / rate)));
}

inline std::vector<float> sine(size_t n, double hz, double rate, float amplitude = 0.5f, double phase = 0.0) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(phase + 2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

} // namespace zorv::test::eqtone
