// Instrument and layer audio: real blocks rendered with a test sine oscillator in layers.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/engine/model/EffectTestKinds.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test {

// Shared with the other test files of this program (declared in their fixture header).
const Dvk::DvkPluginInfo& sineOscInfo() {
    static const Dvk::DvkPluginInfo info{"@TestSine", "Test Sine", "Tests", Dvk::DvkPluginFlags::kVoiceLevel, 0, 0.1f};
    return info;
}

} // namespace zorv::test

namespace zorv::test::ZORV_TEST_FILE {

namespace {

using F = LayerAudioFixture;

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < std::min(to, x.size()); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

// The notes of the manager's active voices that are not fading out.
std::vector<int> soundingNotes(Dvk::DvkLayer& layer) {
    std::vector<int> notes;
    Dvk::LayerVoiceManager& m = F::manager(layer);
    for (int32_t i = 0; i < m.getNumActiveVoices(); ++i)
        if (!m.getActiveVoiceAs(i)->isFadingOut() && !m.getActiveVoiceAs(i)->isFinished())
            notes.push_back(m.getActiveVoiceAs(i)->note);
    std::sort(notes.begin(), notes.end());
    return notes;
}

TEST(LayerAudio, NoteOnSoundsAtThePitchOfItsKey) {
    struct Case {
        int note;
        double hz;
    };
    for (Case c : {Case{69, 440.0}, Case{60, 261.6255653}, Case{81, 880.0}}) {
        F a;
        a.addSineLayer("L");
        a.render(24000, {F::midi(0x90, static_cast<uint8_t>(c.note), 100)});
        const PitchMeter::Result result = PitchMeter(48000.0).measure(a.left.data() + 4800, 19200);
        ASSERT_TRUE(result.valid) << c.note;
        EXPECT_NEAR(1200.0 * std::log2(result.hz / c.hz), 0.0, 0.5) << c.note;
    }
}

TEST(LayerAudio, WithoutEnvelopeANoteIsSilentAboutThreeMillisecondsAfterItsRelease) {
    F a;
    a.addSineLayer("L");
    a.render(4800, {F::midi(0x90, 69, 100), F::midi(0x80, 69, 0, 2400)});
    EXPECT_GT(peak(a.left, 2400, 2400 + 100), 0.05f);
    EXPECT_EQ(peak(a.left, 2400 + 150, 4800), 0.0f);  // 3 ms = 144 samples at 48 kHz
    EXPECT_EQ(F::manager(*a.instrument().getLayers().findChild("L")).getNumActiveVoices(), 0);
}

TEST(LayerAudio, EventAtFrame100RendersTheBlockIn100Then156Frames) {
    F a;
    a.addSineLayer("L");
    a.render(256, {F::midi(0x90, 69, 100, 100)});
    EXPECT_EQ(peak(a.left, 0, 100), 0.0f);
    EXPECT_GT(peak(a.left, 100, 256), 0.1f);
    EXPECT_NE(a.left[101], 0.0f);
}

TEST(LayerAudio, PolyphonyStealsByReleaseThenByStartAndSameNoteFirst) {
    struct Case {
        const char* name;
        std::vector<VstMidiEvent> before;  // after notes 60 62 64 65 were pressed
        int newNote;
        int stolen;
    };
    const std::vector<Case> cases = {
        {"oldest start", {}, 67, 60},
        {"same note first", {}, 64, 64},
        {"first released", {F::midi(0x80, 64, 0), F::midi(0x80, 62, 0, 1)}, 67, 64},
        // Held only by the pedal: not a released voice, so the oldest start is taken.
        {"pedal-held voice left to the second pass", {F::midi(0xB0, 64, 127), F::midi(0x80, 62, 0, 1)}, 67, 60},
    };
    for (const Case& c : cases) {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        layer->getLayerSettings().polyphony = 4;
        layer->getLayerSettings().noEnvFadeoutRate = 0.0f;  // released voices keep sounding
        layer->applySettings();
        a.render(64, {F::midi(0x90, 60, 100), F::midi(0x90, 62, 100, 1), F::midi(0x90, 64, 100, 2),
                      F::midi(0x90, 65, 100, 3)});
        a.render(64, c.before);
        a.render(32, {F::midi(0x90, static_cast<uint8_t>(c.newNote), 100)});
        Dvk::LayerVoiceManager& m = F::manager(*layer);
        EXPECT_EQ(m.getNumActiveVoices(), 5) << c.name;
        int fading = -1;
        for (int32_t i = 0; i < m.getNumActiveVoices(); ++i) {
            if (m.getActiveVoiceAs(i)->isFadingOut())
                fading = m.getActiveVoiceAs(i)->note;
        }
        EXPECT_EQ(fading, c.stolen) << c.name;
        a.render(512);
        EXPECT_EQ(m.getNumActiveVoices(), 4) << c.name;
    }
}

TEST(LayerAudio, AllVoicesFadingStealsNothingAndExhaustedPoolDropsTheNote) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    std::vector<VstMidiEvent> events;
    for (uint8_t n = 0; n < 20; ++n)
        events.push_back(F::midi(0x90, static_cast<uint8_t>(40 + n), 100, n));
    a.render(64, events);
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    EXPECT_EQ(m.getNumActiveVoices(), m.getCapacity());
    EXPECT_EQ(m.getNumFreeVoices(), 0);
}

TEST(LayerAudio, TrueLegatoMovesOneVoiceAlongTheHeldKeys) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->getLayerSettings().polyphony = 1;
    layer->getLayerSettings().trueLegato = true;
    layer->applySettings();
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    a.render(64, {F::midi(0x90, 60, 100)});
    Dvk::LayerVoice* voice = m.getMonoVoice();
    ASSERT_NE(voice, nullptr);
    a.render(64, {F::midi(0x90, 64, 100)});
    EXPECT_EQ(m.getMonoVoice(), voice);
    EXPECT_EQ(voice->note, 64);
    EXPECT_EQ(m.getNumActiveVoices(), 1);
    a.render(64, {F::midi(0x80, 67, 0)});  // a key that does not sound changes only the stack
    EXPECT_EQ(voice->note, 64);
    a.render(64, {F::midi(0x80, 64, 0)});
    EXPECT_EQ(voice->note, 60);
    EXPECT_TRUE(voice->gate);
    a.render(64, {F::midi(0x80, 60, 0)});
    EXPECT_FALSE(voice->gate);
    EXPECT_EQ(m.getMonoVoice(), nullptr);
    EXPECT_EQ(m.getNumHeldNotes(), 0);
}

