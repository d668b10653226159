// Single-cycle oscillator voice: silence without tables, pitch (sub-octave, unison layouts,
// detune, the cap), feedback, random start phases, phase smoothing, interpolation modes and
// the kernel family.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "dsp/core/kernels/WideFloatLanes.h"
#include "engine/model/ModuleValueHelpers.h"
#include "engine/modules/oscillators/SingleCycleInterpolation.h"
#include "tests/engine/modules/oscillators/SingleCycleTestFixture.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

namespace Interp = Dvk::Osc::SingleCycleInterpolation;

double measuredHz(const std::vector<float>& x, size_t skip = 4800) {
    PitchMeter meter(SingleCycleFixture::kRate, PitchMeter::Options{20.0, 5000.0, 0.2});
    const PitchMeter::Result r = meter.measure(x.data() + skip, x.size() - skip);
    EXPECT_TRUE(r.valid);
    return r.hz;
}

using SingleCycleVoice = SingleCycleFixture;

TEST_F(SingleCycleVoice, FreshModuleRendersNothingAndFreesTheVoice) {
    ScVoice* voice = play(69);
    ASSERT_NE(voice, nullptr);
    float left[64] = {}, right[64] = {};
    float* outputs[2] = {left, right};
    EXPECT_FALSE(voice->render(nullptr, outputs, 0, 64));
    EXPECT_EQ(voice->baseIncrement, 0.0);
    const std::vector<float> out = render(512);
    EXPECT_EQ(peak(out), 0.0f);
    EXPECT_EQ(peak(std::vector<float>(left, left + 64)), 0.0f);
    EXPECT_EQ(osc.getCurrentVoiceManager()->getNumActiveVoices(), 0);  // the render freed it
}

TEST_F(SingleCycleVoice, NoteStartedBeforeTheFirstTablesPlaysInTuneOnceTheyArrive) {
    // The pitch hook runs while the definition has no tables; the tables are published before
    // the first render: the lanes still get their increments.
    play(69);
    updatePitches();
    loadCosine();
    const std::vector<float> out = render(48000);
    EXPECT_NEAR(PitchMeter::cents(measuredHz(out), 440.0), 0.0, 0.5);
}

TEST_F(SingleCycleVoice, PitchFollowsNoteSubOctaveAndDetune) {
    struct Case { int note; float sub; float detune; bool unison; float layout; double hz; };
    const double sharp = 440.0 * 1.0049781;  // one lane at full detune: lane 0's ratio
    const Case cases[] = {
        {69, 0.0f, 0.0f, false, 0.0f, 440.0},
        {57, 0.0f, 0.0f, false, 0.0f, 220.0},
        {69, 0.16f, 0.0f, false, 0.0f, 440.0},   // rounds to index 0
        {69, 0.2f, 0.0f, false, 0.0f, 220.0},    // index 1: an octave down
        {69, 0.5f, 0.0f, false, 0.0f, 110.0},    // index 2: two octaves down
        {69, 1.0f, 0.0f, false, 0.0f, 55.0},     // index 3: three octaves down
        {69, 0.0f, 1.0f, false, 0.0f, sharp},    // about 8.6 cents sharp
        {69, 0.0f, 0.0f, true, 0.0f, 440.0},     // four lanes at pitch
        {69, 0.0f, 0.0f, true, 0.34f, 220.0},    // layout 1: one lane an octave down
        {69, 0.0f, 0.0f, true, 0.99f, 220.0},    // layout 2
        {69, 0.0f, 0.0f, true, 1.0f, 110.0},     // layout 3: one lane two octaves down
    };
    for (const Case& c : cases) {
            loadCosine(c.unison ? R"({"hu":true})" : "{}");
            osc.setParameter(SingleCycleOsc::kSub, c.sub);
            osc.setParameter(SingleCycleOsc::kUnisonDetune, c.detune);
            osc.setParameter(SingleCycleOsc::kUnisonMode, c.layout);
            play(c.note);
            const std::vector<float> out = render(48000);
            EXPECT_NEAR(PitchMeter::cents(measuredHz(out), c.hz), 0.0, 0.5)
                << "note " << c.note << " sub " << c.sub << " detune " << c.detune << " layout " << c.layout;
            osc.stopAllVoices(false);
    }
}

