// The saturation filter's VCF kernel holds its samples: every step (process, processFast,
// processUnheld, processFastStep and the two-lane step) over every distortion type, a spread of
// modes, cut-offs moving each block and two rates, hashed bit for bit against the values the
// kernel gave when they were taken. A change to the filter's arithmetic that moves one bit of one
// sample shows here; a change meant to move them takes new values with its reason.
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/effects/saturation/SaturationVcfKernel.h"
#include "dsp/effects/saturation/SaturationVcfLanes.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/FloatBits.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A loud, busy input: two sines and a little noise from a fixed generator, peaks near 1.6.
std::vector<float> vcfGoldenInput(double rate, size_t frames, uint32_t seed) {
    std::vector<float> x(frames);
    uint32_t state = seed;
    for (size_t i = 0; i < frames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 16777216.0 - 0.5;
        const double t = static_cast<double>(i) / rate;
        x[i] = static_cast<float>(std::sin(2.0 * M_PI * 110.0 * t) + 0.5 * std::sin(2.0 * M_PI * 1730.0 * t) +
                                  0.2 * noise);
    }
    return x;
}

enum class VcfPath { kFull, kFast, kUnheld, kFastStep, kLanes };

struct VcfGoldenCase {
    int type;
    int mode;
    double rate;
};

void configureGolden(SaturationVcfKernel& k, const VcfGoldenCase& c, float cutoff) {
    k.mode = c.mode;
    k.distortion = c.type;
    k.setAmount(0.7f);
    k.setCutoff(cutoff * cutoff * cutoff);
    k.setResonance(0.85f);
    k.prepare(static_cast<float>(1.0 / c.rate));
    k.applySettings();
    k.updateCoefficients();
}

// One sample of the fast step for the mode applied (a one-tap low-pass or its taps).
float fastStep(SaturationVcfKernel& k, int mode, float x) {
    switch (mode) {
    case 0: return k.processFastStep<0>(x);
    case 1: return k.processFastStep<1>(x);
    case 2: return k.processFastStep<2>(x);
    case 3: return k.processFastStep<3>(x);
    default: return k.processFastStep<SaturationVcfKernel::kAppliedTaps>(x);
    }
}

Halvern::Dsp::FloatLanes lanesStep(SaturationVcfLanes& lanes, SaturationVcfKernel& k, int mode,
                                   Halvern::Dsp::FloatLanes x) {
    switch (mode) {
    case 0: return lanes.step<0>(k, x);
    case 1: return lanes.step<1>(k, x);
    case 2: return lanes.step<2>(k, x);
    case 3: return lanes.step<3>(k, x);
    default: return lanes.step<SaturationVcfKernel::kAppliedTaps>(k, x);
    }
}

// Renders the case through one path in blocks of 48, the cut-off moving each block as an owner
// moves it, and adds every sample's bits to the hash.
void renderCase(const VcfGoldenCase& c, VcfPath path, zorv::test::BitsHash& hash) {
    const size_t frames = 1536;
    const std::vector<float> left = vcfGoldenInput(c.rate, frames, 7u), right = vcfGoldenInput(c.rate, frames, 99u);
    SaturationVcfKernel k, other;
    configureGolden(k, c, 0.02f);
    configureGolden(other, c, 0.02f);
    SaturationVcfLanes lanes;
    lanes.take(k, other);
    for (size_t i = 0; i < frames; ++i) {
        if (i % 48 == 0) {
            const float f = 0.005f + 0.3f * static_cast<float>(i) / static_cast<float>(frames);
            for (SaturationVcfKernel* kernel : {&k, &other}) {
                kernel->setCutoff(f * f * f);
                kernel->applySettings();
                if (path == VcfPath::kFull || path == VcfPath::kUnheld)
                    kernel->setupDistortion();
                else
                    kernel->updateCoefficients();
            }
            lanes.flush();
        }
        switch (path) {
        case VcfPath::kFull: hash.add(k.process(left[i])); break;
        case VcfPath::kFast: hash.add(k.processFast(left[i])); break;
        case VcfPath::kUnheld: hash.add(k.processUnheld(left[i])); break;
        case VcfPath::kFastStep: hash.add(fastStep(k, c.mode, left[i])); break;
        case VcfPath::kLanes: {
            const Halvern::Dsp::FloatLanes y = lanesStep(lanes, k, c.mode, Halvern::Dsp::stereoLanes(left[i], right[i]));
            hash.add(y[0]);
            hash.add(y[1]);
            break;
        }
        }
    }
}

uint64_t hashOf(VcfPath path) {
    zorv::test::BitsHash hash;
    const bool fastOnly = path == VcfPath::kFastStep || path == VcfPath::kLanes;
    for (const double rate : {44100.0, 96000.0})
        for (int type = 0; type < SaturationStage::kDistortionTypes; ++type)
            for (const int mode : {0, 1, 2, 3, 6, 13, 22}) {
                // The fast step stands for processFast only where it applies (fastStepApplies).
                if (fastOnly && type < SaturationStage::kHardClip)
                    continue;
                renderCase({type, mode, rate}, path, hash);
            }
    return hash.value;
}

TEST(SaturationVcfGolden, EveryStepKeepsItsSamples) {
    const struct {
        VcfPath path;
        const char* name;
        uint64_t want;
    } kCases[] = {
        {VcfPath::kFull, "process", 0x415fdf7f7f539508ull},
        {VcfPath::kFast, "processFast", 0x3ec082a57e750034ull},
        {VcfPath::kUnheld, "processUnheld", 0x442a57ac61c3a8dbull},
        {VcfPath::kFastStep, "processFastStep", 0x54a7f73f50b346a4ull},
        {VcfPath::kLanes, "lanes", 0x3612b5ef959f8ad9ull},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(c.want, hashOf(c.path)) << c.name;
}

} // namespace ZORV_TEST_FILE
