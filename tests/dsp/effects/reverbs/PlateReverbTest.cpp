/*
 * Checks two plate reverbs built on the same kind of tank, and the octave shifter that feeds one
 * of them. Some tests read line sizes, taps, gains and smoothing state from the tank; others
 * render two settings and compare them by the arithmetic that should link them, since the wet path
 * is linear in its input. Because parameter changes take effect while audio runs, the tests of
 * smoothing alternate setting a value with rendering a block.
 */
#include "dsp/effects/reverbs/DattorroReverb.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "tests/dsp/effects/reverbs/ReverbTestRig.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;
using zorv::test::reverbs::ReverbRig;
using Plate = ReverbRig<DattorroReverb>;
using Simple = ReverbRig<DattorroReverbSimplified>;

TEST(PlateReverb, LinesAndTapsScaleFromThePublishedLengths) {
    struct Case {
        PlateTank::LineId line;
        int32_t at44100, at48000;
    };
    // Both columns are cut to whole samples from a common length, so one cannot be had by
    // rescaling the other: 6598 · 48000 / 44100 is about 7181.5, which truncates to 7181, not
    // 7182.
    const Case cases[] = {
        {PlateTank::kInputDiffuser1, 210, 229},  {PlateTank::kInputDiffuser2, 158, 172},
        {PlateTank::kInputDiffuser3, 561, 611},  {PlateTank::kInputDiffuser4, 410, 446},
        {PlateTank::kLeftAllpassA, 995, 1083},   {PlateTank::kLeftAllpassB, 2667, 2903},
        {PlateTank::kLeftDelayA, 6598, 7182},    {PlateTank::kLeftDelayB, 5512, 5999},
        {PlateTank::kRightAllpassA, 1345, 1464}, {PlateTank::kRightAllpassB, 3935, 4283},
        {PlateTank::kRightDelayA, 6248, 6801},   {PlateTank::kRightDelayB, 4686, 5101},
    };
    Plate at44(44100.0f);
    Simple at48(48000.0f);
    // The pre-delay line holds a quarter of a second: 44100 / 4 = 11025 and 48000 / 4 = 12000.
    EXPECT_EQ(11025, at44.effect.plateTank().preDelayLineSize());
    EXPECT_EQ(12000, at48.effect.plateTank().preDelayLineSize());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(c.at44100, at44.effect.plateTank().lineSize(c.line));
        EXPECT_EQ(c.at48000, at48.effect.plateTank().lineSize(c.line));
    }
    // The order is the tank's own tap index. If kNumTaps grew, the entries left out here would be
    // zero and be compared as such.
    const int32_t taps[PlateTank::kNumTaps] = {394, 4406, 2834, 2957, 2948, 277, 1579,
                                               523, 5374, 1819, 3960, 3128, 496, 179};
    for (int k = 0; k < PlateTank::kNumTaps; ++k)
        EXPECT_EQ(taps[k], at44.effect.plateTank().tap(k)) << k;
}

// The delay reads 1 sample at one end and 11025 at the other, so the first wet sample moves by
// 11024. The tank's own latency is in both arrivals and cancels in the subtraction.
TEST(PlateReverb, PreDelayRunsFromNoDelayToOneSampleShortOfTheLine) {
    const int n = 11025;
    size_t arrival[2] = {};
    for (int end = 0; end < 2; ++end) {
        Plate rig(44100.0f, {{DattorroReverb::kPreDelay, static_cast<float>(end)}, {DattorroReverb::kMix, 1.0f}});
        EXPECT_EQ(end == 0 ? 1 : n, rig.effect.plateTank().preDelaySamples());
        const auto [left, right] = rig.run(zorv::test::reverbs::impulse(16384));
        arrival[end] = zorv::test::reverbs::firstAbove(left, 1e-9f, 1);
    }
    ASSERT_LT(arrival[1], 16384u);
    EXPECT_EQ(static_cast<size_t>(n - 1), arrival[1] - arrival[0]);
}

TEST(PlateReverb, DecayGainRunsFromATenthToJustBelowOneAndTheLongestTailStillDecays) {
    EXPECT_FLOAT_EQ(0.1f, PlateRows::decayGain(0.0f));
    EXPECT_NEAR(0.9428f, PlateRows::decayGain(0.75f), 1e-4f);
    EXPECT_FLOAT_EQ(0.999f, PlateRows::decayGain(1.0f));

    Simple rig(44100.0f, {{DattorroReverbSimplified::kDecay, 1.0f}, {DattorroReverbSimplified::kMix, 1.0f}});
    std::vector<float> input = zorv::test::reverbs::noise(44100 * 8);
    // Only the first 4410 samples, 0.1 s, carry noise, so both windows below measure a free tail.
    // From second 1–2 to second 7–8 its mean square must at least halve, about 3 dB, which a loop
    // gain of one or more would not give.
    std::fill(input.begin() + 4410, input.end(), 0.0f);
    const auto [left, right] = rig.run(input, 512);
    const double early = zorv::test::reverbs::meanSquare(left, 44100, 88200);
    const double late = zorv::test::reverbs::meanSquare(left, 44100 * 7, 44100 * 8);
    EXPECT_GT(early, 0.0);
    EXPECT_LT(late, 0.5 * early);
}

