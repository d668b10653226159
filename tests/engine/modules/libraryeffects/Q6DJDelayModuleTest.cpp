// The DJ delay as the engine effect module "@Q6DJDelay": every mode rendered through the module's
// voice (finite, no allocation, a voice start preparing it again on the audio thread), every
// mode saved with the patch and read back, and the quantised start on the song position the
// wrapper advances.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/delays/DjDelayTables.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/modules/libraryeffects/Q6DelayModules.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Vantor::Q6Z::DJDelay;
using DjModuleRig = EffectVoiceRig<Dvk::DvkQ6Effect<DJDelay>>;

constexpr int32_t kDjRow = Dvk::DvkQ6EffectBase::kFirstLibraryParameter;

float djModuleMode(int mode) {
    return static_cast<float>(mode) / static_cast<float>(Vantor::Q6Z::DjDelayTables::kModeCount - 1);
}

// Renders `signal` in place through the voice in calls of `block` frames.
void djModuleRenderInPlace(Dvk::DvkPlugin::DvkVoice& voice, StereoSignal& signal, int block) {
    const auto frames = static_cast<int>(signal.frames());
    for (int done = 0; done < frames; done += block) {
        const int n = std::min(block, frames - done);
        float* io[2] = {signal.left.data() + done, signal.right.data() + done};
        voice.render(io, io, 0, n);
    }
}

// Renders `frames` of noise; the left output.
std::vector<float> djModuleRender(Dvk::DvkPlugin::DvkVoice& voice, int frames, int block = 128) {
    StereoSignal noise = StereoSignal::noise(static_cast<size_t>(frames), 0.5f);
    djModuleRenderInPlace(voice, noise, block);
    return noise.left;
}

} // namespace

TEST(Q6DJDelayModule, EveryModeRendersFiniteWithoutAllocating) {
    for (int mode = 0; mode < Vantor::Q6Z::DjDelayTables::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        DjModuleRig rig;
        rig.module->setSampleRate(44100.0f);
        auto* voice = rig.startVoice();
        ASSERT_NE(nullptr, voice);
        voice->handleParameterChange(kDjRow + DJDelay::kMode, djModuleMode(mode));
        voice->handleParameterChange(kDjRow + DJDelay::kDepth, 0.8f);
        djModuleRender(*voice, 128);
        StereoSignal a = StereoSignal::noise(3 * 44100, 0.5f), b = StereoSignal::noise(22050, 0.5f, 7);
        zorv::test::ScopedAllocationCounter counter;
        voice->handleParameterChange(kDjRow + DJDelay::kOn, 1.0f);
        voice->handleParameterChange(kDjRow + DJDelay::kFader, 0.0f); // starts the TR modes
        djModuleRenderInPlace(*voice, a, 128);
        voice->updateVoice(); // a voice start: prepared again at the next render
        djModuleRenderInPlace(*voice, b, 333);
        EXPECT_EQ(0u, counter.count());
        for (const StereoSignal* s : {&a, &b})
            for (const float x : s->left)
                ASSERT_TRUE(std::isfinite(x));
        EXPECT_EQ(mode, rig.module->getLibraryEffect().activeMode());
    }
}

TEST(Q6DJDelayModule, EveryModeIsSavedWithThePatch) {
    LayerAudioFixture audio;
    Dvk::DvkInstrument& instrument = audio.instrument();
    ASSERT_TRUE(audio.markPatchRead());
    ASSERT_NE(nullptr, audio.addSineLayer("L"));
    auto* module = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.addEffect("@Q6DJDelay", "DJ"));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(kDjRow + DJDelay::kNumParameters, module->getNumParameters());
    const std::string uid = module->getUid();
    for (int mode = 0; mode < Vantor::Q6Z::DjDelayTables::kModeCount; ++mode) {
        SCOPED_TRACE(mode);
        auto* current = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.getRegistry()->find(uid));
        ASSERT_NE(current, nullptr);
        current->setParameter(kDjRow + DJDelay::kMode, djModuleMode(mode));
        current->setParameter(kDjRow + DJDelay::kParam1, 0.75f);
        audio.render(2048, {LayerAudioFixture::midi(0x90, 69, 100)});
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* read = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.getRegistry()->find(uid));
        ASSERT_NE(read, nullptr);
        EXPECT_FLOAT_EQ(djModuleMode(mode), read->getParameter(kDjRow + DJDelay::kMode));
        EXPECT_FLOAT_EQ(0.75f, read->getParameter(kDjRow + DJDelay::kParam1));
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        for (const float x : audio.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

// "Fill Out" waits for a point of its half-beat grid on the song position the wrapper advances:
// armed in the first half of a period it starts at the next point, in the second half at the one
// after.
TEST(Q6DJDelayModule, QuantisedStartFollowsTheWrappersSongPosition) {
    for (const double armedAt : {0.2, 0.7}) {
        SCOPED_TRACE(armedAt);
        DjModuleRig rig;
        rig.module->setSampleRate(44100.0f);
        auto* voice = rig.startVoice();
        ASSERT_NE(nullptr, voice);
        voice->handleParameterChange(kDjRow + DJDelay::kMode, djModuleMode(DJDelay::kFillOut));
        djModuleRender(*voice, 1, 1);
        const DJDelay& dj = rig.module->getLibraryEffect();
        const double period = 0.5 * dj.samplesPerBeatNow();
        ASSERT_GT(period, 0.0);
        long frame = 1;
        for (; frame < std::lround(armedAt * period); ++frame)
            djModuleRender(*voice, 1, 1);
        voice->handleParameterChange(kDjRow + DJDelay::kOn, 1.0f);
        ASSERT_TRUE(dj.isArmed());
        for (; !dj.isEngaged() && frame < std::lround(3 * period); ++frame)
            djModuleRender(*voice, 1, 1);
        EXPECT_NEAR((armedAt > 0.5 ? 2.0 : 1.0) * period, static_cast<double>(frame - 1), 1.0);
    }
}

} // namespace zorv::test::ZORV_TEST_FILE
