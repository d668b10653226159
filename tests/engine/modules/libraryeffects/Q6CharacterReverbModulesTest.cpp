// The character effect and the animated reverb as engine modules: the thirteen members of the
// equaliser, tone and distortion group with their parameter counts and flags, the animated
// reverb's rows and the texts that change with their sync switches, both saved with the patch
// and read back, idle reaching the embedded effects from the main thread only, and the synced
// LFO following the module's song position from block to block.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/ModuleRack.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

std::string withoutTrailingBlank(std::string text) {
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// Counts idle calls and remembers the thread of the last one.
struct IdleCounter final : xrObserver {
    explicit IdleCounter(int& c, std::thread::id& t) : count(c), thread(t) {}
    void notify(xrDSP*, int, int64_t, const void*, int64_t, float) override {}
    void idle() override {
        ++count;
        thread = std::this_thread::get_id();
    }
    int& count;
    std::thread::id& thread;
};

// The LFO's bipolar value at song position p (beats) over a cycle of `beats`.
float syncedLfoValue(double p, double beats) {
    const double q = std::fmod(p, beats) / beats;
    const double t = q < 0.5 ? 2.0 * q : 1.0 - 2.0 * (q - 0.5);
    const double u = 2.0 * (t - 0.5);
    return static_cast<float>(u > 0.0 ? 1.0 - (1.0 - u) * (1.0 - u) : (u + 1.0) * (u + 1.0) - 1.0);
}

} // namespace

TEST(Q6CharacterReverbModules, TheThirteenEqToneMembersWithTheirCountsAndFlags) {
    struct Member {
        const char* id;
        int32_t parameters;
        uint32_t flags;
    };
    const Member members[] = {
        {"@Q6AmpSimulator", 28, 0x1016}, {"@Q6Decimator", 22, 0x1016},  {"@Q6DigitalDistortion", 17, 0x1016},
        {"@Q6DiodeClip", 13, 0x1016},    {"@Q6Distortion", 14, 0x1016}, {"@Q6Enhancer", 12, 0x1016},
        {"@Q6SaprielMKII", 69, 0x1816},  {"@Q6FuzzWah", 23, 0x1016},    {"@Q6GraphicEQ", 16, 0x1016},
        {"@Q6HarmonicEQ", 9, 0x1016},    {"@Q6Vimo", 7, 0x1016},        {"@Q6KillEQ", 15, 0x1016},
        {"@Q6ParametricEQ", 30, 0x1016},
    };
    FakeInstrument instrument;
    for (const Member& m : members) {
        SCOPED_TRACE(m.id);
        std::unique_ptr<Dvk::DvkEffect> module(Dvk::ModuleKindFactory<Dvk::DvkEffect>::create(m.id, &instrument, "M"));
        ASSERT_NE(nullptr, module);
        EXPECT_EQ(m.parameters, module->getNumParameters());
        EXPECT_EQ("Dry/Wet", module->getParameterName(3));
        EXPECT_EQ("unused", module->getParameterName(4));
        EXPECT_EQ(m.flags, module->getPluginInfo().flags);
    }
    // The character effect's rows 11..63 are its embedded effects' own.
    EffectVoiceRig<Dvk::DvkQ6Effect<SaprielMKII>> rig;
    EXPECT_EQ("Intensity", rig.module->getParameterName(11));
    EXPECT_EQ("Pitch Depth", rig.module->getParameterName(16));
    EXPECT_EQ("Digital Depth", rig.module->getParameterName(33));
    EXPECT_EQ("Timbre Profile", rig.module->getParameterName(68));
    EXPECT_EQ("Off", withoutTrailingBlank(rig.module->getParameterDisplay(13, rig.module->getParameterDefault(13))));
}