TEST_F(SingleCycleVoice, UnisonLayoutsAndDetuneGiveTheLaneRatios) {
    struct Case { float layout, detune; float ratios[4]; };
    const Case cases[] = {
        {0.0f, 0.0f, {1.0f, 1.0f, 1.0f, 1.0f}},
        {1.0f, 0.0f, {1.0f, 1.0f, 0.5f, 0.25f}},
        {0.99f, 0.0f, {1.0f, 1.0f, 0.5f, 0.5f}},
        {0.5f, 0.0f, {1.0f, 1.0f, 1.0f, 0.5f}},
        {0.0f, 1.0f, {1.0049781f, 0.9950466f, 1.0155413f, 0.9846965f}},
        {1.0f, 1.0f, {1.0049781f, 0.9950466f, 0.5f * 1.0155413f, 0.25f * 0.9846965f}},
    };
    loadCosine();
    for (const Case& c : cases) {
        osc.setParameter(SingleCycleOsc::kUnisonMode, c.layout);
        osc.setParameter(SingleCycleOsc::kUnisonDetune, c.detune);
        ScVoice* voice = play(60);
        updatePitches();
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(voice->laneRatios[k], c.ratios[k], 1e-6f) << c.layout << " " << c.detune << " lane " << k;
            EXPECT_NEAR(voice->laneIncrements[k], voice->laneRatios[k] * voice->baseIncrement, 1e-9);
        }
        osc.stopAllVoices(false);
    }
}

TEST_F(SingleCycleVoice, FourLanesWithoutDetuneSoundLikeOne) {
    loadCosine();
    play(64);
    const std::vector<float> single = render(2048);
    osc.stopAllVoices(false);
    loadCosine(R"({"hu":true})");
    play(64);
    const std::vector<float> four = render(2048);
    ASSERT_GT(peak(single), 0.1f);
    for (size_t i = 0; i < single.size(); ++i)
        ASSERT_NEAR(four[i], single[i], 1e-6f) << i;
}

// Detuned unison without "Random Phase": the four lanes start together at phase 0 and their
// mix reaches both outputs alike (the voice's own pan only), so the voice is mono, its lanes
// beating as they drift apart.
TEST_F(SingleCycleVoice, DetunedUnisonStartsInStepAndIsMono) {
    loadCosine(R"({"hu":true})");
    osc.setParameter(SingleCycleOsc::kUnisonDetune, 1.0f);
    ScVoice* voice = play(69);
    updatePitches();
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(voice->lanePhases[k], 0.0) << k;
    float left[2048] = {}, right[2048] = {};
    float* outputs[2] = {left, right};
    ASSERT_TRUE(voice->render(nullptr, outputs, 0, 2048));
    float gl = 0.0f, gr = 0.0f;
    voice->computeLevelAndPan(gl, gr);
    ASSERT_GT(gl, 0.0f);
    for (int i = 0; i < 2048; ++i)
        ASSERT_EQ(left[i] * gr, right[i] * gl) << i;
    // In step at the start: the first samples are those of one lane (the lanes differ by at
    // most 1.6 % in pitch, a few thousandths of a cycle after eight samples).
    osc.stopAllVoices(false);
    loadCosine();
    ScVoice* single = play(69);
    updatePitches();
    float oneLeft[8] = {}, oneRight[8] = {};
    float* one[2] = {oneLeft, oneRight};
    ASSERT_TRUE(single->render(nullptr, one, 0, 8));
    for (int i = 0; i < 8; ++i)
        EXPECT_NEAR(left[i], oneLeft[i], 2e-3f * gl) << i;
}

