/*
 * Plays the J106 synthesiser through a rig that sends notes, controllers and bends, renders
 * samples, then reads back voices, derived settings and audio. Some parameter results are read
 * straight after being set, while others are read after a render, since that is where the clock
 * and the stream tempo take part. The envelope and the LFO are also run on their own, with their
 * fields set by hand and single output values compared.
 */
#include "dsp/instruments/j106/J106.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::J106::J106;
using Vantor::Q6Z::J106::J106Envelope;
using Vantor::Q6Z::J106::J106EnvelopeSettings;
using Vantor::Q6Z::J106::J106Lfo;
using zorv::test::EventRecordBuilder;
using zorv::test::InstrumentRig;

struct J106Rig : InstrumentRig<J106> {
    // The random state is set through a free function and not on the instrument, so building
    // another rig in the same test sets it again.
    J106Rig() { Vantor::Q6Z::fastRandomSetState(12345); }
    J106& synth() { return *instrument; }
    void set(int index, float value) { instrument->setParameter(index, value); }
    float get(int index) { return instrument->getParameter(index); }
    size_t voices() { return instrument->getActiveVoiceCount(); }
};

// Zero crossings upwards per second of a signal.
double measuredFrequency(const std::vector<float>& x, size_t from, double rate) {
    // Divides the whole intervals between the first and last upward crossing by the time they
    // span. Crossings at samples 100, 200 and 300 at 44100 Hz give 2 x 44100 / 200 = 441 Hz. Fewer
    // than two crossings hold no interval and return 0, which also avoids dividing by zero.
    long first = -1, last = -1, count = 0;
    // Starts one past `from` because the loop reads the sample before i. A sample of exactly 0
    // counts as the upper side, so a crossing that lands on zero is counted once.
    for (size_t i = from + 1; i < x.size(); ++i)
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            if (first < 0)
                first = static_cast<long>(i);
            last = static_cast<long>(i);
            ++count;
        }
    return count > 1 ? (count - 1) * rate / static_cast<double>(last - first) : 0.0;
}

TEST(J106Events, ArpeggiatorOffPlaysAndListsOnPlaysFromTheClock) {
    J106Rig rig;
    rig.noteOn(60);
    rig.render(64);
    EXPECT_EQ(1u, rig.voices());
    // The arpeggiator lists held keys even while it is off.
    EXPECT_EQ(1, rig.synth().getArp().getNoteCount());

    J106Rig on;
    on.set(J106::kArpeggiatorOnOff, 1.0f);
    on.noteOn(60);
    // With the arpeggiator on, the key is listed but starts no voice until a block begins.
    EXPECT_EQ(0u, on.voices());
    on.render(64);
    EXPECT_EQ(1u, on.voices()); // played by the clock in beginBlock
    // Stops the rig from calling beginBlock, so the second key has no clock to start it although a
    // long stretch is rendered.
    on.beginBlocks = false;
    on.noteOn(64);
    on.render(44100);
    EXPECT_EQ(1u, on.voices()); // without beginBlock nothing more plays
}

