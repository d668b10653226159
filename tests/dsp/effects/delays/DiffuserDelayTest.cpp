// The diffused delay on its own stream: the mix law, synced lengths (also at tempos that give
// no length), the loop gain, the fade-clear-fade of a time change, the spread and a mono stream.
#include "dsp/effects/delays/DiffuserDelay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using DiffuserRig = zorv::test::LibraryEffectRig<DiffuserDelay>;

constexpr float kWholeNote = 1.0f;     // "4/4"
constexpr float kQuarter = 10.0f / 16; // "1/4"

// Energy of x[from, to).
double energyOf(const std::vector<float>& x, size_t from, size_t to) {
    double e = 0.0;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        e += static_cast<double>(x[i]) * static_cast<double>(x[i]);
    return e;
}

} // namespace

TEST(DiffuserDelay, MixLaw) {
    DiffuserRig passing;
    passing.set(DiffuserDelay::kMix, 0.0f);
    const StereoSignal noise = StereoSignal::noise(44100, 0.5f);
    const StereoSignal out = passing.run(noise);
    EXPECT_EQ(noise.left, out.left);
    EXPECT_EQ(noise.right, out.right);

    DiffuserRig echoes;
    echoes.set(DiffuserDelay::kMix, 1.0f);
    echoes.set(DiffuserDelay::kDiffusion, 0.0f);
    echoes.prepare();
    const StereoSignal wet = echoes.run(StereoSignal::click(20000, 0.5f, 0.5f, 10));
    EXPECT_EQ(0.0f, wet.left[10]);
    // "1/16D" at 120 bpm: 3/8 of 22,050 samples (the one-sample diffusers smear it a little).
    EXPECT_NEAR(10.0 + 8268.0, static_cast<double>(zorv::test::echoFrames(wet.left, 0.05f).at(0)), 20.0);
}

TEST(DiffuserDelay, SyncedLengths) {
    struct Case {
        double bpm;
        int32_t frames;
    };
    // "4/4" (four beats) fits up to 6.01 s / 1.5 of buffer; below about 59.9 bpm it is halved.
    for (const Case c : {Case{120.0, 88200}, Case{60.0, 176400}, Case{59.8, 88494}}) {
        SCOPED_TRACE(c.bpm);
        DiffuserRig rig(44100.0f, 128, c.bpm);
        rig.set(DiffuserDelay::kDiffusion, 0.0f);
        rig.set(DiffuserDelay::kTime, kWholeNote);
        EXPECT_EQ(c.frames, rig.effect.line().targetLeft());
        EXPECT_EQ(c.frames, rig.effect.line().targetRight()); // Diffusion 0: no spread
    }
    DiffuserRig rig;
    rig.set(DiffuserDelay::kTime, kWholeNote);
    rig.setTempo(60.0);
    EXPECT_EQ(176400 + static_cast<int32_t>(44100 * 0.04f * 0.16f), rig.effect.line().targetLeft());
}

TEST(DiffuserDelay, TempoWithoutALengthUsesTheShortestTime) {
    for (const double bpm : {0.0, -60.0, std::numeric_limits<double>::quiet_NaN()}) {
        SCOPED_TRACE(bpm);
        DiffuserRig rig;
        rig.set(DiffuserDelay::kDiffusion, 0.0f);
        rig.setTempo(bpm);
        EXPECT_EQ(44, rig.effect.line().targetLeft());
        const StereoSignal out = rig.run(StereoSignal::noise(8192, 0.5f));
        for (const float v : out.left)
            ASSERT_TRUE(std::isfinite(v));
    }
}

TEST(DiffuserDelay, FullFeedbackLoopGainBeforeDamping) {
    DiffuserRig rig;
    rig.set(DiffuserDelay::kMix, 1.0f);
    rig.set(DiffuserDelay::kFeedback, 1.0f);
    rig.set(DiffuserDelay::kHighDamp, 1.0f);  // no damping
    rig.set(DiffuserDelay::kDiffusion, 0.0f); // one-sample allpasses: energy kept
    rig.set(DiffuserDelay::kTime, kQuarter);
    rig.prepare();
    const StereoSignal out = rig.run(StereoSignal::click(22050 * 6, 0.5f, 0.5f, 0));
    for (size_t k = 1; k + 1 < 6; ++k) {
        const double a = energyOf(out.left, k * 22050 - 100, k * 22050 + 400);
        const double b = energyOf(out.left, (k + 1) * 22050 - 100, (k + 1) * 22050 + 400);
        EXPECT_NEAR(0.995, std::sqrt(b / a), 0.002) << k;
    }
}

TEST(DiffuserDelay, TimeChangeFadesToDryClearsAndFadesBack) {
    DiffuserRig rig;
    const StereoSignal tone = StereoSignal::sine(44100, 440.0, 0.5f, 44100.0);
    rig.run(tone); // echoes sounding
    rig.set(DiffuserDelay::kTime, kQuarter);
    const StereoSignal out = rig.run(tone);
    const float dry = 1.0f - 0.4f * 0.4f;
    // About 31 ms out: at the midpoint the output is the input itself.
    size_t midpoint = 0;
    for (size_t i = 0; i < 3000 && midpoint == 0; ++i)
        if (out.left[i] == tone.left[i] && out.right[i] == tone.right[i] && std::fabs(tone.left[i]) > 0.1f)
            midpoint = i;
    EXPECT_NEAR(1378.0, static_cast<double>(midpoint), 60.0);
    // Back in after 31 ms more: the line was cleared, so until the new echo (its diffused
    // front arrives some 2,000 samples before the delay) only dry is heard.
    for (size_t i = 2900; i < 19000; ++i)
        ASSERT_NEAR(dry * tone.left[i], out.left[i], 1e-5f) << i;
    EXPECT_GT(std::fabs(out.left[22050 + 300] - dry * tone.left[22050 + 300]), 1e-3f);
}

TEST(DiffuserDelay, MonoStreamIsLeftUnwritten) {
    DiffuserRig rig;
    rig.stream.numOutputs = 1;
    rig.set(DiffuserDelay::kMix, 1.0f);
    const StereoSignal noise = StereoSignal::noise(4096, 0.5f);
    const StereoSignal out = rig.run(noise);
    EXPECT_EQ(noise.left, out.left);
    EXPECT_EQ(noise.right, out.right);
}

} // namespace ZORV_TEST_FILE
