/*
 * Checks the parts of OBSynth one at a time: the parameter table through a rigged instrument, and
 * the oscillator bank, filter, envelope, voice LFO, DC blocker and deferred note-off handler as
 * bare objects. Some tests hold measured behaviour against fixed numbers; others feed the same
 * input to two implementations, or to one in different block sizes, and compare the results within
 * a tolerance or bit for bit. The objects carry state from one call to the next, so samples go in
 * order and each side of a comparison has its own instance. The random generator's state lies
 * outside these objects, so tests that depend on it seed it first.
 */
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/midi/StepSequencer.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/instruments/obsynth/OBSynthDecimator.h"
#include "dsp/instruments/obsynth/OBSynthEnvelope.h"
#include "dsp/instruments/obsynth/OBSynthFilter.h"
#include "dsp/instruments/obsynth/OBSynthOscillatorBank.h"
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using Halvern::Dsp::FloatLanes;
using Vantor::Q6Z::OBSynth::OBSynth;
using Vantor::Q6Z::OBSynth::OBSynthEnvelope;
using Vantor::Q6Z::OBSynth::OBSynthEnvelopeTimes;
using Vantor::Q6Z::OBSynth::OBSynthFilter;
using Vantor::Q6Z::OBSynth::OBSynthOscillatorBank;
using Vantor::Q6Z::OBSynth::OBSynthOscillatorBankReference;
using Vantor::Q6Z::OBSynth::OBSynthOscillatorInputs;
using Vantor::Q6Z::OBSynth::OBSynthVoiceLfo;
namespace Rows = Vantor::Q6Z::OBSynth::OBSynthRows;

// Gives the text a parameter type shows for the normalised value x, with its unit when unit is
// true. The result is copied into a std::string, so the local buffer may go out of scope.
std::string text(const Vantor::Q6Z::xrParameterType* type, float x, bool unit = false) {
    char buffer[64] = {};
    if (unit)
        type->valueWithUnit(buffer, sizeof buffer, x);
    else
        type->valueText(buffer, sizeof buffer, x);
    return buffer;
}

// ---- table ----

TEST(OBSynthTable, EveryRowIsNumberedAndNamedAndNothingLiesBeyond) {
    zorv::test::InstrumentRig<OBSynth> rig;
    for (int i = 0; i < OBSynth::kParameterCount; ++i) {
        const auto* row = rig.instrument->getParameterInfo(i);
        // This has to be an ASSERT, because the lines below read through the pointer and a missing
        // row would crash the run instead of failing it.
        ASSERT_NE(nullptr, row) << i;
        EXPECT_EQ(i, row->index);
        ASSERT_NE(nullptr, row->id);
        EXPECT_GT(std::strlen(row->id), 0u) << i;
        EXPECT_NE(nullptr, row->type) << i;
    }
    // Row 718 is looked up by name further down, so 719 is the first index past the end and -1 the
    // first before the start. Both must give null rather than a neighbouring row.
    EXPECT_EQ(nullptr, rig.instrument->getParameterInfo(719));
    EXPECT_EQ(nullptr, rig.instrument->getParameterInfo(-1));
    struct Named {
        int row;
        const char* id;
        const char* name;
    };
    // A null name means that only the id is compared. Rows added or removed in the middle of the
    // table shift these numbers and show up here.
    const Named rows[] = {{300, "300", "[1] Note 13"},
                          {430, "430", "[1] Velocity 15"},
                          {545, "545", "Step Gate2"},
                          {578, "578", "Lane 3 Transpose3"},
                          {713, "713", "Lane 4 Enable32"},
                          {287, "StepSequencerNumPlaybackSteps", nullptr},
                          {580, "VelocityOsc1PitchAmount", nullptr},
                          {718, "StepSequencerLocked", nullptr},
                          {251, "GlobalLfoStep16", nullptr},
                          {271, "ArpeggiatorSync", "Arp  / Step Seq Sync"}};
    for (const Named& n : rows) {
        const auto* row = rig.instrument->getParameterInfo(n.row);
        EXPECT_STREQ(n.id, row->id) << n.row;
        if (n.name != nullptr) {
            EXPECT_STREQ(n.name, row->name) << n.row;
        }
    }
}

