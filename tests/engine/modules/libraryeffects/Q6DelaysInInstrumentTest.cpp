// The library's delays in a real instrument: created by id in the global rack and in a layer,
// saved with the patch and read back with their parameters and settings, the host transport
// clearing the global rack's repeats only when its settings ask for it, and a layer's stereo
// delay at Mix 0 keeping the echo of a note that a raised Mix then brings in.

#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/effects/delays/Delay.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(Q6DelaysInInstrument, CreatedByIdSavedAndReadBackInTheRackAndInALayer) {
    struct Case {
        const char* id;
        int32_t parameters;
    };
    for (const Case& c : {Case{"@Q6Delay", 14}, Case{"@Q6DynamicDelay", 17}, Case{"@Q6FinalDelay", 15},
                          Case{"@Q6PlenoxDelay", 12}}) {
        SCOPED_TRACE(c.id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        auto* global = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.addEffect(c.id, "Global"));
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr);
        ASSERT_NE(local, nullptr);
        EXPECT_EQ(c.parameters, global->getNumParameters());
        EXPECT_EQ(c.parameters, local->getNumParameters());
        global->getQ6Settings().clearOnTransportStop = true;
        global->setParameter(6, 0.0f); // Sync (row 1 of each) off
        local->setParameter(c.parameters - 1, 0.75f);
        const std::string globalUid = global->getUid(), localUid = local->getUid();
        // The time row's text follows the effect's Sync, which the audio thread sets.
        audio.render(512, {LayerAudioFixture::midi(0x90, 69, 100)});
        const std::string text7 = global->getParameterDisplay(7, 0.5f);

        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr);
        ASSERT_NE(readLocal, nullptr);
        EXPECT_EQ(c.id, readGlobal->getTypeId());
        EXPECT_TRUE(readGlobal->getQ6Settings().clearOnTransportStop);
        EXPECT_FALSE(readGlobal->getQ6Settings().clearOnTransportStart);
        EXPECT_FLOAT_EQ(0.0f, readGlobal->getParameter(6));
        EXPECT_FLOAT_EQ(0.75f, readLocal->getParameter(c.parameters - 1));

        audio.render(8192, {LayerAudioFixture::midi(0x90, 69, 100)});
        EXPECT_EQ(text7, readGlobal->getParameterDisplay(7, 0.5f));
        EXPECT_TRUE(std::all_of(audio.left.begin(), audio.left.end(), [](float x) { return std::isfinite(x); }));
    }
}

// A stereo delay in the global rack, a note played and released: the repeats ring after a host
// stop unless the module is set to clear on a stop.
TEST(Q6DelaysInInstrument, TransportStopSilencesTheRepeatsOnlyWhenAsked) {
    for (const bool clear : {true, false}) {
        SCOPED_TRACE(clear);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_NE(nullptr, audio.addSineLayer("L"));
        auto* delay = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.addEffect("@Q6Delay", "Echo"));
        ASSERT_NE(delay, nullptr);
        delay->getQ6Settings().clearOnTransportStop = clear;
        audio.render(8192, {LayerAudioFixture::midi(0x90, 69, 100)});
        audio.render(8192, {LayerAudioFixture::midi(0x80, 69, 0)});
        for (int i = 0; i < 4; ++i)
            audio.render(8192, {});
        instrument.onTransportStop();
        const size_t stopped = audio.left.size();
        audio.render(8192 * 8, {});
        float peak = 0.0f;
        for (size_t i = stopped; i < audio.left.size(); ++i)
            peak = std::max(peak, std::fabs(audio.left[i]));
        if (clear) {
            EXPECT_LT(peak, 1e-4f);
        } else {
            EXPECT_GT(peak, 0.01f);
        }
    }
}

// A layer's stereo delay at Mix 0, as the initial preset ships it: a short note, then Mix raised
// to 1 after the note has ended and before its echo. The echo comes as from a delay at Mix 1 all
// along: the line ran on at Mix 0, and the layer kept running its effects through the delay's
// tail although its output was silent meanwhile.
TEST(Q6DelaysInInstrument, MixRaisedAfterANoteAtMix0BringsItsEcho) {
    using Vantor::Q6Z::Delay;
    constexpr int32_t kRow = 5; // module parameter of the delay's row 0
    for (const float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        const auto note = static_cast<int32_t>(0.05f * rate);
        const auto ended = static_cast<int32_t>(0.15f * rate);
        // The left channel from the note on; `raised` set to where Mix was set to 1.
        auto play = [&](float mixBefore, size_t& raised) {
            LayerAudioFixture audio;
            audio.f.instance.sampleRate = rate;
            audio.setControlBlock(64);
            Dvk::DvkLayer* layer = audio.addSineLayer("L");
            Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
            for (const int32_t row : {Dvk::Mod::DvkADSR::kAttack, Dvk::Mod::DvkADSR::kHold,
                                      Dvk::Mod::DvkADSR::kDecay, Dvk::Mod::DvkADSR::kRelease})
                env->setParameter(row, 0.0f);
            env->setParameter(Dvk::Mod::DvkADSR::kSustain, 1.0f);
            Dvk::DvkEffect* delay = layer->addEffect("@Q6Delay", "Echo");
            // Free time of 400 ms (1 + 3999 x² ms), no feedback.
            delay->setParameter(kRow + Delay::kSync, 0.0f);
            delay->setParameter(kRow + Delay::kTime, std::sqrt(399.0f / 3999.0f));
            delay->setParameter(kRow + Delay::kFeedback, 0.0f);
            delay->setParameter(kRow + Delay::kMix, mixBefore);
            audio.render(note, {LayerAudioFixture::midi(0x90, 69, 100)});
            audio.render(ended, {LayerAudioFixture::midi(0x80, 69, 0)});
            delay->setParameter(kRow + Delay::kMix, 1.0f);
            raised = audio.left.size();
            audio.render(static_cast<int32_t>(0.5f * rate));
            return audio.left;
        };
        size_t raised = 0;
        const std::vector<float> wet = play(1.0f, raised);
        const std::vector<float> out = play(0.0f, raised);
        const float played = peakOf(out, 0, static_cast<size_t>(note));
        ASSERT_GT(played, 0.01f);
        EXPECT_LT(peakOf(out, static_cast<size_t>(note) + 256, raised), 1e-6f) << "the note has ended";
        const auto echo = static_cast<size_t>(0.4f * rate);
        EXPECT_LT(peakOf(out, raised, echo - 64), 1e-6f) << "nothing before the echo";
        EXPECT_GT(peakOf(out, echo, echo + static_cast<size_t>(note)), 0.5f * played);
        ASSERT_EQ(wet.size(), out.size());
        for (size_t i = echo - 64; i < out.size(); ++i)
            ASSERT_NEAR(wet[i], out[i], 1e-6f) << i;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
