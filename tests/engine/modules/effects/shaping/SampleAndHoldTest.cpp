// The sample and hold: the first capture of a fresh voice, periods of a sample or less, the
// hold period from the note, "Sub", "Base", "Coarse" and the pitch bend of the voice's channel
// (direct and the layer's smoothed one), the texts, the oversampled path's delay, a countdown
// that survives a restart, the settings, and allocation-free rendering.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/effects/shaping/SampleAndHoldEffect.h"
#include "engine/modules/effects/shaping/SampleAndHoldVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::SampleAndHoldEffect;
using Rig = ShapingRig<SampleAndHoldEffect>;

// Each sample has a value of its own and none is zero, so a held output tells exactly which input
// sample was captured: 0.003 is input 2.
std::vector<float> counting(size_t length) {
    std::vector<float> x(length);
    for (size_t n = 0; n < length; ++n)
        x[n] = 0.001f * static_cast<float>(n + 1);
    return x;
}

// Kept apart from the fixture so that a test can build a second, untouched module beside its own.
struct HoldRun {
    Rig rig;
    SampleAndHoldEffect& module() { return *rig.module; }
    SampleAndHoldEffect::Voice* start(float dryWet = 1.0f) {
        // Parameter 3 is the dry/wet mix. It is set before the voice starts, because the voice
        // takes the module's parameters at its start.
        module().setParameter(3, dryWet);
        SampleAndHoldEffect::Voice* voice = rig.startVoice();
        EXPECT_NE(voice, nullptr);
        return voice;
    }
    // Follows the played note; the voice plays `note` on `channel`.
    SampleAndHoldEffect::Voice* startOnNote(int32_t channel, int32_t note, float dryWet = 1.0f) {
        module().getHoldSettings().followNotesPitch = true;
        SampleAndHoldEffect::Voice* voice = start(dryWet);
        if (voice != nullptr) {
            // The rig has already started the shared voice with note 60 on channel 0; this hands
            // it the note and channel under test.
            voice->noteOn(channel, note, 100);
            // Rendering no samples lets the voice bring its period up to date without using up any
            // of the countdown, so tests can read holdPeriod at once.
            Rig::render(*voice, {});
        }
        return voice;
    }
};

struct SampleAndHold : ::testing::Test, HoldRun {};

TEST_F(SampleAndHold, AFreshVoiceCapturesItsFirstSampleThenOncePerPeriod) {
    module().setParameter(SampleAndHoldEffect::kBase, 0.0f); // note 0: 8.18 Hz
    SampleAndHoldEffect::Voice* voice = start();
    ASSERT_NE(voice, nullptr);
    voice->holdPeriod = 2.5f; // captures at 0, 2, 5, 7, 10 (the rest carries over)
    // With both flags cleared, the next render keeps the period written by hand instead of working
    // it out again from Base.
    voice->periodDirty = voice->ratioDirty = false;
    const std::vector<float> out = Rig::render(*voice, counting(11));
    // The captures fall at the whole part of each multiple of 2.5 (0, 2.5, 5, 7.5, 10), so the
    // holds last 2, 3, 2, 3 samples in turn. Dropping the fraction at a capture would make them
    // all equal.
    const float x[] = {1, 1, 3, 3, 3, 6, 6, 8, 8, 8, 11};
    for (size_t n = 0; n < out.size(); ++n)
        EXPECT_FLOAT_EQ(out[n], 0.001f * x[n]) << n;
}

TEST_F(SampleAndHold, PeriodsOfOneSampleOrLessPassTheInput) {
    module().setParameter(SampleAndHoldEffect::kBase, 1.0f);
    module().setParameter(SampleAndHoldEffect::kCoarse, 1.0f); // 12.5 kHz x 4: 50 kHz at 48 kHz
    SampleAndHoldEffect::Voice* voice = start(0.7f);
    ASSERT_NE(voice, nullptr);
    const std::vector<float> x = counting(300);
    // The comparison is exact although the mix is 0.7: where the wet sample equals the dry one,
    // the blend may not add even a rounding error.
    EXPECT_EQ(Rig::render(*voice, x), x);
    EXPECT_LT(voice->holdPeriod, 1.0f);
    EXPECT_EQ(voice->coarseSemitones, 24.0f);

    // Note 255 holds far above any rate: every sample is captured.
    HoldRun other;
    // Note 255 is 15.5 octaves above 440 Hz, about 20.4 MHz, so the period is near 0.002 samples.
    SampleAndHoldEffect::Voice* top = other.startOnNote(0, 255, 0.4f);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(Rig::render(*top, x), x);
}

