// The rotary speaker on its own stream: its rows and texts, the horn and drum speeds measured as
// the period of the amplitude modulation they put on a steady tone, the accelerations between
// speeds and the immediate start, parking at "Stop", the balance and width ends, the lattice
// set per rate, the overdrive clamp, and prepare resetting the effect.
#include "dsp/effects/modulation/RotarySpeaker.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using RotaryRig = zorv::test::LibraryEffectRig<RotarySpeaker>;

constexpr float kSlow = 0.0f;
constexpr float kStop = 0.5f;
constexpr float kFast = 1.0f;

std::string rotaryText(const RotarySpeaker& r, int row, float x) {
    char text[72];
    r.getParameterInfo(row)->type->valueWithUnit(text, sizeof text, x);
    return text;
}

// The Hann-windowed magnitude of `envelope` (sampled at `hop` Hz) at `hz`.
double envelopeMagnitude(const std::vector<double>& envelope, double hop, double hz) {
    double re = 0.0, im = 0.0;
    const auto n = static_cast<double>(envelope.size());
    for (size_t k = 0; k < envelope.size(); ++k) {
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(k) / n);
        const double phase = 2.0 * M_PI * hz * static_cast<double>(k) / hop;
        re += w * envelope[k] * std::cos(phase);
        im += w * envelope[k] * std::sin(phase);
    }
    return std::hypot(re, im);
}

double harmonicSum(const std::vector<double>& envelope, double hop, double hz) {
    return envelopeMagnitude(envelope, hop, hz) + envelopeMagnitude(envelope, hop, 2.0 * hz) +
           envelopeMagnitude(envelope, hop, 3.0 * hz);
}

// The repetition rate (Hz) of the amplitude modulation of x[from..], between 0.3 and 12 Hz: its
// RMS envelope over windows of `window` frames, the mean removed; the rate whose first three
// harmonics hold the most (the horn pattern's second harmonic can outweigh its first), scanned
// coarsely, then finely.
double modulationRate(const std::vector<float>& x, size_t from, size_t window, double rate) {
    std::vector<double> envelope;
    for (size_t i = from; i + window <= x.size(); i += window) {
        double sum = 0.0;
        for (size_t j = i; j < i + window; ++j)
            sum += static_cast<double>(x[j]) * x[j];
        envelope.push_back(std::sqrt(sum / static_cast<double>(window)));
    }
    double mean = 0.0;
    for (const double e : envelope)
        mean += e / static_cast<double>(envelope.size());
    for (double& e : envelope)
        e -= mean;
    const double hop = rate / static_cast<double>(window);
    double best = 0.3, bestMagnitude = -1.0;
    for (double hz = 0.3; hz <= 12.0; hz += 0.02) {
        const double m = harmonicSum(envelope, hop, hz);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = hz;
        }
    }
    const double coarse = best;
    for (double hz = coarse - 0.02; hz <= coarse + 0.02; hz += 0.0005) {
        const double m = harmonicSum(envelope, hop, hz);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = hz;
        }
    }
    return best;
}

// Seconds until a speed is within one acceleration step of its target, rendering blocks of 64.
template <class Speed, class Target>
double secondsToSettle(RotaryRig& rig, Speed speed, Target target, float acceleration, double limit) {
    const StereoSignal block(64);
    for (int n = 1; n * 64 < limit * rig.rate(); ++n) {
        rig.run(block, 64);
        if (std::fabs(speed() - target()) <= acceleration)
            return n * 64 / static_cast<double>(rig.rate());
    }
    return limit;
}

} // namespace

TEST(Q6RotarySpeaker, RowsAndTexts) {
    RotaryRig rig;
    const RotarySpeaker& r = rig.effect;
    EXPECT_EQ(9, r.getCount(0));
    EXPECT_EQ(12, r.getCount(1));
    struct Case {
        int row;
        const char* name;
        const char* defaultText;
    };
    const Case cases[] = {
        {RotarySpeaker::kSpeed, "Speed", "Fast "},
        {RotarySpeaker::kSlowSpeed, "Slow Speed", "1.0 Hz"},
        {RotarySpeaker::kFastSpeed, "Fast Speed", "6.0 Hz"},
        {RotarySpeaker::kCrossover, "Crossover", "800 Hz"},
        {RotarySpeaker::kBalance, "Lo/Hi Balance", "50:50 "},
        {RotarySpeaker::kDrive, "Overdrive", "20 %"},
        {RotarySpeaker::kWidth, "Width", "100 %"},
        {RotarySpeaker::kMix, "Mix", "100 %"},
        {RotarySpeaker::kModel, "Model", "A "},
        {RotarySpeaker::kChorus, "Chorus", "50 %"},
        {RotarySpeaker::kFlaMix, "Fla Mix", "45 %"},
        {RotarySpeaker::kChoMix, "Cho Mix", "50 %"},
    };
    for (const Case& c : cases) {
        EXPECT_STREQ(c.name, r.getParameterInfo(c.row)->name) << c.row;
        EXPECT_EQ(c.defaultText, rotaryText(r, c.row, r.getParameterInfo(c.row)->defaultValue)) << c.row;
    }
    EXPECT_EQ("70:30 ", rotaryText(r, RotarySpeaker::kBalance, 0.3f));
    EXPECT_EQ("100:0 ", rotaryText(r, RotarySpeaker::kBalance, 0.0f));
    EXPECT_EQ("Stop ", rotaryText(r, RotarySpeaker::kSpeed, 0.5f));
    EXPECT_EQ("B ", rotaryText(r, RotarySpeaker::kModel, 1.0f));
    EXPECT_EQ("1.60 kHz", rotaryText(r, RotarySpeaker::kCrossover, 1.0f));
}

