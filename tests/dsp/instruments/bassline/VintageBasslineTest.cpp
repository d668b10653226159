/*
 * Plays the monophonic bassline instrument through an InstrumentRig and checks its tuning, voice
 * handling, waveforms, glide, envelopes, drive and real-time behaviour. The tests set rows to
 * positions from 0 to 1, send note events, render, and then examine either the collected left
 * channel or the instrument's own getters. Spectral tests first open the filter and hold the
 * level, then measure from half a second in, when the start of the note has passed. Voice tests
 * rely on getVoiceId being 0 while the instrument holds no voice, and on the events its observer
 * records.
 */
#include "dsp/instruments/bassline/VintageBassline.h"

#include "dsp/parts/patch/ModuleFactory.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"
#include "tests/support/dsp/PartialAmplitudes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::Bassline;
using zorv::test::EventBytes;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<VintageBassline>;

// Indices into the instrument's parameter table; a change in the order of the rows must be
// followed here and at the bare row numbers used in some tests below.
constexpr int kBasslineWave = 0, kBasslineSub = 1, kBasslineCutoff = 8, kBasslineReso = 9, kBasslineEnvMod = 10;
constexpr int kBasslineAmpDecay = 13, kBasslineDrive = 16, kBasslineDriveType = 17;

// The filter wide open and without envelope, the level held: the oscillator's own spectrum.
void basslineOpen(Rig& rig) {
    rig.instrument->setParameter(kBasslineCutoff, 1.0f);
    rig.instrument->setParameter(kBasslineReso, 0.0f);
    // The middle of this row is its neutral position; moving away from it would let the envelope
    // shift the cutoff and colour the spectrum.
    rig.instrument->setParameter(kBasslineEnvMod, 0.5f);
    rig.instrument->setParameter(kBasslineAmpDecay, 1.0f);
}

// Does no range check, so from + count must stay within x. The spectral tests read up to 22050 +
// 16384 = 38434 of 44100 samples.
std::vector<float> basslineSlice(const std::vector<float>& x, size_t from, size_t count) {
    return {x.begin() + static_cast<long>(from), x.begin() + static_cast<long>(from + count)};
}

TEST(LibraryVintageBassline, Note69Measures440) {
    Rig rig;
    rig.instrument->setParameter(kBasslineAmpDecay, 1.0f);
    ASSERT_TRUE(rig.noteOn(69, 100));
    rig.render(44100);
    const auto pitch = zorv::test::PitchMeter(44100.0).measure(rig.left.data() + 22050, 8192);
    ASSERT_TRUE(pitch.valid);
    // The deviation is in cents; half a cent at 440 Hz is about 0.13 Hz.
    EXPECT_NEAR(1200.0 * std::log2(pitch.hz / 440.0), 0.0, 0.5);
}

// Follows one voice from request to return. The id is expected right after the event is sent,
// before anything is rendered, so the voice is claimed when the note arrives and not when it first
// sounds.
TEST(LibraryVintageBassline, VoiceIsAskedForTakenAndGivenBack) {
    Rig rig;
    ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x10, 45, 100, 700)));
    EXPECT_EQ(VintageBassline::kVoiceTag, rig.instrument->getVoiceId());
    rig.render(2048); // the note waits through the first block's silence and keeps its voice
    EXPECT_EQ(VintageBassline::kVoiceTag, rig.instrument->getVoiceId());
    EXPECT_EQ(0u, rig.observer->count(6));
    ASSERT_TRUE(rig.noteOff(45));
    rig.render(44100);
    EXPECT_EQ(0, rig.instrument->getVoiceId());
    std::vector<std::pair<int, int64_t>> seen;
    // The voice cost of 58 travels in the index of event 4 but in the data of events 5 and 6,
    // hence the two separate checks.
    for (const auto& e : rig.observer->events) {
        if (e.event == 4) {
            EXPECT_EQ(58, e.index);
        }
        if (e.event == 5 || e.event == 6) {
            EXPECT_EQ(58, e.data);
        }
    }
    EXPECT_EQ(1u, rig.observer->count(4));
    EXPECT_EQ(1u, rig.observer->count(5));
    EXPECT_EQ(1u, rig.observer->count(6));
}

