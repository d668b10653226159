// Measured behaviour of the analogue polysynth: LFO rates as pitch tracks, transport alignment,
// envelope times on the RMS envelope, the free route's destinations, the controller routes
// compared with the rows they stand in for, the quad spread in a long spectrum and hard sync.
#include "dsp/parts/voice/VoiceUserFrame.h"

#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;
using zorv::test::PitchMeter;

// Oscillator 1 alone, no doubling, no LFO.
void measuredPlainTone(AnaloguePolyRig& rig) {
    rig.set(25, 0.0f);
    rig.set(3, 0.0f);
    rig.set(49, 0.0f);
}

double measuredPitch(const std::vector<float>& x, size_t from, size_t count, double rate) {
    PitchMeter::Options options;
    options.minHz = 100.0;
    options.maxHz = 3000.0;
    const PitchMeter::Result r = PitchMeter(rate, options).measure(x.data() + from, count);
    return r.valid ? r.hz : 0.0;
}

double measuredRms(const std::vector<float>& x, size_t from, size_t to) {
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return std::sqrt(sum / static_cast<double>(to - from));
}

// RMS over consecutive windows of `window` samples.
std::vector<double> measuredEnvelope(const std::vector<float>& x, size_t window) {
    std::vector<double> out;
    for (size_t i = 0; i + window <= x.size(); i += window)
        out.push_back(measuredRms(x, i, i + window));
    return out;
}

// Time constant of a one-pole step for a TIME row value at one tick per millisecond:
// c = 1 - exp(-e^L / 44100) per tick, so the level falls by e in 44100 / e^L ticks.
double measuredTimeConstantSeconds(float v, float rate) {
    const double y = 2.0 * v - 1.0;
    const double l = 5.7564626 * (1.0 - y * std::fabs(y));
    const double ticks = 44100.0 / std::exp(l);
    return ticks * static_cast<int>(0.001f * rate) / rate;
}

// Mean period (in samples) of a pitch track's cycles, from its upward crossings of its mean.
double measuredTrackPeriod(const std::vector<double>& track, double hop) {
    double mean = 0.0;
    for (double v : track)
        mean += v;
    mean /= static_cast<double>(track.size());
    std::vector<double> crossings;
    for (size_t i = 1; i < track.size(); ++i)
        if (track[i - 1] < mean && track[i] >= mean)
            crossings.push_back((static_cast<double>(i - 1) + (mean - track[i - 1]) / (track[i] - track[i - 1])) * hop);
    if (crossings.size() < 2)
        return 0.0;
    return (crossings.back() - crossings.front()) / static_cast<double>(crossings.size() - 1);
}

TEST(AnaloguePolyMeasured, SyncedLfoFollowsTheTempoInThePitchTrack) {
    struct Case {
        float rateRow; // "1/4" and "8/4"
        double cycleSeconds;
        int seconds, hop;
    };
    for (const Case c : {Case{10.0f / 19.0f, 0.5, 3, 441}, Case{0.0f, 4.0, 13, 2205}}) {
        AnaloguePolyRig rig;
        measuredPlainTone(rig);
        rig.set(48, 0.25f); // LFO 1 to "Pitch"
        rig.set(49, 0.3f);  // about one semitone each way
        rig.set(51, 1.0f);  // synced
        rig.set(52, c.rateRow);
        rig.noteOn(69);
        rig.render(c.seconds * 44100);
        std::vector<double> track;
        for (size_t i = 0; i + 1024 <= rig.left.size(); i += static_cast<size_t>(c.hop)) {
            const double hz = measuredPitch(rig.left, i, 1024, rig.rate());
            ASSERT_GT(hz, 0.0) << i;
            track.push_back(std::log2(hz));
        }
        const double expected = c.cycleSeconds * rig.rate();
        EXPECT_NEAR(expected, measuredTrackPeriod(track, c.hop), expected * 0.001) << c.rateRow;
    }
}

