// The Garrow filter frame with its state-variable and one-pole kernels: the modules' tables and
// texts, the voices against a plain per-channel float version of the formulas, SVF voices
// rendered side by side against each alone, the one-pole responses at a quarter of the rate, the state-variable's sums and saturation (and its level
// when it saturates, at four rates), dry/wet, the response display against a fresh voice, what
// recomputes the coefficients (also after a rate change) and modes outside the list.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "engine/modules/filters/garrow/GarrowDiodeFilter.h"
#include "engine/modules/filters/garrow/GarrowKorg35Filter.h"
#include "engine/modules/filters/garrow/GarrowMoogFilter.h"
#include "engine/modules/filters/garrow/GarrowSvfAveragedTanh.h"
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"
#include "engine/modules/filters/garrow/GarrowVa1Filter.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/FoldedEnergy.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::DvkGarrowDiodeFilter;
using Dvk::Filter::DvkGarrowKorg35Filter;
using Dvk::Filter::DvkGarrowMoogFilter;
using Dvk::Filter::DvkGarrowSVFFilter;
using Dvk::Filter::DvkGarrowVa1Filter;
using Dvk::Filter::GarrowDiodeKernel;
using Dvk::Filter::GarrowKorg35Kernel;
using Dvk::Filter::GarrowMoogKernel;
using Dvk::Filter::GarrowSvfKernel;
using Dvk::Filter::GarrowVa1Kernel;

TEST(GarrowFilters, ModulesNamesParametersAndTexts) {
    struct Case {
        const char* type;
        const char* name;
        int32_t parameters;
        std::vector<std::string> modes;
    };
    for (const Case& c : {Case{"@GRLFSVF", "Garrow SVF Filter", 9, {"LPF2", "HPF2", "BPF2", "BSF2", "ANM_LPF2"}},
                          Case{"@GRLFVA1", "Garrow VA1 Filter", 7, {"LPF1", "HPF1", "APF1", "ANM_LPF1"}},
                          Case{"@GRLFMoog",
                               "Garrow Moog Filter",
                               9,
                               {"LPF1", "LPF2", "LPF3", "LPF4", "ANM_LPF1", "ANM_LPF2", "ANM_LPF3", "ANM_LPF4"}},
                          Case{"@GRLFDiode",
                               "Garrow Diode Filter",
                               9,
                               {"LPF1", "LPF2", "LPF3", "LPF4", "ANM_LPF1", "ANM_LPF2", "ANM_LPF3", "ANM_LPF4"}},
                          Case{"@GRLFKorg35", "Garrow Korg35 Filter", 8, {"LPF2", "HPF2", "ANM_LPF2"}}}) {
        FilterLayerFixture host(c.type);
        ASSERT_NE(host.filter, nullptr) << c.type;
        Dvk::Filter::DvkFilter& f = *host.filter;
        EXPECT_EQ(f.getDisplayName(), c.name);
        EXPECT_EQ(f.getNumParameters(), c.parameters);
        const int32_t output = c.parameters - 1;
        EXPECT_EQ(f.getParameterName(output), "Output");
        EXPECT_EQ(f.getParameterDefault(5), 0.5f);
        for (int32_t i = 6; i < c.parameters; ++i)
            EXPECT_EQ(f.getParameterDefault(i), 0.0f) << c.type << " " << i;
        const auto n = static_cast<float>(c.modes.size() - 1);
        for (size_t m = 0; m < c.modes.size(); ++m)
            EXPECT_EQ(f.getParameterDisplay(output, static_cast<float>(m) / n), c.modes[m]) << c.type;
        EXPECT_EQ(f.getParameterDisplay(5, 0.5f), "320 Hz");
        EXPECT_EQ(f.getParameterDisplay(5, 1.0f), "12.54 kHz");
        EXPECT_EQ(f.getParameterDisplay(5, 0.0f), "8 Hz");
        // A preset round trip.
        f.setParameter(5, 0.3f);
        f.setParameter(output, 1.0f);
        picojson::value state;
        f.getState(state);
        FilterLayerFixture other(c.type);
        ASSERT_TRUE(other.filter->setState(state));
        picojson::value again;
        other.filter->getState(again);
        EXPECT_EQ(again.get("parameters").serialize(), state.get("parameters").serialize()) << c.type;
    }
    FilterLayerFixture svf("@GRLFSVF");
    EXPECT_EQ(svf.filter->getParameterName(7), "SEM");
    EXPECT_EQ(svf.filter->getParameterDisplay(7, 0.5f), "OFF");
    EXPECT_EQ(svf.filter->getParameterDisplay(7, 0.51f), "ON");
    EXPECT_EQ(svf.filter->getParameterName(6), "Rez");
    FilterLayerFixture moog("@GRLFMoog");
    EXPECT_EQ(moog.filter->getParameterName(7), "Bass Comp");
    EXPECT_EQ(moog.filter->getParameterDisplay(8, 0.5f), "ANM_LPF1");
    EXPECT_EQ(FilterLayerFixture("@GRLFDiode").filter->getParameterDisplay(8, 0.5f), "ANM_LPF1");
    EXPECT_EQ(FilterLayerFixture("@GRLFKorg35").filter->getParameterDisplay(7, 0.5f), "HPF2");
}

// The formulas per channel in plain floats, as the modules document them.
struct ScalarSvf {
    float g, rho, sigma, alpha0, keep, dcBlock, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
    bool sem;
    explicit ScalarSvf(const GarrowSvfKernel& k)
        : g(k.g),
          rho(k.rho),
          sigma(k.sigma),
          alpha0(k.alpha0),
          keep(k.keep),
          dcBlock(k.dcBlock),
          sem(k.sem) {}
    // With "SEM" the mean of tanh over the integrator's span [v - i, v + i], its arithmetic
    // GarrowSvfAveragedTanh's on std::tanh's values (checked against the integral on its own).
    float sat(float v, float i) const {
        if (sem) {
            using Lanes = Dvk::Filter::GarrowSvfAveragedTanh::Lanes;
            return Dvk::Filter::GarrowSvfAveragedTanh::mean(Lanes(v), Lanes(i))[0];
        }
        const float c = std::fmin(1.5f, std::fmax(-1.5f, v));
        return c * (1.0f - 0.14814815f * c * c);
    }
    float step(float x, int mode) {
        const float hp = alpha0 * (x - rho * s1 - s2);
        const float i1 = g * hp;
        const float v1 = s1 + i1;
        const float bp = sat(v1, i1);
        const float i2 = g * bp;
        const float v2 = s2 + i2;
        const float lp = sat(v2, i2);
        const float ys[] = {lp, hp, bp, hp + lp, lp + sigma * s1};
        s1 = i1 + (bp + keep * (v1 - bp));
        s2 = i2 + (lp + keep * (v2 - lp));
        // The two DC-blocking stages: each takes off its running mean.
        const float once = ys[mode] - s3;
        s3 += dcBlock * once;
        const float out = once - s4;
        s4 += dcBlock * out;
        return out;
    }
};

