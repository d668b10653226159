// The convolver effect: parameters and their texts, settings (defaults, values kept as read, the older
// key), the engine choice, the impulse library, the impulse processing steps, the voices'
// routing and gains against a double-precision convolution, and the module's loads (format,
// throttled changes, states, reloads, paths that would leave the pack).
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/effects/convolution/BackgroundTwoStageConvolver.h"
#include "engine/modules/effects/convolution/ConvolverVoice.h"
#include "engine/modules/effects/convolution/ImpulseProcessing.h"
#include "tests/engine/modules/effects/convolution/ConvolverRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Conv::ConvolverEffect;
using Dvk::Conv::ConvolverSettings;
using Dvk::Conv::ConvolverVoice;
using Dvk::Conv::ImpulseRecipe;
using Dvk::Conv::ImpulseSettings;

// A parse error is recorded as a non-fatal failure with the text shown. The caller still gets
// whatever value was filled in, so a typing slip in a test's JSON is reported here and may cause
// further failures below.
picojson::value jsonOf(const std::string& text) {
    picojson::value v;
    EXPECT_TRUE(picojson::parse(v, text).empty()) << text;
    return v;
}

// A fixed seed gives the same samples on each run of a build, so the tolerances below do not
// flicker. Tests pass different seeds where two signals must not resemble each other, such as the
// left and right inputs.
std::vector<float> noise(size_t n, uint32_t seed, float level = 1.0f) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-level, level);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(random);
    return x;
}

// ---- parameters and settings ----------------------------------------------------------------