TEST(J106Events, LfoResyncControllersBendPedalPressureAndChordRecord) {
    struct Case {
        int shape;
        float phase;
    };
    // Pairs a shape with the phase that a key must set when resync is on. The shapes start at
    // different points of the -1 to 1 cycle.
    for (const Case& c : {Case{0, -1.0f}, Case{4, -1.0f}, Case{2, 0.5f}, Case{3, 0.0f}, Case{7, 0.0f}}) {
        J106Rig rig;
        rig.set(J106::kLfoResync, 1.0f);
        rig.set(J106::kLfoShape, static_cast<float>(c.shape) / 7.0f);
        // 0.3 matches none of the expected phases, so a key that left the phase alone would fail
        // each case.
        rig.synth().getLfo().phase = 0.3f;
        rig.noteOn(60);
        EXPECT_FLOAT_EQ(c.phase, rig.synth().getLfo().phase) << c.shape;
    }
    J106Rig rig;
    rig.controller(1, 127, 0x40);
    rig.controller(2, 127, 0x40);
    rig.render(64);
    EXPECT_FLOAT_EQ(1.0f, rig.get(J106::kModWheelParameter));
    EXPECT_FLOAT_EQ(1.0f, rig.synth().getSettings().modWheel);
    const float fs = rig.rate();
    // The last two arguments are the semitones up and down. Full bend up by 2 gives a factor of
    // 2^(2/12), and full bend down by 12 gives 2^-1 = 0.5. The setting also holds the division by
    // the sample rate, hence the / fs in both checks.
    rig.send(EventRecordBuilder::bend(1.0f, 2, 12));
    rig.render(64);
    EXPECT_NEAR(std::exp2(2.0f / 12.0f) / fs, rig.synth().getSettings().pitchFactor, 1e-10);
    rig.send(EventRecordBuilder::bend(-1.0f, 2, 12));
    rig.render(64);
    EXPECT_NEAR(0.5f / fs, rig.synth().getSettings().pitchFactor, 1e-10);
    // Pressure reaches nothing.
    EXPECT_TRUE(rig.send(EventRecordBuilder::controller(0x50, 100, 0)));
    // Chord record is a momentary button.
    for (int n : {64, 60, 67})
        rig.noteOn(n);
    // Shifts are counted from the lowest held key, not from the first one played: 64, 60 and 67
    // give 4 and 7 semitones above 60, each stored over 127. The third shift has no key left and
    // becomes 0.
    rig.set(J106::kChordModeRecord, 1.0f);
    EXPECT_NEAR(4.0f / 127.0f, rig.get(J106::kChordModeShift1), 1e-6);
    EXPECT_NEAR(7.0f / 127.0f, rig.get(J106::kChordModeShift2), 1e-6);
    EXPECT_NEAR(0.0f, rig.get(J106::kChordModeShift3), 1e-6);
    // The button falls back to 0 through the idle work, so that has to run before the value is
    // read.
    rig.idleOnSecondThread();
    EXPECT_EQ(0.0f, rig.get(J106::kChordModeRecord));
}

TEST(J106Events, PedalSustainsVoicesOrLatchesTheArpeggiator) {
    J106Rig rig;
    // The pedal must be down before the key is let go. It also writes the arpeggiator's hold
    // parameter, whether or not the arpeggiator is running.
    rig.controller(64, 127, 0x40);
    rig.noteOn(60);
    rig.render(64);
    rig.noteOff(60, 0, 0x20);
    rig.render(44100);
    EXPECT_EQ(1u, rig.voices()); // sustained
    EXPECT_EQ(1.0f, rig.get(J106::kArpeggiatorHold));

    J106Rig arp;
    arp.set(J106::kArpeggiatorOnOff, 1.0f);
    arp.controller(64, 127, 0x40);
    arp.render(64);
    EXPECT_TRUE(arp.synth().getArp().getHold());
}

TEST(J106Parameters, DerivedValues) {
    J106Rig rig;
    EXPECT_EQ(4, rig.synth().getPolyphony());
    rig.set(J106::kPolyphony, 1.0f);
    EXPECT_EQ(32, rig.synth().getPolyphony());
    rig.set(J106::kVcfEnvAmount, 0.5f);
    rig.set(J106::kVcfEnvInvert, 1.0f);
    // An amount of 0.5 comes out as 0.25 in size, and the invert switch makes it negative.
    EXPECT_FLOAT_EQ(-0.25f, rig.synth().getSettings().envelopeAmount);
    rig.set(J106::kFilterSaturation, 1.0f);
    // The derived value runs against the control: full saturation gives 0.1 and none gives 1.
    EXPECT_NEAR(0.1f, rig.synth().getSettings().saturation, 1e-6);
    rig.set(J106::kFilterSaturation, 0.0f);
    EXPECT_FLOAT_EQ(1.0f, rig.synth().getSettings().saturation);
    rig.set(J106::kHpfFrequency, 0.0f);
    EXPECT_NEAR(0.0032801f, rig.synth().getHighPassCoefficient(), 1e-6);
    rig.set(J106::kHpfFrequency, 1.0f);
    EXPECT_NEAR(0.18142f, rig.synth().getHighPassCoefficient(), 1e-5);
    // The delays are kept in samples, so they are turned back into milliseconds and must agree at
    // both rates. 0.83 ms is about 36.6 samples at 44100 Hz and 79.7 at 96000 Hz. Having both
    // chorus buttons down selects the settings checked here.
    for (float fs : {44100.0f, 96000.0f}) {
        InstrumentRig<J106> r(fs);
        r.instrument->setParameter(J106::kChorusMode1, 1.0f);
        r.instrument->setParameter(J106::kChorusMode2, 1.0f);
        const J106::ChorusSettings& c = r.instrument->getChorus();
        EXPECT_FLOAT_EQ(9.75f, c.rate);
        EXPECT_FLOAT_EQ(0.25f, c.depth);
        EXPECT_NEAR(0.83, c.minimumDelay / fs * 1000.0, 1e-3);
        EXPECT_NEAR(3.64, c.delaySpan / fs * 1000.0, 1e-2);
    }
    // Indices on either side of the table must give null, so callers can detect a missing row.
    EXPECT_EQ(nullptr, rig.synth().getParameterInfo(65));
    EXPECT_EQ(nullptr, rig.synth().getParameterInfo(-1));
}