struct ScalarMoog {
    float alpha, alpha0, k, bc, beta[4], z[4] = {};
    explicit ScalarMoog(const GarrowMoogKernel& m)
        : alpha(m.stageAlpha),
          alpha0(m.alpha0),
          k(m.k),
          bc(m.bassComp),
          beta{m.beta[0], m.beta[1], m.beta[2], m.beta[3]} {}
    float step(float x, int mode) {
        const float sigma = beta[0] * z[0] + beta[1] * z[1] + beta[2] * z[2] + beta[3] * z[3];
        float p = alpha0 * ((bc * k + 1.0f) * x - k * sigma);
        float result = 0.0f;
        for (int s = 0; s < 4; ++s) {
            const float v = alpha * (p - z[s]);
            float y = z[s] + v;
            z[s] = v + y;
            if (mode >= 4 && (s < 3 || mode == 7))
                y = y + alpha * (p - y);
            if (s == mode % 4)
                result = y;
            p = y;
        }
        return result;
    }
};

struct ScalarDiode {
    float alpha, alpha0, k, bc, beta[4], gamma[4], eps[4], sg[4], keep, feed[4], gain[4], matchedGain[4], z[4] = {};
    bool twice;
    float x1 = 0.0f, x2 = 0.0f, x3 = 0.0f;  // the last three inputs
    explicit ScalarDiode(const GarrowDiodeKernel& d)
        : alpha(d.alpha),
          alpha0(d.alpha0),
          k(d.k),
          bc(d.bassComp),
          beta{d.beta[0], d.beta[1], d.beta[2], d.beta[3]},
          gamma{d.gamma[0], d.gamma[1], d.gamma[2], d.gamma[3]},
          eps{d.eps[0], d.eps[1], d.eps[2], d.eps[3]},
          sg{d.sg[0], d.sg[1], d.sg[2], d.sg[3]},
          keep(d.keep),
          feed{d.feed[0], d.feed[1], d.feed[2], d.feed[3]},
          gain{d.gain[0], d.gain[1], d.gain[2], d.gain[3]},
          matchedGain{d.matchedGain[0], d.matchedGain[1], d.matchedGain[2], d.matchedGain[3]},
          twice(d.oversampled) {}
    // Below 88.2 kHz two passes a sample: the cubic through the last four inputs at the midpoint
    // before the sample, then the sample.
    float step(float x, int mode) {
        if (twice) {
            pass(0.3125f * x + 0.9375f * x1 - 0.3125f * x2 + 0.0625f * x3, mode);
            x3 = x2;
            x2 = x1;
            x1 = x;
        }
        return pass(x, mode);
    }
    // A stage's output base + gain p (p the stage before's), base = (1 - alpha) z + alpha a0 c
    // with c its neighbours' feedback terms; its state y + (y - z).
    float pass(float x, int mode) {
        float fb[5];
        for (int i = 0; i < 4; ++i)
            fb[i] = beta[i] * z[i];
        fb[4] = 0.0f;
        const float sigma = sg[0] * fb[0] + sg[1] * fb[1] + sg[2] * fb[2] + sg[3] * fb[3];
        float p = alpha0 * ((bc * k + 1.0f) * x - k * sigma);
        float result = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float c = fb[i + 1] + eps[i] * fb[i];
            const float base = keep * z[i] + feed[i] * c;
            float y = base + gain[i] * p;
            z[i] = y + (y - z[i]);
            if (mode >= 4 && (i < 3 || mode == 7))
                y = (keep * base + alpha * c) + matchedGain[i] * p;
            if (i == mode % 4)
                result = y;
            p = y;
        }
        return result;
    }
};

struct ScalarKorg35 {
    float g, alpha0, k, inverseK, beta[6], z[6] = {};
    explicit ScalarKorg35(const GarrowKorg35Kernel& m)
        : g(m.bigG),
          alpha0(m.alpha0),
          k(m.k),
          inverseK(m.inverseK),
          beta{m.beta[0], m.beta[1], m.beta[2], m.beta[3], m.beta[4], m.beta[5]} {}
    float onePole(int i, float s) {
        const float v = g * (s - z[i]);
        const float lp = z[i] + v;
        z[i] = v + lp;
        return lp;
    }
    float step(float x, int mode) {
        const float lowFeedback = beta[2] * z[2] + beta[1] * z[1];
        const float lp1 = onePole(0, x);
        const float a = lp1 + g * (x - lp1);
        const float u = alpha0 * (lowFeedback + a);
        const float lp2 = onePole(1, u);
        const float y = k * lp2;
        onePole(2, y);
        const float highFeedback = beta[5] * z[5] + beta[4] * z[4];
        const float hp = x - onePole(3, x);
        const float w = ((highFeedback + hp) * alpha0) * k;
        const float hp2 = w - onePole(4, w);
        onePole(5, hp2);
        const float ys[] = {inverseK * y, inverseK * w, inverseK * (k * (lp2 + g * (u - lp2)))};
        return ys[mode];
    }
};

struct ScalarVa1 {
    float alpha, s = 0.0f;
    explicit ScalarVa1(const GarrowVa1Kernel& k) : alpha(k.alpha) {}
    float step(float x, int mode) {
        const float v = (x - s) * alpha;
        const float lp = s + v;
        s = lp + v;
        const float ys[] = {lp, x - lp, lp - (x - lp), (x - lp) * alpha + lp};
        return ys[mode];
    }
};

// An impulse on the left, a seeded noise burst on the right.
void testSignals(std::vector<float>& left, std::vector<float>& right) {
    left.assign(600, 0.0f);
    right.assign(600, 0.0f);
    left[0] = 1.0f;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> noise(-0.8f, 0.8f);
    for (size_t i = 0; i < 200; ++i)
        right[i] = noise(random);
}

// Each output sample equals the reference's: bit for bit, or within `tolerance` of its size (at
// least 1) where the kernel sums the same steps in another order.
void expectSample(float voice, float reference, float tolerance, size_t i) {
    if (tolerance == 0.0f)
        ASSERT_EQ(voice, reference) << i;
    else
        ASSERT_NEAR(voice, reference, tolerance * std::max(1.0f, std::fabs(reference))) << i;
}

