// ModernAnalogV2's voices: start (pitch, velocity, phase, glide, unison delay, modulator start),
// the control tick (matrix depth, modulation classes, slope and spike envelopes) and rendering
// (engine rates, aliasing against oversampling, end of a voice, unison delay, feedback timing,
// stealing through a declick tail).
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;
using Rig = zorv::test::InstrumentRig<ModernAnalogV2>;
namespace R = ModernAnalogRows;
namespace M = ModernAnalogMod;

float option(int index, int count) {
    return static_cast<float>(index) / static_cast<float>(count - 1);
}

// A change of the voice layout (unison, play mode) drops the voices in the next block: let it
// pass before playing.
void settle(Rig& rig) {
    rig.render(32, 32);
    rig.clear();
}

ModernAnalogV2Voice& newest(Rig& rig) {
    return *rig.instrument->voiceState(rig.instrument->getVoices());
}

// A matrix-1 slot: source, destination, depth (normalised), control source and amount.
void setSlot(ModernAnalogV2& synth, int slot, int source, int destination, float depth, int control = 0,
             float amount = 0.5f) {
    const int base = R::kMatrix1;
    for (int g = 0; g < 3; ++g)
        synth.setParameter(base + g, 1.0f);
    synth.setParameter(base + 3 + slot, 1.0f);
    synth.setParameter(base + 23 + slot, option(source, 33));
    synth.setParameter(base + 43 + slot, depth);
    synth.setParameter(base + 63 + slot, option(destination, 69));
    synth.setParameter(base + 83 + slot, option(control, 18));
    synth.setParameter(base + 103 + slot, amount);
}

double measuredPitch(float rate, int note) {
    Rig rig(rate);
    rig.noteOn(note);
    rig.render(static_cast<int>(rate * 0.3f));
    const std::vector<float> tail(rig.left.begin() + static_cast<long>(rate * 0.1f), rig.left.end());
    return zorv::test::PitchMeter(rate).measure(tail.data(), tail.size()).hz;
}

TEST(ModernAnalogVoice, SawOnNote69MeasuresA440AtEveryRate) {
    // 96 kHz runs the engine at 48 kHz and interpolates; 192 kHz is rendered as it is.
    for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        EXPECT_NEAR(measuredPitch(rate, 69), 440.0, 0.5) << rate;
    Rig high(192000.0f);
    EXPECT_FALSE(high.instrument->isResampled());
}

// Energy outside the harmonics of a 3520 Hz saw (an exact number of cycles in the window).
double aliasShare(int oversamplingOption, int note = 105) {
    Rig rig(48000.0f);
    rig.instrument->setParameter(R::kOversampling, option(oversamplingOption, 4));
    rig.noteOn(note);
    rig.render(9600);
    const int n = 4800;
    const float* x = rig.left.data() + 4800;
    double harmonic = 0.0, other = 0.0;
    for (int bin = 1; bin < n / 2; ++bin) {
        std::complex<double> sum = 0.0;
        const double w = -2.0 * 3.14159265358979 * bin / n;
        for (int i = 0; i < n; ++i)
            sum += static_cast<double>(x[i]) * std::polar(1.0, w * i);
        (bin % (note == 105 ? 352 : 704) == 0 ? harmonic : other) += std::norm(sum);
    }
    return other / harmonic;
}

TEST(ModernAnalogVoice, FourTimesOversamplingAliasesLeast) {
    // Measured at 3520 / 7040 Hz: 0.043 / 0.40 % of the energy off the harmonics at 1x, 0.012 /
    // 0.053 % at 4x. 2x gives 3.9 / 9.0 %: its decimation set's second phase is nearly zero, so
    // the images between 24 and 48 kHz fold back almost at full level; that is how its 2x mode
    // sounds, and the check keeps it there (a real 2x low-pass would fall below 1x).
    for (int note : {105, 117}) {
        const double one = aliasShare(1, note), two = aliasShare(2, note), four = aliasShare(3, note);
        EXPECT_GT(two, 5.0 * one) << note;
        EXPECT_GT(one, 1.2 * four) << note;
        EXPECT_LT(four, 0.001) << note;
    }
}

