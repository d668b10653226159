// The FM synth's notes and voices at the default patch (operator 1 alone, into bus 1): pitch,
// ratio and offset, the default envelope's release, bend, pedal, envelope modes, voice grant
// and stealing, and output that does not depend on block size or event timing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::FM6::FM6;
using zorv::test::EventRecordBuilder;
using Rig = zorv::test::InstrumentRig<FM6>;

// Rising zero crossings per second of `x` from `from` over `seconds`.
double fm6Frequency(const std::vector<float>& x, size_t from, double seconds, double rate) {
    const auto end = from + static_cast<size_t>(seconds * rate);
    int rising = 0;
    for (size_t i = from + 1; i < end && i < x.size(); ++i)
        rising += x[i - 1] <= 0.0f && x[i] > 0.0f ? 1 : 0;
    return rising / seconds;
}

TEST(Fm6Voices, PitchFollowsNoteRatioOffsetAndBend) {
    const struct {
        float ratio;
        float offset;
        float hz;
    } cases[] = {{0.015625f, 0.5f, 440.0f}, {0.03125f, 0.5f, 880.0f}, {0.015625f, 0.5f + 50.0f / 9999.0f, 540.0f}};
    for (const auto& c : cases) {
        Rig rig;
        rig.instrument->setParameter(22, c.ratio);
        rig.instrument->setParameter(23, c.offset);
        rig.noteOn(69);
        rig.render(44100);
        EXPECT_NEAR(fm6Frequency(rig.left, 4410, 0.5, 44100.0), c.hz, 3.0) << c.hz;
    }
    // The bend range comes per direction from the record: up 12, down 2.
    Rig rig;
    rig.noteOn(69);
    rig.send(EventRecordBuilder::bend(1.0f, 12, 2));
    rig.render(22050);
    EXPECT_NEAR(fm6Frequency(rig.left, 4410, 0.3, 44100.0), 880.0, 4.0);
    rig.clear();
    rig.send(EventRecordBuilder::bend(-1.0f, 12, 2));
    rig.render(22050);
    EXPECT_NEAR(fm6Frequency(rig.left, 4410, 0.3, 44100.0), 440.0 * std::pow(2.0, -2.0 / 12.0), 4.0);
}

TEST(Fm6Voices, DefaultEnvelopeSustainsAtHalfAndReleasesOver1point26Seconds) {
    Rig rig;
    rig.noteOn(69);
    rig.render(22050);
    const std::vector<double> held = zorv::test::rmsEnvelope(rig.left, 441);
    // Attack to 1 in 0.5 ms, decay 1 to 0.5 by 1.5 ms, then held: the first window is louder.
    EXPECT_NEAR(held[20] / held[40], 1.0, 0.01);
    rig.clear();
    rig.noteOff(69);
    rig.render(44100 * 2);
    const std::vector<double> tail = zorv::test::rmsEnvelope(rig.left, 64);
    size_t end = 0;
    while (end < tail.size() && tail[end] > held[40] * 1e-3)
        ++end;
    EXPECT_NEAR(static_cast<double>(end * 64) / 44100.0, 1.2575, 1.2575 * 0.02);
    EXPECT_EQ(rig.activeVoices(), 0);
}

TEST(Fm6Voices, AnEnvelopeRowChangedDuringANoteActsOnIt) {
    // The release of operator 1's envelope ("Release" row of envelope 1) shortened while the
    // note is held: the voice's envelope is set up again from the row and ends sooner.
    Rig rig;
    rig.noteOn(69);
    rig.render(11025);
    rig.instrument->setParameter(105, 0.3f * rig.instrument->getParameter(105));
    rig.render(4410);
    rig.clear();
    rig.noteOff(69);
    rig.render(44100 * 2);
    const std::vector<double> tail = zorv::test::rmsEnvelope(rig.left, 64);
    size_t end = 0;
    while (end < tail.size() && tail[end] > tail[0] * 1e-3)
        ++end;
    EXPECT_LT(static_cast<double>(end * 64) / 44100.0, 0.5 * 1.2575);
    EXPECT_GT(end, 0u);
}