template <class Module, class Scalar>
void expectVoiceMatchesScalar(int32_t outputIndex, int modes, float rez, bool sem, float rate = 44100.0f,
                              float tolerance = 0.0f) {
    // The module's rate is its instrument's.
    FakeInstrument instrument;
    instrument.instance->sampleRate = rate;
    Module module(&instrument, "ref");
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    voice.setParameterValue(5, 0.7f);
    if (Module::kNumParameters >= 8 && Module::kOutput != 6)
        voice.setParameterValue(6, rez);
    if (Module::kNumParameters == 9) {
        voice.setParameterValue(6, rez);
        voice.setParameterValue(7, sem ? 1.0f : 0.0f);
    }
    for (int mode = 0; mode < modes; ++mode) {
        SCOPED_TRACE(testing::Message() << "mode " << mode << " rez " << rez << " sem " << sem);
        voice.setParameterValue(outputIndex, static_cast<float>(mode) / static_cast<float>(modes - 1));
        voice.reset();
        std::vector<float> left, right;
        testSignals(left, right);
        std::vector<float> l = left, r = right;
        float* buffers[2] = {l.data(), r.data()};
        ASSERT_TRUE(voice.render(buffers, buffers, 0, static_cast<int32_t>(l.size())));
        Scalar refLeft(voice.kernel), refRight(voice.kernel);
        // The voice mixes x + (y - x) w, with w 1 here.
        const auto mixed = [](float x, float y) { return x + (y - x) * 1.0f; };
        for (size_t i = 0; i < l.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(expectSample(l[i], mixed(left[i], refLeft.step(left[i], mode)), tolerance, i));
            ASSERT_NO_FATAL_FAILURE(expectSample(r[i], mixed(right[i], refRight.step(right[i], mode)), tolerance, i));
        }
        // Both channels fed alike, apart for a while, then alike again, in blocks of 64: each
        // channel still equals its own reference.
        voice.reset();
        std::vector<float> a = right, b = right;
        for (size_t i = 100; i < 150; ++i)
            b[i] = 0.5f * right[i];
        std::vector<float> outA = a, outB = b;
        for (size_t at = 0; at < a.size(); at += 64) {
            float* io[2] = {outA.data() + at, outB.data() + at};
            voice.render(io, io, 0, static_cast<int32_t>(std::min<size_t>(64, a.size() - at)));
        }
        Scalar refA(voice.kernel), refB(voice.kernel);
        for (size_t i = 0; i < a.size(); ++i) {
            ASSERT_NO_FATAL_FAILURE(expectSample(outA[i], mixed(a[i], refA.step(a[i], mode)), tolerance, i));
            ASSERT_NO_FATAL_FAILURE(expectSample(outB[i], mixed(b[i], refB.step(b[i], mode)), tolerance, i));
        }
        // A left-only input leaves the right output at exactly 0.
        voice.reset();
        std::vector<float> onlyLeft = left, silent(left.size(), 0.0f);
        float* mono[2] = {onlyLeft.data(), silent.data()};
        voice.render(mono, mono, 0, static_cast<int32_t>(onlyLeft.size()));
        for (float v : silent)
            ASSERT_EQ(v, 0.0f);
    }
}

TEST(GarrowFilters, VoicesEqualAPlainFloatFilterPerChannel) {
    for (float rez : {0.0f, 0.6f, 1.0f})
        for (bool sem : {false, true})
            expectVoiceMatchesScalar<DvkGarrowSVFFilter, ScalarSvf>(DvkGarrowSVFFilter::kOutput, 5, rez, sem);
    expectVoiceMatchesScalar<DvkGarrowVa1Filter, ScalarVa1>(DvkGarrowVa1Filter::kOutput, 4, 0.0f, false);
    for (float rez : {0.0f, 0.6f}) {
        expectVoiceMatchesScalar<DvkGarrowMoogFilter, ScalarMoog>(DvkGarrowMoogFilter::kOutput, 8, rez, true);
        // The diode ladder at 44.1 kHz runs its two passes a sample as sums over the states
        // (GarrowDiodeFilter.h): the reference's two passes to within rounding; at 96 kHz one
        // pass, bit for bit.
        expectVoiceMatchesScalar<DvkGarrowDiodeFilter, ScalarDiode>(DvkGarrowDiodeFilter::kOutput, 8, rez, true, 44100.0f,
                                                                    1e-5f);
        expectVoiceMatchesScalar<DvkGarrowDiodeFilter, ScalarDiode>(DvkGarrowDiodeFilter::kOutput, 8, rez, true, 96000.0f);
        expectVoiceMatchesScalar<DvkGarrowKorg35Filter, ScalarKorg35>(DvkGarrowKorg35Filter::kOutput, 3, 0.0f, false);
    }
}

// One sample of a Moog kernel in a mode chosen at run time (tests only).
float moogStep(GarrowMoogKernel& k, int mode, float x) {
    const Dvk::Filter::GarrowLanes in(x);
    switch (mode) {
    case 0: return k.process<0, 0>(in)[0];
    case 1: return k.process<1, 0>(in)[0];
    case 2: return k.process<2, 0>(in)[0];
    case 3: return k.process<3, 0>(in)[0];
    case 4: return k.process<4, 0>(in)[0];
    case 5: return k.process<5, 0>(in)[0];
    case 6: return k.process<6, 0>(in)[0];
    default: return k.process<7, 0>(in)[0];
    }
}

GarrowMoogKernel moogAt(float cutoff, float rezValue, float bassComp) {
    GarrowMoogKernel k;
    k.setRate(44100.0f);
    k.bassComp = bassComp;
    k.update(cutoff, 1.0f + 9.0f * rezValue);
    return k;
}

