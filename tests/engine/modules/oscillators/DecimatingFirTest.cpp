// The 2:1 decimation after an oscillator's doubled-rate steps: a tone in the passband comes out
// at its level, a tone above half the output rate (which would fold back) does not come out,
// at 44.1 kHz and with the audible-band setting of 96 kHz; a pair run together is each alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/modules/oscillators/DecimatingFir.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Osc::DecimatingFir;

// The peak output of a sine of `hz` fed at twice `outputRate`, after the filter has filled.
double decimatedPeak(double outputRate, double hz) {
    DecimatingFir fir;
    fir.setOutputRate(static_cast<float>(outputRate));
    fir.clear();
    const double step = 2.0 * M_PI * hz / (2.0 * outputRate);
    double peak = 0.0;
    for (int i = 0; i < 4000; ++i) {
        const float y = fir.process(static_cast<float>(std::sin(step * (2 * i))), static_cast<float>(std::sin(step * (2 * i + 1))));
        if (i > DecimatingFir::kTaps)
            peak = std::max(peak, std::fabs(double(y)));
    }
    return 20.0 * std::log10(std::max(peak, 1e-12));
}

TEST(DecimatingFir, PassesTheBandAndStopsWhatWouldFold) {
    struct Case {
        double rate, hz, lowDb, highDb;
    };
    const Case cases[] = {
        {44100.0, 1000.0, -0.1, 0.1},  {44100.0, 16000.0, -0.1, 0.1}, {44100.0, 23000.0, -200.0, -70.0},
        {44100.0, 40000.0, -200.0, -70.0},
        {96000.0, 1000.0, -0.1, 0.1},  {96000.0, 22050.0, -0.1, 0.1}, {96000.0, 48500.0, -200.0, -70.0},
        {96000.0, 90000.0, -200.0, -70.0},
    };
    for (const Case& c : cases) {
        const double db = decimatedPeak(c.rate, c.hz);
        EXPECT_GE(db, c.lowDb) << c.hz << " Hz at " << c.rate;
        EXPECT_LE(db, c.highDb) << c.hz << " Hz at " << c.rate;
    }
}

// A pair of filters run together gives what each gives alone, bit for bit (the pair's kernel may
// be the processor's wider one), with the two filters on one output rate and on two.
TEST(DecimatingFir, APairIsEachFilterAlone) {
    for (const float secondRate : {44100.0f, 96000.0f}) {
        DecimatingFir first, second, firstAlone, secondAlone;
        first.setOutputRate(44100.0f);
        firstAlone.setOutputRate(44100.0f);
        second.setOutputRate(secondRate);
        secondAlone.setOutputRate(secondRate);
        for (DecimatingFir* fir : {&first, &second, &firstAlone, &secondAlone})
            fir->clear();
        for (int i = 0; i < 300; ++i) {
            const float a0 = std::sin(0.37f * static_cast<float>(i)), a1 = std::cos(1.9f * static_cast<float>(i));
            const float b0 = 0.5f - std::fmod(0.113f * static_cast<float>(i), 1.0f);
            const float b1 = 1e-3f * static_cast<float>(i % 17);
            float firstOut = 0.0f, secondOut = 0.0f;
            DecimatingFir::processPair(first, a0, a1, firstOut, second, b0, b1, secondOut);
            const float firstWant = firstAlone.process(a0, a1);
            const float secondWant = secondAlone.process(b0, b1);
            ASSERT_EQ(std::memcmp(&firstOut, &firstWant, sizeof(float)), 0) << "output " << i << ", " << secondRate;
            ASSERT_EQ(std::memcmp(&secondOut, &secondWant, sizeof(float)), 0) << "output " << i << ", " << secondRate;
        }
    }
}

// Runs of calls at once give what the calls give one by one, bit for bit, and leave the same
// history: runs of odd and even lengths (the wide form takes outputs two at a time), the longest
// run, runs between single calls, at both rates.
TEST(DecimatingFir, ARunIsItsCallsOneByOne) {
    for (const float rate : {44100.0f, 96000.0f}) {
        DecimatingFir run, alone;
        run.setOutputRate(rate);
        alone.setOutputRate(rate);
        int i = 0;
        const auto sample = [](int k) { return std::sin(0.37f * static_cast<float>(k)) + 1e-3f * static_cast<float>(k % 13); };
        for (const int n : {1, 2, 3, 0, 64, 17, 1, 63, 40, 64}) {
            std::vector<float> pairs(2 * static_cast<size_t>(n) + 2), got(static_cast<size_t>(n) + 1);
            for (int j = 0; j < 2 * n; ++j)
                pairs[static_cast<size_t>(j)] = sample(2 * i + j);
            run.processRun(pairs.data(), got.data(), n);
            for (int j = 0; j < n; ++j, ++i) {
                const float want = alone.process(pairs[2 * static_cast<size_t>(j)], pairs[2 * static_cast<size_t>(j) + 1]);
                ASSERT_EQ(std::memcmp(&got[static_cast<size_t>(j)], &want, sizeof(float)), 0)
                    << "output " << i << ", run of " << n << ", " << rate;
            }
            // A single call after the run sees the same history.
            const float a = run.process(0.25f, -0.5f), b = alone.process(0.25f, -0.5f);
            ASSERT_EQ(std::memcmp(&a, &b, sizeof(float)), 0) << "after the run of " << n << ", " << rate;
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
