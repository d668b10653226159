/*
 * Drives the VocalCords instrument through a test rig and checks its pitch, vibrato, scoops, note
 * handling, event answers and freedom from allocation. A test sets parameters by row number, sends
 * event records, renders blocks, then reads either the rig's collected output or the voice's own
 * fields. Values that rendering updates, such as the vibrato depth, are read after a block, while
 * note events change targets at once and are read with none in between. Frequencies inside the
 * voice are in cycles per sample, so 440 Hz at 44100 is about 0.009977.
 */
#include "dsp/instruments/small/VocalCords.h"

#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Small;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<VocalCords>;

// Reinterprets the payload of the first voice in the instrument's list. At least one voice has to
// exist, and with several sounding only the head of the list is seen. The result refers to live
// memory, so a value needed after a later event must be copied first.
const VocalCords::Voice& vocalVoiceOf(const Rig& rig) {
    return *reinterpret_cast<const VocalCords::Voice*>(rig.instrument->getVoices()->payload());
}

// Steady tone: no jitter, vibrato, breath or buzz.
void vocalSteady(Rig& rig) {
    for (int row : {3, 5, 11, 12})
        rig.instrument->setParameter(row, 0.0f);
}

// The limit is half a cent, which at 440 Hz is about 0.13 Hz, so a small rounding error in the
// period already fails.
TEST(LibraryVocalCords, SteadyPitch) {
    const struct {
        int note;
        double hz;
    } cases[] = {{69, 440.0}, {60, 261.625565}, {45, 110.0}};
    for (const auto& c : cases) {
        Rig rig;
        vocalSteady(rig);
        ASSERT_TRUE(rig.noteOn(c.note, 100));
        rig.render(44100 * 2);
        const zorv::test::PitchMeter meter(44100.0);
        // The first of the two rendered seconds is skipped, so the attack does not colour the
        // measurement.
        const auto pitch = meter.measure(rig.left.data() + 44100, 44100);
        ASSERT_TRUE(pitch.valid) << c.note;
        EXPECT_LT(std::abs(1200.0 * std::log2(pitch.hz / c.hz)), 0.5) << c.note;
        // With breath and jitter at zero both channels must carry the same signal, hence a
        // correlation of 1.
        EXPECT_NEAR(1.0, zorv::test::channelCorrelation(rig.left, rig.right), 1e-9);
    }
}

TEST(LibraryVocalCords, VibratoAtTheDefaultRate) {
    Rig rig;
    for (int row : {3, 11, 12})
        rig.instrument->setParameter(row, 0.0f); // no jitter; vibrato at its defaults
    rig.noteOn(60, 100);
    // One second passes before tracking, so the start of the note does not shift the mean.
    rig.render(44100, 32);
    // The pitch track: the voice's frequency after every 32-sample tick for 4 s.
    std::vector<double> track;
    for (int i = 0; i < 4 * 44100 / 32; ++i) {
        rig.render(32, 32);
        track.push_back(static_cast<double>(vocalVoiceOf(rig).currentFrequency) * 44100.0);
    }
    double mean = 0.0;
    for (double f : track)
        mean += f;
    mean /= static_cast<double>(track.size());
    EXPECT_LT(std::abs(1200.0 * std::log2(mean / 261.625565)), 0.5);
    int crossings = 0;
    double swing = 0.0;
    for (size_t i = 1; i < track.size(); ++i) {
        // Neighbours on opposite sides of the mean give a negative product. Each vibrato cycle
        // crosses the mean twice, so 44 crossings over 4 seconds are 44 / 2 / 4 = 5.5 Hz, and the
        // tolerance of 0.3 accepts 42 to 46 crossings.
        crossings += (track[i - 1] - mean) * (track[i] - mean) < 0.0 ? 1 : 0;
        swing = std::max(swing, std::abs(track[i] - mean));
    }
    EXPECT_NEAR(5.5, crossings / 2.0 / 4.0, 0.3);
    // A thousandth of the mean is about 1.7 cents, or 0.26 Hz here. Without this check tiny
    // numeric ripple could pass as vibrato.
    EXPECT_GT(swing, 0.001 * mean); // a few cents deep
}

