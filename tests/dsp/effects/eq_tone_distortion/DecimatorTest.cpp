#include "dsp/effects/eq_tone_distortion/Decimator.h"

#include <array>
#include <algorithm>
#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

#include "dsp/core/base/Q6TempoDivisions.h"
#include "dsp/effects/eq_tone_distortion/DecimatorStepKernel.h"
#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;
namespace Kernel = Vantor::Q6Z::DecimatorStepKernel;

namespace {

// Renders x one frame per call (so that the held value can be read after each frame); answers
// the held left values.
std::vector<float> heldPerFrame(ToneRig<Decimator>& rig, const std::vector<float>& x) {
    std::vector<float> held;
    std::vector<float> left = x, right = x;
    for (size_t i = 0; i < x.size(); ++i) {
        float* io[2] = {left.data() + i, right.data() + i};
        uint64_t flags = 0;
        rig.effect.process(io, io, 1, &flags, 0);
        held.push_back(rig.effect.getHeld(0));
    }
    return held;
}

// The strongest line of x (a Hann-windowed DFT of 16384 samples from sample 4410, on a 50 Hz grid
// from 50 Hz to 22 kHz) that lies more than 60 Hz away from every k × 7 kHz ± 1 kHz: in dB
// against the 1 kHz fundamental. Those lines are what a sine held at 7 kHz holds; the others are
// aliases folded back from above the host's Nyquist frequency.
double strongestAliasDb(const std::vector<float>& x) {
    constexpr size_t kFrom = 4410, kLength = 16384;
    auto magnitude = [&](double hz) {
        std::complex<double> sum = 0.0;
        const double w = 2.0 * M_PI * hz / 44100.0;
        for (size_t n = 0; n < kLength; ++n) {
            const double window = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(n) / kLength);
            sum += window * static_cast<double>(x[kFrom + n]) * std::polar(1.0, -w * static_cast<double>(n));
        }
        return std::abs(sum);
    };
    const double fundamental = magnitude(1000.0);
    double strongest = 0.0;
    for (double hz = 50.0; hz <= 22000.0; hz += 50.0) {
        bool held = false;
        for (int k = 0; k <= 4; ++k)
            held = held || std::fabs(hz - (7000.0 * k - 1000.0)) <= 60.0 || std::fabs(hz - (7000.0 * k + 1000.0)) <= 60.0;
        if (!held)
            strongest = std::max(strongest, magnitude(hz));
    }
    return 20.0 * std::log10(strongest / fundamental);
}

} // namespace

TEST(DecimatorTest, StepKernelShape) {
    EXPECT_EQ(0.0f, Kernel::at(0));
    EXPECT_EQ(0.0f, Kernel::at(1023));
    EXPECT_EQ(0.0f, Kernel::at(-1));
    EXPECT_EQ(0.0f, Kernel::at(1024));
    for (int i = 0; i < 512; ++i)
        ASSERT_EQ(Kernel::at(i), Kernel::at(1023 - i)) << i;
    EXPECT_NEAR(0.908135f, Kernel::at(511), 1e-5f);
    EXPECT_NEAR(0.908135f, Kernel::at(512), 1e-5f);
    int firstNegative = 512;
    while (Kernel::at(firstNegative) >= 0.0f)
        ++firstNegative;
    EXPECT_NEAR(70.5, firstNegative - 0.5 - 511.5, 1.0);
    const std::array<std::pair<int, float>, 11> entries = {{{32, -0.00111f},
                                                           {160, 0.006154f},
                                                           {352, 0.074059f},
                                                           {416, -0.176901f},
                                                           {448, 0.09515f},
                                                           {480, 0.632411f},
                                                           {544, 0.616601f},
                                                           {576, 0.080568f},
                                                           {608, -0.178449f},
                                                           {992, -0.001029f},
                                                           {512, 0.908135f}}};
    for (const auto& [index, value] : entries)
        EXPECT_NEAR(value, Kernel::at(index), 0.01f) << index;
    for (int phase = 0; phase < Kernel::kPhases; ++phase) {
        double sum = 0.0;
        for (int k = 0; k < Kernel::kTaps; ++k)
            sum += Kernel::at(phase + Kernel::kPhases * k);
        EXPECT_NEAR(0.975, sum, 0.01) << phase;
    }
}