// The period of the amplitude modulation of a steady tone: the horn alone (Balance 100 %, a
// tone far above the crossover) and the drum alone (Balance 0, a low tone). Only the stored
// speed value + 0.5 scales the speed.
TEST(Q6RotarySpeaker, HornAndDrumTurnAtTheirSpeeds) {
    struct Case {
        float speed;
        float slow;
        float fast;
        bool horn;
        double hz;
    };
    const Case cases[] = {
        {kFast, 0.5f, 0.5f, true, 6.52},   {kFast, 0.5f, 1.0f, true, 6.52 * 1.5}, {kFast, 0.5f, 0.5f, false, 5.77},
        {kFast, 0.5f, 0.0f, false, 2.885}, {kSlow, 0.5f, 0.5f, true, 0.85},       {kSlow, 1.0f, 0.5f, true, 1.275},
        {kSlow, 0.5f, 0.5f, false, 1.42},  {kSlow, 0.0f, 0.5f, false, 0.71},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.horn ? "horn " : "drum ") << c.hz << " Hz");
        RotaryRig rig;
        rig.set(RotarySpeaker::kSpeed, c.speed);
        rig.set(RotarySpeaker::kSlowSpeed, c.slow);
        rig.set(RotarySpeaker::kFastSpeed, c.fast);
        rig.set(RotarySpeaker::kBalance, c.horn ? 1.0f : 0.0f);
        rig.prepare();
        // 44100 / 16 Hz for the horn (4 periods a 64-frame window), 150 Hz for the drum (two
        // periods a window).
        const double tone = c.horn ? 44100.0 / 16.0 : 150.0;
        const size_t window = c.horn ? 64 : 588;
        const size_t frames = static_cast<size_t>((c.hz > 2.0 ? 3.0 : 8.0) * 44100.0);
        const StereoSignal out = rig.run(StereoSignal::sine(frames, tone, 0.25f, 44100.0));
        EXPECT_NEAR(c.hz, modulationRate(out.left, 4410, window, 44100.0), 0.01 * c.hz);
    }
}

// Slow to fast: the horn in about 1.06 s (5.37 turns/s²), the drum in about 3.7 s (1.17
// turns/s²), at any rate.
TEST(Q6RotarySpeaker, SpeedsChangeWithFixedAccelerations) {
    for (const float rate : {44100.0f, 96000.0f}) {
        SCOPED_TRACE(rate);
        for (const bool horn : {true, false}) {
            RotaryRig rig(rate);
            rig.set(RotarySpeaker::kSpeed, kSlow);
            rig.prepare();
            rig.silence(128, 64); // the two starting calls
            rig.set(RotarySpeaker::kSpeed, kFast);
            const RotarySpeaker& r = rig.effect;
            if (horn) {
                const double t = secondsToSettle(
                    rig, [&] { return r.hornSpeed(); }, [&] { return r.hornTargetSpeed(); }, r.hornAcceleration(), 3.0);
                EXPECT_NEAR(1.056, t, 0.01);
            } else {
                const double t = secondsToSettle(
                    rig, [&] { return r.drumSpeed(); }, [&] { return r.drumTargetSpeed(); }, r.drumAcceleration(), 6.0);
                EXPECT_NEAR(3.712, t, 0.01);
            }
        }
    }
}