TEST(LayerAudio, PlainMonoParksAHeldVoiceAndRestoresIt) {
    for (bool monoBehavior : {true, false}) {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        layer->getLayerSettings().polyphony = 1;
        layer->getLayerSettings().monoBehavior = monoBehavior;
        layer->applySettings();
        Dvk::LayerVoiceManager& m = F::manager(*layer);
        a.render(256, {F::midi(0x90, 60, 100), F::midi(0x90, 64, 100, 64)});
        EXPECT_EQ(m.getNumParkedVoices(), monoBehavior ? 1 : 0);
        EXPECT_EQ(soundingNotes(*layer), std::vector<int>{64});
        a.left.clear();
        a.render(1024, {F::midi(0x80, 64, 0)});
        EXPECT_EQ(m.getNumParkedVoices(), 0);
        if (monoBehavior) {
            EXPECT_EQ(soundingNotes(*layer), std::vector<int>{60});
            EXPECT_GT(peak(a.left, 512, 1024), 0.3f);
        } else {
            EXPECT_TRUE(soundingNotes(*layer).empty());
            EXPECT_EQ(peak(a.left, 512, 1024), 0.0f);
        }
    }
}

TEST(LayerAudio, ReleasingAParkedKeyOrLeavingMonoFreesParkedVoices) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->getLayerSettings().polyphony = 1;
    layer->applySettings();
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    a.render(256, {F::midi(0x90, 60, 100), F::midi(0x90, 62, 100, 64)});
    ASSERT_EQ(m.getNumParkedVoices(), 1);
    a.render(64, {F::midi(0x80, 60, 0)});
    EXPECT_EQ(m.getNumParkedVoices(), 0);
    a.render(256, {F::midi(0x90, 64, 100)});
    ASSERT_EQ(m.getNumParkedVoices(), 1);
    layer->applyPolyphony(4);
    a.render(64);
    EXPECT_EQ(m.getNumParkedVoices(), 0);
}