TEST(GarrowFilters, MoogLadderResponsesAndGains) {
    GarrowMoogKernel k = moogAt(1000.0f, 0.0f, 0.0f);
    // Without resonance prewarped at the passband's edge, 0.435 of the cutoff (GarrowLadderPeak.h).
    EXPECT_NEAR(k.bigG, 0.0665204f, 1e-7f);
    const float lpf1[] = {0.066520f, 0.124191f, 0.107668f, 0.093344f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(moogStep(k, 0, n == 0 ? 1.0f : 0.0f), lpf1[n], 1e-6f) << n;
    k = moogAt(1000.0f, 0.0f, 0.0f);
    const float lpf4[] = {0.00001958f, 0.0001462f, 0.0005363f, 0.001330f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(moogStep(k, 3, n == 0 ? 1.0f : 0.0f), lpf4[n], lpf4[n] * 0.005f) << n;
    // DC: 1 in every mode without resonance (bass compensation does nothing there); LPF4 at
    // "Rez" 0.5 gives 1/3, or 1 with full bass compensation.
    for (int mode = 0; mode < 8; ++mode) {
        GarrowMoogKernel dc = moogAt(1000.0f, 0.0f, 1.0f);
        float y = 0.0f;
        for (int n = 0; n < 4000; ++n)
            y = moogStep(dc, mode, 1.0f);
        EXPECT_NEAR(y, 1.0f, 1e-4f) << mode;
    }
    for (const auto& [bc, expected] : {std::pair<float, float>{0.0f, 1.0f / 3.0f}, {1.0f, 1.0f}}) {
        GarrowMoogKernel dc = moogAt(1000.0f, 0.5f, bc);
        float y = 0.0f;
        for (int n = 0; n < 8000; ++n)
            y = moogStep(dc, 3, 1.0f);
        EXPECT_NEAR(y, expected, 1e-4f) << bc;
    }
}

// A kernel of type K at `cutoff` Hz, `rate` (44.1 kHz), resonance value `rez`, bass compensation `bc`.
template <class K>
K kernelAt(float cutoff, float rez, float bc = 0.0f, float rate = 44100.0f) {
    K k;
    k.setRate(rate);
    k.setOwn(7, bc);
    k.update(cutoff, 1.0f + 9.0f * rez);
    return k;
}

// One sample in a mode chosen at run time (tests only).
template <class K, int... M>
float stepIn(K& k, int mode, float x, std::integer_sequence<int, M...>) {
    float y = 0.0f;
    const Dvk::Filter::GarrowLanes in(x);
    ((mode == M ? (y = (k.variant() == 0 ? k.template process<M, 0>(in) : k.template process<M, K::kNumVariants - 1>(in))[0], 0)
                : 0),
     ...);
    return y;
}
template <class K>
float stepIn(K& k, int mode, float x) {
    return stepIn(k, mode, x, std::make_integer_sequence<int, K::kNumModes>());
}

template <class K>
float settled(int mode, float cutoff, float rez, float bc = 0.0f, float rate = 44100.0f) {
    K k = kernelAt<K>(cutoff, rez, bc, rate);
    float y = 0.0f;
    for (int n = 0; n < 20000; ++n)
        y = stepIn(k, mode, 1.0f);
    return y;
}

// At 44.1 kHz the diode ladder runs at twice the rate: its settled gains (which move with the
// warped cutoff) are those of 88.2 kHz, where it runs at the rate; at 96 kHz it runs at the rate.
TEST(GarrowFilters, DiodeLadderGainsAndResponse) {
    const float at1k[8] = {3.818f, 2.851f, 1.900f, 0.950f, 4.071f, 3.215f, 2.242f, 1.160f};
    for (int mode = 0; mode < 8; ++mode) {
        EXPECT_NEAR(settled<GarrowDiodeKernel>(mode, 1000.0f, 0.0f), at1k[mode], 0.001f) << mode;
        EXPECT_NEAR(settled<GarrowDiodeKernel>(mode, 1000.0f, 0.0f, 0.0f, 88200.0f), at1k[mode], 0.001f) << mode;
    }
    EXPECT_EQ(kernelAt<GarrowDiodeKernel>(1000.0f, 0.0f).variant(), 1);
    EXPECT_EQ(kernelAt<GarrowDiodeKernel>(1000.0f, 0.0f, 0.0f, 88200.0f).variant(), 0);
    EXPECT_EQ(kernelAt<GarrowDiodeKernel>(1000.0f, 0.0f, 0.0f, 96000.0f).variant(), 0);
    const float at100[4] = {3.980f, 2.984f, 1.989f, 0.995f};
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_NEAR(settled<GarrowDiodeKernel>(mode, 100.0f, 0.0f), at100[mode], 0.001f) << mode;
    EXPECT_NEAR(settled<GarrowDiodeKernel>(3, 1000.0f, 0.5f), 0.104f, 0.001f);
    EXPECT_NEAR(settled<GarrowDiodeKernel>(3, 1000.0f, 0.5f, 1.0f), 0.995f, 0.001f);
    GarrowDiodeKernel k = kernelAt<GarrowDiodeKernel>(1000.0f, 0.0f);
    const float lpf4[] = {0.000000598f, 0.0000107f, 0.0000556f, 0.000156f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(stepIn(k, 3, n == 0 ? 1.0f : 0.0f), lpf4[n], lpf4[n] * 0.01f) << n;
    EXPECT_FLOAT_EQ(kernelAt<GarrowDiodeKernel>(1000.0f, 1.0f).k, 17.0f);
    // "Rez" 1: at 100 Hz still near its first level after a second; at 1 kHz it dies away (to
    // about 58 % of its level a second earlier, as measured; 15 % when it ran at 44.1 kHz itself).
    for (const auto& [cutoff, rings] : {std::pair<float, bool>{100.0f, true}, {1000.0f, false}}) {
        GarrowDiodeKernel d = kernelAt<GarrowDiodeKernel>(cutoff, 1.0f);
        double first = 0.0, later = 0.0;
        for (int n = 0; n < 2 * 44100; ++n) {
            const float y = stepIn(d, 3, n == 0 ? 1.0f : 0.0f);
            if (n >= 4410 && n < 8820)
                first = std::max(first, double(std::fabs(y)));
            if (n >= 44100 + 4410 && n < 44100 + 8820)
                later = std::max(later, double(std::fabs(y)));
        }
        if (rings)
            EXPECT_GT(later / first, 0.8) << cutoff;
        else
            EXPECT_NEAR(later / first, 0.585, 0.01) << cutoff;
    }
}

TEST(GarrowFilters, Korg35GainsResponseAndModeSwitch) {
    GarrowKorg35Kernel k = kernelAt<GarrowKorg35Kernel>(1000.0f, 0.0f);
    EXPECT_NEAR(k.bigG, 0.066606f, 1e-6f);
    EXPECT_NEAR(k.alpha0, 1.045975f, 1e-6f);
    EXPECT_NEAR(k.inverseK, 1.4144f, 1e-4f);
    EXPECT_FLOAT_EQ(kernelAt<GarrowKorg35Kernel>(1000.0f, 1.0f).k, 2.0f);
    const float lpf2[] = {0.008972f, 0.025548f, 0.039173f, 0.049779f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(stepIn(k, 0, n == 0 ? 1.0f : 0.0f), lpf2[n], 1e-6f) << n;
    EXPECT_NEAR(settled<GarrowKorg35Kernel>(0, 1000.0f, 0.0f), 1.0f, 1e-4f);
    EXPECT_NEAR(settled<GarrowKorg35Kernel>(1, 1000.0f, 0.0f), 0.0f, 1e-4f);
    EXPECT_NEAR(settled<GarrowKorg35Kernel>(2, 1000.0f, 0.0f), 1.0f, 1e-4f);
    // Both networks always run: switching LPF2 -> HPF2 mid-sound gives what a kernel that was
    // heard in HPF2 all along gives, at once.
    GarrowKorg35Kernel low = kernelAt<GarrowKorg35Kernel>(700.0f, 0.4f), high = low;
    for (int n = 0; n < 3000; ++n) {
        const float x = std::sin(0.03f * float(n));
        const float yl = stepIn(low, n < 1500 ? 0 : 1, x);
        const float yh = stepIn(high, 1, x);
        if (n >= 1500) {
            ASSERT_EQ(yl, yh) << n;
        }
    }
}

TEST(GarrowFilters, MoogAtFullResonanceRingsAtTheCutoffAtASteadyLevel) {
    for (float cutoff : {200.0f, 1000.0f, 5000.0f}) {
        GarrowMoogKernel moog = moogAt(cutoff, 1.0f, 0.0f);
        GarrowKorg35Kernel korg = kernelAt<GarrowKorg35Kernel>(cutoff, 1.0f);
        for (int which = 0; which < 2; ++which) {
            std::vector<float> y(4 * 44100);
            for (size_t n = 0; n < y.size(); ++n)
                y[n] = which == 0 ? moogStep(moog, 3, n == 0 ? 1.0f : 0.0f) : stepIn(korg, 0, n == 0 ? 1.0f : 0.0f);
            // Zero crossings over seconds 1..3, and the energy of seconds 2 and 3.
            int crossings = 0;
            size_t first = 0, last = 0;
            for (size_t n = 44100; n < 3 * 44100; ++n)
                if ((y[n - 1] < 0.0f) != (y[n] < 0.0f)) {
                    if (crossings == 0)
                        first = n;
                    last = n;
                    ++crossings;
                }
            ASSERT_GT(crossings, 10) << cutoff << " " << which;
            const double hz = (crossings - 1) / 2.0 / (static_cast<double>(last - first) / 44100.0);
            EXPECT_NEAR(hz / cutoff, 1.0, 0.001) << cutoff << " " << which;
            double second = 0.0, third = 0.0;
            for (size_t n = 44100; n < 2 * 44100; ++n)
                second += double(y[n]) * y[n];
            for (size_t n = 2 * 44100; n < 3 * 44100; ++n)
                third += double(y[n]) * y[n];
            EXPECT_NEAR(third / second, 1.0, 0.01) << cutoff;
        }
    }
}

// Above "Rez" 0.9755 the damping leaves the feedback: an impulse rings near the cutoff, held by
// the saturation.
TEST(GarrowFilters, StateVariableSelfOscillatesNearTheCutoff) {
    for (float cutoff : {200.0f, 1000.0f, 5000.0f}) {
        GarrowSvfKernel k = kernelAt<GarrowSvfKernel>(cutoff, 0.98f);
        std::vector<float> y(3 * 44100);
        for (size_t n = 0; n < y.size(); ++n)
            y[n] = stepIn(k, 0, n == 0 ? 1.0f : 0.0f);
        int crossings = 0;
        size_t first = 0, last = 0;
        for (size_t n = 2 * 44100; n < y.size(); ++n)
            if ((y[n - 1] < 0.0f) != (y[n] < 0.0f)) {
                first = crossings == 0 ? n : first;
                last = n;
                ++crossings;
            }
        ASSERT_GT(crossings, 10) << cutoff;
        const double hz = (crossings - 1) / 2.0 / (static_cast<double>(last - first) / 44100.0);
        EXPECT_NEAR(hz / cutoff, 1.0, 0.01) << cutoff;
    }
}

// The state-variable filter's ring decays as the analogue filter's at every rate: after an
// impulse (small, the saturators linear) the band-pass's energy falls by exp(-2 t / tau) with
// tau = Q / (pi fc), whatever the rate (to 2.5 %: the windows' energy at the samples' phases). The bilinear transform alone narrows the resonance by
// sin(2 theta) / (2 theta) (theta = pi fc / rate): 8 % longer at 5 kHz and 44.1 kHz, 25 % at
// 8 kHz; a settled low cutoff hardly moves.
TEST(GarrowFilters, StateVariableRingDecaysAtTheAnalogueRateAtEveryRate) {
    for (float cutoff : {1000.0f, 5000.0f, 8000.0f}) {
        for (float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f}) {
            GarrowSvfKernel k;
            k.setRate(rate);
            const float resonance = 1.0f + 9.0f * 0.4f;
            k.update(cutoff, resonance);
            const double tau = GarrowSvfKernel::qOf(resonance) / (M_PI * cutoff);
            // The energy of two windows of 20 periods, the first from 2 tau, the second 2 tau later.
            const auto at = [&](double t) { return static_cast<size_t>(std::lround(t * rate)); };
            const size_t first = at(2.0 * tau), second = at(4.0 * tau), length = at(20.0 / cutoff);
            double e1 = 0.0, e2 = 0.0;
            for (size_t n = 0; n < second + length; ++n) {
                const double y = stepIn(k, 2, n == 0 ? 1e-3f : 0.0f);
                e1 += n >= first && n < first + length ? y * y : 0.0;
                e2 += n >= second ? y * y : 0.0;
            }
            const double measured = 2.0 * (double(second - first) / rate) / std::log(e1 / e2);
            EXPECT_NEAR(measured / tau, 1.0, 0.025) << cutoff << " Hz at " << rate << " Hz";
        }
    }
}

// A resonant state-variable filter driven into its saturators (as the plucks and sweeps of the
// factory play it) renders the same level at every rate and block size: what the saturators take
// off the states must not grow with the number of samples per second. At 44.1 kHz the states take
// the saturated values as they are.
TEST(GarrowFilters, StateVariableSaturatesAlikeAtEveryRate) {
    struct Case {
        const char* name;
        float cutoff, sem, output;
    };
    const Case cases[] = {{"LPF2 tanh", 0.56f, 1.0f, 0.0f}, {"BPF2 cubic", 0.66f, 0.0f, 0.5f}};
    struct RateBlock {
        float rate;
        int32_t block;
    };
    const RateBlock runs[] = {{44100.0f, 64}, {48000.0f, 256}, {88200.0f, 512}, {96000.0f, 100}};
    for (const Case& c : cases) {
        double reference = 0.0;
        for (const RateBlock& run : runs) {
            FilterLayerFixture host("@GRLFSVF", run.rate);
            ASSERT_NE(host.filter, nullptr);
            host.filter->setParameter(DvkGarrowSVFFilter::kCutoff, c.cutoff);
            host.filter->setParameter(DvkGarrowSVFFilter::kRez, 0.4f);
            host.filter->setParameter(DvkGarrowSVFFilter::kSem, c.sem);
            host.filter->setParameter(DvkGarrowSVFFilter::kOutput, c.output);
            // Five harmonics of 220 Hz, loud enough to reach the saturators: the same signal at
            // every rate.
            const auto frames = static_cast<size_t>(0.4 * run.rate);
            std::vector<float> input(frames, 0.0f);
            for (int h = 1; h <= 5; ++h) {
                const std::vector<float> partial = sine(220.0 * h, run.rate, frames, 1.2 / h);
                for (size_t n = 0; n < frames; ++n)
                    input[n] += partial[n];
            }
            const std::vector<float> out = host.run(input, {}, run.block);
            const double level = rmsDb(out, frames / 4);
            ASSERT_TRUE(std::isfinite(level)) << c.name << " at " << run.rate;
            if (run.rate == 44100.0f)
                reference = level;
            else
                EXPECT_NEAR(level, reference, 0.2) << c.name << " at " << run.rate << " Hz against 44.1 kHz (dB)";
        }
    }
}

TEST(GarrowFilters, OnePoleAtAQuarterOfTheRate) {
    const float expected[4][3] = {{0.5f, 0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.0f, 1.0f, 0.0f}, {0.75f, 0.25f, 0.0f}};
    for (int mode = 0; mode < 4; ++mode) {
        GarrowVa1Kernel k;
        k.setRate(44100.0f);
        k.update(11025.0f, 1.0f);
        EXPECT_NEAR(k.alpha, 0.5f, 1e-6f);
        for (int n = 0; n < 6; ++n) {
            const Dvk::Filter::GarrowLanes x(n == 0 ? 1.0f : 0.0f);
            float y = 0.0f;
            switch (mode) {
            case 0: y = k.process<0, 0>(x)[0]; break;
            case 1: y = k.process<1, 0>(x)[0]; break;
            case 2: y = k.process<2, 0>(x)[0]; break;
            default: y = k.process<3, 0>(x)[0]; break;
            }
            EXPECT_NEAR(y, n < 3 ? expected[mode][n] : 0.0f, 1e-6f) << mode << " " << n;
        }
    }
}

// A loud narrow pulse (no offset of its own) saturates the integrators on its tall side: the
// outputs carry no DC for it, with either curve, at 44.1 and 96 kHz, while a 60 Hz tone keeps
// its level through the DC blocker.
TEST(GarrowFilters, SaturatedStateVariableOutputsCarryNoDc) {
    for (float rate : {44100.0f, 96000.0f})
        for (int sem = 0; sem < 2; ++sem)
            for (int mode : {0, 2, 4}) {
                GarrowSvfKernel k;
                k.setRate(rate);
                k.sem = sem != 0;
                k.update(2000.0f, 1.0f + 9.0f * 0.4f);
                const auto period = static_cast<int>(rate / 220.0f);
                double sum = 0.0;
                // Whole periods, the mean over the second half of them.
                const int frames = 220 * period;
                for (int n = 0; n < frames; ++n) {
                    // 10 % duty: +3.6 for a tenth of the period, -0.4 the rest (mean 0).
                    const Dvk::Filter::GarrowLanes x(n % period < period / 10 ? 3.6f : -0.4f);
                    float y = 0.0f;
                    switch (mode) {
                    case 0: y = sem ? k.process<0, 1>(x)[0] : k.process<0, 0>(x)[0]; break;
                    case 2: y = sem ? k.process<2, 1>(x)[0] : k.process<2, 0>(x)[0]; break;
                    default: y = sem ? k.process<4, 1>(x)[0] : k.process<4, 0>(x)[0]; break;
                    }
                    if (n >= 110 * period)
                        sum += y;
                }
                EXPECT_LT(std::fabs(sum / (110 * period)), 1e-4) << rate << " " << sem << " " << mode;
            }
    GarrowSvfKernel k;
    k.setRate(44100.0f);
    k.update(5000.0f, 1.0f);
    double in = 0.0, out = 0.0;
    for (int n = 0; n < 44100; ++n) {
        const float x = 0.1f * std::sin(6.2831853f * 60.0f * float(n) / 44100.0f);
        const float y = k.process<0, 0>(Dvk::Filter::GarrowLanes(x))[0];
        if (n >= 22050) {
            in += double(x) * x;
            out += double(y) * y;
        }
    }
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.5);
}

TEST(GarrowFilters, StateVariableSumsAndSaturation) {
    EXPECT_FLOAT_EQ(GarrowSvfKernel::qOf(1.0f), 0.707f);
    EXPECT_FLOAT_EQ(GarrowSvfKernel::qOf(10.0f), 25.507f);
    GarrowSvfKernel k[5];
    for (auto& kernel : k) {
        kernel.setRate(44100.0f);
        kernel.update(1000.0f, 1.0f + 9.0f * 0.4f);
    }
    // The outputs pass the same linear DC blocker, so the sums hold to the blocker's rounding;
    // the anti-mode's sigma s1 term is followed through a blocker of its own.
    float dc1 = 0.0f, dc2 = 0.0f;
    for (int n = 0; n < 300; ++n) {
        const Dvk::Filter::GarrowLanes x(n % 37 < 18 ? 0.6f : -0.3f);
        const float once = k[4].sigma * k[4].s1[0] - dc1;
        dc1 += k[4].dcBlock * once;
        const float sigmaS1 = once - dc2;
        dc2 += k[4].dcBlock * sigmaS1;
        const float lp = k[0].process<0, 0>(x)[0];
        const float hp = k[1].process<1, 0>(x)[0];
        k[2].process<2, 0>(x);
        const float bs = k[3].process<3, 0>(x)[0];
        const float anm = k[4].process<4, 0>(x)[0];
        ASSERT_NEAR(bs, hp + lp, 1e-6f) << n;
        ASSERT_NEAR(anm - lp, sigmaS1, 1e-6f) << n;
    }
    // Rez 1: Q 25.507, the damping leaves the feedback.
    GarrowSvfKernel top;
    top.setRate(44100.0f);
    top.update(1000.0f, 10.0f);
    EXPECT_EQ(top.rho, top.g);
    // A loud constant keeps band-pass and low-pass within +-1 with either curve.
    for (int sem = 0; sem < 2; ++sem) {
        GarrowSvfKernel bp, lp;
        for (GarrowSvfKernel* kernel : {&bp, &lp}) {
            kernel->setRate(44100.0f);
            kernel->update(300.0f, 5.0f);
        }
        for (int n = 0; n < 4000; ++n) {
            const Dvk::Filter::GarrowLanes x(10.0f);
            const float b = sem ? bp.process<2, 1>(x)[0] : bp.process<2, 0>(x)[0];
            const float l = sem ? lp.process<0, 1>(x)[0] : lp.process<0, 0>(x)[0];
            ASSERT_LE(std::fabs(b), 1.0f) << sem << " " << n;
            ASSERT_LE(std::fabs(l), 1.0f) << sem << " " << n;
        }
    }
}

// The "SEM" saturator: tanh within 5e-7 of itself relative to its value (small inputs included)
// and never past 1; its mean over [v - i, v + i] that of the integral (Simpson's rule in double),
// to 2e-6 relative with no loss as the span shrinks (a difference of antiderivatives in floats
// lost every digit there), never past 1, and tanh(v) itself for a span of 0.
TEST(GarrowFilters, StateVariableTanhAndItsMeanOverAStep) {
    using Dvk::Filter::GarrowSvfAveragedTanh;
    using Lanes = GarrowSvfAveragedTanh::Lanes;
    for (double x = -12.0; x <= 12.0; x += 0.001) {
        const float in = static_cast<float>(x);
        const float y = GarrowSvfAveragedTanh::tanhOf(Lanes(in))[0];
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        ASSERT_NEAR(y, std::tanh(double(in)), 5e-7 * std::fabs(std::tanh(double(in))) + 1e-12) << x;
    }
    for (float tiny : {1e-30f, 1e-12f, 3e-6f})
        EXPECT_NEAR(GarrowSvfAveragedTanh::tanhOf(Lanes(tiny))[0], tiny, 5e-7 * tiny);
    const auto integral = [](double v, double i) {
        constexpr int kSteps = 400;
        const double h = 2.0 * i / kSteps;
        double sum = std::tanh(v - i) + std::tanh(v + i);
        for (int k = 1; k < kSteps; ++k)
            sum += (k % 2 != 0 ? 4.0 : 2.0) * std::tanh(v - i + k * h);
        return sum * h / 3.0 / (2.0 * i);
    };
    for (float v : {-4.0f, -3.1f, -1.0f, -0.2f, -1e-5f, 0.0f, 1e-5f, 0.37f, 1.2f, 2.5f, 4.0f})
        for (float i : {-3.0f, -2.5f, -1.0f, -0.3f, -0.01f, -1e-4f, 1e-7f, 1e-4f, 0.01f, 0.3f, 1.0f, 2.5f, 3.0f}) {
            const float mean = GarrowSvfAveragedTanh::mean(Lanes(v), Lanes(i))[0];
            const double exact = integral(double(v), double(i));
            // Spans past 1 come near where tanh's floats hold few digits of 1 - tanh, which atanh
            // magnifies: there within 2e-5.
            const double tolerance = std::fabs(i) <= 1.0f ? 2e-6 * std::fabs(exact) + 1e-12 : 2e-5;
            ASSERT_NEAR(mean, exact, tolerance) << v << " over " << i;
        }
    // Far past any level the filter reaches (the mean drifts toward +-1 there): still within +-1.
    for (float v : {-30.0f, -9.0f, 9.0f, 30.0f})
        for (float i : {-30.0f, -6.0f, 6.0f, 30.0f}) {
            const float mean = GarrowSvfAveragedTanh::mean(Lanes(v), Lanes(i))[0];
            ASSERT_LE(std::fabs(mean), 1.0f) << v << " over " << i;
            ASSERT_GT(mean * float(integral(double(v), double(i))), 0.0f) << v << " over " << i;
        }
    for (float v : {-2.0f, 0.3f, 4.0f})
        EXPECT_EQ(GarrowSvfAveragedTanh::mean(Lanes(v), Lanes(0.0f))[0], GarrowSvfAveragedTanh::tanhOf(Lanes(v))[0]);
}

TEST(GarrowFilters, ResponseIsWhatAFreshVoiceRenders) {
    for (const char* type : {"@GRLFSVF", "@GRLFVA1"}) {
        FilterLayerFixture host(type);
        const int32_t output = host.filter->getNumParameters() - 1;
        host.filter->setParameter(output, 0.34f);
        host.filter->setParameter(5, 0.62f);
        if (output == 8)
            host.filter->setParameter(6, 0.7f);
        std::vector<float> response(2048, 0.0f);
        host.filter->computeResponse(response);
        const std::vector<float> measured = host.impulseResponse(2048, 1.0f);
        for (size_t n = 0; n < response.size(); ++n)
            ASSERT_NEAR(measured[n], response[n], 1e-6f + 1e-5f * std::fabs(response[n])) << type << " " << n;
    }
}

TEST(GarrowFilters, DryWetAndWhatRecomputes) {
    DvkGarrowSVFFilter module(nullptr, "frame");
    DvkGarrowSVFFilter::Voice voice(&module);
    voice.start();
    voice.setParameterValue(DvkGarrowSVFFilter::kCutoff, 0.5f);
    voice.setParameterValue(DvkGarrowSVFFilter::kRez, 0.7f);
    voice.setParameterValue(DvkGarrowSVFFilter::kOutput, 0.25f);
    ASSERT_NEAR(voice.cutoff, 320.4f, 0.1f);
    EXPECT_EQ(voice.mode, 1);

    // "Dry/Wet" 0 gives the input exactly.
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 0.0f);
    std::vector<float> in = sine(700.0, 44100.0, 256, 0.9), out = in;
    float* same[2] = {out.data(), out.data()};
    voice.render(same, same, 0, 256);
    EXPECT_EQ(out, in);
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    voice.render(same, same, 0, 256);
    EXPECT_NE(out, in);

    // "Dry/Wet" leaves the display alone; the own parameters move it.
    const auto version = module.waveformVersion;
    module.setParameter(Dvk::DvkEffect::kDryWetParameter, 0.5f);
    EXPECT_EQ(module.waveformVersion, version);
    module.setParameter(DvkGarrowSVFFilter::kSem, 1.0f);
    EXPECT_EQ(module.waveformVersion, version + 1);

    // The same cutoff again recomputes nothing; a new one at the next block.
    voice.kernel.g = 123.0f;
    voice.setParameterValue(DvkGarrowSVFFilter::kCutoff, 0.5f);
    voice.render(same, same, 0, 16);
    EXPECT_EQ(voice.kernel.g, 123.0f);
    voice.setParameterValue(DvkGarrowSVFFilter::kCutoff, 0.6f);
    EXPECT_EQ(voice.kernel.g, 123.0f) << "not before the block";
    voice.render(same, same, 0, 16);
    EXPECT_NE(voice.kernel.g, 123.0f);

    // After a rate change (a reset at the new rate) the same cutoff and resonance recompute: the
    // coefficients follow the new rate.
    for (float rate : {96000.0f, 44100.0f}) {
        const float before = voice.kernel.g;
        voice.kernel.setRate(rate);
        voice.kernel.update(voice.cutoff, voice.resonance);
        EXPECT_NEAR(voice.kernel.g, std::tan(3.1415927f * voice.cutoff / rate), 1e-6f) << rate;
        EXPECT_NE(voice.kernel.g, before) << rate;
    }
    Dvk::Filter::GarrowVa1Kernel onePole;
    onePole.setRate(44100.0f);
    onePole.update(1000.0f, 1.0f);
    const float alpha44 = onePole.alpha;
    onePole.setRate(96000.0f);
    onePole.update(1000.0f, 1.0f);
    EXPECT_LT(onePole.alpha, alpha44);

    // A mode outside the list leaves the block as it came; a note-off changes nothing.
    voice.mode = 7;
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    std::vector<float> untouched = in;
    float* keep[2] = {untouched.data(), untouched.data()};
    voice.noteOff(0, 60, 0);
    voice.render(keep, keep, 0, 256);
    EXPECT_EQ(untouched, in);
}

// A filter envelope swept block by block, as modulation reaches a voice once per control block
// (64 frames): a C7 (2093 Hz) through each kernel's low-pass near its cutoff keeps what lies away
// from its harmonics 60 dB under the tone. Taken whole at each block, the cutoff's steps
// modulated the tone at 689 Hz (lines 689 Hz to either side, some 40 dB under it).
template <class Module>
double awayFromTheToneDb(int32_t rezIndex, float rez) {
    constexpr double kRate = 44100.0, kTone = 2093.0;
    constexpr int32_t kBlock = 64, kSettle = 2048, kWindow = 8192;
    Module module(nullptr, "swept");
    module.setSampleRate(static_cast<float>(kRate));
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    if (rezIndex >= 0)
        voice.setParameterValue(rezIndex, rez);
    voice.setParameterValue(Module::kOutput, 0.0f);
    std::vector<float> take;
    for (int32_t done = 0; done < kSettle + kWindow; done += kBlock) {
        // An envelope's decay from some 6 kHz towards 1.5 kHz (note 127 v), 0.25 s per e-fold.
        const double t = done / kRate;
        voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff, static_cast<float>((93.0 + 22.0 * std::exp(-t / 0.25)) / 127.0));
        std::vector<float> block(kBlock);
        for (int32_t i = 0; i < kBlock; ++i)
            block[static_cast<size_t>(i)] = static_cast<float>(0.5 * std::sin(2.0 * M_PI * kTone * (done + i) / kRate));
        float* io[2] = {block.data(), block.data()};
        voice.render(io, io, 0, kBlock);
        if (done >= kSettle)
            take.insert(take.end(), block.begin(), block.end());
    }
    return measureFolding(take, kRate, kTone).awayDb;
}