// The first two process calls after prepare take the target speeds at once; the third does not.
TEST(Q6RotarySpeaker, TheFirstTwoCallsTakeTheSpeedsAtOnce) {
    for (const int callsBefore : {0, 1, 2}) {
        SCOPED_TRACE(callsBefore);
        RotaryRig rig;
        rig.set(RotarySpeaker::kSpeed, kSlow);
        rig.prepare();
        for (int n = 0; n < callsBefore; ++n)
            rig.silence(64, 64);
        rig.set(RotarySpeaker::kSpeed, kFast);
        rig.silence(64, 64);
        const RotarySpeaker& r = rig.effect;
        if (callsBefore < 2) {
            EXPECT_NEAR(r.hornTargetSpeed(), r.hornSpeed(), 4.0f * r.hornAcceleration());
            EXPECT_NEAR(r.drumTargetSpeed(), r.drumSpeed(), 4.0f * r.drumAcceleration());
        } else {
            EXPECT_LT(r.hornSpeed(), 0.25f * r.hornTargetSpeed());
            EXPECT_LT(r.drumSpeed(), 0.5f * r.drumTargetSpeed());
        }
    }
}

// "Stop" parks the horn at 2.2 of 16 and the drum at 0.33 of a turn: at once when the effect
// starts stopped, after the rotors have slowed down when it stops from fast.
TEST(Q6RotarySpeaker, StopParksHornAndDrum) {
    RotaryRig parked;
    parked.set(RotarySpeaker::kSpeed, kStop);
    parked.prepare();
    parked.silence(64, 64);
    EXPECT_NEAR(2.2f, parked.effect.hornAngle(), 1e-3f);
    EXPECT_NEAR(0.33f, parked.effect.drumAngle(), 1e-3f);

    RotaryRig rig;
    rig.run(StereoSignal::noise(44100, 0.2f));
    rig.set(RotarySpeaker::kSpeed, kStop);
    const StereoSignal quiet(44100);
    std::vector<float> hornDistance, drumDistance;
    for (int second = 1; second <= 12; ++second) {
        rig.run(quiet, 64);
        hornDistance.push_back(std::fabs(std::remainder(rig.effect.hornAngle() - 2.2f, 16.0f)));
        drumDistance.push_back(std::fabs(std::remainder(rig.effect.drumAngle() - 0.33f, 1.0f)));
    }
    // The drum needs about 5 s to stop from fast; once both rotors stand, what is left of the
    // way shrinks to about a third each second (measured: 0.31 -> 0.033 for the horn and
    // 0.14 -> 0.020 for the drum from 6 to 8 s).
    EXPECT_LT(hornDistance[7], 0.2f * hornDistance[5]);
    EXPECT_LT(drumDistance[7], 0.2f * drumDistance[5]);
    // Parked; the horn's speed keeps swinging by one acceleration step around 0.
    EXPECT_LT(hornDistance[11], 0.02f);
    EXPECT_LT(drumDistance[11], 0.002f);
}

// Balance 0 silences the horn: what only the horn uses (its Doppler depth, filter damping and
// microphone shares) changes nothing; at the default balance it does.
TEST(Q6RotarySpeaker, BalanceZeroSilencesTheHorn) {
    const StereoSignal noise = StereoSignal::noise(22050, 0.3f);
    for (const float balance : {0.0f, 0.5f}) {
        SCOPED_TRACE(balance);
        RotaryRig plain, varied;
        for (RotaryRig* rig : {&plain, &varied})
            rig->set(RotarySpeaker::kBalance, balance);
        for (const int row : {RotarySpeaker::kChorus, RotarySpeaker::kFlaMix, RotarySpeaker::kChoMix})
            varied.set(row, 1.0f);
        plain.prepare();
        varied.prepare();
        const StereoSignal a = plain.run(noise);
        const StereoSignal b = varied.run(noise);
        float difference = 0.0f;
        for (size_t i = 0; i < noise.frames(); ++i)
            difference = std::max(difference, std::fabs(a.left[i] - b.left[i]) + std::fabs(a.right[i] - b.right[i]));
        if (balance == 0.0f) {
            EXPECT_LT(difference, 1e-6f);
        } else {
            EXPECT_GT(difference, 0.01f);
        }
    }
}

TEST(Q6RotarySpeaker, WidthZeroGivesIdenticalSides) {
    const StereoSignal noise = StereoSignal::noise(22050, 0.3f);
    for (const float width : {0.0f, 1.0f}) {
        RotaryRig rig;
        rig.set(RotarySpeaker::kWidth, width);
        rig.prepare();
        const StereoSignal out = rig.run(noise);
        float difference = 0.0f;
        for (size_t i = 0; i < noise.frames(); ++i)
            difference = std::max(difference, std::fabs(out.left[i] - out.right[i]));
        if (width == 0.0f) {
            EXPECT_LT(difference, 1e-6f);
        } else {
            EXPECT_GT(difference, 0.05f);
        }
    }
}

