/*
 * Checks the TuningReference as a pass-through when off and as a tone generator when on. Pitch is
 * tested twice, from the phase increment after prepare and from the rendered sound, so a fault can
 * be placed in the tuning sum or in the oscillator. The switching test works without prepare,
 * because the level has to glide from silence.
 */
#include "dsp/effects/utility/TuningReference.h"

#include <cmath>
#include <gtest/gtest.h>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// The quarter step keeps the value on the intended note whether it is truncated or rounded: 69
// becomes 69.25/127, which scales back to 69.25.
float noteValue(int note) {
    return (static_cast<float>(note) + 0.25f) / 127.0f;
}

// Positive when `hz` is sharp; an octave is 1200. The 0.05 allowed below is about 0.013 Hz at 440
// Hz.
double cents(double hz, double expected) {
    return 1200.0 * std::log2(hz / expected);
}

TEST(TuningReferenceUtility, OffPassesTheInputBitExact) {
    LibraryEffectRig<TuningReference> rig;
    const StereoSignal in = StereoSignal::noise(4096, 0.8f);
    const StereoSignal out = rig.run(in, 64, 5);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(TuningReferenceUtility, ToneFrequencies) {
    const struct {
        float reference;
        int note;
        double hz;
    } cases[] = {{0.5f, 69, 440.0}, {0.0f, 69, 400.0}, {1.0f, 69, 480.0}, {0.5f, 81, 880.0}, {0.5f, 57, 220.0}};
    for (const auto& c : cases) {
        LibraryEffectRig<TuningReference> rig;
        rig.set(TuningReference::kReference, c.reference);
        rig.set(TuningReference::kNote, noteValue(c.note));
        rig.set(TuningReference::kTone, 1.0f);
        rig.prepare();
        // The phase advances by 2 per cycle, hence the division: 440 Hz is an increment of about
        // 0.01995.
        EXPECT_NEAR(0.0, cents(rig.effect.getPhaseIncrement() * 44100.0 / 2.0, c.hz), 0.05) << c.hz;
        const StereoSignal out = rig.silence(44100);
        // Measures the second half of the second, after the tone has faded in.
        const double measured = zorv::test::pitchOf(out.left, 22050, 22050, 44100.0);
        EXPECT_NEAR(0.0, cents(measured, c.hz), 0.05) << c.hz;
    }
}

TEST(TuningReferenceUtility, PropertySwitchesTheToneAndTogglingFades) {
    LibraryEffectRig<TuningReference> rig;
    const float one = 1.0f;
    EXPECT_TRUE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zz")), &one, sizeof one));
    EXPECT_FALSE(rig.effect.setProperty(static_cast<uint64_t>(fourCharCode("Q6zy")), &one, sizeof one));
    EXPECT_EQ(1.0f, rig.effect.getParameter(TuningReference::kTone));
    EXPECT_FLOAT_EQ(1.3f * 0.25f, rig.effect.getLevelTarget());

    // On from silence, then off: the level glides, so no sample jumps further than the tone's
    // own steepest step (2π f/rate of its peak).
    StereoSignal out = rig.silence(8820);
    rig.set(TuningReference::kTone, 0.0f);
    const StereoSignal after = rig.silence(8820);
    // Joined into one signal so that the loop also checks the step across the moment of switching
    // off.
    out.left.insert(out.left.end(), after.left.begin(), after.left.end());
    // About 0.025 a sample. The 0.4 lies above the level target of 0.325, which leaves room for
    // the glide's own movement.
    const float steepest = 2.0f * 3.1415927f * 440.0f / 44100.0f * 0.4f;
    EXPECT_LT(std::fabs(out.left[0]), 0.01f);
    for (size_t i = 1; i < out.left.size(); ++i)
        ASSERT_LT(std::fabs(out.left[i] - out.left[i - 1]), steepest) << i;
    EXPECT_LT(std::fabs(out.left.back()), 1e-3f);
}

} // namespace ZORV_TEST_FILE