// A voice's LFO runs at the rate of the synth-wide LFO it took its phase from, so a voice held
// for many seconds stays in step with one started late (44.1 kHz: a tick is 44 samples, not
// one millisecond).
TEST(AnaloguePolyMeasured, LongHeldVoicesStayInStepWithTheSynthWideLfo) {
    for (const bool synced : {false, true}) {
        AnaloguePolyRig rig;
        rig.set(51, synced ? 1.0f : 0.0f);
        rig.set(52, synced ? 1.0f : 0.8f); // "1/32" (16 Hz at 120 bpm), or 12.8 Hz free
        rig.set(53, 2.0f / 6.0f);          // "Saw Up"
        // The host's song position moves on with every block, as the synced LFO expects.
        auto play = [&rig](int blocks) {
            for (int b = 0; b < blocks; ++b) {
                rig.render(441, 441);
                rig.stream.advance(441);
            }
        };
        rig.noteOn(60);
        play(1000);
        rig.noteOn(64);
        play(10);
        Q6Voice* newer = rig.instrument->getVoices();
        ASSERT_NE(nullptr, newer);
        ASSERT_NE(nullptr, newer->nextInUser);
        const float a = voiceState<AnaloguePolyVoice>(newer)->getLfoValue(0);
        const float b = voiceState<AnaloguePolyVoice>(newer->nextInUser)->getLfoValue(0);
        // Phases -1..1 wrap: compare on the circle. The voices tick at different samples, so
        // they may stand up to one tick's step (about 0.03 here) apart.
        const float d = std::fabs(a - b);
        EXPECT_LT(std::min(d, 2.0f - d), 0.04f) << synced;
    }
}

// A transport start, or a jump of more than 1.5 beats, moves the free synth-wide LFO to the
// song position and every voice's synced LFO to its place in the bar.
TEST(AnaloguePolyMeasured, TransportAlignsTheLfos) {
    struct Case {
        int flags;
        double value;
        bool aligns;
    };
    for (const Case c :
         {Case{4, 0.0, true}, Case{8, 2.0, true}, Case{8, -3.0, true}, Case{8, 1.0, false}, Case{2, 0.0, false}}) {
        AnaloguePolyRig rig;
        rig.set(51, 1.0f);          // LFO 1 synced
        rig.set(52, 10.0f / 19.0f); // "1/4": one beat per cycle
        rig.set(53, 2.0f / 6.0f);   // "Saw Up": the value is the phase
        rig.set(61, 0.7f);          // LFO 2 free
        rig.noteOn(60);
        rig.render(1000);
        const float freePhaseBefore = rig.instrument->getGlobalLfoPhase(1);
        rig.stream.songPosition = 5.25;
        rig.instrument->update(c.flags, c.value);
        rig.render(44); // exactly one control tick
        const float lfo1 = rig.voice().getLfoValue(0);
        const double p = 5.25 * rig.stream.samplesPerBeat;
        const double rate2 = (19.99 * 0.7 * 0.7 + 0.01) * 2.0 / rig.rate();
        const double aligned = std::fmod(rate2 * p, 2.0);
        const float freePhase = rig.instrument->getGlobalLfoPhase(1);
        if (c.aligns) {
            EXPECT_NEAR(-0.5f, lfo1, 1e-4f) << c.flags << " " << c.value;
            EXPECT_NEAR(std::fmod(aligned + 44.0 * rate2, 2.0), freePhase, 1e-3) << c.flags << " " << c.value;
        } else {
            EXPECT_GT(std::fabs(lfo1 + 0.5f), 0.2f) << c.flags << " " << c.value;
            EXPECT_NEAR(std::fmod(freePhaseBefore + 44.0 * rate2, 2.0), freePhase, 1e-3) << c.flags;
        }
    }
}