TEST(J106Parameters, LoweringPolyphonyStopsReleasedVoicesOnly) {
    J106Rig rig;
    rig.set(J106::kPolyphony, 1.0f);
    for (int n = 0; n < 10; ++n)
        rig.noteOn(50 + n);
    // This key stays down through the test, while the ten before it are let go.
    rig.noteOn(80);
    rig.render(256);
    for (int n = 0; n < 10; ++n)
        rig.noteOff(50 + n, 0, 0x20);
    // Kept short so that the voices let go are still sounding when the limit drops.
    rig.render(64);
    rig.set(J106::kPolyphony, 0.25f); // "2"
    size_t stopping = 0;
    for (size_t i = 0; i < rig.voices(); ++i)
        stopping += rig.synth().getActiveVoice(i)->released ? 1 : 0;
    // Ten keys were let go but nine flags are expected, so `released` marks voices stopped by the
    // limit and not keys that came up.
    EXPECT_EQ(9u, stopping); // 11 voices over a limit of 2; the held key is never stopped
    for (size_t i = 0; i < rig.voices(); ++i) {
        if (rig.synth().getActiveVoice(i)->note() == 80) {
            EXPECT_FALSE(rig.synth().getActiveVoice(i)->released);
        }
    }
}

TEST(J106Parameters, SyncedRatesAndTempoWithoutAHost) {
    J106Rig rig;
    rig.stream.setTempo(120.0);
    rig.set(J106::kArpeggiatorSpeed, 13.0f / 17.0f); // "8"
    // At 120 bpm a beat is half a second, so an eighth is a quarter of a second, or 11025 samples
    // at 44100 Hz.
    EXPECT_EQ(static_cast<int>(rig.rate() / 4.0f), rig.synth().getArp().getStepLength());
    rig.set(J106::kLfoSync, 1.0f);
    rig.set(J106::kLfoSpeed, 10.0f / 17.0f); // "4"
    char text[72];
    // With sync on, the speed row shows note divisions, and position 0 reads "8/4".
    rig.synth().getParameterInfo(J106::kLfoSpeed)->type->valueText(text, sizeof text, 0.0f);
    EXPECT_STREQ("8/4", text);
    rig.render(64);
    // One LFO cycle covers a phase range of 2, so 2 Hz advances the phase by 2 x 2 / rate in each
    // sample.
    EXPECT_NEAR(2.0f * 2.0f / rig.rate(), rig.synth().getLfo().increment, 1e-9); // 2 Hz
    // Tempo 0 and not a number: 120 bpm, and the arpeggiator keeps moving.
    for (double tempo : {0.0, std::numeric_limits<double>::quiet_NaN()}) {
        J106Rig r;
        // Written straight to the field, so the stream holds exactly this unusable tempo.
        r.stream.tempo = tempo;
        r.set(J106::kArpeggiatorOnOff, 1.0f);
        r.set(J106::kArpeggiatorSpeed, 13.0f / 17.0f);
        r.noteOn(60);
        const auto begin = std::chrono::steady_clock::now();
        r.render(44100);
        // A generous bound for one second of audio, there to catch a step length that makes the
        // arpeggiator crawl.
        EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(20));
        EXPECT_EQ(static_cast<int>(r.rate() / 4.0f), r.synth().getArp().getStepLength());
    }
}

