// The delay-network reverb: texts, the delays of each network, the longest delays at three
// rates, the input gain, the input filters' fast-tangent cutoffs, the decay filters' bands, the
// measured decay time, dry/wet and pre-delay timing, transport clearing and the settings.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/modules/effects/reverb/NomadReverbEffect.h"
#include "engine/modules/effects/reverb/NomadReverbVoice.h"
#include "engine/modules/effects/reverb/ReverbCore.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::NomadReverbEffect;
using Dvk::Fx::Reverb::DelayLine;
using Dvk::Fx::Reverb::ReverbCore;
using Rig = ShapingRig<NomadReverbEffect>;

// picojson returns an error text that is empty on success. A failed parse is reported with the
// input, and the value is still returned.
picojson::value parsed(const std::string& text) {
    picojson::value value;
    EXPECT_TRUE(picojson::parse(value, text).empty()) << text;
    return value;
}

// |H| in dB of a biquad at `hertz`.
double responseDb(const Halvern::Dsp::BiquadFilter<float, float>& f, double hertz, double rate) {
    // z1 is one sample of delay on the unit circle: 1 at 0 Hz and -1 at half the rate. The formula
    // takes a0 as 1 and adds a1 and a2 in the denominator, so the filter's coefficients must
    // follow that sign convention.
    const std::complex<double> z1 = std::polar(1.0, -2.0 * M_PI * hertz / rate);
    const std::complex<double> z2 = z1 * z1;
    const std::complex<double> h = (double(f.b0) + double(f.b1) * z1 + double(f.b2) * z2) /
                                   (1.0 + double(f.a1) * z1 + double(f.a2) * z2);
    return 20.0 * std::log10(std::abs(h));
}

// Renders `x` on both input channels in place; answers the left output.
std::vector<float> renderLeft(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> x) {
    // x is a by-value copy, so rendering in place leaves the caller's signal untouched.
    std::vector<float> right = x;
    float* io[2] = {x.data(), right.data()};
    voice.render(io, io, 0, static_cast<int32_t>(x.size()));
    return x;
}

// A DecayTime value for T seconds.
float decayValue(float seconds) {
    // Inverse of the linear mapping 0.1 s + 9.9 s * value: 1 s gives about 0.0909, and 5.05 s
    // gives 0.5.
    return (seconds - 0.1f) / 9.9f;
}