TEST(OBSynthTable, SpecialTextsAndDefaults) {
    zorv::test::InstrumentRig<OBSynth> rig;
    auto type = [&](int row) { return rig.instrument->getParameterInfo(row)->type; };
    // The note list has 130 entries, so entry i sits at i / 129: entry 60 is C5, entry 128 is the
    // tie and entry 129, at exactly 1.0, is the empty step.
    const auto* note = type(300);
    EXPECT_EQ("C0", text(note, 0.0f));
    EXPECT_EQ("None", text(note, 1.0f));
    EXPECT_EQ("Tie", text(note, 128.0f / 129.0f));
    EXPECT_EQ("C5", text(note, 60.0f / 129.0f));
    const auto* wave = type(Rows::kOsc1Shape);
    EXPECT_EQ("Saw", text(wave, 0.5f));
    // Only exactly 0.5 reads as the saw. The next float above it is already shown as a percentage,
    // so the name must not be matched with a tolerance.
    EXPECT_EQ("50 %", text(wave, std::nextafter(0.5f, 1.0f), true));
    EXPECT_EQ(1.0f, wave->textToNormalised("Square", 0.3f));
    const auto* gate = type(545);
    // Legato belongs to exactly 1.0. The default of 0.99999 still prints as 100 %, which keeps a
    // full gate apart from a tied one although the two values nearly touch.
    EXPECT_EQ("100 %", text(gate, 0.99999f, true));
    EXPECT_EQ("Legato", text(gate, 1.0f, true));
    EXPECT_EQ(0.99999f, rig.instrument->getParameter(545));
    // Only the two ends of the crossfade have names; a value between them is shown as a plain
    // number, 50 at the middle.
    const auto* poles = type(Rows::kFltPoleXfade);
    EXPECT_EQ("2 Poles", text(poles, 0.0f));
    EXPECT_EQ("4 Poles", text(poles, 1.0f));
    EXPECT_EQ("50", text(poles, 0.5f));
    EXPECT_EQ("Off", text(type(Rows::kUnisonVoices), rig.instrument->getParameter(Rows::kUnisonVoices)));
    EXPECT_EQ("8", text(type(Rows::kUnisonVoices), 1.0f));
    EXPECT_EQ(1,
              type(Rows::kPitchBendUpRange)->normalisedToIndex(rig.instrument->getParameter(Rows::kPitchBendUpRange)));
    EXPECT_EQ("UpDownRepeat", text(type(Rows::kArpeggiatorPlayMode), 0.5f));
}

// ---- oscillator bank ----

struct LaneRun {
    // The start values are reversed and far outside the signal range, so the first sample measured
    // replaces both.
    float minimum = 1e9f, maximum = -1e9f;
};

// Runs a fresh bank with the same settings in its four lanes and gives the range of lane 0. Phase
// offsets are zero and sync is off.
LaneRun runLane0(float z, float v, float inc, int samples) {
    OBSynthOscillatorBankReference bank;
    const float incs[4] = {inc, inc, inc, inc}, zs[4] = {z, z, z, z}, vs[4] = {v, v, v, v}, os[4] = {};
    LaneRun run;
    float out[4];
    for (int i = 0; i < samples; ++i) {
        bank.process(incs, zs, vs, os, false, out);
        // Only the second half counts, so the start-up transient does not widen the range. With
        // 4000 samples at an increment of 0.01 that leaves 1999 samples, about 20 cycles.
        if (i > samples / 2) {
            run.minimum = std::min(run.minimum, out[0]);
            run.maximum = std::max(run.maximum, out[0]);
        }
    }
    return run;
}

TEST(OBSynthOscillators, ShapesSquareSawAndTriangle) {
    // The shape value runs from triangle at 0 through saw at 0.5 to square at 1. The square peaks
    // at 0.8 and the saw at 1.0, so the levels differ between shapes.
    const LaneRun square = runLane0(1.0f, 0.5f, 0.01f, 4000);
    EXPECT_NEAR(0.8f, square.maximum, 0.02f);
    EXPECT_NEAR(-0.8f, square.minimum, 0.02f);
    const LaneRun saw = runLane0(0.5f, 0.5f, 0.01f, 4000);
    EXPECT_NEAR(1.0f, saw.maximum, 0.03f);
    EXPECT_NEAR(-1.0f, saw.minimum, 0.03f);
    // z = 0: exactly the integrated pulse scaled by -4.
    OBSynthOscillatorBankReference bank;
    // No two lanes share both increment and width, so a lane that picked up its neighbour's
    // settings would give a different triangle.
    const float inc[4] = {0.013f, 0.02f, 0.007f, 0.02f}, z[4] = {}, v[4] = {0.5f, 0.3f, 0.5f, 0.5f}, o[4] = {};
    float out[4];
    for (int i = 0; i < 500; ++i) {
        bank.process(inc, z, v, o, false, out);
        for (int k = 0; k < 4; ++k)
            ASSERT_FLOAT_EQ(-4.0f * bank.triangle[k], out[k]);
    }
}

