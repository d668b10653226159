#include "dsp/effects/eq_tone_distortion/TubeDrive.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/ToneDriveTestRig.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace zorv::test::tonedrive;

namespace {

struct CountingObserver : xrObserver {
    int parameterEvents = 0;
    void notify(xrDSP*, int event, int64_t, const void*, int64_t, float) override {
        if (event == ParameterSet)
            ++parameterEvents;
    }
};

double rms(const std::vector<float>& v, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < v.size(); ++i)
        sum += static_cast<double>(v[i]) * v[i];
    return std::sqrt(sum / static_cast<double>(v.size() - from));
}

} // namespace

TEST(TubeDriveTest, CurveHoldsItsEndValueFromTwoOn) {
    struct Case {
        float a;
        float p;
    };
    for (const Case& c : {Case{2.0f, 1.27325f}, Case{2.5f, 1.27325f}, Case{100.0f, 1.27325f}, Case{-2.0f, -1.27325f},
                          Case{-7.0f, -1.27325f}, Case{0.0f, 0.0f}, Case{-0.22f, TubeDrive::kBiasPoint}}) {
        SCOPED_TRACE(c.a);
        EXPECT_NEAR(c.p, TubeDrive::curve(c.a), 2e-5f);
    }
}

TEST(TubeDriveTest, OutputSpansTwentyDecibelsEachWay) {
    struct Case {
        float output;
        double dB;
    };
    const std::vector<float> x = toneSine(200.0, 0.01f, 8820, 44100.0f);
    double reference = 0.0;
    for (const Case& c : {Case{0.5f, 0.0}, Case{0.0f, -20.0}, Case{1.0f, 20.0}}) {
        SCOPED_TRACE(c.output);
        ToneRig<TubeDrive> rig;
        rig.effect.setParameter(TubeDrive::kOutput, c.output);
        rig.effect.prepare(&rig.stream);
        const double level = rms(rig.runMono(x).left, 4410);
        if (c.dB == 0.0)
            reference = level;
        EXPECT_NEAR(c.dB, 20.0 * std::log10(level / reference), 0.1);
    }
}

TEST(TubeDriveTest, WithoutHeadroomDriveOnlyScalesTheOutput) {
    const std::vector<float> x = toneSine(300.0, 0.8f, 4410, 44100.0f);
    std::vector<float> out[2];
    for (const int drive : {0, 1}) {
        ToneRig<TubeDrive> rig;
        rig.effect.setParameter(TubeDrive::kHeadroom, 0.0f);
        rig.effect.setParameter(TubeDrive::kDrive, static_cast<float>(drive));
        rig.effect.prepare(&rig.stream);
        out[drive] = rig.runMono(x).left;
    }
    const float ratio = out[1][2000] / out[0][2000];
    for (size_t i = 100; i < x.size(); ++i) {
        if (std::fabs(out[0][i]) > 1e-3f) {
            ASSERT_NEAR(ratio, out[1][i] / out[0][i], 1e-3f * std::fabs(ratio)) << i;
        }
    }
    EXPECT_NE(1.0f, ratio);
}

// C8 with its first harmonics (all under half the rate), driven with Rubber Bass's settings: the
// curve runs at the rate, so what it raises above half the rate (the sixth harmonic, 25.1 kHz,
// folds to 22.9 kHz at 48 kHz and 19.0 kHz at 44.1) folds back, the more the harder the note
// drives it: softly some 30 dB under the fundamental, into the clamp some 17 dB, at 44.1, 48 and
// 96 kHz (the bounds are the measured figures plus 3 dB).
TEST(TubeDriveTest, ABrightHighNoteFoldsWhatTheCurveRaisesAboveHalfTheRate) {
    const struct {
        float level;
        double boundDb;
    } levels[] = {{0.05f, -27.0}, {0.08f, -20.0}, {0.12f, -15.5}, {0.16f, -13.5}};
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        double previous = -300.0;
        for (const auto& l : levels) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, level " << l.level);
            const double hz = 4186.009;
            std::vector<float> x(32768);
            for (size_t i = 0; i < x.size(); ++i)
                for (int k = 1; k * hz < 0.45 * rate; ++k)
                    x[i] += l.level / static_cast<float>(k) *
                            static_cast<float>(std::sin(2.0 * M_PI * k * hz * double(i) / rate));
            ToneRig<TubeDrive> rig(rate);
            rig.effect.setParameter(TubeDrive::kDrive, 0.3f);
            rig.effect.setParameter(TubeDrive::kHeadroom, 0.6f);
            rig.effect.setParameter(TubeDrive::kSaturation, 0.4f);
            rig.effect.prepare(&rig.stream);
            const Stereo out = rig.runMono(x);
            const size_t window = rate > 50000.0f ? 16384 : 8192;
            const std::vector<float> take(out.left.end() - static_cast<std::ptrdiff_t>(window), out.left.end());
            const zorv::test::Folding f = zorv::test::measureFolding(take, rate, hz);
            EXPECT_LT(f.awayDb, l.boundDb) << "strongest away at " << f.worstHz << " Hz (" << f.worstDb << " dB)";
            EXPECT_GT(f.awayDb, previous);
            previous = f.awayDb;
        }
    }
}