TEST(NomadReverb, Texts) {
    Rig rig(44100.0f);
    struct Case {
        int32_t index;
        float value;
        const char* text;
    };
    // Index 5 is linear up to 250 ms, with a decimal for 12.5 ms but none for 125 ms. Index 8
    // changes from ms to seconds between its ends, and index 11 shows kHz.
    for (const Case& c : {Case{5, 0.5f, "125 ms"}, Case{8, 0.5f, "5.05 s"}, Case{10, 0.5f, "52 Hz"},
                          Case{11, 0.5f, "2.03 kHz"}, Case{5, 0.0f, "0.0 ms"}, Case{5, 0.05f, "12.5 ms"},
                          Case{8, 0.0f, "100 ms"}, Case{8, 1.0f, "10.00 s"}, Case{11, 1.0f, "12.54 kHz"},
                          Case{10, 1.0f, "330 Hz"}, Case{6, 0.5f, "50 %"}})
        EXPECT_EQ(rig.module->getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    for (int32_t i = 0; i < NomadReverbEffect::kNumParameters; ++i)
        EXPECT_FALSE(rig.module->isParameterBipolar(i)) << i;
}

// Sets one control per row and reads back the eight delays, in ms, of the network which that
// control drives.
TEST(NomadReverbNetworks, DelaysFollowSizeAndDensity) {
    ReverbCore core(44100.0f);
    // The taps use the same inner fractions as the rows below, between 20 and 40 ms: 20 + 20 *
    // 0.8380633 = 36.761.
    const float taps[] = {20, 40, 36.761269f, 27.712814f, 34.101685f, 24.886227f, 31.149677f, 23.095526f};
    struct Row {
        bool diffusion;
        float value;
        float delays[8];
    };
    const Row rows[] = {
        {true, 0.0f, {0, 10, 8.380633f, 3.8564074f, 7.0508415f, 2.4431135f, 5.574839f, 1.5477626f}},
        {true, 0.5f, {0, 45, 37.712849f, 17.353834f, 31.728786f, 10.994011f, 25.086777f, 6.964931f}},
        {false, 0.0f, {10, 65, 10 + 55 * 0.8380633f, 10 + 55 * 0.38564074f, 10 + 55 * 0.70508415f,
                       10 + 55 * 0.24431135f, 10 + 55 * 0.5574839f, 10 + 55 * 0.15477626f}},
        {false, 0.5f, {10, 152.5f, 129.42401f, 64.953804f, 110.47449f, 44.814365f, 89.44146f, 32.055618f}},
        {false, 1.0f, {10, 240, 10 + 230 * 0.8380633f, 10 + 230 * 0.38564074f, 10 + 230 * 0.70508415f,
                       10 + 230 * 0.24431135f, 10 + 230 * 0.5574839f, 10 + 230 * 0.15477626f}},
    };
    for (const Row& row : rows) {
        if (row.diffusion)
            core.setSize(row.value);
        else
            core.setDensity(row.value);
        for (int i = 0; i < 8; ++i) {
            const float delay = row.diffusion ? core.getDiffusion()[i].getDelay() : core.getFeedback()[i].getDelay();
            EXPECT_NEAR(delay, row.delays[i], 2e-4f) << (row.diffusion ? "Size " : "Density ") << row.value << " line " << i;
        }
    }
    // Read after the last row, so this also shows that neither Size nor Density moves the taps.
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(core.getTaps()[i].getDelay(), taps[i], 1e-4f) << i;
}

// Each line is built for exactly the delay it is then set to, the tightest case for its buffer: an
// impulse must come out after the full length and not a sample early.
TEST(NomadReverbNetworks, TheLongestDelaysReadTheirWholeLength) {
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (float ms : {40.0f, 80.0f, 240.0f, 250.0f}) {
            DelayLine line(ms, rate);
            line.setDelay(ms);
            // 250 ms at 44100 Hz is 11025 samples, and 240 ms at 96000 Hz is 23040.
            const auto expected = static_cast<int32_t>(std::lround(ms * rate / 1000.0f));
            ASSERT_EQ(line.delaySamples(), expected) << rate << " " << ms;
            int32_t arrival = -1;
            // Runs one sample past the expected arrival, so a delay that is one too long shows up
            // as such. If nothing arrives, arrival stays -1.
            for (int32_t n = 0; n <= expected + 1 && arrival < 0; ++n)
                if (line.process(n == 0 ? 1.0f : 0.0f) != 0.0f)
                    arrival = n;
            EXPECT_EQ(arrival, expected) << rate << " Hz, " << ms << " ms";
        }
    }
}

TEST(NomadReverbNetworks, InputGainFollowsTheDecayTime) {
    ReverbCore core(44100.0f);
    // Density is set first so that both gains belong to the same line lengths.
    core.setDensity(0.5f);
    core.setDecayTime(1.0f);
    EXPECT_NEAR(core.getFeedback().getInputGain(), 1.207f, 0.001f);
    // The core takes seconds, so the parameter value is converted first: 0.5 is 5.05 s. The longer
    // decay gets the smaller input gain.
    core.setDecayTime(NomadReverbEffect::decaySeconds(0.5f));
    EXPECT_NEAR(core.getFeedback().getInputGain(), 0.4816f, 0.0005f);
}

TEST(NomadReverbNetworks, InputFiltersSitWhereTheFastTangentPutsThem) {
    for (float rate : {44100.0f, 96000.0f}) {
        ReverbCore core(rate);
        core.setLowCut(NomadReverbEffect::lowCutHz(0.5f)); // "52 Hz"
        core.setHiCut(NomadReverbEffect::hiCutHz(0.5f));   // "2.03 kHz"
        // -3.01 dB is the half-power point, 10 * log10(0.5), and so marks the cutoff. It falls at
        // 49.6 Hz and 1943 Hz at both rates, below the displayed 52 Hz and 2.03 kHz.
        EXPECT_NEAR(responseDb(core.getLowCut(), 49.6, rate), -3.01, 0.1) << rate;
        EXPECT_NEAR(responseDb(core.getHiCut(), 1943.0, rate), -3.01, 0.1) << rate;
        // Not where the exact tangent would put them (the shown frequencies).
        EXPECT_GT(responseDb(core.getLowCut(), 51.9, rate), -2.8) << rate;
        // The signs differ because the responses slope in opposite directions: above its cutoff a
        // low cut has already risen past -3 dB, while a high cut has dropped further.
        EXPECT_LT(responseDb(core.getHiCut(), 2033.0, rate), -3.3) << rate;
    }
}

