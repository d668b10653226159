/*
 * Plays notes through an electric piano instrument and checks its sound, its voice handling and
 * the values inside a voice. The instrument tests send note and controller events through a rig,
 * render, and then read the output buffers or walk the list of active voices. The voice tests skip
 * events and voice grants: a fixture starts a voice directly with the instrument's settings and a
 * copy of its parameter values. In both, the parameters that shape a note are set before the note
 * is started.
 */
#include "dsp/instruments/epiano/ElectricPianoModel.h"

#include "dsp/instruments/epiano/ElectricPianoParameters.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::EPiano;
using P = ElectricPianoParameters;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<ElectricPianoModel>;

// A plain tine: no bell, no hammer noise, long decay.
void epPlainTine(Rig& rig) {
    // With the bell and the hammer noise off, the tine is what remains to be heard, so pitch and
    // first-sample checks are not disturbed by them.
    rig.instrument->setParameter(P::kBellOn, 0.0f);
    rig.instrument->setParameter(P::kNoiseOn, 0.0f);
    rig.instrument->setParameter(P::kDecay, 1.0f);
}

// Follows the instrument's linked list of voices in use and returns an empty vector if there are
// none. The pointers still belong to the instrument.
std::vector<Q6Voice*> epVoices(const Rig& rig) {
    std::vector<Q6Voice*> out;
    for (Q6Voice* v = rig.instrument->getVoices(); v != nullptr; v = v->nextInUser)
        out.push_back(v);
    return out;
}

// Gives the live state inside the voice, not a copy. The cast is valid only for voices of this
// instrument, whose payload holds an ElectricPianoVoice.
ElectricPianoVoice& epState(Q6Voice* voice) {
    return *reinterpret_cast<ElectricPianoVoice*>(voice->payload());
}

// Sum of squares over the range. A range reaching past the end is cut short, and an empty one
// gives 0.
double epEnergy(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count && i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return sum;
}

TEST(LibraryElectricPiano, Note69SoundsAt440Hz) {
    Rig rig;
    epPlainTine(rig);
    rig.noteOn(69, 100);
    rig.render(16384);
    const zorv::test::PitchMeter meter(44100.0);
    // Leaves out the first 4096 samples, about 93 ms, so the attack does not affect the pitch
    // reading.
    const auto pitch = meter.measure(std::vector<float>(rig.left.begin() + 4096, rig.left.end()));
    ASSERT_TRUE(pitch.valid);
    EXPECT_LT(std::abs(zorv::test::PitchMeter::cents(pitch.hz, 440.0)), 1.0);
}

TEST(LibraryElectricPiano, PolyphonyIgnoredIndicesAndUnhandledKinds) {
    Rig rig;
    EXPECT_EQ(12, rig.instrument->getPolyphony());
    EXPECT_EQ(12, rig.instrument->getMaxVoices());
    // Accepted without data: the property id alone raises the polyphony from 12 to 25. The maximum
    // voice count is checked after a render has followed.
    EXPECT_TRUE(rig.instrument->setProperty(static_cast<uint64_t>(fourCharCode("MrVc")), nullptr, 0));
    EXPECT_EQ(25, rig.instrument->getPolyphony());
    rig.render(64);
    EXPECT_EQ(25, rig.instrument->getMaxVoices());
    EXPECT_FALSE(rig.instrument->setProperty(static_cast<uint64_t>(fourCharCode("MrVx")), nullptr, 0));

    // The counter is the witness: if either index were stored as a parameter change, it would
    // move.
    const int changes = rig.instrument->getChangeCounter();
    rig.instrument->setParameter(34, 0.3f);
    rig.instrument->setParameter(40, 0.3f);
    EXPECT_EQ(changes, rig.instrument->getChangeCounter());

    // An event kind the instrument does not handle returns false and must leave no voice behind.
    EXPECT_FALSE(rig.send(EventRecordBuilder::note(0x50, 60, 10)));
    EXPECT_EQ(0, rig.instrument->getNumVoices());
    // A MIDI note-on is taken as the library's own.
    EXPECT_TRUE(rig.noteOn(60, 100, 0x90));
}