TEST(Q6CharacterReverbModules, AnimatedReverbRowsAndTheTextsTheirSyncSwitchesChange) {
    EffectVoiceRig<Dvk::DvkQ6Effect<AnimatedReverb>> rig;
    auto& module = *rig.module;
    EXPECT_EQ(56, module.getNumParameters());
    EXPECT_EQ("Animated Reverb", module.getDisplayName());
    const auto text = [&](int32_t index) {
        return withoutTrailingBlank(module.getParameterDisplay(index, module.getParameterDefault(index)));
    };
    EXPECT_EQ("27.6 ms", text(22));
    EXPECT_EQ("0.10 ms", text(49));
    EXPECT_EQ("500 ms", text(50));
    EXPECT_EQ("Sine 1", text(29));
    EXPECT_EQ("20.0 Hz", text(31));
    auto* voice = rig.startVoice();
    ASSERT_NE(nullptr, voice);
    voice->handleParameterChange(25, 1.0f); // Delay Sync
    voice->handleParameterChange(32, 1.0f); // Animation Sync
    EXPECT_EQ("8D", text(22));
    EXPECT_EQ("1/32", text(31));
    // Another instance is not changed by this one's switches.
    EffectVoiceRig<Dvk::DvkQ6Effect<AnimatedReverb>> other;
    EXPECT_EQ("27.6 ms", withoutTrailingBlank(other.module->getParameterDisplay(22, 0.4f)));
}

TEST(Q6CharacterReverbModules, SavedWithThePatchAndReadBack) {
    for (const char* id : {"@Q6SaprielMKII", "@Q6AnimatedReverb"}) {
        SCOPED_TRACE(id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkEffect* effect = instrument.addEffect(id, "Global");
        ASSERT_NE(nullptr, effect);
        const std::string uid = effect->getUid();
        const int32_t last = effect->getNumParameters() - 1;
        effect->setParameter(5, 1.0f);
        effect->setParameter(30, 0.25f);
        effect->setParameter(last, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* read = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(uid));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(id, read->getTypeId());
        EXPECT_FLOAT_EQ(1.0f, read->getParameter(5));
        EXPECT_FLOAT_EQ(0.25f, read->getParameter(30));
        EXPECT_FLOAT_EQ(0.75f, read->getParameter(last));
        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        for (const float x : audio.left)
            ASSERT_TRUE(std::isfinite(x));
    }
}

TEST(Q6CharacterReverbModules, IdleReachesTheEmbeddedEffectsFromTheMainThreadOnly) {
    int characterIdles = 0, reverbIdles = 0;
    std::thread::id characterThread, reverbThread;
    EffectVoiceRig<Dvk::DvkQ6Effect<SaprielMKII>> character;
    EffectVoiceRig<Dvk::DvkQ6Effect<AnimatedReverb>> reverb;
    character.module->getLibraryEffect()
        .embedded(SaprielMKII::kVolume)
        .setObserver(new IdleCounter(characterIdles, characterThread));
    reverb.module->getLibraryEffect().compressor().setObserver(new IdleCounter(reverbIdles, reverbThread));
    for (auto* voice : {static_cast<Dvk::DvkPlugin::DvkVoice*>(character.startVoice()),
                        static_cast<Dvk::DvkPlugin::DvkVoice*>(reverb.startVoice())}) {
        std::vector<float> left(512, 0.1f), right(512, 0.1f);
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, 512);
    }
    EXPECT_EQ(0, characterIdles); // rendering never idles them
    EXPECT_EQ(0, reverbIdles);
    character.instrument.moduleEvents.reloadDataRequested();
    reverb.instrument.moduleEvents.reloadDataRequested();
    EXPECT_EQ(1, characterIdles);
    EXPECT_EQ(1, reverbIdles);
    EXPECT_EQ(std::this_thread::get_id(), characterThread);
    EXPECT_EQ(std::this_thread::get_id(), reverbThread);
}

