// The granular voice: pitch of the grains (Classic and Oscillator modes) and of the VA
// oscillator, noise and VA without a sample, glide, the envelope's edge cases, the morphing
// filter and release times, and the pitch bend reaching the voices.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "dsp/instruments/granular/GranularEnvelope.h"
#include "tests/dsp/instruments/granular/GranularTestRig.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test::granular;
using Vantor::Q6Z::Granular::GranularEnvelope;
using Vantor::Q6Z::Granular::GranularEnvelopeSettings;
using Vantor::Q6Z::Granular::granularTypes;
using zorv::test::PitchMeter;

// The caller keeps from + count within x and count above 0. Squares are summed in double so that
// long stretches lose little precision.
double rms(const std::vector<float>& x, size_t from, size_t count) {
    double sum = 0.0;
    for (size_t i = from; i < from + count; ++i)
        sum += double(x[i]) * x[i];
    return std::sqrt(sum / double(count));
}

// Summed squared DFT amplitudes of x over `count` frequencies from lo to hi.
double bandEnergy(const std::vector<float>& x, double lo, double hi) {
    double sum = 0.0;
    // Twelve frequencies, 1/11 of the range apart, so both lo and hi are included. Each reads
    // 32768 frames from 4410 on, so x needs at least 37178 frames.
    for (int i = 0; i < 12; ++i) {
        const double hz = lo + (hi - lo) * i / 11.0;
        const double a = toneAmplitude(x, 4410, 32768, hz, 44100.0);
        sum += a * a;
    }
    return sum;
}

TEST(GranularVoicePitch, SineFilePlaysAtTheNotePitchInBothModes) {
    for (const int mode : {0, 1})
        for (const int note : {69, 81}) {
            GranularRig rig;
            rig.load(kSine);
            rig.choose(Rows::kPlaybackMode, mode);
            rig.set(Rows::kGrainSpread, 0.0f);
            rig.set(Rows::kStereoSpread, 0.0f);
            rig.noteOn(note);
            rig.render(44100 + 11025);
            // Note 69 is the file's root key and plays the recorded 1000 Hz; note 81 lies 12
            // semitones higher and doubles it.
            const double expected = note == 69 ? 1000.0 : 2000.0;
            // The search starts at half the expected pitch and goes up in steps of 5 Hz, so the
            // expected value lies on the grid: 500 + 100 * 5 = 1000. The first 11025 frames are
            // left out as the start of the note.
            EXPECT_NEAR(peakFrequency(rig.left, 11025, 32768, expected * 0.5, expected * 1.5, 5.0, 44100.0), expected,
                        5.0)
                << mode << " " << note;
            // Only mode 1 is held to within one cent by the pitch meter; mode 0 is checked by its
            // strongest frequency alone.
            if (mode == 1) {
                const PitchMeter meter(44100.0);
                const auto r = meter.measure(rig.left.data() + 11025, 44100);
                ASSERT_TRUE(r.valid) << note;
                EXPECT_NEAR(PitchMeter::cents(r.hz, expected), 0.0, 1.0) << note;
            }
        }
}

TEST(GranularVoicePitch, VaShapeHalfIsAUnitSineAtTheVaRatio) {
    GranularRig rig;
    rig.set(Rows::kVaLevel, 1.0f);
    rig.set(Rows::kVaShape, 0.5f);
    rig.choose(Rows::kVaTranspose, 12); // +12 semitones: ratio 2
    rig.noteOn(57);                     // 220 Hz
    rig.render(44100);
    const PitchMeter meter(44100.0);
    // Measured after the first 4410 frames, over half a second, which holds 220 whole cycles of
    // 440 Hz.
    const auto r = meter.measure(rig.left.data() + 4410, 22050);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(PitchMeter::cents(r.hz, 440.0), 0.0, 1.0);
    // Volume 1 gives a quarter of full scale.
    EXPECT_NEAR(toneAmplitude(rig.left, 4410, 22050, 440.0, 44100.0), 0.25, 0.01);
}

TEST(GranularVoicePitch, NoiseAndVaPlayWithoutSample) {
    // The rig starts with both levels at 0, so each pass hears a single source and neither can
    // hide the other's silence.
    for (const int row : {Rows::kNoiseLevel, Rows::kVaLevel}) {
        GranularRig rig;
        rig.set(row, 1.0f);
        rig.noteOn(60);
        rig.render(8192);
        EXPECT_EQ(rig.synth().getSample(), nullptr);
        EXPECT_GT(rms(rig.left, 4096, 4096), 0.01) << row;
    }
}