// Every voice's first impulse falls exactly on the sample boundary (position 64 of 64): the
// whole impulse is written (nothing lost, and under the address sanitizer nothing read past the
// table).
TEST(LibraryVocalCords, FirstImpulseOnTheSampleBoundary) {
    Rig rig;
    vocalSteady(rig);
    rig.noteOn(69);
    rig.render(1, 1);
    const auto& v = vocalVoiceOf(rig);
    // One sample has been rendered, so the countdown has restarted at a whole period and lost one
    // step: 1 - 0.009977 = 0.990023.
    EXPECT_FLOAT_EQ(1.0f - v.currentFrequency, v.periodCountdown);
    // The impulse is summed over the ring and the integrator together, because the one rendered
    // sample has already moved part of it out of the ring.
    double written = static_cast<double>(v.integrator) + v.currentFrequency; // the tap read already
    for (float x : v.ring)
        written += x;
    EXPECT_NEAR(0.97512, written, 1e-4);
}

// The scoop factor applies twice at the attack and once at the release. At value 0.5 it is
// exp(-0.015) = 0.98511, so a 440 Hz note starts near 427.0 Hz and falls towards 433.4 Hz when
// released. At 0 the factor is 1 and the pitch does not move.
TEST(LibraryVocalCords, ScoopAtAttackAndRelease) {
    const struct {
        float value;
        float scoop;
    } cases[] = {{0.0f, 1.0f}, {0.5f, std::exp(-0.015f)}, {1.0f, std::exp(-0.03f)}};
    for (const auto& c : cases) {
        Rig rig;
        rig.instrument->setParameter(2, c.value);
        rig.noteOn(69);
        // Held by value, since the note-off overwrites targetFrequency and the release is compared
        // with the original target.
        const float target = vocalVoiceOf(rig).targetFrequency;
        EXPECT_FLOAT_EQ(440.0f / 44100.0f, target);
        EXPECT_FLOAT_EQ(c.scoop * c.scoop * target, vocalVoiceOf(rig).currentFrequency);
        rig.noteOff(69);
        EXPECT_FLOAT_EQ(c.scoop * target, vocalVoiceOf(rig).targetFrequency);
        EXPECT_EQ(0.0f, vocalVoiceOf(rig).targetAmplitude);
    }
}

TEST(LibraryVocalCords, NoseZeroAndVelocityZero) {
    Rig rig;
    rig.instrument->setParameter(13, 5.0f / 7.0f);
    rig.instrument->setParameter(10, 0.5f); // L = 0.35
    // Velocity 0 is a note-off and starts nothing; the softest note keeps almost the floor level.
    rig.noteOn(60, 0);
    EXPECT_EQ(0, rig.instrument->getNumVoices());
    rig.noteOn(60, 1);
    rig.render(64);
    ASSERT_EQ(1, rig.instrument->getNumVoices());
    // The setting 5/7 is not exact in binary, so zero is checked with a tolerance.
    EXPECT_NEAR(0.0f, vocalVoiceOf(rig).nose, 1e-6f);
    const float v2 = (1.0f / 127.0f) * (1.0f / 127.0f);
    // The level is 0.35 * 0.2 + 0.3 = 0.37. Squared velocity 1/127 is about 0.00006, so the
    // velocity factor is close to 0.65 and the target close to 0.2405; full velocity would give
    // the whole 0.37.
    EXPECT_NEAR((0.35f * 0.2f + 0.3f) * ((v2 - 1.0f) * 0.35f + 1.0f), vocalVoiceOf(rig).targetAmplitude, 1e-6f);
}

