// The Quillaven voice: tuning of all six kernels, high notes without folding at every
// oversampling, where the FM goes, saw and band-pass signs, pitch changes landing at the next
// block, the level smoothing coefficient, noise colours and an output without DC.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/engine/modules/oscillators/QuillavenTestFixture.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using QuillavenVoice = QuillavenFixture;

double measuredHz(const std::vector<float>& x, size_t skip = 4800) {
    PitchMeter meter(QuillavenFixture::kRate, PitchMeter::Options{20.0, 5000.0, 0.2});
    const PitchMeter::Result r = meter.measure(x.data() + skip, x.size() - skip);
    EXPECT_TRUE(r.valid);
    return r.hz;
}

// The mean of a take under 4-term Blackman-Harris weights (which leave nothing of a held
// note's partials in it).
double weightedMean(const std::vector<float>& x) {
    double sum = 0.0, total = 0.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double t = 2.0 * M_PI * (double(i) + 0.5) / double(x.size());
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        sum += w * double(x[i]);
        total += w;
    }
    return sum / total;
}

TEST_F(QuillavenVoice, DefaultPatchPlaysInTuneWithEveryKernel) {
    for (bool hiq : {false, true}) {
        for (int amount : {0, 1, 2}) {
            osc.getQuillavenSettings().hiq.store(hiq);
            osc.getQuillavenSettings().oversampleAmount.store(amount);
            osc.allNotesOff(0);
            osc.rebuildVoices(false, false);
            ASSERT_NE(play(69), nullptr);
            const std::vector<float> out = render(19200);
            for (float v : out) ASSERT_TRUE(std::isfinite(v));
            EXPECT_NEAR(PitchMeter::cents(measuredHz(out), 440.0), 0.0, 1.0) << hiq << " " << amount;
        }
    }
}

// The plucks' patch (a square and a 0.6 saw through the saturating filter) at C6 and C7, with
// both shapers and every oversampling: what folds stays 60 dB under the fundamental with the
// quintic shaper, also at one sub-step (such notes run at two, through the steep decimation;
// they folded some 40 dB under before). The cubic shaper's partials reach past the doubled
// rate: at one and two sub-steps some 57 dB under at C7, at four 60 dB.
TEST_F(QuillavenVoice, HighNotesDoNotFoldAtAnyOversampling) {
    for (bool hiq : {false, true}) {
        for (int amount : {0, 1, 2}) {
            for (int note : {84, 96}) {
                osc.getQuillavenSettings().hiq.store(hiq);
                osc.getQuillavenSettings().oversampleAmount.store(amount);
                osc.allNotesOff(0);
                osc.rebuildVoices(false, false);
                osc.setParameter(QuillavenOsc::kSawLevel2, 1.0f);
                osc.setParameter(QuillavenOsc::kOsc2Out, 0.6f);
                osc.setParameter(QuillavenOsc::kCutoff1, 0.82f);
                osc.setParameter(QuillavenOsc::kRes1, 0.2f);
                ASSERT_NE(play(note), nullptr);
                const std::vector<float> out = render(4096 + 8192);
                const std::vector<float> take(out.begin() + 4096, out.end());
                const Folding folding = measureFolding(take, kRate, 440.0 * std::pow(2.0, (note - 69) / 12.0));
                const double limit = hiq || amount == 2 ? -60.0 : -55.0;
                EXPECT_LT(folding.awayDb, limit) << "hiq " << hiq << " amount " << amount << " note " << note
                                                 << ": strongest at " << folding.worstHz << " Hz";
            }
        }
    }
}

// A voice that ran a high note at two sub-steps plays its next, lower note at one, in tune
// (the note-on a voice manager gives a reused voice).
TEST_F(QuillavenVoice, AVoiceReturnsToOneSubStepAfterAHighNote) {
    QvVoice* voice = play(96);
    ASSERT_NE(voice, nullptr);
    render(256);
    EXPECT_EQ(voice->oversampling, 2);
    voice->noteOn(0, 69, 100);
    voice->pitchDirty = true;
    const std::vector<float> out = render(19200);
    EXPECT_EQ(voice->oversampling, 1);
    EXPECT_NEAR(PitchMeter::cents(measuredHz(out), 440.0), 0.0, 1.0);
}

TEST_F(QuillavenVoice, LinearFmOffMovesTheModulationIntoTheIncrements) {
    osc.setParameter(QuillavenOsc::kFm, 0.5f);
    osc.setParameter(QuillavenOsc::kSquareLevel2, 1.0f);
    float phases[3];
    for (int run = 0; run < 3; ++run) {
        osc.allNotesOff(0);
        osc.rebuildVoices(false, false);
        osc.setParameter(QuillavenOsc::kFm, run == 0 ? 0.0f : 0.5f);
        osc.setParameter(QuillavenOsc::kLinearFm, run == 2 ? 0.0f : 1.0f);
        QvVoice* voice = play(60);
        ASSERT_NE(voice, nullptr);
        render(256);
        phases[run] = voice->osc1.saw.phase;
    }
    EXPECT_EQ(phases[1], phases[0]); // phase modulation leaves the generator phase alone
    EXPECT_NE(phases[2], phases[0]); // frequency modulation moves it
}