TEST(GarrowFilters, ACutoffSweptBlockByBlockLeavesNoSideLines) {
    EXPECT_LT(awayFromTheToneDb<DvkGarrowSVFFilter>(DvkGarrowSVFFilter::kRez, 0.4f), -60.0);
    EXPECT_LT(awayFromTheToneDb<DvkGarrowMoogFilter>(DvkGarrowMoogFilter::kRez, 0.6f), -60.0);
    EXPECT_LT(awayFromTheToneDb<DvkGarrowDiodeFilter>(DvkGarrowDiodeFilter::kRez, 0.6f), -60.0);
    EXPECT_LT(awayFromTheToneDb<DvkGarrowKorg35Filter>(DvkGarrowKorg35Filter::kRez, 0.6f), -60.0);
    EXPECT_LT(awayFromTheToneDb<DvkGarrowVa1Filter>(-1, 0.0f), -60.0);
}


// Several SVF voices rendered together (GarrowSvfGroup: one lane for a voice whose channels are
// alike, one for each channel of a stereo one, four lanes to a vector) give, bit for bit, the
// samples and the states each gives alone: tanh and cubic saturators driven hard, every mode,
// glides of cutoff and resonance across blocks of several lengths (and blocks of one frame), a dry/wet below 1, voices of another mode or saturator or
// with no mode rendering alone beside them, partly filled vectors and full groups of sixteen
// stereo voices; at 44.1 and 96 kHz (where the states keep part of what the saturators take).
TEST(GarrowFilters, SvfVoicesRenderedTogetherGiveTheSamplesOfEachAlone) {
    using Voice = DvkGarrowSVFFilter::Voice;
    struct Case {
        float cutoff, rez, output, sem;
        float glideCutoff, glideRez; // < 0: none
        bool stereo;
        float wet;
    };
    std::vector<std::vector<Case>> groups = {
        // The factory pluck's case: eight alike voices with tanh, two vectors, some gliding.
        {{0.56f, 0.4f, 0.0f, 1.0f, 0.7f, -1.0f, false, 1.0f},
         {0.5f, 0.4f, 0.0f, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.62f, 0.4f, 0.0f, 1.0f, 0.45f, 0.6f, false, 1.0f},
         {0.56f, 0.9f, 0.0f, 1.0f, -1.0f, 0.1f, false, 1.0f},
         {0.3f, 0.4f, 0.0f, 1.0f, -1.0f, -1.0f, false, 0.5f},
         {0.8f, 1.0f, 0.0f, 1.0f, 0.2f, -1.0f, false, 1.0f},
         {0.56f, 0.0f, 0.0f, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.4f, 0.4f, 0.0f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
        // Stereo and alike voices mixed (a stereo voice across two vectors), another mode and
        // the other saturator alone beside them, a partly filled last vector.
        {{0.5f, 0.6f, 0.75f, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.55f, 0.3f, 0.75f, 1.0f, 0.65f, -1.0f, true, 1.0f},
         {0.45f, 0.7f, 0.25f, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.6f, 0.5f, 0.75f, 0.0f, -1.0f, -1.0f, true, 1.0f},
         {0.35f, 0.8f, 0.75f, 1.0f, -1.0f, 0.2f, true, 0.7f},
         {0.7f, 0.2f, 0.75f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
        // No mode first (it leaves its block as it came), then band-pass voices.
        {{0.5f, 0.5f, NAN, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.5f, 0.5f, 0.5f, 1.0f, 0.6f, -1.0f, true, 1.0f},
         {0.4f, 0.95f, 0.5f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
        // High-pass with tanh, two voices alike.
        {{0.6f, 0.5f, 0.25f, 1.0f, -1.0f, 0.9f, false, 1.0f}, {0.7f, 0.3f, 0.25f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
    };
    // Full groups of sixteen: stereo voices with the cubic (eight vectors) and ANM_LPF2 with tanh.
    for (const auto& [output, sem] : {std::pair{1.0f, 0.0f}, std::pair{1.0f, 1.0f}}) {
        std::vector<Case> group;
        for (int32_t k = 0; k < Dvk::DvkPlugin::DvkVoice::kMaxGroup; ++k) {
            const float f = static_cast<float>(k);
            group.push_back({0.3f + 0.03f * f, 0.05f + 0.06f * f, output, sem, k % 3 == 1 ? 0.8f - 0.03f * f : -1.0f,
                             k % 4 == 2 ? 0.9f - 0.05f * f : -1.0f, sem == 0.0f || k % 2 == 0, k % 5 == 3 ? 0.4f : 1.0f});
        }
        groups.push_back(group);
    }
    const int32_t blocks[] = {64, 37, 8, 130, 5, 64};
    int32_t total = 0;
    for (int32_t frames : blocks)
        total += frames;
    // A started module's glides last a control block (64 frames) across the blocks; a change
    // in the third block to the first voice alone ends its glide apart from the others'.
    for (const auto& [rate, started] : {std::pair{44100.0f, false}, std::pair{96000.0f, false}, std::pair{48000.0f, true}}) {
        DvkGarrowSVFFilter module(nullptr, "group");
        module.setSampleRate(rate);
        if (started)
            module.start();
        for (const std::vector<Case>& group : groups) {
            const size_t n = group.size();
            // Voices [0, n) render together, [n, 2n) alone, each pair set up alike.
            std::vector<std::unique_ptr<Voice>> voices;
            std::vector<std::vector<float>> left(2 * n), right(2 * n);
            for (size_t k = 0; k < 2 * n; ++k) {
                const Case& c = group[k % n];
                voices.push_back(std::make_unique<Voice>(&module));
                Voice& v = *voices.back();
                v.start();
                v.reset();
                v.setParameterValue(Dvk::DvkEffect::kDryWetParameter, c.wet);
                v.setParameterValue(DvkGarrowSVFFilter::kCutoff, c.cutoff);
                v.setParameterValue(DvkGarrowSVFFilter::kRez, c.rez);
                v.setParameterValue(DvkGarrowSVFFilter::kOutput, c.output);
                v.setParameterValue(DvkGarrowSVFFilter::kSem, c.sem);
                // Loud enough to drive the saturators through their branches.
                const double amplitude = 1.5 + 0.4 * static_cast<double>(k % n);
                left[k] = sine(110.0 + 170.0 * static_cast<double>(k % n), rate, static_cast<size_t>(total), amplitude);
                right[k] = c.stereo ? sine(90.0, rate, static_cast<size_t>(total), 2.0) : left[k];
            }
            int32_t at = 0;
            for (size_t b = 0; b < std::size(blocks); ++b) {
                const int32_t frames = blocks[b];
                if (started && b == 2) {
                    voices[0]->setParameterValue(DvkGarrowSVFFilter::kCutoff, 0.33f);
                    voices[n]->setParameterValue(DvkGarrowSVFFilter::kCutoff, 0.33f);
                }
                if (b == 1 || b == 3)
                    for (size_t k = 0; k < 2 * n; ++k) {
                        const Case& c = group[k % n];
                        const float shift = b == 1 ? 0.0f : 0.05f;
                        if (c.glideCutoff >= 0.0f)
                            voices[k]->setParameterValue(DvkGarrowSVFFilter::kCutoff, c.glideCutoff + shift);
                        if (c.glideRez >= 0.0f)
                            voices[k]->setParameterValue(DvkGarrowSVFFilter::kRez, c.glideRez - shift);
                    }
                std::vector<std::array<float*, 2>> io(2 * n);
                for (size_t k = 0; k < 2 * n; ++k)
                    io[k] = {left[k].data() + at, right[k].data() + at};
                std::vector<Dvk::DvkPlugin::DvkVoice*> together;
                std::vector<float* const*> channels;
                for (size_t k = 0; k < n; ++k) {
                    together.push_back(voices[k].get());
                    channels.push_back(io[k].data());
                }
                ASSERT_NE(together[0]->getGroupKey(), nullptr);
                together[0]->renderGroup(together.data(), channels.data(), static_cast<int32_t>(n), frames);
                for (size_t k = n; k < 2 * n; ++k)
                    voices[k]->render(io[k].data(), io[k].data(), 0, frames);
                at += frames;
            }
            auto state = [](const Voice& v) {
                const auto& kernel = v.kernel;
                std::vector<float> values{kernel.g, kernel.rho, kernel.alpha0, kernel.sigma, v.glide.cutoff, v.glide.feedback, float(v.glide.left)};
                for (int lane = 0; lane < 4; ++lane) {
                    values.push_back(kernel.s1[lane]);
                    values.push_back(kernel.s2[lane]);
                }
                return values;
            };
            for (size_t k = 0; k < n; ++k) {
                SCOPED_TRACE(::testing::Message() << rate << " Hz, group of " << n << ", voice " << k);
                EXPECT_EQ(0, std::memcmp(left[k].data(), left[k + n].data(), sizeof(float) * left[k].size()));
                EXPECT_EQ(0, std::memcmp(right[k].data(), right[k + n].data(), sizeof(float) * right[k].size()));
                EXPECT_EQ(state(*voices[k]), state(*voices[k + n]));
                if (!std::isnan(group[k].output)) {
                    EXPECT_NE(left[k], sine(110.0 + 170.0 * static_cast<double>(k), rate, left[k].size(),
                                            1.5 + 0.4 * static_cast<double>(k)))
                        << "filtered";
                }
            }
        }
    }
}

} // namespace
} // namespace zorv::test
