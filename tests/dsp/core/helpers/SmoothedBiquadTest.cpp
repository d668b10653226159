/*
 * Puts a filter section through its coefficient setters and checks what comes out: reported
 * magnitude against measured impulse responses, corners held near half the rate, settling on
 * steady input, the glide and the crossfade. Setters keep a target set of coefficients beside the
 * current one. A leading flag of true makes both agree at once, while false leaves the current set
 * to be moved later by the smoothed or crossfaded process calls. The process call has to match the
 * order of the design, so the tables of setters carry what is needed to choose it.
 */
#include "dsp/core/helpers/SmoothedBiquad.h"

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "tests/dsp/core/MeasuredResponse.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::decibels;

namespace {

constexpr float kRate = 44100.0f;
constexpr double kTwoPi = 6.283185307179586;

// One row of the design table. The signature is shared, so a setter without a Q or gain ignores
// those arguments. The name is more than a label: a "firstOrder" prefix selects the first-order
// process call, so renaming a row can change how it is run.
struct Design {
    std::string name;
    void (*apply)(SmoothedBiquad&, float frequency, float Q, float dB);
    bool onePole;
};

// Dividing by 40 gives the square root of the linear gain: 12 dB becomes about 1.995, whose square
// is the 3.98 that 12 dB stands for.
float amp(float dB) { return std::pow(10.0f, dB / 40.0f); }

// The lambdas capture nothing, which lets them convert to plain function pointers; the rate is
// therefore fixed to kRate inside each one.
const std::vector<Design>& designs() {
    static const std::vector<Design> table = {
        {"peak", [](SmoothedBiquad& s, float f, float q, float dB) { s.setPeak(true, f, amp(dB), q, 1.0f, kRate); }, false},
        {"lowPass", [](SmoothedBiquad& s, float f, float q, float) { s.setLowPass(true, f, q, 1.0f, kRate); }, false},
        {"highPass", [](SmoothedBiquad& s, float f, float q, float) { s.setHighPass(true, f, q, 1.0f, kRate); }, false},
        {"bandPass", [](SmoothedBiquad& s, float f, float q, float) { s.setBandPass(true, f, q, 1.0f, kRate); }, false},
        {"lowShelf", [](SmoothedBiquad& s, float f, float q, float dB) { s.setLowShelf(true, f, amp(dB), q, 1.0f, kRate); }, false},
        {"highShelf", [](SmoothedBiquad& s, float f, float q, float dB) { s.setHighShelf(true, f, amp(dB), q, 1.0f, kRate); }, false},
        {"firstOrderLowPass", [](SmoothedBiquad& s, float f, float, float) { s.setFirstOrderLowPass(true, f, kRate); }, false},
        {"firstOrderHighPass", [](SmoothedBiquad& s, float f, float, float) { s.setFirstOrderHighPass(true, f, kRate); }, false},
        {"onePoleLowPass", [](SmoothedBiquad& s, float f, float, float) { s.setOnePoleLowPass(true, f, kRate); }, true},
        {"onePoleHighPass", [](SmoothedBiquad& s, float f, float, float) { s.setOnePoleHighPass(true, f, kRate); }, true},
    };
    return table;
}

} // namespace

// magnitudeAt against the DFT of the measured impulse response of the same section.
TEST(SmoothedBiquadTest, MagnitudeMatchesTheMeasuredResponse) {
    // Each design is tried at 3 × 4 × 2 = 24 settings with 8 probes each. Rows that ignore Q or
    // gain simply repeat the same section.
    const float centres[] = {200.0f, 1000.0f, 6000.0f};
    const float qs[] = {0.5f, 0.7071f, 3.0f, 10.0f};
    const float gains[] = {-12.0f, 12.0f};
    const double probes[] = {50.0, 120.0, 500.0, 999.0, 2500.0, 6100.0, 10000.0, 15000.0};
    for (const Design& design : designs()) {
        for (const float centre : centres) {
            for (const float q : qs) {
                for (const float dB : gains) {
                    // A fresh section for every setting keeps the ringing of the previous one out
                    // of the measurement.
                    SmoothedBiquad section;
                    design.apply(section, centre, q, dB);
                    // The length of 16384 samples has to outlast the slowest ringing. A resonance
                    // at 200 Hz with Q 10 decays by about e^-0.00142 per sample, which leaves
                    // about e^-23 at the end, so cutting the response there does not disturb the
                    // transform.
                    const auto h = zorv::test::impulseResponse(
                        [&](float x) {
                            return design.onePole ? section.processOnePole(x)
                                                  : (design.name.rfind("firstOrder", 0) == 0 ? section.processFirstOrder(x)
                                                                                            : section.processSample(x));
                        },
                        1u << 14);
                    for (const double probe : probes) {
                        // The two sides take different frequency units: radians per sample here, a
                        // fraction of the rate for magnitudeAt. For the 999 Hz probe these are
                        // about 0.1423 and 0.02265.
                        const double measured = std::abs(zorv::test::responseAt(h, kTwoPi * probe / kRate));
                        const double reported = section.magnitudeAt(static_cast<float>(probe / kRate));
                        // Comparing in decibels makes the tolerance relative, about 0.12 % of the
                        // magnitude, so deep attenuation is checked as strictly as the passband.
                        EXPECT_NEAR(decibels(measured), decibels(reported), 0.01)
                            << design.name << " at " << centre << " Hz, Q " << q << ", " << dB << " dB, probe " << probe;
                    }
                }
            }
        }
    }
}

