// The ladder filter holds its samples: process in every mode, processLowPass in its four modes and
// processPair, at two resonances with the cut-off moving each block, hashed bit for bit against
// the values the filter gave when they were taken. A change to the ladder's arithmetic that moves
// one bit of one sample shows here; a change meant to move them takes new values with its reason.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/parts/common/LadderFilter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::LadderFilter;

// A loud input that drives the saturator: a sine and a fixed generator's noise, peaks near 2.4.
std::vector<float> ladderGoldenInput(size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    uint32_t state = seed;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        x[i] = static_cast<float>(2.0 * std::sin(2.0 * M_PI * 0.004 * static_cast<double>(i)) + 0.8 * noise);
    }
    return x;
}

enum class LadderPath { kProcess, kLowPass, kPair };

float lowPassStep(LadderFilter& f, int mode, float x) {
    switch (mode) {
    case 0: return f.processLowPass<0>(x);
    case 1: return f.processLowPass<1>(x);
    case 2: return f.processLowPass<2>(x);
    default: return f.processLowPass<3>(x);
    }
}

// Renders one mode and resonance through one path, the cut-off moving every 32 samples.
void renderLadder(int mode, float resonance, LadderPath path, zorv::test::BitsHash& hash) {
    const size_t frames = 2048;
    const std::vector<float> left = ladderGoldenInput(frames, 3u), right = ladderGoldenInput(frames, 41u);
    LadderFilter a, b;
    a.setMode(mode);
    b.setMode(mode);
    for (size_t i = 0; i < frames; ++i) {
        if (i % 32 == 0) {
            const float cutoff = 0.002f + 0.45f * static_cast<float>(i) / static_cast<float>(frames);
            a.setCutoff(cutoff, resonance);
            b.setCutoff(cutoff, resonance);
        }
        if (path == LadderPath::kPair) {
            float yl = 0.0f, yr = 0.0f;
            LadderFilter::processPair(a, b, left[i], right[i], yl, yr);
            hash.add(yl);
            hash.add(yr);
            hash.add(a.feedbackSum);
            hash.add(b.feedbackSum);
        } else {
            hash.add(path == LadderPath::kProcess ? a.process(left[i]) : lowPassStep(a, mode, left[i]));
            hash.add(a.feedbackSum);
        }
    }
}

uint64_t ladderHash(LadderPath path) {
    zorv::test::BitsHash hash;
    const int modes = path == LadderPath::kLowPass ? 4 : LadderFilter::kModeCount;
    for (int mode = 0; mode < modes; ++mode)
        for (const float resonance : {0.3f, 1.05f})
            renderLadder(mode, resonance, path, hash);
    return hash.value;
}

TEST(LadderFilterGolden, EveryStepKeepsItsSamples) {
    const struct {
        LadderPath path;
        const char* name;
        uint64_t want;
    } kCases[] = {
        {LadderPath::kProcess, "process", 0xc03f60e5fa40b9ebull},
        {LadderPath::kLowPass, "processLowPass", 0xb01624a5bbec2ae1ull},
        {LadderPath::kPair, "processPair", 0x4abdbc863cb333d4ull},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.want, ladderHash(c.path)) << c.name;
}

} // namespace ZORV_TEST_FILE