TEST(LibraryElectricPiano, NoObserverOrNoGrantIsSilence) {
    // The second argument leaves out the observer, so there is nobody to grant a voice. The other
    // rig has one that refuses.
    Rig bare(44100.0f, false);
    bare.noteOn(60);
    bare.render(1024);
    Rig refused;
    refused.observer->grantVoices = false;
    refused.noteOn(60);
    refused.render(1024);
    for (const Rig* rig : {&bare, &refused}) {
        EXPECT_EQ(0, rig->instrument->getNumVoices());
        // Exactly 0, not merely quiet: without a voice nothing may be written into the output.
        EXPECT_EQ(0.0, epEnergy(rig->left, 0, rig->left.size()));
    }
    // The grant is asked with id 22.
    bool asked = false;
    // The request must have been made even though it was refused, which tells a refusal apart from
    // never asking.
    for (const auto& e : refused.observer->events)
        asked = asked || (e.event == 4 && e.index == ElectricPianoModel::kVoiceTag);
    EXPECT_TRUE(asked);
}

TEST(LibraryElectricPiano, UntimedNoteOnSoundsOneSampleAfterItsOffset) {
    Rig rig;
    epPlainTine(rig);
    rig.send(EventRecordBuilder::note(0x10, 60, 127, 10));
    rig.render(64, 64);
    // The offset is 10, and sample 10 itself is still silent. Sound starts at index 11.
    for (int i = 0; i <= 10; ++i)
        EXPECT_EQ(0.0f, rig.left[static_cast<size_t>(i)]) << i;
    EXPECT_NE(0.0f, rig.left[11]);
}

TEST(LibraryElectricPiano, PedalHoldsAndReleasesExactlyItsVoices) {
    Rig rig;
    epPlainTine(rig);
    rig.noteOn(60);
    rig.noteOn(64);
    rig.render(64);
    rig.controller(64, 127);
    // Note 60 is released with the pedal down, so the pedal keeps it. Note 64 was struck before
    // the pedal and 67 after it, and both keys stay down.
    rig.noteOff(60);
    rig.noteOn(67);
    rig.render(64);
    auto stateOf = [&](int note) {
        for (Q6Voice* v : epVoices(rig))
            if (v->note == note)
                return v->state;
        // A voice that is no longer in the list gives -1, which fails each of the checks below.
        return -1;
    };
    EXPECT_EQ(ElectricPianoModel::kSustainState, stateOf(60));
    // Lifting the pedal releases note 60 alone, as the other two still have their keys down.
    rig.controller(64, 0);
    EXPECT_EQ(1, stateOf(60));
    EXPECT_GT(stateOf(64), 2);
    EXPECT_GT(stateOf(67), 2);
    for (Q6Voice* v : epVoices(rig)) {
        EXPECT_EQ(v->note != 60, epState(v).held) << v->note;
    }
    // Controller 123 releases everything, pedal or not.
    rig.controller(64, 127);
    // The pedal is down again at this point, and the voices must lose their held flag at once,
    // with no render in between.
    rig.controller(123, 0);
    for (Q6Voice* v : epVoices(rig)) {
        EXPECT_FALSE(epState(v).held);
    }
}

TEST(LibraryElectricPiano, WheelReachesTheTremoloOnlyWhileItIsOn) {
    Rig rig;
    // The wheel is stored as the depth parameter even while the tremolo is off, so switching it on
    // later brings the stored depth into effect without another wheel move.
    rig.controller(1, 127);
    EXPECT_FLOAT_EQ(1.0f, rig.instrument->getParameter(P::kTremoloDepth));
    EXPECT_EQ(0.0f, rig.instrument->getTremolo().getParameter(VintageTremolo::kDepth)); // "Off"
    rig.instrument->setParameter(P::kTremoloBypass, 0.0f);                              // "On"
    EXPECT_FLOAT_EQ(1.0f, rig.instrument->getTremolo().getParameter(VintageTremolo::kDepth));
    rig.controller(1, 0);
    EXPECT_EQ(0.0f, rig.instrument->getTremolo().getParameter(VintageTremolo::kDepth));
}