TEST(Fm6Voices, EnvelopeModesDecideWhetherAVoiceEndsByItself) {
    Rig sustained;
    sustained.noteOn(60);
    sustained.render(44100 * 5);
    EXPECT_EQ(sustained.activeVoices(), 1);

    Rig oneShot;
    for (int e = 0; e < 6; ++e)
        oneShot.instrument->setParameter(414 + 2 * e, 1.0f); // "ONE-SHOT"
    oneShot.noteOn(60);
    oneShot.render(44100 * 5); // 0.5 + 1 + 2500.75 ms, then the 1257.5 ms release
    EXPECT_EQ(oneShot.activeVoices(), 0);
}

TEST(Fm6Voices, VelocityZeroAndRefusedVoicesSoundNothing) {
    Rig rig;
    rig.noteOn(60, 0);
    rig.render(512);
    EXPECT_EQ(rig.activeVoices(), 0);
    rig.noteOn(60);
    EXPECT_TRUE(rig.noteOn(60, 0)); // taken, and not a note-off either
    rig.render(4096);
    EXPECT_EQ(rig.activeVoices(), 1);
    Rig held;
    held.noteOn(60);
    held.render(512 + 4096);
    // The voice sounds as one that was never sent it (after the first 512 samples of silence).
    for (size_t i = 0; i < 4096; ++i)
        ASSERT_EQ(held.left[i], rig.left[512 + i]) << i;
    // A MIDI note-on or pitch bend is not one of the synth's kinds.
    EXPECT_FALSE(rig.noteOn(62, 100, 0x90));
    EXPECT_FALSE(rig.send(EventRecordBuilder::note(0xE0, 0, 64)));
    EXPECT_EQ(rig.activeVoices(), 1);

    Rig refused;
    refused.observer->grantVoices = false;
    refused.noteOn(60);
    refused.render(512);
    Rig unobserved(44100.0f, false);
    unobserved.noteOn(60);
    unobserved.render(512);
    for (const Rig* r : {&refused, &unobserved}) {
        EXPECT_EQ(r->activeVoices(), 0);
        for (float v : r->left)
            ASSERT_EQ(v, 0.0f);
    }
}

// The pool's steal score is the voice's priority base plus its liveness; the synth's own score
// is the liveness, halved once the voice is released.
TEST(Fm6Voices, StealScoresFollowTheLiveness) {
    Rig rig;
    rig.noteOn(60);
    rig.render(512);
    const Vantor::Q6Z::Q6Voice* voice = rig.instrument->getVoices();
    ASSERT_NE(voice, nullptr);
    EXPECT_FLOAT_EQ(voice->gain, 1.0f);
    EXPECT_FLOAT_EQ(voice->level, voice->priority + 1.0f);
    rig.noteOff(60);
    rig.render(4096);
    ASSERT_EQ(voice, rig.instrument->getVoices());
    EXPECT_GT(voice->gain, 0.0f);
    EXPECT_LT(voice->gain, 0.5f);
    EXPECT_FLOAT_EQ(voice->level, voice->priority + 2.0f * voice->gain);
}

TEST(Fm6Voices, PedalHoldsReleasedNotes) {
    Rig rig;
    rig.controller(64, 127);
    rig.noteOn(60);
    rig.render(512);
    rig.noteOff(60);
    rig.render(44100 * 2);
    EXPECT_EQ(rig.activeVoices(), 1);
    rig.controller(64, 0);
    rig.render(44100 * 2);
    EXPECT_EQ(rig.activeVoices(), 0);
}

TEST(Fm6Voices, The65thNoteStealsInPolyMode) {
    Rig rig;
    rig.instrument->setParameter(627, 1.0f); // "Poly"
    rig.render(64);
    for (int n = 0; n < 65; ++n) {
        rig.noteOn(20 + n);
        rig.render(64);
    }
    // The stolen voice starts a 10 ms fade and is the one the 64-voice pool hands on.
    EXPECT_EQ(rig.activeVoices(), 64);
    rig.render(44100);
    EXPECT_EQ(rig.activeVoices(), 64);
    EXPECT_EQ(rig.instrument->getNumVoices(), 64);
}

