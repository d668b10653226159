// The flangers, phasers, tremolo, rotary speaker and frequency shifter through the engine's
// wrapper: parameter counts and default texts as the engine numbers them, the state round trip,
// Mix 0 passing the input, and tempo sync with the song position the wrapper advances (rows,
// bounds, tails and allocation: LibraryEffectsTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/libraryeffects/Q6ModulationModules.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/engine/modules/libraryeffects/WrappedLibraryEffect.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::AnyWrappedEffect;
using zorv::test::ProbeText;
using zorv::test::StereoSignal;
using zorv::test::wrappedEffectOf;

namespace {

constexpr int32_t kFirstRow = Dvk::DvkQ6EffectBase::kFirstLibraryParameter;

struct ModulationMember {
    const char* typeId;
    std::unique_ptr<AnyWrappedEffect> (*make)();
    int32_t parameters;
    int32_t mix;            // the module parameter of the class's own mix (-1: none; Depth 0
                            // stands for it)
    ProbeText defaults[3];  // default texts of three rows
};

const ModulationMember kModulationMembers[] = {
    {"@Q6Flanger",
     wrappedEffectOf<Flanger>,
     16,
     kFirstRow + Flanger::kMix,
     {{kFirstRow + Flanger::kRate, "1.00 Hz"},
      {kFirstRow + Flanger::kDepth, "3.00 ms"},
      {kFirstRow + Flanger::kFeedback, "0 %"}}},
    {"@Q6Phaser",
     wrappedEffectOf<Phaser>,
     15,
     kFirstRow + Phaser::kMix,
     {{kFirstRow + Phaser::kRate, "1.00 Hz"},
      {kFirstRow + Phaser::kCentre, "1.00 kHz"},
      {kFirstRow + Phaser::kPoles, "6 "}}},
    {"@Q6VintageTremolo",
     wrappedEffectOf<VintageTremolo>,
     11,
     -1,
     {{kFirstRow + VintageTremolo::kRate, "5.45 Hz"},
      {kFirstRow + VintageTremolo::kShape, "Square "},
      {kFirstRow + VintageTremolo::kMode, "Trem "}}},
    {"@Q6VintageFlanger",
     wrappedEffectOf<VintageFlanger>,
     10,
     kFirstRow + VintageFlanger::kMix,
     {{kFirstRow + VintageFlanger::kRate, "0.40 Hz"},
      {kFirstRow + VintageFlanger::kHeadroom, "-10.0 dB FS"},
      {kFirstRow + VintageFlanger::kFeedback, "50 %"}}},
    {"@Q6VintagePhaser",
     wrappedEffectOf<VintagePhaser>,
     12,
     kFirstRow + VintagePhaser::kMix,
     {{kFirstRow + VintagePhaser::kRate, "1.00 Hz"},
      {kFirstRow + VintagePhaser::kOffset, "0 deg"},
      {kFirstRow + VintagePhaser::kModel, "Ninety "}}},
    {"@Q6RotarySpeaker",
     wrappedEffectOf<RotarySpeaker>,
     17,
     kFirstRow + RotarySpeaker::kMix,
     {{kFirstRow + RotarySpeaker::kSpeed, "Fast "},
      {kFirstRow + RotarySpeaker::kCrossover, "800 Hz"},
      {kFirstRow + RotarySpeaker::kBalance, "50:50 "}}},
    {"@Q6FrequencyShifter",
     wrappedEffectOf<FrequencyShifter>,
     9,
     kFirstRow + FrequencyShifter::kMix,
     {{kFirstRow + FrequencyShifter::kMode, "Up "},
      {kFirstRow + FrequencyShifter::kFreq, "316 mHz"},
      {kFirstRow + FrequencyShifter::kMix, "100 %"}}},
};

std::string modulationName(const testing::TestParamInfo<ModulationMember>& info) { return info.param.typeId + 3; }

class Q6FlangerPhaserModules : public testing::TestWithParam<ModulationMember> {};

} // namespace

TEST_P(Q6FlangerPhaserModules, ParametersDefaultsAndStateRoundTrip) {
    const ModulationMember& member = GetParam();
    auto effect = member.make();
    auto& module = effect->module();
    EXPECT_EQ(member.typeId, module.getPluginInfo().typeId);
    EXPECT_EQ(member.parameters, module.getNumParameters());
    for (const ProbeText& probe : member.defaults) {
        EXPECT_EQ(probe.text, module.getParameterDisplay(probe.index, module.getParameterDefault(probe.index)))
            << probe.index;
    }
    for (int32_t i = kFirstRow; i < member.parameters; ++i)
        module.setParameter(i, i % 2 == 0 ? 0.25f : 0.75f);
    picojson::value state;
    module.getState(state);
    auto other = member.make();
    ASSERT_TRUE(other->module().setState(state));
    for (int32_t i = kFirstRow; i < member.parameters; ++i)
        EXPECT_EQ(module.getParameter(i), other->module().getParameter(i)) << i;
}