TEST_F(QuillavenVoice, NegSawAndBandpassInvertFlipSigns) {
    struct Case {
        int parameter;
        std::vector<std::pair<int, float>> setup;
    };
    const Case cases[] = {
        {QuillavenOsc::kNegSaw1, {{QuillavenOsc::kSquareLevel1, 0.0f}, {QuillavenOsc::kSawLevel1, 1.0f}}},
        {QuillavenOsc::kBandpassInvert,
         {{QuillavenOsc::kLowpass1Out, 0.0f}, {QuillavenOsc::kLowpass2Out, 0.0f}, {QuillavenOsc::kBandpass1Out, 0.5f}}},
    };
    for (const Case& c : cases) {
        std::vector<float> outs[2];
        for (int flip = 0; flip < 2; ++flip) {
            osc.allNotesOff(0);
            osc.rebuildVoices(false, false);
            for (const auto& [index, value] : c.setup) osc.setParameter(index, value);
            osc.setParameter(c.parameter, flip == 1 ? 1.0f : 0.0f);
            ASSERT_NE(play(57), nullptr);
            outs[flip] = render(1024);
        }
        float peak = 0.0f;
        for (size_t i = 0; i < outs[0].size(); ++i) {
            EXPECT_NEAR(outs[1][i], -outs[0][i], 1e-5f) << c.parameter << " " << i;
            peak = std::max(peak, std::fabs(outs[0][i]));
        }
        EXPECT_GT(peak, 0.01f) << c.parameter;
    }
}

TEST_F(QuillavenVoice, SemitoneChangeLandsAtTheNextBlock) {
    QvVoice* voice = play(69);
    ASSERT_NE(voice, nullptr);
    render(64);
    const float before = voice->smoothers[QvVoice::kIncrement1].current;
    EXPECT_GT(before, 0.0f);
    osc.setParameter(QuillavenOsc::kSemitones1, 0.5f + 12.0f / 120.0f);
    osc.refresh(); // the control tick hands the change to the voice
    EXPECT_EQ(voice->smoothers[QvVoice::kIncrement1].target, before);
    render(64);
    EXPECT_NEAR(voice->smoothers[QvVoice::kIncrement1].current, 2.0f * before, 1e-4f * before);
    EXPECT_TRUE(voice->smoothers[QvVoice::kIncrement1].settled);
}

TEST_F(QuillavenVoice, LevelSmoothingAndNoiseColours) {
    QvVoice* voice = play(69);
    ASSERT_NE(voice, nullptr);
    EXPECT_NEAR(voice->smoothers[QvVoice::kSquare1].coefficient, std::exp(-6.2831855 / 960.0), 1e-6);
    EXPECT_NEAR(voice->smoothers[QvVoice::kSquare1].coefficient, 0.99348, 1e-5);

    // A level change settles within a few blocks (0.002 of its distance).
    osc.setParameter(QuillavenOsc::kSquareLevel1, 0.5f);
    osc.refresh();
    EXPECT_FALSE(voice->smoothers[QvVoice::kSquare1].settled);
    render(64 * 60);
    EXPECT_TRUE(voice->smoothers[QvVoice::kSquare1].settled);
    EXPECT_EQ(voice->smoothers[QvVoice::kSquare1].current, 0.5f);

    struct Case {
        float value;
        int colour;
    };
    for (const Case& c : {Case{0.0f, 0}, Case{0.5f, 1}, Case{0.75f, 2}, Case{1.0f, 2}, Case{9.0f, 2}, Case{-1.0f, 0}}) {
        voice->handleParameterChange(QuillavenOsc::kNoiseColor, c.value);
        EXPECT_EQ(voice->noiseColour, c.colour) << c.value;
    }
    // Noise alone reaches the output.
    osc.setParameter(QuillavenOsc::kOsc1Out, 0.0f);
    osc.setParameter(QuillavenOsc::kPreFilterNoise, 1.0f);
    osc.refresh();
    const std::vector<float> out = render(4800);
    float peak = 0.0f;
    for (float v : out) peak = std::max(peak, std::fabs(v));
    EXPECT_GT(peak, 0.01f);
}

// A narrow pulse, the feedback-bent square, its triangle and the filters carry a mean of their
// own (0.19 to 0.21 for one note here, 0.57 to 0.61 for the chord, without the blocker): the
// voice's DC blocker keeps the output on zero over a held note (from 0.25 s on, 1 s weighted;
// some 2e-7 at most), for a low note, a note on the steep decimation and a chord, at 44.1 and
// 96 kHz and with every oversampling (the voices rendered side by side keep the blocker as
// each alone: QuillavenGroupTest).
TEST_F(QuillavenVoice, AHeldNoteCarriesNoDc) {
    osc.setParameter(QuillavenOsc::kPw1, 0.15f);
    osc.setParameter(QuillavenOsc::kTriangleLevel2, 1.0f);
    osc.setParameter(QuillavenOsc::kOsc2Out, 0.5f);
    for (float rate : {44100.0f, 96000.0f}) {
        instrument.instance->sampleRate = rate;
        for (int amount : {0, 1, 2}) {
            const std::vector<int> takes[] = {{45}, {86}, {57, 60, 64}};
            for (const std::vector<int>& notes : takes) {
                osc.getQuillavenSettings().oversampleAmount.store(amount);
                osc.allNotesOff(0);
                osc.rebuildVoices(false, false);
                for (int note : notes) ASSERT_NE(play(note), nullptr);
                const int skip = static_cast<int>(0.25f * rate);
                const std::vector<float> out = render(skip + static_cast<int>(rate));
                const std::vector<float> held(out.begin() + skip, out.end());
                float peak = 0.0f;
                for (float v : held) peak = std::max(peak, std::fabs(v));
                const std::string what = "rate " + std::to_string(rate) + " amount " + std::to_string(amount) +
                                         " notes " + std::to_string(notes.size()) + " from " + std::to_string(notes[0]);
                EXPECT_GT(peak, 0.1f) << what;
                EXPECT_LT(std::fabs(weightedMean(held)), 1e-4) << what;
            }
        }
    }
}

} // namespace
} // namespace zorv::test