TEST(OBSynthOscillators, IncrementsClampAtHalfACycle) {
    OBSynthOscillatorBankReference bank;
    // Three increments lie above the limit and one exactly on it. After one step of a fresh bank
    // the phase equals the increment really used, so 0.9, 0.7 and 2.0 must all arrive as 0.5.
    const float inc[4] = {0.9f, 0.7f, 2.0f, 0.5f}, z[4] = {0.5f, 0.5f, 0.5f, 0.5f}, v[4] = {0.5f, 0.5f, 0.5f, 0.5f},
                o[4] = {};
    float out[4];
    bank.process(inc, z, v, o, false, out);
    for (int k = 0; k < 4; ++k)
        EXPECT_FLOAT_EQ(0.5f, bank.phase[k]) << k;
}

TEST(OBSynthOscillators, SyncRestartsOscillatorOneAndSubAtEveryWrapOfOscillatorTwo) {
    OBSynthOscillatorBankReference bank;
    // Lane 0 is oscillator 1, lane 1 oscillator 2 and lane 2 the sub, which runs at half the
    // increment of oscillator 1.
    const float inc[4] = {0.0113f, 0.031f, 0.00565f, 0.031f}, z[4] = {0.5f, 0.5f, 0.5f, 0.5f},
                v[4] = {0.5f, 0.5f, 0.5f, 0.5f}, o[4] = {};
    float out[4];
    int wraps = 0;
    for (int i = 0; i < 2000; ++i) {
        const float before = bank.phase[1];
        bank.process(inc, z, v, o, true, out);
        // The increment is positive, so the phase can only become smaller by wrapping.
        if (bank.phase[1] < before) {
            ++wraps;
            // The part of the sample after the wrap: the same fraction for every lane.
            const float after = bank.phase[1] / inc[1];
            // For example, oscillator 2 stepping from 0.98 to 1.011 wraps to 0.011, which is 0.355
            // of its increment. Oscillator 1 must then stand at 0.355 x 0.0113 = 0.0040, not at 0,
            // or the restart would be rounded to whole samples.
            EXPECT_NEAR(after, bank.phase[0] / inc[0], 1e-3f);
            EXPECT_NEAR(after, bank.phase[2] / inc[2], 1e-3f);
        }
    }
    // Without a wrap the checks in the loop would not run at all. 2000 samples at 0.031 make about
    // 62 wraps, so 50 leaves some room.
    EXPECT_GT(wraps, 50);
}

TEST(OBSynthOscillators, VoiceLanesAgreeWithTheScalarReference) {
    // Four voices side by side against four scalar banks, and the first voice alone in one
    // vector (oscillators in lanes); sync on in every other stretch, so lanes wrap alone and
    // together.
    OBSynthOscillatorBank vector;
    Vantor::Q6Z::OBSynth::OBSynthVoiceOscillators alone;
    OBSynthOscillatorBankReference scalar[4];
    // A fixed seed gives the same inputs on each run, so a failure reported at sample i can be
    // reproduced.
    uint32_t x = 12345;
    // Keeps the top 24 bits of the 32-bit state and divides by 2^24. A float holds 24-bit integers
    // exactly, so the result lies in [0, 1) and never rounds up to 1.
    auto uniform = [&] {
        x = x * 1664525u + 1013904223u;
        return static_cast<float>(x >> 8) / 16777216.0f;
    };
    for (int i = 0; i < 20000; ++i) {
        float inc[4][4], z[4][4], v[4][4], o[4][4];
        OBSynthOscillatorInputs in;
        // Sync is off for samples 0 to 99, on for 100 to 199 and so on, so state left by one
        // setting is carried into the other.
        in.sync = (i / 100) % 2 == 1;
        for (int voice = 0; voice < 4; ++voice)
            for (int k = 0; k < 4; ++k) {
                inc[voice][k] = uniform() * 0.2f;
                z[voice][k] = uniform();
                v[voice][k] = uniform() * 0.95f;
                o[voice][k] = uniform() - 0.5f;
                // The vector bank holds three oscillators with the voices in lanes, so the indices
                // are swapped here: oscillator first, then voice. The fourth value goes to the
                // scalar bank alone and its output is not compared.
                if (k < 3) {
                    in.increment[k][voice] = inc[voice][k];
                    in.shape[k][voice] = z[voice][k];
                    in.width[k][voice] = v[voice][k];
                    in.phaseOffset[k][voice] = o[voice][k];
                }
            }
        FloatLanes a[3];
        vector.process(in, a);
        // The spare fourth lane gets constants here but random values in the scalar bank. The
        // first three lanes can only agree if they do not depend on it.
        const FloatLanes first = alone.process(
            FloatLanes{inc[0][0], inc[0][1], inc[0][2], 0.0f}, FloatLanes{z[0][0], z[0][1], z[0][2], 0.5f},
            FloatLanes{v[0][0], v[0][1], v[0][2], 0.5f}, FloatLanes{o[0][0], o[0][1], o[0][2], 0.5f}, in.sync);
        // The two vector forms must match exactly, while the scalar banks below are allowed a
        // difference of 1e-6.
        for (int k = 0; k < 3; ++k)
            ASSERT_EQ(first[k], a[k][0]) << i << " oscillator " << k;
        for (int voice = 0; voice < 4; ++voice) {
            float b[4];
            scalar[voice].process(inc[voice], z[voice], v[voice], o[voice], in.sync, b);
            for (int k = 0; k < 3; ++k) {
                ASSERT_NEAR(b[k], a[k][voice], 1e-6f) << i << " voice " << voice << " oscillator " << k;
                // Comparing the phases too catches a drift that the output of a single sample
                // might not show.
                ASSERT_NEAR(scalar[voice].phase[k], vector.phase[k][voice], 1e-6f) << i;
            }
        }
    }
}

