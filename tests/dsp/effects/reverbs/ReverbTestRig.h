#pragma once
// Test helpers for the library's reverbs: an effect with parameters set before it is prepared at
// a rate, block rendering of stereo signals, and small signal helpers.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"

namespace zorv::test::reverbs {

template <class T>
struct ReverbRig {
    Vantor::Q6Z::xrStreamInfo stream;
    T effect{nullptr, nullptr};
    float rate;

    // The parameters (index, normalised value) are stored before the effect is prepared, so
    // prepare applies them without starting any fade.
    explicit ReverbRig(float sampleRate = 44100.0f, std::initializer_list<std::pair<int, float>> parameters = {},
                       int blockSize = 64)
        : rate(sampleRate) {
        for (const auto& [index, value] : parameters)
            effect.setParameter(index, value);
        prepare(sampleRate, blockSize);
    }
    void prepare(float sampleRate, int blockSize = 64) {
        rate = sampleRate;
        stream.setSampleRate(sampleRate);
        stream.blockSize = blockSize;
        effect.prepare(&stream);
    }
    // Renders left/right into outL/outR in blocks of `block` frames.
    void render(const std::vector<float>& left, const std::vector<float>& right, std::vector<float>& outL,
                std::vector<float>& outR, int block = 64) {
        outL.assign(left.size(), 0.0f);
        outR.assign(left.size(), 0.0f);
        std::vector<float> inL = left, inR = right;
        const int total = static_cast<int>(left.size());
        for (int done = 0; done < total; done += block) {
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            uint64_t status = 0;
            effect.process(in, out, std::min(block, total - done), &status, done);
        }
    }
    // Mono input on both channels; answers the two outputs.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& input, int block = 64) {
        std::vector<float> outL, outR;
        render(input, input, outL, outR, block);
        return {outL, outR};
    }
};

inline std::vector<float> impulse(size_t n, float height = 1.0f) {
    std::vector<float> v(n, 0.0f);
    v[0] = height;
    return v;
}

inline std::vector<float> sine(size_t n, double hz, double rate, float amplitude = 0.5f) {
    std::vector<float> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / rate));
    return v;
}

// Deterministic white noise in −amplitude..amplitude.
inline std::vector<float> noise(size_t n, float amplitude = 0.5f, uint32_t seed = 1) {
    std::vector<float> v(n);
    for (float& x : v) {
        seed = seed * 1664525u + 1013904223u;
        x = amplitude * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
    }
    return v;
}

// Mean square of v[from, to).
inline double meanSquare(const std::vector<float>& v, size_t from, size_t to) {
    double sum = 0.0;
    to = std::min(to, v.size());
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return to > from ? sum / static_cast<double>(to - from) : 0.0;
}

// Index of the first sample at or after `from` whose magnitude exceeds `threshold` (size when none).
inline size_t firstAbove(const std::vector<float>& v, float threshold, size_t from = 0) {
    for (size_t i = from; i < v.size(); ++i)
        if (std::fabs(v[i]) > threshold)
            return i;
    return v.size();
}

} // namespace zorv::test::reverbs