// Amplifier attack, decay and release measured on the RMS envelope of a steady tone.
TEST(AnaloguePolyMeasured, AmplifierEnvelopeTimesFollowTheirRows) {
    struct Case {
        int row;
        float value;
    };
    constexpr size_t kWindow = 401; // four periods of A4
    for (const Case c :
         {Case{39, 0.0f}, Case{39, 0.45f}, Case{40, 0.5f}, Case{40, 0.4f}, Case{42, 0.5f}, Case{42, 0.6f}}) {
        AnaloguePolyRig rig;
        measuredPlainTone(rig);
        rig.set(41, c.row == 40 ? 0.0f : 1.0f); // decay falls to silence; else hold full level
        rig.set(c.row, c.value);
        rig.noteOn(69);
        rig.render(44100);
        rig.noteOff(69);
        rig.render(c.row == 42 ? 88200 : 0);
        const std::vector<double> env = measuredEnvelope(rig.left, kWindow);
        const double tau = measuredTimeConstantSeconds(c.value, rig.rate());
        if (c.row == 39) {
            // Attack approaches 1.5 at half the one-pole rate and stops at 1.
            double full = 0.0;
            for (size_t w = 80; w < 100; ++w)
                full += env[w] / 20.0;
            size_t i = 0;
            while (i < env.size() && env[i] < 0.5 * full)
                ++i;
            // Half of full level is a third of 1.5: ln(1.5) x 2 tau after the start. Window
            // RMS values stand at the windows' centres; interpolate between them (a first
            // window already above half: the attack is shorter than a window).
            const double frac = i == 0 ? 0.0 : (0.5 * full - env[i - 1]) / (env[i] - env[i - 1]);
            const double measured = i == 0 ? 0.0 : (static_cast<double>(i) - 0.5 + frac) * kWindow / rig.rate();
            EXPECT_NEAR(2.0 * tau * std::log(1.5), measured, 0.002 + 0.03 * measured) << c.value;
            continue;
        }
        // Falling stages: the slope of the log envelope between -3 dB and -30 dB.
        const size_t start = c.row == 40 ? 2 : 44100 / kWindow + 1;
        const double top = env[start];
        size_t a = start, b = start;
        while (a < env.size() && env[a] > top * 0.7)
            ++a;
        b = a;
        while (b < env.size() && env[b] > top * 0.03)
            ++b;
        ASSERT_LT(b, env.size()) << c.row;
        const double seconds = static_cast<double>(b - a) * kWindow / rig.rate();
        const double measuredTau = seconds / std::log(env[a] / env[b]);
        EXPECT_NEAR(tau, measuredTau, tau * 0.05) << c.row << " " << c.value;
    }
}

// The filter envelope sweeps the cutoff over three decades; the time at which a falling sweep
// darkens the tone to a fixed level scales with the decay row's time constant.
TEST(AnaloguePolyMeasured, FilterEnvelopeTimesFollowTheirRows) {
    struct Case {
        int row;
        float a, b;
    };
    constexpr size_t kWindow = 110;
    for (const Case c : {Case{36, 0.4f, 0.6f}, Case{38, 0.4f, 0.6f}, Case{35, 0.35f, 0.45f}}) {
        double span[2] = {};
        for (int k = 0; k < 2; ++k) {
            AnaloguePolyRig rig;
            measuredPlainTone(rig);
            rig.set(29, 0.0f); // closed
            rig.set(33, 1.0f); // the envelope opens it three decades
            rig.set(37, c.row == 38 ? 1.0f : 0.0f);
            rig.set(42, 0.9f); // the amplifier outlasts the filter's release
            rig.set(c.row, k == 0 ? c.a : c.b);
            rig.noteOn(57);
            rig.render(c.row == 38 ? 22050 : 88200);
            if (c.row == 38) {
                rig.noteOff(57);
                rig.render(66150);
            }
            const std::vector<double> env = measuredEnvelope(rig.left, kWindow);
            const double peak = *std::max_element(env.begin(), env.end());
            // The span between two fixed levels of the sweep: a fixed span of the envelope,
            // so its length scales with the stage's time constant.
            const bool rising = c.row == 35;
            const double first = rising ? 0.1 : 0.7, second = rising ? 0.7 : 0.05;
            size_t i = c.row == 38 ? 22050 / kWindow : 0;
            if (!rising)
                while (i < env.size() && env[i] < peak * 0.99)
                    ++i;
            auto crossed = [&](double level) { return rising ? env[i] >= level * peak : env[i] <= level * peak; };
            while (i < env.size() && !crossed(first))
                ++i;
            const size_t a = i;
            while (i < env.size() && !crossed(second))
                ++i;
            ASSERT_LT(i, env.size()) << c.row;
            span[k] = static_cast<double>(i - a);
            ASSERT_GT(span[k], 8.0) << c.row;
        }
        const double expected = measuredTimeConstantSeconds(c.b, 44100.0f) / measuredTimeConstantSeconds(c.a, 44100.0f);
        EXPECT_NEAR(expected, span[1] / span[0], expected * 0.06) << c.row;
    }
}