TEST(ConvolverParameters, NamesDefaultsAndTexts) {
    // No impulse is written before the module is created, so the library is empty and "Impulse1"
    // shows "---" whatever its value.
    ConvolverRig rig;
    rig.create();
    ConvolverEffect& fx = *rig.effect;
    EXPECT_EQ(fx.getNumParameters(), 23);
    EXPECT_EQ(fx.getTypeId(), "@Convolver");
    struct Text { int32_t index; float value; const char* text; };
    // The gain factor is 2^(2v - 1): 0 gives 0.5 (-6.0 dB), 0.5 gives 1 and 1 gives 2 (6.0 dB).
    // Times are a share of the longest time, which is 10 s by default, so an attack of 0.05 reads
    // 500 ms.
    const Text texts[] = {
        {ConvolverEffect::kFormat, 0.0f, "Single"}, {ConvolverEffect::kFormat, 1.0f, "Dual"},
        {ConvolverEffect::kGain, 0.0f, "-6.0 dB"}, {ConvolverEffect::kGain, 0.5f, "0.0 dB"},
        {ConvolverEffect::kGain, 1.0f, "6.0 dB"}, {ConvolverEffect::kStretch, 0.0f, "25 %"},
        {ConvolverEffect::kStretch, 0.5f, "100 %"}, {ConvolverEffect::kStretch, 1.0f, "400 %"},
        {ConvolverEffect::kHoldTime, 0.0f, "0.0 ms"}, {ConvolverEffect::kReleaseTime, 1.0f, "10.00 s"},
        {ConvolverEffect::kAttackTime, 0.05f, "500 ms"}, {ConvolverEffect::kImpulse1, 0.3f, "---"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(fx.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
    struct Name { int32_t index; const char* name; float value; };
    // The indices are plain numbers on purpose of the check: they pin each listed parameter to its
    // place. The texts above use the enumerators and would follow a parameter that moved.
    const Name names[] = {{5, "Format", 0.0f}, {6, "Gain", 0.5f}, {7, "Unused", 0.0f}, {12, "Reload Impulse", 0.0f},
                          {13, "Stretch", 0.5f}, {17, "Sustain Time", 1.0f}, {18, "Sustain", 1.0f},
                          {19, "Release Time", 1.0f}, {20, "VoicesReset", 0.0f}, {22, "Impulse2", 0.0f}};
    for (const Name& n : names) {
        EXPECT_EQ(fx.getParameterName(n.index), n.name);
        EXPECT_EQ(fx.getParameterDefault(n.index), n.value) << n.name;
        // Of these rows only "Stretch" (13) is bipolar. "Gain" has its neutral point at 0.5 too,
        // yet it is expected to answer false.
        EXPECT_EQ(fx.isParameterBipolar(n.index), n.index == 13) << n.name;
    }
}

// The values differ from the defaults and are read back into a second, fresh settings object, so a
// key that is skipped in either direction shows up as a default.
TEST(ConvolverSettingsTest, RoundTripOlderKeyAndKeptValues) {
    ConvolverSettings settings;
    ASSERT_TRUE(settings.setState(jsonOf(R"({"preserveStereo":true,"shortFFtSize":256,"longFFtSize":4096,
        "maxStretch":800,"attackMaxTime":2.5,"trimValueDB":-40,"normalizeMode":3})")));
    picojson::value saved;
    settings.getState(saved);
    ConvolverSettings again;
    ASSERT_TRUE(again.setState(saved));
    EXPECT_TRUE(again.preserveStereo.load());
    EXPECT_EQ(again.shortFFtSize, 256);
    EXPECT_EQ(again.longFFtSize, 4096);
    EXPECT_EQ(again.maxStretch, 800);
    EXPECT_EQ(again.maxTimes[ConvolverSettings::kAttackTime], 2.5);
    EXPECT_EQ(again.trimValueDB, -40.0);
    EXPECT_EQ(again.normalizeMode, 3);
    // The older key is read but not written again: a saved state carries "normalizeMode" alone.
    EXPECT_EQ(saved.get<picojson::object>().count("gainBeforeEnvelope"), 0u);

    struct Older { const char* text; int64_t mode; };
    // Where the older key is present it wins over "normalizeMode": true becomes mode 2 and false
    // mode 1, although both texts also ask for mode 5.
    for (const Older& o : {Older{R"({"gainBeforeEnvelope":true,"normalizeMode":5})", 2},
                           Older{R"({"gainBeforeEnvelope":false,"normalizeMode":5})", 1}}) {
        ASSERT_TRUE(settings.setState(jsonOf(o.text)));
        EXPECT_EQ(settings.normalizeMode, o.mode) << o.text;
    }

    // Values are kept as read (and saved so); the voices and the processing hold them where
    // they are used. Another JSON type keeps the default.
    struct Kept { const char* text; int64_t shortSize; int64_t longSize; int64_t stretch; double release; };
    // The same settings object reads these rows one after the other, so a key that is absent must
    // go back to its default. The third row shows it: the long size is 8192 again after the second
    // row left 9000000000.
    const Kept kept[] = {
        {R"({"shortFFtSize":0,"longFFtSize":0,"maxStretch":0,"releaseMaxTime":-3})", 0, 0, 0, -3.0},
        {R"({"shortFFtSize":100,"longFFtSize":9000000000,"maxStretch":99999,"releaseMaxTime":90})", 100, 9000000000,
         99999, 90.0},
        {R"({"shortFFtSize":-5,"releaseMaxTime":1e39})", -5, 8192, 400, 1e39},
        {R"({"releaseMaxTime":true,"attackMaxTime":"2"})", 128, 8192, 400, 10.0},
        {R"({"shortFFtSize":"big","longFFtSize":true,"maxStretch":null})", 128, 8192, 400, 10.0},
    };
    for (const Kept& k : kept) {
        ASSERT_TRUE(settings.setState(jsonOf(k.text)));
        EXPECT_EQ(settings.shortFFtSize, k.shortSize) << k.text;
        EXPECT_EQ(settings.longFFtSize, k.longSize) << k.text;
        EXPECT_EQ(settings.maxStretch, k.stretch) << k.text;
        EXPECT_EQ(settings.maxTimes[ConvolverSettings::kReleaseTime], k.release) << k.text;
        picojson::value written;
        settings.getState(written);
        // The state must carry the value as it was read, not the held one, so that loading and
        // saving a preset does not alter it. Here -5 is written as -5.
        EXPECT_EQ(written.get<picojson::object>()["shortFFtSize"].get<int64_t>(), k.shortSize) << k.text;
    }
    struct Held { int64_t shortSize, longSize, heldShort, heldLong, latency; };
    // Holding works in place on both sizes. 9000000000 comes down to 65536 and -5 comes up to 0,
    // while 100 stays 100. The latency block is then the largest power of two not above the held
    // short size, 64 for 100, and 1 when the size is 0.
    for (const Held h : {Held{100, 9000000000, 100, 65536, 64}, Held{-5, 512, 0, 512, 1}, Held{128, 8192, 128, 8192, 128}}) {
        int64_t a = h.shortSize, b = h.longSize;
        ConvolverSettings::holdBlockSizes(a, b);
        EXPECT_EQ(a, h.heldShort);
        EXPECT_EQ(b, h.heldLong);
        EXPECT_EQ(ConvolverSettings::latencyBlockFor(a), h.latency) << h.shortSize;
    }
}

// The engine is a template argument of the voice class, so the choice made from the settings can
// be read from the dynamic type of a started voice. Without two stages the voice holds a plain
// engine and has no background wrapper.
TEST(ConvolverSettingsTest, ThreeFlagsChooseTheSixEngines) {
    using namespace Dvk::Conv;
    // The type is held by reference because std::type_info cannot be copied; typeid results live
    // until the program ends.
    struct Case { bool twoStages, background, direct; const std::type_info& type; };
    const Case cases[] = {
        {true, true, true, typeid(ConvolverVoice<BackgroundTwoStageConvolver<DirectConvolver>>)},
        {true, true, false, typeid(ConvolverVoice<BackgroundTwoStageConvolver<FftConvolver>>)},
        {true, false, true, typeid(ConvolverVoice<TwoStageConvolver<DirectConvolver>>)},
        {true, false, false, typeid(ConvolverVoice<TwoStageConvolver<FftConvolver>>)},
        {false, true, true, typeid(ConvolverVoice<DirectConvolver>)},
        {false, false, false, typeid(ConvolverVoice<FftConvolver>)},
    };
    for (const Case& c : cases) {
        ConvolverRig rig;
        rig.create(std::string("{\"useTwoStagesConvolver\":") + (c.twoStages ? "true" : "false") +
                   ",\"useBackgroundThread\":" + (c.background ? "true" : "false") +
                   ",\"useDirectConvolver\":" + (c.direct ? "true" : "false") + "}");
        Dvk::DvkPlugin::DvkVoice* voice = rig.startVoice();
        // This must stop the test: typeid on a dereferenced null pointer to a polymorphic type
        // throws std::bad_typeid.
        ASSERT_NE(voice, nullptr);
        // typeid compares the exact class, so a voice derived from the expected one would fail
        // here, which a dynamic_cast would let through.
        EXPECT_EQ(typeid(*voice), c.type) << c.twoStages << c.background << c.direct;
    }
}

// ---- library and processing -----------------------------------------------------------------

TEST(ConvolverLibrary, ListsDvksSortedAndMapsValues) {
    // The files are written out of order and before the module is created, so the sorted list
    // cannot come from the order of writing. The .wav file lies in the same folder and must be
    // left out.
    ConvolverRig rig;
    for (const char* name : {"b", "A", "c"})
        writeImpulseFile(rig.folder, std::string("impulses/") + name + ".dvks", {1.0f, 0.5f});
    rig.folder.write("pack/impulses/d.wav", "RIFF");
    rig.create();
    EXPECT_EQ(rig.effect->getImpulseNames(), (std::vector<std::string>{"A.dvks", "b.dvks", "c.dvks"}));
    // Values spread evenly from the first entry to the last. With three names 0.5 lands on index
    // 0.5 x 2 = 1, "b.dvks". The display text drops the extension, the name does not.
    EXPECT_EQ(rig.effect->impulseNameFor(0.5f), "b.dvks");
    EXPECT_EQ(rig.effect->getParameterDisplay(ConvolverEffect::kImpulse1, 0.5f), "b");
    EXPECT_EQ(rig.effect->getParameterDisplay(ConvolverEffect::kImpulse2, 1.0f), "c");
}

TEST(ImpulseProcessing, LengthsStretchTrimAndGains) {
    // The arguments are the processing rate, the impulse's own rate, the stretch and the frame
    // count: 48000 frames at 48 kHz become 48000 x 96000 / 48000 = 96000.
    EXPECT_EQ(Dvk::Conv::processedLength(96000.0f, 48000.0f, 1.0f, 48000), 96000u);
    EXPECT_EQ(Dvk::Conv::processedLength(44100.0f, 0.0f, 1.0f, 441), 441u); // a rate of 0 reads 44.1 kHz
    // Unlimited, this would be 48000 x 48000 x 10 frames, because the source claims a rate of 1
    // Hz. The limit is 60 s at the processing rate: 60 x 48000 = 2880000.
    EXPECT_EQ(Dvk::Conv::processedLength(48000.0f, 1.0f, 10.0f, 48000), 2880000u); // 60 s at most
    // With the flag off the factor is exponential, 4^(2v - 1) for a maximum of 400 %, so the
    // middle is exactly 1. With it on, the middle gives 2.5, halfway between 1 and 4.
    EXPECT_FLOAT_EQ(Dvk::Conv::stretchFactor(0.0f, 400.0f, false), 0.25f);
    EXPECT_FLOAT_EQ(Dvk::Conv::stretchFactor(0.5f, 400.0f, false), 1.0f);
    EXPECT_FLOAT_EQ(Dvk::Conv::stretchFactor(1.0f, 400.0f, false), 4.0f);
    EXPECT_FLOAT_EQ(Dvk::Conv::stretchFactor(0.5f, 400.0f, true), 2.5f);

    // -60 dB is an amplitude of 0.001. The last thousand samples lie just under it and are cut;
    // sample 3999 equals it and is kept, so the length is 3999 + 1 = 4000. The null pointer stands
    // for an absent right channel.
    std::vector<float> x = noise(5000, 3, 0.5f);
    for (size_t i = 4000; i < 5000; ++i)
        x[i] = 0.0009f; // below -60 dB
    x[3999] = 0.001f;   // exactly at it
    EXPECT_EQ(Dvk::Conv::trimmedLength(x.data(), nullptr, x.size(), -60.0f), 4000u);
    // A threshold of 0 dB switches trimming off. Taken literally it would cut the whole impulse,
    // since none of these samples reaches 1.0.
    EXPECT_EQ(Dvk::Conv::trimmedLength(x.data(), nullptr, x.size(), 0.0f), 5000u);

    // The largest sample is negative, so the peak has to be taken from absolute values: 1 / 0.5 =
    // 2. Using the signed maximum of 0.2 would give 5.
    std::vector<float> peak = {0.1f, -0.5f, 0.2f};
    EXPECT_FLOAT_EQ(Dvk::Conv::normalisationGain(peak.data(), peak.size(), false), 2.0f);
    // Silence has neither peak nor energy to divide by. The gain must be 0 in both modes, not
    // infinity or NaN, which would spread through the voice's output.
    std::vector<float> silence(10, 0.0f);
    EXPECT_EQ(Dvk::Conv::normalisationGain(silence.data(), silence.size(), false), 0.0f);
    EXPECT_EQ(Dvk::Conv::normalisationGain(silence.data(), silence.size(), true), 0.0f);
}

// Energy normalisation brings every impulse to energy 6: an impulse and its half-level copy
// give the same wet level.
TEST(ImpulseProcessing, EnergyNormalisationIsLevelIndependent) {
    const std::vector<float> x = noise(2000, 5, 0.3f);
    std::vector<float> half = x;
    for (float& v : half)
        v *= 0.5f;
    // The gain is the square root of 6 divided by the energy. Halving the samples quarters the
    // energy and so doubles the gain, which cancels the difference in level.
    const float g = Dvk::Conv::normalisationGain(x.data(), x.size(), true);
    const float gHalf = Dvk::Conv::normalisationGain(half.data(), half.size(), true);
    double e = 0.0, eHalf = 0.0;
    // The sums are kept in double so that rounding over 2000 terms stays far below the 1e-3
    // tolerance.
    for (size_t i = 0; i < x.size(); ++i) {
        e += double(x[i] * g) * double(x[i] * g);
        eHalf += double(half[i] * gHalf) * double(half[i] * gHalf);
    }
    EXPECT_NEAR(e, 6.0, 1e-3);
    EXPECT_NEAR(10.0 * std::log10(e / eHalf), 0.0, 0.1);
}

TEST(ImpulseProcessing, ResamplerPassesNodesAndReproducesAQuartic) {
    std::vector<float> source(64);
    // A polynomial of degree four has a known exact value between the samples, so the
    // interpolation is compared with the truth and not with another interpolator.
    const auto quartic = [](double t) { return 1e-6 * (t * t * t * t) - 2e-4 * t * t * t + 0.01 * t * t - 0.1 * t + 1.0; };
    for (size_t i = 0; i < source.size(); ++i)
        source[i] = static_cast<float>(quartic(double(i)));
    std::vector<float> out(256);
    Dvk::Conv::resample(source.data(), source.size(), out.data(), out.size());
    // 64 samples become 256, so output i stands at source position i / 4 and every fourth output
    // falls on a source sample, which must pass through unchanged.
    for (size_t i = 0; i < out.size(); i += 4)
        EXPECT_FLOAT_EQ(out[i], source[i / 4]) << i;
    // The range stays four source samples away from either end (16 / 4 = 4). Nearer to the ends
    // the interpolation has too few real neighbours to follow the curve.
    for (size_t i = 16; i < 240; ++i)
        EXPECT_NEAR(out[i], quartic(double(i) / 4.0), 2e-5) << i;
}

// The power response of gain x impulse over a band of +-20 % around `hz` (dB).
double bandResponseDb(const ImpulseSettings& impulse, double rate, double hz) {
    double power = 0.0;
    int bins = 0;
    // The steps are 2 % of the centre frequency, about 21 in all. Rounding in the running sum may
    // add or drop the last one, which is why the bins are counted and not assumed. Averaging over
    // a band keeps one narrow dip of the noise from deciding the result.
    for (double f = hz * 0.8; f <= hz * 1.2; f += hz * 0.02, ++bins) {
        double re = 0.0, im = 0.0;
        for (size_t i = 0; i < impulse.getLength(); ++i) {
            // The phase uses i / rate, the time of the sample in seconds, so the same frequency in
            // Hz is measured whatever rate the impulse was processed for.
            re += impulse.getLeft()[i] * std::cos(2.0 * M_PI * f * double(i) / rate);
            im -= impulse.getLeft()[i] * std::sin(2.0 * M_PI * f * double(i) / rate);
        }
        power += (re * re + im * im) * double(impulse.getLeftGain()) * double(impulse.getLeftGain());
    }
    return 10.0 * std::log10(power / bins);
}

// A 44.1 kHz impulse processed for another rate keeps the response it has at its own rate, with
// energy, peak or no normalisation (the convolver sounded up to 3.4 dB louder at 96 kHz).
TEST(ImpulseProcessing, AResampledImpulseKeepsItsResponseAtEveryRate) {
    // Decaying noise, smoothed (what a room or cabinet impulse is like below 10 kHz).
    std::vector<float> h = noise(3000, 11);
    // A one-pole low-pass comes first, then a decay by a factor e per 600 samples. After 3000
    // samples the level is down to e^-5, under 1 %, so the cut at the end adds little to the
    // response.
    float smooth = 0.0f;
    for (size_t i = 0; i < h.size(); ++i) {
        smooth += 0.5f * (h[i] - smooth);
        h[i] = smooth * std::exp(-float(i) / 600.0f);
    }
    struct Mode { int64_t normalizeMode; bool rms; };
    for (const Mode mode : {Mode{1, true}, Mode{1, false}, Mode{0, true}}) {
        double reference[3] = {};
        // 44100 has to stay first in this list: its pass fills the reference that the other rates
        // are compared with.
        for (const float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f}) {
            ImpulseRecipe recipe;
            recipe.processingRate = rate;
            recipe.useEnvelope = mode.normalizeMode != 1; // only the envelope lets a mode leave it raw
            recipe.normalizeMode = mode.normalizeMode;
            recipe.rmsNormalization = mode.rms;
            recipe.sustainLevel = 1.0f;
            ImpulseSettings impulse;
            impulse.process("h", h.data(), nullptr, h.size(), 44100.0f, recipe);
            ASSERT_GT(impulse.getLength(), 0u);
            const double hz[3] = {300.0, 1000.0, 3000.0};
            for (int b = 0; b < 3; ++b) {
                // An impulse resampled to 96 kHz has 96000 / 44100 = 2.18 times as many samples.
                // Left uncorrected, their sum would be about 6.8 dB higher without normalisation,
                // and about 3.4 dB higher with energy normalisation. The 0.3 dB tolerance catches
                // both.
                const double response = bandResponseDb(impulse, rate, hz[b]);
                if (rate == 44100.0f)
                    reference[b] = response;
                EXPECT_NEAR(response, reference[b], 0.3)
                    << "mode " << mode.normalizeMode << (mode.rms ? " energy" : " peak") << " at " << rate << " Hz, "
                    << hz[b] << " Hz";
            }
        }
    }
}

// The silence before the impulse keeps the wet lag of a latency block at 44.1 kHz in time.
TEST(ImpulseProcessing, WetLeadKeepsTheLagOfABlockAt44kHz) {
    struct Case { int64_t block; float rate; size_t lead; };
    // The lead is block x rate / 44100, rounded, less the block itself. At 48 kHz 128 x 48000 /
    // 44100 = 139.3, so 139 - 128 = 11; at 96 kHz 278.6 rounds up to 279, which gives 151. Rates
    // below 44.1 kHz would need a negative lead and get 0, as do a zero block, a NaN and a
    // negative rate.
    for (const Case c : {Case{128, 44100.0f, 0}, Case{128, 48000.0f, 11}, Case{128, 96000.0f, 151},
                         Case{256, 88200.0f, 256}, Case{128, 22050.0f, 0}, Case{0, 48000.0f, 0},
                         Case{128, std::nanf(""), 0}, Case{128, -48000.0f, 0}})
        EXPECT_EQ(Dvk::Conv::wetLeadFrames(c.block, c.rate), c.lead) << c.block << " " << c.rate;
}

TEST(ImpulseProcessing, AutofitEnvelopeKeepsTheFirstHalfAndFadesTheSecond) {
    // The recipe is also an output: processing sets its timesRescaled flag and replaces the
    // longest times by ones fitted to the impulse, so it must not be const or shared by accident.
    ImpulseRecipe recipe;
    recipe.processingRate = 1000.0f;
    recipe.useEnvelope = true;
    recipe.normalizeMode = 0; // never: the data shows the envelope alone
    std::vector<float> ones(1000, 1.0f);
    ImpulseSettings impulse;
    impulse.process("impulses/x.dvks", ones.data(), nullptr, ones.size(), 1000.0f, recipe);
    ASSERT_EQ(impulse.getLength(), 1000u);
    EXPECT_TRUE(recipe.timesRescaled);
    // 1000 frames at 1000 Hz last one second, which is split into 0.5 s of sustain and 0.5 s of
    // release.
    EXPECT_DOUBLE_EQ(recipe.maxTimes[ConvolverSettings::kSustainTime], 0.5);
    EXPECT_DOUBLE_EQ(recipe.maxTimes[ConvolverSettings::kReleaseTime], 0.5);
    for (size_t i = 0; i < 500; ++i)
        ASSERT_FLOAT_EQ(impulse.getLeft()[i], 1.0f) << i;
    // The fade has already begun at its first sample: 1 - 1/500 = 0.998 at 500, and it reaches
    // exactly 0 at 999.
    for (size_t i = 500; i < 1000; ++i)
        ASSERT_NEAR(impulse.getLeft()[i], 1.0f - float(i - 499) / 500.0f, 1e-5f) << i;
}

// ---- voices ---------------------------------------------------------------------------------

struct ConvolverVoices : ::testing::Test {
    // The rig is a member, so each test has its own folder and module. The tests call create()
    // themselves because they need different settings.
    ConvolverRig rig;
    std::vector<float> mono = noise(300, 7, 0.5f);
    std::vector<float> stereo = noise(600, 8, 0.5f);

    // The files exist before a test creates the module, so the library lists mono and then stereo:
    // an impulse parameter of 0 chooses mono and 1 chooses stereo. They are stored at the rig's 48
    // kHz, so an unstretched impulse keeps its length.
    void SetUp() override {
        writeImpulseFile(rig.folder, "impulses/mono.dvks", mono, 1, 48000);
        writeImpulseFile(rig.folder, "impulses/stereo.dvks", stereo, 2, 48000);
    }
    // Renders n blocks of 128 of the given input through a fresh voice; answers the outputs.
    std::pair<std::vector<float>, std::vector<float>> run(const std::vector<float>& inL, const std::vector<float>& inR) {
        Dvk::DvkPlugin::DvkVoice* voice = rig.startVoice();
        // Rendering overwrites its buffers. Working on copies leaves the input intact for the
        // caller, who convolves it again for the expected result.
        std::vector<float> l = inL, r = inR;
        renderInPlace(*voice, l, r);
        return {l, r};
    }
};

// The plain sum of x[n - k] h[k], slow but with nothing to get wrong in block handling. Input
// before sample 0 counts as silence (k <= n), and the result has the input's length, so the tail
// after it is dropped.
std::vector<double> convolve(const std::vector<float>& x, const float* h, size_t hn, double gain) {
    std::vector<double> y(x.size(), 0.0);
    for (size_t n = 0; n < x.size(); ++n)
        for (size_t k = 0; k < hn && k <= n; ++k)
            y[n] += double(x[n - k]) * double(h[k]);
    for (double& v : y)
        v *= gain;
    return y;
}

// The wet signal lags the undelayed dry one by what a 128-frame block lasts at 44.1 kHz (139
// frames at the rig's 48 kHz), so that the two mix alike at every rate; with the dry signal
// delayed as well the lag is the block itself.
TEST_F(ConvolverVoices, MonoSlotOneTakesTheLeftInputToBothOutputsOneBlockOf44kHzLate) {
    for (const auto& [settings, lag] : {std::pair<const char*, size_t>{"{}", 139}, {R"({"alsoDelayDrySignal":true})", 128}}) {
        SCOPED_TRACE(settings);
        rig.create(settings);
        rig.effect->setImpulse(1, "impulses/mono.dvks");
        const ImpulseSettings* impulse = rig.effect->getImpulse(1);
        ASSERT_NE(impulse, nullptr);
        ASSERT_EQ(impulse->getLength(), 300u);
        // The two inputs are unrelated noise. The expected signal is built from the left one
        // alone, so a trace of the right input in either output breaks the match.
        const std::vector<float> inL = noise(1024, 1), inR = noise(1024, 2);
        for (float gain : {0.0f, 0.5f, 1.0f}) {
            rig.effect->setParameter(ConvolverEffect::kGain, gain);
            auto [l, r] = run(inL, inR);
            // "Gain" 0, 0.5 and 1 give factors of 0.5, 1 and 2, on top of the gain the impulse got
            // from its normalisation.
            const double factor = std::exp2(2.0 * gain - 1.0);
            const std::vector<double> expected =
                convolve(inL, impulse->getLeft(), 300, impulse->getLeftGain() * factor);
            for (size_t i = 0; i < 1024; ++i) {
                // Before the lag the output must be silent, which also shows that no dry signal is
                // mixed in at the default setting. From there sample i answers to expected[i -
                // lag]; with a lag of 139, sample 139 is the first convolved one.
                const double want = i < lag ? 0.0 : expected[i - lag];
                ASSERT_NEAR(l[i], want, 1e-4) << gain << " " << i;
                ASSERT_NEAR(r[i], want, 1e-4) << gain << " " << i;
            }
        }
    }
}

// The right input is silent throughout, so whatever reaches the right output has crossed over from
// the left. Slot 1 alone must give exactly zero there; slot 2 then supplies the crossing path
// through its right channel.
TEST_F(ConvolverVoices, PreserveStereoKeepsSidesAndSlotTwoAddsTheCrossedPaths) {
    rig.create(R"({"preserveStereo":true})");
    rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
    rig.effect->setImpulse(1, "impulses/stereo.dvks");
    const std::vector<float> inL = noise(512, 3), silent(512, 0.0f);
    auto [l, r] = run(inL, silent);
    double right = 0.0, left = 0.0;
    for (size_t i = 0; i < 512; ++i) {
        left += double(l[i]) * l[i];
        right += double(r[i]) * r[i];
    }
    // Guards the next check: a voice that rendered nothing would have a silent right side as well.
    EXPECT_GT(left, 0.1);
    EXPECT_EQ(right, 0.0); // no cross-feed from slot 1
    rig.effect->setImpulse(2, "impulses/stereo.dvks");
    auto [l2, r2] = run(inL, silent);
    const ImpulseSettings* b = rig.effect->getImpulse(2);
    // No gain factor is needed here, since "Gain" is at its default of 0.5, which is a factor of
    // 1.
    const std::vector<double> crossed = convolve(inL, b->getRight(), b->getLength(), b->getRightGain());
    // The wet lag at the rig's 48 kHz: a 128-frame block at 44.1 kHz.
    for (size_t i = 139; i < 512; ++i)
        ASSERT_NEAR(r2[i], crossed[i - 139], 1e-4) << i;
}

// Two different inputs through a stereo impulse would give different outputs if the sides were
// still processed apart, so equal outputs show the mono path. The energy check rules out two equal
// silences.
TEST_F(ConvolverVoices, ForceMonoGivesEqualOutputs) {
    rig.create(R"({"forceMonoProcessing":true})");
    rig.effect->setImpulse(1, "impulses/stereo.dvks");
    auto [l, r] = run(noise(512, 4), noise(512, 5));
    double energy = 0.0;
    for (size_t i = 0; i < 512; ++i) {
        ASSERT_NEAR(l[i], r[i], 1e-6f) << i; // the dry parts differ: only the mix rounds apart
        energy += double(l[i]) * l[i];
    }
    EXPECT_GT(energy, 0.01);
}

// With "forceMonoProcessing" the gain scales the engine's input: a "Gain" change reaches new
// input only, and the tail of what came before keeps its level.
TEST_F(ConvolverVoices, ForceMonoGainChangesLeaveTheTailOfEarlierInput) {
    // (The dry signal delayed too: the wet one is exactly one latency block late.)
    rig.create(R"({"forceMonoProcessing":true,"alsoDelayDrySignal":true})");
    rig.effect->setImpulse(1, "impulses/mono.dvks");
    const ImpulseSettings* impulse = rig.effect->getImpulse(1);
    ASSERT_NE(impulse, nullptr);
    Dvk::DvkPlugin::DvkVoice* voice = rig.startVoice();
    // A unit pulse on both channels leaves a unit pulse in the mono mix, so the output is the
    // impulse itself, tap by tap.
    std::vector<float> first(128, 0.0f);
    first[0] = 1.0f;
    std::vector<float> copy = first;
    renderInPlace(*voice, first, copy); // the block is convolved as it fills, with "Gain" 0.5
    // This doubles the gain factor from 1 to 2. If the gain were applied after the engine, the
    // tail below would come out twice as loud as expected.
    voice->handleParameterChange(ConvolverEffect::kGain, 1.0f);
    // Two blocks read taps 0 to 255, which stays inside the 300 taps of the mono impulse.
    for (int block = 1; block <= 2; ++block) {
        std::vector<float> l(128, 0.0f), r(128, 0.0f);
        renderInPlace(*voice, l, r);
        // Block k plays taps (k - 1) 128 .. k 128 of the unit input, at the gain it entered with.
        for (size_t i = 0; i < 128; ++i)
            ASSERT_NEAR(l[i], impulse->getLeft()[(block - 1) * 128 + i] * impulse->getLeftGain(), 1e-5) << block << " " << i;
    }
}

// An edit of a shaping parameter that ends on the main thread processes the impulses again at
// once; one that ends elsewhere at the main timer's next pass.
TEST_F(ConvolverVoices, AShapingEditReloadsTheImpulsesWhenItEnds) {
    rig.create();
    rig.effect->setImpulse(1, "impulses/mono.dvks");
    ASSERT_EQ(rig.effect->getImpulse(1)->getLength(), 300u);
    rig.effect->beginEdit(ConvolverEffect::kStretch);
    rig.effect->setParameter(ConvolverEffect::kStretch, 0.75f); // 4^0.5: twice as long
    // At this point the edit is still open: the change is only marked, and the impulse keeps its
    // old length until endEdit.
    EXPECT_TRUE(rig.effect->isEnvelopeDirty());
    rig.effect->endEdit(ConvolverEffect::kStretch);
    EXPECT_EQ(rig.effect->getImpulse(1)->getLength(), 600u);

    rig.effect->beginEdit(ConvolverEffect::kStretch);
    rig.effect->setParameter(ConvolverEffect::kStretch, 0.5f);
    // The thread is joined before the next check, so the length of 600 shows that the work was put
    // off, not that the test looked too early.
    std::thread elsewhere([&] { rig.effect->endEdit(ConvolverEffect::kStretch); });
    elsewhere.join();
    EXPECT_EQ(rig.effect->getImpulse(1)->getLength(), 600u);
    rig.advance(10);
    EXPECT_EQ(rig.effect->getImpulse(1)->getLength(), 300u);
}

// Clearing the voices (the end of a state, a parameters document) runs the changers at once:
// slot 1 takes what "Impulse1" chooses, slot 2 only while "Format" is "Dual".
TEST_F(ConvolverVoices, ResettingTheVoicesLoadsTheChosenImpulsesAtOnce) {
    rig.create();
    // The library holds mono and stereo in that order, so 1 chooses stereo.
    rig.effect->setParameter(ConvolverEffect::kImpulse1, 1.0f);
    EXPECT_TRUE(rig.effect->isChangePending(1));
    const int32_t version = rig.effect->waveformVersion;
    rig.effect->resetVoices();
    ASSERT_NE(rig.effect->getImpulse(1), nullptr);
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/stereo.dvks");
    EXPECT_FALSE(rig.effect->isChangePending(1)); // in place of the throttled load
    // "Impulse2" has a default of 0, which would name the mono file, but "Format" is still
    // "Single" and the slot stays empty. Once it is "Dual", the same default loads mono below.
    EXPECT_EQ(rig.effect->getImpulse(2), nullptr);
    EXPECT_GT(rig.effect->waveformVersion, version);
    rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
    rig.effect->resetVoices();
    ASSERT_NE(rig.effect->getImpulse(2), nullptr);
    EXPECT_EQ(rig.effect->getImpulse(2)->getPath(), "impulses/mono.dvks");
}

// ---- the module -----------------------------------------------------------------------------

TEST_F(ConvolverVoices, FreshModuleHoldsNoImpulseAndPassesTheDryPart) {
    rig.create();
    EXPECT_EQ(rig.effect->getImpulseNames().size(), 2u);
    EXPECT_EQ(rig.effect->getImpulse(1), nullptr);
    EXPECT_EQ(rig.effect->getImpulse(2), nullptr);
    // Parameter 3 sets the share of the wet signal. With no impulse there is no wet signal, and 1
    // - 0.25 = 0.75 of the input remains, with no delay.
    rig.effect->setParameter(3, 0.25f);
    const std::vector<float> in = noise(256, 9);
    auto [l, r] = run(in, in);
    for (size_t i = 0; i < in.size(); ++i)
        ASSERT_NEAR(l[i], 0.75f * in[i], 1e-6f) << i;
}

// Switching to "Single" drops the second impulse, and switching back does not fetch it again:
// after the second "Dual" the slot waits for a new choice or a reset of the voices.
TEST_F(ConvolverVoices, FormatSingleEmptiesSlotTwoAndDualReloadsNothing) {
    rig.create();
    rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
    rig.effect->setImpulse(2, "impulses/mono.dvks");
    ASSERT_NE(rig.effect->getImpulse(2), nullptr);
    rig.effect->setParameter(ConvolverEffect::kFormat, 0.0f);
    EXPECT_EQ(rig.effect->getImpulse(2), nullptr);
    rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
    EXPECT_EQ(rig.effect->getImpulse(2), nullptr);
}

TEST_F(ConvolverVoices, ImpulseChangesWithinTheDelayLoadOnceAndAutomationWaitsForTheTimer) {
    rig.create();
    // Two choices fall within one delay. After 30 + 30 nothing has loaded yet, and when the delay
    // has run out the later choice, stereo, is the one in the slot.
    rig.effect->setParameter(ConvolverEffect::kImpulse1, 0.0f);
    rig.advance(30);
    rig.effect->setParameter(ConvolverEffect::kImpulse1, 1.0f);
    rig.advance(30);
    EXPECT_TRUE(rig.effect->isChangePending(1));
    EXPECT_EQ(rig.effect->getImpulse(1), nullptr);
    rig.advance(110);
    ASSERT_NE(rig.effect->getImpulse(1), nullptr);
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/stereo.dvks");

    // From the audio thread (host automation) "Impulse1", "Format" and "Reload Impulse" only
    // raise flags: nothing loads, empties or reloads until the main timer's next pass, and the
    // impulse change is still throttled.
    rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
    rig.effect->setImpulse(2, "impulses/mono.dvks");
    // The counter is read after the second slot was filled, so that what follows can be told apart
    // from that load.
    const int32_t version = rig.effect->waveformVersion;
    std::thread automation([&] {
        rig.effect->setParameter(ConvolverEffect::kImpulse1, 0.0f);
        rig.effect->setParameter(ConvolverEffect::kFormat, 0.0f);
        rig.effect->setParameter(ConvolverEffect::kReloadImpulse, 1.0f);
    });
    // Joining first makes the checks below certain: the automation calls have finished, and still
    // no impulse and no version has changed.
    automation.join();
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/stereo.dvks");
    EXPECT_NE(rig.effect->getImpulse(2), nullptr);
    EXPECT_EQ(rig.effect->waveformVersion, version);
    rig.advance(10);
    EXPECT_EQ(rig.effect->getImpulse(2), nullptr);
    // Emptying slot 2 and reloading raise the counter separately, hence more than one step.
    EXPECT_GT(rig.effect->waveformVersion, version + 1); // emptied and reloaded
    // The reload fetches again what the slot holds, not what the parameter now chooses; mono
    // follows when its own delay has passed.
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/stereo.dvks");
    rig.advance(110);
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/mono.dvks");
}

// A settings change reaches the voices' latency rings through onSettingsChanged (processing
// held), not at their next start on the audio thread.
TEST_F(ConvolverVoices, NewBlockSizesReachTheVoicesWithTheSettings) {
    rig.create();
    // The pointer is kept across the state changes below, so the test sees the ring of the living
    // voice change and not that of a newly started one.
    auto* voice = static_cast<Dvk::DvkEffect::EffectVoiceWithLatency*>(rig.startVoice());
    EXPECT_EQ(voice->getRingSize(), 128);
    picojson::value state;
    rig.effect->getProgramState(state, true);
    // The rest of the state is what the module just gave, so the block sizes are the one thing
    // that changes.
    state.get<picojson::object>()["pluginSettings"] = jsonOf(R"({"shortFFtSize":300,"longFFtSize":2048})");
    ASSERT_TRUE(rig.effect->setProgramState(state, true));
    EXPECT_EQ(voice->getRingSize(), 256); // the largest power of two not above 300
    // Sizes a damaged preset gives are held where the voice uses them: no block, or 65536.
    for (const auto& [sizes, ring] : {std::pair{R"({"shortFFtSize":-5})", 1}, std::pair{R"({"shortFFtSize":9000000000})", 65536}}) {
        state.get<picojson::object>()["pluginSettings"] = jsonOf(sizes);
        ASSERT_TRUE(rig.effect->setProgramState(state, true));
        EXPECT_EQ(voice->getRingSize(), ring) << sizes;
    }
}

// Energy normalisation: an impulse and its half-level copy give the same wet level.
TEST_F(ConvolverVoices, AnImpulseAndItsHalfLevelCopySoundEqually) {
    std::vector<float> half = mono;
    for (float& v : half)
        v *= 0.5f;
    // Without normalisation the half-level copy would sound 6 dB quieter, far outside the 0.1 dB
    // allowed below.
    writeImpulseFile(rig.folder, "impulses/half.dvks", half, 1, 48000);
    rig.create();
    const std::vector<float> in = noise(4096, 21);
    double level[2] = {};
    const char* paths[2] = {"impulses/mono.dvks", "impulses/half.dvks"};
    for (int k = 0; k < 2; ++k) {
        rig.effect->setImpulse(1, paths[k]);
        auto [l, r] = run(in, in);
        for (float v : l)
            level[k] += double(v) * v;
    }
    EXPECT_NEAR(10.0 * std::log10(level[0] / level[1]), 0.0, 0.1);
}

TEST_F(ConvolverVoices, StatesKeepPathsAndRefuseOnesLeavingThePack) {
    writeImpulseFile(rig.folder, "rooms/outside.dvks", mono, 1, 48000);
    rig.create();
    // The cases run on one module and their order matters: the first sets "Impulse1" to 1 through
    // its path, and the later rows expect that value to be left alone.
    struct Case { const char* one; const char* two; bool loadsOne; float parameter; };
    const Case cases[] = {
        {"impulses/stereo.dvks", "", true, 1.0f},
        {"rooms/outside.dvks", "impulses/mono.dvks", true, 1.0f}, // outside the library: parameter kept
        {"../pack/impulses/mono.dvks", "", false, 1.0f},
        {"/etc/passwd", "", false, 1.0f},
    };
    for (const Case& c : cases) {
        picojson::value state;
        rig.effect->getProgramState(state, true);
        state.get<picojson::object>()["impulse1"] = picojson::value(std::string(c.one));
        state.get<picojson::object>()["impulse2"] = picojson::value(std::string(c.two));
        // A null in place of the parameters leaves them as they are, so "Format" stays "Dual" and
        // a change of "Impulse1" can come from the path alone.
        state.get<picojson::object>()["parameters"] = picojson::value();
        rig.effect->setParameter(ConvolverEffect::kFormat, 1.0f);
        ASSERT_TRUE(rig.effect->setProgramState(state, true)) << c.one;
        const ImpulseSettings* one = rig.effect->getImpulse(1);
        // A refused path still gives the slot an impulse object, one of length 0. Code that uses a
        // slot has to check the length as well as the pointer.
        ASSERT_NE(one, nullptr) << c.one;
        EXPECT_EQ(one->getLength() > 0, c.loadsOne) << c.one;
        EXPECT_EQ(rig.effect->getParameter(ConvolverEffect::kImpulse1), c.parameter) << c.one;
        picojson::value saved;
        rig.effect->getProgramState(saved, true);
        // The path is saved as it was given even if it was refused, so loading and saving a state
        // does not lose what it named.
        EXPECT_EQ(saved.get("impulse1").get<std::string>(), c.one);
        EXPECT_EQ(saved.get("impulse2").get<std::string>(), c.two);
    }
}

TEST_F(ConvolverVoices, WaveformsAndReloadKeepEachImpulseInItsSlot) {
    rig.create();
    rig.effect->setImpulse(1, "impulses/mono.dvks");
    // "Format" is still "Single" here: a direct setImpulse fills the second slot regardless, as
    // the format acts when it is changed.
    rig.effect->setImpulse(2, "impulses/stereo.dvks");
    const int32_t version = rig.effect->waveformVersion;
    rig.effect->setParameter(ConvolverEffect::kReloadImpulse, 1.0f);
    EXPECT_GT(rig.effect->waveformVersion, version);
    EXPECT_EQ(rig.effect->getImpulse(1)->getPath(), "impulses/mono.dvks");
    EXPECT_EQ(rig.effect->getImpulse(2)->getPath(), "impulses/stereo.dvks");
    // The order is part of the interface: the envelope, the two raw impulses by slot, then the
    // same two with the envelope applied. Index 5 is past the end and gives an empty name and a
    // null provider.
    const char* names[] = {"Envelope", "impulses/mono.dvks", "impulses/stereo.dvks", "impulses/mono.dvks (+env)",
                           "impulses/stereo.dvks (+env)"};
    for (int32_t i = 0; i < 5; ++i)
        EXPECT_EQ(rig.effect->getWaveformName(i), names[i]);
    EXPECT_EQ(rig.effect->getWaveformName(5), "");
    // The requested 100 points set the length of the envelope curve alone; the impulses answer
    // with their own lengths.
    EXPECT_EQ(rig.effect->getWaveformProvider(1, 100, 0)->getLength(), 300u);
    EXPECT_EQ(rig.effect->getWaveformProvider(4, 100, 0)->getLength(), 600u);
    EXPECT_EQ(rig.effect->getWaveformProvider(3, 100, 0)->getLength(), 300u);
    EXPECT_EQ(rig.effect->getWaveformProvider(0, 100, 0)->getLength(), 100u);
    EXPECT_EQ(rig.effect->getWaveformProvider(5, 100, 0), nullptr);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