TEST_F(SampleAndHold, HoldPeriodFromNoteSubAndBase) {
    module().setParameter(SampleAndHoldEffect::kSub, 1.0f / 3.0f);
    SampleAndHoldEffect::Voice* voice = startOnNote(0, 69);
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->baseFrequency, 440.0f);
    // One third of Sub's range is its first step, an octave down: 48000 / 440 = 109.09 samples,
    // doubled to 218.18.
    EXPECT_NEAR(voice->holdPeriod, 218.18f, 0.005f);

    HoldRun notFollowing;
    SampleAndHoldEffect::Voice* base = notFollowing.start();
    ASSERT_NE(base, nullptr);
    // Base 0.5 lies at note 63.5. The frequency is the plain mean of the two neighbours, (311.13 +
    // 329.63) / 2 = 320.38 Hz, not the equal-tempered 320.24 Hz, which the tolerance would reject.
    EXPECT_NEAR(base->baseFrequency, 320.38f, 0.01f);
    std::string note64;
    notFollowing.module().formatMidiNote(64, note64);
    // The text shows a whole note, so 63.5 rounds up to 64 although the frequency stays between
    // the notes.
    EXPECT_EQ(notFollowing.module().getParameterDisplay(SampleAndHoldEffect::kBase, 0.5f), note64);
}

TEST_F(SampleAndHold, Texts) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Values outside 0 to 1 are clamped: 1.7 reads like 1.0 and -2.0 like 0.0. The bipolar
    // parameters are centred on 0.5, so for parameter 7 the value 0.75 gives 0.75 x 24 - 12 = 6.
    const Case cases[] = {
        {5, 0.0f, "0"},  {5, 0.5f, "-2"},         {5, 1.0f, "-3"},       {5, 1.7f, "-3"},  {5, -2.0f, "0"},
        {7, 1.0f, "12"}, {7, 0.75f, "6"},         {7, 0.5f, "0"},        {7, 0.0f, "-12"}, {8, 0.0f, "-50"},
        {8, 1.0f, "50"}, {9, 0.0f, "-24.000000"}, {9, 0.5f, "0.000000"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(module().getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_EQ(module().getNumParameters(), 10);
    for (int32_t i = 5; i < 10; ++i)
        EXPECT_EQ(module().isParameterBipolar(i), i >= 7) << i;
    // The factors match the octaves in the texts: "-2" is a quarter of the frequency and "-3" an
    // eighth.
    EXPECT_EQ(SampleAndHoldEffect::kSubFactors[SampleAndHoldEffect::subIndex(0.5f)], 0.25f);
    EXPECT_EQ(SampleAndHoldEffect::kSubFactors[SampleAndHoldEffect::subIndex(1.0f)], 0.125f);
}

TEST_F(SampleAndHold, PitchBendOfTheVoicesChannelOnly) {
    // The two ranges differ so that using the wrong one for a direction shows up in the ratios
    // below.
    rig.instrument.bendUp = 2;
    rig.instrument.bendDown = 12;
    module().getHoldSettings().followPitchBend = true;
    SampleAndHoldEffect::Voice* voice = startOnNote(1, 69);
    ASSERT_NE(voice, nullptr);
    const float period = voice->holdPeriod;
    // The voice plays on channel 1, so a full bend of channel 0 must leave its period exactly as
    // it was.
    module().pitchBend(0, 1.0f);
    Rig::render(*voice, {});
    EXPECT_EQ(voice->holdPeriod, period);
    module().pitchBend(1, 1.0f);
    Rig::render(*voice, {});
    // A bend up raises the hold frequency and so shortens the period: 2 semitones divide it by
    // about 1.122.
    EXPECT_NEAR(period / voice->holdPeriod, std::exp2(2.0f / 12.0f), 1e-6f);
    module().pitchBend(1, 0.0f);
    Rig::render(*voice, {});
    // The full bend down is 12 semitones, an octave, which doubles the period.
    EXPECT_NEAR(period / voice->holdPeriod, 0.5f, 1e-6f);
    module().pitchBend(1, 0.5f); // the centre: the down range, 0 semitones
    EXPECT_EQ(module().getPitchBendSemitones(1), 0.0f);
    EXPECT_EQ(module().getPitchBendRatio(1), 1.0f);

    // In a layer the smoothed bend replaces the direct one at the next control block.
    FakeLayer layer(&rig.instrument);
    module().setLayer(&layer);
    layer.smoothedBends[1] = -12.0f;
    // Taken directly, this bend would be +2 semitones; after the refresh the layer's -12 must have
    // won.
    module().pitchBend(1, 1.0f);
    module().refresh();
    EXPECT_EQ(module().getPitchBendSemitones(1), -12.0f);
    EXPECT_EQ(module().getPitchBendRatio(1), 0.5f);
    EXPECT_EQ(module().getPitchBendSemitones(0), 0.0f);
    // The layer is a local that ends before the rig stops the module, so the module must let go of
    // its pointer here.
    module().setLayer(nullptr);
}

TEST_F(SampleAndHold, OversampledCapturesComeOutDecimatedAndLate) {
    module().getHoldSettings().oversample = true;
    SampleAndHoldEffect::Voice* voice = startOnNote(0, 255);
    ASSERT_NE(voice, nullptr);
    // With so short a period the hold adds no steps of its own, and the impulse below measures the
    // oversampling chain alone.
    ASSERT_LE(voice->holdPeriod, 0.25f);
    std::vector<float> x(32, 0.0f);
    x[0] = 1.0f;
    const std::vector<float> out = Rig::render(*voice, x);
    double sum = 0.0, moment = 0.0;
    for (size_t n = 0; n < out.size(); ++n) {
        sum += out[n];
        moment += static_cast<double>(n) * out[n];
    }
    EXPECT_NEAR(sum, 1.0, 1e-6);
    // The impulse response's centre of gravity is its mean delay in frames; the sum of 1 before it
    // shows that a constant keeps its level.
    EXPECT_NEAR(moment / sum, 4.125, 1e-6);
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u);
    // Switched on the running voice, so the direct path is measured too.
    module().getHoldSettings().oversample = false;
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 512), 0u);
}

