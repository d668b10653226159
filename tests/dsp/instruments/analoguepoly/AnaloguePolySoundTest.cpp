#include "tests/dsp/instruments/analoguepoly/AnaloguePolyTestRig.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::AnaloguePoly;
using Vantor::Q6Z::AnaloguePoly::AnaloguePoly;
using zorv::test::AnaloguePolyRig;
using zorv::test::hannBinMagnitude;

// A saw at 55 Hz through the filter alone: no oscillator 2, no doubling, no keytracking or
// filter envelope. Answers the magnitude of harmonic h in the held part.
struct PolySoundFilterRun {
    float cutoff, slope;
    std::vector<float> out;
    PolySoundFilterRun(float cutoff_, float slope_, float rate = 96000.0f) : cutoff(cutoff_), slope(slope_) {
        AnaloguePolyRig rig(rate);
        rig.set(25, 0.0f);
        rig.set(3, 0.0f);
        rig.set(34, 0.0f); // no keytrack
        rig.set(29, cutoff);
        rig.set(31, slope);
        rig.noteOn(33);
        rig.render(static_cast<int>(rate));
        out.assign(rig.left.begin() + static_cast<long>(rate / 2), rig.left.end());
        sampleRate = rate;
    }
    double harmonic(int h) const { return hannBinMagnitude(out, 55.0 * h, sampleRate); }
    double sampleRate = 96000.0;
};

double polyDb(double x) {
    return 20.0 * std::log10(x);
}

TEST(AnaloguePolySound, SlopeRowSetsTheRollOff) {
    // The lowest cutoff (a 40 Hz pole): the 4th and 8th harmonics lie well above it while the
    // four-pole response stays far above the noise floor.
    const PolySoundFilterRun open(0.0f, 0.0f); // slope 0: the unfiltered signal
    const PolySoundFilterRun rows[] = {{0.0f, 0.25f}, {0.0f, 0.5f}, {0.0f, 0.75f}, {0.0f, 1.0f}};
    for (int i = 0; i < 4; ++i) {
        const double at1 = polyDb(rows[i].harmonic(4) / open.harmonic(4));
        const double at2 = polyDb(rows[i].harmonic(8) / open.harmonic(8));
        EXPECT_NEAR(-6.0 * (i + 1), at2 - at1, 1.5) << "slope row " << rows[i].slope;
    }
}

TEST(AnaloguePolySound, CutoffEndsAreTenHertzAndTwentyKilohertz) {
    for (const float rate : {44100.0f, 96000.0f}) {
        AnaloguePolyRig rig(rate);
        rig.set(29, 0.0f);
        EXPECT_NEAR(10.0, std::exp(rig.instrument->getSettings().cutoff) * rate / 6.283185307, 1e-3);
        rig.set(29, 1.0f);
        EXPECT_NEAR(20000.0, std::exp(rig.instrument->getSettings().cutoff) * rate / 6.283185307, 2.0);
    }
    const PolySoundFilterRun open(1.0f, 0.0f);
    const PolySoundFilterRun top(1.0f, 0.25f);
    const PolySoundFilterRun bottom(0.0f, 0.25f);
    // One pole: well above its corner the gain is corner / frequency. At no saturation the
    // one-pole chain runs at four times the cutoff (the drive-shape factor 4 / 2 pi), so the
    // 10 Hz cutoff measures a 40 Hz pole.
    const double bottomCorner = 55.0 * 16 * bottom.harmonic(16) / open.harmonic(16);
    EXPECT_NEAR(40.0, bottomCorner, 2.0);
    EXPECT_GT(polyDb(top.harmonic(290) / open.harmonic(290)), -1.0); // 16 kHz still passes
}