// The level and pan gains are those of the pan, level and centre compensation of the moment:
// a voice keeps its last pan gains only while the pan and the compensation hold bit for bit (a
// moved pan, a signed zero, a changed compensation each give their own gains).
TEST_F(SingleCycleVoice, LevelAndPanGainsFollowThePanAndTheCompensation) {
    loadCosine();
    ScVoice* voice = play(69);
    ASSERT_NE(voice, nullptr);
    struct Case { float pan; float compensation; };
    const Case cases[] = {{0.5f, 1.0f}, {0.5f, 1.0f}, {0.8f, 1.0f}, {0.8f, 1.41f}, {0.0f, 1.41f},
                          {-0.0f, 1.41f}, {0.0f, 1.41f}, {0.5f, 1.0f}};
    for (const Case& c : cases) {
        instrument.project.panCompensation = c.compensation;
        // Stored as given (the voice's hand-over takes -0 for the +0 it holds as unchanged).
        voice->Halvern::ModulationTarget::setModulationValue(Dvk::DvkOsc::kPan, c.pan);
        float left = 0.0f, right = 0.0f;
        voice->computeLevelAndPan(left, right);
        const auto gains = Dvk::ModuleValueHelpers::panGains(c.pan, c.compensation);
        const float level = voice->getModulationValue(Dvk::DvkOsc::kLevel) * osc.getOscSettings().gainBoostFactor;
        const float expectedLeft = gains.first * level;
        const float expectedRight = gains.second * level;
        EXPECT_EQ(std::memcmp(&left, &expectedLeft, sizeof left), 0) << c.pan << " " << c.compensation;
        EXPECT_EQ(std::memcmp(&right, &expectedRight, sizeof right), 0) << c.pan << " " << c.compensation;
    }
}

TEST_F(SingleCycleVoice, HighNotesAreCappedAtHalfACyclePerSample) {
    loadCosine();
    osc.setParameter(Dvk::DvkOsc::kPitch, 1.0f);  // +12 semitones
    ScVoice* voice = play(127);
    updatePitches();
    EXPECT_EQ(voice->cyclesPerSample, 0.5f);
    EXPECT_DOUBLE_EQ(voice->baseIncrement, 1024.0);
}

// A voice whose fundamental lies above the band limit adds nothing: read at the capped half
// cycle per sample it would sound a partial at the Nyquist frequency that its note does not
// have (a bell's partial pitched above 22.05 kHz at C8). One just under the limit still sounds.
TEST_F(SingleCycleVoice, FundamentalAboveTheBandLimitIsSilent) {
    loadCosine();
    osc.setParameter(Dvk::DvkOsc::kPitch, 1.0f);  // +12 semitones
    const struct {
        int note;
        bool sounds;
    } cases[] = {{127, false}, {125, false}, {124, true}};  // 25.1, 22.4 and 21.1 kHz at 48 kHz
    for (const auto& c : cases) {
        osc.rebuildVoices(false, false);
        play(c.note);
        updatePitches();
        const float level = peak(render(512));
        if (c.sounds)
            EXPECT_GT(level, 0.1f) << c.note;
        else
            EXPECT_EQ(level, 0.0f) << c.note;
    }
}

TEST_F(SingleCycleVoice, FeedbackShiftsTheNextReadByTheLastOutput) {
    // A lane standing still at phase 0 of a cosine, with a last output of 1: the next read is
    // offset by q^2 / 2 cycles.
    struct Case { float feedback; float expected; };
    const Case cases[] = {
        {0.0f, 1.0f},
        {0.5f, std::cos(2.0f * 3.14159265f * 0.125f)},
        {1.0f, -1.0f},  // half a cycle
    };
    loadCosine(R"({"interpolationMode":0})");
    for (const Case& c : cases) {
        osc.setParameter(SingleCycleOsc::kFeedback, c.feedback);
        ScVoice* voice = play(60);
        updatePitches();  // a C4 of one cosine: its feedback runs at the rate
        voice->laneIncrements = {};
        voice->lanePhases = {};
        voice->laneOutputs = {1.0f, 0.0f, 0.0f, 0.0f};
        voice->pitchDirty = false;  // keep the lane standing
        float gl = 0.0f, gr = 0.0f;
        voice->computeLevelAndPan(gl, gr);
        float left[1] = {}, right[1] = {};
        float* outputs[2] = {left, right};
        ASSERT_TRUE(voice->render(nullptr, outputs, 0, 1));
        EXPECT_NEAR(left[0] / gl, c.expected, 1e-3f) << c.feedback;
        EXPECT_NEAR(voice->laneOutputs[0], c.expected, 1e-3f);
        osc.stopAllVoices(false);
    }
}