TEST(LibraryElectricPiano, TremoloPanAlternatesLeftAndRight) {
    Rig rig;
    epPlainTine(rig);
    rig.instrument->setParameter(P::kTremoloBypass, 0.0f);
    rig.instrument->setParameter(P::kTremoloDepth, 1.0f);
    rig.instrument->setParameter(P::kTremoloSync, 0.0f);
    rig.instrument->setParameter(P::kTremoloRate, 0.5f);
    rig.instrument->setParameter(P::kTremoloMode, 1.0f);
    rig.noteOn(60);
    rig.render(44100);
    // Windows of 441 samples are 10 ms each, so one second gives 100 envelope values per channel.
    const auto l = zorv::test::rmsEnvelope(rig.left, 441);
    const auto r = zorv::test::rmsEnvelope(rig.right, 441);
    // The envelopes move against each other: their ratio swings well above and below 1.
    double lo = 1e9, hi = 0.0;
    // Skips the first 100 ms, where the attack would dominate the envelopes.
    for (size_t i = 10; i < l.size(); ++i) {
        // The small constant keeps the division defined when one side is fully silent.
        const double ratio = (l[i] + 1e-12) / (r[i] + 1e-12);
        lo = std::min(lo, ratio);
        hi = std::max(hi, ratio);
    }
    EXPECT_GT(hi, 2.0);
    EXPECT_LT(lo, 0.5);
    // The note's own decay moves both channels together and raises their correlation, so the check
    // asks for less than 0.9 and not for a negative value.
    EXPECT_LT(zorv::test::channelCorrelation(std::vector<float>(l.begin() + 10, l.end()),
                                             std::vector<float>(r.begin() + 10, r.end())),
              0.9);
}

TEST(LibraryElectricPiano, VoicesInOneBlockReadDifferentNoiseLanes) {
    // Two identical noisy notes: on separate lanes their noise adds in power (about twice one
    // voice's), on one lane it would add in amplitude (four times). L − R holds only noise.
    auto sideEnergy = [](int notes) {
        Rig rig;
        rig.instrument->setParameter(P::kBellOn, 0.0f);
        rig.instrument->setParameter(P::kNoiseDecay, 1.0f);
        rig.instrument->setParameter(P::kNoiseMix, 1.0f);
        for (int i = 0; i < notes; ++i)
            rig.noteOn(60);
        rig.render(4096);
        std::vector<float> side(rig.left.size());
        for (size_t i = 0; i < side.size(); ++i)
            side[i] = rig.left[i] - rig.right[i];
        return epEnergy(side, 0, side.size());
    };
    // The two runs use separate rigs, so neither inherits state from the other. The bounds of 1.4
    // and 2.8 lie around the expected 2 and shut out both 1 and 4.
    const double one = sideEnergy(1);
    const double two = sideEnergy(2);
    ASSERT_GT(one, 0.0);
    EXPECT_GT(two / one, 1.4);
    EXPECT_LT(two / one, 2.8);
}

TEST(LibraryElectricPiano, LongRenderCallsAreSliced) {
    Rig rig;
    for (int n : {48, 55, 60, 64, 67})
        rig.noteOn(n);
    // The second argument makes this one single call of 50000 frames, which the instrument has to
    // split up itself.
    rig.render(50000, 50000);
    ASSERT_EQ(50000u, rig.left.size());
    bool finite = true;
    for (size_t i = 0; i < rig.left.size(); ++i)
        finite = finite && std::isfinite(rig.left[i]) && std::isfinite(rig.right[i]);
    EXPECT_TRUE(finite);
    // Energy in the last 10000 frames shows that the rendering reached the end of the long call.
    EXPECT_GT(epEnergy(rig.left, 40000, 10000), 0.0);
}

