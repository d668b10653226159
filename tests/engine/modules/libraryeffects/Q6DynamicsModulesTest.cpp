// The dynamics effects of the library through the engine's wrapper: what each one does as a
// module (their rows, texts, bounds, tails and allocation: LibraryEffectsTest.cpp).
#include "engine/modules/libraryeffects/Q6DynamicsModules.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

template <class T>
using Rig = zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<T>>;

// Renders host blocks of `block` frames of DC 1.0 through the voice, each split in two calls
// at `split` (as events would split it); answers the output of every frame.
template <class Voice>
std::vector<float> renderDc(Voice* voice, int total, int block, int split) {
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)), out;
    float* io[2] = {left.data(), right.data()};
    for (int done = 0; done < total; done += block) {
        std::fill(left.begin(), left.end(), 1.0f);
        std::fill(right.begin(), right.end(), 1.0f);
        const int first = std::min(split, block);
        voice->render(io, io, 0, first);
        if (block > first)
            voice->render(io, io, first, block - first);
        out.insert(out.end(), left.begin(), left.end());
    }
    return out;
}

} // namespace

TEST(Q6DynamicsModulesTest, PumperGridFollowsTheAdvancingSongPosition) {
    for (const int block : {64, 128, 512}) {
        SCOPED_TRACE(block);
        Rig<Pumper> rig;
        auto& module = *rig.module;
        EXPECT_EQ(5 + 7, module.getNumParameters());
        EXPECT_EQ("Speed", module.getParameterName(11));
        EXPECT_EQ(0u, module.getParameterDisplay(11, module.getParameterDefault(11)).rfind("1/4", 0));
        auto* voice = rig.startVoice();
        const double perBeat = module.getStream().samplesPerBeat; // 24000 at 48 kHz, 120 BPM
        const auto gains = renderDc(voice, static_cast<int>(6 * perBeat), block, block / 2 + 3);
        std::vector<size_t> starts;
        for (size_t i = 1; i < gains.size(); ++i)
            if (gains[i] < 0.5f && gains[i - 1] >= 0.5f)
                starts.push_back(i);
        ASSERT_GE(starts.size(), 4u);
        for (size_t k = 2; k < starts.size(); ++k)
            EXPECT_NEAR(perBeat, static_cast<double>(starts[k] - starts[k - 1]), 1.0);
    }
}

TEST(Q6DynamicsModulesTest, ExpanderThroughTheModule) {
    Rig<Expander> rig;
    auto& module = *rig.module;
    EXPECT_EQ(5 + 6, module.getNumParameters());
    EXPECT_EQ("Threshold", module.getParameterName(5));
    EXPECT_EQ("-20.0 dB", module.getParameterDisplay(5, module.getParameterDefault(5)));
    EXPECT_NEAR(0.757576f, module.parseParameterText(6, "1:4"), 1e-5f);
    auto* voice = rig.startVoice();
    voice->handleParameterChange(6, 0.3f); // exponent 0.9
    voice->handleParameterChange(9, 0.0f); // fastest release
    // DC at -30 dB, 10 dB under the threshold: gain -9 dB.
    const float level = std::pow(10.0f, -1.5f);
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    for (int block = 0; block < 800; ++block) {
        std::fill(left.begin(), left.end(), level);
        std::fill(right.begin(), right.end(), level);
        voice->render(io, io, 0, 256);
    }
    EXPECT_NEAR(-9.0, 20.0 * std::log10(left.back() / level), 0.02);
}

namespace {

// Renders `frames` of a sine (0 Hz: DC) at `amplitude` through a started voice; answers the
// last 1000 frames' peak of the left output.
template <class Voice>
float peakOfSine(Voice* voice, float amplitude, double cyclesPerSample, int frames) {
    std::vector<float> left(256), right(256);
    float* io[2] = {left.data(), right.data()};
    float peak = 0.0f;
    for (int done = 0; done < frames; done += 256) {
        for (int i = 0; i < 256; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] =
                cyclesPerSample == 0.0 ? amplitude
                                       : amplitude * static_cast<float>(std::sin(2.0 * M_PI * cyclesPerSample * (done + i)));
        voice->render(io, io, 0, 256);
        if (done + 256 > frames - 1000)
            for (const float v : left)
                peak = std::max(peak, std::fabs(v));
    }
    return peak;
}

} // namespace

TEST(Q6DynamicsModulesTest, SafetyLimiterThroughTheModule) {
    Rig<SafetyLimiter> rig;
    auto* voice = rig.startVoice();
    EXPECT_LE(peakOfSine(voice, 4.0f, 0.01, 8192), 1.0f);
}

TEST(Q6DynamicsModulesTest, GatesThroughTheModule) {
    Rig<NoiseGate> noise;
    EXPECT_LT(peakOfSine(noise.startVoice(), 1e-4f, 0.0, 48000), 1e-8f); // -80 dB: gated to -120 dB
    Rig<Gate> gate;
    EXPECT_NEAR(0.5f, peakOfSine(gate.startVoice(), 0.5f, 0.0, 4096), 1e-6f); // above -30 dB: open
}

TEST(Q6DynamicsModulesTest, DeEsserAndDyn3ThroughTheModule) {
    Rig<DeEsser> deEsser;
    const float sibilance = peakOfSine(deEsser.startVoice(), std::pow(10.0f, -0.5f), 8000.0 / 48000.0, 24000);
    EXPECT_NEAR(-30.0, 20.0 * std::log10(sibilance), 0.5);
    Rig<Dyn3Compressor> dyn3;
    auto* voice = dyn3.startVoice();
    voice->handleParameterChange(10, 0.0f); // Output 0 dB
    voice->handleParameterChange(6, static_cast<float>(0.5 / 0.99)); // ratio 2, knee 50 %
    // DC at -1 dB, 11 dB over the -12 dB threshold: above the knee, -5.5 dB.
    const float level = std::pow(10.0f, -0.05f);
    EXPECT_NEAR(-5.5, 20.0 * std::log10(peakOfSine(voice, level, 0.0, 48000) / level), 0.05);
}

TEST(Q6DynamicsModulesTest, CompressorRowsAndTexts) {
    Rig<Compressor> rig;
    auto& module = *rig.module;
    EXPECT_EQ(17, module.getNumParameters()); // nine entries and three value-only rows
    EXPECT_EQ("Mode", module.getParameterName(5));
    EXPECT_EQ("Adapt Rate", module.getParameterName(16));
    EXPECT_EQ("-20.0 dB", module.getParameterDisplay(7, module.getParameterDefault(7)));
    EXPECT_EQ("1.00 ms", module.getParameterDisplay(9, module.getParameterDefault(9)));
    EXPECT_EQ("316 ms", module.getParameterDisplay(10, module.getParameterDefault(10)));
    // Ratio 0 at Output 0 dB passes the signal unchanged.
    auto* voice = rig.startVoice();
    voice->handleParameterChange(8, 0.0f);
    EXPECT_FLOAT_EQ(3.0f, peakOfSine(voice, 3.0f, 0.0, 4096));
}

TEST(Q6DynamicsModulesTest, MaximizerThroughTheModule) {
    Rig<Maximizer> rig;
    auto* voice = rig.startVoice();
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    left[0] = right[0] = 0.001f;
    float* io[2] = {left.data(), right.data()};
    voice->render(io, io, 0, 64);
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_EQ(8, peak); // LookAhead 0: block mode, 8 samples of latency
}

} // namespace ZORV_TEST_FILE