TEST_F(SingleCycleVoice, StaysBandLimitedAboveItsNoteAndWithFeedback) {
    // A band-limited saw (40 harmonics) sounding C7: through "Pitch" an octave above its note
    // (the note's table holds twice the harmonics the pitch can take), and with strong feedback
    // on one lane and on four. What lies away from the harmonics stays 60 dB down.
    struct Case { const char* what; int note; int semitones; float feedback; bool unison; };
    const Case cases[] = {
        {"an octave above the note", 84, 12, 0.0f, false},
        {"feedback", 96, 0, 0.3f, false},
        {"feedback, four lanes", 96, 0, 0.3f, true},
    };
    std::map<int, float> saw;
    for (int k = 1; k <= 40; ++k)
        saw[k] = 1.0f / static_cast<float>(k);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(osc.setProgramState(spectrumState(saw, c.unison ? R"({"aa":true,"hu":true,"interpolationMode":2})"
                                                                    : R"({"aa":true,"interpolationMode":2})"),
                                        true));
        const auto& settings = osc.getOscSettings();
        osc.setParameter(Dvk::DvkOsc::kPitch, static_cast<float>(c.semitones - settings.transposeMin) /
                                                  static_cast<float>(settings.transposeMax - settings.transposeMin));
        osc.setParameter(SingleCycleOsc::kFeedback, c.feedback);
        play(c.note);
        const std::vector<float> out = render(2400 + 8192);
        const Folding folding = measureFolding({out.begin() + 2400, out.end()}, kRate, 2093.0);
        EXPECT_NEAR(folding.hz, 2093.0, 2.0);
        EXPECT_LT(folding.awayDb, -60.0) << "strongest at " << folding.worstHz << " Hz";
        osc.stopAllVoices(false);
    }
}

TEST_F(SingleCycleVoice, FeedbackKeepsThePitchAndAddsHarmonics) {
    loadCosine();
    osc.setParameter(SingleCycleOsc::kFeedback, 0.8f);
    play(69);
    const std::vector<float> out = render(48000);
    EXPECT_NEAR(PitchMeter::cents(measuredHz(out), 440.0), 0.0, 0.5);
    // A pure cosine has no energy at the second harmonic; feedback puts some there.
    double re = 0.0, im = 0.0;
    for (size_t i = 4800; i < out.size(); ++i) {
        const double w = 2.0 * 3.141592653589793 * 880.0 * static_cast<double>(i) / kRate;
        re += out[i] * std::cos(w);
        im += out[i] * std::sin(w);
    }
    EXPECT_GT(std::hypot(re, im) / static_cast<double>(out.size() - 4800), 0.01);
}