TEST(OBSynthOscillators, RingModulationAtFullCrossModDepth) {
    // Depth 1 gives the plain product of the two inputs, and depth 0 passes the first input
    // unchanged.
    EXPECT_FLOAT_EQ(0.3f * -0.6f, Vantor::Q6Z::OBSynth::obSynthRing(0.3f, -0.6f, 1.0f));
    EXPECT_FLOAT_EQ(0.3f, Vantor::Q6Z::OBSynth::obSynthRing(0.3f, -0.6f, 0.0f));
}

// ---- filter ----

// Gain of the filter for a sine at `f` (fraction of the rate), after settling.
double filterGain(float f, float fc, float res, float mode, float band, float poles) {
    // The filter is created anew for each measurement, so no ringing from an earlier setting
    // enters the result.
    OBSynthFilter<float> filter;
    double in = 0.0, out = 0.0;
    for (int i = 0; i < 20000; ++i) {
        const float x = 0.05f * std::sin(6.2831853f * f * static_cast<float>(i));
        const float y = filter.process(x, fc, res, mode, band, poles);
        // The first 10000 samples let the filter settle and are left out. Input and output energy
        // are then summed over the same 10000 samples, 20 whole cycles at f = 0.002.
        if (i >= 10000) {
            in += static_cast<double>(x) * x;
            out += static_cast<double>(y) * y;
        }
    }
    // The root of the energy ratio is the RMS gain, which is independent of the phase shift
    // through the filter.
    return std::sqrt(out / in);
}

TEST(OBSynthFilterKernel, ResponsesOfEveryMode) {
    const float fc = 0.05f;
    struct Case {
        const char* name;
        // The measured gain must lie between low and high, both included.
        float mode, band, poles, f;
        double low, high;
    };
    // The test frequencies are 0.002, 25 times below the cutoff, 0.3, six times above it, and the
    // cutoff itself. Mode goes from low-pass at 0 through notch at 0.5 to high-pass at 1; band 1
    // gives the band-pass, and poles 1 the four-pole response.
    const Case cases[] = {
        {"LP pass", 0.0f, 0.0f, 0.0f, 0.002f, 0.9, 1.1},     {"LP stop", 0.0f, 0.0f, 0.0f, 0.3f, 0.0, 0.05},
        {"HP pass", 1.0f, 0.0f, 0.0f, 0.3f, 0.8, 1.2},       {"HP stop", 1.0f, 0.0f, 0.0f, 0.002f, 0.0, 0.01},
        {"notch", 0.5f, 0.0f, 0.0f, fc, 0.0, 0.2},           {"notch pass", 0.5f, 0.0f, 0.0f, 0.002f, 0.9, 2.2},
        {"BP peak", 0.0f, 1.0f, 0.0f, fc, 0.3, 1.2},         {"BP low", 0.0f, 1.0f, 0.0f, 0.002f, 0.0, 0.1},
        {"4 pole stop", 0.0f, 0.0f, 1.0f, 0.3f, 0.0, 0.003},
    };
    for (const Case& c : cases) {
        const double g = filterGain(c.f, fc, 0.0f, c.mode, c.band, c.poles);
        EXPECT_GE(g, c.low) << c.name;
        EXPECT_LE(g, c.high) << c.name;
    }
    // At four times the cutoff the four-pole response must let through less than 0.3 of what the
    // two-pole one does, so the poles setting has to change the slope and not merely the level.
    EXPECT_LT(filterGain(0.2f, fc, 0.0f, 0.0f, 0.0f, 1.0f), filterGain(0.2f, fc, 0.0f, 0.0f, 0.0f, 0.0f) * 0.3);
}