TEST(LibraryVocalCords, MonoRetunesOneVoiceAndReturns) {
    Rig rig;
    rig.instrument->setParameter(0, 1.0f);
    rig.noteOn(60, 100);
    EXPECT_FLOAT_EQ(2000.0f / 44100.0f, vocalVoiceOf(rig).amplitudeCoefficient); // lone note: fast rise
    // Kept to prove that the second note retunes this same voice instead of starting another.
    const Q6Voice* first = rig.instrument->getVoices();
    rig.render(512);
    rig.noteOn(64, 90);
    EXPECT_EQ(1, rig.instrument->getNumVoices());
    EXPECT_EQ(first, rig.instrument->getVoices());
    EXPECT_EQ(64, first->note);
    // Key 60 is still on the stack of held notes, so the voice goes back to it and keeps a
    // positive target. Only the release of the last key sends the target to 0.
    rig.noteOff(64);
    EXPECT_EQ(60, first->note);
    EXPECT_GT(vocalVoiceOf(rig).targetAmplitude, 0.0f);
    EXPECT_FLOAT_EQ(261.62558f / 44100.0f, vocalVoiceOf(rig).targetFrequency);
    rig.noteOff(60);
    EXPECT_EQ(0.0f, vocalVoiceOf(rig).targetAmplitude);
    EXPECT_EQ(0, rig.instrument->heldNotes());
    // Poly: the stack stays empty and every voice rises slowly.
    Rig poly;
    poly.noteOn(60);
    poly.noteOn(64);
    EXPECT_EQ(2, poly.instrument->getNumVoices());
    EXPECT_EQ(0, poly.instrument->heldNotes());
    // The rise coefficient is a twentieth of the lone mono note's: 100 against 2000, both divided
    // by the sample rate.
    EXPECT_FLOAT_EQ(100.0f / 44100.0f, vocalVoiceOf(poly).amplitudeCoefficient);
}

TEST(LibraryVocalCords, HardStopAndPedalRelease) {
    Rig rig;
    rig.controller(64, 127);
    rig.noteOn(60);
    rig.render(8192);
    const double before = zorv::test::rmsEnvelope({rig.left.end() - 512, rig.left.end()}, 512)[0];
    rig.clear();
    // Velocity 128 lies above the MIDI range and asks for a hard stop, which here takes effect
    // although the pedal is down.
    rig.send(EventRecordBuilder::note(0x80, 60, 128));
    rig.render(1024, 64);
    const auto env = zorv::test::rmsEnvelope(rig.left, 64);
    // Window 7 of 64 samples covers samples 448 to 511, counted from the stop because the rig was
    // cleared just before it.
    EXPECT_LT(env[7], 0.02 * before); // after 512 samples
    rig.render(2048);
    EXPECT_EQ(0, rig.instrument->getNumVoices());

    // Pedal-held voices are released by controller 121 (which lifts the pedal) at 0.01.
    Rig held;
    held.controller(64, 127);
    held.noteOn(62);
    held.noteOff(62);
    // State 2 is a voice whose key is up but which the pedal holds; it keeps its amplitude target.
    // State 1 below is a released voice, whose target is 0.
    EXPECT_EQ(2, held.instrument->getVoices()->state);
    EXPECT_GT(vocalVoiceOf(held).targetAmplitude, 0.0f);
    held.controller(121, 0);
    EXPECT_FALSE(held.instrument->isSustained());
    EXPECT_EQ(1, held.instrument->getVoices()->state);
    EXPECT_EQ(0.0f, vocalVoiceOf(held).targetAmplitude);
    EXPECT_FLOAT_EQ(0.01f, vocalVoiceOf(held).amplitudeCoefficient);
}

TEST(LibraryVocalCords, PressureDeepensVibratoFromTheNextBlock) {
    Rig rig;
    rig.noteOn(60);
    rig.render(64);
    // The depth is 0.06 times a squared amount, 0.2 by default, giving 0.0024. Full pressure
    // raises the amount to 0.4 and so makes the depth four times as large, 0.0096.
    const float depth = 0.06f * 0.2f * 0.2f;
    EXPECT_FLOAT_EQ(depth, vocalVoiceOf(rig).vibratoDepth);
    EXPECT_TRUE(rig.send(EventRecordBuilder::note(0xD0, 127, 0)));
    // The event alone leaves the voice as it was; the new depth is taken up while the next block
    // renders.
    EXPECT_FLOAT_EQ(depth, vocalVoiceOf(rig).vibratoDepth);
    rig.render(64);
    EXPECT_FLOAT_EQ(0.06f * 0.4f * 0.4f, vocalVoiceOf(rig).vibratoDepth);
    rig.controller(121, 0);
    rig.render(64);
    EXPECT_FLOAT_EQ(depth, vocalVoiceOf(rig).vibratoDepth);
}