TEST(LibraryVintageBassline, IgnoredAndRefusedNotes) {
    // In order: velocity zero, the two lowest notes, no observer to ask, and an observer that
    // refuses.
    const struct {
        int note, velocity;
        bool observer, grant;
    } cases[] = {{45, 0, true, true},
                 {0, 100, true, true},
                 {1, 100, true, true},
                 {45, 100, false, true},
                 {45, 100, true, false}};
    for (const auto& c : cases) {
        Rig rig(44100.0f, c.observer);
        // The rig built without an observer leaves this pointer null.
        if (rig.observer != nullptr)
            rig.observer->grantVoices = c.grant;
        // The event still counts as handled; only the missing voice and the exactly silent output
        // show that the note was dropped.
        EXPECT_TRUE(rig.noteOn(c.note, c.velocity));
        rig.render(1024);
        EXPECT_EQ(0, rig.instrument->getVoiceId()) << c.note << " " << c.velocity;
        for (float s : rig.left)
            ASSERT_EQ(0.0f, s);
    }
}

TEST(LibraryVintageBassline, DelayedNoteStartsAtItsOffset) {
    // Covers both ends of the 512-sample block. An output that stays silent leaves first at -1,
    // which matches none of the offsets.
    for (int offset : {0, 1, 100, 511}) {
        Rig rig;
        ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x10, 45, 100, offset)));
        rig.render(512);
        int first = -1;
        for (int i = 0; i < 512 && first < 0; ++i)
            if (rig.left[static_cast<size_t>(i)] != 0.0f)
                first = i;
        EXPECT_EQ(offset, first);
    }
}

TEST(LibraryVintageBassline, WaveformShapes) {
    const double f0 = 110.0;
    Rig saw, square, sine;
    // The pairs hold pointers, so the rigs rendered here are the same ones measured below.
    for (auto [rig, wave] : {std::pair{&saw, 0.375f}, std::pair{&square, 0.75f}, std::pair{&sine, 1.0f}}) {
        basslineOpen(*rig);
        rig->instrument->setParameter(kBasslineWave, wave);
        ASSERT_TRUE(rig->noteOn(45, 127));
        rig->render(44100);
    }
    // Index 0 is the fundamental, 110 Hz for note 45, so index n - 1 holds partial n: a[1] is the
    // 220 Hz partial and should be half of a[0] for a saw.
    const auto p = [&](Rig& rig) {
        return zorv::test::partialAmplitudes(basslineSlice(rig.left, 22050, 16384), f0, 44100.0, 4);
    };
    const std::vector<double> a = p(saw), b = p(square), c = p(sine);
    // Saw: every partial, about 1/n.
    EXPECT_NEAR(a[1] / a[0], 0.5, 0.1);
    EXPECT_NEAR(a[2] / a[0], 1.0 / 3.0, 0.08);
    // Square: odd partials only.
    EXPECT_LT(b[1] / b[0], 0.03);
    EXPECT_LT(b[3] / b[0], 0.03);
    EXPECT_NEAR(b[2] / b[0], 1.0 / 3.0, 0.08);
    // The sine-like wave: next to nothing above the fundamental.
    EXPECT_LT(c[1] / c[0], 0.03);
    EXPECT_LT(c[2] / c[0], 0.05);
}

// The start phase of a new phrase on the sine-like wave: "0 Degr" starts every phrase alike;
// "Free" restarts the saws but lets the sine, fifth and sub phases run on, so two phrases of one
// note start differently.
TEST(LibraryVintageBassline, FreeStartPhaseLetsTheSinesRunOn) {
    constexpr int kStartPhase = 3;
    for (const float rate : {44100.0f, 96000.0f}) {
        for (const auto& [mode, alike] : {std::pair{0.0f, false}, std::pair{0.5f, true}}) {
            Rig rig(rate);
            basslineOpen(rig);
            // Replaces the held level set by basslineOpen, so it has to come after that call.
            rig.instrument->setParameter(kBasslineAmpDecay, 0.5f);
            rig.instrument->setParameter(kBasslineWave, 1.0f);
            rig.instrument->setParameter(kStartPhase, mode);
            // At 110 Hz a tenth of a second is 11 whole cycles and the second rendered after the
            // release is 110. The 7 extra samples keep a phrase from spanning a whole number of
            // cycles, which could bring a running phase back to where it started and make "Free"
            // look like a restart.
            const int note = static_cast<int>(0.1f * rate) + 7;
            // A first phrase lets the level settle; the next two are compared.
            std::vector<float> starts[3];
            for (std::vector<float>& start : starts) {
                // Drops the earlier output, so that index 0 of rig.left is the first sample of
                // this phrase.
                rig.clear();
                ASSERT_TRUE(rig.noteOn(45, 100));
                rig.render(note, 64);
                rig.noteOff(45);
                start = basslineSlice(rig.left, 0, 256);
                rig.render(static_cast<int>(rate), 64);
                // The voice must be gone before the next note; otherwise that note would join a
                // sounding phrase instead of starting a new one.
                ASSERT_EQ(rig.instrument->getVoiceId(), 0) << "silent again";
            }
            float peak = 0.0f, apart = 0.0f;
            for (size_t i = 0; i < starts[1].size(); ++i) {
                peak = std::max(peak, std::fabs(starts[1][i]));
                // The largest difference between the second and third phrase, judged against the
                // peak so that the limits don't depend on level: under 0.1% counts as alike, over
                // 5% as different.
                apart = std::max(apart, std::fabs(starts[1][i] - starts[2][i]));
            }
            ASSERT_GT(peak, 0.0f);
            if (alike)
                EXPECT_LT(apart, 1e-3f * peak) << rate;
            else
                EXPECT_GT(apart, 0.05f * peak) << rate;
        }
    }
}