TEST(OBSynthFilterKernel, FullResonanceRingsOnTheInjectedNoiseAndStaysBounded) {
    Vantor::Q6Z::fastRandomSetState(99);
    OBSynthFilter<float> filter;
    float peak = 0.0f;
    double late = 0.0;
    for (int i = 0; i < 200000; ++i) {
        const float noise = Vantor::Q6Z::fastRandomBipolar();
        // The signal input is 0, so what the filter rings on comes from the injection. The last
        // argument flips on each sample.
        const float x = Vantor::Q6Z::OBSynth::obSynthFilterInput(0.0f, 0.02f, 1.0f, noise, (i & 1) != 0);
        const float y = filter.process(x, 0.02f, 1.0f, 0.0f, 0.0f, 0.0f);
        // Needed before the peak is updated: std::max(peak, NaN) gives back peak, so a NaN would
        // otherwise pass the bound below unnoticed.
        ASSERT_TRUE(std::isfinite(y));
        peak = std::max(peak, std::fabs(y));
        // Energy is taken from the last 10000 samples only. A ring that had died away after the
        // start would leave too little here.
        if (i >= 190000)
            late += static_cast<double>(y) * y;
    }
    EXPECT_GT(late, 1e-12);
    EXPECT_LT(peak, 20.0f);
    // The injection: none at resonance 0 or at fc 0.5.
    EXPECT_EQ(0.25f + 1e-24f, Vantor::Q6Z::OBSynth::obSynthFilterInput(0.25f, 0.1f, 0.0f, 1.0f, false));
    // In float arithmetic 0.25 absorbs an offset of 1e-24, so the expected value is 0.25 itself
    // and any injected noise of visible size would break the equality.
    EXPECT_EQ(0.25f - 1e-24f, Vantor::Q6Z::OBSynth::obSynthFilterInput(0.25f, 0.5f, 1.0f, 1.0f, true));
}

TEST(OBSynthFilterKernel, VectorLanesAgreeWithScalarFilters) {
    OBSynthFilter<FloatLanes> vector;
    OBSynthFilter<float> scalar[4];
    for (int i = 0; i < 5000; ++i) {
        float x[4], fc[4], r[4], m[4], q[4], p[4];
        // Each lane gets its own cutoff (0.01, 0.11, 0.21, 0.31), resonance and mix, so the lanes
        // cover different responses at once and swapped lanes would be noticed. Only lane 3 uses
        // the band-pass part.
        for (int k = 0; k < 4; ++k) {
            x[k] = 0.5f * std::sin(0.01f * static_cast<float>(i * (k + 1)));
            fc[k] = 0.01f + 0.1f * static_cast<float>(k);
            r[k] = 0.25f * static_cast<float>(k);
            m[k] = 0.3f * static_cast<float>(k % 3);
            q[k] = k == 3 ? 0.5f : 0.0f;
            p[k] = k % 2 == 0 ? 0.0f : 0.7f;
        }
        const FloatLanes y = vector.process(FloatLanes{x[0], x[1], x[2], x[3]}, FloatLanes{fc[0], fc[1], fc[2], fc[3]},
                                            FloatLanes{r[0], r[1], r[2], r[3]}, FloatLanes{m[0], m[1], m[2], m[3]},
                                            FloatLanes{q[0], q[1], q[2], q[3]}, FloatLanes{p[0], p[1], p[2], p[3]});
        for (int k = 0; k < 4; ++k)
            ASSERT_NEAR(scalar[k].process(x[k], fc[k], r[k], m[k], q[k], p[k]), y[k], 1e-6f) << i << " " << k;
    }
}

// ---- envelope ----

// One sample per second: lengths in samples equal the seconds.
OBSynthEnvelope envelope(int mode, float delay, float attack, float decay, float sustain, float release,
                         int model = 0) {
    OBSynthEnvelope e;
    // The model picks the curve and is in place before the times are set and the envelope is
    // started.
    e.model = model;
    OBSynthEnvelopeTimes t;
    // The tests below use 1 for the looping mode and 2 for one-shot.
    t.mode = mode;
    t.delay = delay;
    t.attack = attack;
    t.decay = decay;
    t.sustain = sustain;
    t.release = release;
    e.setTimes(t, 1.0f);
    e.start();
    return e;
}

// Renders the next n samples. The envelope is taken by reference and moves on, so successive calls
// continue one another, and how a run is split into calls sets the block sizes.
std::vector<float> render(OBSynthEnvelope& e, int n) {
    std::vector<float> out(static_cast<size_t>(n));
    e.renderBlock(out.data(), n);
    return out;
}