TEST(GranularVoicePitch, PitchBendTransposesGrainsAndVa) {
    GranularRig rig;
    rig.set(Rows::kVaLevel, 1.0f);
    rig.set(Rows::kVaShape, 0.5f);
    // A full upward bend with a range of 12 semitones is a ratio of 2, which takes note 57 from
    // 220 to 440 Hz. It is sent before the note, so the voice has to pick up a bend that is
    // already in force.
    rig.send(zorv::test::EventRecordBuilder::bend(1.0f, 12, 12));
    rig.noteOn(57);
    rig.render(44100);
    const auto r = PitchMeter(44100.0).measure(rig.left.data() + 4410, 22050);
    ASSERT_TRUE(r.valid);
    EXPECT_NEAR(PitchMeter::cents(r.hz, 440.0), 0.0, 1.0);
    // No sample is loaded, so the grains cannot be heard; their settings are read to show that the
    // same ratio reaches them.
    EXPECT_FLOAT_EQ(rig.voice().getGrainSettings().pitchRatio, 2.0f);
}

TEST(GranularVoiceGlide, LegatoGlidesOnlyOverHeldNotesAllGlidesEveryNote) {
    const float x = 0.5f;
    const float factor = x * x * 0.99f + 0.01f;
    // A glide tick is 64 frames. With x = 0.5 the factor is 0.25 * 0.99 + 0.01 = 0.2575, the time
    // 5 * 0.2575 = 1.2875 s, and the count 56778.75 / 64, cut down to 887.
    const auto ticks = static_cast<int32_t>(factor * 5.0f * 44100.0f / 64.0f);
    for (const int mode : {1, 2}) {
        GranularRig rig;
        rig.set(Rows::kGlideTime, x);
        rig.choose(Rows::kGlideMode, mode);
        rig.set(Rows::kVaLevel, 1.0f);
        rig.noteOn(60);
        rig.render(4096);
        // The key goes up and a second passes before the next note, so no key is held when 72
        // arrives. That is what separates the modes: 1 must not glide here and 2 must.
        rig.noteOff(60);
        rig.render(44100);
        rig.noteOn(72); // a single held note
        rig.render(1);
        const GranularVoice& v = rig.voice();
        if (mode == 1) {
            EXPECT_FLOAT_EQ(v.getGlideRatio(), 1.0f);
        } else {
            // The glide starts at the previous note, an octave below 72, so the ratio begins at
            // 0.5 and ends at 1.
            EXPECT_NEAR(v.getGlideRatio(), 0.5f, 1e-5f);
            // The single rendered frame has already used up the first tick, leaving 886 of 887.
            EXPECT_EQ(v.getGlideTicksLeft(), ticks - 1);
            rig.render(64 * ticks);
            EXPECT_NEAR(rig.voice().getGlideRatio(), 1.0f, 1e-5f);
        }
    }
    GranularRig rig; // "Legato" with a second key held: the new voice glides
    rig.set(Rows::kGlideTime, x);
    rig.choose(Rows::kGlideMode, 1);
    // Both notes need a voice of their own, so the limit is raised before they are played.
    rig.choose(Rows::kPolyphony, 8);
    rig.noteOn(60);
    rig.render(512);
    rig.noteOn(72);
    rig.render(1);
    // The place of the new voice in the active list is not assumed, so any voice with the starting
    // ratio of 0.5 will do.
    bool glided = false;
    for (size_t i = 0; i < rig.synth().getActiveVoiceCount(); ++i)
        glided = glided || std::fabs(rig.voice(static_cast<int>(i)).getGlideRatio() - 0.5f) < 1e-5f;
    EXPECT_TRUE(glided);
}