// LFO slot 1 on Pitch Depth at depth 0.5 (0.25 of the range), "LFO (Sync)" with note divisions
// of a quarter note: each block's pitch section shows the LFO value at the position where the module's
// song position stood at that block's start.
TEST(Q6CharacterReverbModules, TheSyncedLfoFollowsTheModuleSongPositionAcrossBlocks) {
    EffectVoiceRig<Dvk::DvkQ6Effect<AnimatedReverb>> rig;
    auto* voice = rig.startVoice();
    ASSERT_NE(nullptr, voice);
    AnimatedReverb& reverb = rig.module->getLibraryEffect();
    const auto option = [&](int row, int index) {
        return reverb.getParameterInfo(row)->type->indexToNormalised(index);
    };
    const int32_t at = Dvk::DvkQ6EffectBase::kFirstLibraryParameter;
    voice->handleParameterChange(at + AnimatedReverb::kPitchDepth, 0.25f);
    voice->handleParameterChange(at + AnimatedReverb::kLFOTarget, option(AnimatedReverb::kLFOTarget, 0));
    voice->handleParameterChange(at + AnimatedReverb::kLFODepth, 0.5f);
    voice->handleParameterChange(at + AnimatedReverb::kLFOInv, 0.0f);
    voice->handleParameterChange(at + AnimatedReverb::kLFOMode, option(AnimatedReverb::kLFOMode, 1));
    voice->handleParameterChange(at + AnimatedReverb::kLFOSync, 1.0f);
    voice->handleParameterChange(at + AnimatedReverb::kLFORate, option(AnimatedReverb::kLFORate, 10)); // "1/4"
    const auto& stream = rig.module->getStream();
    const int block = stream.blockSize;
    std::vector<float> left(static_cast<size_t>(block), 0.0f), right = left;
    double rendered = 0.0;
    for (int b = 0; b < 1500; ++b) {
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, block);
        const float lfo = syncedLfoValue(rendered * stream.beatsPerSample, 1.0);
        // "Oct High" below half depth: dry = 1 − 2c, c = 0.25 + 0.25 · value.
        EXPECT_NEAR(1.0f - 2.0f * (0.25f + 0.25f * lfo), reverb.getPitchGain(0), 1e-3f) << "block " << b;
        rendered += block;
    }
    EXPECT_GT(rendered * stream.beatsPerSample, 1.5); // past the first cycle
}

// Animation Sync on, the rate at "1/4" (and the LFO off the rate): the shapes are read at the
// module's song position, sample by sample, across blocks.
TEST(Q6CharacterReverbModules, TheSyncedAnimationFollowsTheModuleSongPositionAcrossBlocks) {
    EffectVoiceRig<Dvk::DvkQ6Effect<AnimatedReverb>> rig;
    auto* voice = rig.startVoice();
    ASSERT_NE(nullptr, voice);
    AnimatedReverb& reverb = rig.module->getLibraryEffect();
    const int32_t at = Dvk::DvkQ6EffectBase::kFirstLibraryParameter;
    voice->handleParameterChange(at + AnimatedReverb::kLFOTarget, 0.0f); // Pitch Depth
    voice->handleParameterChange(at + AnimatedReverb::kAniSync, 1.0f);
    voice->handleParameterChange(at + AnimatedReverb::kAniRate,
                                 reverb.getParameterInfo(AnimatedReverb::kAniRate)->type->indexToNormalised(10));
    const auto& stream = rig.module->getStream();
    ASSERT_GT(stream.beatsPerSample, 0.0);
    // Calls of several sizes (the module splits what exceeds its stream block).
    const int sizes[] = {stream.blockSize, 7, 3 * stream.blockSize + 5};
    std::vector<float> left(static_cast<size_t>(4 * stream.blockSize), 0.0f), right = left;
    double rendered = 0.0;
    for (int b = 0; b < 900; ++b) {
        const int frames = sizes[b % 3];
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, frames);
        rendered += frames;
        ASSERT_TRUE(reverb.animation().isTransportLocked());
        const double last = std::fmod((rendered - 1.0) * stream.beatsPerSample, 1.0);
        const double distance = std::fabs(last - reverb.animation().getShapePhase());
        ASSERT_LT(std::min(distance, 1.0 - distance), 1e-4) << "call " << b;
    }
    EXPECT_GT(rendered * stream.beatsPerSample, 1.0);
}

} // namespace zorv::test::ZORV_TEST_FILE