TEST(OBSynthEnvelopeGenerator, AttackOfFourSamplesThenTheDecayStartsAtOneAgain) {
    OBSynthEnvelope e = envelope(0, 0, 4, 4, 0.5f, 4);
    const auto v = render(e, 6);
    // An attack of 4 gives five samples, at positions 0/4 to 4/4 of the curve. The decay then
    // begins with its own sample at position 0, so the 1 appears twice.
    const float expected[6] = {
        0.0f, OBSynthEnvelope::curve(0, 0.25f), OBSynthEnvelope::curve(0, 0.5f), OBSynthEnvelope::curve(0, 0.75f), 1.0f,
        1.0f};
    for (int i = 0; i < 6; ++i)
        EXPECT_FLOAT_EQ(expected[i], v[static_cast<size_t>(i)]) << i;
}

TEST(OBSynthEnvelopeGenerator, ZeroLengthAttackAndRelease) {
    // With no attack the single attack sample is already 1 and the decay starts at index 1. Its
    // two-sample length then puts the sustain level 0 at index 3.
    OBSynthEnvelope e = envelope(0, 0, 0, 2, 0.0f, 0);
    auto v = render(e, 4);
    EXPECT_FLOAT_EQ(1.0f, v[0]);
    EXPECT_FLOAT_EQ(1.0f, v[1]);
    EXPECT_FLOAT_EQ(0.0f, v[3]);
    OBSynthEnvelope held = envelope(0, 0, 1, 1, 0.8f, 0);
    // Ten samples carry the envelope past attack and decay into the sustain at 0.8, so the 0 after
    // the release is a real drop.
    render(held, 10);
    held.release();
    v = render(held, 3);
    EXPECT_FLOAT_EQ(0.0f, v[0]);
    EXPECT_TRUE(held.done);
    v = render(held, 8);
    EXPECT_TRUE(std::all_of(v.begin(), v.end(), [](float x) { return x == 0.0f; }));
}

TEST(OBSynthEnvelopeGenerator, CurveModelsStepSizes) {
    OBSynthEnvelope ob8 = envelope(0, 0, 10, 10, 1.0f, 1, 0);
    OBSynthEnvelope obx = envelope(0, 0, 10, 10, 1.0f, 1, 1);
    const auto a = render(ob8, 11), b = render(obx, 11);
    std::vector<float> da, db;
    for (size_t i = 1; i < 11; ++i) {
        da.push_back(a[i] - a[i - 1]);
        db.push_back(b[i] - b[i - 1]);
    }
    // max_element returns the first of equal maxima, so this holds when no later step is larger
    // than the first: the curve of model 0 is steepest at its start.
    EXPECT_EQ(da.begin(), std::max_element(da.begin(), da.end()));
    // Model 1 is S-shaped: the steps at both ends are smaller than the middle one, and equal to
    // each other.
    EXPECT_LT(db.front(), db[4]);
    EXPECT_LT(db.back(), db[4]);
    EXPECT_NEAR(db.front(), db.back(), 1e-5f);
}

TEST(OBSynthEnvelopeGenerator, DecayTimeChangeKeepsTheLevel) {
    OBSynthEnvelope e = envelope(0, 0, 1, 100, 0.0f, 1);
    const auto before = render(e, 40);
    OBSynthEnvelopeTimes t;
    t.attack = 1;
    t.decay = 20;
    t.sustain = 0.0f;
    t.release = 1;
    // Only the times change and start() is not called again, so the running decay has to carry on
    // from its present level.
    e.setTimes(t, 1.0f);
    const auto after = render(e, 3);
    // The segment goes on from where it stood, now falling faster.
    EXPECT_NEAR(before.back(), after[0], 1e-6f);
    // Both sides are the drop over two sample steps, so the slopes can be compared directly.
    EXPECT_GT(after[0] - after[2], before[before.size() - 3] - before.back());
    // The old decay had 61 samples left; 80 fewer leaves at least one: the sustain follows.
    const auto rest = render(e, 3);
    EXPECT_FLOAT_EQ(0.0f, rest.back());
}

