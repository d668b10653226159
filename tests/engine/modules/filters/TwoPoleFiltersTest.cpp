// The two-pole low-pass and two-zero high-pass modules through a layer voice: names and texts,
// the pair's cosine and DC gain, the clipper, the silent wet part at radius 1, the notch where
// the approximated cosine puts it, the response vectors and what bumps the display.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/modules/filters/TwoPoleFilters.h"
#include "tests/engine/modules/filters/FilterLayerFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::TwoPoleFamilyEffect;

TEST(TwoPoleFilters, NamesDefaultsAndTexts) {
    for (const char* type : {"@2PLP", "@2ZHP"}) {
        FilterLayerFixture host(type);
        ASSERT_NE(host.filter, nullptr) << type;
        Dvk::Filter::DvkFilter& f = *host.filter;
        EXPECT_EQ(f.getNumParameters(), 7);
        EXPECT_EQ(f.getParameterName(5), "Cutoff");
        EXPECT_EQ(f.getParameterName(6), "");
        EXPECT_EQ(f.getParameterDefault(5), 0.5f);
        EXPECT_EQ(f.getParameterDefault(6), 0.0f);
        struct Case {
            int32_t index;
            float value;
            const char* text;
        };
        for (const Case& c : {Case{5, 0.5f, "561 Hz"}, Case{5, 0.0f, "14 Hz"}, Case{5, 1.0f, "21.95 kHz"},
                              Case{6, 0.5f, "50"}, Case{6, 0.333f, "33"}, Case{6, 0.125f, "12"}})
            EXPECT_EQ(f.getParameterDisplay(c.index, c.value), c.text) << type << " " << c.index << " " << c.value;
    }
    EXPECT_EQ(FilterLayerFixture("@2PLP").filter->getDisplayName(), "2-Poles LP");
    EXPECT_EQ(FilterLayerFixture("@2ZHP").filter->getDisplayName(), "2-Zeroes HP");
}

TEST(TwoPoleFilters, PairCosineFollowsTheCubicApproximation) {
    EXPECT_NEAR(TwoPoleFamilyEffect::pairCosine(TwoPoleFamilyEffect::cutoffToFrequency(0.5f), 1.0f / 44100.0f), 0.99619f,
                1e-5f);
    EXPECT_EQ(TwoPoleFamilyEffect::pairCosine(0.0f, 1.0f / 44100.0f), 1.0f);
    EXPECT_NEAR(TwoPoleFamilyEffect::pairCosine(11025.0f, 1.0f / 44100.0f), 0.0f, 1e-6f);
    EXPECT_NEAR(TwoPoleFamilyEffect::pairCosine(30000.0f, 1.0f / 44100.0f), -0.99997603f, 1e-6f);
    EXPECT_NEAR(TwoPoleFamilyEffect::pairCosine(TwoPoleFamilyEffect::cutoffToFrequency(1.0f), 1.0f / 44100.0f),
                -0.99988f, 2e-5f);
    EXPECT_EQ(TwoPoleFamilyEffect::pairCosine(std::nanf(""), 1.0f / 44100.0f), 1.0f);
}

TEST(TwoPoleFilters, TwoPolesGainAndClipper) {
    FilterLayerFixture host("@2PLP");
    // Radius 0: the clipped input (the input weight 1 - r^2 is 1); the layer's gain follows the
    // filter.
    struct Case {
        float in, out;
    };
    for (const Case& c : {Case{0.5f, 0.48148f}, Case{1.5f, 1.0f}, Case{3.0f, 1.0f}, Case{-3.0f, -1.0f}}) {
        const std::vector<float> out = host.run(std::vector<float>(64, c.in));
        EXPECT_NEAR(out.back() / host.layerGain, c.out, 1e-4f) << c.in;
    }
    // (0.5, 0.5): r = 0.75; a small constant gains (1 - r^2) / (1 - 2 r cos + r^2).
    host.filter->setParameter(TwoPoleFamilyEffect::kRadius, 0.5f);
    const std::vector<float> dc = host.run(std::vector<float>(8192, 0.001f));
    EXPECT_NEAR(dc.back() / (0.001f * host.layerGain), 6.41f, 0.01f);
    // Radius 1: no input reaches the loop; the wet part is silent.
    host.filter->setParameter(TwoPoleFamilyEffect::kRadius, 1.0f);
    for (float v : host.run(sine(300.0, 44100.0, 2048, 0.5)))
        ASSERT_LT(std::fabs(v), 1e-20f);
}

