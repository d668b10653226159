// The twelve-mode filter's voice: dry/wet 0 passes the input exactly, every block loop against a
// reference that steps every smoothed value every sample (and renders without allocating), mode
// changes with the morph settled or moving, a jump to the current value, the settle check of a
// call of 0 frames, restarts leaving no state, and the guard of the fold model against its
// runaway (bounded, recovering, and bit for bit the plain arithmetic where it does not act).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/model/Dezipper.h"
#include "framework/core/TuningScale.h"
#include "tests/engine/modules/filters/XPanderRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::XPanderFilterEffect;
using Halvern::Dsp::StereoFloat;
using Voice = XPanderVoice<2, 0, 0>;

std::vector<float> tone(size_t length, float amplitude, float hertz, float phase = 0.0f) {
    std::vector<float> x(length);
    for (size_t n = 0; n < length; ++n)
        x[n] = amplitude * std::sin(6.2831853f * hertz * static_cast<float>(n) / 44100.0f + phase);
    return x;
}

// Inverts the module's cutoff mapping, in which the value 1 stands for note 134: 100 Hz is about
// note 43.35, giving roughly 0.3235.
float cutoffValueOf(float hertz) {
    return Halvern::TuningScale::getDefault().getNote(hertz) / 134.0f;
}

TEST(XPanderVoice, DryWetZeroPassesTheInputExactly) {
    XPanderRig rig;
    rig.module->setParameter(3, 0.0f);
    // The output is x + wet * (y - x). With wet at 0 that is x only while y stays finite, since 0
    // times infinity is NaN, so the filter runs at full Rez to put this to the test.
    rig.module->setParameter(XPanderFilterEffect::kRez, 1.0f);
    Voice* voice = rig.start();
    ASSERT_NE(voice, nullptr);
    const std::vector<float> x = tone(4096, 0.9f, 313.0f);
    EXPECT_EQ(XPanderRig::render(*voice, x), x);
}

// What a voice renders when every smoothed value is stepped and the coefficients and weights
// are computed every sample, from the voice's state before the call.
std::vector<float> steppedReference(const Voice& v, const std::vector<float>& in) {
    // The smoothers and the filter are copied, so the reference leaves the voice untouched. It
    // must be computed before the voice renders, or it would start from a later state.
    Dvk::Dezipper cutoff = v.cutoff, rez = v.rez, morph = v.morph;
    Dvk::Dezipper wet{v.dryWetCoefficient, v.dryWet, v.dryWetTarget, v.dryWetThreshold, v.dryWetSettled};
    // A settled smoother returns its target without being advanced; a moving one takes exactly one
    // step per sample.
    auto step = [](Dvk::Dezipper& d) { return d.settled ? d.target : d.next(); };
    auto filter = v.filter;
    std::vector<float> out(in.size());
    for (size_t n = 0; n < in.size(); ++n) {
        const float c = step(cutoff);
        filter.setCoefficients(step(rez), c);
        const auto weights = XPanderFilterEffect::mixWeights(*v.rowA, *v.rowB, step(morph));
        const StereoFloat x(in[n]);
        const StereoFloat y = filter.process(x, weights);
        out[n] = (x + StereoFloat(step(wet)) * (y - x))[0];
    }
    return out;
}

TEST(XPanderVoice, EveryBlockLoopRendersWhatSteppingEverythingEverySampleGives) {
    // The three bits of the counter choose what is moving: 5 = 1 + 4 moves the coefficients and
    // the dry/wet while the morph rests. All eight mixtures are covered.
    for (int moving = 0; moving < 8; ++moving) {
        const bool coefficients = (moving & 1) != 0, morph = (moving & 2) != 0, dryWet = (moving & 4) != 0;
        XPanderRig rig;
        rig.module->setParameter(3, 0.8f);
        rig.module->setParameter(XPanderFilterEffect::kModeB, 7.0f / 11); // HP2
        rig.module->setParameter(XPanderFilterEffect::kMorph, 0.3f);
        Voice* voice = rig.start();
        ASSERT_NE(voice, nullptr);
        // These 100 samples fill the filter's memory, so the comparison does not start from
        // silence.
        XPanderRig::render(*voice, tone(100, 0.5f, 200.0f));
        if (coefficients) {
            voice->handleParameterChange(XPanderFilterEffect::kCutoff, 0.8f);
            voice->handleParameterChange(XPanderFilterEffect::kRez, 0.9f);
        }
        if (morph)
            voice->handleParameterChange(XPanderFilterEffect::kMorph, 0.9f);
        if (dryWet)
            voice->handleParameterChange(3, 0.2f);
        // Makes sure that the intended values, and no others, are moving; otherwise the case would
        // exercise a different loop than its bits say.
        EXPECT_EQ(!voice->cutoff.settled, coefficients);
        EXPECT_EQ(!voice->morph.settled, morph);
        EXPECT_EQ(!voice->dryWetSettled, dryWet);
        std::vector<float> left = tone(300, 0.7f, 440.0f), right = left;
        const std::vector<float> expected = steppedReference(*voice, left);
        {
            // The counter surrounds only the overload working on existing vectors. The one taking
            // its samples by value copies them and would be counted itself.
            ScopedAllocationCounter counter;
            XPanderRig::render(*voice, left, right);
            EXPECT_EQ(counter.count(), 0u) << moving;
        }
        // Bit-exact equality requires the block loops to keep the reference's order of float
        // operations, the final mix included.
        EXPECT_EQ(left, expected) << moving;
        EXPECT_EQ(right, expected) << moving;
    }
}