TEST(OBSynthEnvelopeGenerator, LoopCyclesWhileHeldOneShotEndsWithTheKeyDown) {
    OBSynthEnvelope loop = envelope(1, 0, 2, 2, 0.5f, 2);
    const auto v = render(loop, 60);
    // A cycle holds two exact ones, the end of the attack and the start of the decay, so ten of
    // them take about five cycles.
    EXPECT_GE(std::count(v.begin(), v.end(), 1.0f), 10);
    EXPECT_FALSE(loop.done);
    OBSynthEnvelope once = envelope(2, 1, 2, 2, 0.5f, 2);
    once.release(); // ignored in ONE-SHOT
    EXPECT_EQ(OBSynthEnvelope::kDelay, once.stage);
    // Delay, attack, decay and release add up to 7 samples, so 40 reach the end although no
    // release took effect.
    render(once, 40);
    EXPECT_TRUE(once.done);
    const auto after = render(once, 5);
    EXPECT_TRUE(std::all_of(after.begin(), after.end(), [](float x) { return x == 0.0f; }));
}

// Long blocks (their segments four samples at a time) give the samples and state of blocks of
// one sample, bit for bit: both curves, through every stage and the release. (The looping and
// one-shot modes start their release from the last block's value, so they follow the blocks.)
TEST(OBSynthEnvelopeGenerator, LongBlocksGiveTheSamplesOfSingleSamples) {
    for (int model = 0; model <= 1; ++model) {
        OBSynthEnvelope single = envelope(OBSynthEnvelope::kAdsr, 3, 50, 77, 0.4f, 61, model);
        OBSynthEnvelope blocked = envelope(OBSynthEnvelope::kAdsr, 3, 50, 77, 0.4f, 61, model);
        std::vector<float> expected, got;
        // 37 and 5 are not multiples of four, so the four-at-a-time path also has to handle
        // remainders and resume at odd places.
        const int sizes[] = {64, 37, 5, 128};
        for (int b = 0; b < 12; ++b) {
            const int n = sizes[b % 4];
            // Eight blocks are 468 samples, past delay, attack and decay (3 + 50 + 77), so the
            // release starts from the sustain. Its 61 samples end inside the next block of 64.
            if (b == 8) {
                single.release();
                blocked.release();
            }
            for (int i = 0; i < n; ++i)
                expected.push_back(render(single, 1)[0]);
            const std::vector<float> block = render(blocked, n);
            got.insert(got.end(), block.begin(), block.end());
        }
        ASSERT_EQ(expected.size(), got.size());
        // memcmp compares the bits, so even 0.0 against -0.0 would count as a difference.
        EXPECT_EQ(0, std::memcmp(expected.data(), got.data(), expected.size() * sizeof(float))) << "model " << model;
        EXPECT_EQ(single.x, blocked.x);
        EXPECT_EQ(single.last, blocked.last);
        EXPECT_EQ(single.stage, blocked.stage);
    }
}

TEST(OBSynthEnvelopeGenerator, ReleaseAfterADecayEndingMidBlockStartsFromTheLastBlockValue) {
    // Sustain 0 makes the two possible starts of the release easy to tell apart: 0 from the end of
    // the decay, 1 from the last value of the block before.
    OBSynthEnvelope e = envelope(1, 0, 1, 4, 0.0f, 4);
    const auto first = render(e, 3); // 0, 1, decay's first 1: last = 1
    EXPECT_FLOAT_EQ(1.0f, first.back());
    const auto second = render(e, 6); // the decay ends at index 3, the release follows from 1
    EXPECT_FLOAT_EQ(0.0f, second[3]);
    EXPECT_FLOAT_EQ(1.0f, second[4]);
}

// ---- voice LFO ----