TEST(TwoPoleFilters, TwoZeroesPassAtRadiusZeroAndNotchAtOne) {
    FilterLayerFixture host("@2ZHP");
    const std::vector<float> in = sine(300.0, 44100.0, 1024, 2.5);
    const std::vector<float> out = host.run(in);
    for (size_t i = 0; i < in.size(); i += 31)
        ASSERT_NEAR(out[i], in[i] * host.layerGain, 1e-5f) << i;
    // Radius 1 at "Cutoff" 0.5: the deepest point lies where the approximated cosine puts the
    // zeros, about 613 Hz, not at the displayed 561 Hz.
    host.filter->setParameter(TwoPoleFamilyEffect::kRadius, 1.0f);
    std::vector<float> h(3, 0.0f);
    host.filter->computeResponse(h);
    double deepest = 0.0, deepestDb = 1e9;
    for (double hz = 500.0; hz <= 700.0; hz += 0.5) {
        const double db = gainDb(h, hz, 44100.0);
        if (db < deepestDb) {
            deepestDb = db;
            deepest = hz;
        }
    }
    EXPECT_NEAR(deepest, 613.0, 2.0);
    EXPECT_LT(deepestDb, -60.0);
    // The voice agrees: a sine at the notch nearly vanishes, one at 5 kHz passes.
    const double notched = rmsDb(host.run(sine(deepest, 44100.0, 8192, 0.5)), 100);
    const double passed = rmsDb(host.run(sine(5000.0, 44100.0, 8192, 0.5)), 100);
    EXPECT_LT(notched, passed - 40.0);
}

TEST(TwoPoleFilters, ResponseVectorsAndWhatBumpsTheDisplay) {
    FilterLayerFixture zeroes("@2ZHP");
    zeroes.filter->setParameter(TwoPoleFamilyEffect::kRadius, 0.5f);
    std::vector<float> h(6, 9.0f);
    zeroes.filter->computeResponse(h);
    const float c = TwoPoleFamilyEffect::pairCosine(TwoPoleFamilyEffect::cutoffToFrequency(0.5f), 1.0f / 44100.0f);
    EXPECT_EQ(h[0], 1.0f);
    EXPECT_FLOAT_EQ(h[1], -2.0f * 0.5f * c);
    EXPECT_FLOAT_EQ(h[2], 0.25f);
    EXPECT_EQ(h[3], 0.0f);
    EXPECT_EQ(h[5], 0.0f);

    FilterLayerFixture poles("@2PLP");
    poles.filter->setParameter(TwoPoleFamilyEffect::kRadius, 0.5f);
    std::vector<float> p(3, 0.0f);
    poles.filter->computeResponse(p);
    EXPECT_NEAR(p[0], Dvk::Filter::TwoPolesLowpassEffect::clip(1.0f - 0.5625f), 1e-7f);
    EXPECT_NEAR(p[1], Dvk::Filter::TwoPolesLowpassEffect::clip(1.5f * c * p[0]), 1e-6f);

    const auto before = poles.filter->waveformVersion;
    poles.filter->setParameter(Dvk::DvkEffect::kDryWetParameter, 0.2f);
    EXPECT_EQ(poles.filter->waveformVersion, before);
    poles.filter->setParameter(TwoPoleFamilyEffect::kCutoff, 0.3f);
    poles.filter->setParameter(TwoPoleFamilyEffect::kRadius, 0.3f);
    EXPECT_EQ(poles.filter->waveformVersion, before + 2);
}

} // namespace
} // namespace zorv::test