// Every second- and first-order design holds a corner asked at or past 0.49 of the rate there (a
// 20 kHz high cut at a low rate), the one-poles one asked past half the rate at half the rate:
// the section is the one designed at its share of the rate, and its impulse response is finite
// and rings out. The corners run from just below the share to past the rate.
TEST(SmoothedBiquadTest, CornersPastTheShareOfTheRateAreHeldThere) {
    using Apply = void (*)(SmoothedBiquad&, float frequency, float rate);
    // Unlike the rows of designs(), these setters receive the rate as an argument, because the
    // corners below come with different rates.
    struct Kind {
        const char* name;
        Apply apply;
        int order; // 0: the one-pole, 1: first order, 2: a second-order section
    };
    const Kind kinds[] = {
        {"peak", [](SmoothedBiquad& s, float f, float r) { s.setPeak(true, f, amp(12.0f), 0.7071f, 1.0f, r); }, 2},
        {"lowPass", [](SmoothedBiquad& s, float f, float r) { s.setLowPass(true, f, 3.0f, 1.0f, r); }, 2},
        {"highPass", [](SmoothedBiquad& s, float f, float r) { s.setHighPass(true, f, 0.7071f, 1.0f, r); }, 2},
        {"bandPass", [](SmoothedBiquad& s, float f, float r) { s.setBandPass(true, f, 2.0f, 1.0f, r); }, 2},
        {"lowShelf", [](SmoothedBiquad& s, float f, float r) { s.setLowShelf(true, f, amp(-12.0f), 0.9f, 1.0f, r); }, 2},
        {"highShelf", [](SmoothedBiquad& s, float f, float r) { s.setHighShelf(true, f, amp(12.0f), 0.9f, 1.0f, r); }, 2},
        {"firstOrderLowPass", [](SmoothedBiquad& s, float f, float r) { s.setFirstOrderLowPass(true, f, r); }, 1},
        {"firstOrderHighPass", [](SmoothedBiquad& s, float f, float r) { s.setFirstOrderHighPass(true, f, r); }, 1},
        {"onePoleLowPass", [](SmoothedBiquad& s, float f, float r) { s.setOnePoleLowPass(true, f, r); }, 0},
        {"onePoleHighPass", [](SmoothedBiquad& s, float f, float r) { s.setOnePoleHighPass(true, f, r); }, 0},
    };
    // Two flags are needed because the limits differ: a corner between 0.49 and 0.5 of the rate is
    // held for the sections but not for the one-poles.
    struct Corner {
        float rate, hz;
        bool held;       // by the sections' share, 0.49 of the rate
        bool onePoleHeld; // by the one-poles', half the rate
    };
    // At 44100 Hz the sections' limit is 21609 Hz and the one-poles' is 22050 Hz. So 21600 Hz is
    // just free for both, and 22000 Hz is held for the sections only. 16000 Hz at a rate of 32000
    // Hz lies exactly on the one-pole limit and counts as held.
    const Corner corners[] = {
        {44100.0f, 20000.0f, false, false}, {44100.0f, 21600.0f, false, false},
        {44100.0f, 22000.0f, true, false},  {32000.0f, 16000.0f, true, true},
        {22050.0f, 20000.0f, true, true},   {16000.0f, 20000.0f, true, true},
        {8000.0f, 12000.0f, true, true},    {48000.0f, 30000.0f, true, true},
    };
    for (const Kind& kind : kinds)
        for (const Corner& corner : corners) {
            // A local copy lets the flag that applies to this kind replace held, so the checks
            // below read one flag for all orders.
            Corner c = corner;
            const float shareOfRate = kind.order == 0 ? kLargestOnePoleShare : kLargestCornerShare;
            if (kind.order == 0)
                c.held = c.onePoleHeld;
            const std::string where = std::string(kind.name) + " at " + std::to_string(c.hz) + " Hz, rate " +
                                      std::to_string(c.rate);
            // The first section is designed at the corner asked for, the second exactly at the
            // limit for the same rate. A held corner must give both the same coefficients.
            SmoothedBiquad asked, share;
            kind.apply(asked, c.hz, c.rate);
            kind.apply(share, shareOfRate * c.rate, c.rate);
            bool same = true;
            for (size_t i = 0; i < 5; ++i) {
                const float a = asked.targetCoefficients()[i], b = share.targetCoefficients()[i];
                // Stays true only if all five coefficients are bit-equal; one difference is enough
                // to show that the corner was not held.
                same = same && a == b;
                if (c.held) {
                    // The tolerance has a relative and an absolute part, so rounding in the
                    // product of share and rate is allowed for even where a coefficient is close
                    // to zero.
                    EXPECT_NEAR(b, a, 1e-5f * (1.0f + std::fabs(b))) << where << ", coefficient " << i;
                }
            }
            // Below the share the corner asked is the corner designed.
            EXPECT_TRUE(c.held || !same) << where;
            // Only the section with the requested corner is run, through the process call of its
            // order.
            const auto h = zorv::test::impulseResponse(
                [&](float x) {
                    return kind.order == 0   ? asked.processOnePole(x)
                           : kind.order == 1 ? asked.processFirstOrder(x)
                                             : asked.processSample(x);
                },
                1u << 13);
            // Energy of the last 1000 of 8192 samples. A section that rings on or grows keeps
            // energy here even when each sample is still finite.
            double tail = 0.0;
            for (size_t i = 0; i < h.size(); ++i) {
                // An assertion rather than an expectation, so one bad section ends the test
                // instead of reporting thousands of samples.
                ASSERT_TRUE(std::isfinite(h[i])) << where << " at " << i;
                if (i >= h.size() - 1000)
                    tail += h[i] * h[i];
            }
            // Spread over 1000 samples, this limit is an RMS level of about 3e-8.
            EXPECT_LT(tail, 1e-12) << where;
        }
}

