// The installed product as a host meets it: the real bundle with the factory data pack built
// from content/ in a temporary data folder. A robustness matrix over sample rates and block
// sizes with chords, bends and random automation of every host parameter, and the saved state
// of the factory content through a new instance.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <ostream>
#include <random>
#include <string>

#include "tests/shell/ProductTestPack.h"
#include "tools/testhost/HostSession.h"

namespace {
using namespace zorv::testhost;
using zorv::test::FactoryPackHome;
using zorv::test::synthBundle;

struct MatrixCase {
    double rate;
    int block;
    bool vary;
};

void PrintTo(const MatrixCase& c, std::ostream* out) {
    *out << c.rate << " Hz, " << (c.vary ? "varied blocks up to " : "blocks of ") << c.block;
}

std::string caseName(const ::testing::TestParamInfo<MatrixCase>& info) {
    return std::to_string(static_cast<int>(info.param.rate)) + "Hz_" + (info.param.vary ? "Varied" : "") +
           std::to_string(info.param.block);
}

// Overlapping chords, a low note, repeated notes, a pitch-bend sweep and sustain, with every
// automatable parameter moved at random times (seeded, so a failure repeats).
RenderScore busyScore(const std::vector<ParameterInfo>& parameters, uint32_t seed) {
    RenderScore score;
    for (int chord = 0; chord < 4; ++chord)
        for (int key : {57, 60, 64, 67})
            score.addNote({key + chord * 2, 60 + 15 * chord, 0.3 * chord, 0.5, 1});
    score.addNote({33, 127, 0.1, 1.4, 1});
    for (int i = 0; i < 8; ++i)
        score.addNote({81, 1 + 16 * i, 0.05 + 0.12 * i, 0.06, 1});
    for (int i = 0; i <= 16; ++i) {
        const int bend = 8192 + static_cast<int>(8191.0 * std::sin(i * 0.4));
        score.addMidi(0.2 + 0.05 * i, juce::MidiMessage::pitchWheel(1, bend));
    }
    score.addMidi(0.4, juce::MidiMessage::controllerEvent(1, 64, 127));
    score.addMidi(1.2, juce::MidiMessage::controllerEvent(1, 64, 0));
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (const ParameterInfo& p : parameters)
        for (int i = 0; i < 3; ++i)
            score.addParameterChange({p.id, unit(random), false, {}, 1.6 * unit(random)});
    return score;
}

class FactoryBundleMatrix : public ::testing::TestWithParam<MatrixCase> {};

TEST_P(FactoryBundleMatrix, NotesAndAutomationGiveFiniteNormalAudio) {
    const MatrixCase c = GetParam();
    FactoryPackHome home;
    HostSession session;
    session.load(synthBundle);
    const auto parameters = session.parameters();
    ASSERT_GE(parameters.size(), 5u) << "the factory pack's host parameters";
    RenderSettings settings;
    settings.sampleRate = c.rate;
    settings.blockSize = c.block;
    settings.varyBlockSizes = c.vary;
    settings.blockSeed = 7;
    settings.lengthSeconds = 2.0;
    const RenderResult result = session.render(busyScore(parameters, 11), settings);
    ASSERT_EQ(result.audio.getNumChannels(), 2);
    size_t notFinite = 0, denormal = 0;
    double peak = 0.0;
    for (int ch = 0; ch < result.audio.getNumChannels(); ++ch) {
        const double* samples = result.audio.getReadPointer(ch);
        for (int i = 0; i < result.audio.getNumSamples(); ++i) {
            const float x = static_cast<float>(samples[i]);
            if (!std::isfinite(x))
                ++notFinite;
            else if (x != 0.0f && std::fabs(x) < FLT_MIN)
                ++denormal;
            else
                peak = std::max(peak, static_cast<double>(std::fabs(x)));
        }
    }
    EXPECT_EQ(notFinite, 0u);
    EXPECT_EQ(denormal, 0u);
    EXPECT_GT(peak, 0.01) << "the score is heard";
    EXPECT_LT(peak, 8.0) << "no runaway gain";
}

std::vector<MatrixCase> matrixCases() {
    std::vector<MatrixCase> cases;
    for (double rate : {44100.0, 48000.0, 96000.0}) {
        for (int block : {32, 64, 256, 512, 1024})
            cases.push_back({rate, block, false});
        cases.push_back({rate, 1024, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(RatesAndBlocks, FactoryBundleMatrix, ::testing::ValuesIn(matrixCases()), caseName);

// Save, new instance, restore, save: the same engine state, with a host parameter moved first.
TEST(FactoryBundleState, RoundTripKeepsTheEngineStateAndAMovedParameter) {
    FactoryPackHome home;
    juce::MemoryBlock saved;
    float level = 0.0f;
    {
        HostSession first;
        first.load(synthBundle);
        first.setParameter("Wave Position", 0.8f);
        RenderSettings settings;
        settings.lengthSeconds = 0.1;
        first.render(RenderScore{}, settings);
        level = first.parameterValue("Wave Position");
        saved = first.saveState();
    }
    EXPECT_NEAR(level, 0.8f, 1e-3f);
    HostSession second;
    second.load(synthBundle);
    second.restoreState(saved);
    // The restored engine hands its parameter values to the host asynchronously (through the
    // message loop): on a loaded machine they may arrive a little after the restore returns.
    for (int i = 0; i < 250 && std::fabs(second.parameterValue("Wave Position") - level) > 1e-3f; ++i)
        HostSession::pumpMessages(20);
    EXPECT_NEAR(second.parameterValue("Wave Position"), level, 1e-3f);
    const juce::MemoryBlock again = second.saveState();
    EXPECT_EQ(again, saved);
}

} // namespace