// The editor's scope: null without a voice; then one cycle of the display voice's oscillator 1
// (a saw, halved) over 400 points, with its one falling edge; the answer stays until a newer
// cycle is finished.
TEST(ModernAnalogVoice, ScopeTraceHoldsOneCycleOfTheDisplayVoice) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    int64_t size = -1;
    rig.render(64);
    EXPECT_EQ(synth.getProperty(1102, size), nullptr);
    rig.noteOn(69);
    rig.render(4800, 64);
    const auto* points = static_cast<const float*>(synth.getProperty(1102, size));
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(size, 1600);
    const std::vector<float> trace(points, points + 400);
    // The falling edge spans a few samples (several points each): count runs of steep descent.
    int edges = 0;
    bool falling = false;
    for (size_t i = 1; i < trace.size(); ++i) {
        const bool steep = trace[i] - trace[i - 1] < -0.05f;
        edges += steep && !falling ? 1 : 0;
        falling = steep;
    }
    EXPECT_EQ(edges, 1);
    EXPECT_LT(*std::min_element(trace.begin(), trace.end()), -0.3f);
    EXPECT_GT(*std::max_element(trace.begin(), trace.end()), 0.3f);
    EXPECT_LE(*std::max_element(trace.begin(), trace.end()), 1.0f);
    // Asked again before another block: the same cycle.
    points = static_cast<const float*>(synth.getProperty(1102, size));
    EXPECT_TRUE(std::equal(trace.begin(), trace.end(), points));
    rig.noteOff(69);
    rig.render(48000, 512);
    EXPECT_EQ(synth.getProperty(1102, size), nullptr);
}

// Unread, the scope is not written: after two seconds of a note without a query both traces
// still answer the zeros they started with. A query brings them back: a fifth of a second later
// each holds a cycle of its oscillator (oscillator 2 renders for its trace, heard or not).
TEST(ModernAnalogVoice, ScopeTracesAreWrittenOnlyWhileRead) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    rig.noteOn(57);
    rig.render(96000, 64);
    int64_t size = -1;
    for (uint64_t id : {1102u, 1103u}) {
        const auto* points = static_cast<const float*>(synth.getProperty(id, size));
        ASSERT_NE(points, nullptr);
        EXPECT_TRUE(std::all_of(points, points + 400, [](float p) { return p == 0.0f; })) << id;
    }
    rig.render(9600, 64);
    for (uint64_t id : {1102u, 1103u}) {
        const auto* points = static_cast<const float*>(synth.getProperty(id, size));
        ASSERT_NE(points, nullptr);
        const auto [low, high] = std::minmax_element(points, points + 400);
        EXPECT_LT(*low, -0.1f) << id;
        EXPECT_GT(*high, 0.1f) << id;
    }
}