TEST(DecimatorTest, AStepAtTheEarliestInstantReadsNothingPastTheTable) {
    // c = −1 is phase 64 with no fraction: slot k takes entry 64 + 64k, the last one (1024)
    // being past the table and so 0.
    std::array<float, 16> ring{};
    Kernel::addStep(ring.data(), 3, 2.0f, -1.0f);
    for (int k = 0; k < 16; ++k)
        EXPECT_FLOAT_EQ(2.0f * Kernel::at(64 + 64 * k), ring[static_cast<size_t>((3 + k) & 15)]) << k;
    EXPECT_EQ(0.0f, ring[(3 + 15) & 15]);
    std::array<float, 16> nan{};
    Kernel::addStep(nan.data(), 0, 1.0f, std::nanf("")); // taken as c = 0
    EXPECT_TRUE(std::isfinite(nan[0]));
}

TEST(DecimatorTest, TheDefaultRateTakesEverySampleAt44100) {
    ToneRig<Decimator> rig;
    const auto x = toneSine(1000.0, 0.5f, 200, 44100.0f);
    const auto held = heldPerFrame(rig, x);
    EXPECT_EQ(1.0f, rig.effect.getPeriod());
    for (size_t i = 0; i < x.size(); ++i)
        ASSERT_NEAR(x[i], held[i], 2.0f / 32768.0f) << i;
}

TEST(DecimatorTest, ClipAndRectifyShapeTheHeldValue) {
    struct Case {
        float clip, rectify, input, held;
    };
    // 0.2 dB of clip per 0.005: 0.35 is 14 dB (gain 5, makeup 0.125).
    for (const Case& c : {Case{0.0f, 0.0f, 0.8f, 0.8f}, Case{0.0f, 0.0f, -0.9f, -0.9f}, Case{0.35f, 0.0f, 0.8f, 0.25f},
                          Case{0.35f, 0.0f, -0.8f, -0.25f}, Case{1.0f, 0.0f, 0.01f, 0.25f},
                          Case{0.0f, 0.5f, -0.6f, 0.0f}, Case{0.0f, 0.5f, 0.6f, 0.8f}, Case{0.0f, 1.0f, -0.3f, 0.6f},
                          Case{0.0f, 1.0f, 0.3f, 0.6f}}) {
        SCOPED_TRACE(testing::Message() << c.clip << " " << c.rectify << " " << c.input);
        ToneRig<Decimator> rig;
        rig.effect.setParameter(Decimator::kClip, c.clip);
        rig.effect.setParameter(Decimator::kRectify, c.rectify);
        rig.effect.prepare(&rig.stream);
        const auto held = heldPerFrame(rig, std::vector<float>(8, c.input));
        EXPECT_NEAR(c.held, held.back(), 1e-3f);
    }
}

TEST(DecimatorTest, SilenceInGivesNothingOnceTheDcBlockerSettles) {
    ToneRig<Decimator> rig;
    rig.effect.setParameter(Decimator::kBitDepth, 0.5f); // about 54 levels: a bias of a visible size
    rig.effect.prepare(&rig.stream);
    const Stereo out = rig.runMono(std::vector<float>(44100, 0.0f));
    EXPECT_GT(peakOf(out.left), 1e-4f); // the quantiser's offset before the blocker settles
    EXPECT_LT(peakOf(out.left, 22050), 1e-7f);
    EXPECT_LT(peakOf(out.right, 22050), 1e-7f);
}

TEST(DecimatorTest, AntiAliasLowersTheAliasesOfASineHeldAtSevenKilohertz) {
    // Sample Rate at 7 kHz: ln(7000 / 500) / ln(100); a period of 6.3 host samples.
    const float sevenKilohertz = static_cast<float>(std::log(14.0) / std::log(100.0));
    const auto x = toneSine(1000.0, 0.5f, 4410 + 16384, 44100.0f);
    double alias[2] = {0.0, 0.0};
    for (const int antiAlias : {0, 1}) {
        ToneRig<Decimator> rig;
        rig.effect.setParameter(Decimator::kSampleRate, sevenKilohertz);
        rig.effect.setParameter(Decimator::kAntiAlias, static_cast<float>(antiAlias));
        rig.effect.prepare(&rig.stream);
        alias[antiAlias] = strongestAliasDb(rig.runMono(x).left);
        EXPECT_NEAR(6.3f, rig.effect.getPeriod(), 1e-3f);
    }
    EXPECT_GT(alias[0], -40.0); // about -29 dB
    EXPECT_LT(alias[1], alias[0] - 20.0);
}