TEST(PlateReverb, MixZeroPassesTheInputExactly) {
    const std::vector<float> in = zorv::test::reverbs::noise(6000);
    Plate plate(44100.0f, {{DattorroReverb::kMix, 0.0f}});
    Simple simple(44100.0f, {{DattorroReverbSimplified::kMix, 0.0f}});
    const auto [pl, pr] = plate.run(in);
    const auto [sl, sr] = simple.run(in);
    // Equality has no tolerance, so the mix must already be 0 at the first sample: a ramp from a
    // default such as 0.15 would scale the early dry samples below 1.
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(in[i], pl[i]) << i;
        ASSERT_EQ(in[i], pr[i]) << i;
        ASSERT_EQ(in[i], sl[i]) << i;
    }
}

// Left and right wet outputs of a fully wet reverb at one width, on the same noise burst.
template <class T>
std::pair<std::vector<float>, std::vector<float>> wetAtWidth(int widthIndex, int mixIndex, float width) {
    // The indices are passed in because each class numbers its parameters in its own enum. Full
    // mix keeps the dry input out of the tap sums.
    ReverbRig<T> rig(44100.0f, {{widthIndex, width}, {mixIndex, 1.0f}});
    std::vector<float> in = zorv::test::reverbs::noise(12000);
    std::vector<float> inR = zorv::test::reverbs::noise(12000, 0.5f, 7);
    std::vector<float> outL, outR;
    rig.render(in, inR, outL, outR);
    return {outL, outR};
}

TEST(PlateReverb, WidthCrossesTheTapSumsByEachClassLaw) {
    // Octave plate: c = 1 − 2w, so the default (0.5) is fully stereo and 0 adds both sums.
    const auto octaveStereo = wetAtWidth<DattorroReverb>(DattorroReverb::kStereoWidth, DattorroReverb::kMix, 0.5f);
    const auto octaveNarrow = wetAtWidth<DattorroReverb>(DattorroReverb::kStereoWidth, DattorroReverb::kMix, 0.0f);
    // Simplified: c = 1 − w, so 1 is fully stereo, the default half-crossed and 0 mono.
    const auto simpleStereo = wetAtWidth<DattorroReverbSimplified>(DattorroReverbSimplified::kStereoWidth,
                                                                   DattorroReverbSimplified::kMix, 1.0f);
    const auto simpleHalf = wetAtWidth<DattorroReverbSimplified>(DattorroReverbSimplified::kStereoWidth,
                                                                 DattorroReverbSimplified::kMix, 0.5f);
    const auto simpleNarrow = wetAtWidth<DattorroReverbSimplified>(DattorroReverbSimplified::kStereoWidth,
                                                                   DattorroReverbSimplified::kMix, 0.0f);
    // Each output is its own sum plus c times the other. With L = 0.2 and R = −0.1, c = 1 gives
    // 0.1 on both sides, and c = 0.5 gives 0.15 and 0.
    double energy = 0.0;
    for (size_t i = 0; i < octaveStereo.first.size(); ++i) {
        const float L = octaveStereo.first[i], R = octaveStereo.second[i];
        ASSERT_NEAR(L + R, octaveNarrow.first[i], 1e-5f) << i;
        ASSERT_NEAR(octaveNarrow.first[i], octaveNarrow.second[i], 1e-5f) << i;
        const float sL = simpleStereo.first[i], sR = simpleStereo.second[i];
        ASSERT_NEAR(sL + 0.5f * sR, simpleHalf.first[i], 1e-5f) << i;
        ASSERT_NEAR(sR + 0.5f * sL, simpleHalf.second[i], 1e-5f) << i;
        ASSERT_NEAR(simpleNarrow.first[i], simpleNarrow.second[i], 1e-5f) << i;
        // If left and right were equal, the relations above could not tell which side was crossed
        // into which, so their difference must carry energy.
        energy += static_cast<double>(L - R) * (L - R);
    }
    EXPECT_GT(energy, 1e-3); // the stereo outputs do differ
}

TEST(PlateReverb, ModulationAmountZeroKeepsTheAllpassDelaysWhileTheLfosRun) {
    // The modulation amount is left at its default, which this test needs to be zero. Only the
    // speed is raised, so the phase moves while an allpass of 995 samples keeps its delay of 994.
    Plate rig(44100.0f, {{DattorroReverb::kModulationSpeed, 1.0f}});
    const PlateTank& tank = rig.effect.plateTank();
    const float before = tank.lfoPhase(1);
    rig.run(zorv::test::reverbs::noise(3000));
    EXPECT_NE(before, tank.lfoPhase(1));
    for (const auto id :
         {PlateTank::kLeftAllpassA, PlateTank::kLeftAllpassB, PlateTank::kRightAllpassA, PlateTank::kRightAllpassB})
        EXPECT_FLOAT_EQ(static_cast<float>(tank.lineSize(id) - 1), tank.allpassDelay(id)) << id;
}