// A voice the display does not watch leaves oscillator 2 out while nothing carries it; every
// way it can be heard must bring it back. Two notes are played in both orders: the display
// watches the newer one, so in each order the other voice is the unwatched one, and a route
// the voice forgot would make the two renders differ (the voices are otherwise independent
// and their sum does not depend on their order).
TEST(ModernAnalogVoice, OscillatorTwoPlaysThroughEveryRouteInAnUnwatchedVoice) {
    struct Route {
        const char* name;
        int row;
        float value;
        int secondRow = -1;
        float secondValue = 0.0f;
    };
    const Route routes[] = {
        {"level", R::kLevel2, 0.7f},
        {"sub", R::kSub2, 0.7f},
        {"ring", R::kRingMod, 0.7f},
        {"filter 1 reads oscillator 2", R::kFilter1Input, option(9, 11)},
        {"filter 1 reads the ring", R::kFilter1Input, option(7, 11)},
        {"filter 2 reads sub 2", R::kFilter2Input, option(10, 11)},
        {"post sine 2", R::kPostSelect, option(1, 3), R::kPostLevel, 0.7f},
        {"post ring", R::kPostSelect, option(2, 3), R::kPostLevel, 0.7f},
    };
    auto play = [](const Route& route, int first, int second) {
        Rig rig(48000.0f);
        rig.instrument->setParameter(R::kShape2, option(1, 20)); // square: unlike oscillator 1's saw
        rig.instrument->setParameter(R::kTune2, 0.6f);
        rig.instrument->setParameter(route.row, route.value);
        if (route.secondRow >= 0)
            rig.instrument->setParameter(route.secondRow, route.secondValue);
        settle(rig);
        rig.noteOn(first);
        rig.noteOn(second);
        rig.render(2048, 256);
        return rig.left;
    };
    for (const Route& route : routes) {
        const std::vector<float> forward = play(route, 48, 67);
        const std::vector<float> backward = play(route, 67, 48);
        ASSERT_EQ(forward.size(), backward.size());
        double energy = 0.0, difference = 0.0;
        for (size_t i = 0; i < forward.size(); ++i) {
            energy += static_cast<double>(forward[i]) * forward[i];
            difference += std::pow(static_cast<double>(forward[i]) - backward[i], 2.0);
        }
        EXPECT_GT(energy, 1.0) << route.name;
        EXPECT_LT(difference, 1e-10 * energy) << route.name;
    }
}

TEST(ModernAnalogVoice, NoiseAndPostSinePlayThroughEveryRoute) {
    // The oscillators render their noise and second sine only while something reads them: each
    // route that reads one must sound different from the same patch with that source switched
    // off ("NoiseOn", "PostOn"), also when the route opens during the note.
    struct Route {
        const char* name;
        int row;
        float value;
        int secondRow = -1;
        float secondValue = 0.0f;
        bool midNote = false;
    };
    const Route routes[] = {
        {"noise level", R::kNoise, 0.7f},
        {"noise level raised mid-note", R::kNoise, 0.7f, -1, 0.0f, true},
        {"filter 1 reads the noise", R::kFilter1Input, option(8, 11)},
        {"filter 2 reads the noise", R::kFilter2Input, option(8, 11)},
        {"stereo noise", R::kNoise, 0.7f, R::kNoiseStereo, 1.0f},
        {"post sine 1", R::kPostLevel, 0.7f},
        {"post sine 2", R::kPostSelect, option(1, 3), R::kPostLevel, 0.7f},
        {"post sine 1 raised mid-note", R::kPostLevel, 0.7f, -1, 0.0f, true},
    };
    auto play = [](const Route& route, bool sourceOn) {
        Rig rig(48000.0f);
        const bool noise = route.name[0] != 'p';
        rig.instrument->setParameter(noise ? R::kNoiseOn : R::kPostOn, sourceOn ? 1.0f : 0.0f);
        rig.instrument->setParameter(R::kTune2, 0.6f);
        if (!route.midNote)
            rig.instrument->setParameter(route.row, route.value);
        if (route.secondRow >= 0)
            rig.instrument->setParameter(route.secondRow, route.secondValue);
        settle(rig);
        rig.noteOn(48);
        rig.render(2048, 256);
        if (route.midNote)
            rig.instrument->setParameter(route.row, route.value);
        rig.render(2048, 256);
        return std::make_pair(std::vector<float>(rig.left.begin() + 2560, rig.left.end()),
                              std::vector<float>(rig.right.begin() + 2560, rig.right.end()));
    };
    for (const Route& route : routes) {
        const auto on = play(route, true);
        const auto off = play(route, false);
        // Each channel on its own (stereo noise differs on the right).
        for (int channel = 0; channel < 2; ++channel) {
            const std::vector<float>& a = channel == 0 ? on.first : on.second;
            const std::vector<float>& b = channel == 0 ? off.first : off.second;
            ASSERT_EQ(a.size(), b.size());
            double energy = 0.0, difference = 0.0;
            for (size_t i = 0; i < a.size(); ++i) {
                energy += static_cast<double>(a[i]) * a[i];
                difference += std::pow(static_cast<double>(a[i]) - b[i], 2.0);
            }
            EXPECT_GT(difference, 1e-3 * energy) << route.name << " channel " << channel;
        }
    }
}