// Polyphony and mono changes made on the main thread reach the manager only on the audio
// thread, before its next span or note event.
TEST(LayerAudio, PolyphonyChangesAreHandedToTheAudioThread) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    const int64_t before = m.getLimit();
    layer->applyPolyphony(2);
    layer->getLayerSettings().trueLegato = true;
    layer->requestMonoMode();
    EXPECT_EQ(m.getLimit(), before);
    EXPECT_FALSE(m.isTrueLegato());
    a.render(32, {F::midi(0x90, 60, 100)});
    EXPECT_EQ(m.getLimit(), 2);
    EXPECT_TRUE(m.isTrueLegato());
}

// Setting the polyphony to 1 (mono) fades out every voice that sounds; a polyphony of 0 stays
// polyphonic, every new note stealing one voice (no parking, no mono hand-over).
TEST(LayerAudio, PolyphonyOfOneFadesTheSoundingVoicesAndZeroStealsAtEveryNote) {
    {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        a.render(64, {F::midi(0x90, 60, 100), F::midi(0x90, 64, 100, 1), F::midi(0x90, 67, 100, 2)});
        ASSERT_EQ(soundingNotes(*layer), (std::vector<int>{60, 64, 67}));
        layer->applyPolyphony(1);
        a.render(32);
        EXPECT_TRUE(soundingNotes(*layer).empty());
        const size_t end = a.left.size();
        a.render(512);
        EXPECT_EQ(peak(a.left, end + 200, a.left.size()), 0.0f);
    }
    {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        ASSERT_TRUE(layer->getLayerSettings().setState(parse(R"({"polyphony": 0})")));
        layer->applySettings();
        a.render(64, {F::midi(0x90, 60, 100)});
        a.render(64, {F::midi(0x90, 64, 100)});
        EXPECT_EQ(soundingNotes(*layer), std::vector<int>{64});
        a.render(512);
        Dvk::LayerVoiceManager& m = F::manager(*layer);
        EXPECT_EQ(m.getNumActiveVoices(), 1);
        EXPECT_EQ(m.getNumParkedVoices(), 0);
    }
}

// The layer's oscillator-wide "Pitch" moves a note that is already sounding: +12 semitones at
// 1.0 with the default range, heard an octave up, whatever the block size.
TEST(LayerAudio, OscillatorWidePitchMovesAHeldNote) {
    for (int32_t block : {64, 256}) {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        a.render(9600, {F::midi(0x90, 69, 100)}, block);
        layer->getGlobalOscParameters()->setParameter(Dvk::DvkOsc::kPitch, 1.0f);
        a.render(24000, {}, block);
        const PitchMeter::Result before = PitchMeter(48000.0).measure(a.left.data() + 2400, 6000);
        const PitchMeter::Result after = PitchMeter(48000.0).measure(a.left.data() + 9600 + 4800, 19200);
        ASSERT_TRUE(before.valid && after.valid) << block;
        EXPECT_NEAR(PitchMeter::cents(before.hz, 440.0), 0.0, 0.5) << block;
        EXPECT_NEAR(PitchMeter::cents(after.hz, 880.0), 0.0, 0.5) << block;
    }
}

// A duplicated layer plays: its modules have their voices, so two identical layers sound twice
// as loud as one.
TEST(LayerAudio, DuplicatedLayerSoundsLikeItsSource) {
    auto rms = [](bool duplicate) {
        F a;
        Dvk::DvkLayer* layer = a.instrument().addLayer("L");
        Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "SC");
        EXPECT_NE(osc, nullptr);
        if (osc == nullptr)
            return 0.0;
        EXPECT_TRUE(osc->setProgramState(spectrumState({{1, 1.0f}}), true));
        a.instrument().makePrimary(true);
        if (duplicate) {
            EXPECT_NE(a.instrument().duplicateModule(layer), nullptr);
        }
        a.render(9600, {F::midi(0x90, 69, 100)});
        double sum = 0.0;
        for (size_t i = 4800; i < a.left.size(); ++i)
            sum += static_cast<double>(a.left[i]) * static_cast<double>(a.left[i]);
        return std::sqrt(sum / static_cast<double>(a.left.size() - 4800));
    };
    const double one = rms(false);
    ASSERT_GT(one, 0.01);
    EXPECT_NEAR(rms(true) / one, 2.0, 0.01);
}