TEST(LibraryVocalCords, EventsAnswered) {
    Rig rig;
    for (int kind : {0x60, 0x70, 0xA0, 0xC0, 0x00}) {
        EXPECT_FALSE(rig.send(EventRecordBuilder::note(kind, 60, 100))) << kind;
    }
    // The patch's note-off, controller and pressure kinds and MIDI pitch bends are taken.
    for (int kind : {0x20, 0x40, 0x50, 0xE0}) {
        EXPECT_TRUE(rig.send(EventRecordBuilder::note(kind, 60, 100))) << kind;
    }
    EXPECT_EQ(0, rig.instrument->getNumVoices());
    EXPECT_TRUE(rig.controller(7, 100));
    EXPECT_TRUE(rig.send(EventRecordBuilder::bend(1.0f, 2, 12)));
    // The constant is ln 2 / 12, one semitone. The two range arguments are semitones up and down:
    // a full bend up gives 2 semitones, and half a bend down gives 0.5 * 12 = 6, a ratio of about
    // 0.7071.
    EXPECT_NEAR(std::exp(2.0f * 0.057762265f), rig.instrument->getPitchBend(), 1e-5f);
    EXPECT_TRUE(rig.send(EventRecordBuilder::bend(-0.5f, 2, 12)));
    EXPECT_NEAR(std::exp(-6.0f * 0.057762265f), rig.instrument->getPitchBend(), 1e-5f);
}

// Note 127 is about 12544 Hz; two octaves from the row and two from the bend multiply it by 16, to
// about 4.55 cycles per sample. Several periods then end within one sample, and a countdown
// refilled by just one period a sample would sink without end.
TEST(LibraryVocalCords, PitchAboveTheRateStaysBounded) {
    Rig rig;
    rig.instrument->setParameter(1, 1.0f); // +2 octaves
    rig.send(EventRecordBuilder::bend(1.0f, 24, 24));
    rig.noteOn(127);
    rig.render(8192);
    EXPECT_GT(vocalVoiceOf(rig).currentFrequency, 2.0f);
    EXPECT_GE(vocalVoiceOf(rig).periodCountdown, -0.5f);
    for (float s : rig.left) {
        ASSERT_TRUE(std::isfinite(s));
        ASSERT_LT(std::abs(s), 4.0f);
    }
}

// The event still counts as taken, so noteOn returns true, yet no voice may start when there is no
// observer or it refuses the grant.
TEST(LibraryVocalCords, NoObserverOrRefusedGrantStartsNothing) {
    Rig silent(44100.0f, false);
    EXPECT_TRUE(silent.noteOn(60));
    EXPECT_EQ(0, silent.instrument->getNumVoices());
    Rig refused;
    refused.observer->grantVoices = false;
    EXPECT_TRUE(refused.noteOn(60));
    EXPECT_EQ(0, refused.instrument->getNumVoices());
}

TEST(LibraryVocalCords, StateAndRealtimeAndFactory) {
    Rig rig;
    // Sixteenths are exact in binary, so a difference after prepare would come from the instrument
    // and not from rounding.
    for (int row = 0; row < 15; ++row)
        rig.instrument->setParameter(row, static_cast<float>(row) / 16.0f);
    rig.instrument->prepare(&rig.stream);
    for (int row = 0; row < 15; ++row) {
        EXPECT_FLOAT_EQ(static_cast<float>(row) / 16.0f, rig.instrument->getParameter(row));
    }
    const EventBytes on(EventRecordBuilder::note(0x10, 64, 100));
    const EventBytes off(EventRecordBuilder::note(0x80, 64, 0));
    const EventBytes pressure(EventRecordBuilder::note(0xD0, 64, 0));
    // Buffers and event records are built before the counter starts, so what it counts comes from
    // the calls inside the scope.
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    {
        zorv::test::ScopedAllocationCounter counter;
        for (int i = 0; i < 8; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(pressure.data());
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 512, &status, 0);
        }
        rig.instrument->idle();
        EXPECT_EQ(0u, counter.count());
    }
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(2, ModuleFactory::getCategory("VocalCords"));
}

} // namespace ZORV_TEST_FILE
