// The value math modulators: differentiator, value pulse and output selector.

#include <gtest/gtest.h>

#include "engine/modules/modulators/ValueMath.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Dvk::Mod;

// Delta is centred on 0.5, which means no change, and Trend gives the direction of the last
// change: 1 up, 0 down. Both compare the value at a tick with the one at the tick before.
TEST(ValueDifferentiator, DeltaAndTrend) {
    zorv::test::ModulatorFixture<DvkValueDifferentiator> f;
    EXPECT_EQ(f.module.getTypeId(), "nDifferentiator");
    EXPECT_EQ(f.module.getNumModulationOutputs(), 2);
    EXPECT_EQ(f.module.getDefaultOutputName(0), "Trend");
    EXPECT_EQ(f.module.getDefaultOutputName(1), "Delta");
    EXPECT_EQ(f.module.getParameterDefault(7), 1.0f);
    f.set(DvkValueDifferentiator::kValue, 0.2f);
    auto* v = f.startVoice();
    EXPECT_EQ(v->getOutput(1), 0.0f);  // until the first tick
    f.tick();
    // The voice started on 0.2 and still sees 0.2, so the first tick reports no change.
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.5f);
    EXPECT_EQ(v->getOutput(0), 0.0f);
    f.set(DvkValueDifferentiator::kValue, 0.5f);
    f.tick();
    // Half the change is added to the centre: 0.5 + 0.5 * (0.5 - 0.2) = 0.65.
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.65f);
    EXPECT_EQ(v->getOutput(0), 1.0f);
    f.tick();
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.5f);
    EXPECT_EQ(v->getOutput(0), 1.0f);  // trend keeps its value without change
    f.set(DvkValueDifferentiator::kValue, 0.1f);
    f.tick();
    // A fall goes below the centre: 0.5 + 0.5 * (0.1 - 0.5) = 0.3.
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.3f);
    EXPECT_EQ(v->getOutput(0), 0.0f);

    // Boost 1: gain 1000, clipped.
    f.set(DvkValueDifferentiator::kBoost, 1.0f);
    f.set(DvkValueDifferentiator::kValue, 0.2f);
    f.tick();
    // A rise of 0.1 times 1000 is far beyond the range, so the output stops at 1.
    EXPECT_EQ(v->getOutput(1), 1.0f);
    f.set(DvkValueDifferentiator::kValue, 0.1999f);
    f.tick();
    // A fall of 0.0001 times 1000 is 0.1, which gives 0.5 - 0.05 = 0.45. The gain enlarges float
    // rounding as well, hence the wide tolerance.
    EXPECT_NEAR(v->getOutput(1), 0.45f, 1e-3f);
    // Freeze holds both outputs.
    f.set(4, 1.0f);
    f.set(DvkValueDifferentiator::kValue, 0.9f);
    f.tick();
    // Unfrozen, the jump to 0.9 would have driven Delta to its upper limit.
    EXPECT_NEAR(v->getOutput(1), 0.45f, 1e-3f);
}

// A changed value appears at the output as soon as it is handed to the voice, without a tick, and
// the next render takes it back to 0.
TEST(ValuePulse, ChangesFireOnePulseUntilTheNextRender) {
    zorv::test::ModulatorFixture<DvkValuePulse> f;
    EXPECT_EQ(f.module.getTypeId(), "nVPulse");
    auto* v = f.startVoice();
    EXPECT_EQ(v->getOutput(0), 1.0f);  // a start fires the default value
    // The render is called for its effect on the pulse, so no audio buffers are supplied.
    float* outs[1] = {nullptr};
    v->render(nullptr, outs, 0, 64);
    EXPECT_EQ(v->getOutput(0), 0.0f);
    f.set(DvkValuePulse::kValue, 1.0f);  // unchanged: nothing
    EXPECT_EQ(v->getOutput(0), 0.0f);
    f.set(DvkValuePulse::kValue, 0.4f);
    EXPECT_FLOAT_EQ(v->getOutput(0), 0.4f);
    f.set(4, 1.0f);  // Freeze has no effect
    f.tick();
    // The control tick leaves the pulse standing; the render below ends it.
    EXPECT_FLOAT_EQ(v->getOutput(0), 0.4f);
    v->render(nullptr, outs, 0, 64);
    EXPECT_EQ(v->getOutput(0), 0.0f);
}