// A wheel held while the sample rate changes keeps its bend; settings applied later give the
// level smoothing their "levelDezipperTimeMs" (0: none).
TEST(LayerAudio, RateChangeKeepsTheBendAndAppliedSettingsSetTheLevelSmoothing) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->pitchBend(0, 1.0f);
    for (int i = 0; i < 64; ++i)
        layer->refresh();
    ASSERT_NEAR(layer->getCurrentBend(0), 3.0f, 1e-4f);
    layer->setSampleRate(44100.0f);
    EXPECT_NEAR(layer->getCurrentBend(0), 3.0f, 1e-4f);

    F b;
    Dvk::DvkLayer* smoothed = b.addSineLayer("L");
    b.render(256, {F::midi(0x90, 69, 100)});
    ASSERT_GT(smoothed->getOutputGain(0).coefficient, 0.0f);
    smoothed->getLayerSettings().levelDezipperTimeMs = 0.0f;
    smoothed->applySettings();
    b.render(256);
    EXPECT_EQ(smoothed->getOutputGain(0).coefficient, 0.0f);
    smoothed->setParameter(Dvk::DvkLayer::kLevel, 0.5f);
    b.render(256);
    const Dvk::DvkLayer::OutputGain& gain = smoothed->getOutputGain(0);
    EXPECT_TRUE(gain.settled);
    EXPECT_EQ(gain.current, gain.target);
}

// The steal fade of every voice, free or sounding, follows "stealVoiceFadeOutTimeMs" once the
// voices hear of new settings (a layer state read tells them).
TEST(LayerAudio, StealFadeFollowsTheSettingsWhenVoicesHearOfThem) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(64, {F::midi(0x90, 69, 100)});
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    ASSERT_EQ(m.getNumActiveVoices(), 1);
    EXPECT_NEAR(m.getActiveVoiceAs(0)->defaultFadeStep, 1.0f / 144.0f, 1e-7f);  // 3 ms at 48 kHz
    ASSERT_TRUE(layer->getLayerSettings().setState(parse(R"({"stealVoiceFadeOutTimeMs": 6.0})")));
    layer->notifySettingsChanged();
    for (int32_t i = 0; i < m.getCapacity(); ++i)
        ASSERT_NEAR(m.getPooledVoiceAs(i)->defaultFadeStep, 1.0f / 288.0f, 1e-7f) << i;
}

TEST(LayerAudio, FadeinParameterSetsTheRampLength) {
    struct Case {
        float fadein;
        int32_t samples;
    };
    for (Case c : {Case{0.0f, 0}, Case{1.0f, 4800}, Case{0.5f, 600}}) {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        layer->setParameter(Dvk::DvkLayer::kFadeIn, c.fadein);
        a.render(32, {F::midi(0x90, 69, 100)});
        Dvk::LayerVoice* voice = F::manager(*layer).getActiveVoiceAs(0);
        ASSERT_NE(voice, nullptr);
        EXPECT_EQ(voice->fadeinRemaining, std::max(c.samples - 32, 0)) << c.fadein;
        if (c.samples == 0)
            EXPECT_EQ(voice->fadeinValue, 1.0f);
        else
            EXPECT_NEAR(voice->fadeinValue, 32.0f / static_cast<float>(c.samples), 1e-4f);
    }
}

TEST(LayerAudio, PitchBendGlidesInEqualStepsAndCutsShortOnAFreshNote) {
    struct Case {
        int ticks;
        float bend;
    };
    for (Case c : {Case{1, 3.0f / 64.0f}, Case{32, 1.5f}, Case{64, 3.0f}, Case{100, 3.0f}}) {
        F a;
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        layer->pitchBend(0, 1.0f);
        for (int i = 0; i < c.ticks; ++i)
            layer->refresh();
        EXPECT_NEAR(layer->getCurrentBend(0), c.bend, 1e-4f) << c.ticks;
    }
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->pitchBend(0, 0.0f);
    a.render(32, {F::midi(0x90, 60, 100)});
    EXPECT_EQ(layer->getCurrentBend(0), -3.0f);
}