TEST(J106Voice, PitchAndPhasesWithoutAnalogueDrift) {
    J106Rig rig;
    rig.set(J106::kEnvAttack, 0.0f);
    rig.noteOn(69);
    rig.render(8);
    EXPECT_FLOAT_EQ(440.0f, rig.synth().getJ106Voice(0).getFrequency());
    rig.render(44100);
    // Skips the first 4410 samples so that the start of the note does not count.
    EXPECT_NEAR(440.0, measuredFrequency(rig.left, 4410, rig.rate()), 0.5);
    J106Rig again;
    again.noteOn(60);
    again.beginBlocks = false;
    // Before the first rendered sample: saw at 0, sub a quarter on.
    again.synth().beginBlock(1);
    again.render(1);
    // The sub runs at half the note's frequency: one sample adds 261.6 / 44100 x 0.5, about 0.003,
    // to its start of 0.25. The tolerance is far smaller than that step, so a missing or doubled
    // step shows.
    EXPECT_NEAR(0.25f + 261.6f / 44100.0f * 0.5f, again.synth().getJ106Voice(0).getSubPhase(), 1e-4);
}

// "Legato" glide: a lone key does not glide, a second held key glides from the remembered
// note over int(time x fs) samples, and a retriggered key glides from the note started last.
TEST(J106Voice, GlideFromTheNoteStartedLast) {
    for (float rate : {44100.0f, 96000.0f}) {
        J106Rig rig;
        if (rate != 44100.0f) {
            rig.stream.setSampleRate(rate);
            // The new rate has to be on the stream before prepare is called.
            rig.synth().prepare(&rig.stream);
        }
        rig.set(J106::kGlideMode, 0.5f);  // "Legato"
        rig.set(J106::kGlideTime, 0.0f);  // 0.01 s
        rig.noteOn(60);
        rig.render(64);
        // -1 means that no glide is running, and the ratio of 1 leaves the pitch alone.
        EXPECT_EQ(-1, rig.synth().getJ106Voice(0).getGlideSteps()) << rate;
        EXPECT_FLOAT_EQ(1.0f, rig.synth().getJ106Voice(0).getGlideRatio());
        rig.noteOn(67);
        rig.render(1);
        // 441 samples at 44100 Hz and 960 at 96000 Hz. One has been rendered, so one fewer
        // remains.
        const auto steps = static_cast<int32_t>(0.01f * rig.rate());
        EXPECT_EQ(steps - 1, rig.synth().getJ106Voice(1).getGlideSteps()) << rate;
        // The offset is counted in semitones from the new note, so a glide from 60 up to 67 starts
        // at -7 and moves towards 0.
        EXPECT_NEAR(-7.0f, rig.synth().getJ106Voice(1).getGlideOffset(), 0.01f) << rate;
        rig.render(2048); // 67 has arrived
        rig.noteOn(60); // the same key again: its voice retriggers and glides from 67
        rig.render(1);
        EXPECT_EQ(2u, rig.voices());
        EXPECT_NEAR(7.0f, rig.synth().getJ106Voice(0).getGlideOffset(), 0.01f) << rate;
        // Seven semitones are a ratio of 2^(7/12), about 1.498. The looser bound leaves room for
        // the glide having begun.
        EXPECT_GT(rig.synth().getJ106Voice(0).getGlideRatio(), 1.45f) << rate;
    }
}

TEST(J106Voice, EnvelopeSegments) {
    J106EnvelopeSettings s;
    s.attack = 1000.0f / 44100.0f;
    s.decay = 1000.0f / 44100.0f;
    s.sustain = 0.0f;
    J106Envelope e;
    e.start(s, false, 44100.0f);
    std::vector<float> out(1001);
    e.render(out.data(), 1001);
    const auto half = std::find_if(out.begin(), out.end(), [](float v) { return v >= 0.5f; }) - out.begin();
    // A straight attack of 1000 samples would pass 0.5 at sample 500, so getting there before 400
    // proves that the curve rises faster at first.
    EXPECT_LT(half, 400);
    EXPECT_FLOAT_EQ(1.0f, out[1000]);
    // Attack 0 starts at 1; release 0 ends in the next sample.
    J106EnvelopeSettings zero;
    J106Envelope z;
    z.start(zero, false, 44100.0f);
    float v[3];
    z.render(v, 1);
    EXPECT_EQ(1.0f, v[0]);
    z.release();
    z.render(v, 3);
    EXPECT_EQ(0.0f, v[0]);
    EXPECT_TRUE(z.isFinished());
    // Retrigger from 0.4 takes 600 samples.
    J106Envelope r;
    s.sustain = 0.4f;
    s.decay = 0.0f;
    // The attack stays at 1000 samples, and the 1100 rendered below therefore carry the envelope
    // into its sustain.
    s.release = 10.0f; // still near 0.4 when the key comes back
    r.start(s, false, 44100.0f);
    std::vector<float> w(1100);
    r.render(w.data(), 1100);
    r.release();
    // Passing true keeps the present level instead of starting from 0. The attack keeps its slope:
    // the remaining 0.6 of the way takes 0.6 x 1000 = 600 samples, so a[599] is still below 1 and
    // a[600] reaches it.
    r.start(s, true, 44100.0f);
    std::vector<float> a(601);
    r.render(a.data(), 601);
    EXPECT_NEAR(0.4f, a[0], 1e-6);
    EXPECT_FLOAT_EQ(1.0f, a[600]);
    EXPECT_LT(a[599], 1.0f);
}

