/*
 * Feeds steady sines through a de-esser and checks the settled level against fixed decibel
 * figures. The cases vary tone, level, key listen and pressure, and share one helper that builds a
 * fresh de-esser per call, so no filter or gain state passes from one measurement to the next.
 */
#include "dsp/core/dynamics/DeEsser.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Gain in dB and output peak in dBFS of a sine through a de-esser at 44.1 kHz (settled).
struct Measured {
    double gainDb;
    double peakDb;
};

// Both parameters are set before prepare. The frame counter n runs on across blocks, so the sine
// has no phase jump at a block edge.
Measured measure(double frequency, double levelDb, float keyListen, float pressure = 0.0f) {
    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 256;
    DeEsser deEsser(nullptr, nullptr);
    deEsser.setParameter(DeEsser::kKeyListen, keyListen);
    deEsser.setParameter(DeEsser::kPressure, pressure);
    deEsser.prepare(&stream);
    const double amplitude = std::pow(10.0, levelDb / 20.0);
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    double in2 = 0.0, out2 = 0.0, peak = 0.0;
    int n = 0;
    for (int block = 0; block < 160; ++block) {
        for (int i = 0; i < 256; ++i, ++n)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                static_cast<float>(amplitude * std::sin(2.0 * M_PI * frequency * n / 44100.0));
        // process overwrites its input here, so the block is copied first; without the copy the
        // energy ratio would be 0 dB whatever the effect did.
        std::vector<float> input = left;
        uint64_t status = 0;
        deEsser.process(io, io, 256, &status, 0);
        // The first 80 blocks, 20480 frames or about 0.46 s, are left out so that the start-up
        // does not count.
        if (block < 80)
            continue;
        for (int i = 0; i < 256; ++i) {
            in2 += static_cast<double>(input[static_cast<size_t>(i)]) * input[static_cast<size_t>(i)];
            out2 += static_cast<double>(left[static_cast<size_t>(i)]) * left[static_cast<size_t>(i)];
            peak = std::max(peak, static_cast<double>(std::fabs(left[static_cast<size_t>(i)])));
        }
    }
    return {10.0 * std::log10(out2 / in2), 20.0 * std::log10(peak)};
}

} // namespace

TEST(DeEsserTest, BelowTheThresholdWithoutPressureIsFlat) {
    for (const double f : {50.0, 500.0, 3000.0, 8000.0, 16000.0})
        EXPECT_NEAR(0.0, measure(f, -50.0, 0.0f).gainDb, 0.01) << f;
}

TEST(DeEsserTest, KeyListenGivesTheHighBand) {
    EXPECT_NEAR(-3.01, measure(3000.0, -20.0, 1.0f).gainDb, 0.05); // 0.75 × Tune at the default
    EXPECT_LT(measure(1500.0, -20.0, 1.0f).gainDb, -46.0);          // an octave lower
    EXPECT_NEAR(0.0, measure(12000.0, -20.0, 1.0f).gainDb, 0.1);
}

TEST(DeEsserTest, LoudSibilanceIsHeldAtTheThreshold) {
    // From -10 dBFS down to -30 dBFS is 20 dB of reduction. The peak is compared, not the gain,
    // because the held output level is the subject.
    EXPECT_NEAR(-30.0, measure(8000.0, -10.0, 0.0f).peakDb, 0.5);
    // Pressure lifts a high band below the threshold: +10 dB for a quiet 12 kHz tone.
    EXPECT_NEAR(10.0, measure(12000.0, -60.0, 0.0f, 0.5f).gainDb, 0.1);
}

} // namespace ZORV_TEST_FILE
