// The Garrow filter frame and its five kernels: the modules' tables and texts, the voices against
// a plain per-channel float version of the formulas, the ladders' and the Korg35 filter's gains
// and impulse responses, the resonances at full "Rez", the one-pole responses at a quarter of the
// rate, the state-variable's sums, saturation curves and ring, dry/wet, the response display
// against a fresh voice, what recomputes the coefficients (also after a rate change), the
// coefficients taken at block starts, and modes outside the list.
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
#include "engine/modules/filters/garrow/GarrowSvfFilter.h"
#include "engine/modules/filters/garrow/GarrowVa1Filter.h"
#include "dsp/core/kernels/FloatLanes.h"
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
    float g, rho, sigma, alpha0, keep, s1 = 0.0f, s2 = 0.0f;
    bool sem;
    explicit ScalarSvf(const GarrowSvfKernel& k)
        : g(k.g),
          rho(k.rho),
          sigma(k.sigma),
          alpha0(k.alpha0),
          keep(k.keep),
          sem(k.sem) {}
    float sat(float v) const {
        if (sem)
            return std::tanh(v);
        const float c = std::fmin(1.5f, std::fmax(-1.5f, v));
        return c * (1.0f - 0.14814815f * c * c);
    }
    float step(float x, int mode) {
        const float hp = alpha0 * (x - rho * s1 - s2);
        const float i1 = g * hp;
        const float v1 = s1 + i1;
        const float bp = sat(v1);
        const float i2 = g * bp;
        const float v2 = s2 + i2;
        const float lp = sat(v2);
        const float ys[] = {lp, hp, bp, hp + lp, lp + sigma * s1};
        // Each state keeps the share `keep` of what its saturator took (0 at 44.1 kHz).
        s1 = i1 + bp + keep * (v1 - bp);
        s2 = i2 + lp + keep * (v2 - lp);
        return ys[mode];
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
    float alpha, alpha0, k, bc, beta[4], gamma[4], eps[4], sg[4], z[4] = {};
    explicit ScalarDiode(const GarrowDiodeKernel& d)
        : alpha(d.alpha),
          alpha0(d.alpha0),
          k(d.k),
          bc(d.bassComp),
          beta{d.beta[0], d.beta[1], d.beta[2], d.beta[3]},
          gamma{d.gamma[0], d.gamma[1], d.gamma[2], d.gamma[3]},
          eps{d.eps[0], d.eps[1], d.eps[2], d.eps[3]},
          sg{d.sg[0], d.sg[1], d.sg[2], d.sg[3]} {}
    float step(float x, int mode) {
        static constexpr float kA0[4] = {1.0f, 0.5f, 0.5f, 0.5f};
        float fb[5];
        for (int i = 0; i < 4; ++i)
            fb[i] = beta[i] * z[i];
        fb[4] = 0.0f;
        const float sigma = sg[0] * fb[0] + sg[1] * fb[1] + sg[2] * fb[2] + sg[3] * fb[3];
        float p = alpha0 * ((bc * k + 1.0f) * x - k * sigma);
        float result = 0.0f;
        for (int i = 0; i < 4; ++i) {
            const float in = (gamma[i] * p + fb[i + 1]) + eps[i] * fb[i];
            const float v = alpha * (kA0[i] * in - z[i]);
            float y = z[i] + v;
            z[i] = y + v;
            if (mode >= 4 && (i < 3 || mode == 7))
                y = y + alpha * (in - y);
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
    // The state-variable filter bit for bit at 44.1 kHz (its states keep nothing of what the
    // saturators take there); at 96 kHz, where they keep a share, to within the rounding of its
    // other order of sums.
    for (float rez : {0.0f, 0.6f, 1.0f})
        for (bool sem : {false, true}) {
            expectVoiceMatchesScalar<DvkGarrowSVFFilter, ScalarSvf>(DvkGarrowSVFFilter::kOutput, 5, rez, sem);
            expectVoiceMatchesScalar<DvkGarrowSVFFilter, ScalarSvf>(DvkGarrowSVFFilter::kOutput, 5, rez, sem, 96000.0f,
                                                                    1e-5f);
        }
    expectVoiceMatchesScalar<DvkGarrowVa1Filter, ScalarVa1>(DvkGarrowVa1Filter::kOutput, 4, 0.0f, false);
    for (float rate : {44100.0f, 96000.0f})
        for (float rez : {0.0f, 0.6f}) {
            expectVoiceMatchesScalar<DvkGarrowMoogFilter, ScalarMoog>(DvkGarrowMoogFilter::kOutput, 8, rez, true, rate);
            expectVoiceMatchesScalar<DvkGarrowDiodeFilter, ScalarDiode>(DvkGarrowDiodeFilter::kOutput, 8, rez, true, rate);
            expectVoiceMatchesScalar<DvkGarrowKorg35Filter, ScalarKorg35>(DvkGarrowKorg35Filter::kOutput, 3, rez, false,
                                                                           rate);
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
    EXPECT_NEAR(k.bigG, 0.0666058f, 1e-7f);
    const float lpf1[] = {0.066606f, 0.124339f, 0.107776f, 0.093419f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(moogStep(k, 0, n == 0 ? 1.0f : 0.0f), lpf1[n], 1e-6f) << n;
    k = moogAt(1000.0f, 0.0f, 0.0f);
    const float lpf4[] = {0.0000197f, 0.000147f, 0.000539f, 0.001336f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(moogStep(k, 3, n == 0 ? 1.0f : 0.0f), lpf4[n], lpf4[n] * 0.005f) << n;
    EXPECT_FLOAT_EQ(moogAt(1000.0f, 1.0f, 0.0f).k, 4.0f);
    EXPECT_EQ(moogAt(1000.0f, 0.0f, 1.0f).alpha0, 1.0f);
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

TEST(GarrowFilters, DiodeLadderGainsAndResponse) {
    // "Rez" 0, 1 kHz at 44.1 kHz: the plain and the analog-matched taps settle at these levels
    // for a constant 1; at 100 Hz the plain ones nearer 4, 3, 2 and 1.
    const float at1k[8] = {3.660f, 2.722f, 1.814f, 0.907f, 4.108f, 3.399f, 2.467f, 1.316f};
    for (int mode = 0; mode < 8; ++mode)
        EXPECT_NEAR(settled<GarrowDiodeKernel>(mode, 1000.0f, 0.0f), at1k[mode], 0.001f) << mode;
    const float at100[4] = {3.961f, 2.968f, 1.979f, 0.989f};
    for (int mode = 0; mode < 4; ++mode)
        EXPECT_NEAR(settled<GarrowDiodeKernel>(mode, 100.0f, 0.0f), at100[mode], 0.001f) << mode;
    // "Rez" 0 leaves no feedback: "Bass Comp" does nothing; "Rez" 0.5 (K 8.5) in "LPF4".
    EXPECT_EQ(settled<GarrowDiodeKernel>(3, 1000.0f, 0.0f, 1.0f), settled<GarrowDiodeKernel>(3, 1000.0f, 0.0f));
    EXPECT_NEAR(settled<GarrowDiodeKernel>(3, 1000.0f, 0.5f), 0.104f, 0.001f);
    EXPECT_NEAR(settled<GarrowDiodeKernel>(3, 1000.0f, 0.5f, 1.0f), 0.990f, 0.001f);
    GarrowDiodeKernel k = kernelAt<GarrowDiodeKernel>(1000.0f, 0.0f);
    EXPECT_EQ(k.alpha0, 1.0f);
    const float lpf4[] = {0.00000247f, 0.0000185f, 0.0000680f, 0.000170f};
    for (int n = 0; n < 4; ++n)
        EXPECT_NEAR(stepIn(k, 3, n == 0 ? 1.0f : 0.0f), lpf4[n], lpf4[n] * 0.01f) << n;
    EXPECT_FLOAT_EQ(kernelAt<GarrowDiodeKernel>(1000.0f, 1.0f).k, 17.0f);
    // "Rez" 1: at 100 Hz an impulse still rings near its first level after a second; at 1 kHz it
    // dies away.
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
            EXPECT_LT(later / first, 0.5) << cutoff;
    }
    // "LPF2" and "ANM_LPF2" part ways below the tap: the matched values travel down the ladder, so
    // the states of stages 2 to 4 differ.
    GarrowDiodeKernel plain = kernelAt<GarrowDiodeKernel>(2000.0f, 0.3f), matched = plain;
    for (int n = 0; n < 64; ++n) {
        stepIn(plain, 1, n == 0 ? 1.0f : 0.0f);
        stepIn(matched, 5, n == 0 ? 1.0f : 0.0f);
    }
    EXPECT_NE(plain.state[2][0], matched.state[2][0]);
    EXPECT_NE(plain.state[3][0], matched.state[3][0]);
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

// The state-variable filter's ring decays as the analogue filter's at every rate: after a small
// impulse (the saturators linear) its band-pass energy falls by exp(-2 t / tau) with
// tau = Q / (pi fc), whatever the rate, to 2.5 % (the windows' energy at the samples' phases).
// With the damping 1 / Q as it stands the bilinear transform narrows the resonance by
// sin(2 theta) / (2 theta) (theta = pi fc / rate): the ring lasts 9 % longer at 5 kHz and 25 %
// longer at 8 kHz at 44.1 kHz than at 192 kHz.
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
    // The prewarped damping: 1 / Q where the cutoff is far below the rate, larger near the
    // Nyquist frequency, 1 / Q for a cutoff of 0 or past the Nyquist frequency.
    EXPECT_NEAR(GarrowSvfKernel::prewarpedDamping(0.707f, std::tan(0.001f), 0.001f), 1.0f / 0.707f, 1e-5f);
    EXPECT_GT(GarrowSvfKernel::prewarpedDamping(4.0f, std::tan(0.57f), 0.57f), 1.2f * 0.25f);
    EXPECT_EQ(GarrowSvfKernel::prewarpedDamping(4.0f, 0.0f, 0.0f), 0.25f);
    EXPECT_EQ(GarrowSvfKernel::prewarpedDamping(4.0f, std::tan(1.8f), 1.8f), 0.25f);
}

// A resonant state-variable filter driven into its saturators (as the factory's plucks and sweeps
// play it) renders the same samples whatever the host's block size (the coefficients are taken
// at block starts only when something changed) and the same level at 44.1, 48, 88.2 and 96 kHz,
// within 0.2 dB: what the saturators take off the states must not grow with the number of
// samples per second (taken off as it is, the low-pass lost 2.2 dB at 88.2 kHz and 2.4 dB at
// 96 kHz).
TEST(GarrowFilters, StateVariableSaturatedSoundsAlikeAtEveryRateAndBlockSize) {
    struct Case {
        const char* name;
        float cutoff, sem, output;
    };
    const Case cases[] = {{"LPF2 tanh", 0.56f, 1.0f, 0.0f}, {"BPF2 cubic", 0.66f, 0.0f, 0.5f}};
    for (const Case& c : cases) {
        double reference = 0.0;
        for (float rate : {44100.0f, 48000.0f, 88200.0f, 96000.0f}) {
            std::vector<float> first;
            for (int32_t block : {64, 100, 512}) {
                FilterLayerFixture host("@GRLFSVF", rate);
                ASSERT_NE(host.filter, nullptr);
                host.filter->setParameter(DvkGarrowSVFFilter::kCutoff, c.cutoff);
                host.filter->setParameter(DvkGarrowSVFFilter::kRez, 0.4f);
                host.filter->setParameter(DvkGarrowSVFFilter::kSem, c.sem);
                host.filter->setParameter(DvkGarrowSVFFilter::kOutput, c.output);
                // Five harmonics of 220 Hz, loud enough to reach the saturators: the same signal
                // at every rate.
                const auto frames = static_cast<size_t>(0.4 * rate);
                std::vector<float> input(frames, 0.0f);
                for (int h = 1; h <= 5; ++h) {
                    const std::vector<float> partial = sine(220.0 * h, rate, frames, 1.2 / h);
                    for (size_t n = 0; n < frames; ++n)
                        input[n] += partial[n];
                }
                const std::vector<float> out = host.run(input, {}, block);
                const double level = rmsDb(out, frames / 4);
                ASSERT_TRUE(std::isfinite(level)) << c.name << " at " << rate;
                if (first.empty())
                    first = out;
                else
                    EXPECT_EQ(out, first) << c.name << " at " << rate << " in blocks of " << block;
                if (rate == 44100.0f)
                    reference = level;
                else
                    EXPECT_NEAR(level, reference, 0.2) << c.name << " at " << rate << " Hz against 44.1 kHz (dB)";
            }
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

// Small signals (where the cubic curve is all but linear): a constant settles at itself in "LPF2",
// "BSF2" and "ANM_LPF2" (sigma s1 goes to 0 with the band state) and at 0 in "HPF2" and "BPF2",
// and a 60 Hz tone keeps its level through the low-pass at 5 kHz.
TEST(GarrowFilters, StateVariablePassesDcAndLowTonesInItsLowPass) {
    const float want[5] = {0.001f, 0.0f, 0.0f, 0.001f, 0.001f};
    for (int mode = 0; mode < 5; ++mode) {
        GarrowSvfKernel k;
        k.setRate(44100.0f);
        k.update(1000.0f, 1.0f + 9.0f * 0.4f);
        float y = 0.0f;
        for (int n = 0; n < 20000; ++n)
            y = stepIn(k, mode, 0.001f);
        EXPECT_NEAR(y, want[mode], 1e-8f) << mode;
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
    EXPECT_NEAR(10.0 * std::log10(out / in), 0.0, 0.05);
}

TEST(GarrowFilters, StateVariableSumsAndSaturation) {
    EXPECT_FLOAT_EQ(GarrowSvfKernel::qOf(1.0f), 0.707f);
    EXPECT_FLOAT_EQ(GarrowSvfKernel::qOf(10.0f), 25.507f);
    // "Rez" 0: Q 0.707, alpha0 = 1 / (1 + 1.41443 g + g^2).
    GarrowSvfKernel low;
    low.setRate(44100.0f);
    low.update(1000.0f, 1.0f);
    EXPECT_NEAR(low.alpha0, 1.0f / (1.0f + 1.41443f * low.g + low.g * low.g), 1e-6f);
    GarrowSvfKernel k[5];
    for (auto& kernel : k) {
        kernel.setRate(44100.0f);
        kernel.update(1000.0f, 1.0f + 9.0f * 0.4f);
    }
    // "BSF2" is the sum of the high-pass and the low-pass; "ANM_LPF2" the low-pass plus sigma s1
    // (s1 before the frame), bit for bit.
    for (int n = 0; n < 300; ++n) {
        const Dvk::Filter::GarrowLanes x(n % 37 < 18 ? 0.6f : -0.3f);
        const float sigmaS1 = k[4].sigma * k[4].s1[0];
        const float lp = k[0].process<0, 0>(x)[0];
        const float hp = k[1].process<1, 0>(x)[0];
        k[2].process<2, 0>(x);
        const float bs = k[3].process<3, 0>(x)[0];
        const float anm = k[4].process<4, 0>(x)[0];
        ASSERT_EQ(bs, hp + lp) << n;
        ASSERT_EQ(anm, lp + sigmaS1) << n;
    }
    // Rez 1: Q 25.507, the damping leaves the feedback; "Rez" 0.97 (Q 24.79) keeps it.
    GarrowSvfKernel top;
    top.setRate(44100.0f);
    top.update(1000.0f, 10.0f);
    EXPECT_EQ(top.rho, top.g);
    top.update(1000.0f, 1.0f + 9.0f * 0.97f);
    EXPECT_GT(top.rho, top.g);
    // The curves: tanh on lanes 0 and 1 with lanes 2 and 3 at 0; the cubic held to +-1.5, at +-1
    // there with zero slope.
    const Dvk::Filter::GarrowLanes v = Dvk::Filter::GarrowLanes::fromNative(Halvern::Dsp::FloatLanes{0.4f, -2.0f, 0.7f, 0.7f});
    const Dvk::Filter::GarrowLanes t = GarrowSvfKernel::saturate<1>(v);
    EXPECT_EQ(t[0], std::tanh(0.4f));
    EXPECT_EQ(t[1], std::tanh(-2.0f));
    EXPECT_EQ(t[2], 0.0f);
    EXPECT_EQ(t[3], 0.0f);
    EXPECT_FLOAT_EQ(GarrowSvfKernel::cubic(Dvk::Filter::GarrowLanes(1.5f))[0], 1.0f);
    EXPECT_FLOAT_EQ(GarrowSvfKernel::cubic(Dvk::Filter::GarrowLanes(-7.0f))[0], -1.0f);
    EXPECT_NEAR(GarrowSvfKernel::cubic(Dvk::Filter::GarrowLanes(1.49f))[0], 1.0f, 1e-4f);
    EXPECT_FLOAT_EQ(GarrowSvfKernel::cubic(Dvk::Filter::GarrowLanes(0.3f))[0], 0.3f * (1.0f - 0.14814815f * 0.09f));
    // A loud constant keeps band-pass and low-pass within +-1 with either curve; silence stays 0.
    for (int sem = 0; sem < 2; ++sem) {
        GarrowSvfKernel bp, lp, quiet;
        for (GarrowSvfKernel* kernel : {&bp, &lp, &quiet}) {
            kernel->setRate(44100.0f);
            kernel->update(300.0f, 5.0f);
        }
        for (int n = 0; n < 4000; ++n) {
            const Dvk::Filter::GarrowLanes x(10.0f);
            const float b = sem ? bp.process<2, 1>(x)[0] : bp.process<2, 0>(x)[0];
            const float l = sem ? lp.process<0, 1>(x)[0] : lp.process<0, 0>(x)[0];
            ASSERT_LE(std::fabs(b), 1.0f) << sem << " " << n;
            ASSERT_LE(std::fabs(l), 1.0f) << sem << " " << n;
            for (int mode = 0; mode < 5; ++mode)
                ASSERT_EQ(stepIn(quiet, mode, 0.0f), 0.0f);
        }
    }
}

TEST(GarrowFilters, ResponseIsWhatAFreshVoiceRenders) {
    for (const char* type : {"@GRLFSVF", "@GRLFVA1", "@GRLFMoog", "@GRLFDiode", "@GRLFKorg35"}) {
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

// A cutoff change takes effect at the next block start, all at once (nothing glides within a
// block): a voice whose cutoff moves between blocks renders what a plain per-channel filter gives
// when its coefficients are recomputed at those block starts, for each kernel.
template <class Module, class Scalar>
void expectBlockStartSteps(int32_t rezIndex, float rez) {
    Module module(nullptr, "stepped");
    typename Module::Voice voice(&module);
    voice.start();
    voice.setParameterValue(Dvk::DvkEffect::kDryWetParameter, 1.0f);
    if (rezIndex >= 0)
        voice.setParameterValue(rezIndex, rez);
    voice.setParameterValue(Module::kOutput, 0.0f);
    std::vector<float> in = sine(440.0, 44100.0, 640, 0.5);
    std::vector<float> out = in;
    typename Module::Voice reference(&module);
    reference.start();
    Scalar* scalar = nullptr;
    std::vector<Scalar> scalars;
    scalars.reserve(10);
    for (int32_t block = 0; block < 10; ++block) {
        const float cutoff = 0.6f + 0.03f * static_cast<float>(block);
        voice.setParameterValue(Dvk::Filter::GarrowLaws::kCutoff, cutoff);
        float* io[2] = {out.data() + 64 * block, out.data() + 64 * block};
        voice.render(io, io, 0, 64);
        // The same coefficients in a fresh kernel, the scalar's states carried on.
        reference.kernel.update(Dvk::Filter::GarrowLaws::cutoffHz(cutoff), voice.resonance);
        Scalar next(reference.kernel);
        if (scalar != nullptr)
            std::copy(std::begin(scalar->z), std::end(scalar->z), std::begin(next.z));
        scalars.push_back(next);
        scalar = &scalars.back();
        for (int32_t i = 0; i < 64; ++i) {
            const size_t n = static_cast<size_t>(64 * block + i);
            ASSERT_EQ(out[n], in[n] + (scalar->step(in[n], 0) - in[n]) * 1.0f) << block << " " << i;
        }
    }
}

TEST(GarrowFilters, ACutoffChangeTakesEffectWholeAtTheNextBlock) {
    expectBlockStartSteps<DvkGarrowMoogFilter, ScalarMoog>(DvkGarrowMoogFilter::kRez, 0.6f);
    expectBlockStartSteps<DvkGarrowDiodeFilter, ScalarDiode>(DvkGarrowDiodeFilter::kRez, 0.6f);
    expectBlockStartSteps<DvkGarrowKorg35Filter, ScalarKorg35>(DvkGarrowKorg35Filter::kRez, 0.6f);
}

// Several SVF voices rendered together (GarrowSvfGroup: one lane for a voice whose channels are
// alike, one for each channel of a stereo one, four lanes to a vector) give, bit for bit, the
// samples and states each gives alone: both curves driven hard, every mode, cutoff and resonance
// changes between blocks of several lengths, a dry/wet below 1, voices of another mode or curve
// or with no mode rendering alone beside them, partly filled vectors and a full group of
// sixteen stereo voices.
TEST(GarrowFilters, SvfVoicesRenderedTogetherGiveTheSamplesOfEachAlone) {
    using Voice = DvkGarrowSVFFilter::Voice;
    struct Case {
        float cutoff, rez, output, sem;
        float nextCutoff, nextRez;  // set before the third block (< 0: no change)
        bool stereo;
        float wet;
    };
    std::vector<std::vector<Case>> groups = {
        {{0.56f, 0.4f, 0.0f, 1.0f, 0.7f, -1.0f, false, 1.0f},
         {0.5f, 0.4f, 0.0f, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.62f, 0.4f, 0.0f, 1.0f, 0.45f, 0.6f, false, 1.0f},
         {0.56f, 0.9f, 0.0f, 1.0f, -1.0f, 0.1f, false, 1.0f},
         {0.3f, 0.4f, 0.0f, 1.0f, -1.0f, -1.0f, false, 0.5f},
         {0.8f, 1.0f, 0.0f, 1.0f, 0.2f, -1.0f, false, 1.0f}},
        {{0.5f, 0.6f, 0.75f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {0.55f, 0.3f, 0.75f, 0.0f, 0.65f, -1.0f, true, 1.0f},
         {0.45f, 0.7f, 0.25f, 0.0f, -1.0f, -1.0f, false, 1.0f},
         {0.6f, 0.5f, 0.75f, 1.0f, -1.0f, -1.0f, true, 1.0f},
         {0.35f, 0.8f, 0.75f, 0.0f, -1.0f, 0.2f, true, 0.7f}},
        {{0.5f, 0.5f, NAN, 1.0f, -1.0f, -1.0f, false, 1.0f},
         {0.5f, 0.5f, 0.5f, 1.0f, 0.6f, -1.0f, true, 1.0f},
         {0.4f, 0.95f, 0.5f, 1.0f, -1.0f, -1.0f, false, 1.0f}},
    };
    std::vector<Case> full;
    for (int32_t k = 0; k < Dvk::DvkPlugin::DvkVoice::kMaxGroup; ++k) {
        const float f = static_cast<float>(k);
        full.push_back({0.3f + 0.03f * f, 0.05f + 0.06f * f, 1.0f, 1.0f,
                        k % 3 == 1 ? 0.8f - 0.03f * f : -1.0f, -1.0f, true, k % 5 == 3 ? 0.4f : 1.0f});
    }
    groups.push_back(full);
    const int32_t blocks[] = {64, 37, 8, 130, 5};
    int32_t total = 0;
    for (int32_t frames : blocks)
        total += frames;
    for (float rate : {44100.0f, 96000.0f}) {
        FakeInstrument instrument;
        instrument.instance->sampleRate = rate;
        DvkGarrowSVFFilter module(&instrument, "group");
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
                v.setParameterValue(Dvk::DvkEffect::kDryWetParameter, c.wet);
                v.setParameterValue(DvkGarrowSVFFilter::kCutoff, c.cutoff);
                v.setParameterValue(DvkGarrowSVFFilter::kRez, c.rez);
                v.setParameterValue(DvkGarrowSVFFilter::kOutput, c.output);
                v.setParameterValue(DvkGarrowSVFFilter::kSem, c.sem);
                const double amplitude = 1.5 + 0.4 * static_cast<double>(k % n);
                left[k] = sine(110.0 + 170.0 * static_cast<double>(k % n), rate, static_cast<size_t>(total), amplitude);
                right[k] = c.stereo ? sine(90.0, rate, static_cast<size_t>(total), 2.0) : left[k];
            }
            ASSERT_NE(voices[0]->getGroupKey(), nullptr);
            int32_t at = 0;
            for (size_t b = 0; b < std::size(blocks); ++b) {
                const int32_t frames = blocks[b];
                if (b == 2)
                    for (size_t k = 0; k < 2 * n; ++k) {
                        const Case& c = group[k % n];
                        if (c.nextCutoff >= 0.0f)
                            voices[k]->setParameterValue(DvkGarrowSVFFilter::kCutoff, c.nextCutoff);
                        if (c.nextRez >= 0.0f)
                            voices[k]->setParameterValue(DvkGarrowSVFFilter::kRez, c.nextRez);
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
                together[0]->renderGroup(together.data(), channels.data(), static_cast<int32_t>(n), frames);
                for (size_t k = n; k < 2 * n; ++k)
                    voices[k]->render(io[k].data(), io[k].data(), 0, frames);
                at += frames;
            }
            auto state = [](const Voice& v) {
                const auto& kernel = v.kernel;
                std::vector<float> values{kernel.g, kernel.rho, kernel.alpha0, kernel.sigma};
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
                const std::vector<float> a = state(*voices[k]), b = state(*voices[k + n]);
                EXPECT_EQ(0, std::memcmp(a.data(), b.data(), sizeof(float) * a.size()));
            }
        }
    }
}

// Diode ladder voices rendered together (the frame's renderInterleaved: up to four notes of one
// mode through one loop) give, bit for bit, the samples and states each gives alone: notes of two
// modes and of no mode among them, stereo and alike channels, cutoff and resonance changes
// between blocks, a dry/wet below 1.
TEST(GarrowFilters, DiodeVoicesRenderedTogetherGiveTheSamplesOfEachAlone) {
    using Voice = DvkGarrowDiodeFilter::Voice;
    DvkGarrowDiodeFilter module(nullptr, "group");
    constexpr size_t n = 7;
    const float outputs[n] = {3.0f / 7.0f, 3.0f / 7.0f, 5.0f / 7.0f, 3.0f / 7.0f, NAN, 3.0f / 7.0f, 3.0f / 7.0f};
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<std::vector<float>> left(2 * n), right(2 * n);
    const int32_t blocks[] = {64, 37, 130};
    for (size_t k = 0; k < 2 * n; ++k) {
        const size_t c = k % n;
        voices.push_back(std::make_unique<Voice>(&module));
        Voice& v = *voices.back();
        v.start();
        v.setParameterValue(Dvk::DvkEffect::kDryWetParameter, c == 3 ? 0.5f : 1.0f);
        v.setParameterValue(DvkGarrowDiodeFilter::kCutoff, 0.5f + 0.05f * static_cast<float>(c));
        v.setParameterValue(DvkGarrowDiodeFilter::kRez, 0.1f * static_cast<float>(c));
        v.setParameterValue(DvkGarrowDiodeFilter::kBassComp, c % 2 == 0 ? 0.5f : 0.0f);
        v.setParameterValue(DvkGarrowDiodeFilter::kOutput, outputs[c]);
        left[k] = sine(110.0 + 170.0 * static_cast<double>(c), 44100.0, 231, 0.8);
        right[k] = c % 3 == 0 ? sine(90.0, 44100.0, 231, 0.5) : left[k];
    }
    int32_t at = 0;
    for (size_t b = 0; b < std::size(blocks); ++b) {
        if (b == 1)
            for (size_t k = 0; k < 2 * n; ++k)
                if (k % n % 2 == 1)
                    voices[k]->setParameterValue(DvkGarrowDiodeFilter::kCutoff, 0.7f);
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
        together[0]->renderGroup(together.data(), channels.data(), static_cast<int32_t>(n), blocks[b]);
        for (size_t k = n; k < 2 * n; ++k)
            voices[k]->render(io[k].data(), io[k].data(), 0, blocks[b]);
        at += blocks[b];
    }
    for (size_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(0, std::memcmp(left[k].data(), left[k + n].data(), sizeof(float) * left[k].size()));
        EXPECT_EQ(0, std::memcmp(right[k].data(), right[k + n].data(), sizeof(float) * right[k].size()));
        for (int s = 0; s < 4; ++s)
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(voices[k]->kernel.state[s][lane], voices[k + n]->kernel.state[s][lane]) << s << " " << lane;
    }
}

} // namespace
} // namespace zorv::test