// Measures each line's decay filter at 0 Hz and at half the rate, and compares the loss with what
// one trip through that line should cost.
TEST(NomadReverbNetworks, DampingShortensTheHighBandsDecay) {
    const float rate = 44100.0f;
    ReverbCore core(rate);
    for (float damping : {0.0f, 0.5f}) {
        core.setHighMultiplier(NomadReverbEffect::highMultiplier(damping));
        for (int i = 0; i < 8; ++i) {
            const auto& filter = core.getFeedback().getDecayFilter(i).biquad;
            const double low = responseDb(filter, 0.0, rate);
            const double high = responseDb(filter, rate / 2.0, rate);
            // 60 dB per second is 0.06 dB per ms of delay; the divisor is the decay time in
            // seconds, which the core has without being told. A 10 ms line loses 0.6 dB per trip.
            const double lineDb = -0.06 * core.getFeedback()[i].getDelay() / 1.0;
            EXPECT_NEAR(low, lineDb, 1e-3) << i;
            // Damping 0 leaves both ends of the spectrum equal. At 0.5 the top loses three times
            // the dB per trip, 1.8 instead of 0.6 for 10 ms, so it dies away in a third of the
            // time.
            EXPECT_NEAR(high, lineDb * (damping == 0.0f ? 1.0 : 3.0), 3e-3) << "Damping " << damping << " line " << i;
        }
    }
}

