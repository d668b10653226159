#pragma once
// The six convolution engine kinds behind one face, seeded impulses and inputs, and the
// double-precision reference they are held to (tests/support/ReferenceConvolution.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"
#include "engine/modules/effects/convolution/DirectConvolver.h"
#include "engine/modules/effects/convolution/FftConvolver.h"
#include "engine/modules/effects/convolution/TwoStageConvolver.h"
#include "tests/support/ReferenceConvolution.h"

namespace zorv::test::convolution {

enum class EngineKind { direct, fft, twoStageDirect, twoStageFft, backgroundDirect, backgroundFft };

inline const char* kindName(EngineKind kind) {
    switch (kind) {
    case EngineKind::direct: return "Direct";
    case EngineKind::fft: return "Fft";
    case EngineKind::twoStageDirect: return "TwoStageDirect";
    case EngineKind::twoStageFft: return "TwoStageFft";
    case EngineKind::backgroundDirect: return "BackgroundDirect";
    case EngineKind::backgroundFft: return "BackgroundFft";
    }
    return "?";
}

struct AnyEngine {
    virtual ~AnyEngine() = default;
    virtual bool init(const std::vector<float>& impulse) = 0;
    virtual void process(const float* in, float* out, size_t n) = 0;
    virtual void reset(bool keepImpulse) = 0;
};

template <class E>
struct SingleStage : AnyEngine {
    explicit SingleStage(size_t block) : block(block) {}
    bool init(const std::vector<float>& h) override { return engine.init(block, h.data(), h.size()); }
    void process(const float* in, float* out, size_t n) override { engine.process(in, out, n); }
    void reset(bool keep) override { engine.reset(keep); }
    E engine;
    size_t block;
};

template <class E>
struct TwoStage : AnyEngine {
    TwoStage(size_t head, size_t tail) : head(head), tail(tail) {}
    bool init(const std::vector<float>& h) override { return engine.init(head, tail, h.data(), h.size()); }
    void process(const float* in, float* out, size_t n) override { engine.process(in, out, n); }
    void reset(bool keep) override { engine.reset(keep); }
    E engine;
    size_t head;
    size_t tail;
};

// Blocks of 64 for single engines and heads, tails of 1024: a 40,000-sample impulse runs
// through every stage many times over.
inline std::unique_ptr<AnyEngine> makeEngine(EngineKind kind, size_t head = 64, size_t tail = 1024) {
    using namespace Dvk::Conv;
    switch (kind) {
    case EngineKind::direct: return std::make_unique<SingleStage<DirectConvolver>>(head);
    case EngineKind::fft: return std::make_unique<SingleStage<FftConvolver>>(head);
    case EngineKind::twoStageDirect: return std::make_unique<TwoStage<TwoStageConvolver<DirectConvolver>>>(head, tail);
    case EngineKind::twoStageFft: return std::make_unique<TwoStage<TwoStageConvolver<FftConvolver>>>(head, tail);
    case EngineKind::backgroundDirect:
        return std::make_unique<TwoStage<BackgroundTwoStageConvolver<DirectConvolver>>>(head, tail);
    case EngineKind::backgroundFft:
        return std::make_unique<TwoStage<BackgroundTwoStageConvolver<FftConvolver>>>(head, tail);
    }
    return nullptr;
}

inline std::vector<float> seededNoise(size_t n, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float& x : v)
        x = uniform(random);
    return v;
}

// An impulse of `n` samples with a decaying envelope that stays well above the trimming floor.
inline std::vector<float> seededImpulse(size_t n, uint32_t seed) {
    std::vector<float> h = seededNoise(n, seed);
    for (size_t i = 0; i < n; ++i)
        h[i] *= 0.1f + 0.9f * std::exp(-3.0f * static_cast<float>(i) / static_cast<float>(n));
    return h;
}

// Dense noise for the first 2,000 samples, then a sparse click train: every stage sees both,
// while the reference (and the time-domain engine) stay cheap.
inline std::vector<float> seededInput(size_t n, uint32_t seed) {
    std::vector<float> x = seededNoise(n, seed);
    for (size_t i = 2000; i < n; ++i)
        if (i % 37 != 0)
            x[i] = 0.0f;
    return x;
}

using zorv::test::referenceConvolution;

// Runs `x` through the engine in calls of random lengths 1 .. maxCall (0: one call).
inline std::vector<float> runInCalls(AnyEngine& engine, const std::vector<float>& x, uint32_t seed,
                                     size_t maxCall) {
    std::vector<float> y(x.size(), 123.0f);
    std::mt19937 random(seed);
    std::uniform_int_distribution<size_t> callLength(1, std::max<size_t>(maxCall, 1));
    size_t done = 0;
    while (done < x.size()) {
        const size_t n = maxCall == 0 ? x.size() : std::min(callLength(random), x.size() - done);
        engine.process(x.data() + done, y.data() + done, n);
        done += n;
    }
    return y;
}

// Every sample within 1e-5 of the reference's peak.
inline ::testing::AssertionResult matchesReference(const std::vector<float>& y, const std::vector<double>& reference) {
    double peak = 0.0;
    for (double v : reference)
        peak = std::max(peak, std::fabs(v));
    const double tolerance = 1e-5 * std::max(peak, 1e-30);
    for (size_t i = 0; i < y.size(); ++i)
        if (!(std::fabs(static_cast<double>(y[i]) - reference[i]) <= tolerance))
            return ::testing::AssertionFailure() << "sample " << i << ": " << y[i] << " against " << reference[i]
                                                 << " (peak " << peak << ")";
    return ::testing::AssertionSuccess();
}

} // namespace zorv::test::convolution