TEST(LibraryVintageBassline, SubOctaveAddsHalfTheFrequency) {
    std::vector<double> level;
    for (float sub : {0.0f, 1.0f}) {
        Rig rig;
        basslineOpen(rig);
        rig.instrument->setParameter(kBasslineSub, sub);
        ASSERT_TRUE(rig.noteOn(57, 127));
        rig.render(44100);
        // The analysis is based on 110 Hz, an octave below note 57 at 220 Hz. So partials[0] is
        // the sub oscillator and partials[1] the note's own fundamental, and their ratio is the
        // relative sub level.
        const auto partials = zorv::test::partialAmplitudes(basslineSlice(rig.left, 22050, 16384), 110.0, 44100.0, 2);
        level.push_back(partials[0] / partials[1]);
    }
    EXPECT_LT(level[0], 0.01);
    EXPECT_GT(level[1], 0.1);
}

// Note 127 is about 12544 Hz, already 0.284 of a cycle per sample at 44100 Hz, and the bend and
// pitch modulation push it far past a third. The lower bound of 0.3 proves that the limit was
// really reached; the cutoff bound works out at 1.638.
TEST(LibraryVintageBassline, IncrementNeverAboveAThirdOfACycle) {
    Rig rig;
    rig.instrument->setParameter(15, 1.0f); // "Pitch Mod" at full: up to 8 times the pitch
    rig.send(EventRecordBuilder::bend(1.0f, 12, 12, -1));
    ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x10, 127, 127, 0, 48)));
    rig.render(8192);
    EXPECT_LE(rig.instrument->getLargestIncrement(), 0.33f);
    EXPECT_GT(rig.instrument->getLargestIncrement(), 0.3f);
    EXPECT_LE(rig.instrument->getLargestCutoff(), 1.95f - 0.8f * 0.39f + 1e-6f);
    for (float s : rig.left)
        ASSERT_TRUE(std::isfinite(s));
}

TEST(LibraryVintageBassline, LastKeyReleasedReturnsToTheHeldKeyWithoutRetrigger) {
    Rig rig;
    // The instrument keeps frequencies in cycles per sample, so 220 Hz is 220 * T, about 0.00499.
    const float T = 1.0f / 44100.0f;
    rig.instrument->setParameter(4, 0.0f); // the shortest glide
    ASSERT_TRUE(rig.noteOn(45, 100));
    rig.render(4096);
    ASSERT_TRUE(rig.noteOn(57, 100));
    rig.render(4096);
    EXPECT_FLOAT_EQ(220.0f * T, rig.instrument->getTargetFrequency());
    // Reference level for the checks after the release of the upper key: a retrigger would lift
    // the amplitude above it, a release would pull it below half.
    const float before = rig.instrument->getAmplitude();
    ASSERT_TRUE(rig.noteOff(57));
    EXPECT_EQ(1, rig.instrument->heldNotes());
    // The target moves with the note off itself, before any rendering; the current frequency is
    // checked only after the glide has had 4096 samples.
    EXPECT_NEAR(110.0f * T, rig.instrument->getTargetFrequency(), 1e-7f);
    rig.render(4096);
    // The envelope went on decaying: no new attack, no release.
    EXPECT_LT(rig.instrument->getAmplitude(), before);
    EXPECT_GT(rig.instrument->getAmplitude(), 0.5f * before);
    EXPECT_NEAR(110.0f * T, rig.instrument->getCurrentFrequency(), 1e-6f);
}