// Starts a voice on a rig that the test itself owns. The pointer comes from that rig, so tests
// looping over several rigs call start again for each one.
struct NomadReverbVoiceTest : ::testing::Test {
    void start(Rig& rig, float dryWet = 1.0f) {
        // Set before the voice starts, so that the mix holds from the first frame. The default of
        // 1 leaves only the reverb in the output.
        rig.module->setParameter(3, dryWet);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    NomadReverbEffect::Voice* voice = nullptr;
};

// Level in dB of 50 ms windows of the left output after a 50 ms noise burst.
std::vector<double> tailWindows(NomadReverbEffect::Voice& voice, float rate, float seconds) {
    // 2205 frames at 44100 Hz and 4800 at 96000 Hz.
    const auto window = static_cast<size_t>(rate * 0.05f);
    std::vector<float> x(static_cast<size_t>(rate * seconds), 0.0f);
    uint32_t seed = 1;
    for (size_t i = 0; i < window; ++i) {
        // A linear congruential generator that relies on unsigned wrap-around, so the noise is the
        // same on each run. The upper 24 bits, shifted down by 2^23 and divided by it, lie in [-1,
        // 1).
        seed = seed * 1664525u + 1013904223u;
        x[i] = static_cast<float>(static_cast<int32_t>(seed >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
    }
    const std::vector<float> y = renderLeft(voice, x);
    std::vector<double> levels;
    // Takes whole windows only; a shorter remainder at the end is dropped.
    for (size_t start = 0; start + window <= y.size(); start += window) {
        double energy = 0.0;
        for (size_t i = start; i < start + window; ++i)
            energy += double(y[i]) * double(y[i]);
        // The small constant keeps the logarithm finite for a silent window, which then reads
        // -3000 dB.
        levels.push_back(10.0 * std::log10(energy / double(window) + 1e-300));
    }
    return levels;
}

// Takes the decay time from the slope of the rendered tail, which tests the networks and their
// filters together and not just the coefficients.
TEST_F(NomadReverbVoiceTest, TheTailFalls60DecibelsInTheDecayTime) {
    for (float rate : {44100.0f, 96000.0f}) {
        Rig rig(rate);
        rig.module->setParameter(NomadReverbEffect::kDecayTime, decayValue(1.0f));
        // Without damping all bands fall at one rate, so the level in dB follows a straight line.
        rig.module->setParameter(NomadReverbEffect::kDamping, 0.0f);
        start(rig);
        const std::vector<double> levels = tailWindows(*voice, rate, 1.6f);
        // A least-squares line through the windows from 0.25 s to 1.25 s.
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        int count = 0;
        // Window w starts at 0.05 * w seconds. The first five hold the burst and the build-up of
        // the tail, and would bend the line.
        for (size_t w = 5; w < 25; ++w) {
            const double t = 0.05 * double(w);
            sx += t;
            sy += levels[w];
            sxx += t * t;
            sxy += t * levels[w];
            ++count;
        }
        // The slope is in dB per second, so -60 / slope is the time for a fall of 60 dB. The
        // tolerance accepts slopes from about -66.7 to -54.5.
        const double slope = (count * sxy - sx * sy) / (count * sxx - sx * sx);
        EXPECT_NEAR(-60.0 / slope, 1.0, 0.1) << rate;
    }
}

// Demands exact equality, so at mix 0 the wet signal must add nothing, not even a rounding error.
TEST_F(NomadReverbVoiceTest, DryWetZeroPassesTheInputUnchanged) {
    Rig rig(44100.0f);
    start(rig, 0.0f);
    std::vector<float> x(3000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin(0.01f * float(i)) * 0.7f;
    EXPECT_EQ(renderLeft(*voice, x), x);
}

TEST_F(NomadReverbVoiceTest, PreDelayZeroReachesTheTapsInTheSameFrame) {
    // 882 frames are 20 ms, the shortest tap. A value of 0.05 is 12.5 ms, or 551.25 frames, which
    // arrives 551 frames later. Any extra frame between the stages would shift both figures.
    for (auto [preDelay, arrival] : {std::pair<float, size_t>{0.0f, 882}, std::pair<float, size_t>{0.05f, 882 + 551}}) {
        Rig rig(44100.0f);
        rig.module->setParameter(NomadReverbEffect::kPreDelay, preDelay);
        start(rig);
        std::vector<float> x(2000, 0.0f);
        x[0] = 1.0f;
        const std::vector<float> y = renderLeft(*voice, x);
        size_t first = 0;
        // The bound ends the search on a silent output, and first is then 2000, which matches
        // neither arrival.
        while (first < y.size() && y[first] == 0.0f)
            ++first;
        EXPECT_EQ(first, arrival) << "PreDelay " << preDelay;
    }
}

TEST_F(NomadReverbVoiceTest, TransportClearsOnlyWhenItsFlagIsSet) {
    for (bool clear : {false, true}) {
        Rig rig(44100.0f);
        // With an empty object the flag takes its default, which is off.
        ASSERT_TRUE(rig.module->getSettings()->setState(parsed(clear ? R"({"clearOnTransportStart": true})" : "{}")));
        start(rig);
        // 100 ms of constant input fills the delay lines, so that there is a tail to clear.
        std::vector<float> burst(4410, 0.5f);
        renderLeft(*voice, burst);
        rig.module->onTransportStart();
        rig.module->onTransportStop(); // never set: changes nothing
        // Silent input leaves only what the lines still hold. After a clear each sample must be
        // exactly zero, and without one the tail must still sound.
        const std::vector<float> y = renderLeft(*voice, std::vector<float>(4410, 0.0f));
        bool silent = true;
        for (float v : y)
            silent = silent && v == 0.0f;
        EXPECT_EQ(silent, clear);
    }
}

TEST(NomadReverbSettings, ReadingRestoresTheDefaultsFirst) {
    Rig rig(44100.0f);
    auto& settings = rig.module->getReverbSettings();
    // Set directly, so that the next state, which lacks this key, has to bring it back to false.
    settings.clearOnTransportStart = true;
    ASSERT_TRUE(settings.setState(parsed(R"({"clearOnTransportStop": true})")));
    EXPECT_TRUE(rig.module->clearsOnTransportStop());
    EXPECT_FALSE(rig.module->clearsOnTransportStart());
    // A number is not taken for a boolean: the flag falls to its default instead of keeping the
    // true set before, and setState still succeeds.
    ASSERT_TRUE(settings.setState(parsed(R"({"clearOnTransportStop": 1, "clearOnTransportStart": true})")));
    EXPECT_FALSE(rig.module->clearsOnTransportStop());
    picojson::value saved;
    settings.getState(saved);
    // picojson keeps objects in a sorted map, so the keys come out in alphabetical order.
    EXPECT_EQ(saved.serialize(), R"({"clearOnTransportStart":true,"clearOnTransportStop":false})");
    // Changed after saving, so that the true checked below can only come from the saved state.
    settings.clearOnTransportStart = false;
    ASSERT_TRUE(settings.setState(saved));
    EXPECT_TRUE(rig.module->clearsOnTransportStart());
}

// Covers the fully wet path, with the delay networks running, over 4096 frames.
TEST_F(NomadReverbVoiceTest, RendersWithoutAllocating) {
    Rig rig(48000.0f);
    start(rig);
    EXPECT_EQ(Rig::allocationsWhileRendering(*voice, 4096), 0u);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