// Two gains known without measuring: a low pass settles at its input on a constant signal, and a
// shelf of amplitude 1, which is 0 dB, leaves every probed frequency unchanged.
TEST(SmoothedBiquadTest, SimpleResponses) {
    SmoothedBiquad lowPass;
    lowPass.setLowPass(true, 1000.0f, 0.7071f, 1.0f, kRate);
    float y = 0.0f;
    for (int i = 0; i < 4000; ++i)
        y = lowPass.processSample(1.0f);
    EXPECT_NEAR(1.0f, y, 1e-5f);

    SmoothedBiquad flatShelf;
    flatShelf.setHighShelf(true, 3000.0f, 1.0f, 0.9f, 1.0f, kRate);
    for (const float f : {0.001f, 0.1f, 0.3f, 0.49f})
        EXPECT_NEAR(1.0f, flatShelf.magnitudeAt(f), 1e-6f);
}

// A redesign without reset is used at once by processSample and reached by the smoothed
// operations through one glide step per call: (1 − c)^n of the change remains after n calls.
TEST(SmoothedBiquadTest, GlideLeavesTheExpectedShareOfAChange) {
    // The glide is expected to use a corner of 10 Hz at the section's rate, whatever corner the
    // filter itself has.
    const float c = onePoleCoefficient(10.0f / kRate);
    for (const bool firstOrder : {false, true}) {
        SmoothedBiquad section;
        if (firstOrder)
            section.setFirstOrderLowPass(true, 300.0f, kRate);
        else
            section.setPeak(true, 300.0f, amp(-6.0f), 1.0f, 1.0f, kRate);
        // Taken before the redesign, as the starting point from which the remaining distance is
        // measured.
        const auto before = section.currentCoefficients();
        if (firstOrder)
            section.setFirstOrderLowPass(false, 5000.0f, kRate);
        else
            section.setPeak(false, 5000.0f, amp(9.0f), 2.0f, 1.0f, kRate);
        EXPECT_FLOAT_EQ(c, section.smoothingFactor());
        // With the flag false only the targets move; the current set waits for the first smoothed
        // call.
        EXPECT_EQ(before, section.currentCoefficients());
        const auto target = section.targetCoefficients();
        const int n = 3000;
        // Silence is enough, because the glide advances by the number of calls and not by the
        // signal.
        for (int i = 0; i < n; ++i)
            firstOrder ? section.processFirstOrderSmoothed(0.0f) : section.processSampleSmoothed(0.0f);
        // What is left shrinks by the same factor on each call; with a c of 0.001, for example,
        // 3000 calls would leave about 5 % of the change.
        const double remaining = std::pow(1.0 - static_cast<double>(c), n);
        for (size_t k = 0; k < 5; ++k) {
            const double change = static_cast<double>(target[k]) - static_cast<double>(before[k]);
            const double left = static_cast<double>(target[k]) - static_cast<double>(section.currentCoefficients()[k]);
            // The fixed 1e-7 covers coefficients that both designs share, where the relative part
            // of the tolerance is zero.
            EXPECT_NEAR(remaining * change, left, 1e-4 * std::abs(change) + 1e-7) << "coefficient " << k;
        }
    }
    // processSample uses the new targets at once; a rate of 0 turns the glide off.
    SmoothedBiquad a, b;
    // Section a reaches the second peak by way of another one, b directly. No sample runs in
    // between, so both start with empty filter memory and must agree to the bit.
    a.setPeak(true, 300.0f, amp(-6.0f), 1.0f, 1.0f, kRate);
    b.setPeak(true, 5000.0f, amp(9.0f), 2.0f, 1.0f, kRate);
    a.setPeak(false, 5000.0f, amp(9.0f), 2.0f, 1.0f, kRate);
    for (int i = 0; i < 16; ++i) {
        const float x = std::sin(0.3f * static_cast<float>(i));
        EXPECT_EQ(b.processSample(x), a.processSample(x));
    }
    // Both sections have processed the same 16 samples, so their memories match going into this
    // second comparison.
    a.setPeak(false, 900.0f, amp(3.0f), 1.0f, 1.0f, kRate);
    // Comes after setPeak because that call is itself handed kRate. A factor of 1 makes the first
    // smoothed step land on the targets.
    a.setSampleRate(0.0f);
    EXPECT_EQ(1.0f, a.smoothingFactor());
    b.setPeak(true, 900.0f, amp(3.0f), 1.0f, 1.0f, kRate);
    b.setSampleRate(0.0f);
    for (int i = 0; i < 16; ++i) {
        const float x = std::sin(0.3f * static_cast<float>(i));
        EXPECT_EQ(b.processSample(x), a.processSampleSmoothed(x));
    }
}