// A centred voice works out its filters, feedback path and drive on one channel while both
// channels' inputs are the same; panned off centre mid-note, the channels part and each must go
// on from the state it would have had. Panned left and panned as far right, the two renders must
// mirror each other exactly (the voice treats its channels alike), with the feedback and the
// drive (before and after the filters) in the path (to a few ulps: the voice's arithmetic is
// not mirror-exact).
TEST(ModernAnalogVoice, ChannelsThatPartMidNoteMirrorEachOther) {
    for (const bool drivePre : {false, true}) {
        auto play = [drivePre](float pan) {
            fastRandomSetState(4321);
            Rig rig(48000.0f);
            ModernAnalogV2& synth = *rig.instrument;
            synth.setParameter(R::kFiltFdbkOn, 1.0f);
            synth.setParameter(R::kFiltFdbk, 0.4f);
            synth.setParameter(R::kMixerDrive, 0.7f);
            synth.setParameter(R::kMixerDrivePost, drivePre ? 0.0f : 1.0f);
            synth.setParameter(R::kFilter1Reso, 0.5f);
            settle(rig);
            rig.noteOn(45);
            rig.render(1000, 100);
            synth.setParameter(R::kPan1, pan);
            rig.render(3000, 100);
            return std::make_pair(rig.left, rig.right);
        };
        const auto [leftPanned, rightPannedLeft] = play(0.25f);
        const auto [leftPannedRight, rightPanned] = play(0.75f);
        ASSERT_EQ(leftPanned.size(), rightPanned.size());
        double difference = 0.0;
        for (size_t i = 0; i < leftPanned.size(); ++i) {
            // The voice's arithmetic is not mirror-exact to the last bit (a few ulps part).
            ASSERT_NEAR(leftPanned[i], rightPanned[i], 1e-6f) << drivePre << " at " << i;
            ASSERT_NEAR(rightPannedLeft[i], leftPannedRight[i], 1e-6f) << drivePre << " at " << i;
            difference += std::fabs(leftPanned[i] - rightPannedLeft[i]);
        }
        EXPECT_GT(difference, 1.0) << drivePre; // the channels did part
    }
}

TEST(ModernAnalogVoice, VelocityGain) {
    struct Case {
        float veloToAmp;
        int velocity;
        float gain;
    };
    for (const Case& c : {Case{0.0f, 127, 1.0f}, Case{1.0f, 127, 1.0f}, Case{1.0f, 1, 0.00489f}, Case{0.0f, 1, 1.0f}}) {
        Rig rig(48000.0f);
        rig.instrument->setParameter(R::kVeloToAmp, c.veloToAmp);
        rig.noteOn(60, c.velocity);
        EXPECT_NEAR(newest(rig).velocityGain, c.gain, 2e-5f) << c.veloToAmp << " " << c.velocity;
    }
}

TEST(ModernAnalogVoice, InitPhaseAtTheTopIsRandom) {
    Rig rig(48000.0f);
    fastRandomSetState(12345);
    rig.noteOn(60);
    EXPECT_EQ(newest(rig).osc[0].getPhase(), 0.0f);
    rig.instrument->setParameter(R::kInitPhase1, 1.0f);
    rig.noteOn(62);
    const float a = newest(rig).osc[0].getPhase();
    rig.noteOn(64);
    const float b = newest(rig).osc[0].getPhase();
    EXPECT_NE(a, b);
    EXPECT_GT(a + b, 0.0f);
    rig.instrument->setParameter(R::kInitPhase1, 0.5f);
    rig.noteOn(65);
    EXPECT_NEAR(newest(rig).osc[0].getPhase(), 0.5f / 0.99f, 1e-6f);
}

