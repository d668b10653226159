// The SH101 filter module rendered through a layer voice: the voice class the settings choose,
// texts and typed values, the settings and their repairs, DC and noise, self-oscillation,
// dry/wet, the glides, the response, the top cutoff at one sub-step and the shared noise.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <typeinfo>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "dsp/core/kernels/VSimd.h"
#include "dsp/instruments/sh101/Sh101Filter.h"
#include "engine/modules/filters/DvkSh101Filter.h"
#include "engine/modules/filters/DvkSh101FilterVoice.h"
#include "framework/core/TuningScale.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkSh101Filter;
// Shorthand for the voice instantiations that the settings select: a two-lane float kernel with N
// sub-steps per sample, and B for the polynomial cutoff instead of the exact one. The voices are
// told apart by their C++ type, so both arguments must match exactly.
template <int N, bool B>
using Sh101Voice = DvkSh101Filter::Voice<Vantor::Q6Z::SH101::Sh101Filter<Halvern::Dsp::VSimd<float, 2>, N, B>>;

class Sh101Filter : public ::testing::Test {
protected:
    FilterLayerFixture host{"@SH101F"};
    // Unchecked cast and dereference: host.filter is null when the layer could not make the
    // module, which is why the first test asserts it before any other access.
    DvkSh101Filter& sh101() { return *static_cast<DvkSh101Filter*>(host.filter); }
    // Overwrites the result on each visit, so this yields the last voice visited, or null when the
    // module has no voices.
    Dvk::DvkPlugin::DvkVoice* anyVoice() {
        Dvk::DvkPlugin::DvkVoice* found = nullptr;
        sh101().forEachVoice([&](Dvk::DvkPlugin::DvkVoice& v) { found = &v; });
        return found;
    }
    // Null after setOversample picks another class, because the cast matches the default one
    // alone. Fetch it anew after a rebuild instead of keeping the pointer.
    Sh101Voice<2, true>* voice() { return dynamic_cast<Sh101Voice<2, true>*>(anyVoice()); }
    // The sub-step count and the cutoff method are template arguments of the voice, so changed
    // settings need newly built voices, not just new field values.
    void setOversample(int64_t amount, bool approx) {
        sh101().getSh101Settings().oversample = amount;
        sh101().getSh101Settings().cutoffApproximation = approx;
        sh101().rebuildVoices(false, true);
    }
};

TEST_F(Sh101Filter, SettingsChooseTheVoiceClass) {
    ASSERT_NE(host.filter, nullptr);
    EXPECT_EQ(sh101().getNumParameters(), 8);
    EXPECT_NE(voice(), nullptr);  // defaults: N = 2, polynomial
    struct Case {
        int64_t oversample;
        bool approx;
        const std::type_info& type;
    };
    // The setting is an exponent: 0, 1 and 2 give 1, 2 and 4 sub-steps. The sixth combination, 1
    // with the polynomial, is the default checked above.
    for (const Case& c : {Case{0, true, typeid(Sh101Voice<1, true>)}, Case{0, false, typeid(Sh101Voice<1, false>)},
                          Case{1, false, typeid(Sh101Voice<2, false>)}, Case{2, true, typeid(Sh101Voice<4, true>)},
                          Case{2, false, typeid(Sh101Voice<4, false>)}}) {
        setOversample(c.oversample, c.approx);
        const Dvk::DvkPlugin::DvkVoice* v = anyVoice();
        ASSERT_NE(v, nullptr);
        EXPECT_EQ(typeid(*v), c.type) << c.oversample << " " << c.approx;
    }
    // No voice class: no voices, and the layer's sound passes.
    setOversample(3, true);
    EXPECT_EQ(sh101().createVoiceManager(), nullptr);
    const std::vector<float> out = host.run(sine(300.0, 44100.0, 2048, 0.5));
    const std::vector<float> in = sine(300.0, 44100.0, 2048, 0.5);
    for (size_t i = 0; i < in.size(); i += 97)
        EXPECT_NEAR(out[i], in[i] * host.layerGain, 1e-5f) << i;
}

