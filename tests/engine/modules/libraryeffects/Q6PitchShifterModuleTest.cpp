// The pitch shifter as an engine module: its record asks for the reload-data tick, whose calls
// of the module's reloadData run the effect's idle and so complete a mode change that the audio
// thread started. (Texts and state: Q6PitchVocalModulesTest.cpp; rows, tail and allocation:
// LibraryEffectsTest.cpp.)
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "dsp/effects/pitch/PitchShifter.h"
#include "engine/model/DvkPluginInfo.h"
#include "engine/modules/libraryeffects/Q6PitchVocalModules.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::PitchShifter;
using ShifterModuleRig = zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<PitchShifter>>;

namespace {

constexpr int32_t kShifterModeParameter = Dvk::DvkQ6EffectBase::kFirstLibraryParameter + PitchShifter::kMode;
constexpr int32_t kShifterMixParameter = Dvk::DvkQ6EffectBase::kFirstLibraryParameter + PitchShifter::kMix;

float peakOfBlock(Dvk::DvkPlugin::DvkVoice& voice) {
    const auto out = ShifterModuleRig::render(voice, std::vector<float>(64, 1.0f), std::vector<float>(64, 1.0f));
    float peak = 0.0f;
    for (float x : out.first)
        peak = std::max(peak, std::fabs(x));
    return peak;
}

} // namespace

TEST(Q6PitchShifterModule, ModeChangeCompletesWithTheReloadDataTicks) {
    ShifterModuleRig rig;
    EXPECT_NE(rig.module->getPluginInfo().flags & Dvk::DvkPluginFlags::kReloadsData, 0u);
    auto* voice = rig.startVoice();
    ASSERT_NE(voice, nullptr);
    // "Mix" 0: the module passes its input scaled by the mode-change fade.
    voice->handleParameterChange(kShifterMixParameter, 0.0f);
    EXPECT_FLOAT_EQ(peakOfBlock(*voice), 1.0f);

    voice->handleParameterChange(kShifterModeParameter, 1.0f); // "Textures"
    for (int block = 0; block < 8; ++block)
        peakOfBlock(*voice);
    EXPECT_EQ(peakOfBlock(*voice), 0.0f);
    EXPECT_EQ(rig.module->getLibraryEffect().modeChangeState(), PitchShifter::kWaiting);

    // The engine's tick: every 50 ms on the main thread; the third one reconfigures.
    for (int tick = 0; tick < PitchShifter::kIdleCallsBeforeReconfiguration; ++tick)
        rig.module->reloadData();
    for (int block = 0; block < 8; ++block)
        peakOfBlock(*voice);
    EXPECT_FLOAT_EQ(peakOfBlock(*voice), 1.0f);
    EXPECT_EQ(rig.module->getLibraryEffect().appliedMode(), PitchShifter::kTextures);
    EXPECT_EQ(rig.module->getLibraryEffect().lineLength(),
              static_cast<int>(0.12f * rig.module->getLibraryEffect().getSampleRate()));
}

} // namespace ZORV_TEST_FILE