TEST_F(SingleCycleVoice, RandomPhaseDrawsFourStartPhasesFromTheEngineState) {
    struct Case { float randomPhase; bool withTable; bool drawn; };
    const Case cases[] = {
        {1.0f, false, true},  // first, on the fresh module: no table, the draws are still made
        {0.0f, true, false},
        {0.3f, true, true},   // displays "OFF", yet randomises
        {1.0f, true, true},
    };
    for (const Case& c : cases) {
        if (c.withTable)
            loadCosine();
        osc.setParameter(SingleCycleOsc::kRandomPhase, c.randomPhase);
        Halvern::Dsp::setRandomState(12345);
        // The expected draws: state = state x 1664525 + 1013904223; bits 16..31 / 65536.
        uint64_t state = 12345;
        double expected[4] = {};
        for (double& e : expected) {
            state = state * 1664525ull + 1013904223ull;
            e = static_cast<double>(static_cast<uint32_t>(state & 0xFFFFFFFFull) >> 16) / 65536.0 * 2048.0;
        }
        ScVoice* voice = play(60);
        ASSERT_NE(voice, nullptr);
        for (int k = 0; k < 4; ++k)
            EXPECT_DOUBLE_EQ(voice->lanePhases[k], c.drawn && c.withTable ? expected[k] : 0.0) << c.randomPhase << " " << k;
        EXPECT_EQ(Halvern::Dsp::getRandomState(), c.drawn ? state : 12345u) << c.randomPhase;
        EXPECT_EQ(voice->laneOutputs[0], 0.0f);
        osc.stopAllVoices(false);
    }
    EXPECT_EQ(osc.getParameterDisplay(SingleCycleOsc::kRandomPhase, 0.3f), "OFF");
    EXPECT_EQ(osc.getParameterDisplay(SingleCycleOsc::kRandomPhase, 0.51f), "ON");
}

TEST_F(SingleCycleVoice, PhaseOffsetIsSmoothedAndSettles) {
    loadCosine();
    ScVoice* voice = play(69);
    render(64);
    const float expected = std::exp(-2.0f * 3.14159265f / (48000.0f * 20.0f * 0.001f));
    EXPECT_NEAR(voice->phaseSmoother.coefficient, expected, 1e-6f);
    EXPECT_TRUE(voice->phaseSmoother.settled);

    osc.setParameter(SingleCycleOsc::kPhase, 0.5f);
    osc.refresh();  // the control tick hands the change to the voice
    EXPECT_FALSE(voice->phaseSmoother.settled);
    EXPECT_NEAR(voice->phaseSmoother.threshold, 0.001f, 1e-7f);
    int blocks = 0;
    while (!voice->phaseSmoother.settled && blocks < 1000) {
        const float before = voice->phaseSmoother.current;
        render(64);
        ++blocks;
        // Smoothing moves towards the target; it settles in the first block that ends closer
        // than the threshold.
        if (!voice->phaseSmoother.settled) {
            EXPECT_GT(voice->phaseSmoother.current, before);
            EXPECT_GE(0.5f - voice->phaseSmoother.current, 0.001f);
        }
    }
    EXPECT_TRUE(voice->phaseSmoother.settled);
    EXPECT_EQ(voice->phaseSmoother.current, 0.5f);
    // 64-sample blocks: (1 - c^(64 n)) reaches 0.998 after about 949 samples.
    EXPECT_EQ(blocks, 15);

    // A zero time follows at once.
    loadCosine(R"({"phaseDezipperTime":0})");
    voice = play(69);
    EXPECT_EQ(voice->phaseSmoother.coefficient, 0.0f);
}

TEST_F(SingleCycleVoice, WholeCyclePhaseOffsetSoundsLikeNone) {
    loadCosine();
    play(62);
    const std::vector<float> none = render(1024);
    osc.stopAllVoices(false);
    osc.setParameter(SingleCycleOsc::kPhase, 1.0f);
    play(62);
    const std::vector<float> whole = render(1024);
    for (size_t i = 0; i < none.size(); ++i)
        ASSERT_NEAR(whole[i], none[i], 1e-4f) << i;
}

TEST_F(SingleCycleVoice, FadeInRampScalesTheFirstSamples) {
    loadCosine();
    osc.setParameter(Dvk::DvkOsc::kFadeIn, 0.5f);  // 600 samples at 48 kHz
    play(69);
    const std::vector<float> faded = render(1200);
    osc.stopAllVoices(false);
    osc.setParameter(Dvk::DvkOsc::kFadeIn, 0.0f);
    play(69);
    const std::vector<float> plain = render(1200);
    for (size_t i = 0; i < 1200; i += 50) {
        const float gain = i < 600 ? static_cast<float>(i) / 600.0f : 1.0f;
        EXPECT_NEAR(faded[i], plain[i] * gain, 1e-4f) << i;
    }
}