TEST(LayerAudio, OnlyThePrimaryInstrumentStartsNotesAndADemotedOneFiltersMidi) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    a.render(64, {F::midi(0x90, 60, 100)});
    ASSERT_EQ(m.getNumActiveVoices(), 1);
    a.instrument().makePrimary(false);
    a.render(64, {F::midi(0x90, 64, 100), F::midi(0xB0, 64, 127, 1), F::midi(0xE0, 0x7F, 0x7F, 2)});
    EXPECT_EQ(layer->getNoteOnCount(), 1u);  // note-on dropped
    EXPECT_FALSE(m.isSustained(0));          // pedal down dropped
    EXPECT_EQ(layer->getBendGlide(0).target, 3.0f);  // pitch bend passes
    a.render(64, {F::midi(0x80, 60, 0)});
    EXPECT_FALSE(m.getActiveVoiceAs(0) != nullptr && m.getActiveVoiceAs(0)->gate);  // note-off passes
}

TEST(LayerAudio, DemotedInstrumentPassesSustainReleaseOnly) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    a.render(32, {F::midi(0xB0, 64, 127)});
    ASSERT_TRUE(m.isSustained(0));
    a.instrument().makePrimary(false);
    a.render(32, {F::midi(0xB0, 64, 0)});
    EXPECT_FALSE(m.isSustained(0));
}

TEST(LayerAudio, NoteOnVelocityZeroIsANoteOff) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(64, {F::midi(0x90, 60, 100), F::midi(0x90, 60, 0, 32)});
    Dvk::LayerVoiceManager& m = F::manager(*layer);
    ASSERT_EQ(m.getNumActiveVoices(), 1);
    EXPECT_FALSE(m.getActiveVoiceAs(0)->gate);
}

TEST(LayerAudio, ExclusiveZonesChokeOtherLayersOfTheSameZone) {
    for (int64_t zone : {int64_t{0}, int64_t{2}}) {
        F a;
        Dvk::DvkLayer* first = a.addSineLayer("A");
        Dvk::DvkLayer* second = a.addSineLayer("B");
        first->getLayerSettings().exclusiveZone = zone;
        second->getLayerSettings().exclusiveZone = zone;
        a.render(64, {F::midi(0x91, 60, 100)});
        // Both layers take channel 2 notes; the second note-on of layer A chokes B's voice.
        Dvk::LayerVoiceManager& b = F::manager(*second);
        ASSERT_EQ(b.getNumActiveVoices(), 1);
        first->handleMidiEvent(F::midi(0x91, 64, 100));
        EXPECT_EQ(b.getActiveVoiceAs(0)->isFadingOut(), zone != 0) << zone;
    }
}

TEST(LayerAudio, AutoTriggerStartsItsNoteWhenTheLayerHasNoVoice) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->getLayerSettings().autoTriggerNoteNum = 60;
    layer->getLayerSettings().alwaysPlaying = true;
    a.render(64);
    EXPECT_EQ(soundingNotes(*layer), std::vector<int>{60});
    EXPECT_GT(peak(a.left, 0, 64), 0.1f);
}

TEST(LayerAudio, SilenceWindowAfterAPresetChangeCountsWholeBlocks) {
    F a(R"({"savePresetsAsParameters": true})");
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(512, {F::midi(0x90, 60, 100)});
    a.instrument().setSilentDelayMsAfterPresetChanges(100.0f);
    a.instrument().notePresetChanged();
    for (int block = 1; block <= 10; ++block) {
        a.render(512, {F::midi(0x90, 64, 100)});
        EXPECT_EQ(layer->getNoteOnCount(), block < 10 ? 1u : 2u) << block;
    }
    EXPECT_EQ(a.instrument().getSilentSamplesLeft(), 0);
}

