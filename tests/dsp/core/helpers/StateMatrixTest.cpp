/*
 * Derives reflection coefficients and a gain from a signal, then runs them as an analysis filter
 * and its inverse. The coefficients are compared with a double-precision recursion and with values
 * worked out by hand. The filter tests then show that synthesis undoes analysis when both see the
 * samples in the same order, and which setup calls keep the filter's memory.
 */
#include "dsp/core/helpers/StateMatrix.h"

#include <cmath>
#include <gtest/gtest.h>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// Repeatable test signal: two sines over noise smoothed by a one-pole. The generator relies on
// unsigned wraparound, so the sequence is the same on every platform.
std::vector<float> voiceLike(size_t n) {
    std::vector<float> x(n);
    uint32_t s = 777u;
    float lp = 0.0f;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1664525u + 1013904223u;
        // Dropping 8 bits leaves 24, which a float holds exactly, so the noise lies from -0.5 up
        // to but not including 0.5.
        const float noise = static_cast<float>(s >> 8) / 16777216.0f - 0.5f;
        lp = 0.8f * lp + noise;
        x[i] = lp + 0.7f * std::sin(0.05f * static_cast<float>(i)) + 0.3f * std::sin(0.31f * static_cast<float>(i));
    }
    return x;
}

// Reference: the recursion in double precision on the same (boosted) autocorrelation.
std::vector<double> levinsonDouble(const std::vector<float>& x, int order, double& error) {
    // Lags 0 to order are needed, hence one more entry than there are coefficients.
    std::vector<double> r(static_cast<size_t>(order) + 1, 0.0);
    for (int i = 0; i <= order; ++i)
        for (size_t j = 0; j + static_cast<size_t>(i) < x.size(); ++j)
            r[static_cast<size_t>(i)] += static_cast<double>(x[j]) * x[j + static_cast<size_t>(i)];
    std::vector<double> a(static_cast<size_t>(order), 0.0), k(static_cast<size_t>(order), 0.0);
    // The boost enters only here, since the sums below start at lag 1. The signal must not be all
    // zeros, because the recursion divides by this value.
    error = 1.001 * r[0];
    for (int m = 1; m <= order; ++m) {
        double acc = r[static_cast<size_t>(m)];
        for (int i = 1; i < m; ++i)
            acc += a[static_cast<size_t>(i - 1)] * r[static_cast<size_t>(m - i)];
        const double km = -acc / error;
        // The update reads the coefficients from both ends, so it needs the values from before
        // this round. For m = 3, a[0] takes old[0] + km * old[1] and a[1] takes old[1] + km *
        // old[0].
        const std::vector<double> old = a;
        for (int i = 1; i < m; ++i)
            a[static_cast<size_t>(i - 1)] = old[static_cast<size_t>(i - 1)] + km * old[static_cast<size_t>(m - i - 1)];
        a[static_cast<size_t>(m - 1)] = km;
        k[static_cast<size_t>(m - 1)] = km;
        // Each stage removes the part of the energy it predicts; the caller compares the root of
        // what remains with the returned gain.
        error *= 1.0 - km * km;
    }
    return k;
}

} // namespace

TEST(StateMatrixTest, ReflectionCoefficientsMatchADoublePrecisionRecursion) {
    const auto x = voiceLike(512);
    for (const int order : {1, 4, 12, 20}) {
        std::vector<float> k(static_cast<size_t>(order));
        const float gain = reflectionFromSignal(k.data(), order, x.data(), static_cast<int>(x.size()));
        double error = 0.0;
        const auto reference = levinsonDouble(x, order, error);
        for (int i = 0; i < order; ++i)
            EXPECT_NEAR(reference[static_cast<size_t>(i)], k[static_cast<size_t>(i)], 1e-4) << "order " << order << " k" << i + 1;
        EXPECT_NEAR(std::sqrt(error), gain, 1e-3 * std::sqrt(error)) << order;
    }
    // A constant block, order 1: r0 = n, r1 = n − 1, k1 = −(n − 1) / (1.001 n).
    const std::vector<float> ones(64, 1.0f);
    float k1 = 0.0f;
    const float gain = reflectionFromSignal(&k1, 1, ones.data(), 64);
    // About -0.9834, which leaves an error of about 2.110 and so a gain of about 1.4527.
    EXPECT_FLOAT_EQ(-63.0f / (1.001f * 64.0f), k1);
    EXPECT_NEAR(std::sqrt(1.001 * 64.0 * (1.0 - k1 * k1)), gain, 1e-4);
    // Zeros: error level 0 at once; order 0: the root of the boosted energy.
    const std::vector<float> zeros(64, 0.0f);
    EXPECT_EQ(0.0f, reflectionFromSignal(&k1, 1, zeros.data(), 64));
    EXPECT_FLOAT_EQ(std::sqrt(1.001f * 64.0f), reflectionFromSignal(&k1, 0, ones.data(), 64));
    // Orders above 127 are clamped to the recursion's arrays.
    std::vector<float> many(300, -7.0f);
    const auto longer = voiceLike(1024);
    // The array is filled with -7 beforehand, so the untouched entry 127 and the written entry 126
    // show where the output stops.
    reflectionFromSignal(many.data(), 300, longer.data(), 1024);
    EXPECT_EQ(-7.0f, many[127]);
    EXPECT_NE(-7.0f, many[126]);
}

