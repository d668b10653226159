// A layer's main envelope shapes its voices (note-off, then the release reaches the output and
// the voice ends with it), and events scheduled by a MIDI player of the layer or of the
// instrument sound at their frames. Both modules are test-only kinds that tests place in the
// racks directly; neither is known to the product's module registry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

#include "engine/model/DvkMidiPlayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkModulatorVoice.h"
#include "framework/core/KeyboardStateMidiProcessor.h"
#include "framework/core/VoiceManager.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;

const Dvk::DvkPluginInfo& envelopeInfo() {
    static const Dvk::DvkPluginInfo info{"@TestEnvelope", "Test Envelope", "Tests", Dvk::DvkPluginFlags::kVoiceLevel,
                                         0, 0.0f};
    return info;
}

const Dvk::DvkPluginInfo& delayPlayerInfo() {
    static const Dvk::DvkPluginInfo info{"@TestDelayPlayer", "Test Delay Player", "Tests", 0, 0, 0.0f};
    return info;
}

// An envelope with an instant attack to 1 that, once its gate closes, falls by 1/64 at each
// control tick and ends at 0.
class TestEnvelope : public Dvk::DvkModulator {
public:
    class Voice : public Dvk::DvkModulator::ModulatorVoice {
    public:
        explicit Voice(TestEnvelope* owner) : ModulatorVoice(owner) {}
        float value = 0.0f;
        void start() noexcept override {
            ModulatorVoice::start();
            value = 1.0f;
        }
        float getOutput(int32_t /*output*/) noexcept override { return value; }
        void updateOutputs() noexcept override {
            if (gate)
                return;
            value = std::max(0.0f, value - 1.0f / 64.0f);
            if (value == 0.0f)
                finished = true;
        }
    };

    using DvkModulator::DvkModulator;
    bool isEnvelope() const override { return true; }
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return envelopeInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, std::max(getNumVoices(), 1));
    }
};

// A MIDI player that holds every note-on back for kDelay frames (the note-on is swallowed and
// scheduled again); other events pass.
class TestDelayPlayer : public Dvk::DvkMidiPlayer {
public:
    static constexpr int32_t kDelay = 300;
    class Voice : public Dvk::DvkMidiPlayer::Voice {
    public:
        explicit Voice(TestDelayPlayer* owner) : DvkMidiPlayer::Voice(owner) {}
        bool processMidiEvent(const VstMidiEvent& event) noexcept override {
            const auto status = static_cast<uint8_t>(event.midiData[0]);
            if ((status & 0xF0) != 0x90 || event.midiData[2] == 0)
                return true;
            getPlayer().schedule(status, static_cast<uint8_t>(event.midiData[1]),
                                 static_cast<uint8_t>(event.midiData[2]), 0, kDelay);
            return false;
        }
    };

    using DvkMidiPlayer::DvkMidiPlayer;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return delayPlayerInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, 1);
    }
};

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}


TestEnvelope* addEnvelope(Dvk::DvkLayer& layer) {
    auto* envelope = new TestEnvelope(layer.getInstrument(), layer.getUid() + ".env");
    layer.getMods().addPlugin(envelope, false);
    envelope->setLayer(&layer);
    envelope->setProcessingLevelRaw(0);
    layer.resortModules();
    envelope->start();
    envelope->rebuildVoices(true, true);
    layer.setEnvelope(envelope);
    return envelope;
}

// The release of the envelope (64 control ticks of 32 frames) is what the note sounds like after
// its note-off: the voice neither stops at once nor takes the short no-envelope fade, it fades
// with the envelope and ends with it.
TEST(LayerEnvelope, NoteOffReleasesThroughTheEnvelopeAndTheVoiceEndsWithIt) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    addEnvelope(*layer);
    ASSERT_EQ(a.instrument().getControlBlockSize(), 32);
    constexpr size_t kOff = 4800;
    constexpr size_t kRelease = 64 * 32;
    a.render(9600, {F::midi(0x90, 69, 100), F::midi(0x80, 69, 0, static_cast<int32_t>(kOff))});

    const float held = peak(a.left, 2400, kOff);
    ASSERT_GT(held, 0.1f);
    EXPECT_GT(peak(a.left, kOff + 200, kOff + 456), 0.8f * held); // not the 3 ms no-envelope fade
    // Every 256 frames of the release are quieter than the 256 before (the sine's period is
    // shorter, so each window holds its peaks).
    float before = held;
    for (size_t at = kOff + 32; at + 256 <= kOff + kRelease; at += 256) {
        const float now = peak(a.left, at, at + 256);
        EXPECT_LT(now, before) << at;
        EXPECT_GT(now, 0.0f) << at;
        before = now;
    }
    EXPECT_EQ(peak(a.left, kOff + kRelease + 3 * 32, a.left.size()), 0.0f);
    EXPECT_EQ(F::manager(*layer).getNumActiveVoices(), 0);
}