TEST(GranularEnvelopeStages, ZeroAttackAndDecayJump) {
    GranularEnvelopeSettings s;
    s.attack = 0.0f;
    s.decay = 0.0f;
    s.sustain = 0.3f;
    GranularEnvelope e;
    e.start(s, 1000.0f);
    // One call passes through both empty stages and gives the sustain level at once, but the stage
    // still reads as decay until the second call.
    EXPECT_FLOAT_EQ(e.next(), 0.3f); // straight to the sustain level
    EXPECT_EQ(e.stageNow(), GranularEnvelope::kDecay);
    EXPECT_FLOAT_EQ(e.next(), 0.3f);
    EXPECT_EQ(e.stageNow(), GranularEnvelope::kSustain);

    s.decay = 1.0f; // attack 0 alone: the decay starts from 1 at the first evaluation
    e.start(s, 1000.0f);
    EXPECT_FLOAT_EQ(e.next(), 1.0f);
    EXPECT_EQ(e.stageNow(), GranularEnvelope::kDecay);
}

TEST(GranularEnvelopeStages, FillGivesWhatNextGives) {
    // Blocks of several sizes filled at once against the same envelope stepped value by value,
    // through delay, attack, decay, sustain, release (and a loop's restart), the release level
    // kept once a block as the voice keeps it.
    struct Case {
        int32_t mode;
        float delay, attack, decay, sustain, release;
    };
    // Between them the cases cover the three modes and have a delay, an attack and a release of
    // zero length, where a block fill could easily lose or repeat a value.
    const Case cases[] = {
        {GranularEnvelope::kHold, 0.01f, 0.02f, 0.03f, 0.4f, 0.05f},
        {GranularEnvelope::kLoop, 0.0f, 0.013f, 0.021f, 0.7f, 0.011f},
        {GranularEnvelope::kOneShot, 0.005f, 0.0f, 0.04f, 0.2f, 0.0f},
    };
    for (const Case& c : cases) {
        GranularEnvelopeSettings s;
        s.mode = c.mode;
        s.delay = c.delay;
        s.attack = c.attack;
        s.decay = c.decay;
        s.sustain = c.sustain;
        s.release = c.release;
        s.attackCurve = 0.8f;
        s.decayCurve = 0.3f;
        s.releaseCurve = 0.6f;
        for (const int block : {1, 7, 64, 333}) {
            GranularEnvelope filled, stepped;
            filled.start(s, 8000.0f);
            stepped.start(s, 8000.0f);
            std::vector<float> a(static_cast<size_t>(block)), b(static_cast<size_t>(block));
            size_t differing = 0;
            for (int done = 0; done < 2000; done += block) {
                // True for exactly one block, the first that starts at 1000 or later: 1000 for
                // blocks of 1, 1001 for 7, 1024 for 64 and 1332 for 333. Both envelopes are
                // released before that block is computed.
                if (done >= 1000 && done < 1000 + block) {
                    filled.release();
                    stepped.release();
                }
                filled.fill(a.data(), block);
                for (float& v : b)
                    v = stepped.next();
                // Both envelopes keep the level at the same points. Keeping it after each value in
                // the stepped one could start its release from a different level.
                filled.holdReleaseLevel(a.back());
                stepped.holdReleaseLevel(b.back());
                for (int i = 0; i < block; ++i)
                    differing += std::memcmp(&a[static_cast<size_t>(i)], &b[static_cast<size_t>(i)], sizeof(float)) != 0;
            }
            EXPECT_EQ(differing, 0u) << "mode " << c.mode << ", blocks of " << block;
        }
    }
}

TEST(GranularEnvelopeStages, ZeroSustainIsSilentButUnfinishedUntilRelease) {
    GranularRig rig;
    rig.set(Rows::kNoiseLevel, 1.0f);
    rig.set(Rows::envelopeRow(1, Rows::kEnvSustain), 0.0f);
    rig.set(Rows::envelopeRow(1, Rows::kEnvDecay), 0.0f);
    rig.set(Rows::envelopeRow(1, Rows::kEnvRelease), 0.0f);
    rig.noteOn(60);
    rig.render(44100);
    EXPECT_EQ(rms(rig.left, 22050, 22050), 0.0);
    // A silent voice whose key is held stays active; only the key-up, here with the shortest
    // release, lets it end.
    EXPECT_EQ(rig.synth().getActiveVoiceCount(), 1u);
    rig.noteOff(60);
    rig.render(4096);
    EXPECT_EQ(rig.synth().getActiveVoiceCount(), 0u);
}

