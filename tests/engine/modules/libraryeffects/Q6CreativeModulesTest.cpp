// The grain cloud, the half speed and the stutter through the engine's wrapper: parameter counts and default
// texts as the engine numbers them, the state round trip, and the half speed's loop restarting on
// the bar grid of the song position the wrapper advances (rows, bounds, tails and allocation:
// LibraryEffectsTest.cpp).
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/libraryeffects/Q6CreativeModules.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

// Module parameter numbers are the library's row numbers shifted by this offset; the rows below it
// belong to the wrapper, not to the effect.
constexpr int32_t kCreativeFirstRow = Dvk::DvkQ6EffectBase::kFirstLibraryParameter;

// Hides the effect type, so that one table and one test body can serve differently typed rigs. The
// destructor is virtual because the rigs are deleted through this base.
struct AnyCreative {
    virtual ~AnyCreative() = default;
    virtual Dvk::DvkQ6EffectBase& module() = 0;
};

template <class T>
struct CreativeOf final : AnyCreative {
    zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<T>> rig;
    Dvk::DvkPlugin::DvkVoice* started = nullptr;
    CreativeOf() {
        // The bar length in the half speed test, 88,200 frames, holds only at this rate: 4 beats
        // of 22,050 frames at 120 bpm.
        rig.module->setSampleRate(44100.0f);
        started = rig.startVoice();
    }
    Dvk::DvkQ6EffectBase& module() override { return *rig.module; }
};

// Its address goes into the member table, and each call builds a fresh rig, so a test can hold two
// independent instances of one effect.
template <class T>
std::unique_ptr<AnyCreative> creativeOf() {
    return std::make_unique<CreativeOf<T>>();
}

// The text is compared exactly, so a trailing blank as in "Forwards " counts.
struct CreativeProbe {
    int32_t index;
    const char* text;
};

// The test reads all four probes, so a new row has to fill each of them.
struct CreativeMember {
    const char* typeId;
    std::unique_ptr<AnyCreative> (*make)();
    int32_t parameters;
    CreativeProbe defaults[4];
};

const CreativeMember kCreativeMembers[] = {
    {"@Q6GrainCloud",
     creativeOf<GrainCloud>,
     24,
     {{kCreativeFirstRow + GrainCloud::kLength, "200.0 %"},
      {kCreativeFirstRow + GrainCloud::kDirection, "Forwards "},
      {kCreativeFirstRow + GrainCloud::kPitch, "0.00 semi"},
      {kCreativeFirstRow + GrainCloud::kHighCut, "20.0 kHz"}}},
    {"@Q6HalfSpeed",
     creativeOf<HalfSpeed>,
     15,
     {{kCreativeFirstRow + HalfSpeed::kMode, "*2 "},
      {kCreativeFirstRow + HalfSpeed::kFadeIn, "Hard "},
      {kCreativeFirstRow + HalfSpeed::kHpf, "Off "},
      {kCreativeFirstRow + HalfSpeed::kLpf, "Off "}}},
    {"@Q6Stutter",
     creativeOf<Stutter>,
     15,
     {{kCreativeFirstRow + Stutter::kSteps, "5 "},
      {kCreativeFirstRow + Stutter::kPitchMod, "0 %"},
      {kCreativeFirstRow + Stutter::kFreezeVol, "-1.2 dB"},
      {kCreativeFirstRow + Stutter::kMix, "100 %"}}},
};

// Skips the three characters "@Q6", giving "GrainCloud" for example; GoogleTest does not accept
// "@" in a parameterised test's name.
std::string creativeName(const testing::TestParamInfo<CreativeMember>& info) {
    return info.param.typeId + 3;
}

class Q6CreativeModules : public testing::TestWithParam<CreativeMember> {};

} // namespace

TEST_P(Q6CreativeModules, ParametersDefaultsAndStateRoundTrip) {
    const CreativeMember& member = GetParam();
    auto effect = member.make();
    auto& module = effect->module();
    EXPECT_EQ(member.typeId, module.getPluginInfo().typeId);
    EXPECT_EQ(member.parameters, module.getNumParameters());
    for (const CreativeProbe& probe : member.defaults) {
        EXPECT_EQ(probe.text, module.getParameterDisplay(probe.index, module.getParameterDefault(probe.index)))
            << probe.index;
    }
    // Neighbouring rows get different values (row 6 gets 0.25, row 7 gets 0.75), so a state that
    // shifts the rows by one is noticed.
    for (int32_t i = kCreativeFirstRow; i < member.parameters; ++i)
        module.setParameter(i, i % 2 == 0 ? 0.25f : 0.75f);
    picojson::value state;
    module.getState(state);
    // A new instance starts from its defaults, so matching values must have come through the
    // state.
    auto other = member.make();
    ASSERT_TRUE(other->module().setState(state));
    for (int32_t i = kCreativeFirstRow; i < member.parameters; ++i)
        EXPECT_EQ(module.getParameter(i), other->module().getParameter(i)) << i;
}

INSTANTIATE_TEST_SUITE_P(Q6, Q6CreativeModules, testing::ValuesIn(kCreativeMembers), creativeName);

// Through the module the song position advances with every frame: the one-bar loop restarts on
// the bar grid (88,200 frames at 120 bpm), each to the frame.
TEST(Q6CreativeModulesTest, HalfSpeedRestartsFallOnTheBarGrid) {
    CreativeOf<HalfSpeed> half;
    const HalfSpeed& dsp = half.rig.module->getLibraryEffect();
    std::vector<float> left(1), right(1);
    float* io[2] = {left.data(), right.data()};
    std::vector<long> restarts;
    float before = dsp.readOffset();
    // One frame per call pins each restart to its exact frame. The 100 extra frames take the run
    // past the third restart near 264,600 and end it long before a fourth.
    for (long frame = 0; frame < 3 * 88200 + 100; ++frame) {
        // Rendering is in place and overwrites the input, so both samples are written anew for
        // each frame.
        left[0] = right[0] = 0.25f * static_cast<float>(std::sin(0.06 * static_cast<double>(frame)));
        half.module().processVoices(io, io, 0, 1);
        // A read offset that falls from one frame to the next marks a restart of the loop.
        if (dsp.readOffset() < before)
            restarts.push_back(frame);
        before = dsp.readOffset();
    }
    // The count must hold before the positions are compared; index 0 is the restart at the end of
    // the first bar, not frame 0.
    ASSERT_EQ(3u, restarts.size());
    for (size_t k = 0; k < restarts.size(); ++k)
        EXPECT_NEAR(88200.0 * static_cast<double>(k + 1), static_cast<double>(restarts[k]), 1.0) << k;
}

} // namespace ZORV_TEST_FILE