TEST_F(SampleAndHold, TheCountdownSurvivesARestart) {
    module().setParameter(SampleAndHoldEffect::kBase, 0.0f);
    SampleAndHoldEffect::Voice* voice = start(0.5f);
    ASSERT_NE(voice, nullptr);
    voice->holdPeriod = 40.0f;
    voice->periodDirty = voice->ratioDirty = false;
    Rig::render(*voice, counting(30)); // captured at 0; 10 samples left
    const float left = voice->countdown;
    EXPECT_FLOAT_EQ(left, 10.0f);
    // The restart clears the held frame but must not touch the countdown.
    voice->start();
    voice->applyInitialModulation();
    EXPECT_EQ(voice->countdown, left);
    // The period is pinned again, so that the render does not depend on what the restart did to
    // it.
    voice->holdPeriod = 40.0f;
    voice->periodDirty = voice->ratioDirty = false;
    // The cleared frame holds until the countdown runs out: (1 - wet) x input.
    const std::vector<float> x = counting(12);
    const std::vector<float> out = Rig::render(*voice, x);
    for (size_t n = 0; n < 10; ++n)
        EXPECT_FLOAT_EQ(out[n], 0.5f * x[n]) << n;
    // The countdown has run out, so this sample is captured, and half dry plus half wet gives the
    // input back.
    EXPECT_FLOAT_EQ(out[10], x[10]);
}

TEST_F(SampleAndHold, SettingsReadBooleansOverDefaults) {
    auto& s = module().getHoldSettings();
    picojson::value value;
    ASSERT_TRUE(
        picojson::parse(value, R"({"oversample": true, "followNotesPitch": 1, "followPitchBend": true})").empty());
    EXPECT_TRUE(s.setState(value));
    EXPECT_TRUE(s.oversample.load());
    EXPECT_FALSE(s.followNotesPitch.load()); // not a boolean
    EXPECT_TRUE(s.followPitchBend.load());
    EXPECT_FALSE(s.useGlobalTuningScale.load());
    picojson::value written;
    s.getState(written);
    // picojson keeps an object's keys sorted, so the text has a fixed order and can be compared
    // whole.
    EXPECT_EQ(written.serialize(),
              R"({"followNotesPitch":false,"followPitchBend":true,"oversample":true,"useGlobalTuningScale":false})");
    // An empty object puts every missing key back to its default; oversample does not keep the
    // true set above.
    EXPECT_TRUE(s.setState(picojson::value(picojson::object())));
    EXPECT_FALSE(s.oversample.load());
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
