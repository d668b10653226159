// The overlap-FFT pitch shift, the spectral gate, the talk box and the vocoder through the engine's wrapper:
// parameter counts and default texts as the engine numbers them, the state round trip, and the
// talk box's synced LFO on the song position the wrapper advances (rows, bounds, tails and
// allocation: LibraryEffectsTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/libraryeffects/Q6FrequencyDomainModules.h"
#include "engine/modules/libraryeffects/Q6VocalModules.h"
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

struct SpectralVocalMember {
    const char* typeId;
    std::unique_ptr<AnyWrappedEffect> (*make)();
    int32_t parameters;
    ProbeText defaults[3];
};

const SpectralVocalMember kSpectralVocalMembers[] = {
    {"@Q6PitchShift",
     wrappedEffectOf<PitchShift>,
     6,
     {{kFirstRow + PitchShift::kShift, "0.00 semi"}, {0, "OFF"}, {kFirstRow + PitchShift::kShift, "0.00 semi"}}},
    {"@Q6Spectral",
     wrappedEffectOf<BinGate>,
     20,
     {{kFirstRow + BinGate::kMaxFreq, "20.0 kHz"},
      {kFirstRow + BinGate::kSync, "Off "},
      {kFirstRow + BinGate::kMix, "100 %"}}},
    {"@Q6TalkBox",
     wrappedEffectOf<TalkBox>,
     16,
     {{kFirstRow + TalkBox::kVowel, "AH "},
      {kFirstRow + TalkBox::kLfoRate, "1.00 Hz"},
      {kFirstRow + TalkBox::kEnvThresh, "-30.0 dB"}}},
    {"@Q6Vocoder",
     wrappedEffectOf<Vocoder>,
     20,
     {{kFirstRow + Vocoder::kMode, "Analog "},
      {kFirstRow + Vocoder::kHighBand, "6.0 kHz"},
      {kFirstRow + Vocoder::kModMix, "-Inf dB"}}},
};

std::string spectralVocalName(const testing::TestParamInfo<SpectralVocalMember>& info) {
    return info.param.typeId + 3;
}

class Q6SpectralVocalModules : public testing::TestWithParam<SpectralVocalMember> {};

} // namespace

TEST_P(Q6SpectralVocalModules, ParametersDefaultsAndStateRoundTrip) {
    const SpectralVocalMember& member = GetParam();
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

INSTANTIATE_TEST_SUITE_P(Q6, Q6SpectralVocalModules, testing::ValuesIn(kSpectralVocalMembers), spectralVocalName);

// Synced through the module, the talk box's LFO phase follows the song position the wrapper
// advances ("2T" at 120 bpm: 1.5 cycles a second) and runs on from block to block.
TEST(Q6SpectralVocalModulesTest, SyncedTalkBoxLfoRunsOnAcrossBlocks) {
    zorv::test::WrappedEffectOf<TalkBox> box(64);
    box.voice().handleParameterChange(kFirstRow + TalkBox::kLfoSync, 1.0f);
    box.voice().handleParameterChange(kFirstRow + TalkBox::kLfoWave, 0.4f); // "Saw"
    box.voice().handleParameterChange(kFirstRow + TalkBox::kLfoDepth, 1.0f);
    const TalkBox& dsp = box.rig.module->getLibraryEffect();
    float low = 1.0f, high = 0.0f;
    for (int block = 1; block <= 1000; ++block) {
        box.run(StereoSignal::noise(64, 0.2f, static_cast<uint32_t>(block)));
        // The phase at the start of the block, plus the ticks run within it.
        const double startBeats = (block - 1) * 64 / 22050.0;
        const double atStart = std::fmod(0.75 * startBeats + 1.0, 1.0);
        const double ticks = dsp.lfoIncrement() * 2.0; // two ticks (period 32) per block of 64
        ASSERT_NEAR(0.0, std::remainder(atStart + ticks - dsp.lfoPhase(), 1.0), 2e-3) << block;
        low = std::min(low, dsp.lfoPhase());
        high = std::max(high, dsp.lfoPhase());
    }
    EXPECT_GT(high - low, 0.9f);
}

// "Mix" 0 passes the input (plus the lattices' 1e-8 guard) through the module.
TEST(Q6SpectralVocalModulesTest, TalkBoxMixZeroPassesTheInput) {
    zorv::test::WrappedEffectOf<TalkBox> box(64);
    box.voice().handleParameterChange(kFirstRow + TalkBox::kMix, 0.0f);
    const StereoSignal noise = StereoSignal::noise(22050, 0.5f);
    const StereoSignal out = box.run(noise);
    for (size_t i = 0; i < noise.frames(); i += 7) {
        ASSERT_NEAR(noise.left[i], out.left[i], 1e-6f) << i;
        ASSERT_NEAR(noise.right[i], out.right[i], 1e-6f) << i;
    }
}

} // namespace ZORV_TEST_FILE
