// The FM synth's voice filters: vector step against the scalar reference, a lane that is off
// passes its input bit-exact, the 23 responses against their tap rows, the cutoff ceiling,
// bounded full resonance and a cutoff that follows its setting.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "dsp/effects/saturation/FourStageTapTable.h"
#include "dsp/instruments/fm6/Fm6Filters.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace fm6 = Vantor::Q6Z::FM6;
using fm6::Fm6Filters;

std::vector<float> fm6Noise(size_t n, unsigned seed, float scale) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> d(-scale, scale);
    std::vector<float> x(n);
    for (float& v : x)
        v = d(random);
    return x;
}

// Lane 0 only, `type` with the given settings, over `input`; `hpTerm` gets 4.15 x the drive
// path's high-pass output per sample (the part of the output that no response tap shapes).
std::vector<float> fm6FilterRun(int type, float cutoff, float resonance, float drive, const std::vector<float>& input,
                                std::vector<float>* hpTerm = nullptr) {
    Fm6Filters f;
    fm6::fm6FiltersStart(f, 44100.0f);
    fm6::fm6FiltersSetup(f, 0, type, cutoff, resonance, drive, 44100.0f);
    std::vector<float> out;
    for (float x : input) {
        float io[4] = {x, 0.0f, 0.0f, 0.0f};
        fm6::fm6FiltersStep(f, io);
        out.push_back(io[0]);
        if (hpTerm != nullptr)
            hpTerm->push_back(4.15f * f.highpassState[0]);
    }
    return out;
}

TEST(Fm6Filters, VectorMatchesReferenceAndAnOffLanePassesUnchanged) {
    Fm6Filters f;
    fm6::fm6FiltersStart(f, 48000.0f);
    fm6::fm6FiltersSetup(f, 0, 9, 3000.0f, 0.7f, 0.6f, 48000.0f);
    fm6::fm6FiltersSetup(f, 1, 0, 3000.0f, 0.7f, 0.6f, 48000.0f); // filter 2 off
    Fm6Filters reference = f;
    const std::vector<float> a = fm6Noise(4096, 1, 1.0f);
    const std::vector<float> b = fm6Noise(4096, 2, 1.0f);
    for (size_t n = 0; n < a.size(); ++n) {
        float io[4] = {a[n], b[n], 0.0f, 0.0f};
        float ref[4] = {a[n], b[n], 0.0f, 0.0f};
        fm6::fm6FiltersStep(f, io);
        fm6::fm6FiltersStepReference(reference, ref);
        ASSERT_NEAR(io[0], ref[0], 1e-6f) << n;
        ASSERT_EQ(io[1], b[n]) << n;
        ASSERT_EQ(ref[1], b[n]) << n;
    }
}

TEST(Fm6Filters, RunGivesTheStepsSampleForSample) {
    // Pieces while the cutoff glides and once it has settled, a new setting between pieces, one
    // lane off: every output bit for bit what single steps give.
    Fm6Filters run;
    fm6::fm6FiltersStart(run, 44100.0f);
    fm6::fm6FiltersSetup(run, 0, 1, 1200.0f, 0.8f, 0.3f, 44100.0f);
    fm6::fm6FiltersSetup(run, 1, 7, 5000.0f, 0.2f, 0.0f, 44100.0f);
    Fm6Filters single = run;
    const std::vector<float> a = fm6Noise(4096, 5, 0.8f);
    const std::vector<float> b = fm6Noise(4096, 6, 0.8f);
    const int lengths[] = {1, 64, 5, 64, 64, 64, 64, 64, 64, 64, 64, 64, 31, 64, 64, 64, 64};
    size_t at = 0;
    int piece = 0;
    for (int length : lengths) {
        if (++piece == 13) {
            fm6::fm6FiltersSetup(run, 0, 3, 300.0f, 1.0f, 0.9f, 44100.0f);
            fm6::fm6FiltersSetup(run, 1, 0, 300.0f, 1.0f, 0.9f, 44100.0f);
            fm6::fm6FiltersSetup(single, 0, 3, 300.0f, 1.0f, 0.9f, 44100.0f);
            fm6::fm6FiltersSetup(single, 1, 0, 300.0f, 1.0f, 0.9f, 44100.0f);
        }
        std::vector<float> bus1(a.begin() + at, a.begin() + at + length);
        std::vector<float> bus2(b.begin() + at, b.begin() + at + length);
        fm6::fm6FiltersRun(run, bus1.data(), bus2.data(), length);
        for (int n = 0; n < length; ++n) {
            float io[4] = {a[at + n], b[at + n], 0.0f, 0.0f};
            fm6::fm6FiltersStep(single, io);
            ASSERT_EQ(bus1[n], io[0]) << "piece " << piece << " sample " << n;
            ASSERT_EQ(bus2[n], io[1]) << "piece " << piece << " sample " << n;
        }
        at += static_cast<size_t>(length);
    }
    ASSERT_EQ(run.cutoff[0], single.cutoff[0]);
}