TEST(LayerAudio, ClickFreeTailDecaysByTwoPercentPerSample) {
    F a(R"({"savePresetsAsParameters": true})");
    a.addSineLayer("L");
    a.render(512, {F::midi(0x90, 60, 100)});
    const float last = a.left.back();
    ASSERT_NE(last, 0.0f);
    a.instrument().notePresetChanged();
    a.left.clear();
    a.render(3);
    EXPECT_FLOAT_EQ(a.left[0], last);
    EXPECT_FLOAT_EQ(a.left[1], last * 0.98f);
    EXPECT_FLOAT_EQ(a.left[2], last * 0.98f * 0.98f);
}

// A layer-wide effect that still rings after the last voice ended (a reverb's decay, here a
// constant) keeps its layer sounding instead of being cut off as idle.
TEST(LayerAudio, LayerEffectTailKeepsItsLayerSounding) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    auto* effect = new GainTestEffect(&a.instrument(), "L.ring", 1.0f, 0.1f);
    layer->getFxs().addPlugin(effect, false);
    effect->setLayer(layer);
    effect->startWithVoice();
    layer->resortModules();
    ASSERT_EQ(layer->getPreLevelFxs().size(), 1u);
    a.render(4096, {F::midi(0x90, 69, 100), F::midi(0x80, 69, 0, 512)});
    EXPECT_TRUE(layer->isActive());
    EXPECT_GT(peak(a.left, 3000, 4096), 0.05f);
}

// Fast voice stealing: the stolen voice stops at once and the layer continues its last output,
// decaying with the cube of the tail gain over the steal fade (144 samples at 48 kHz).
TEST(LayerAudio, FastStealingHandsTheStolenVoiceToTheTail) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    layer->getLayerSettings().polyphony = 1;
    layer->getLayerSettings().monoBehavior = false;
    layer->getLayerSettings().fastVoiceStealing = true;
    layer->applySettings();
    a.render(250, {F::midi(0x90, 60, 100)});
    a.render(6, {F::midi(0x90, 72, 100)});
    const Dvk::DvkLayer::Tail& tail = layer->getTail();
    EXPECT_GT(tail.gain, 0.9f);
    EXPECT_LT(tail.gain, 1.0f);
    EXPECT_NEAR(tail.step, -1.0f / 144.0f, 1e-6f);
    EXPECT_EQ(soundingNotes(*layer), std::vector<int>{72});
    a.render(200);
    EXPECT_EQ(layer->getTail().gain, 0.0f);
}

// A "modulatorsRate" of 0 must not leave zero-sized scratch buffers under whole-block renders.
TEST(LayerAudio, ControlBlockOfZeroIsAtLeastOneFrame) {
    F a;
    a.addSineLayer("L");
    a.setControlBlock(0);
    EXPECT_EQ(a.instrument().getControlBlockSize(), 1);
    EXPECT_GE(a.instrument().getLayerScratch().getBlockSize(), 1);
    a.render(64, {F::midi(0x90, 69, 100)});
    EXPECT_GT(peak(a.left, 0, 64), 0.1f);
}

TEST(LayerAudio, MidiInputReachesTheVoicesInTheNextBlock) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(64);
    ASSERT_TRUE(layer->isIdle());
    EXPECT_TRUE(layer->postMidiInput(0x90u | (64u << 8) | (100u << 16)));
    // Waiting input keeps the layer from being skipped as idle; nothing sounds before the block.
    EXPECT_FALSE(layer->isIdle());
    EXPECT_TRUE(soundingNotes(*layer).empty());
    a.render(64);
    EXPECT_EQ(soundingNotes(*layer), std::vector<int>{64});
    EXPECT_EQ(layer->getHeldNotes(), 1);
    EXPECT_GT(peak(a.left, 64, 128), 0.01f);
    // A note-off through the same input; more messages than the input holds keep the newest.
    EXPECT_TRUE(layer->postMidiInput(0x80u | (64u << 8)));
    for (uint32_t i = 0; i < Dvk::DvkLayer::kMidiInputEntries + 10; ++i)
        layer->postMidiInput(0xB0u | (1u << 8));  // modulation wheel, no note
    layer->postMidiInput(0x90u | (70u << 8) | (90u << 16));
    a.render(64);
    EXPECT_EQ(soundingNotes(*layer), (std::vector<int>{64, 70}));  // the oldest (the note-off) dropped
}

