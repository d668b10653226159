#include "dsp/instruments/modernanalog/ModernAnalogFilters.h"

#include "dsp/core/base/Q6Random.h"
#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;

constexpr float kRate = 44100.0f;
constexpr float kLn20 = 2.9957323f;

// The normalised cutoff parameter of a frequency in Hz (20 Hz .. 40 kHz).
float cutoffOf(float hz) { return (std::log(hz) - kLn20) / 7.6009f; }

struct Filter {
    ModernAnalogFilterSection section;
    ModernFilterStart setup;
    float c1 = 0.5f, c2 = 0.5f, reso1 = 0.0f, reso2 = 0.0f, svfMode = 0.0f, bandMix = 0.0f, drive2 = 0.0f;
    int tick = 0;

    Filter(int mode1, int mode2, int input1 = 1, int input2 = 1) {
        setup.mode1 = mode1;
        setup.mode2 = mode2;
        setup.input1 = input1;
        setup.input2 = input2;
        setup.rate = kRate;
    }
    void start() {
        section.start(setup);
        tick = 0;
    }
    // One sample of the mixer pair; a control period every 32 samples.
    void step(float left, float right) {
        if (tick % 32 == 0) {
            if (tick % 512 == 0)
                section.beginBlock(c1, c2);
            section.control({}, {}, reso1, reso2, svfMode, bandMix, drive2);
        }
        ++tick;
        section.bus[1] = left;
        section.bus[2] = right;
        section.process(1.0f, 1.0f);
    }
    float out1() const { return section.bus[18]; }
    float out2() const { return section.bus[20]; }
    // Steady-state gain of filter 1 (or 2) for a sine of `hz` at `amplitude`.
    float gainAt(float hz, bool second = false, float amplitude = 0.25f) {
        start();
        const int frames = static_cast<int>(kRate * 0.4f);
        double in = 0.0, out = 0.0;
        for (int i = 0; i < frames; ++i) {
            const float x = amplitude * std::sin(6.2831853f * hz * static_cast<float>(i) / kRate);
            step(x, x);
            if (i > frames / 2) {
                in += static_cast<double>(x) * x;
                const float y = second ? out2() : out1();
                out += static_cast<double>(y) * y;
            }
        }
        return static_cast<float>(std::sqrt(out / in));
    }
};

TEST(ModernAnalogFilters, InputNoneHearsOnlyItsOwnRinging) {
    for (const int mode : {0, 8, 10, 11, 12}) {
        Filter f(mode, 0, 0, 0);
        f.reso1 = 0.9f;
        f.start();
        f.step(0.0f, 0.0f);
        f.section.click(0.5f);
        float early = 0.0f, late = 0.0f;
        for (int i = 0; i < 44100; ++i) {
            f.step(fastRandomBipolar(), fastRandomBipolar()); // the mixer carries noise
            (i < 2000 ? early : late) = std::max(i < 2000 ? early : late, std::fabs(f.out1()));
        }
        EXPECT_GT(early, 1e-3f) << mode;
        EXPECT_LT(late, early * 0.1f) << mode;
        // Without a click the same filter stays silent.
        f.start();
        for (int i = 0; i < 4000; ++i) {
            f.step(fastRandomBipolar(), fastRandomBipolar());
            ASSERT_EQ(f.out1(), 0.0f) << mode;
        }
    }
}

TEST(ModernAnalogFilters, CrossFeedsAreOneSampleLateOneWayAndNotTheOther) {
    // Filter 1 as an unmodified bell (gain 1 passes its input through) fed from filter 2.
    Filter a(13, 2, 4, 1);
    a.start();
    Filter b(13, 2, 1, 4); // filter 2 fed from filter 1
    b.start();
    Filter direct(13, 2, 1, 1);
    direct.start();
    float previous2 = 0.0f;
    for (int i = 0; i < 2000; ++i) {
        const float x = 0.5f * std::sin(0.05f * static_cast<float>(i));
        a.step(x, x);
        EXPECT_NEAR(a.out1(), previous2, 1e-5f) << i;
        previous2 = a.out2();
        b.step(x, x);
        direct.step(x, x);
        EXPECT_NEAR(b.out2(), direct.out2(), 1e-5f) << i;
    }
}