TEST(AnaloguePolySound, SaturationStaysBoundedAtFullDriveAndResonance) {
    for (const float saturation : {0.5f, 1.0f}) {
        AnaloguePolyRig rig;
        rig.set(32, saturation);
        rig.set(30, 1.0f); // full resonance
        rig.set(28, 1.0f); // full mixer drive
        rig.set(64, 1.0f); // +12 dB
        rig.set(29, 0.5f);
        rig.set(63, 1.0f); // full amplifier shaping
        for (int note : {24, 48, 72, 96})
            rig.noteOn(note);
        rig.render(44100);
        float peak = 0.0f;
        for (float x : rig.left) {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
        EXPECT_LT(peak, 40.0f) << saturation;
        EXPECT_GT(peak, 0.01f) << saturation;
    }
}

// The upper half of "LPF Saturation" drives the resonator signal the filter output reads: two
// voices that differ only in that drive sound different.
TEST(AnaloguePolySound, UpperSaturationHalfReachesTheOutput) {
    AnaloguePolySettings settings;
    settings.tickPeriod = 44;
    settings.doubling = false;
    settings.resonance = 0.05f;
    settings.cutoff = std::log(6.2831853f * 800.0f / 44100.0f);
    settings.gain = 0.5f;
    settings.ampEnv = {0.45f, 0.5f, 1.0f, 0.9f};
    settings.filterDrive = 5.0f * 0.9f + 1.021f; // "LPF Saturation" at 0.9
    settings.filterDriveShape = (2.0f * 0.9f + 4.0f) / 6.2831853f;
    AnaloguePolyNote note;
    note.note = 48;
    auto renderWith = [&](float high) {
        AnaloguePolySettings s = settings;
        s.filterDriveHigh = high;
        auto voice = std::make_unique<AnaloguePolyVoice>();
        voice->start(s, note, 7);
        std::vector<float> l(22050, 0.0f), r(22050, 0.0f);
        voice->render(s, l.data(), r.data(), 22050, 4);
        return l;
    };
    const std::vector<float> plain = renderWith(0.0f);
    const std::vector<float> driven = renderWith(32.0f * 0.4f * 0.4f);
    double difference = 0.0, energy = 0.0;
    for (size_t i = 11025; i < plain.size(); ++i) {
        difference += (driven[i] - plain[i]) * static_cast<double>(driven[i] - plain[i]);
        energy += static_cast<double>(plain[i]) * plain[i];
        ASSERT_TRUE(std::isfinite(driven[i]));
    }
    EXPECT_GT(energy, 0.0);
    EXPECT_GT(difference, 0.01 * energy);
}

TEST(AnaloguePolySound, EqualiserGainNearTheMiddleIsExactlyUnity) {
    auto renderWithGain = [](float gain) {
        AnaloguePolyRig rig;
        rig.set(3, 0.0f);
        rig.set(20, gain);
        rig.noteOn(57);
        rig.render(8192);
        return rig.left;
    };
    const std::vector<float> middle = renderWithGain(0.5f);
    EXPECT_EQ(middle, renderWithGain(0.49f));
    EXPECT_EQ(middle, renderWithGain(0.52f));
    EXPECT_NE(middle, renderWithGain(0.53f));
}

TEST(AnaloguePolySound, EqualiserSettingsMovedDuringANoteGlideToTheirNewValues) {
    // Gain and frequency (and then the drive) moved while the note holds: the equaliser, settled
    // before, moves to them and the sound follows, the same for every block length.
    auto render = [](int block, int row, float value) {
        AnaloguePolyRig rig;
        rig.set(3, 0.0f);
        rig.set(20, 0.6f); // +9.6 dB at 910 Hz: oscillator 2's equaliser is heard
        rig.noteOn(57);
        rig.render(8192, block);
        rig.set(row, value);
        rig.render(8192, block);
        return std::vector<float>(rig.left.begin() + 8192, rig.left.end());
    };
    for (const auto& [row, value] : {std::pair{20, 0.9f}, std::pair{21, 0.2f}, std::pair{23, 0.9f}}) {
        const std::vector<float> moved = render(512, row, value);
        const std::vector<float> held = render(512, row, row == 20 ? 0.6f : row == 21 ? 0.6f : 0.0f);
        double difference = 0.0, energy = 0.0;
        for (size_t i = 4096; i < moved.size(); ++i) {
            difference += std::pow(static_cast<double>(moved[i]) - held[i], 2.0);
            energy += static_cast<double>(held[i]) * held[i];
        }
        EXPECT_GT(difference, 1e-3 * energy) << "row " << row;
        EXPECT_EQ(moved, render(37, row, value)) << "row " << row;
    }
}

// Per-tick one-pole factor of a time row (the instrument's law, 44100 fixed).
double polyRowFactor(double v) {
    const double y = 2.0 * v - 1.0;
    return 1.0 - std::exp(-std::exp(5.7564626 * (1.0 - y * std::fabs(y))) / 44100.0);
}

TEST(AnaloguePolySound, EnvelopeTimesFollowTheirRows) {
    AnaloguePolyRig rig;
    rig.set(3, 0.0f);
    rig.set(25, 0.0f); // oscillator 1 alone: no beating in the level
    rig.set(39, 0.7f); // amplifier attack
    rig.set(42, 0.6f); // amplifier release
    rig.set(36, 0.6f); // filter decay
    const int period = 44;
    rig.noteOn(93); // short periods: the RMS windows see steady levels
    rig.render(44100 * 2);
    // Attack: the level approaches 1.5 and stops at 1.0.
    const double attackTicks = std::ceil(std::log(1.0 / 3.0) / std::log(1.0 - polyRowFactor(0.7) / 2.0));
    const std::vector<double> env = zorv::test::rmsEnvelope(rig.left, 441);
    const double peak = *std::max_element(env.begin(), env.end());
    size_t reached = 0;
    while (reached < env.size() && env[reached] < 0.98 * peak)
        ++reached;
    EXPECT_NEAR(attackTicks * period, static_cast<double>(reached * 441), 0.03 * attackTicks * period);
    // Filter decay: from 1 towards its sustain by the decay factor a tick.
    const double decay = polyRowFactor(0.6);
    const double expectedFilter = std::pow(1.0 - decay, 44100.0 * 2 / period - 4.0);
    EXPECT_NEAR(expectedFilter, rig.voice().getFilterLevel(), 0.05 * expectedFilter + 1e-6);
    // Release to -60 dB.
    const size_t from = rig.left.size();
    rig.noteOff(93);
    rig.render(44100 * 2);
    const double releaseTicks = std::log(1e-3) / std::log(1.0 - decay);
    EXPECT_NEAR(releaseTicks * period, static_cast<double>(zorv::test::decayTime60(rig.left, from)),
                0.05 * releaseTicks * period);
}

TEST(AnaloguePolySound, LegatoGlidesInLogPitchAtTheGlideRate) {
    for (const float mode : {0.0f, 0.25f}) { // "Legato", "Retrigger" with glide all
        AnaloguePolyRig rig;
        rig.set(0, mode);
        rig.render(64); // the new voice limit applies from the next block
        rig.set(1, 1.0f);
        rig.set(5, 0.6f);
        rig.noteOn(60);
        rig.render(4400);
        rig.noteOn(72);
        const float start = rig.voice().getCurrentPitch();
        rig.render(44 * 200);
        const double target = 12.0 * 0.057762265;
        const double expected = target + (start - target) * std::pow(1.0 - polyRowFactor(0.6), 200.0);
        EXPECT_NEAR(expected, rig.voice().getCurrentPitch(), 0.01 * target) << mode;
        EXPECT_EQ(1, rig.activeVoices());
    }
}

// Lag (0..max) at which b best matches a.
int polyBestLag(const std::vector<float>& a, const std::vector<float>& b, size_t from, size_t count, int maxLag) {
    int best = 0;
    double bestValue = -1e30;
    for (int lag = 0; lag <= maxLag; ++lag) {
        double sum = 0.0;
        for (size_t i = from; i < from + count; ++i)
            sum += static_cast<double>(a[i - static_cast<size_t>(lag)]) * b[i];
        if (sum > bestValue) {
            bestValue = sum;
            best = lag;
        }
    }
    return best;
}

TEST(AnaloguePolySound, DoublingDelayIsTunedToTheNote) {
    AnaloguePolyRig rig;
    rig.set(4, 0.0f);  // no detune: the delay stays where it starts
    rig.set(65, 1.0f); // full width: left dry, right doubled
    rig.set(16, 0.0f); // oscillator 2 noise: an unambiguous correlation peak
    rig.set(24, 0.0f);
    rig.noteOn(69);
    rig.render(16384);
    EXPECT_NEAR(801.8f, rig.voice().getDoublingMaxDelay(), 0.05f);
    EXPECT_NEAR(401, polyBestLag(rig.left, rig.right, 4000, 8192, 1000), 1);

    for (const float rate : {44100.0f, 96000.0f, 192000.0f}) {
        for (int note : {0, 30, 69, 100, 127}) {
            AnaloguePolyRig r(rate);
            r.noteOn(note);
            r.render(64);
            const float d = r.voice().getDoublingMaxDelay();
            EXPECT_GE(d, 500.0f * rate / 44100.0f * 0.999f) << rate << " " << note;
            EXPECT_LE(d, std::min(4000.0f * rate / 44100.0f, 9998.0f)) << rate << " " << note;
        }
    }
}

TEST(AnaloguePolySound, DoublingRingHoldsTheLongestDelayAtHighRates) {
    // At 192 kHz the longest delay would pass the ring's end: it is held to the ring, and the
    // heads (run under the address sanitizer) never read outside it.
    AnaloguePolyRig rig(192000.0f);
    rig.set(4, 1.0f); // fastest growth of the delay
    rig.noteOn(0);
    rig.render(64);
    EXPECT_LE(rig.voice().getDoublingMaxDelay(), 9998.0f);
    EXPECT_GT(rig.voice().getDoublingMaxDelay(), 9000.0f);
    rig.render(192000 * 2);
    for (float x : rig.right)
        ASSERT_TRUE(std::isfinite(x));
}

TEST(AnaloguePolySound, WidthSetsTheChannelCorrelation) {
    double previous = 2.0;
    for (const float width : {0.0f, 0.5f, 1.0f}) {
        AnaloguePolyRig rig;
        rig.set(65, width);
        rig.set(4, 0.5f);
        rig.noteOn(57);
        rig.render(44100);
        const std::vector<float> l(rig.left.begin() + 22050, rig.left.end());
        const std::vector<float> r(rig.right.begin() + 22050, rig.right.end());
        const double c = zorv::test::channelCorrelation(l, r);
        if (width == 0.0f) {
            EXPECT_NEAR(1.0, c, 1e-9);
        }
        EXPECT_LT(c, previous + 1e-9);
        previous = c;
    }
    EXPECT_LT(previous, 0.9);
}

} // namespace ZORV_TEST_FILE