TEST(LibraryVintageBassline, AmpDecayAboveTheTopHolds) {
    std::vector<double> drop;
    for (float decay : {1.0f, 0.5f}) {
        Rig rig;
        rig.instrument->setParameter(kBasslineAmpDecay, decay);
        ASSERT_TRUE(rig.noteOn(45, 100));
        rig.render(3 * 44100);
        // Windows of 0.1 s over 3 s give 30 values. Comparing the last with the sixth leaves out
        // the attack and covers 2.4 s of decay: a ratio near 1 means held, below 0.01 means a fall
        // of more than 40 dB.
        const auto env = zorv::test::rmsEnvelope(rig.left, 4410);
        drop.push_back(env[29] / env[5]);
    }
    EXPECT_NEAR(drop[0], 1.0, 0.05);
    EXPECT_LT(drop[1], 0.01);
}

TEST(LibraryVintageBassline, DriveMakeupAndAttackShapes) {
    Rig rig;
    rig.instrument->setParameter(kBasslineDriveType, 1.0f);
    for (float drive : {0.0f, 0.1f, 0.2f}) {
        rig.instrument->setParameter(kBasslineDrive, drive);
        // The makeup falls as the drive rises, from 20 at zero drive to about 17.2 at 0.1 and 8.8
        // at 0.2, and is expected without rendering a block.
        EXPECT_FLOAT_EQ(2.5f / (20.0f * drive * drive * drive + 0.125f), rig.instrument->getDriveMakeup());
    }
    rig.instrument->setParameter(12, 1.0f); // fully hard: from 8 back to 1 within a third of a period
    ASSERT_TRUE(rig.noteOn(45, 100));
    rig.render(1);
    // The fall of 7 spread over about 134 samples is roughly 0.05 a sample, so after one sample
    // the level is still within 0.1 of 8.
    EXPECT_NEAR(8.0f, rig.instrument->getAttackLevel(), 0.1f);
    // A period of note 45 is 44100 / 110, about 401 samples; a third is 133, and 2 more make sure
    // the ramp has ended. The level must then be exactly 1 with its step cleared, so that it
    // cannot drift on.
    rig.render(401 / 3 + 2);
    EXPECT_EQ(1.0f, rig.instrument->getAttackLevel());
    EXPECT_EQ(0.0f, rig.instrument->getAttackStep());
}

TEST(LibraryVintageBassline, StateRealtimeAndFactory) {
    Rig rig;
    // Each row gets a different value, so rows that were swapped or lost by the second prepare
    // would show up.
    for (int row = 0; row < VintageBassline::kParameterCount; ++row)
        rig.instrument->setParameter(row, static_cast<float>(row) / 25.0f);
    rig.instrument->prepare(&rig.stream);
    for (int row = 0; row < VintageBassline::kParameterCount; ++row) {
        EXPECT_FLOAT_EQ(static_cast<float>(row) / 25.0f, rig.instrument->getParameter(row));
    }
    // Event bytes and output buffers are built before the counter starts, which leaves only the
    // instrument's own allocations to be counted.
    const EventBytes on(EventRecordBuilder::note(0x10, 40, 100, 17));
    const EventBytes on2(EventRecordBuilder::note(0x10, 52, 100, -1));
    const EventBytes off(EventRecordBuilder::note(0x20, 52, 0, 200));
    const EventBytes off1(EventRecordBuilder::note(0x80, 40, 0));
    const EventBytes wheel(EventRecordBuilder::controller(0xB0, 1, 90));
    std::vector<float> l(512), r(512);
    float* out[2] = {l.data(), r.data()};
    uint64_t status = 0;
    {
        zorv::test::ScopedAllocationCounter counter;
        // Each round starts a note, overlaps it with a second, releases the second and then the
        // first, so new phrases, glides, returns to a held key and releases all run under the
        // counter.
        for (int i = 0; i < 8; ++i) {
            rig.instrument->processEvent(on.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(on2.data());
            rig.instrument->processEvent(wheel.data());
            rig.instrument->processEvent(off.data());
            rig.instrument->process(out, out, 512, &status, 0);
            rig.instrument->processEvent(off1.data());
            rig.instrument->process(out, out, 512, &status, 0);
        }
        rig.instrument->idle();
        EXPECT_EQ(0u, counter.count());
    }
    for (float s : l)
        ASSERT_TRUE(std::isfinite(s));
    EXPECT_EQ(2, ModuleFactory::getCategory("VintageBassline"));
    char text[64];
    rig.instrument->getParameterInfo(0)->type->valueText(text, sizeof text, 0.5f);
    EXPECT_STREQ("52%Sw 48%Squ", text);
    rig.instrument->getParameterInfo(7)->type->valueText(text, sizeof text, 0.5f);
    EXPECT_STREQ("Off", text);
}

} // namespace ZORV_TEST_FILE
