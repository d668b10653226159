// The curve interpolator: identity by default, point counts, Catmull-Rom ends and overshoot,
// freeze, the input display and the settings.

#include <gtest/gtest.h>

#include "engine/modules/modulators/CurveInterpolator.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkCurveInterpolator;
using F = zorv::test::ModulatorFixture<DvkCurveInterpolator>;

// Moves the input and runs one tick before reading output 0, so the voice has handled the new
// value by the time it is read. Tests that go through here cover parameters, tick and voice
// together; those that call evaluateCurve pass their own levels and check the curve alone.
float outputAt(F& f, DvkCurveInterpolator::Voice* v, float x) {
    f.set(DvkCurveInterpolator::kInput, x);
    f.tick();
    return v->getOutput(0);
}

TEST(CurveInterpolator, DefaultsAreTheIdentity) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "lInterp");
    EXPECT_EQ(f.module.getNumParameters(), 24);
    EXPECT_EQ(f.module.getParameterName(8), "Level1");
    EXPECT_EQ(f.module.getParameterName(23), "Level16");
    EXPECT_EQ(f.module.getParameterDefault(23), 1.0f);
    // The level parameters start at index 8 and their defaults rise evenly by 1/15: index 11 is
    // Level4, so 3/15 = 0.2, and index 23 is Level16, so 15/15 = 1.
    EXPECT_FLOAT_EQ(f.module.getParameterDefault(11), 0.2f);
    auto* v = f.startVoice();
    for (float x : {0.0f, 0.1f, 0.33f, 0.5f, 0.77f, 1.0f})
        EXPECT_NEAR(outputAt(f, v, x), x, 1e-6f) << x;
}

TEST(CurveInterpolator, PointCountsAndModes) {
    F f;
    auto* v = f.startVoice();
    // Two points: only Level1 and Level2 matter.
    f.applySettings(R"({"npts": 2})");
    f.set(8, 0.2f);
    f.set(9, 0.6f);
    // Level3 differs from Level2 on purpose: if the third point still counted, the output at input
    // 1 would not be 0.6. Halfway gives 0.2 + 0.5 * 0.4 = 0.4.
    f.set(10, 1.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.0f), 0.2f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 0.4f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 1.0f), 0.6f);

    // Catmull-Rom through 0, 1, 1, 0 rises above 1 between the middle points and is cut.
    f.applySettings(R"({"npts": 4, "interpolationMode": 1})");
    f.set(8, 0.0f);
    f.set(9, 1.0f);
    f.set(10, 1.0f);
    f.set(11, 0.0f);
    // The same levels as the parameters just set, for calling evaluateCurve directly. With four
    // points, x = 0.5 lies at position 0.5 * 3 = 1.5, midway between the two middle points.
    const float l[16] = {0.0f, 1.0f, 1.0f, 0.0f};
    f.applySettings(R"({"npts": 4, "interpolationMode": 0})");
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 1.0f);  // linear: no overshoot
    // The uncut value halfway is 1.125: at half the levels it stays inside the range.
    const float half[16] = {0.0f, 0.5f, 0.5f, 0.0f};
    f.applySettings(R"({"npts": 4, "interpolationMode": 1})");
    // Halfway through a segment Catmull-Rom gives (-p0 + 9 * p1 + 9 * p2 - p3) / 16, here (4.5 +
    // 4.5) / 16 = 0.5625. Doubling the levels gives 1.125, which the next checks expect to be cut
    // to 1.
    EXPECT_FLOAT_EQ(f.module.evaluateCurve(half, 0.5f), 0.5625f);
    f.applySettings(R"({"npts": 4, "interpolationMode": 1})");
    EXPECT_FLOAT_EQ(f.module.evaluateCurve(l, 0.5f), 1.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.5f), 1.0f);
    EXPECT_GT(outputAt(f, v, 0.25f), 0.5f);

    // Levels 0, 0.5, 1: mirrored ends (mode 2) follow the line, repeated ends (mode 1) bend.
    const float line[16] = {0.0f, 0.5f, 1.0f};
    // Mirroring puts the outer neighbours at -0.5 and 1.5, so all the control points lie on one
    // line and the curve stays straight.
    f.applySettings(R"({"npts": 3, "interpolationMode": 2})");
    for (float x : {0.1f, 0.25f, 0.4f, 0.6f, 0.9f})
        EXPECT_NEAR(f.module.evaluateCurve(line, x), x, 1e-6f) << x;
    f.applySettings(R"({"npts": 3, "interpolationMode": 1})");
    // With the first level repeated, x = 0.25 is halfway through points 0, 0, 0.5, 1: (4.5 - 1) /
    // 16 = 0.21875, below the line. By symmetry x = 0.75 gives 0.78125, and x = 0.5 hits the
    // middle point itself.
    EXPECT_LT(f.module.evaluateCurve(line, 0.25f), 0.25f - 0.01f);
    EXPECT_GT(f.module.evaluateCurve(line, 0.75f), 0.75f + 0.01f);
    EXPECT_NEAR(f.module.evaluateCurve(line, 0.5f), 0.5f, 1e-6f);
}