// "Mod Dest" routes besides the two shapes: a held filter envelope of 1 writes K x the
// destination's scale into its slot; the pitch routes move the oscillators they name.
TEST(AnaloguePolyMeasured, FreeRouteDestinations) {
    struct Case {
        int option; // of "Mod Dest"
        int slot;
        double scale;
        int sounding; // 1 or 2: the only oscillator heard; 0: no pitch measured
        double cents;
    };
    const double lnK = std::log(1000.0);
    const double k = 0.04; // "Mod Depth" 0.6: y = 0.2, K = y abs(y)
    const double shift = 1200.0 * k * lnK / std::log(2.0);
    const Case cases[] = {
        {0, kSlotPitch, lnK, 1, shift},    {0, kSlotPitch, lnK, 2, shift},     {3, kSlotOsc1Pitch, lnK, 1, shift},
        {3, kSlotOsc1Pitch, lnK, 2, 0.0},  {4, kSlotOsc2Pitch, lnK, 2, shift}, {4, kSlotOsc2Pitch, lnK, 1, 0.0},
        {5, kSlotCutoff, 2.0 * lnK, 0, 0}, {6, kSlotQuadDetune, 1.0, 0, 0},    {7, kSlotEqFreq, 1.0, 0, 0},
        {8, kSlotEqGain, 1.0, 0, 0},       {9, kSlotRing, 1.0, 0, 0},
    };
    for (const Case& c : cases) {
        AnaloguePolyRig base, moved;
        for (AnaloguePolyRig* rig : {&base, &moved}) {
            rig->set(3, 0.0f);
            rig->set(37, 1.0f); // the filter envelope holds 1
            rig->set(54, static_cast<float>(c.option) / 9.0f);
            rig->set(55, 0.0f); // "Filter Env"
            if (c.sounding == 2)
                rig->set(24, 0.0f);
            if (c.sounding == 1)
                rig->set(25, 0.0f);
            if (c.sounding == 0) {
                rig->set(29, 0.6f); // the cutoff inside its range
                rig->set(20, 0.8f); // an equaliser that is heard
                rig->set(10, 1.0f); // quad, for its detune
            }
        }
        moved.set(56, 0.6f);
        base.noteOn(57);
        moved.noteOn(57);
        base.render(44100);
        moved.render(44100);
        EXPECT_NEAR(k * c.scale, moved.voice().getSlot(c.slot), 1e-4) << c.option;
        if (c.sounding != 0) {
            const double hz0 = measuredPitch(base.left, 22050, 22050, base.rate());
            const double hz1 = measuredPitch(moved.left, 22050, 22050, moved.rate());
            EXPECT_NEAR(c.cents, 1200.0 * std::log2(hz1 / hz0), 1.0) << c.option << " " << c.sounding;
        } else {
            double difference = 0.0;
            for (size_t i = 22050; i < base.left.size(); ++i)
                difference = std::max(difference, static_cast<double>(std::fabs(base.left[i] - moved.left[i])));
            EXPECT_GT(difference, 1e-3) << c.option;
        }
    }
}

// A velocity, wheel or aftertouch route to the cutoff or the LFO 1 depth sounds the same as the
// row change it stands for, and differs from the sound without it.
TEST(AnaloguePolyMeasured, ControllerRoutesMatchTheRowsTheyMove) {
    enum Source { kVelocity, kWheel, kTouch };
    struct Case {
        const char* name;
        Source source;
        int value; // velocity, wheel or pressure
        int destRow, depthRow;
        float dest, depth;
        int row; // the row the route stands in for
        float base, equivalent;
    };
    const double ln2000 = std::log(2000.0);
    const float velocityShift = static_cast<float>((64.0 * 5.0 / 127.0 - 5.0) / ln2000);
    const float pressure64 = 64.0f * 64.0f * 6.200012e-5f;
    const Case cases[] = {
        {"velocity cutoff", kVelocity, 64, 66, 67, 0.25f, 1.0f, 29, 0.8f, 0.8f + velocityShift},
        {"wheel cutoff", kWheel, 127, 70, 71, 0.25f, 0.625f, 29, 0.4f, 0.65f},
        {"touch cutoff", kTouch, 127, 72, 73, 0.25f, 0.25f, 29, 0.9f, 0.4f},
        {"wheel LFO 1 depth", kWheel, 127, 70, 71, 0.0f, 0.75f, 49, 0.0f, std::sqrt(0.5f)},
        {"touch LFO 1 depth", kTouch, 64, 72, 73, 0.0f, 1.0f, 49, 0.0f, std::sqrt(pressure64)},
    };
    for (const Case& c : cases) {
        AnaloguePolyRig base, moved, equivalent;
        for (AnaloguePolyRig* rig : {&base, &moved, &equivalent}) {
            rig->set(3, 0.0f);
            rig->set(48, 0.5f);  // LFO 1 to the filter
            rig->set(66, 0.25f); // velocity 1 to the cutoff, so it weights no gain
            rig->set(67, 0.0f);
            rig->set(29, c.base);
            rig->set(33, 0.5f);
        }
        moved.set(c.destRow, c.dest);
        moved.set(c.depthRow, c.depth);
        equivalent.set(c.row, c.equivalent);
        for (AnaloguePolyRig* rig : {&base, &moved, &equivalent}) {
            if (c.source == kWheel)
                rig->controller(1, c.value);
            rig->noteOn(57, c.source == kVelocity ? c.value : 100);
            if (c.source == kTouch)
                rig->send(zorv::test::EventRecordBuilder::controller(0xD0, c.value, 0));
            rig->render(44100);
        }
        const double b = measuredRms(base.left, 22050, 44100);
        const double m = measuredRms(moved.left, 22050, 44100);
        const double e = measuredRms(equivalent.left, 22050, 44100);
        EXPECT_NEAR(e, m, e * 0.01) << c.name;
        EXPECT_GT(std::fabs(m - b), 0.05 * b) << c.name;
    }
}