// analyze then synthesize (gain 1, same coefficients, fresh states) returns the input; with
// rows = 3 the rows are used in turn 1, 2, 0, …
TEST(StateMatrixTest, AnalysisAndSynthesisAreInverse) {
    const auto x = voiceLike(600);
    std::vector<float> k(16);
    reflectionFromSignal(k.data(), 16, x.data(), 600);
    const float one = 1.0f;
    for (const int rows : {1, 3}) {
        StateMatrix analysis, synthesis;
        analysis.setup(k.data(), 16, &one, rows);
        synthesis.setup(k.data(), 16, &one, rows);
        auto y = x;
        // Two passes with a stride of 2 cover the even and then the odd samples, 300 each, and the
        // state runs on from one pass to the next. Synthesis must use the same order to undo it.
        analysis.analyze(y.data(), 300, 2); // every other sample, in place
        analysis.analyze(y.data() + 1, 300, 2);
        // Guards against a pass through both filters that succeeds only because neither changes
        // anything.
        EXPECT_NE(x[10], y[10]);
        synthesis.synthesize(y.data(), 300, 2);
        synthesis.synthesize(y.data() + 1, 300, 2);
        for (size_t i = 0; i < x.size(); ++i)
            ASSERT_NEAR(x[i], y[i], 1e-5f * (1.0f + std::fabs(x[i]))) << "rows " << rows << " at " << i;
    }
    StateMatrix three;
    three.setup(k.data(), 2, &one, 3);
    float s[2] = {};
    // One sample moves from row 0 to row 1; the next two go through row 2 and back to row 0.
    three.synthesize(s, 1, 1);
    EXPECT_EQ(1, three.currentRow());
    three.synthesize(s, 2, 1);
    EXPECT_EQ(0, three.currentRow());
}

TEST(StateMatrixTest, SetupKeepsOrClearsTheState) {
    const float k[3] = {-0.9f, 0.3f, 0.1f};
    const float gain = 2.0f;
    StateMatrix matrix;
    matrix.setup(k, 3, &gain, 1);
    float impulse[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    EXPECT_EQ(2.0f, matrix.synthesize(impulse, 4, 1));
    // Feeds one zero sample and returns the output, which is nonzero only if the filter still
    // holds something. Each call also advances the state.
    const auto ringing = [&] {
        float silent = 0.0f;
        matrix.synthesize(&silent, 1, 1);
        return silent;
    };
    matrix.setup(k, 3, &gain, 1); // same shape: the filter still rings
    EXPECT_NE(0.0f, ringing());
    matrix.setup(k, 2, &gain, 1); // another order: cleared
    EXPECT_EQ(0.0f, ringing());
    // Puts energy back in after the reset by setup, so that clear has something to remove.
    float again = 1.0f;
    matrix.synthesize(&again, 1, 1);
    matrix.clear();
    EXPECT_EQ(0.0f, ringing());
    // Order 0 multiplies by the gain.
    StateMatrix plain;
    plain.setup(k, 0, &gain, 1);
    float v[2] = {0.25f, -1.0f};
    plain.synthesize(v, 2, 1);
    EXPECT_EQ(0.5f, v[0]);
    EXPECT_EQ(-2.0f, v[1]);
}

} // namespace ZORV_TEST_FILE