namespace {

// The harmonics of a steady tone under 17 kHz at `rate` (dB), each read over 0.1 s from 0.15 s of
// the drive's output (Hann-weighted, so that its neighbours leak nothing into it), with Rubber
// Bass's and Acid Bass's settings and `saturation`.
std::vector<double> drivenHarmonicsDb(double hz, float level, float saturation, float rate) {
    const auto frames = static_cast<size_t>(rate * 0.25f);
    std::vector<float> x(frames, 0.0f);
    for (int k = 1; k * hz < 17000.0; ++k)
        for (size_t i = 0; i < frames; ++i)
            x[i] += level / float(k) * static_cast<float>(std::sin(2.0 * M_PI * k * hz * double(i) / rate));
    ToneRig<TubeDrive> rig(rate);
    rig.effect.setParameter(TubeDrive::kDrive, 0.3f);
    rig.effect.setParameter(TubeDrive::kHeadroom, 0.6f);
    rig.effect.setParameter(TubeDrive::kSaturation, saturation);
    rig.effect.prepare(&rig.stream);
    const std::vector<float> out = rig.runMono(x).left;
    const auto from = static_cast<size_t>(rate * 0.15f), n = static_cast<size_t>(rate * 0.1f);
    std::vector<double> levels;
    for (int k = 1; k * hz < 17000.0; ++k) {
        double re = 0.0, im = 0.0;
        for (size_t i = from; i < from + n; ++i) {
            const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * double(i - from) / double(n));
            const double phase = 2.0 * M_PI * k * hz * double(i) / rate;
            re += w * out[i] * std::cos(phase);
            im += w * out[i] * std::sin(phase);
        }
        levels.push_back(20.0 * std::log10(4.0 * std::hypot(re, im) / double(n)));
    }
    return levels;
}

} // namespace

// The emphasis is a one-pole step per sample and its inverse a polynomial of that step, so the
// shelf's corner moves a little with the rate: C7 and C8 (their harmonics under 17 kHz, as the
// oscillators give them at every rate) come out of the drive at 44.1 and 48 kHz with each
// harmonic within 2 dB of a 192 kHz render, soft and driven into the clamp (1.8 dB at most,
// C8's harmonics into the clamp at 44.1 kHz).
TEST(TubeDriveTest, AHighNoteMeetsTheCurveNearlyAlikeAtEveryRate) {
    const struct {
        double hz;
        float level, saturation;
    } cases[] = {{2093.005, 0.05f, 0.4f}, {2093.005, 0.16f, 0.4f}, {4186.009, 0.05f, 0.4f},
                 {4186.009, 0.12f, 0.4f}, {4186.009, 0.16f, 0.4f}, {4186.009, 0.12f, 0.0f},
                 {4186.009, 0.12f, 1.0f}};
    for (const auto& c : cases) {
        const std::vector<double> reference = drivenHarmonicsDb(c.hz, c.level, c.saturation, 192000.0f);
        for (const float rate : {44100.0f, 48000.0f}) {
            SCOPED_TRACE(testing::Message() << c.hz << " Hz, level " << c.level << ", saturation " << c.saturation
                                            << " at " << rate << " Hz");
            const std::vector<double> take = drivenHarmonicsDb(c.hz, c.level, c.saturation, rate);
            for (size_t k = 0; k < take.size(); ++k)
                EXPECT_NEAR(reference[k], take[k], 2.0) << "harmonic " << k + 1;
        }
    }
}

