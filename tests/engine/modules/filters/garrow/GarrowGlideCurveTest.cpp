// The curved glide's steps: along a curve whose log is a parabola they follow it sample by sample
// and land on the target, in single precision over a long block too (a factor within a few units
// in the last place of 1); where the ticks turn (a decay reaching its sustain, a source turning
// back) the path keeps the block's direction, never past the target nor the wrong way first; a
// missing earlier tick glides straight.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/modules/filters/garrow/GarrowGlideCurve.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Filter::GarrowGlideCurve;

// The values of `length` steps from `from` (index 1 .. length); `before` 0: no earlier tick.
std::vector<double> path(float before, float from, float to, int32_t length) {
    const float d1 = GarrowGlideCurve::logStep(from, to);
    const GarrowGlideCurve c =
        GarrowGlideCurve::through(before > 0.0f ? GarrowGlideCurve::logStep(before, from) : d1, d1, length);
    float value = from;
    float rise = c.rise;
    std::vector<double> out;
    for (int32_t i = 0; i < length; ++i) {
        GarrowGlideCurve::step(value, rise, c.curve);
        out.push_back(value);
    }
    return out;
}

TEST(GarrowGlideCurve, FollowsALogParabolaAndLandsOnTheTarget) {
    for (const int32_t length : {64, 256}) {
        for (const double a : {-2.0e-6, 3.0e-7}) {
            const double h = length;
            const auto curve = [&](double n) { return 5000.0 * std::exp(-0.002 * n + a * n * n); };
            const std::vector<double> p = path(static_cast<float>(curve(-h)), static_cast<float>(curve(0.0)),
                                               static_cast<float>(curve(h)), length);
            for (int32_t i = 0; i < length; ++i)
                ASSERT_NEAR(p[size_t(i)] / curve(i + 1), 1.0, 2e-6) << length << " " << a << " sample " << i + 1;
        }
    }
}

TEST(GarrowGlideCurve, KeepsTheBlocksDirectionWhereTheTicksTurn) {
    const struct {
        float before, from, to;
    } cases[] = {
        {8000.0f, 4000.0f, 3900.0f}, // a fast fall slowing to a halt
        {3000.0f, 4000.0f, 4100.0f}, // a fast rise slowing
        {3900.0f, 4000.0f, 3900.0f}, // turning back down
        {4100.0f, 4000.0f, 4400.0f}, // turning back up, faster
        {4000.0f, 4000.0f, 3000.0f}, // leaving a held value
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " " << c.from << " " << c.to);
        const std::vector<double> p = path(c.before, c.from, c.to, 64);
        double last = c.from;
        const double direction = c.to > c.from ? 1.0 : -1.0;
        for (const double v : p) {
            EXPECT_GE((v - last) * direction, -1e-3);
            last = v;
        }
        EXPECT_NEAR(p.back() / c.to, 1.0, 1e-5);
    }
}

TEST(GarrowGlideCurve, WithoutAnEarlierTickGlidesStraight) {
    const std::vector<double> p = path(0.0f, 1000.0f, 2000.0f, 64);
    for (size_t i = 0; i < p.size(); ++i)
        EXPECT_NEAR(p[i] / (1000.0 * std::pow(2.0, double(i + 1) / 64.0)), 1.0, 1e-6) << i;
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
