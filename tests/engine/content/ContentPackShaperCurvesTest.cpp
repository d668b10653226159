// The custom shaper's factory curves: what zorv-fxgen computes (odd, peaking at 1, read back by
// the shaper's own reader), that the built pack holds exactly those files, that the shaper loads
// them from the pack, and that a factory preset plays one.
#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/ShaperCurve.h"
#include "engine/project/FileSystem.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/fxgen/ShaperCurveFormulas.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::FxGen::ShaperCurveFormula;

// Each curve is sampled, checked for shape, then written as file text and parsed again, so the
// writer and the shaper's reader are held to the same format.
TEST(ShaperCurveGenerator, CurvesAreOddPeakAtOneAndReadBack) {
    ASSERT_EQ(Dvk::FxGen::shaperCurveFormulas().size(), 3u);
    for (const ShaperCurveFormula& formula : Dvk::FxGen::shaperCurveFormulas()) {
        SCOPED_TRACE(formula.name);
        const std::vector<float> values = Dvk::FxGen::renderShaperCurve(formula);
        ASSERT_EQ(values.size(), static_cast<size_t>(Dvk::FxGen::kCurvePoints));
        float peak = 0.0f;
        for (size_t i = 0; i < values.size(); ++i) {
            // Point i is compared with its mirror from the other end: with 5 points, 0 pairs with
            // 4 and 1 with 3, while 2 pairs with itself and so must be near 0.
            EXPECT_NEAR(values[i], -values[values.size() - 1 - i], 1e-6f) << i;
            peak = std::fmax(peak, std::fabs(values[i]));
        }
        EXPECT_NEAR(peak, 1.0f, 1e-6f);
        // Exact, unlike the mirror check: the middle point is the curve's value for silence, and
        // any offset there would add DC. It is the centre only while the number of points is odd.
        EXPECT_EQ(values[values.size() / 2], 0.0f);
        const auto read = Dvk::Fx::parseShaperCurveFile(Dvk::FxGen::shaperCurveFileText(values));
        ASSERT_TRUE(read.has_value());
        ASSERT_EQ(read->size(), values.size());
        for (size_t i = 0; i < values.size(); ++i)
            EXPECT_NEAR((*read)[i], values[i], 1e-7f) << i;
    }
    EXPECT_EQ(Dvk::FxGen::findShaperCurve("nothing"), nullptr);
}

TEST(ShaperCurveGenerator, TheBuiltPackHoldsTheCurvesAndTheShaperLoadsThem) {
    std::unique_ptr<Dvk::FileSystem> built = Dvk::FileSystem::open(ZORV_DATA_PACK);
    ASSERT_TRUE(built);
    ShapingRig<Dvk::Fx::CustomShaperEffect> rig;
    // The rig gets a raw pointer; `built` is declared first, so it is destroyed after the rig.
    rig.instrument.packProject.pack = built.get();
    for (const ShaperCurveFormula& formula : Dvk::FxGen::shaperCurveFormulas()) {
        SCOPED_TRACE(formula.name);
        const std::string path = std::string("panelPresets/@CustomShaper/") + formula.name + ".dat";
        // The text must match exactly, so a changed formula or number format fails here until the
        // pack is rebuilt.
        EXPECT_EQ(built->readText(path), Dvk::FxGen::shaperCurveFileText(Dvk::FxGen::renderShaperCurve(formula)));
        // Read afresh for each curve, because every load must raise the counter by exactly one.
        const int32_t version = rig.module->waveformVersion;
        rig.module->setModel(formula.name);
        EXPECT_EQ(rig.module->waveformVersion, version + 1);
    }
    // The last one loaded, "fold": sin(1.5 pi x) from -1 (at -1) through 0 to -1 (at +1).
    Dvk::Fx::ShaperCurveSlot::Reader table(rig.module->getCurve());
    // Entry 0 stands for x = -1, where sin(-1.5 pi) = 1, and entry 1023 for x = +1, where sin(1.5
    // pi) = -1.
    EXPECT_NEAR(table->entries[0], 1.0f, 1e-6f);
    EXPECT_NEAR(table->entries[1023], -1.0f, 1e-6f);
}

TEST(ShaperCurveGenerator, AFactoryPresetPlaysTheSoftCurve) {
    picojson::value preset;
    // picojson's parse returns its error text, so an empty string means success.
    ASSERT_TRUE(picojson::parse(preset, TempFolder::read(std::string(ZORV_CONTENT_SOURCE) + "/presets/Sweep Lead.dvkp")).empty());
    const picojson::array& effects =
        preset.get("layers").get<picojson::array>().at(0).get("fxs").get("a").get<picojson::array>();
    // If the rack holds several shapers, the last one decides the result.
    bool found = false;
    for (const picojson::value& effect : effects)
        if (effect.get("path").to_str() == "@CustomShaper")
            found = effect.get("model").to_str() == "soft";
    EXPECT_TRUE(found);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