TEST(ModernAnalogVoice, GlideByRateTimeZeroAndSeqLegato) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kGlideMode, option(3, 4)); // "On"
    synth.setParameter(R::kGlideTimeMode, 1.0f);     // "Rate"
    // The rate row: 99 × (0.01 / 99)^x octaves per second; 2 octaves per second.
    synth.setParameter(R::kGlideTime, std::log(2.0f / 99.0f) / std::log(0.01f / 99.0f));
    rig.noteOn(60);
    rig.noteOn(72);
    EXPECT_NEAR(newest(rig).glideTime, 0.5f, 1e-3f);
    EXPECT_FLOAT_EQ(newest(rig).pitchStart[0], 0.0f);

    // Glide time 0: the first tick is at the target.
    synth.setParameter(R::kGlideTimeMode, 0.0f);
    synth.setParameter(R::kGlideTime, 0.0f);
    rig.noteOn(84);
    rig.render(64);
    EXPECT_FLOAT_EQ(newest(rig).pitchCurrent[0], newest(rig).pitchTarget[0]);

    // "Seq-Legato" is linear whatever the shape; the shapes bend the same glide.
    EXPECT_FLOAT_EQ(ModernAnalogV2::glideCurve(0.25f, 1.0f, 0, true, 0.0f, 1.0f), 0.25f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::glideCurve(0.25f, 1.0f, 2, false, 0.0f, 1.0f), 0.0625f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::glideCurve(0.5f, 1.0f, 0, false, 0.0f, 1.0f), 1.0f - 0.0625f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::glideCurve(2.0f, 1.0f, 3, false, 0.0f, 1.0f), 1.0f);
    synth.setParameter(R::kGlideMode, option(2, 4));
    rig.noteOn(40);
    EXPECT_TRUE(newest(rig).glideLinear);
}

TEST(ModernAnalogVoice, UnisonIndexOneStartsWithoutDelay) {
    for (float randomDelay : {0.0f, 1.0f}) {
        Rig rig(48000.0f);
        ModernAnalogV2& synth = *rig.instrument;
        synth.setParameter(R::kUnison, 1.0f);
        synth.setParameter(R::kUnisonVoices, 0.0f); // 2 voices
        synth.setParameter(R::kUnisonDelay, 1.0f);
        synth.setParameter(R::kUniRandDelay, randomDelay);
        settle(rig);
        rig.noteOn(60);
        ASSERT_EQ(synth.getNumVoices(), 2);
        const ModernAnalogV2Voice& second = newest(rig);
        const ModernAnalogV2Voice& first = *synth.voiceState(synth.getVoices()->nextInUser);
        EXPECT_EQ(first.unisonIndex, 1);
        EXPECT_EQ(first.startDelay, 0);
        EXPECT_EQ(second.unisonIndex, 2);
        if (randomDelay == 0.0f)
            EXPECT_EQ(second.startDelay, 24000); // 0.5 × 1² × 48000 × position 1
        else
            EXPECT_GT(second.startDelay, 0);
    }
}

TEST(ModernAnalogVoice, FirstNoteLfoRestartsThenCopiesAndStartsFreshWithoutAVoice) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kLfo1 + 3, option(2, 4)); // "First Note"
    rig.noteOn(60);
    const float startPhase = newest(rig).lfo[0].phase;
    rig.render(4800);
    EXPECT_NE(newest(rig).lfo[0].phase, startPhase);
    const float running = newest(rig).lfo[0].phase;
    rig.noteOn(64); // held with 60: copies the running voice
    EXPECT_FLOAT_EQ(newest(rig).lfo[0].phase, running);

    // Notes held but no voice sounding: a fresh start, not a copy of nothing.
    synth.setProperty(fourCharCode("klVc"), nullptr, 0);
    synth.setProperty(fourCharCode("klVc"), nullptr, 0);
    ASSERT_EQ(synth.getNumVoices(), 0);
    rig.noteOn(67);
    EXPECT_NE(newest(rig).lfo[0].settings, nullptr);
    EXPECT_NE(newest(rig).mod[0].getIncrement(), 0.0f);
}