TEST(J106Voice, GateModeHalvesEvery64SamplesAndEnds) {
    J106Rig rig;
    rig.set(J106::kVcaMode, 1.0f);
    rig.noteOn(60);
    rig.render(512);
    rig.noteOff(60, 0, 0x20);
    rig.render(64);
    const float g0 = rig.synth().getJ106Voice(0).getGateLevel();
    rig.render(64);
    // Compares two levels 64 samples apart, so the test does not depend on the level at which the
    // fall began.
    EXPECT_NEAR(0.5f, rig.synth().getJ106Voice(0).getGateLevel() / g0, 1e-3);
    // Some 689 further halvings, so the voice must have ended itself by then.
    rig.render(44100);
    EXPECT_EQ(0u, rig.voices());
}

TEST(J106Output, SilentBlocksNoiseAndMonoCopy) {
    J106Rig rig;
    // Bit 2 stands for silence: it must still be set after a block in which nothing plays, and be
    // cleared once the chorus noise makes sound without any voice.
    rig.statusBits = 2;
    rig.render(8192);
    EXPECT_EQ(2u, rig.status & 2u);
    EXPECT_TRUE(std::all_of(rig.left.begin(), rig.left.end(), [](float v) { return v == 0.0f; }));
    rig.set(J106::kChorusMode1, 1.0f);
    rig.set(J106::kChorusNoiseOnOff, 1.0f);
    rig.clear();
    rig.render(4096);
    EXPECT_EQ(0u, rig.status & 2u);
    EXPECT_TRUE(std::any_of(rig.left.begin(), rig.left.end(), [](float v) { return v != 0.0f; }));

    J106Rig mono;
    mono.noteOn(60);
    mono.render(2048);
    // Compared sample for sample, with no tolerance: both sides must hold the same values.
    EXPECT_EQ(mono.left, mono.right);
}

TEST(J106Output, LfoShapes) {
    J106Lfo lfo;
    lfo.shape = J106Lfo::kSine;
    lfo.phase = 0.5f;
    // The output runs from 0 to 1 and not from -1 to 1, so the sine's lowest point at phase -0.5
    // reads 0.
    EXPECT_FLOAT_EQ(1.0f, lfo.next());
    lfo.phase = -0.5f;
    EXPECT_FLOAT_EQ(0.0f, lfo.next());
    lfo.shape = J106Lfo::kPositiveSquare;
    lfo.phase = -0.5f;
    EXPECT_FLOAT_EQ(0.5f, lfo.next());
    lfo.phase = 0.5f;
    EXPECT_FLOAT_EQ(1.0f, lfo.next());
    lfo.setShape(J106Lfo::kRandomGlide);
    // Written after setShape, so these two values are the ones in force whatever the change of
    // shape does to them.
    lfo.randomPrevious = 0.2f;
    lfo.randomCurrent = 0.8f;
    lfo.phase = -1.0f;
    EXPECT_FLOAT_EQ(0.2f, lfo.next());
    lfo.phase = 0.999f;
    // An increment of 0 keeps the phase from passing 1 during this call. Phase 0.999 is almost the
    // end of the cycle, where the glide has all but reached the current value.
    lfo.increment = 0.0f;
    EXPECT_NEAR(0.8f, lfo.next(), 1e-3);
}

} // namespace ZORV_TEST_FILE