TEST(XPanderVoice, ModeChangesApplyAtTheNextCallWhileTheMorphIsSettled) {
    XPanderRig rig;
    Voice* voice = rig.start();
    ASSERT_NE(voice, nullptr);
    XPanderRig::render(*voice, tone(64, 0.5f, 200.0f));
    auto weightsAre = [&](int row) {
        for (int j = 0; j < 6; ++j)
            if (voice->weights.c[j] != XPanderFilterEffect::kModeTable[row].c[j])
                return false;
        return true;
    };
    EXPECT_TRUE(weightsAre(0));
    voice->handleParameterChange(XPanderFilterEffect::kModeA, 0.5f); // HP1
    EXPECT_TRUE(voice->modesChanged);
    EXPECT_TRUE(weightsAre(0));
    // A call of 0 frames is enough to take over the new mode: 0.5 * 11 = 5.5 rounds to row 6.
    // Until then the weights stay on row 0.
    XPanderRig::render(*voice, {});
    EXPECT_TRUE(weightsAre(6));
    EXPECT_FALSE(voice->modesChanged);

    // With the morph moving the weights follow it sample by sample and the flag stays.
    voice->handleParameterChange(XPanderFilterEffect::kModeB, 1.0f);
    voice->handleParameterChange(XPanderFilterEffect::kMorph, 1.0f);
    XPanderRig::render(*voice, tone(16, 0.5f, 200.0f));
    EXPECT_TRUE(voice->modesChanged);
    // After 16 samples the morph is still under way, so this weight has left 0 but stays below 8.
    EXPECT_GT(voice->weights.c[4], 0.0f);
    EXPECT_LT(voice->weights.c[4], 8.0f);
}

TEST(XPanderVoice, AJumpToTheCurrentValueStaysSettledAndACallOfNoFramesSettles) {
    XPanderRig rig;
    rig.module->setParameter(XPanderFilterEffect::kCutoff, 0.6f);
    Voice* voice = rig.start();
    ASSERT_NE(voice, nullptr);
    const auto filterBefore = voice->filter;
    voice->handleParameterChange(XPanderFilterEffect::kCutoff, 0.6f);
    // The value is read back from the module so that it equals the voice's target exactly; a
    // rounded literal could start a glide.
    voice->handleParameterChange(XPanderFilterEffect::kRez, rig.module->getParameter(XPanderFilterEffect::kRez));
    EXPECT_TRUE(voice->cutoff.settled);
    EXPECT_TRUE(voice->rez.settled);
    XPanderRig::render(*voice, std::vector<float>(32, 0.0f));
    EXPECT_EQ(voice->filter.G, filterBefore.G);

    // A target within the threshold settles at the end of a call without frames.
    voice->morph.setTarget(voice->morph.current + 5e-7f);
    ASSERT_FALSE(voice->morph.settled);
    XPanderRig::render(*voice, {});
    EXPECT_TRUE(voice->morph.settled);
    EXPECT_EQ(voice->morph.current, voice->morph.target);
}

TEST(XPanderVoice, ARestartLeavesNothingOfThePreviousSound) {
    XPanderRig first, second;
    for (XPanderRig* rig : {&first, &second}) {
        rig->module->setParameter(XPanderFilterEffect::kRez, 0.9f);
        rig->module->setParameter(XPanderFilterEffect::kModeA, 9.0f / 11);
    }
    Voice* used = first.start();
    Voice* fresh = second.start();
    ASSERT_NE(used, nullptr);
    ASSERT_NE(fresh, nullptr);
    XPanderRig::render(*used, tone(5000, 3.0f, 97.0f));
    // This change goes to the voice alone; the module keeps its own morph value. start() must
    // therefore take the parameters from the module again, besides clearing what the loud tone
    // left in the filter.
    used->handleParameterChange(XPanderFilterEffect::kMorph, 0.7f);
    used->start();
    const std::vector<float> x = tone(2000, 0.6f, 660.0f, 0.3f);
    EXPECT_EQ(XPanderRig::render(*used, x), XPanderRig::render(*fresh, x));
}