TEST(SingleCycleInterpolation, ModesAreExactForTheirPolynomials) {
    // Values of a quartic at 0..15, read between samples 6 and 9 (no wrap involved).
    std::vector<float> y(16);
    auto quartic = [](double x) { return 0.001 * x * x * x * x - 0.02 * x * x * x + 0.1 * x * x - 0.3 * x + 1.0; };
    auto line = [](double x) { return 0.25 * x - 1.0; };
    std::vector<float> l(16);
    for (int i = 0; i < 16; ++i) {
        y[static_cast<size_t>(i)] = static_cast<float>(quartic(i));
        l[static_cast<size_t>(i)] = static_cast<float>(line(i));
    }
    for (double p : {6.0, 6.25, 7.5, 8.875}) {
        EXPECT_EQ(Interp::read<Interp::kNone>(y.data(), 15, p), y[static_cast<size_t>(p)]);
        EXPECT_NEAR(Interp::read<Interp::kLinear>(l.data(), 15, p), line(p), 1e-5);
        EXPECT_NEAR(Interp::read<Interp::kSixPoint>(y.data(), 15, p), quartic(p), 2e-5) << p;
    }
    // The four-point cubic passes through the samples and the midpoints of a line. Its slope at
    // each sample is y1 - y_-1, twice the central difference: a quarter of the way along a line
    // of slope 0.25 it reads 2/64 - 3/16 + 1/2 = 0.34375 of a step past the sample, where a cubic
    // with the central differences as slopes reads the line itself (0.25).
    for (double p : {6.0, 7.0, 6.5, 8.5})
        EXPECT_NEAR(Interp::read<Interp::kCubic>(l.data(), 15, p), line(p), 1e-5) << p;
    EXPECT_NEAR(Interp::read<Interp::kCubic>(l.data(), 15, 6.25), line(6.0) + 0.34375 * 0.25, 1e-6);
    EXPECT_NEAR(Interp::read<Interp::kCubic>(y.data(), 15, 7.0), y[7], 1e-6);
    // Linear reading of the quartic is not exact between samples: the modes differ.
    EXPECT_GT(std::fabs(Interp::read<Interp::kLinear>(y.data(), 15, 7.5) - quartic(7.5)), 1e-4);
    // Indices wrap with the mask.
    EXPECT_EQ(Interp::read<Interp::kNone>(y.data(), 15, 17.0), y[1]);
    EXPECT_NEAR(Interp::read<Interp::kLinear>(y.data(), 15, 15.5), 0.5f * (y[15] + y[0]), 1e-6f);
}

uint32_t bitsOf(float v) {
    uint32_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    return bits;
}

// Eight positions read at once (the AVX form), the vectors kept inside the AVX function.
template <int32_t M>
ZORV_WIDE_LANES_TARGET void readEightPositions(const float* y, const float* positions, float* out) {
    Halvern::Dsp::WideFloatLanes p, v;
    std::memcpy(&p, positions, sizeof p);
    Interp::readLanes<M>(y, 15, p, v);
    std::memcpy(out, &v, sizeof v);
}

template <int32_t M>
void expectLaneReadsAreSingleReads(const std::vector<float>& y, Halvern::Dsp::FloatLanes p,
                                   Halvern::Dsp::FloatLanes q) {
    Halvern::Dsp::FloatLanes four;
    Interp::readLanes<M>(y.data(), 15, p, four);
    for (int s = 0; s < 4; ++s)
        ASSERT_EQ(bitsOf(four[s]), bitsOf(Interp::read<M>(y.data(), 15, p[s])))
            << "mode " << M << " position " << p[s];
    if (!Halvern::Dsp::wideLanesAvailable())
        return;
    float positions[8], eight[8];
    std::memcpy(positions, &p, sizeof p);
    std::memcpy(positions + 4, &q, sizeof q);
    readEightPositions<M>(y.data(), positions, eight);
    for (int s = 0; s < 8; ++s)
        ASSERT_EQ(bitsOf(eight[s]), bitsOf(Interp::read<M>(y.data(), 15, positions[s])))
            << "mode " << M << " position " << positions[s] << " (eight at once)";
}

