// The envelopes inside a real layer of a real instrument, judged from the rendered audio at
// 44.1 kHz with 128-sample control blocks: the first envelope becomes the layer's main
// envelope and shapes the level; released voices are freed once the release has run out;
// "Env" linked to an oscillator's "Level" or "Pitch" moves what is heard; the sustain pedal
// holds the release back; rendering with envelopes allocates nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "engine/model/DvkOsc.h"
#include "engine/modules/modulators/AdsrEnvelope.h"
#include "engine/modules/modulators/ExtendedEnvelope.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using F = LayerAudioFixture;
using Dvk::Mod::DvkADSR;
using Dvk::Mod::DvkExtendedEnvelope;

constexpr float kRate = 44100.0f;
constexpr int32_t kTick = 128;

void use441(F& a) {
    a.f.instance.sampleRate = kRate;
    a.setControlBlock(kTick);
}

float peak(const std::vector<float>& x, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < to && i < x.size(); ++i)
        p = std::max(p, std::fabs(x[i]));
    return p;
}

double rms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += double(x[i]) * double(x[i]);
    return std::sqrt(sum / double(to - from));
}

int32_t activeVoices(Dvk::DvkLayer& layer) {
    return F::manager(layer).getNumActiveVoices();
}

// Instant attack and decays, "Sustain" 0.5, "Release" 0.25 (391.6 ms: 134 ticks).
void shapeForLevelTest(Dvk::DvkModulator& env) {
    if (env.getTypeId() == "@ADSR") {
        env.setParameter(DvkADSR::kAttack, 0.0f);
        env.setParameter(DvkADSR::kHold, 0.0f);
        env.setParameter(DvkADSR::kDecay, 0.0f);
        env.setParameter(DvkADSR::kSustain, 0.5f);
        env.setParameter(DvkADSR::kRelease, 0.25f);
    } else {
        env.setParameter(DvkExtendedEnvelope::kDelay, 0.0f);
        env.setParameter(DvkExtendedEnvelope::kAttack, 0.0f);
        env.setParameter(DvkExtendedEnvelope::kDecay1, 0.0f);
        env.setParameter(DvkExtendedEnvelope::kDecay2, 0.0f);
        env.setParameter(DvkExtendedEnvelope::kSustain, 0.5f);
        env.setParameter(DvkExtendedEnvelope::kRelease, 0.25f);
    }
}

float plainPeak() {
    F a;
    use441(a);
    a.addSineLayer("L");
    a.render(8192, {F::midi(0x90, 69, 100)}, kTick);
    return peak(a.left, 4096, 8192);
}

TEST(EnvelopeLayer, MainEnvelopeShapesTheLevelAndFreesTheVoiceAfterTheRelease) {
    const float plain = plainPeak();
    ASSERT_GT(plain, 0.1f);
    for (const char* type : {"@ADSR", "@ADSRxt"}) {
        SCOPED_TRACE(type);
        F a;
        use441(a);
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        Dvk::DvkModulator* env = layer->addModulator(type, "Env");
        ASSERT_NE(env, nullptr);
        EXPECT_EQ(layer->getMainEnvelope(), env);
        shapeForLevelTest(*env);
        a.render(8192, {F::midi(0x90, 69, 100)}, kTick);
        const float held = peak(a.left, 4096, 8192);
        EXPECT_NEAR(20.0 * std::log10(held / plain), -6.02, 0.05);
        EXPECT_EQ(activeVoices(*layer), 1);

        // Note-off: the level falls through the release; the voice is freed within the
        // release (134 ticks, the stage machine's 136) plus a block.
        a.render(kTick, {F::midi(0x80, 69, 0)}, kTick);
        a.render(120 * kTick, {}, kTick);
        EXPECT_EQ(activeVoices(*layer), 1);
        EXPECT_LT(peak(a.left, a.left.size() - kTick, a.left.size()), held * 0.5f);
        a.render(18 * kTick, {}, kTick);
        EXPECT_EQ(activeVoices(*layer), 0);
    }
}