TEST(GranularVoiceFilter, ModeMorphsFromLowPassThroughBandPassToHighPass) {
    // Solves 40 * 500^x = 1000 for x, so the row is about 0.518 and the cutoff 1 kHz.
    const float cutoff = std::log(1000.0f / 40.0f) / std::log(500.0f);
    double low[3], high[3], mid[3];
    const float modes[3] = {0.0f, 0.5f, 1.0f};
    for (int m = 0; m < 3; ++m) {
        GranularRig rig;
        // The same random state is set for each mode, and only after the rig is built, so the
        // three noise runs start alike and differ by the filter.
        Vantor::Q6Z::fastRandomSetState(99);
        rig.set(Rows::kNoiseLevel, 1.0f);
        rig.set(Rows::kCutoff, cutoff);
        rig.set(Rows::kFilterMode, modes[m]);
        rig.noteOn(60);
        rig.render(44100);
        // One band lies well below the 1 kHz cutoff, one just above it and one far above. Each is
        // sampled at twelve frequencies whatever its width, so the sums can be compared directly.
        low[m] = bandEnergy(rig.left, 50.0, 150.0);
        mid[m] = bandEnergy(rig.left, 1500.0, 2500.0);
        high[m] = bandEnergy(rig.left, 12000.0, 16000.0);
    }
    EXPECT_GT(low[0], 20.0 * high[0]); // low-pass
    EXPECT_GT(mid[1], 3.0 * low[1]);   // band-pass
    EXPECT_GT(mid[1], 3.0 * high[1]);
    EXPECT_GT(high[2], 20.0 * low[2]); // high-pass
}

TEST(GranularVoiceFilter, LowPassStateStaysInRange) {
    GranularRig rig;
    rig.load(kDc);
    rig.set(Rows::kNoiseLevel, 1.0f);
    rig.set(Rows::kVaLevel, 1.0f);
    rig.set(Rows::kResonance, 1.0f);
    rig.set(Rows::kCutoff, 0.3f);
    rig.set(Rows::kNormalize, 1.0f);
    rig.noteOn(60);
    // The state is read after each of 100 blocks, so a value out of range during the run is caught
    // at a block's end and not just at the last one. A NaN fails as well, since it is not less
    // than or equal to 1.
    for (int b = 0; b < 100; ++b) {
        rig.render(256);
        for (int c = 0; c < 2; ++c) {
            ASSERT_LE(std::fabs(rig.voice().getFilterLowState(c)), 1.0f);
        }
    }
}

TEST(GranularVoiceRelease, ReleaseTimeFollowsTheRow) {
    for (const float x : {0.3f, 0.5f}) {
        GranularRig rig;
        rig.set(Rows::kVaLevel, 1.0f);
        rig.set(Rows::kVaShape, 0.5f);
        rig.set(Rows::envelopeRow(1, Rows::kEnvRelease), x);
        const double seconds = granularTypes().envelopeTime[3].normalisedToPlain(x);
        rig.noteOn(60);
        rig.render(8192);
        rig.noteOff(60);
        rig.render(static_cast<int>(seconds * 44100.0) + 8192);
        // rig.left holds both renders one after the other. With windows of 64 frames the key goes
        // up at window 128, so window 127 is the last full level.
        const std::vector<double> env = zorv::test::rmsEnvelope(rig.left, 64);
        const double start = env[8192 / 64 - 1];
        // 0 means that no quiet window was found; it cannot be a real result because the search
        // begins at 128.
        size_t silent = 0;
        for (size_t i = 8192 / 64; i < env.size() && silent == 0; ++i)
            if (env[i] < start * 1e-3)
                silent = i;
        ASSERT_GT(silent, 0u) << x;
        // Turns the window number back into frames and takes off the 8192 played before the key
        // went up.
        const double measured = double(silent * 64 - 8192) / 44100.0;
        // The fixed 3 ms allows for the windows, each about 1.45 ms long; the tenth scales with
        // the release itself.
        EXPECT_NEAR(measured, seconds, 0.1 * seconds + 0.003) << x;
        EXPECT_EQ(rig.synth().getActiveVoiceCount(), 0u);
    }
}

TEST(GranularVoiceRelease, LongerBlocksThanPreparedRenderInSlices) {
    GranularRig rig;
    rig.set(Rows::kVaLevel, 1.0f);
    rig.noteOn(60);
    // The second argument asks for one block of 4096 frames, eight times the prepared size.
    rig.render(4096, 4096); // prepared for 512
    // Looks only at the second half, so a render that stopped after the first 512 frames would
    // fail.
    EXPECT_GT(rms(rig.left, 2048, 2048), 0.01);
}

} // namespace ZORV_TEST_FILE