TEST(Fm6Voices, OutputDoesNotDependOnBlockSizeOrEventTiming) {
    auto play = [](int block, int offset) {
        Rig rig;
        rig.send(EventRecordBuilder::note(0x10, 64, 100, offset));
        rig.render(4096, block);
        rig.send(EventRecordBuilder::note(0x20, 64, 0, offset));
        rig.render(4096, block);
        return rig.left;
    };
    const std::vector<float> at512 = play(512, 0);
    const std::vector<float> at64 = play(64, 0);
    ASSERT_EQ(at512.size(), at64.size());
    for (size_t i = 0; i < at512.size(); ++i) {
        ASSERT_EQ(at512[i], at64[i]) << i;
    }
    const std::vector<float> late = play(512, 37);
    for (size_t i = 0; i + 37 < late.size(); ++i) {
        ASSERT_NEAR(late[i + 37], at512[i], 1e-6f) << i;
    }
}

// In "Legato" mode a note played during a held one changes the voice's note at the note's own
// sample, whatever the block: the same samples as the note sent at the start of a block there.
TEST(Fm6Voices, LegatoChangeLandsOnItsSample) {
    for (const auto& [block, offset] : {std::pair{512, 300}, std::pair{4096, 2000}}) {
        auto legatoRig = [] {
            auto rig = std::make_unique<Rig>();
            rig->instrument->setParameter(627, 0.0f); // "Legato"
            rig->render(64);                          // the new voice limit takes effect
            rig->noteOn(57);
            rig->render(960);
            return rig;
        };
        auto delayed = legatoRig();
        ASSERT_TRUE(delayed->send(EventRecordBuilder::note(0x10, 69, 127, offset)));
        delayed->render(block, block);
        auto reference = legatoRig();
        reference->render(offset, offset);
        reference->noteOn(69);
        reference->render(block - offset, block - offset);
        ASSERT_EQ(delayed->left.size(), reference->left.size());
        EXPECT_EQ(delayed->activeVoices(), 1);
        for (size_t i = 1024; i < delayed->left.size(); ++i)
            ASSERT_NEAR(delayed->left[i], reference->left[i], 1e-6f) << block << " at " << i;
    }
}

// A key let go before its legato change came due leaves the voice on the note still held.
TEST(Fm6Voices, ReleasedBeforeItsLegatoChangeTheVoiceStaysOnTheHeldNote) {
    Rig rig;
    rig.instrument->setParameter(627, 0.0f); // "Legato"
    rig.render(64);
    rig.noteOn(57);
    rig.render(4096);
    ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x10, 69, 127, 3000)));
    ASSERT_TRUE(rig.send(EventRecordBuilder::note(0x20, 69, 0, 1000)));
    rig.clear();
    rig.render(8192, 4096);
    EXPECT_EQ(rig.activeVoices(), 1);
    EXPECT_NEAR(fm6Frequency(rig.left, 4096, 0.09, 44100.0), 220.0, 15.0);
}

// A legato note is held like any other: letting go of the last of three keys goes back to the
// one held before it, and letting go of that one to the first.
TEST(Fm6Voices, LegatoRunsReturnToTheKeyHeldBefore) {
    Rig rig;
    rig.instrument->setParameter(627, 0.0f); // "Legato"
    rig.render(64);
    for (const int note : {45, 57, 69}) {
        rig.noteOn(note);
        rig.render(4096);
    }
    struct Step {
        int released;
        double hz;
    };
    for (const Step& step : {Step{69, 220.0}, Step{57, 110.0}}) {
        rig.noteOff(step.released);
        rig.clear();
        rig.render(8192);
        EXPECT_EQ(rig.activeVoices(), 1) << step.released;
        EXPECT_NEAR(fm6Frequency(rig.left, 2048, 0.1, 44100.0), step.hz, 10.0) << step.released;
    }
}