// The tube runs at the rate halved down to 64 kHz or below; its coefficient set and gain follow
// that reduced rate. The line holds 50 ms.
TEST(Q6RotarySpeaker, LatticeRowsAndSetFollowTheRate) {
    struct Case {
        float rate;
        int32_t rows;
        float gain;
        int32_t line;
    };
    for (const Case c :
         {Case{44100.0f, 3, 0.3556f, 2205}, Case{48000.0f, 3, 0.4028f, 2400}, Case{88200.0f, 6, 0.3556f, 4410},
          Case{96000.0f, 6, 0.4028f, 4800}, Case{176400.0f, 12, 0.3556f, 8820}, Case{192000.0f, 12, 0.4028f, 9600}}) {
        SCOPED_TRACE(c.rate);
        RotaryRig rig(c.rate);
        EXPECT_EQ(c.rows, rig.effect.latticeRows());
        EXPECT_EQ(c.gain, rig.effect.latticeGain());
        EXPECT_EQ(c.line, rig.effect.lineLength());
        rig.set(RotarySpeaker::kModel, 1.0f);
        const StereoSignal out = rig.run(StereoSignal::noise(static_cast<size_t>(c.rate / 2), 0.5f));
        for (size_t i = 0; i < out.frames(); ++i)
            ASSERT_TRUE(std::isfinite(out.left[i]) && std::isfinite(out.right[i])) << i;
        EXPECT_GT(zorv::test::peakOf(out.left), 0.01f);
    }
}

// Overdrive input beyond ±2 is clamped before the cubic curve: a loud input at full drive stays
// within a few times its level instead of folding back into thousands.
TEST(Q6RotarySpeaker, OverdriveInputIsClampedBeforeTheCurve) {
    for (const float model : {0.0f, 1.0f}) {
        RotaryRig rig;
        rig.set(RotarySpeaker::kDrive, 1.0f);
        rig.set(RotarySpeaker::kModel, model);
        rig.prepare();
        const StereoSignal out = rig.run(StereoSignal::sine(44100, 200.0, 2.0f, 44100.0));
        EXPECT_LT(zorv::test::peakOf(out.left), 8.0f) << model;
        EXPECT_LT(zorv::test::peakOf(out.right), 8.0f) << model;
    }
}

TEST(Q6RotarySpeaker, MixZeroPassesTheInputExactly) {
    RotaryRig rig;
    rig.set(RotarySpeaker::kMix, 0.0f);
    rig.prepare();
    const StereoSignal noise = StereoSignal::noise(8192, 0.5f);
    const StereoSignal out = rig.run(noise, 100, 3);
    EXPECT_EQ(noise.left, out.left);
    EXPECT_EQ(noise.right, out.right);
}

// prepare clears every line, filter and rotor: the render after it repeats a fresh effect's.
TEST(Q6RotarySpeaker, PrepareResetsTheEffect) {
    for (const float model : {0.0f, 1.0f}) {
        SCOPED_TRACE(model);
        const StereoSignal noise = StereoSignal::noise(11025, 0.4f);
        RotaryRig fresh, used;
        for (RotaryRig* rig : {&fresh, &used}) {
            rig->set(RotarySpeaker::kModel, model);
            rig->prepare();
        }
        used.run(StereoSignal::noise(30000, 0.7f, 9));
        used.prepare();
        const StereoSignal a = fresh.run(noise);
        const StereoSignal b = used.run(noise);
        EXPECT_EQ(a.left, b.left);
        EXPECT_EQ(a.right, b.right);
    }
}

// With the input flagged silent and the 0.2 s tail spent, a call writes nothing and says so,
// while the horn keeps turning at its speed.
TEST(Q6RotarySpeaker, SilentInputAfterTheTailSkipsTheBlock) {
    RotaryRig rig;
    std::vector<float> in(512, 0.0f), outLeft(512, 7.0f), outRight(512, 7.0f);
    float* ins[2] = {in.data(), in.data()};
    float* outs[2] = {outLeft.data(), outRight.data()};
    uint64_t status = 0;
    rig.effect.process(ins, outs, 512, &status, 0);
    int skippedAfter = -1;
    for (int call = 1; call <= 30 && skippedAfter < 0; ++call) {
        std::fill(outLeft.begin(), outLeft.end(), 7.0f);
        const float angle = rig.effect.hornAngle();
        status = 1;
        rig.effect.process(ins, outs, 512, &status, 0);
        if ((status & 2) != 0) {
            skippedAfter = call;
            EXPECT_EQ(7.0f, outLeft[0]);
            EXPECT_NEAR(std::fmod(angle + 32.0f * rig.effect.hornSpeed(), 16.0f), rig.effect.hornAngle(), 1e-4f);
        }
    }
    // 8820 frames of tail: 18 silent calls of 512 frames count it down, the 19th finds it spent.
    EXPECT_EQ(19, skippedAfter);
}

} // namespace ZORV_TEST_FILE