// Walks one module through its modes and step counts. Each applySettings() replaces the earlier
// settings, and keys left out go back to their defaults.
TEST(ValueSelector, ModesAndDisplay) {
    zorv::test::ModulatorFixture<DvkValueSelector> f;
    EXPECT_EQ(f.module.getTypeId(), "nVSelector");
    EXPECT_EQ(f.module.getNumModulationOutputs(), 4);
    EXPECT_EQ(f.module.getDefaultOutputName(2), "V3");
    auto* v = f.startVoice();
    // The output count is read again at each call, so the vector's length follows the current
    // "nsteps".
    auto outputs = [&](float x) {
        f.set(DvkValueSelector::kValue, x);
        std::vector<float> out;
        for (int32_t k = 0; k < f.module.getNumModulationOutputs(); ++k)
            out.push_back(v->getOutput(k));
        return out;
    };
    // Mode 0 switches hard between equal parts: 0.24 * 4 = 0.96 is still output 0, while 0.25 * 4
    // = 1 is output 1.
    EXPECT_EQ(outputs(0.24f), (std::vector<float>{1, 0, 0, 0}));
    EXPECT_EQ(outputs(0.25f), (std::vector<float>{0, 1, 0, 0}));
    EXPECT_EQ(outputs(1.0f), (std::vector<float>{0, 0, 0, 1}));
    EXPECT_EQ(outputs(7.0f), (std::vector<float>{0, 0, 0, 1}));  // clamped

    f.applySettings(R"({"nsteps": 5, "interpolationMode": 1})");
    EXPECT_EQ(f.module.getNumModulationOutputs(), 5);
    std::vector<float> lin = outputs(0.375f);
    // A crossfade spans the gaps between outputs: 0.375 * (5 - 1) = 1.5, halfway between outputs 1
    // and 2.
    EXPECT_FLOAT_EQ(lin[1], 0.5f);
    EXPECT_FLOAT_EQ(lin[2], 0.5f);
    EXPECT_EQ(lin[0] + lin[3] + lin[4], 0.0f);
    f.applySettings(R"({"nsteps": 5, "interpolationMode": 2})");
    std::vector<float> eq = outputs(0.375f);
    // The figure lies slightly above the square root of 0.5 (0.70711), and the tolerance is tight
    // enough to tell them apart.
    EXPECT_NEAR(eq[1], 0.70741f, 1e-5f);
    EXPECT_NEAR(eq[2], 0.70741f, 1e-5f);
    f.applySettings(R"({"interpolationMode": 3})");
    // A mode number with no curve of its own gives silence on the outputs; there are four again
    // because "nsteps" was left out.
    EXPECT_EQ(outputs(0.6f), (std::vector<float>{0, 0, 0, 0}));
    f.applySettings(R"({"nsteps": 0})");
    EXPECT_EQ(f.module.getNumModulationOutputs(), 0);

    // One output and a crossfade used to divide by zero: it reads 1.
    for (const char* mode : {R"({"nsteps": 1, "interpolationMode": 1})", R"({"nsteps": 1, "interpolationMode": 2})"}) {
        f.applySettings(mode);
        for (float x : {0.0f, 0.5f, 1.0f})
            EXPECT_EQ(outputs(x), (std::vector<float>{1.0f})) << mode << " " << x;
    }

    f.applySettings(R"({"displayCurrentOutput": true})");
    // 0.5 * 4 = 2 selects the third output, so the display shows its name in place of a
    // percentage.
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.5f), "V3");
    f.module.setCustomOutputNames({"", "", "Third"});
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.5f), "Third");
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.0f), "V1");
    f.applySettings(R"({})");
    // Empty settings switch the name display off again, although the custom name is still set.
    EXPECT_EQ(f.module.getParameterDisplay(7, 0.5f), "50 %");
    picojson::value s = f.settingsState();
    // Whole-number settings must be saved as JSON integers, not as doubles.
    EXPECT_TRUE(s.get("nsteps").is<int64_t>());
    EXPECT_TRUE(s.get("interpolationMode").is<int64_t>());
}

} // namespace

} // namespace ZORV_TEST_FILE