// "npts" outside 1..16 used to read outside the levels; inputs outside 0..1 likewise.
TEST(CurveInterpolator, PointCountsAndInputsOutsideTheirRangesAreClamped) {
    F f;
    const float levels[16] = {0.3f, 0.9f, 0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f,
                              0.7f, 0.8f, 0.9f, 1.0f, 0.0f, 0.1f, 0.2f, 0.25f};
    struct Case { const char* settings; float x; float expected; };
    // Counts below 1 act as one point, so Level1 (0.3) comes out whatever the input is; 1000 acts
    // as 16, so input 1 reads the last level, 0.25. Inputs 7 and -3 read the two ends. The last
    // two rows give whole numbers in floating-point form, which must be accepted as well.
    const Case cases[] = {
        {R"({"npts": 1})", 0.7f, 0.3f},          {R"({"npts": 0})", 1.0f, 0.3f},
        {R"({"npts": -5, "interpolationMode": 2})", 0.5f, 0.3f},
        {R"({"npts": 1000})", 1.0f, 0.25f},      {R"({"npts": 1000, "interpolationMode": 2})", 1.0f, 0.25f},
        {R"({"npts": 16})", 7.0f, 0.25f},        {R"({"npts": 16})", -3.0f, 0.3f},
        {R"({"npts": 2.0})", 1.0f, 0.9f},        {R"({"npts": 3, "interpolationMode": 1.0})", 0.5f, 0.9f},
    };
    for (const Case& c : cases) {
        f.applySettings(c.settings);
        EXPECT_FLOAT_EQ(f.module.evaluateCurve(levels, c.x), c.expected) << c.settings << " " << c.x;
    }
    // Settings read as 2.0 must be written back as integers, so the saved state has one number
    // type whatever form was loaded.
    f.applySettings(R"({"npts": 2.0, "interpolationMode": 2.0})");
    picojson::value s = f.settingsState();
    EXPECT_TRUE(s.get("npts").is<int64_t>());
    EXPECT_EQ(s.get("npts").get<int64_t>(), 2);
    EXPECT_EQ(s.get("interpolationMode").get<int64_t>(), 2);
}

TEST(CurveInterpolator, FreezeHoldsAndTheInputDisplayFollowsDt) {
    F f;
    auto* v = f.startVoice();
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.4f), 0.4f);
    // Parameter 4 at 1 holds the last output, 0.4, while the input moves on to 0.9. Once it is
    // back at 0, the next tick takes up the current input.
    f.set(4, 1.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.9f), 0.4f);
    f.set(4, 0.0f);
    EXPECT_FLOAT_EQ(outputAt(f, v, 0.9f), 0.9f);
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.5f), "50 %");
    f.applySettings(R"({"dt": true})");
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.5f), "");
}

} // namespace

} // namespace ZORV_TEST_FILE