TEST_P(Q6FlangerPhaserModules, MixZeroPassesTheInput) {
    const ModulationMember& member = GetParam();
    auto effect = member.make();
    effect->voice().handleParameterChange(member.mix >= 0 ? member.mix : kFirstRow, 0.0f);
    const StereoSignal noise = StereoSignal::noise(22050, 0.5f);
    const StereoSignal out = effect->run(noise);
    for (size_t i = 0; i < noise.frames(); ++i) {
        ASSERT_NEAR(noise.left[i], out.left[i], 1e-6f) << i;
        ASSERT_NEAR(noise.right[i], out.right[i], 1e-6f) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Q6, Q6FlangerPhaserModules, testing::ValuesIn(kModulationMembers), modulationName);

// The wrapper advances the song position: a synced flanger's LFO runs at its division's rate
// and stays on the position's phase from block to block ("2T" at 120 bpm: 3 phase units a
// second).
TEST(Q6FlangerPhaserModulesTest, SyncedFlangerFollowsTheAdvancingSongPosition) {
    zorv::test::WrappedEffectOf<Flanger> flanger(64);
    flanger.voice().handleParameterChange(kFirstRow + Flanger::kSync, 1.0f);
    const Flanger& dsp = flanger.rig.module->getLibraryEffect();
    double previous = dsp.lfoPhase();
    for (int block = 1; block <= 200; ++block) {
        flanger.run(StereoSignal(64));
        const double seconds = block * 64 / 44100.0;
        const double expected = std::fmod(3.0 * seconds + 1.0, 2.0) - 1.0;
        ASSERT_NEAR(expected, dsp.lfoPhase(), 1e-3) << block;
        const double step = std::remainder(dsp.lfoPhase() - previous, 2.0);
        ASSERT_NEAR(3.0 * 64 / 44100.0, step, 1e-4) << block;
        previous = dsp.lfoPhase();
    }
}

// Synced through the module, the tremolo's phase runs on from block to block with the song
// position ("8": 2 cycles a beat), and the level keeps moving.
TEST(Q6FlangerPhaserModulesTest, SyncedTremoloRunsOnAcrossBlocks) {
    zorv::test::WrappedEffectOf<VintageTremolo> tremolo(64);
    tremolo.voice().handleParameterChange(kFirstRow + VintageTremolo::kSync, 1.0f);
    tremolo.voice().handleParameterChange(kFirstRow + VintageTremolo::kShape, 0.0f);
    const VintageTremolo& dsp = tremolo.rig.module->getLibraryEffect();
    StereoSignal level(64);
    float low = 1.0f, high = 0.0f;
    for (int block = 1; block <= 700; ++block) {
        std::fill(level.left.begin(), level.left.end(), 1.0f);
        std::fill(level.right.begin(), level.right.end(), 1.0f);
        const StereoSignal out = tremolo.run(level);
        const double beats = block * 64 / 22050.0; // 120 bpm
        ASSERT_NEAR(0.0, std::remainder(std::fmod(2.0 * beats, 1.0) - dsp.lfoPhase(), 1.0), 1e-3) << block;
        for (const float v : out.left) {
            low = std::min(low, v);
            high = std::max(high, v);
        }
    }
    EXPECT_GT(high - low, 0.5f);
}

// The engine builds the vintage flanger with extended feedback.
TEST(Q6FlangerPhaserModulesTest, VintageFlangerHasExtendedFeedback) {
    zorv::test::WrappedEffectOf<VintageFlanger> flanger(64);
    flanger.voice().handleParameterChange(kFirstRow + VintageFlanger::kFeedback, 1.0f);
    EXPECT_NEAR(1.135f, flanger.rig.module->getLibraryEffect().feedbackAmount(), 1e-5f);
}

// The rotary speaker's three unlisted rows are module parameters 14 to 16, under their display
// names, and reach the effect like the others.
TEST(Q6FlangerPhaserModulesTest, RotarySpeakerHiddenRowsAreModuleParameters) {
    zorv::test::WrappedEffectOf<RotarySpeaker> rotary(64);
    auto& module = *rotary.rig.module;
    const char* const names[] = {"Chorus", "Fla Mix", "Cho Mix"};
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_EQ(names[i], module.getParameterName(14 + i)) << 14 + i;
    EXPECT_FLOAT_EQ(0.45f, module.getParameterDefault(15));
    rotary.voice().handleParameterChange(15, 0.2f);
    EXPECT_FLOAT_EQ(0.2f, module.getLibraryEffect().getParameter(RotarySpeaker::kFlaMix));
}

// Through the module, the first blocks after a voice start take the fast speed at once.
TEST(Q6FlangerPhaserModulesTest, RotarySpeakerStartsAtItsSpeed) {
    zorv::test::WrappedEffectOf<RotarySpeaker> rotary(64);
    rotary.run(StereoSignal::noise(128, 0.3f));
    const RotarySpeaker& dsp = rotary.rig.module->getLibraryEffect();
    EXPECT_GT(dsp.hornTargetSpeed(), 0.0f);
    EXPECT_NEAR(dsp.hornTargetSpeed(), dsp.hornSpeed(), 8.0f * dsp.hornAcceleration());
}

} // namespace ZORV_TEST_FILE