// The crossfaded peak fades to dry over 1 / mixStepSize samples, switches, and fades back in.
TEST(SmoothedBiquadTest, CrossfadedPeakSwitchesWhileDry) {
    SmoothedBiquad section;
    // 0.0625 is 1/16 and exact in binary, so 16 steps reach 0 and 1 without rounding and the
    // position can be compared for equality.
    section.setMixStepSize(0.0625f);
    section.setPeakCrossfaded(true, 1000.0f, amp(12.0f), 1.0f, 1.0f, kRate);
    const auto first = section.currentCoefficients();
    // Without the flag the new peak waits as the target while the old one is still heard.
    section.setPeakCrossfaded(false, 4000.0f, amp(-12.0f), 1.0f, 1.0f, kRate);
    int samples = 0;
    // Counts calls until the current coefficients change. The bound of 1000 ends the loop if the
    // switch never comes.
    while (section.currentCoefficients() == first && samples < 1000) {
        section.processSampleCrossfaded(0.5f);
        ++samples;
    }
    // Going from fully wet to dry takes 1 / 0.0625 = 16 samples, and the switch falls on the call
    // that reaches dry, where a jump in coefficients cannot be heard.
    EXPECT_EQ(16, samples);
    EXPECT_EQ(0.0f, section.mixPosition());
    EXPECT_EQ(section.targetCoefficients(), section.currentCoefficients());
    for (int i = 0; i < 16; ++i)
        section.processSampleCrossfaded(0.5f);
    EXPECT_EQ(1.0f, section.mixPosition());
    // Fully wet again: the output is the new peak's.
    SmoothedBiquad reference;
    // The reference is designed directly, so it gives the coefficients the crossfade must end
    // with.
    reference.setPeak(true, 4000.0f, amp(-12.0f), 1.0f, 1.0f, kRate);
    EXPECT_EQ(reference.targetCoefficients(), section.currentCoefficients());
}

} // namespace ZORV_TEST_FILE
