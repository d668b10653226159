// The Quillaven voice's inline filters: the saturation against the library's tanh (its two
// branches, their seam, the ends and non-finite values), the lanes' saturation against the
// one-note one bit for bit, and both recursions against the
// Garrow filters they stand for, sample for sample, across cutoffs, resonances and saturation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <limits>

#include "engine/modules/oscillators/QuillavenFilters.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Dvk::Osc::Quillaven;

TEST(QuillavenFilters, SaturationIsTanh) {
    double worst = 0.0;
    for (double x = -30.0; x <= 30.0; x += 0.000731) {
        for (double v : {x, x * 1e-3, x * 1e-6}) {
            const double expected = std::tanh(v);
            const double error = std::fabs(saturate(v) - expected);
            worst = std::max(worst, expected != 0.0 ? error / std::fabs(expected) : error);
        }
    }
    EXPECT_LT(worst, 1e-13);
    for (double v : {0.0625, -0.0625, std::nextafter(0.0625, 0.0), 20.0, -20.0, 0.0}) // seams and zero
        EXPECT_NEAR(saturate(v), std::tanh(v), 1e-15) << v;
    EXPECT_EQ(saturate(std::numeric_limits<double>::infinity()), 1.0);
    EXPECT_EQ(saturate(-std::numeric_limits<double>::infinity()), -1.0);
    EXPECT_TRUE(std::isnan(saturate(std::numeric_limits<double>::quiet_NaN())));
}

// The lanes' saturation gives each lane the one-note function's bits, whichever branches its
// neighbours take: every lane alone among the series, the exp and the held ends, and all four
// on one branch.
TEST(QuillavenFilters, LaneSaturationIsTheOneNoteSaturationBitForBit) {
    constexpr double kInf = std::numeric_limits<double>::infinity();
    const double values[] = {0.0,   -0.0,  0.01,   -0.0624, 0.0625, -0.0625, std::nextafter(0.0625, 0.0),
                             0.3,   -1.7,  19.999, 20.0,    -20.0,  35.0,    kInf,
                             -kInf, 1e-300, -4.5,  std::numeric_limits<double>::quiet_NaN()};
    const auto bits = [](double v) {
        uint64_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    const size_t count = std::size(values);
    for (size_t i = 0; i < count; ++i)
        for (size_t j = 0; j < count; j += 3) {
            DoubleLanes x{values[i], values[j], values[(i + j) % count], values[(i * 7 + j) % count]};
            const DoubleLanes in = x;
            saturateInPlace(x);
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(bits(x[k]), bits(saturate(in[k]))) << "lane " << k << " of " << in[k];
        }
}

TEST(QuillavenFilters, RecursionsFollowTheGarrowFilters) {
    struct Case {
        double cutoff, q;
        bool nonlinear;
        double gainCompensation;
    };
    const Case cases[] = {{3300.0, 2.8, true, 0.5},  {21609.0, 1.0, true, 0.5}, {200.0, 10.0, true, 0.5},
                          {1200.0, 6.0, false, 0.0}, {9000.0, 9.5, false, 1.0}};
    for (const Case& c : cases) {
        Garrow::VAFilterSettings settings;
        settings.cutoff = c.cutoff;
        settings.q = c.q;
        settings.nonlinear = c.nonlinear;
        settings.gainCompensation = c.gainCompensation;
        Garrow::VASVFilter svf;
        Garrow::VAMoogFilter ladder;
        svf.reset(44100.0);
        ladder.reset(44100.0);
        svf.setParameters(settings);
        ladder.setParameters(settings);
        StateVariableRun svfRun;
        LadderRun ladderRun;
        svfRun.take(svf, c.nonlinear);
        ladderRun.take(ladder);
        for (int n = 0; n < 4000; ++n) {
            // A loud square-ish tone with a sweep: drives the saturation well past its knee.
            const double in = 1.5 * std::sin(0.03 * n + 0.00002 * n * n) + (n % 97 < 40 ? 0.8 : -0.8);
            const Garrow::VAFilterOutputs* expected = svf.processSample(in);
            const SvfOutputs got = svfRun.process(in);
            ASSERT_NEAR(got.highPass, expected->filter[Garrow::HPF2], 1e-9) << c.cutoff << " " << n;
            ASSERT_NEAR(got.bandPass, expected->filter[Garrow::BPF2], 1e-9) << c.cutoff << " " << n;
            ASSERT_NEAR(got.lowPass, expected->filter[Garrow::LPF2], 1e-9) << c.cutoff << " " << n;
            ASSERT_NEAR(ladderRun.process(in), ladder.processSample(in)->filter[Garrow::ANM_LPF2], 1e-12)
                << c.cutoff << " " << n;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