TEST(DecimatorTest, LfoSyncShowsTheDivisionsOnThisInstanceOnly) {
    Decimator synced(nullptr, nullptr), free(nullptr, nullptr);
    synced.setParameter(Decimator::kLfoSync, 1.0f);
    EXPECT_EQ(&sharedTempoDivisionType(), synced.getParameterInfo(Decimator::kLfoRate)->type);
    EXPECT_EQ(&sharedLfoRateType(), free.getParameterInfo(Decimator::kLfoRate)->type);
    // The working values read the types directly: the synced increment follows the division.
    ToneRig<Decimator> rig;
    rig.effect.setParameter(Decimator::kLfoSync, 1.0f);
    rig.effect.setParameter(Decimator::kLfoRate, sharedTempoDivisionType().indexToNormalised(1)); // "6/4"
    const float perTick = static_cast<float>(rig.stream.beatsPerSample / 6.0) * 32.0f;
    EXPECT_FLOAT_EQ(perTick, rig.effect.getLfoIncrement());
    rig.effect.setParameter(Decimator::kLfoWave, 5.0f / 6.0f); // S&H doubles it
    EXPECT_FLOAT_EQ(2.0f * perTick, rig.effect.getLfoIncrement());
    rig.effect.setParameter(Decimator::kLfoSync, 0.0f);
    EXPECT_EQ(&sharedLfoRateType(), rig.effect.getParameterInfo(Decimator::kLfoRate)->type);
}

// The DC bias is stored without notifying; LFO Sync re-applies row 9 (which notifies its value)
// and then tells of row 9's changed description, each time it is set; LFO Wave re-applies row 9.
TEST(DecimatorTest, TheObserverHearsTheRowsAsTheyAreSet) {
    struct RecordingObserver : xrObserver {
        std::vector<std::pair<int, int64_t>> events;
        void notify(xrDSP*, int event, int64_t index, const void*, int64_t, float) override {
            events.emplace_back(event, index);
        }
    };
    using Events = std::vector<std::pair<int, int64_t>>;
    Decimator effect(nullptr, nullptr);
    auto* observer = new RecordingObserver;
    effect.setObserver(observer);
    effect.setParameter(Decimator::kDcBias, 0.25f);
    EXPECT_TRUE(observer->events.empty());
    EXPECT_EQ(0.25f, effect.getParameter(Decimator::kDcBias));
    const Events sync{{xrObserver::ParameterSet, Decimator::kLfoSync},
                      {xrObserver::ParameterSet, Decimator::kLfoRate},
                      {xrObserver::RowChanged, Decimator::kLfoRate}};
    effect.setParameter(Decimator::kLfoSync, 1.0f);
    EXPECT_EQ(sync, observer->events);
    observer->events.clear();
    effect.setParameter(Decimator::kLfoSync, 1.0f); // unchanged: told all the same
    EXPECT_EQ(sync, observer->events);
    observer->events.clear();
    effect.setParameter(Decimator::kLfoWave, 0.5f);
    EXPECT_EQ((Events{{xrObserver::ParameterSet, Decimator::kLfoWave}, {xrObserver::ParameterSet, Decimator::kLfoRate}}),
              observer->events);
}

TEST(DecimatorTest, WithBothPositionsAtZeroTheSyncedLfoRestartsEveryBlock) {
    for (const float wave : {0.0f, 1.0f}) { // Sine restarts; Random keeps running
        SCOPED_TRACE(wave);
        ToneRig<Decimator> rig;
        rig.effect.setParameter(Decimator::kLfoSync, 1.0f);
        rig.effect.setParameter(Decimator::kLfoWave, wave);
        rig.effect.setParameter(Decimator::kLfoRate, 1.0f); // "16": four cycles a beat
        rig.effect.prepare(&rig.stream);
        std::vector<float> phases;
        for (int block = 0; block < 4; ++block) {
            rig.runMono(std::vector<float>(64, 0.2f));
            phases.push_back(rig.effect.getLfoPhase());
        }
        if (wave == 0.0f) {
            EXPECT_EQ(phases.front(), phases.back());
        } else {
            EXPECT_NE(phases.front(), phases.back());
        }
    }
}

} // namespace ZORV_TEST_FILE