// Voice-level behaviour, on a voice started directly with the instrument's settings.
struct EpVoiceFixture {
    Rig rig;
    ElectricPianoVoice voice{};
    // Changes the instrument's parameter, not the voice. The voice sees it through the values
    // passed at its next start or render.
    void set(int index, float v) { rig.instrument->setParameter(index, v); }
    void start(int note, int velocity) {
        // Replaces the whole voice first, so nothing from an earlier note in the same test carries
        // over.
        voice = ElectricPianoVoice{};
        voice.start(rig.instrument->getSettings(), values(), note, velocity, 0);
    }
    const float* values() const {
        // One buffer per thread, shared by all fixtures and refilled on every call. The returned
        // pointer must be used before the next call overwrites its contents.
        thread_local std::vector<float> v;
        v.resize(P::kCount);
        for (int i = 0; i < P::kCount; ++i)
            v[static_cast<size_t>(i)] = rig.instrument->getParameter(i);
        return v.data();
    }
    // Returns the left channel and drops the right one. Calls continue the same note until start
    // is called again.
    std::vector<float> render(int frames) {
        std::vector<float> l(static_cast<size_t>(frames)), r(static_cast<size_t>(frames));
        voice.render(rig.instrument->getSettings(), values(), {}, l.data(), r.data(), frames);
        return l;
    }
};

TEST(LibraryElectricPianoVoice, VelocityCurveAndToneCompensation) {
    EpVoiceFixture f;
    f.set(P::kVelocityToTone, 1.0f);
    f.set(P::kVelocityToLevel, 0.0f);
    f.start(60, 127);
    EXPECT_NEAR(1.0f, f.voice.a, 1e-3f); // c = 1 → a = c² = 1
    f.start(60, 64);
    // Velocity 64 gives w = 0.3114 and c = 0.4085, so the amplitude is 0.1668 and the level is
    // raised by 2.448. At 127 w is 0.618, and w * (w + 1) comes to 1.
    const float w = 64.0f * 0.0048664f;
    const float c = w * (w + 1.0f);
    EXPECT_NEAR(c * c, f.voice.a, 1e-6f);
    EXPECT_NEAR(1.0f / c, f.voice.velocityLevel, 1e-4f);
}

TEST(LibraryElectricPianoVoice, HardAttackPeakAndSoftRamp) {
    struct Case {
        float attackRow;
        float expectedPeak;
        bool hard;
    };
    // Up to an attack of 0.5 the peak falls in a straight line, 5 - 8 * attack: 5, 3, then 1.
    // Above that, 0.8 selects the soft kind, which has no raised peak but a ramp.
    const Case cases[] = {{0.0f, 5.0f, true}, {0.25f, 3.0f, true}, {0.5f, 1.0f, true}, {0.8f, 1.0f, false}};
    for (const Case& k : cases) {
        EpVoiceFixture f;
        f.set(P::kAttack, k.attackRow);
        f.start(60, 127);
        EXPECT_EQ(k.hard, f.voice.hard) << k.attackRow;
        EXPECT_NEAR(k.expectedPeak, f.voice.peak, 1e-5f) << k.attackRow;
        if (!k.hard) {
            // The soft ramp starts near 0 and has to reach full level within the second rendered
            // next.
            EXPECT_LT(f.voice.ramp, 0.01f);
            f.render(44100);
            EXPECT_GE(f.voice.ramp, 1.0f);
        }
    }
    // The peak decays toward 1 with the peak factor.
    EpVoiceFixture f;
    f.set(P::kAttack, 0.0f);
    f.start(60, 127);
    f.render(44100);
    EXPECT_LT(f.voice.peak, 1.01f);
}