TEST(Fm6Filters, EveryResponseIsItsTapRowOverTheStages) {
    // Drive 0: output = 4.15 (4 h + high-pass term) with h the tap mix of the input u and the
    // stages y1..y4, which no tap changes. LP1..LP4 give the stages, HP1 (u - y1) gives u.
    const std::vector<float> input = fm6Noise(2048, 3, 0.5f);
    std::vector<float> hp;
    auto shaped = [&](int type) {
        hp.clear();
        std::vector<float> out = fm6FilterRun(type, 2000.0f, 0.4f, 0.0f, input, &hp);
        for (size_t n = 0; n < out.size(); ++n)
            out[n] = (out[n] - hp[n]) / 16.6f;
        return out;
    };
    const std::vector<float> y[4] = {shaped(4), shaped(3), shaped(2), shaped(1)};
    std::vector<float> u = shaped(12);
    for (size_t n = 0; n < u.size(); ++n)
        u[n] += y[0][n];
    for (int type = 1; type <= 23; ++type) {
        const Vantor::Q6Z::FourStageTaps taps = Vantor::Q6Z::fourStageTaps(type - 1);
        const std::vector<float> h = shaped(type);
        for (size_t n = 0; n < h.size(); ++n) {
            const float expected =
                taps[0] * u[n] + taps[1] * y[0][n] + taps[2] * y[1][n] + taps[3] * y[2][n] + taps[4] * y[3][n];
            ASSERT_NEAR(h[n], expected, 2e-5f) << "type " << type << " at " << n;
        }
    }
}

TEST(Fm6Filters, CutoffCeilingAndBoundedResonance) {
    for (float rate : {22050.0f, 32000.0f, 44100.0f, 96000.0f}) {
        Fm6Filters f;
        fm6::fm6FiltersStart(f, rate);
        fm6::fm6FiltersSetup(f, 0, 1, 20000.0f, 0.0f, 0.0f, rate);
        EXPECT_LE(f.cutoffTarget[0], 0.99f) << rate;
        if (rate < 40000.0f) {
            EXPECT_EQ(f.cutoffTarget[0], 0.99f) << rate;
        }
    }
    // Resonance 1: q' = 0.96, feedback 1.056; full-scale input stays bounded in every response.
    const std::vector<float> loud = fm6Noise(44100, 4, 1.0f);
    for (int type = 1; type <= 23; ++type) {
        Fm6Filters f;
        fm6::fm6FiltersStart(f, 44100.0f);
        fm6::fm6FiltersSetup(f, 0, type, 800.0f, 1.0f, 0.0f, 44100.0f);
        EXPECT_NEAR(f.feedback[0], 1.056f, 1e-6f);
        float peak = 0.0f;
        for (float x : loud) {
            float io[4] = {x > 0.0f ? 1.0f : -1.0f, 0.0f, 0.0f, 0.0f};
            fm6::fm6FiltersStep(f, io);
            ASSERT_TRUE(std::isfinite(io[0])) << type;
            peak = std::max(peak, std::fabs(io[0]));
        }
        EXPECT_LT(peak, 100.0f) << type;
    }
}

TEST(Fm6Filters, LowPassCutoffFollowsItsSetting) {
    auto gain = [](float cutoff, float hz) {
        std::vector<float> sine(8192);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = 0.1f * std::sin(6.2831853f * hz * static_cast<float>(n) / 44100.0f);
        const std::vector<float> out = fm6FilterRun(3, cutoff, 0.0f, 0.0f, sine); // "LP2"
        double in = 0.0, o = 0.0;
        for (size_t n = 4096; n < sine.size(); ++n) {
            in += static_cast<double>(sine[n]) * sine[n];
            o += static_cast<double>(out[n]) * out[n];
        }
        return 10.0 * std::log10(o / in);
    };
    for (float cutoff : {500.0f, 2000.0f}) {
        EXPECT_NEAR(gain(cutoff, cutoff / 8.0f), 0.0, 3.0) << cutoff;
        EXPECT_LT(gain(cutoff, cutoff * 8.0f), -25.0) << cutoff;
    }
    EXPECT_LT(gain(500.0f, 2000.0f), gain(2000.0f, 2000.0f) - 10.0);
}

} // namespace ZORV_TEST_FILE