TEST(SingleCycleInterpolation, FourOrEightPositionsAtOnceGiveTheSingleReadsBitForBit) {
    std::vector<float> y(16);
    for (size_t i = 0; i < y.size(); ++i)
        y[i] = std::sin(0.7f * static_cast<float>(i)) * 0.9f + 0.01f * static_cast<float>(i);
    // Inside the table, near both ends (taps wrap), and beyond the table (indices masked).
    const Halvern::Dsp::FloatLanes cases[] = {
        {6.25f, 7.5f, 8.875f, 9.0f}, {0.0f, 0.5f, 1.75f, 15.9f}, {14.2f, 13.01f, 12.99f, 2.5f}, {17.5f, 31.75f, 5.5f, 20.0f}};
    // Eight at once: each case beside each (one half wrapping, the other not, and both alike).
    for (const Halvern::Dsp::FloatLanes& p : cases) {
        for (const Halvern::Dsp::FloatLanes& q : cases) {
            expectLaneReadsAreSingleReads<Interp::kNone>(y, p, q);
            expectLaneReadsAreSingleReads<Interp::kLinear>(y, p, q);
            expectLaneReadsAreSingleReads<Interp::kCubic>(y, p, q);
            expectLaneReadsAreSingleReads<Interp::kSixPoint>(y, p, q);
        }
    }
}

TEST_F(SingleCycleVoice, OneLaneKernelsAddThePerSampleFormulaBitForBit) {
    // The one-lane kernels without feedback step the phase four samples at a time and read four;
    // the per-sample formula (smoothed phase offset, phase step and wraps, read, 0 + output,
    // gain x ramp x mix) is the reference. A moving smoother, a settled one above or below 0, a
    // running ramp, block lengths that are no multiple of four or longer than one chunk, phases
    // and positions that wrap inside a group of four, a falling phase and one starting beyond the
    // table. Both widths of the reads (eight samples a step where the processor has AVX).
    loadCosine();
    ScVoice* voice = play(69);
    updatePitches();
    float gainLeft = 0.0f, gainRight = 0.0f;
    voice->computeLevelAndPan(gainLeft, gainRight);
    struct Case { double phase; double increment; bool settled; float target; };
    const Case cases[] = {{2040.5, 37.3, false, -0.4f}, {2040.5, 37.3, true, 0.3f}, {2040.5, 37.3, true, -0.4f},
                          {3.5, -11.7, false, -0.4f}, {4100.25, 5.5, true, 0.3f}};
    for (const Case& c : cases) {
        for (int mode = 0; mode < 4; ++mode) {
            for (bool fading : {false, true}) {
                for (int frames : {3, 67, 203})
                for (bool wide : {false, true}) {
                    if (wide && !Halvern::Dsp::wideLanesAvailable())
                        continue;
                    voice->wideReads = wide;
                    voice->lanePhases = {c.phase, 0.0, 0.0, 0.0};
                    voice->laneIncrements = {c.increment, 0.0, 0.0, 0.0};
                    voice->laneOutputs = {};
                    voice->phaseSmoother = {0.97f, c.settled ? c.target : 0.1f, c.target, 1e-6f, c.settled};
                    voice->fadeInRemaining = fading ? 150 : 0;
                    voice->fadeInGain = fading ? 0.25f : 1.0f;
                    voice->fadeInStep = 0.004f;
                    voice->fadeInTarget = 1.0f;
                    Dvk::Osc::WavetableDefinitionSlot::Reader reader(osc.definition);
                    voice->table = reader->getTableForNote(69);
                    const float* y = voice->table->samples();
                    const auto mask = static_cast<uint32_t>(voice->table->mask);
                    const double size = voice->table->sizeAsDouble;

                    std::vector<float> l(static_cast<size_t>(frames), 0.125f), r(l);
                    std::vector<float> refL(l), refR(l);
                    double phase = c.phase;
                    float current = voice->phaseSmoother.current, gain = voice->fadeInGain, out = 0.0f;
                    for (int i = 0; i < frames; ++i) {
                        if (!c.settled)
                            current = c.target + (current - c.target) * 0.97f;
                        const float g = gain;
                        if (fading && i < 150)
                            gain = i == 149 ? 1.0f : gain + 0.004f;
                        phase += c.increment;
                        double position = static_cast<double>(current) * size + phase;
                        position += position < 0.0 ? size : position >= size ? -size : 0.0;
                        phase += phase < 0.0 ? size : phase >= size ? -size : 0.0;
                        out = Interp::read(mode, y, mask, position);
                        const float mix = 0.0f + out;
                        refL[static_cast<size_t>(i)] += gainLeft * g * mix;
                        refR[static_cast<size_t>(i)] += gainRight * g * mix;
                    }
                    ASSERT_TRUE(ScVoice::selectKernel(mode, false, fading)(*voice, l.data(), r.data(), frames));
                    voice->table = nullptr;
                    for (size_t i = 0; i < l.size(); ++i) {
                        ASSERT_EQ(bitsOf(l[i]), bitsOf(refL[i])) << "phase " << c.phase << " increment " << c.increment
                                                                 << " mode " << mode << " fading " << fading
                                                                 << " frames " << frames << " wide " << wide
                                                                 << " sample " << i;
                        ASSERT_EQ(bitsOf(r[i]), bitsOf(refR[i])) << i;
                    }
                    EXPECT_EQ(voice->lanePhases[0], phase);
                    EXPECT_EQ(voice->laneOutputs[0], out);
                }
            }
        }
    }
}