// Two notes between the same two blocks in "Legato" mode: the voice starts and takes the second.
TEST(Fm6Voices, ASecondLegatoNoteBeforeTheFirstStartedTakesTheVoice) {
    Rig rig;
    rig.instrument->setParameter(627, 0.0f); // "Legato"
    rig.render(64);
    rig.noteOn(57);
    rig.noteOn(69);
    rig.clear();
    rig.render(8192);
    EXPECT_EQ(rig.activeVoices(), 1);
    EXPECT_NEAR(fm6Frequency(rig.left, 2048, 0.1, 44100.0), 440.0, 20.0);
}

TEST(Fm6Voices, GlideMovesLinearlyToTheNewPitchOverTheSetTime) {
    Rig rig;
    rig.instrument->setParameter(627, 1.0f / 8.0f);                 // "Retrigger": the new note takes over
    rig.instrument->setParameter(216, 1.0f);                        // glide on
    rig.instrument->setParameter(214, std::sqrt(100.0f / 2000.0f)); // 100 ms
    rig.render(64);
    rig.noteOn(57);
    rig.render(8820);
    rig.clear();
    rig.noteOn(69);
    rig.render(44100 / 4);
    // From 220 to 440 Hz over 68 control periods (98.7 ms): the mean factor over 10..50 ms is
    // 0.652 and over 50..90 ms 0.855; afterwards the note is at its pitch.
    EXPECT_NEAR(fm6Frequency(rig.left, 441, 0.04, 44100.0), 440.0 * 0.652, 25.0);
    EXPECT_NEAR(fm6Frequency(rig.left, 2205, 0.04, 44100.0), 440.0 * 0.855, 25.0);
    EXPECT_NEAR(fm6Frequency(rig.left, 5512, 0.1, 44100.0), 440.0, 10.0);
}

TEST(Fm6Voices, AllSoundOffActsOnceUntilTheNextNote) {
    Rig rig;
    rig.noteOn(60);
    rig.render(512);
    rig.controller(120, 0);
    rig.render(44100 / 20); // the 10 ms fade
    EXPECT_EQ(rig.activeVoices(), 0);
    rig.noteOn(62);
    rig.render(512);
    rig.controller(120, 0);
    rig.render(44100 / 20);
    EXPECT_EQ(rig.activeVoices(), 0); // acts again after a note-on
}

// "LOOP" with a "TempoSync" division: the five stage times are scaled so that one loop lasts
// one division of the beat at the stream's tempo. Envelope 1's level is read through a slot's
// source meter once per control period; each loop restarts it from 0 to its peak.
TEST(Fm6Voices, TempoSyncedLoopLastsOneDivision) {
    const struct {
        double bpm;
        int division; // option of "OFF|8/4|...|16"
        double samples;
    } cases[] = {{120.0, 11, 22050.0}, {90.0, 14, 14700.0}, {150.0, 8, 35280.0}}; // "4", "8", "2"
    for (const auto& c : cases) {
        Rig rig;
        rig.stream.setTempo(c.bpm);
        FM6& synth = *rig.instrument;
        synth.prepare(&rig.stream);
        synth.setParameter(414, 0.5f);                                   // "EnvMode1": "LOOP"
        synth.setParameter(415, static_cast<float>(c.division) / 17.0f); // "TempoSync1"
        synth.setParameter(222, 11.0f / 35.0f);                          // slot 1: "Env1"
        synth.setParameter(224, 1.0f);
        rig.noteOn(60);
        std::vector<int> restarts; // control periods at which the level jumped up
        float previous = 0.0f;
        for (int period = 0; period < static_cast<int>(c.samples * 5.5 / 64.0); ++period) {
            rig.render(64, 64);
            int64_t size = 0;
            float level = 0.0f;
            std::memcpy(&level, synth.getProperty(static_cast<uint64_t>(Vantor::Q6Z::fourCharCode("im00")), size),
                        sizeof level);
            if (level > previous + 0.25f)
                restarts.push_back(period);
            previous = level;
        }
        ASSERT_GE(restarts.size(), 5u) << c.bpm;
        const double measured = (restarts.back() - restarts.front()) * 64.0 / static_cast<double>(restarts.size() - 1);
        EXPECT_NEAR(measured, c.samples, c.samples * 0.002) << c.bpm;
    }
}

} // namespace ZORV_TEST_FILE