// Quad on at zero detune: five peaks at log offsets 0, +0.00252, +0.00376, -0.00096, -0.00544
// from the note in a four-second spectrum.
TEST(AnaloguePolyMeasured, QuadSpreadInALongSpectrum) {
    AnaloguePolyRig rig;
    measuredPlainTone(rig);
    rig.set(10, 1.0f);
    rig.set(11, 0.0f);
    rig.noteOn(93); // 1760 Hz: the spread is several hertz wide
    rig.render(44100 + 4 * 44100);
    const std::vector<float> tail(rig.left.begin() + 44100, rig.left.end());
    const double f0 = 1760.0;
    const double offsets[5] = {0.0, 0.00252, 0.00376, -0.00096, -0.00544};
    for (double offset : offsets) {
        const double expected = f0 * std::exp(offset);
        double bestHz = 0.0, best = -1.0;
        for (int s = -8; s <= 8; ++s) {
            const double hz = expected + 0.05 * s;
            const double m = zorv::test::hannBinMagnitude(tail, hz, rig.rate());
            if (m > best) {
                best = m;
                bestHz = hz;
            }
        }
        // A parabola through the largest bin and its neighbours.
        const double l = zorv::test::hannBinMagnitude(tail, bestHz - 0.05, rig.rate());
        const double r = zorv::test::hannBinMagnitude(tail, bestHz + 0.05, rig.rate());
        const double peak = bestHz + 0.05 * 0.5 * (l - r) / (l - 2.0 * best + r);
        EXPECT_NEAR(offset, std::log(peak / f0), 3e-5) << offset;
        // A real peak: well above the spectrum between the oscillators.
        EXPECT_GT(best, 4.0 * zorv::test::hannBinMagnitude(tail, f0 * std::exp(0.0016), rig.rate())) << offset;
    }
}

// With sync, oscillator 2 sounds at oscillator 1's period whatever its own tuning, and its
// tuning then changes the waveform instead.
TEST(AnaloguePolyMeasured, HardSyncKeepsThePeriodAndChangesTheWave) {
    std::vector<std::vector<float>> waves;
    for (const float fine : {0.6f, 0.75f, 0.9f}) {
        AnaloguePolyRig rig;
        rig.set(3, 0.0f);
        rig.set(24, 0.0f);
        rig.set(14, fine);
        rig.set(18, 1.0f);
        rig.noteOn(57);
        rig.render(44100);
        EXPECT_NEAR(0.0, 1200.0 * std::log2(measuredPitch(rig.left, 22050, 22050, rig.rate()) / 220.0), 0.5) << fine;
        waves.emplace_back(rig.left.begin() + 22050, rig.left.end());
    }
    for (size_t i = 1; i < waves.size(); ++i) {
        double difference = 0.0;
        for (size_t n = 0; n < waves[0].size(); ++n)
            difference += std::fabs(waves[i][n] - waves[0][n]);
        EXPECT_GT(difference / static_cast<double>(waves[0].size()), 0.01) << i;
    }
}

} // namespace ZORV_TEST_FILE