// A block of steps is the single steps one after another, bit for bit, for every shape through
// a start delay, a fade-in ramp, a pending jump, wraps and a one-shot end, in blocks that split
// the delay and the wraps at different samples.
TEST(OBSynthVoiceLfoBlock, BlocksGiveTheSingleStepsOfEveryShape) {
    struct Setting {
        int64_t delay;
        float rampStep, jump;
        bool oneShot;
        int direction;
    };
    const Setting settings[] = {{0, 0.0f, 0.0f, false, 0}, {37, 0.01f, 0.0f, false, 2}, {5, 0.003f, 0.7f, true, 1},
                                {0, 0.02f, 1.3f, true, 2}};
    // The third block covers samples 8 to 71, so the delay of 37 ends inside it, and the delay of
    // 5 ends inside the second.
    const int blocks[] = {1, 7, 64, 129};
    for (int shape = 0; shape <= 8; ++shape)
        for (const Setting& c : settings) {
            auto make = [&] {
                OBSynthVoiceLfo lfo;
                lfo.setShape(shape);
                lfo.setDirection(c.direction);
                lfo.step = 0.0173f;
                lfo.phase = -0.31f;
                lfo.depth = 0.8f;
                lfo.delay = c.delay;
                // Without a ramp step the level starts at full; with one it starts at 0 and fades
                // in.
                lfo.rampLevel = c.rampStep > 0.0f ? 0.0f : 1.0f;
                lfo.rampStep = c.rampStep;
                lfo.pendingJump = c.jump;
                lfo.oneShot = c.oneShot;
                // Five steps are in use while the table holds 16 different values, so reading a
                // wrong step changes the output.
                lfo.stepCount = 5.0f;
                for (int i = 0; i < 16; ++i)
                    lfo.steps[i] = 0.05f * static_cast<float>(i);
                return lfo;
            };
            Vantor::Q6Z::fastRandomSetState(41);
            OBSynthVoiceLfo single = make();
            std::vector<float> expected(600);
            for (float& v : expected)
                v = single.next();
            // Both runs draw from the same generator, so it is seeded again before the second.
            // Taking turns between the two would hand each of them half the sequence.
            Vantor::Q6Z::fastRandomSetState(41);
            OBSynthVoiceLfo blocked = make();
            std::vector<float> got(600);
            for (int at = 0, b = 0; at < 600; ++b) {
                // The last block is cut short to fit the buffer: after 474 samples only 126 of the
                // 129 are left.
                const int n = std::min(blocks[b % 4], 600 - at);
                blocked.nextBlock(got.data() + at, n);
                at += n;
            }
            // Differences are counted instead of asserted one by one, so a broken shape gives one
            // message and not up to 600.
            int differing = 0;
            for (int i = 0; i < 600; ++i)
                differing += std::memcmp(&expected[i], &got[i], sizeof(float)) != 0 ? 1 : 0;
            EXPECT_EQ(0, differing) << "shape " << shape << ", delay " << c.delay << ", one-shot " << c.oneShot;
            // Equal output is not enough: a state that differs at the end would only be heard in
            // later samples.
            const float a[] = {single.phase, single.pendingJump, single.rampLevel, single.lastOutput, single.heldRandom};
            const float b[] = {blocked.phase, blocked.pendingJump, blocked.rampLevel, blocked.lastOutput,
                               blocked.heldRandom};
            EXPECT_EQ(0, std::memcmp(a, b, sizeof a)) << "shape " << shape << ": the states";
            EXPECT_EQ(single.oneShotFinished, blocked.oneShotFinished);
            EXPECT_EQ(single.delay, blocked.delay);
        }
}

// ---- DC blocker and the deferred note-off handler ----

TEST(OBSynthOutputStage, ConstantInputFallsToOneOverEAfterAbout3000Samples) {
    Vantor::Q6Z::OBSynth::OBSynthDcBlocker dc;
    dc.k = Vantor::Q6Z::OBSynth::OBSynthDcBlocker::coefficient(44100.0f, 1);
    // The blocker decays by a factor of 1 - k per sample, so it reaches 1/e after about 1 / k
    // samples: 1 / 3.3e-4 is about 3030.
    EXPECT_NEAR(3.3e-4f, dc.k, 0.1e-4f);
    int crossing = -1;
    for (int i = 0; i < 10000 && crossing < 0; ++i) {
        // process() writes its result back into l and r, so the constant input has to be set again
        // for each sample.
        float l = 1.0f, r = 1.0f;
        dc.process(l, r);
        if (l < 1.0f / 2.7182818f)
            crossing = i;
    }
    // If the level never falls below 1/e, crossing stays at -1 and fails here.
    EXPECT_NEAR(3000, crossing, 100);
}

// Counts the notes that come through the handler under test, so a note-off that is held back can
// be told from one that was sent.
struct NoteLog final : Vantor::Q6Z::Midi::MidiProcessorHandler {
    void noteOn(int, int, int, float) noexcept override { ++ons; }
    void noteOff(int, int) noexcept override { ++offs; }
    Vantor::Q6Z::xrStreamInfo* getStreamInfo() noexcept override { return nullptr; }
    int ons = 0, offs = 0;
};

TEST(OBSynthOutputStage, DeferredHandlerNeverSendsANoteOffByItself) {
    NoteLog log;
    // The handler keeps a pointer to the log, so the log is declared first and outlives it.
    Vantor::Q6Z::Midi::StepSequencer<32, 4>::NoteOffDeferredMidiHandler handler(&log);
    handler.noteOn(60, 100, 0, 1.0f);
    handler.noteOff(60, 10);
    EXPECT_EQ(1, log.ons);
    EXPECT_EQ(0, log.offs);
    EXPECT_EQ(1, handler.size());
    // The note-on went straight through, but the note-off waits in the handler until flush() sends
    // it.
    handler.flush(0);
    EXPECT_EQ(1, log.offs);
}

} // namespace ZORV_TEST_FILE