// Model 2 at Rez 1, cutoff 100 Hz, no smoothing, fully wet.
XPanderVoice<2, 0, 2>* startFold(XPanderRig& rig, float rez) {
    // The settings and parameters must be in place before start(), which rebuilds the voice and
    // reads them. With smoothing times of 0, later Cutoff and Rez changes act without a glide. The
    // result is null if the options built another voice type.
    rig.settings().distortionModel = 2;
    rig.settings().cutoffSmoothingTimeMs = 0.0f;
    rig.settings().rezSmoothingTimeMs = 0.0f;
    rig.module->setParameter(3, 1.0f);
    rig.module->setParameter(XPanderFilterEffect::kCutoff, cutoffValueOf(100.0f));
    rig.module->setParameter(XPanderFilterEffect::kRez, rez);
    return rig.start<2, 0, 2>();
}

TEST(XPanderVoice, TheFoldModelsRunawayIsCaughtAndTheFilterRecovers) {
    // The plain arithmetic runs away.
    {
        // The bare core is driven without a voice, so nothing limits the runaway here; the bound
        // checked further down comes from the voice.
        XPanderCore<2, 0, 2> core;
        core.clear();
        core.setCoefficients(1.0f, 100.0f / 44100.0f);
        const std::vector<float> x = tone(150, 4.0f, 100.0f);
        float largest = 0.0f;
        for (float v : x) {
            const float y = core.process(StereoFloat(v), XPanderFilterEffect::kModeTable[0])[0];
            // Comparisons with NaN are false, so a non-finite output is turned into infinity. From
            // then on the maximum stays infinite and passes the test below.
            largest = std::isfinite(y) ? std::max(largest, std::fabs(y)) : INFINITY;
        }
        EXPECT_GT(largest, 1e6f);
    }
    XPanderRig rig;
    auto* voice = startFold(rig, 1.0f);
    ASSERT_NE(voice, nullptr);
    const std::vector<float> loud = tone(512, 4.0f, 100.0f);
    // 861 blocks of 512 samples make about ten seconds. The phase is taken from the absolute
    // sample index, so the tone runs on without jumps between blocks.
    for (int block = 0; block < 10 * 44100 / 512; ++block) {
        std::vector<float> x(512);
        for (size_t n = 0; n < x.size(); ++n)
            x[n] =
                4.0f * std::sin(6.2831853f * 100.0f * static_cast<float>(block * 512 + static_cast<int>(n)) / 44100.0f);
        for (float y : XPanderRig::render(*voice, x))
            ASSERT_TRUE(std::isfinite(y) && std::fabs(y) <= 8.0f) << block << " " << y;
    }
    // A small signal afterwards comes out as from a fresh filter.
    voice->handleParameterChange(XPanderFilterEffect::kRez, 0.5f);
    XPanderRig other;
    auto* fresh = startFold(other, 0.5f);
    ASSERT_NE(fresh, nullptr);
    const std::vector<float> small(22050, 1e-3f);
    const std::vector<float> recovered = XPanderRig::render(*voice, small);
    const std::vector<float> expected = XPanderRig::render(*fresh, small);
    EXPECT_NEAR(recovered.back(), expected.back(), 1e-9f);
    // Without this, two silent outputs would also count as a recovery.
    EXPECT_GT(expected.back(), 5e-4f);
}

TEST(XPanderVoice, TheGuardLeavesABoundedFoldBitForBit) {
    XPanderRig rig;
    auto* voice = startFold(rig, 1.0f);
    ASSERT_NE(voice, nullptr);
    XPanderCore<2, 0, 2> core;
    core.clear();
    // The coefficients come from the voice's own targets, because recomputing them could differ in
    // the last bit and break the exact comparison.
    core.setCoefficients(voice->rez.target, voice->cutoff.target);
    const std::vector<float> x = tone(44100, 1.0f, 100.0f);
    const std::vector<float> out = XPanderRig::render(*voice, x);
    float largest = 0.0f;
    for (size_t n = 0; n < x.size(); ++n) {
        const StereoFloat in(x[n]);
        const StereoFloat y = core.process(in, XPanderFilterEffect::kModeTable[0]);
        // The fully wet mix is written out because in + 1 * (y - in) may round differently from y.
        ASSERT_EQ(out[n], (in + StereoFloat(1.0f) * (y - in))[0]) << n;
        largest = std::max(largest, std::fabs(y[0]));
    }
    // Confirms that the unguarded fold stays bounded at amplitude 1, so the exact match describes
    // a signal the guard has no need to touch.
    EXPECT_LT(largest, 1.0f);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