TEST(PlateReverb, ATinyMixChangeLandsAtOnceALargerOneRampsOverBlocks) {
    Simple rig;
    const PlateTank& tank = rig.effect.plateTank();
    const std::vector<float> block = zorv::test::reverbs::noise(64);
    rig.effect.setParameter(DattorroReverbSimplified::kMix, 0.151f);
    // Setting the parameter only marks a change as pending; the next rendered block takes it up.
    EXPECT_TRUE(tank.changePending());
    rig.run(block);
    EXPECT_FLOAT_EQ(0.151f, tank.mixCurrent());
    EXPECT_FALSE(tank.changePending());
    rig.effect.setParameter(DattorroReverbSimplified::kMix, 0.9f);
    rig.run(block);
    EXPECT_TRUE(tank.changePending());
    EXPECT_GT(tank.mixCurrent(), 0.151f);
    EXPECT_LT(tank.mixCurrent(), 0.9f);
    // 400 blocks of 64 add 25600 samples, about 0.58 s at 44.1 kHz. The pending flag must clear by
    // then, so the ramp has to reach its target and end, not just approach it.
    for (int b = 0; b < 400; ++b)
        rig.run(block);
    EXPECT_FLOAT_EQ(0.9f, tank.mixCurrent());
    EXPECT_FALSE(tank.changePending());
}

TEST(PlateReverb, GainPropertyQuartersTheOutputScaleAndOtherIdsChangeNothing) {
    Plate rig;
    EXPECT_FLOAT_EQ(1.0f, rig.effect.outputScale());
    // The identifier alone decides: the data is null with size 0 in both calls. One differing
    // character must return false and leave the scale at 1.
    EXPECT_FALSE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("gaim")), nullptr, 0));
    EXPECT_FLOAT_EQ(1.0f, rig.effect.outputScale());
    EXPECT_TRUE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("gain")), nullptr, 0));
    EXPECT_FLOAT_EQ(0.25f, rig.effect.outputScale());
}

TEST(OctaveShifter, TurnsA500HzSineIntoOneOctaveUp) {
    OctaveShifter shifter;
    shifter.resize(33075);
    // Integer division puts head 1 at 8268, a quarter of the way round the buffer.
    EXPECT_EQ(33075u / 4, shifter.head(1));
    const std::vector<float> in = zorv::test::reverbs::sine(44100 * 3, 500.0, 44100.0);
    std::vector<float> out;
    for (size_t i = 0; i < in.size(); ++i) {
        const float y = shifter.output(in[i], 0.0f);
        // The first two seconds are dropped, well past the 0.75 s the buffer needs to fill. The
        // second that is kept holds whole cycles of both tones, 500 and 1000.
        if (i >= 44100 * 2)
            out.push_back(y);
    }
    const double up = zorv::test::hannBinMagnitude(out, 1000.0, 44100.0);
    const double base = zorv::test::hannBinMagnitude(out, 500.0, 44100.0);
    // The four heads partly cancel at this frequency; what matters is that 500 Hz is gone.
    EXPECT_GT(up, 0.001);
    // −40 dB means the 500 Hz remnant is below a hundredth of the octave's magnitude.
    EXPECT_LT(20.0 * std::log10(base / up), -40.0);
}

TEST(PlateReverb, OctavesAtFullMixFeedsThreeQuartersShiftedSignal) {
    // Once mode at Pre-Delay 0: the tank's input is 0.75·shift(u) + 0.25·u. The same tank fed that
    // signal with the octaves off gives the same output.
    const std::vector<float> u = zorv::test::reverbs::sine(20000, 500.0, 44100.0);
    // The reference must match the effect's own shifter in size and start fresh, as its output
    // depends on its stored past. It is called once per sample, in order.
    OctaveShifter reference;
    reference.resize(33075);
    std::vector<float> mixed(u.size());
    for (size_t i = 0; i < u.size(); ++i)
        mixed[i] = 0.75f * reference.output(u[i], 0.0f) + (1.0f - 0.75f) * u[i];
    Plate octaves(44100.0f, {{DattorroReverb::kPreDelay, 0.0f}, {DattorroReverb::kOctaveMix, 1.0f}});
    Plate plain(44100.0f, {{DattorroReverb::kPreDelay, 0.0f}, {DattorroReverb::kOctaveMix, 0.0f}});
    std::vector<float> oL, oR, pL, pR;
    octaves.render(u, u, oL, oR);
    plain.render(mixed, mixed, pL, pR);
    for (size_t i = 0; i < u.size(); ++i) {
        // The dry parts differ (u against the mixed signal); the wet parts must agree.
        const float mix = 0.15f;
        // Taking 0.85 times each rig's own input away leaves 0.15 times its wet signal. This
        // relies on the default mix, so a new default needs a new constant here.
        ASSERT_NEAR(oL[i] - (1.0f - mix) * u[i], pL[i] - (1.0f - mix) * mixed[i], 1e-5f) << i;
    }
}

} // namespace
} // namespace ZORV_TEST_FILE