TEST(ModernAnalogVoice, ModulationClasses) {
    struct Case {
        int modClass;
        float x, d, s, expected;
    };
    const Case cases[] = {
        {0, 0.5f, 0.5f, 2.0f, 1.0f},    {1, 2.0f, 1.0f, 0.5f, 0.5f},   {2, 1.0f, 0.5f, 0.5f, 2.0f},
        {4, 1.0f, 1.0f, 2.0f, 2.0f},    {6, 0.5f, 1.0f, -3.0f, -1.0f}, {9, 0.3f, 0.0f, 0.9f, 0.7f},
        {9, 0.3f, 0.5f, 0.4f, 0.35f},   {8, 7.0f, 1.0f, 0.5f, 1.0f},   {8, 7.0f, 1.0f, 0.75f, 2.0f},
        {5, 0.0f, 1.0f, 1.0f, 7.6009f}, {7, 2.0f, 0.5f, -1.0f, 1.0f},  {42, 0.25f, 1.0f, 1.0f, 0.25f},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(ModernAnalogV2::applyModulation(c.modClass, c.x, c.d, c.s), c.expected, 1e-4f) << c.modClass;
    // Macro control (class 2) adds to |D|; others scale D by the control value.
    EXPECT_FLOAT_EQ(ModernAnalogV2::scaleDepth(2, 0.25f, 0.5f, 1.0f), 0.75f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::scaleDepth(2, -0.25f, 0.5f, 1.0f), -0.75f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::scaleDepth(0, 0.8f, 1.0f, 0.5f), 0.4f);
    EXPECT_FLOAT_EQ(ModernAnalogV2::scaleDepth(1, 0.8f, -1.0f, 1.0f), 0.0f);
}

TEST(ModernAnalogVoice, MatrixSlotUsesItsDepthWithoutControlSource) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    setSlot(synth, 0, M::kVelo, M::kPan, 0.75f); // D = 0.5^2.5
    rig.noteOn(60, 127);
    rig.render(64);
    EXPECT_NEAR(newest(rig).destination(M::kPan), 0.5f + std::pow(0.5f, 2.5f), 1e-5f);
    // Controlled by Macro 1 (class 2): |D| + w·E with w = macro 1 (0 at its centre) and E = 1.
    setSlot(synth, 0, M::kVelo, M::kPan, 0.75f, 1, 1.0f);
    synth.setParameter(0, 1.0f); // macro 1 = 1
    rig.noteOn(62, 127);
    rig.render(64);
    EXPECT_NEAR(newest(rig).destination(M::kPan), 1.0f, 1e-5f);
}

TEST(ModernAnalogVoice, SlopeAtItsLongestHoldsZeroAfterTheAttack) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kSlopeInitLev, 1.0f);
    synth.setParameter(R::kSlopeAtt, 0.0f);
    synth.setParameter(R::kSlope1, 0.5f);
    rig.noteOn(60);
    rig.render(32 * 10);
    EXPECT_EQ(newest(rig).slopeStage, 1);
    EXPECT_EQ(newest(rig).source(M::kSlope), 0.0f);
    synth.setParameter(R::kSlope1, 1.0f); // upward
    rig.render(32 * 100);
    EXPECT_GT(newest(rig).source(M::kSlope), 0.0f);
}

