// The smoother: time texts, the glide coefficient, settling, fixed limits, start and freeze.

#include <gtest/gtest.h>

#include <cmath>

#include "engine/modules/modulators/Smoother.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkSmoother;
using F = zorv::test::ModulatorFixture<DvkSmoother>;

// Pins the shown texts, the cubic time law and the step from a time to a per-tick coefficient,
// which the glide tests below build on.
TEST(Smoother, TextsAndCoefficient) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "@SMO");
    EXPECT_EQ(f.module.getNumParameters(), 9);
    EXPECT_FALSE(f.module.isParameterBipolar(3));
    struct Case { int32_t index; float value; const char* text; };
    // Times under 10 ms keep one decimal, longer ones are whole, and 1000 ms turns into seconds:
    // 0.2 gives 1 + 999 * 0.008 = 8.992, shown as "9.0 ms".
    const Case cases[] = {
        {7, 0.0f, "1.0 ms"}, {7, 0.5f, "126 ms"}, {7, 1.0f, "1.00 s"}, {7, 0.2f, "9.0 ms"},
        {8, 0.25f, "25 %"},  {8, 1.0f, "100 %"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(f.module.getParameterDisplay(c.index, c.value), c.text) << c.index << " " << c.value;
    // With the default limits of 1 ms and 1000 ms the value is cubed: 1 + 999 * 0.125 = 125.875.
    EXPECT_FLOAT_EQ(f.module.timeFromValue(0.5f), 125.875f);
    // Control ticks run at 44100 / 128 = 344.5 per second, so 125.875 ms is about 43.4 ticks and
    // the coefficient is exp(-6.283 / 43.4), near 0.865.
    EXPECT_NEAR(f.module.coefficientForValue(0.5f), std::exp(-6.2831855 / (0.125875 * 44100.0 / 128.0)), 1e-6);
    EXPECT_NEAR(f.module.coefficientForValue(0.5f), 0.865f, 0.001f);
    // Zero and negative times give 0, which means no glide, so the time is not used as a divisor
    // there.
    EXPECT_EQ(f.module.coefficientForTime(0.0f), 0.0f);
    EXPECT_EQ(f.module.coefficientForTime(-5.0f), 0.0f);
    // With "displayFromTarget" and no link the Amount text falls back to the percentage.
    f.applySettings(R"({"displayFromTarget": true})");
    EXPECT_EQ(f.module.getParameterDisplay(8, 0.5f), "50 %");
}

TEST(Smoother, AJumpSettlesWithinTheThresholdThenSitsOnTheTarget) {
    F f;
    auto* v = f.startVoice();
    EXPECT_EQ(v->getOutput(0), 0.0f);
    f.set(DvkSmoother::kAmount, 1.0f);
    EXPECT_FALSE(v->isSettled());
    const float c = v->getCoefficient();
    float expected = 0.0f;
    int ticks = 0;
    // The cap ends the loop if the voice never settles; the assertion after the loop then fails
    // the test instead of letting it hang.
    while (!v->isSettled() && ticks < 10000) {
        f.tick();
        ++ticks;
        // The distance to the target 1 shrinks by the factor c at each tick: from 0 the first tick
        // gives 1 - c, the second 1 - c * c.
        expected = (expected - 1.0f) * c + 1.0f;
        ASSERT_NEAR(v->getOutput(0), expected, 1e-5f) << ticks;
    }
    ASSERT_TRUE(v->isSettled());
    // The settling tick outputs the last glide value, within 0.002 of the target.
    EXPECT_LT(1.0f - v->getOutput(0), 0.002f);
    EXPECT_LT(v->getOutput(0), 1.0f);
    f.tick();
    // The exact target appears one tick after the voice reports that it is settled, so a reader
    // must not take isSettled() to mean that the output equals the target.
    EXPECT_EQ(v->getOutput(0), 1.0f);
    // 0.2 % of a unit jump at 0.865 per tick: about 46 ticks.
    EXPECT_NEAR(ticks, std::ceil(std::log(0.002) / std::log(static_cast<double>(c))), 1.0);

    // Setting the value the glide holds settles at once.
    f.set(DvkSmoother::kAmount, 1.0f);
    EXPECT_TRUE(v->isSettled());
}

// When both limits are the same the Time parameter has no range to cover, and one fixed
// coefficient takes over.
TEST(Smoother, EqualLimitsIgnoreTime) {
    F f;
    f.applySettings(R"({"minDelayTime": 50, "maxDelayTime": 50})");
    const float fixed = f.module.getFixedCoefficient();
    // 50 ms is 17.2 ticks, which gives about 0.694.
    EXPECT_NEAR(fixed, std::exp(-6.2831855 / (0.05 * 44100.0 / 128.0)), 1e-6);
    auto* v = f.startVoice();
    for (float t : {0.0f, 0.3f, 1.0f}) {
        f.set(DvkSmoother::kTime, t);
        EXPECT_EQ(v->getCoefficient(), fixed) << t;
    }
    // Zero limits: no smoothing, the output reaches the target at the first tick.
    f.applySettings(R"({"minDelayTime": 0, "maxDelayTime": 0})");
    auto* w = f.startVoice(61);
    EXPECT_EQ(w->getCoefficient(), 0.0f);
    f.set(DvkSmoother::kAmount, 0.7f);
    f.tick();
    // With the coefficient 0, (old - 0.7) * 0 + 0.7 is the target itself, so the voice arrives and
    // settles in one tick.
    EXPECT_FLOAT_EQ(w->getOutput(0), 0.7f);
    EXPECT_TRUE(w->isSettled());
}

TEST(Smoother, StartsOnItsAmountAndFreezeHolds) {
    F f;
    f.set(DvkSmoother::kAmount, 0.6f);
    auto* v = f.startVoice();
    // A new voice takes the amount set before its start and does not glide up from 0.
    EXPECT_EQ(v->getOutput(0), 0.6f);
    EXPECT_TRUE(v->isSettled());
    f.tick();
    EXPECT_EQ(v->getOutput(0), 0.6f);
    f.set(DvkSmoother::kAmount, 0.0f);
    // Three ticks leave the glide partway between 0.6 and 0, so a freeze that jumped to either end
    // would show.
    f.tick(3);
    const float held = v->getOutput(0);
    f.set(4, 1.0f);  // Freeze
    f.tick(20);
    EXPECT_EQ(v->getOutput(0), held);
    f.set(4, 0.0f);
    f.tick();
    // Releasing Freeze resumes the glide from the held value towards 0.
    EXPECT_LT(v->getOutput(0), held);
}

TEST(Smoother, SettingsRoundTripAndTicksAllocateNothing) {
    F f;
    f.applySettings(R"({"minDelayTime": 2.5, "maxDelayTime": 300, "displayFromTarget": true})");
    picojson::value s = f.settingsState();
    // 2.5 shows that the limits keep their fraction.
    EXPECT_EQ(s.get("minDelayTime").get<double>(), 2.5);
    EXPECT_EQ(s.get("maxDelayTime").get<double>(), 300.0);
    EXPECT_TRUE(s.get("displayFromTarget").get<bool>());
    f.startVoice();
    // The counter starts after the fixture, the settings and the voice are set up, so it sees the
    // parameter changes and ticks alone.
    zorv::test::ScopedAllocationCounter counter;
    for (int i = 0; i < 1000; ++i) {
        // The target changes on each pass, which keeps the glide working; a settled voice would
        // prove little.
        f.module.setParameter(DvkSmoother::kAmount, static_cast<float>(i % 7) / 7.0f);
        f.tick();
    }
    EXPECT_EQ(counter.count(), 0u);
}

} // namespace

} // namespace ZORV_TEST_FILE