TEST(EnvelopeLayer, EnvelopeLinkedToLevelShapesTheRms) {
    F a;
    use441(a);
    Dvk::DvkLayer* layer = a.instrument().addLayer("L");
    Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "SC");
    ASSERT_NE(osc, nullptr);
    ASSERT_TRUE(osc->setProgramState(spectrumState({{1, 1.0f}}), true));
    a.instrument().makePrimary(true);
    Dvk::DvkModulator* main = layer->addModulator("@ADSR", "Main"); // flat: the layer's gain 1
    main->setParameter(DvkADSR::kAttack, 0.0f);
    main->setParameter(DvkADSR::kHold, 0.0f);
    main->setParameter(DvkADSR::kSustain, 1.0f);
    Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Shape");
    env->setParameter(DvkADSR::kAttack, std::cbrt((300.0f - 0.25f) / 14999.75f)); // 300 ms
    env->setParameter(DvkADSR::kHold, 0.0f);
    env->setParameter(DvkADSR::kDecay, 0.0f);
    env->setParameter(DvkADSR::kSustain, 0.25f);
    osc->setParameter(Dvk::DvkOsc::kLevel, 1.0f); // scaled by the link: the level is "Env"
    env->addModulationLink(osc, Dvk::DvkOsc::kLevel, 0);
    ASSERT_EQ(env->getNumLinks(), 1);
    a.render(44100, {F::midi(0x90, 69, 100)}, kTick);
    // The level follows "Env": rising through the attack to 1, then down to the sustain.
    const double early = rms(a.left, 4410, 6615);    // ~ 0.1 - 0.15 s
    const double late = rms(a.left, 10000, 13000);   // near the attack's top
    const double sustain = rms(a.left, 30000, 44100);
    EXPECT_LT(early, late * 0.8);
    EXPECT_NEAR(sustain / late, 0.25, 0.05);
}

TEST(EnvelopeLayer, EnvelopeLinkedToPitchMovesTheMeasuredPitch) {
    F a;
    use441(a);
    Dvk::DvkLayer* layer = a.instrument().addLayer("L");
    Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "SC");
    ASSERT_TRUE(osc->setProgramState(spectrumState({{1, 1.0f}}), true));
    a.instrument().makePrimary(true);
    Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
    env->setParameter(DvkADSR::kAttack, 0.0f);
    env->setParameter(DvkADSR::kHold, 0.0f);
    env->setParameter(DvkADSR::kDecay, 0.0f);
    env->setParameter(DvkADSR::kSustain, 0.6f);
    env->addModulationLink(osc, Dvk::DvkOsc::kPitch, 0);
    a.render(44100, {F::midi(0x90, 69, 100)}, kTick);
    Dvk::LayerVoice* voice = F::manager(*layer).getActiveVoiceAs(0);
    ASSERT_NE(voice, nullptr);
    auto* oscVoice = static_cast<Dvk::DvkOsc::OscVoice*>(voice->getChild(Dvk::LayerVoice::kSources, 0));
    ASSERT_NE(oscVoice, nullptr);
    const float p = oscVoice->getModulationValue(Dvk::DvkOsc::kPitch);
    EXPECT_NE(p, 0.5f); // the link moved "Pitch" from its base
    const double semis = std::trunc(24.0 * double(p) + 0.5) - 12.0;
    EXPECT_NE(semis, 0.0);
    const double expectedHz = 440.0 * std::pow(2.0, semis / 12.0);
    const PitchMeter::Result result = PitchMeter(kRate).measure(a.left.data() + 22050, 22050);
    ASSERT_TRUE(result.valid);
    EXPECT_NEAR(PitchMeter::cents(result.hz, expectedHz), 0.0, 1.0);
}