TEST_F(Sh101Filter, TextsAndTypedValues) {
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // The scale is exponential, so the middle of the knob is the geometric mean of the ends: the
    // square root of 16.35 x 25090 is about 640, shown as 641 Hz. The last case shows that Rez
    // reads as a percentage.
    for (const Case& c : {Case{5, 0.5f, "641 Hz"}, Case{5, 0.0f, "16 Hz"}, Case{5, 1.0f, "25.09 kHz"},
                          Case{6, 0.5f, "50 %"}})
        EXPECT_EQ(sh101().getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    EXPECT_NEAR(sh101().cutoffToFrequency(0.5f), 640.75f, 0.01f);
    // Worked backwards: 1000 Hz is 0.642 octaves above 640.75 Hz and the whole range spans 10.58
    // octaves, so the value is 0.5 + 0.642 / 10.58 = 0.561.
    EXPECT_NEAR(sh101().normalizeDisplayValue(DvkSh101Filter::kCutoff, 1000.0f), 0.561f, 0.001f);
    for (float v : {0.1f, 0.5f, 0.77f})
        EXPECT_NEAR(sh101().normalizeDisplayValue(DvkSh101Filter::kCutoff, sh101().cutoffToFrequency(v)), v, 1e-4f);
    // The texts do not depend on the rate.
    FilterLayerFixture fast("@SH101F", 96000.0f);
    EXPECT_EQ(fast.filter->getParameterDisplay(5, 0.5f), "641 Hz");
}

TEST_F(Sh101Filter, SettingsRoundTripDefaultsAndRepairs) {
    auto& s = sh101().getSh101Settings();
    picojson::value settings;
    // Each value differs from its default, so a field that is not saved or not loaded shows up.
    // The texts can be compared because picojson keeps object keys sorted, whatever order they
    // were written in.
    ASSERT_TRUE(picojson::parse(settings, R"({"oversample":2,"cutoffOffset":0,"cutoffApproximation":false,)"
                                          R"("cutoffSmoothingTimeMs":5,"rezSmoothingTimeMs":0,"xfadeSmoothingTimeMs":7})")
                    .empty());
    s.setState(settings);
    picojson::value saved;
    s.getState(saved);
    EXPECT_EQ(saved.serialize(), settings.serialize());

    struct Case {
        const char* json;
        int64_t oversample;
        float offset, cutoffMs, rezMs, xfadeMs;
    };
    // The cases share one settings object, which still holds the values of the round trip. The
    // empty object therefore proves that setState puts absent fields back to their defaults
    // instead of leaving them as they were.
    for (const Case& c : {
             Case{"{}", 1, 12.0f, 50.0f, 20.0f, 20.0f},
             // Negative times read as no glide; an absurd offset and wrong types keep the defaults.
             Case{R"({"cutoffSmoothingTimeMs":-10,"rezSmoothingTimeMs":-0.5,"xfadeSmoothingTimeMs":-1e-3})", 1, 12.0f,
                  0.0f, 0.0f, 0.0f},
             Case{R"({"cutoffOffset":1e30,"oversample":"2","cutoffSmoothingTimeMs":"5","xfadeSmoothingTimeMs":[]})", 1,
                  12.0f, 50.0f, 20.0f, 20.0f},
             Case{R"({"cutoffOffset":-24,"oversample":0})", 0, -24.0f, 50.0f, 20.0f, 20.0f},
         }) {
        ASSERT_TRUE(picojson::parse(settings, c.json).empty()) << c.json;
        s.setState(settings);
        EXPECT_EQ(s.oversample, c.oversample) << c.json;
        EXPECT_TRUE(s.cutoffApproximation) << c.json;
        EXPECT_EQ(s.cutoffOffset, c.offset) << c.json;
        EXPECT_EQ(s.cutoffSmoothingTimeMs, c.cutoffMs) << c.json;
        EXPECT_EQ(s.rezSmoothingTimeMs, c.rezMs) << c.json;
        EXPECT_EQ(s.xfadeSmoothingTimeMs, c.xfadeMs) << c.json;
    }
}

TEST_F(Sh101Filter, WithoutResonanceDcPassesAndNothingIsAdded) {
    sh101().setParameter(DvkSh101Filter::kRez, 0.0f);
    // The fixture clears the filter before the signal starts, so the output has to rise to the DC
    // level first. 16384 samples are about 0.37 s, and the last one is compared.
    const std::vector<float> dc = host.run(std::vector<float>(16384, 0.5f));
    EXPECT_NEAR(dc.back() / host.layerGain, 0.5f, 1e-4f);
    const std::vector<float> silence = host.run(std::vector<float>(4096, 0.0f));
    // Exact zero, not a tolerance: at zero resonance even a tiny share of the noise would fail
    // here.
    for (float v : silence)
        ASSERT_EQ(v, 0.0f);
}

TEST_F(Sh101Filter, FullResonanceSelfOscillatesFromTheNoiseHalfDecays) {
    sh101().setParameter(DvkSh101Filter::kRez, 1.0f);
    // The input is silent, so what sounds comes from the filter itself. Measuring from sample
    // 22050 leaves out the first half second, in which the oscillation builds up. -40 dB is an RMS
    // of 0.01 and -60 dB one of 0.001.
    EXPECT_GT(rmsDb(host.run(std::vector<float>(44100, 0.0f)), 22050), -40.0);
    sh101().setParameter(DvkSh101Filter::kRez, 0.5f);
    EXPECT_LT(rmsDb(host.run(std::vector<float>(44100, 0.0f)), 22050), -60.0);
}

TEST_F(Sh101Filter, DryWetZeroPassesTheInput) {
    sh101().setParameter(Dvk::DvkEffect::kDryWetParameter, 0.0f);
    const std::vector<float> in = sine(200.0, 44100.0, 2048, 0.7);
    const std::vector<float> out = host.run(in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(out[i], in[i] * host.layerGain, 1e-6f) << i;
}

TEST_F(Sh101Filter, GlidesLandOnTheirTargetsAndTheCrossfadeCanSwitchAtOnce) {
    ASSERT_NE(voice(), nullptr);
    host.run(std::vector<float>(64, 0.0f));
    // 50 ms at 44.1 kHz are 2205 samples, so the coefficient is exp(-2 pi / 2205), about 0.99715
    // per sample.
    EXPECT_FLOAT_EQ(voice()->cutoffSmoother.coefficient, std::exp(-6.2831855f / 2205.0f));
    sh101().setParameter(DvkSh101Filter::kCutoff, 0.8f);
    // The new cutoff reaches the voice while it renders, so the target is read after this block.
    // The note is not released, which keeps the voice running for the rest of the test.
    host.audio.render(128, {LayerAudioFixture::midi(0x90, 60, 100)}, 128);
    const float target = voice()->cutoffSmoother.target;
    ASSERT_FALSE(voice()->cutoffSmoother.settled);
    // Render call by call: the first call that ends within 0.2 % of the jump lands exactly, about
    // 50 ms x ln(500) / 2 pi later.
    int calls = 0;
    // The limit of 400 calls, about 0.58 s, makes a glide that never settles fail instead of
    // hanging. The expected 49.5 ms are about 34 calls.
    for (; calls < 400 && !voice()->cutoffSmoother.settled; ++calls)
        host.audio.render(64, {}, 64);
    EXPECT_TRUE(voice()->cutoffSmoother.settled);
    EXPECT_NEAR(calls * 64 / 44.1, 50.0 * std::log(500.0) / 6.2831855, 5.0);
    EXPECT_EQ(voice()->cutoffSmoother.current, target);

    // With no crossfade time the mix must arrive within one block of 64 samples. At 20 ms the same
    // switch takes about 870 samples, so one block later it must still be moving.
    sh101().getSh101Settings().xfadeSmoothingTimeMs = 0.0f;
    sh101().notifySettingsChanged();
    sh101().setParameter(DvkSh101Filter::kTwelveDb, 1.0f);
    host.audio.render(64, {}, 64);
    EXPECT_TRUE(voice()->mixSmoother.settled);
    EXPECT_EQ(voice()->mixSmoother.current, 1.0f);
    sh101().getSh101Settings().xfadeSmoothingTimeMs = 20.0f;
    sh101().notifySettingsChanged();
    sh101().setParameter(DvkSh101Filter::kTwelveDb, 0.0f);
    host.audio.render(64, {}, 64);
    EXPECT_FALSE(voice()->mixSmoother.settled);
}

TEST_F(Sh101Filter, SettingsFromAStateClearEveryVoice) {
    ASSERT_NE(voice(), nullptr);
    sh101().setParameter(DvkSh101Filter::kRez, 1.0f);
    // The source still holds the short impulse from the fixture's constructor, which excites the
    // filter at full resonance. The assertion below makes sure there is state to clear; without it
    // the zero checks could pass on a filter that never ran.
    host.audio.render(4096, {LayerAudioFixture::midi(0x90, 60, 100)}, 256);
    ASSERT_NE(voice()->kernel.low1[0], 0.0f);
    picojson::value settings;
    ASSERT_TRUE(picojson::parse(settings, R"({"cutoffSmoothingTimeMs":10})").empty());
    sh101().getSettings()->setState(settings);
    sh101().notifySettingsChanged();
    EXPECT_EQ(voice()->kernel.low1[0], 0.0f);
    EXPECT_EQ(voice()->kernel.band2[1], 0.0f);
    EXPECT_EQ(voice()->kernel.feedback[0], 0.0f);
}

TEST_F(Sh101Filter, ResponseIsTheTwoStepExactKernelWhateverTheSettings) {
    // Gives the voices one sub-step and the polynomial, the opposite of the kernel compared below,
    // so a response that followed the settings would differ.
    setOversample(0, true);
    for (float rez : {0.2f, 1.0f}) {
        sh101().setParameter(DvkSh101Filter::kRez, rez);
        sh101().setParameter(DvkSh101Filter::kTwelveDb, 0.4f);
        std::vector<float> response(512, 0.0f);
        sh101().computeResponse(response);
        // A new kernel for each resonance starts from zero state, as an impulse response must. Its
        // cutoff is in cycles per sample: 640.75 / 44100 is about 0.0145. The 0.5 has to equal the
        // module's default Cutoff, which this test leaves alone.
        Vantor::Q6Z::SH101::Sh101Filter<float, 2, false> k;
        k.setCoefficients(sh101().cutoffToFrequency(0.5f) * sh101().getSamplePeriod(), rez);
        EXPECT_EQ(k.k, 2.0f - 2.0f * rez);
        // The impulse goes in at 2.65 and the output is scaled by 1 / 2.65, so the result is the
        // response to a unit impulse at that drive. Likewise 1.8181818 is 1 / 0.55.
        for (size_t n = 0; n < response.size(); ++n)
            ASSERT_FLOAT_EQ(response[n], k.process(n == 0 ? 2.65f : 0.0f, 0.55f, 1.8181818f, 0.4f) * 0.37735847f) << n;
    }
    // The version tells when the displayed curve is out of date. Dry/wet is not part of the
    // response and must leave it alone, while the 12 dB mix must raise it by exactly one.
    const auto before = sh101().waveformVersion;
    sh101().setParameter(Dvk::DvkEffect::kDryWetParameter, 0.3f);
    EXPECT_EQ(sh101().waveformVersion, before);
    sh101().setParameter(DvkSh101Filter::kTwelveDb, 0.9f);
    EXPECT_EQ(sh101().waveformVersion, before + 1);
}

TEST_F(Sh101Filter, TopCutoffAtOneSubStepStaysFinite) {
    setOversample(0, true);
    // The top cutoff, 25.09 kHz, lies above half the sample rate of 44.1 kHz, and one sub-step
    // leaves the kernel its largest step. The bound of 100 also catches output that grows without
    // yet overflowing.
    sh101().setParameter(DvkSh101Filter::kCutoff, 1.0f);
    for (float rez : {0.0f, 1.0f}) {
        sh101().setParameter(DvkSh101Filter::kRez, rez);
        for (float v : host.run(sine(5000.0, 44100.0, 8192, 0.9)))
            ASSERT_TRUE(std::isfinite(v) && std::fabs(v) < 100.0f) << v;
    }
}

TEST(EngineNoise, TheSharedSequenceStartsWhereItAlwaysHas) {
    // The generator state is global, so it is put back at the end for the tests that run later.
    // The checks use EXPECT because a failing ASSERT would return before the restore.
    const uint64_t saved = Halvern::Dsp::getRandomState();
    Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
    const float expected[] = {0.298279f, -0.356750f, 0.279938f, -0.954681f};
    for (float e : expected)
        EXPECT_NEAR(Halvern::Dsp::randomBipolar(), e, 1e-6f);
    Halvern::Dsp::setRandomState(saved);
}

} // namespace
} // namespace zorv::test