// A low note keeps its level and tone: a saw of period 672 samples (65.6 Hz at 44.1 kHz, 71.4 at
// 48), its harmonics up to 0.45 of the rate, driven with Rubber Bass's settings, soft and into
// the clamp. The RMS and the first ten harmonics' levels (dB under the input's fundamental)
// as the drive renders them.
TEST(TubeDriveTest, ALowNoteKeepsItsLevelAndTone) {
    constexpr int kPeriod = 672;
    const struct {
        float rate, level;
        double rmsDb;
        double harmonicsDb[10];
    } cases[] = {
        {44100.0f, 0.05f, -21.594, {4.85, -0.25, -3.58, -6.01, -7.93, -9.51, -10.85, -12.02, -13.05, -13.98}},
        {44100.0f, 0.4f, -7.904, {2.02, -7.52, -10.88, -13.16, -15.09, -16.82, -18.34, -19.66, -20.84, -21.95}},
        {48000.0f, 0.4f, -7.766, {2.21, -7.47, -10.87, -13.19, -15.16, -16.92, -18.47, -19.82, -21.03, -22.17}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rate << " Hz, level " << c.level);
        const size_t frames = 16 * kPeriod;
        std::vector<float> x(frames, 0.0f);
        for (int k = 1; double(k) * c.rate / kPeriod < 0.45 * c.rate; ++k)
            for (size_t i = 0; i < frames; ++i)
                x[i] += c.level / float(k) * static_cast<float>(std::sin(2.0 * M_PI * k * double(i % kPeriod) / kPeriod));
        ToneRig<TubeDrive> rig(c.rate);
        rig.effect.setParameter(TubeDrive::kDrive, 0.3f);
        rig.effect.setParameter(TubeDrive::kHeadroom, 0.6f);
        rig.effect.setParameter(TubeDrive::kSaturation, 0.4f);
        rig.effect.prepare(&rig.stream);
        const std::vector<float> out = rig.runMono(x).left;
        // The last eight periods: whole periods, so each harmonic is one exact bin.
        const size_t from = frames - 8 * kPeriod;
        const double rmsDb = 20.0 * std::log10(rms(out, from));
        EXPECT_NEAR(c.rmsDb, rmsDb, 0.05);
        for (int k = 1; k <= 10; ++k) {
            double re = 0.0, im = 0.0;
            for (size_t i = from; i < frames; ++i) {
                const double phase = 2.0 * M_PI * k * double(i % kPeriod) / kPeriod;
                re += out[i] * std::cos(phase);
                im += out[i] * std::sin(phase);
            }
            const double db = 20.0 * std::log10(2.0 * std::hypot(re, im) / double(frames - from) / c.level);
            EXPECT_NEAR(c.harmonicsDb[k - 1], db, 0.1) << "harmonic " << k;
        }
    }
}

TEST(TubeDriveTest, SilenceGivesSilenceFromTheBiasPoint) {
    for (const float drive : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(drive);
        ToneRig<TubeDrive> rig;
        rig.effect.setParameter(TubeDrive::kDrive, drive);
        rig.effect.prepare(&rig.stream);
        const Stereo out = rig.runMono(std::vector<float>(4410, 0.0f));
        EXPECT_LT(peakOf(out.left, 441), 1e-5f);
        EXPECT_LT(peakOf(out.right, 441), 1e-5f);
    }
}

// The asymmetric curve turns a chord's partials into difference tones, some a few hertz apart in
// equal temperament (C4's third harmonic and G4's second 0.9 Hz apart), which the 40 Hz DC
// tracker takes down without removing them. A driven C major triad of saws (12 partials each) at
// two rates: the mean over any 50 ms window (Blackman-Harris weights, so the chord's own
// partials, 130 Hz and up, leave nothing in it) stays under 0.0025 past the first 0.1 s (0.0020
// here, at a peak of 0.28).
TEST(TubeDriveTest, AChordLeavesLittleSubAudioOffset) {
    for (const float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        const int frames = static_cast<int>(rate);
        std::vector<float> x(static_cast<size_t>(frames), 0.0f);
        for (const int key : {60, 64, 67}) {
            const double hz = 440.0 * std::pow(2.0, (key - 69) / 12.0);
            for (int k = 1; k <= 12; ++k) {
                const std::vector<float> partial = toneSine(k * hz, 0.12f / static_cast<float>(k), frames, rate);
                for (size_t i = 0; i < x.size(); ++i)
                    x[i] += partial[i];
            }
        }
        ToneRig<TubeDrive> rig(rate);
        rig.effect.setParameter(TubeDrive::kDrive, 0.6f);
        rig.effect.prepare(&rig.stream);
        const std::vector<float> out = rig.runMono(x).left;
        const auto n = static_cast<size_t>(0.05f * rate);
        std::vector<double> weights(n);
        double total = 0.0;
        for (size_t i = 0; i < n; ++i) {
            const double t = 2.0 * M_PI * (double(i) + 0.5) / double(n);
            weights[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
            total += weights[i];
        }
        double worst = 0.0;
        for (size_t start = static_cast<size_t>(0.1f * rate); start + n <= out.size(); start += n / 10) {
            double sum = 0.0;
            for (size_t i = 0; i < n; ++i)
                sum += weights[i] * double(out[start + i]);
            worst = std::max(worst, std::fabs(sum / total));
        }
        EXPECT_LE(worst, 0.0025);
    }
}

TEST(TubeDriveTest, AnUnchangedValueRecomputesWithoutNotifying) {
    TubeDrive effect(nullptr, nullptr);
    auto* observer = new CountingObserver;
    effect.setObserver(observer);
    EXPECT_EQ(0.0f, effect.getDriveTarget()); // no headroom gain before the first prepare
    effect.setParameter(TubeDrive::kHeadroom, effect.getParameter(TubeDrive::kHeadroom));
    EXPECT_EQ(0, observer->parameterEvents);
    EXPECT_FLOAT_EQ(0.072f * 24.0f, effect.getDriveTarget()); // recomputed: hg = 24 at 0.5
    effect.setParameter(TubeDrive::kHeadroom, 0.25f);
    EXPECT_EQ(1, observer->parameterEvents);
}

} // namespace ZORV_TEST_FILE