// Envelopes that never reach their end still free their voices: a released voice that has
// fallen silent ends after 10 ms of silence (an endless release from a sustain of 0), a release
// of 0 ends at the next control tick; a held key keeps its silent voice.
TEST(EnvelopeLayer, EnvelopesThatNeverEndStillFreeTheirVoices) {
    struct Case {
        const char* what;
        float sustain;
        float releaseMs;        // the settings' largest release time, reached at "Release" 1
        int32_t ticksToFree;    // control ticks after the note-off by which the voice is gone
    };
    const Case cases[] = {
        {"sustain 0, endless release", 0.0f, 1e9f, 6},
        {"sustain 0.5, release 0", 0.5f, 0.0f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        F a;
        use441(a);
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        auto* env = static_cast<DvkADSR*>(layer->addModulator("@ADSR", "Env"));
        ASSERT_NE(env, nullptr);
        env->getAdsrSettings().minReleaseTime = 0.0f;
        env->getAdsrSettings().maxReleaseTime = c.releaseMs;
        env->setParameter(DvkADSR::kAttack, 0.0f);
        env->setParameter(DvkADSR::kHold, 0.0f);
        env->setParameter(DvkADSR::kDecay, 0.0f);
        env->setParameter(DvkADSR::kSustain, c.sustain);
        env->setParameter(DvkADSR::kRelease, 1.0f);
        a.render(16384, {F::midi(0x90, 69, 100)}, kTick);
        // Held: the voice stays, silent (sustain 0) or not.
        EXPECT_EQ(activeVoices(*layer), 1);
        EXPECT_EQ(peak(a.left, 12288, 16384) > 0.1f, c.sustain > 0.0f);
        a.render(kTick, {F::midi(0x80, 69, 0)}, kTick);
        a.render(c.ticksToFree * kTick, {}, kTick);
        EXPECT_EQ(activeVoices(*layer), 0);
        EXPECT_LT(peak(a.left, a.left.size() - kTick, a.left.size()), 1e-4f);
    }
}

TEST(EnvelopeLayer, SustainPedalHoldsTheReleaseBackUntilPedalUp) {
    F a;
    use441(a);
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
    shapeForLevelTest(*env);
    a.render(4096, {F::midi(0x90, 69, 100), F::midi(0xB0, 64, 127, 10), F::midi(0x80, 69, 0, 2000)}, kTick);
    a.render(20000, {}, kTick);
    const float held = peak(a.left, a.left.size() - 2048, a.left.size());
    EXPECT_GT(held, 0.1f);
    EXPECT_EQ(activeVoices(*layer), 1);
    a.render(kTick, {F::midi(0xB0, 64, 0)}, kTick);
    a.render(140 * kTick, {}, kTick);
    EXPECT_EQ(activeVoices(*layer), 0);
}

// A true-legato mono layer moves its voice to a new key and back to a held one; the main
// envelope restarts by its "TrueLegato Retrigger" rule (heard as a dip to 0 and a new attack).
TEST(EnvelopeLayer, LegatoRuleInAMonoLayer) {
    const float plain = plainPeak();
    struct Case { float mode; bool dipOnNewKey; bool dipOnReturn; };
    const Case cases[] = {{0.0f, false, false}, {0.5f, true, false}, {1.0f, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        F a;
        use441(a);
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        layer->getLayerSettings().polyphony = 1;
        layer->getLayerSettings().trueLegato = true;
        layer->applySettings();
        Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
        env->setParameter(DvkADSR::kAttack, std::cbrt((100.0f - 0.25f) / 14999.75f));
        env->setParameter(DvkADSR::kHold, 0.0f);
        env->setParameter(DvkADSR::kSustain, 1.0f);
        env->setParameter(DvkADSR::kCurve1, 0.0f); // a straight attack
        env->setParameter(DvkADSR::kTrueLegatoRetrigger, c.mode);
        a.render(13312, {F::midi(0x90, 69, 100)}, kTick);
        ASSERT_NEAR(peak(a.left, 12288, 13312), plain, plain * 0.05f);
        size_t from = a.left.size();
        a.render(13312, {F::midi(0x90, 72, 100)}, kTick); // legato to a new key
        EXPECT_EQ(peak(a.left, from + 256, from + 512) < plain * 0.3f, c.dipOnNewKey);
        EXPECT_NEAR(peak(a.left, from + 12288, from + 13312), plain, plain * 0.05f);
        from = a.left.size();
        a.render(13312, {F::midi(0x80, 72, 0)}, kTick); // back to the held key
        EXPECT_EQ(peak(a.left, from + 256, from + 512) < plain * 0.3f, c.dipOnReturn);
        EXPECT_EQ(activeVoices(*layer), 1);
    }
}

// Contextual envelopes of the instrument count the instrument's held keys: "globalTriggering
// Mode" 1 triggers on the first key only.
TEST(EnvelopeLayer, InstrumentEnvelopeTriggersOnTheFirstHeldKey) {
    F a;
    use441(a);
    a.addSineLayer("L");
    Dvk::DvkModulator* env = a.instrument().addModulator("@ADSR", "Ctx");
    ASSERT_NE(env, nullptr);
    ASSERT_NE(env->getProcessingLevel(), 0);
    picojson::object settings;
    settings["globalTriggeringMode"] = picojson::value(int64_t{1});
    env->getSettings()->setState(picojson::value(settings));
    env->setParameter(DvkADSR::kAttack, std::cbrt((1000.0f - 0.25f) / 14999.75f));
    auto stage = [&] { return env->getOutputValue(1); };
    a.render(kTick, {}, kTick);
    EXPECT_EQ(env->getOutputValue(0), 0.0f); // at rest
    a.render(20 * kTick, {F::midi(0x90, 60, 100)}, kTick);
    EXPECT_EQ(a.instrument().getHeldKeys(), 1);
    const float first = env->getOutputValue(0);
    EXPECT_GT(first, 0.0f);
    EXPECT_FLOAT_EQ(stage(), 0.2f); // in the attack
    a.render(20 * kTick, {F::midi(0x90, 64, 100)}, kTick); // a second key: no retrigger
    EXPECT_EQ(a.instrument().getHeldKeys(), 2);
    EXPECT_GT(env->getOutputValue(0), first);
    a.render(kTick, {F::midi(0x80, 64, 0), F::midi(0x80, 60, 0)}, kTick);
    EXPECT_EQ(a.instrument().getHeldKeys(), 0);
    EXPECT_FLOAT_EQ(stage(), 1.0f); // released
    a.render(kTick, {F::midi(0x80, 60, 0)}, kTick); // never below 0
    EXPECT_EQ(a.instrument().getHeldKeys(), 0);
    a.render(2 * kTick, {F::midi(0x90, 60, 100), F::midi(0xB0, 123, 0, 200)}, kTick);
    EXPECT_EQ(a.instrument().getHeldKeys(), 0); // all notes off
}

// The MIDI value modulators inside a layer: poly pressure reaches the voice of its key only,
// channel pressure none (without "mMono"); the release velocity arrives with the note-off, or
// with the pedal-up when the sustain pedal held the note.
TEST(EnvelopeLayer, MidiValuesReachTheirVoices) {
    F a;
    use441(a);
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
    env->setParameter(DvkADSR::kRelease, 1.0f); // long: released voices stay
    Dvk::DvkModulator* pressure = layer->addModulator("nPAft", "PA");
    Dvk::DvkModulator* release = layer->addModulator("nOffVel", "RV");
    ASSERT_NE(pressure, nullptr);
    ASSERT_NE(release, nullptr);
    auto valueOf = [&](int note, Dvk::DvkModulator* module) {
        Dvk::LayerVoiceManager& manager = F::manager(*layer);
        for (int32_t i = 0; i < manager.getNumActiveVoices(); ++i) {
            Dvk::LayerVoice* voice = manager.getActiveVoiceAs(i);
            if (voice->note != note)
                continue;
            for (int32_t c = 0; c < voice->getNumChildren(Dvk::LayerVoice::kModulators); ++c)
                if (auto* child = voice->getChild(Dvk::LayerVoice::kModulators, c); &child->getModule() == module)
                    return static_cast<Dvk::DvkModulator::ModulatorVoice*>(child)->getOutput(0);
        }
        return -1.0f;
    };
    a.render(kTick, {F::midi(0x90, 60, 100), F::midi(0x90, 64, 100)}, kTick);
    a.render(kTick, {F::midi(0xA0, 64, 127), F::midi(0xD0, 90, 0)}, kTick);
    EXPECT_EQ(valueOf(64, pressure), 1.0f);
    EXPECT_EQ(valueOf(60, pressure), 0.0f);
    EXPECT_EQ(valueOf(60, release), 0.0f);
    a.render(kTick, {F::midi(0xB0, 64, 127), F::midi(0x80, 60, 90, 1)}, kTick);
    EXPECT_EQ(valueOf(60, release), 0.0f); // held by the pedal
    a.render(kTick, {F::midi(0xB0, 64, 0)}, kTick);
    EXPECT_NEAR(valueOf(60, release), 90.0f / 127.0f, 1e-6f);
    a.render(kTick, {F::midi(0x80, 64, 127)}, kTick);
    EXPECT_EQ(valueOf(64, release), 1.0f);
}

// The main envelope's gain is followed sample by sample: a note's attack is the same samples
// wherever the note falls in the control block, an attack shorter than a control tick keeps
// its length, and even an attack of 0 ramps instead of stepping.
struct AttackRender {
    std::vector<float> enveloped; // from the note-on
    std::vector<float> plain;     // the same note without an envelope
};

AttackRender renderAttack(float attackValue, int32_t offset) {
    AttackRender out;
    for (bool withEnvelope : {true, false}) {
        F a;
        use441(a);
        Dvk::DvkLayer* layer = a.addSineLayer("L");
        if (withEnvelope) {
            Dvk::DvkModulator* env = layer->addModulator("@ADSR", "Env");
            env->setParameter(DvkADSR::kAttack, attackValue);
            env->setParameter(DvkADSR::kHold, 0.0f);
            env->setParameter(DvkADSR::kSustain, 1.0f);
            env->setParameter(DvkADSR::kCurve1, 0.0f); // a straight attack
        }
        a.render(4 * kTick, {F::midi(0x90, 69, 100, offset)}, kTick);
        (withEnvelope ? out.enveloped : out.plain).assign(a.left.begin() + offset, a.left.end());
    }
    return out;
}

// The envelope at sample i where the plain sine is large enough to divide by (-1 elsewhere).
float gainAt(const AttackRender& r, size_t i) {
    return std::fabs(r.plain[i]) > 0.2f ? r.enveloped[i] / r.plain[i] : -1.0f;
}

float attackValueOf(float ms) {
    return std::cbrt((ms - 0.25f) / 14999.75f);
}

TEST(EnvelopeLayerSampleGain, AttackIsTheSameWhereverTheNoteFallsInTheBlock) {
    const AttackRender first = renderAttack(attackValueOf(5.0f), 0);
    for (int32_t offset : {1, 37, 64, 127}) {
        SCOPED_TRACE(offset);
        const AttackRender moved = renderAttack(attackValueOf(5.0f), offset);
        for (size_t i = 0; i < 3u * kTick; ++i)
            ASSERT_NEAR(moved.enveloped[i], first.enveloped[i], 1e-5f) << "sample " << i;
    }
}

TEST(EnvelopeLayerSampleGain, ShortAttacksKeepTheirLengthAndNoAttackSteps) {
    // (attack value, samples of the ramp at 44.1 kHz): 0.5 ms is 22 samples; 0 (0.25 ms) is
    // held to the shortest ramp, 0.5 ms.
    struct Case {
        float value;
        size_t rampSamples;
    };
    const Case cases[] = {{attackValueOf(0.5f), 22}, {0.0f, 22}, {attackValueOf(1.0f), 44}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rampSamples);
        for (int32_t offset : {0, 90}) {
            const AttackRender r = renderAttack(c.value, offset);
            for (size_t i = 0; i < 2 * c.rampSamples; ++i) {
                const float g = gainAt(r, i);
                if (g < 0.0f)
                    continue;
                const float expected = std::min(1.0f, static_cast<float>(i + 1) / static_cast<float>(c.rampSamples));
                EXPECT_NEAR(g, expected, 0.03f) << "sample " << i << " offset " << offset;
            }
        }
    }
}

TEST(EnvelopeLayer, RenderingWithEnvelopesNeverAllocates) {
    F a;
    use441(a);
    Dvk::DvkLayer* layer = a.addSineLayer("L");
    Dvk::DvkModulator* adsr = layer->addModulator("@ADSR", "Env");
    Dvk::DvkModulator* ext = layer->addModulator("@ADSRxt", "Ext");
    ASSERT_NE(adsr, nullptr);
    ASSERT_NE(ext, nullptr);
    adsr->setParameter(DvkADSR::kTrueLegatoRetrigger, 1.0f);
    ext->setParameter(DvkExtendedEnvelope::kMode, 0.5f);
    Dvk::DvkLayer* legato = a.addSineLayer("M"); // a true-legato mono layer: legato moves
    legato->getLayerSettings().polyphony = 1;
    legato->getLayerSettings().trueLegato = true;
    legato->applySettings();
    legato->addModulator("@ADSRxt", "Ext")->setParameter(DvkExtendedEnvelope::kTrueLegatoRetrigger, 1.0f);
    Dvk::DvkModulator* context = a.instrument().addModulator("@ADSR", "Ctx");
    ASSERT_NE(context, nullptr);
    picojson::object settings;
    settings["globalTriggeringMode"] = picojson::value(int64_t{3});
    context->getSettings()->setState(picojson::value(settings));
    a.render(256, {F::midi(0x90, 40, 100)}, kTick); // first use of every path

    std::vector<VstMidiEvent> events;
    for (uint8_t n = 0; n < 24; ++n)
        events.push_back(F::midi(n % 3 == 2 ? 0x80 : 0x90, static_cast<uint8_t>(50 + n / 2), 100, 3 + 7 * n));
    events.push_back(F::midi(0xB0, 64, 127, 190));
    events.push_back(F::midi(0xB0, 64, 0, 250));
    std::vector<VstEvent*> pointers;
    for (VstMidiEvent& e : events)
        pointers.push_back(reinterpret_cast<VstEvent*>(&e));
    std::vector<float> l(256), r(256);
    float* outputs[2] = {l.data(), r.data()};
    Halvern::MidiEventsSource source;
    ScopedAllocationCounter counter;
    for (int i = 0; i < 16; ++i) {
        source.setEvents(pointers.data(), static_cast<int64_t>(pointers.size()));
        a.instrument().process(&source, nullptr, outputs, 256);
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace
} // namespace zorv::test