TEST(ModernAnalogVoice, SpikeEnvelopeEndsAfterItsOscillatorCycles) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kSpikeEnvMode, 0.5f);                             // "Osc 1"
    synth.setParameter(R::kSpikeEnvTime, std::log(8.0f) / std::log(32.0f)); // 2 periods
    rig.noteOn(69);
    // 2 cycles of 440 Hz are 218 samples.
    rig.render(160, 32);
    EXPECT_GT(newest(rig).source(M::kSpike), 0.0f);
    rig.render(96, 32);
    EXPECT_EQ(newest(rig).source(M::kSpike), 0.0f);
}

TEST(ModernAnalogVoice, AVoiceEndingInABlockRendersItThenIsRetired) {
    Rig rig(48000.0f);
    rig.noteOn(60);
    rig.render(2048);
    rig.send(zorv::test::EventRecordBuilder::note(0x80, 60, 128)); // fast
    int blocks = 0;
    while (rig.activeVoices() > 0 && blocks < 100) {
        rig.clear();
        rig.render(512);
        ++blocks;
    }
    ASSERT_LT(blocks, 100);
    EXPECT_EQ(rig.instrument->getNumVoices(), 0);
    EXPECT_NE(rig.left[0], 0.0f); // the last block was still rendered
    rig.clear();
    rig.render(512);
    for (float s : rig.left)
        EXPECT_EQ(s, 0.0f);
}

TEST(ModernAnalogVoice, AVoiceInItsUnisonDelayIsSilentAndFrozen) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kUnison, 1.0f);
    synth.setParameter(R::kUnisonVoices, 0.0f);
    synth.setParameter(R::kUnisonDelay, 1.0f);
    synth.setParameter(R::kLevel1, 0.7f);
    settle(rig);
    rig.noteOn(60);
    ModernAnalogV2Voice& delayed = newest(rig);
    ASSERT_EQ(delayed.unisonIndex, 2);
    // Only the delayed voice sounds: the other is killed.
    Q6Voice* other = synth.getVoices()->nextInUser;
    synth.stopVoiceWithTail(other, nullptr);
    rig.render(4096);
    for (float s : rig.left)
        EXPECT_EQ(s, 0.0f);
    EXPECT_TRUE(delayed.firstTick);
    EXPECT_EQ(delayed.env[1].stage(), 0);
    EXPECT_EQ(delayed.startDelay, 24000 - 4096);
}

TEST(ModernAnalogVoice, PostMixFeedbackIsOneSampleLate) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kFiltFdbkOn, 1.0f);
    synth.setParameter(R::kFiltFdbk, 0.3f);
    synth.setParameter(R::kFiltFdbkFilt, 1.0f); // "Post Mix"
    synth.setParameter(R::kFiltFdbkInv, 1.0f);
    rig.noteOn(60);
    ModernAnalogV2Voice& voice = newest(rig);
    float previous = 0.0f;
    for (int i = 0; i < 200; ++i) {
        rig.render(1, 1);
        EXPECT_EQ(voice.feedbackInL, -previous) << i;
        previous = voice.postL;
    }
    EXPECT_NE(previous, 0.0f);
}

TEST(ModernAnalogVoice, StealingFadesThroughATailWithoutAStep) {
    Rig rig(48000.0f);
    ModernAnalogV2& synth = *rig.instrument;
    synth.setParameter(R::kPolyphonie, 0.0f);         // 2 voices
    synth.setParameter(R::kEnvelopes + 10 + 1, 0.5f); // Env2 attack: the new voice starts quiet
    rig.noteOn(48);
    rig.noteOn(55);
    rig.render(48000);
    const float last = rig.left.back();
    rig.noteOn(62); // steals one
    EXPECT_EQ(synth.getNumVoices(), 2);
    bool fed = false;
    for (int t = 0; t < 14; ++t)
        fed = fed || !synth.getTail(t).silent;
    EXPECT_TRUE(fed);
    rig.clear();
    rig.render(512);
    const float peak = 0.5f;
    EXPECT_LT(std::fabs(rig.left[0] - last), 0.1f * peak);
}

} // namespace ZORV_TEST_FILE