TEST_F(SingleCycleVoice, InterpolationModeComesFromTheSettings) {
    struct Case { const char* settings; int mode; };
    const Case cases[] = {
        {"{}", 1},
        {R"({"highQuality":true})", 3},
        {R"({"highQuality":false})", 1},
        {R"({"highQuality":true,"interpolationMode":2})", 2},
        {R"({"interpolationMode":0})", 0},
        {R"({"interpolationMode":9})", 3},    // no kernel beyond 3: the nearest mode
        {R"({"interpolationMode":-4})", 0},
    };
    for (const Case& c : cases) {
        loadCosine(c.settings);
        EXPECT_EQ(osc.getInterpolationMode(), c.mode) << c.settings;
        ScVoice* voice = play(60);
        EXPECT_EQ(voice->interpolationMode, c.mode) << c.settings;
        osc.stopAllVoices(false);
    }
}

TEST_F(SingleCycleVoice, AllKernelsOfAModeAgree) {
    // With four identical lanes the unison kernels give the single-lane output; with a ramp
    // that stays at gain 1 the fading kernels give the plain one.
    loadCosine();
    ScVoice* voice = play(66);
    updatePitches();
    for (int mode = 0; mode < 4; ++mode) {
        std::vector<std::vector<float>> outs;
        for (bool unison : {false, true}) {
            for (bool fading : {false, true}) {
                voice->lanePhases = {};
                voice->laneOutputs = {};
                voice->fadeInRemaining = fading ? 1000 : 0;
                voice->fadeInGain = 1.0f;
                voice->fadeInStep = 0.0f;
                voice->fadeInTarget = 1.0f;
                Dvk::Osc::WavetableDefinitionSlot::Reader reader(osc.definition);
                voice->table = reader->getTableForNote(66);
                std::vector<float> l(256), r(256);
                ASSERT_TRUE(ScVoice::selectKernel(mode, unison, fading)(*voice, l.data(), r.data(), 256));
                voice->table = nullptr;
                outs.push_back(l);
            }
        }
        ASSERT_GT(peak(outs[0]), 0.1f);
        for (size_t k = 1; k < outs.size(); ++k)
            for (size_t i = 0; i < 256; ++i)
                ASSERT_NEAR(outs[k][i], outs[0][i], 1e-6f) << "mode " << mode << " kernel " << k << " sample " << i;
    }
}


} // namespace
} // namespace zorv::test