TEST(LibraryElectricPianoVoice, HeldTineDecaysByTheKeyScaledFactor) {
    const float rate = 44100.0f;
    for (float keytrack : {0.0f, 1.0f}) {
        double remaining[2] = {0.0, 0.0};
        int slot = 0;
        for (int note : {48, 84}) {
            EpVoiceFixture f;
            f.set(P::kBellOn, 0.0f);
            f.set(P::kNoiseOn, 0.0f);
            f.set(P::kDecay, 0.3f);
            f.set(P::kDecayKeytrack, keytrack);
            f.start(note, 127);
            const float a0 = f.voice.a;
            f.render(4410);
            const double F = std::exp(-0.3 * std::exp(5.5 - 5.5 * 0.3) / rate);
            // Key scaling stretches the distance of the factor from 1. With full tracking note 84
            // decays exp(1.2) = 3.32 times as fast as note 60, and note 48 exp(-0.6) = 0.55 times.
            // With tracking at 0 both use F unchanged.
            const double factor = 1.0 - (1.0 - F) * std::exp((note - 60) * 0.05 * keytrack);
            const double expected = a0 * std::pow(factor, 4410.0);
            EXPECT_NEAR(expected, f.voice.a, expected * 1e-3) << note << " " << keytrack;
            // Dividing by the starting amplitude leaves the fraction that survived 100 ms, which
            // can be compared between the two notes.
            remaining[slot++] = f.voice.a / a0;
        }
        if (keytrack > 0.0f) {
            EXPECT_LT(remaining[1], 0.5 * remaining[0]); // high notes die faster
        } else {
            EXPECT_NEAR(remaining[0], remaining[1], 1e-6);
        }
    }
}

TEST(LibraryElectricPianoVoice, PickupTypeSelectsOneTerm) {
    EpVoiceFixture f;
    f.set(P::kPickupType, 0.0f);
    f.start(60, 100);
    EXPECT_EQ(0.0f, f.voice.weightA);
    EXPECT_GT(f.voice.weightB, 0.0f);
    f.set(P::kPickupType, 1.0f);
    f.start(60, 100);
    EXPECT_GT(f.voice.weightA, 0.0f);
    EXPECT_EQ(0.0f, f.voice.weightB);
    // Each term alone sounds.
    EXPECT_GT(epEnergy(f.render(2048), 0, 2048), 0.0);
}

TEST(LibraryElectricPianoVoice, PickupClipSaturatesAtAQuarter) {
    EpVoiceFixture hard;
    hard.set(P::kBellOn, 0.0f);
    hard.set(P::kNoiseOn, 0.0f);
    hard.set(P::kPickupClip, 1.0f);
    hard.set(P::kPickupHeight, 0.0f);
    hard.start(60, 127);
    // The drive is 20.1 at full clip and 0.1 at none. The makeup at 0.1 is the reciprocal, 10, but
    // at 20.1 it is 0.25 and not 0.05, so it does not follow the reciprocal all the way down.
    EXPECT_NEAR(20.1f, hard.voice.drive, 1e-5f);
    EXPECT_EQ(0.25f, hard.voice.makeup);
    // Divided out of the samples below, so that the peak is measured against the clipper's own
    // limit.
    const float level = hard.voice.level;
    float peak = 0.0f;
    for (float x : hard.render(4096))
        peak = std::max(peak, std::fabs(x) / level);
    EXPECT_LE(peak, 0.25f + 1e-5f);
    // The lower bound shows that the signal is really driven close to the limit, as a quiet one
    // would pass the check above too.
    EXPECT_GT(peak, 0.2f);

    EpVoiceFixture soft;
    soft.set(P::kPickupClip, 0.0f);
    soft.start(60, 127);
    EXPECT_NEAR(0.1f, soft.voice.drive, 1e-6f);
    EXPECT_NEAR(10.0f, soft.voice.makeup, 1e-4f);
}

TEST(LibraryElectricPianoVoice, BellAboveNyquistSwitchesOff) {
    EpVoiceFixture f;
    f.set(P::kBellTune, 1.0f); // 60 semitones
    f.set(P::kBellMix, 1.0f);
    // Note 127 is about 12.5 kHz, and 60 semitones multiply a frequency by 32, far beyond half the
    // sample rate. Note 40, at 82.4 Hz, reaches only about 2.6 kHz with the same tuning.
    f.start(127, 127);
    EXPECT_TRUE(f.voice.bellOn);
    // The bell is still on after start and goes off during rendering, so a short render is needed
    // before the flag tells anything.
    f.render(16);
    EXPECT_FALSE(f.voice.bellOn);
    f.start(40, 127);
    f.render(16);
    EXPECT_TRUE(f.voice.bellOn);
}

} // namespace ZORV_TEST_FILE