TEST(ModernAnalogFilters, CombDelayFollowsTheCutoff) {
    Filter f(11, 0);
    f.start();
    f.c1 = 1.0f; // 40 kHz: g = 0.49
    f.step(0.0f, 0.0f);
    EXPECT_NEAR(f.section.g1, 0.49f, 1e-6f);
    EXPECT_NEAR(f.section.combDelay, 2.0408163f, 1e-4f);
    ModernCutoffTerms low;
    low.offsets = -20.0f;
    f.section.control(low, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(f.section.combDelay, 3999.0f);
    // Peaks at multiples of 1/d: a 100-sample delay (441 Hz) rings at 882 Hz, not at 661.5 Hz.
    Filter comb(11, 0);
    comb.c1 = cutoffOf(441.0f);
    comb.reso1 = 1.0f;
    EXPECT_GT(comb.gainAt(882.0f), 4.0f * comb.gainAt(661.5f));
}

TEST(ModernAnalogFilters, ResponsesOfEachFamily) {
    struct Case {
        int mode1;
        float reso, svfMode;
        float lowHz, highHz;
        float minimumRatio; // gain(lowHz) / gain(highHz) at least this
    };
    const Case cases[] = {
        {0, 0.0f, 0.0f, 100.0f, 8000.0f, 100.0f},   // ladder LP24
        {4, 0.0f, 0.0f, 8000.0f, 100.0f, 100.0f},   // ladder HP24
        {6, 0.0f, 0.0f, 1000.0f, 8000.0f, 10.0f},   // ladder BP24 above
        {8, 0.0f, 0.0f, 100.0f, 8000.0f, 30.0f},    // Sallen LP12
        {9, 0.0f, 0.0f, 8000.0f, 100.0f, 5.0f},     // Sallen HP6
        {10, 0.2f, 0.0f, 100.0f, 8000.0f, 30.0f},   // SVF low
        {10, 0.2f, 1.0f, 8000.0f, 100.0f, 30.0f},   // SVF high
        {10, 0.2f, 0.5f, 100.0f, 1000.0f, 10.0f},   // SVF notch at the cutoff
        {10, 0.2f, 0.5f, 8000.0f, 1000.0f, 10.0f},
    };
    for (const Case& c : cases) {
        Filter f(c.mode1, 0);
        f.c1 = cutoffOf(1000.0f);
        f.reso1 = c.reso;
        f.svfMode = c.svfMode;
        EXPECT_GT(f.gainAt(c.lowHz), c.minimumRatio * f.gainAt(c.highHz)) << c.mode1 << " m " << c.svfMode;
    }
    // The phaser without feedback passes every frequency at unit gain.
    Filter phaser(12, 0);
    phaser.c1 = cutoffOf(1000.0f);
    for (const float hz : {100.0f, 1000.0f, 8000.0f})
        EXPECT_NEAR(phaser.gainAt(hz), 1.0f, 0.05f) << hz;
    // Bells: A = 1 + scale R² at the centre, its inverse for "Inv Bell": 1/(1 + 8R²).
    struct Bell {
        int mode;
        float reso, centre;
    };
    for (const Bell& b : {Bell{13, 1.0f, 3.0f}, Bell{16, 0.5f, 2.5f}, Bell{17, 1.0f, 1.0f / 9.0f},
                          Bell{17, 0.5f, 1.0f / 3.0f}}) {
        Filter f(b.mode, 0);
        f.c1 = cutoffOf(1000.0f);
        f.reso1 = b.reso;
        EXPECT_NEAR(f.gainAt(1000.0f), b.centre, 0.03f * b.centre) << b.mode << " R " << b.reso;
        EXPECT_NEAR(f.gainAt(50.0f), 1.0f, 0.1f) << b.mode;
    }
    // The hybrid kernel: LP24 and HP24.
    Filter hybridLow(0, 0);
    hybridLow.c2 = cutoffOf(1000.0f);
    EXPECT_GT(hybridLow.gainAt(100.0f, true, 0.1f), 30.0f * hybridLow.gainAt(8000.0f, true, 0.1f));
    Filter hybridHigh(0, 6);
    hybridHigh.c2 = cutoffOf(1000.0f);
    EXPECT_GT(hybridHigh.gainAt(8000.0f, true, 0.1f), 30.0f * hybridHigh.gainAt(100.0f, true, 0.1f));
}

TEST(ModernAnalogFilters, SallenDriveBelowOneIsNormalised) {
    Filter f(0, 10);
    f.c2 = cutoffOf(5000.0f);
    f.drive2 = 0.0f; // p = 0.05
    const float base = f.gainAt(100.0f, true, 0.1f);
    f.drive2 = 0.2f; // p = 0.45
    EXPECT_NEAR(f.gainAt(100.0f, true, 0.1f), base, 0.01f * base);
    f.drive2 = 1.0f; // p = 2.05, not normalised
    EXPECT_NEAR(f.gainAt(100.0f, true, 0.1f), 2.05f * base, 0.03f * base);
}

TEST(ModernAnalogFilters, FullScaleNoiseAtFullResonanceStaysFinite) {
    fastRandomSetState(99);
    for (int mode1 = 0; mode1 < 18; ++mode1) {
        Filter f(mode1, mode1 % 12);
        f.reso1 = f.reso2 = 1.0f;
        f.svfMode = 0.5f;
        f.bandMix = 0.3f;
        f.drive2 = 1.0f;
        f.start();
        f.step(0.0f, 0.0f);
        f.section.click(1.0f);
        for (int i = 0; i < 441000; ++i) {
            if (i % 512 == 0)
                f.c1 = f.c2 = 0.5f + 0.5f * std::sin(static_cast<float>(i) * 1e-4f);
            f.step(fastRandomBipolar(), fastRandomBipolar());
            if (!std::isfinite(f.out1()) || !std::isfinite(f.out2()) || !std::isfinite(f.section.bus[19]) ||
                !std::isfinite(f.section.bus[21]))
                FAIL() << "mode " << mode1 << " sample " << i;
        }
    }
}

// While both channels' inputs are the same bits the section works out one channel and copies
// it; once they part, the right channel must go on as if it had been worked out all along. Each
// channel is checked against a section fed that channel on both sides, for every filter-1 mode
// with the hybrid filter 2 and both Sallen-Key filter-2 modes, the inputs parting mid-way (and
// filter 2 fed from filter 1, so it parts in the same sample). Parted, the ladders run as a pair
// in vector lanes: the same samples as one channel at a time.
TEST(ModernAnalogFilters, ChannelsThatPartGoOnAsIfBothHadBeenWorkedOut) {
    auto input = [](int i, int channel) {
        const float t = static_cast<float>(i);
        const float x = 0.4f * std::sin(0.031f * t) + 0.2f * std::sin(0.17f * t);
        return i < 700 || channel == 0 ? x : x + 0.3f * std::sin(0.011f * t);
    };
    for (int mode2 : {0, 3, 10, 11})
        for (int mode1 = 0; mode1 < 18; ++mode1) {
            Filter stereo(mode1, mode2, 1, 4), left(mode1, mode2, 1, 4), right(mode1, mode2, 1, 4);
            for (Filter* f : {&stereo, &left, &right}) {
                f->reso1 = f->reso2 = 0.6f;
                f->svfMode = 0.3f;
                f->bandMix = 0.2f;
                f->drive2 = 0.7f;
                f->start();
                f->section.click(0.3f);
            }
            for (int i = 0; i < 1500; ++i) {
                stereo.step(input(i, 0), input(i, 1));
                left.step(input(i, 0), input(i, 0));
                right.step(input(i, 1), input(i, 1));
                ASSERT_EQ(stereo.section.bus[18], left.section.bus[18]) << mode1 << "/" << mode2 << " at " << i;
                ASSERT_EQ(stereo.section.bus[20], left.section.bus[20]) << mode1 << "/" << mode2 << " at " << i;
                ASSERT_EQ(stereo.section.bus[19], right.section.bus[18]) << mode1 << "/" << mode2 << " at " << i;
                ASSERT_EQ(stereo.section.bus[21], right.section.bus[20]) << mode1 << "/" << mode2 << " at " << i;
            }
        }
}

// A ladder (modes 0..7) with the hybrid kernel (modes 0..9) runs on steps made for them (written
// out for the one-tap low-passes and for any mode; built for the baseline processor and for AVX:
// the narrow-kernel run checks the first); they must give the samples of the step that serves
// every setting, for each pair of modes, each of filter 2's types ("Overdrive", "Distort 1",
// "Distort 2"), filter 2 fed from filter 1 or from the mixer, mono and then parted channels,
// cutoffs moving from block to block. (A zero may differ in its sign: == takes +0 and -0 as equal.)
TEST(ModernAnalogFilters, LadderHybridStepsMatchTheGeneralStep) {
    auto input = [](int i, int channel) {
        const float t = static_cast<float>(i);
        const float x = 0.5f * std::sin(0.023f * t) + 0.3f * std::sin(0.31f * t);
        return i < 900 || channel == 0 ? x : x - 0.25f * std::sin(0.013f * t);
    };
    for (int mode1 = 0; mode1 < 8; ++mode1)
        for (int mode2 = 0; mode2 < 10; ++mode2)
            for (int distortion = 0; distortion < 3; ++distortion)
                for (int input2 : {4, 1}) {
                    Filter chosen(mode1, mode2, 1, input2), general(mode1, mode2, 1, input2);
                    general.setup.generalStep = true;
                    for (Filter* f : {&chosen, &general}) {
                        f->setup.distortion2 = distortion;
                        f->reso1 = 0.8f;
                        f->reso2 = 0.7f;
                        f->drive2 = 0.6f;
                        f->start();
                        f->section.click(0.2f);
                    }
                    for (int i = 0; i < 1800; ++i) {
                        if (i % 512 == 0)
                            for (Filter* f : {&chosen, &general}) {
                                f->c1 = 0.35f + 0.1f * static_cast<float>(i / 512);
                                f->c2 = 0.6f - 0.08f * static_cast<float>(i / 512);
                            }
                        chosen.step(input(i, 0), input(i, 1));
                        general.step(input(i, 0), input(i, 1));
                        for (const int b : {18, 19, 20, 21})
                            ASSERT_EQ(chosen.section.bus[static_cast<std::size_t>(b)],
                                      general.section.bus[static_cast<std::size_t>(b)])
                                << mode1 << "/" << mode2 << " type " << distortion << " input " << input2 << " bus "
                                << b << " at " << i;
                    }
                }
}

// A settled cutoff keeps its coefficients from one control period to the next; when it moves
// again each filter must follow: after a stretch at 200 Hz, moved to 6 kHz, a 3 kHz sine passes
// as it does through a filter started at 6 kHz.
TEST(ModernAnalogFilters, ASettledCutoffThatMovesIsFollowed) {
    for (const bool second : {false, true}) {
        Filter moved(0, 0), fresh(0, 0);
        moved.c1 = moved.c2 = cutoffOf(200.0f);
        moved.start();
        const auto sine = [](int i) { return 0.1f * std::sin(6.2831853f * 3000.0f * static_cast<float>(i) / kRate); };
        for (int i = 0; i < 8192; ++i)
            moved.step(sine(i), sine(i));
        const float settledOut = std::fabs(second ? moved.out2() : moved.out1());
        moved.c1 = moved.c2 = cutoffOf(6000.0f);
        fresh.c1 = fresh.c2 = cutoffOf(6000.0f);
        fresh.start();
        double a = 0.0, b = 0.0;
        // (The smoothed cutoff takes about a second to arrive.)
        for (int i = 8192; i < 8192 + 65536; ++i) {
            moved.step(sine(i), sine(i));
            fresh.step(sine(i), sine(i));
            if (i >= 8192 + 57344) {
                const float x = second ? moved.out2() : moved.out1(), y = second ? fresh.out2() : fresh.out1();
                a += static_cast<double>(x) * x;
                b += static_cast<double>(y) * y;
            }
        }
        EXPECT_NEAR(std::sqrt(a / b), 1.0, 0.05) << (second ? "filter 2" : "filter 1") << " settled at " << settledOut;
    }
}

} // namespace ZORV_TEST_FILE