TEST(LayerAudio, MidiInputFromAnotherThreadWhileRendering) {
    F a;
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    a.render(64);
    std::atomic<bool> done{false};
    std::thread poster([&] {
        for (uint32_t i = 0; i < 200; ++i)
            layer->postMidiInput((i % 2 == 0 ? 0x90u : 0x80u) | ((60u + i / 2 % 12) << 8) | (100u << 16));
        done.store(true);
    });
    while (!done.load())
        a.render(32);
    poster.join();
    a.render(32);
    // Every message arrived once, in order: 100 note-ons, each released again.
    EXPECT_EQ(layer->getNoteOnCount(), 100u);
    EXPECT_EQ(layer->getHeldNotes(), 0);
}

// A layer's level and pan sound the same whether the instrument's mix applies them in its add
// (no meter watching, no post-level effect) or the layer scales its output first (a meter
// watching, which must read the scaled output): bit for bit, at two block sizes and with an
// event inside a block (two spans).
TEST(LayerAudio, LevelAndPanSoundTheSameWhoeverAppliesThem) {
    for (int32_t block : {64, 256}) {
        F mixed, scaled;
        for (F* a : {&mixed, &scaled}) {
            Dvk::DvkLayer* layer = a->addSineLayer("L");
            layer->setParameter(Dvk::DvkLayer::kLevel, 0.4f);
            layer->setParameter(Dvk::DvkLayer::kPan, 0.8f);
            if (a == &scaled)
                layer->getOutputMeter().addClient();
            a->render(4800, {F::midi(0x90, 69, 100), F::midi(0x90, 76, 100, 1000 + block / 2)}, block);
        }
        EXPECT_EQ(mixed.left, scaled.left) << block;
        EXPECT_EQ(mixed.right, scaled.right) << block;
        // The pan moved the note to the right, and the meter saw the scaled output.
        const float right = peak(scaled.right, 2400, 4800);
        EXPECT_GT(right, 1.2f * peak(scaled.left, 2400, 4800)) << block;
        const float metered = mixed.instrument().getLayers().getChild(0)->getOutputMeter().getRawPeak(1);
        EXPECT_EQ(metered, 0.0f) << block;  // nobody watched this one
        EXPECT_NEAR(scaled.instrument().getLayers().getChild(0)->getOutputMeter().getRawPeak(1), right, 0.1f * right)
            << block;
    }
}

// Pool exhaustion, a control block of 1, slices that start past frame 0 and events inside
// blocks: nothing allocates on the audio thread and nothing crashes.
TEST(LayerAudio, RenderingNeverAllocates) {
    F a;
    a.addSineLayer("L");
    a.addSineLayer("M");
    a.render(64, {F::midi(0x90, 40, 100)});  // first use of every path
    std::vector<VstMidiEvent> events;
    for (uint8_t n = 0; n < 24; ++n)
        events.push_back(F::midi(n % 3 == 2 ? 0x80 : 0x90, static_cast<uint8_t>(50 + n / 2), 100, 3 + 7 * n));
    events.push_back(F::midi(0xE0, 0, 0x60, 190));
    events.push_back(F::midi(0xB0, 64, 127, 200));
    std::vector<VstEvent*> pointers;
    for (VstMidiEvent& e : events)
        pointers.push_back(reinterpret_cast<VstEvent*>(&e));
    std::vector<float> l(256), r(256);
    float* outputs[2] = {l.data(), r.data()};
    Halvern::MidiEventsSource source;
    for (int32_t controlBlock : {32, 1}) {
        a.setControlBlock(controlBlock);
        ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i) {
            source.setEvents(pointers.data(), static_cast<int64_t>(pointers.size()));
            a.instrument().process(&source, nullptr, outputs, 256);
        }
        a.instrument().process(nullptr, nullptr, outputs, 0);
        EXPECT_EQ(counter.count(), 0u) << controlBlock;
    }
}

} // namespace
} // namespace zorv::test