TEST(LayerEnvelope, TheEnvelopeVoiceIsTheLayerVoicesGain) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    TestEnvelope* envelope = addEnvelope(*layer);
    a.render(256, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoiceManager& manager = F::manager(*layer);
    ASSERT_EQ(manager.getNumActiveVoices(), 1);
    Dvk::LayerVoice* voice = manager.getActiveVoiceAs(0);
    ASSERT_NE(voice->getEnvelopeVoice(), nullptr);
    EXPECT_EQ(&voice->getEnvelopeVoice()->getModule(), envelope);
    EXPECT_EQ(voice->getEnvelopeVoice()->container, voice);
    EXPECT_FLOAT_EQ(voice->gain, 1.0f);
}

// Deleting the layer envelope's module while a note sounds in its release: the layer and its
// voice forget the envelope at once, and the voice goes to gain 1 over its next span.
TEST(LayerEnvelope, DeletingTheEnvelopeModuleLeavesVoicesAtGainOne) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    TestEnvelope* envelope = addEnvelope(*layer);
    a.render(256, {F::midi(0x90, 69, 100), F::midi(0x80, 69, 0, 128)});
    Dvk::LayerVoice* voice = F::manager(*layer).getActiveVoiceAs(0);
    ASSERT_NE(voice, nullptr);
    ASSERT_LT(voice->gain, 1.0f);
    a.f.events.deleteModule.raise(envelope->getUid());
    EXPECT_EQ(layer->getEnvelope(), nullptr);
    EXPECT_EQ(voice->getEnvelopeVoice(), nullptr);
    a.render(64);
    ASSERT_EQ(F::manager(*layer).getNumActiveVoices(), 1);
    EXPECT_FLOAT_EQ(voice->gain, 1.0f);
}

// A note-on that a MIDI player holds back sounds exactly kDelay frames later, also when the
// delayed frame lies in a later block; the player of the instrument and that of a layer alike.
TEST(MidiPlayerSchedule, ADelayedNoteSoundsAtItsFrame) {
    struct Case {
        bool instrumentPlayer;
        int32_t noteFrame;
    };
    for (const Case c : {Case{false, 100}, Case{true, 100}, Case{false, 0}, Case{true, 37}}) {
        SCOPED_TRACE(testing::Message() << (c.instrumentPlayer ? "instrument" : "layer") << " " << c.noteFrame);
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        auto* player = new TestDelayPlayer(&a.instrument(), "Delay");
        if (c.instrumentPlayer) {
            a.instrument().getMidiPlayers().addPlugin(player, false);
            player->setInstrument(&a.instrument());
        } else {
            layer->getMidiPlayers().addPlugin(player, false);
            player->setLayer(layer);
        }
        player->setProcessingLevelRaw(1);
        player->start();
        player->rebuildVoices(true, true);

        a.render(1024, {F::midi(0x90, 69, 100, c.noteFrame)});
        // The sine starts at phase 0: its first sample is 0, the next one is not.
        const auto at = static_cast<size_t>(c.noteFrame + TestDelayPlayer::kDelay);
        EXPECT_EQ(peak(a.left, 0, at + 1), 0.0f);
        EXPECT_NE(a.left[at + 1], 0.0f);
        // The keyboard record of the hosted instrument saw the key (the host's note-on).
        auto* keyboard = dynamic_cast<Halvern::KeyboardStateManager*>(&a.instrument());
        ASSERT_NE(keyboard, nullptr);
        EXPECT_TRUE(keyboard->getKeyboardRecord().isKeyDown(69));
    }
}

} // namespace
} // namespace zorv::test
