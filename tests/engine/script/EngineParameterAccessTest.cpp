// The instrument's parameters document saves and restores the engine's host parameters through
// the engine: full, short and long "params" arrays, values that are not numbers, and indices
// outside the list.

#include <gtest/gtest.h>

#include <picojson.h>

#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr const char* kParametersForm = R"(, "savePresetsAsParameters": true)";
constexpr int32_t kLevel = 3;  // the layer parameters the test pack's engine parameters drive
constexpr int32_t kPan = 4;


void setChunkText(Dvk::EngineVst& engine, std::string text) {
    engine.setChunk(text.data(), static_cast<VstInt32>(text.size()));
}

std::string parametersDocument(const std::string& params) {
    return R"({"path": "@DvkInstrument", "uid": "Instrument", "params": )" + params + "}";
}

TEST(EngineParameterAccess, ParametersFormSavesTheEngineValuesAndRestoresThem) {
    std::string saved;
    {
        EngineTestRig source(true, false, "", kParametersForm);
        source.dispatch(effOpen);
        source.engine->setParameter(1, 0.75f);
        source.engine->setParameter(2, 0.25f);
        saved = chunkText(*source.engine);
    }
    picojson::value document;
    ASSERT_TRUE(picojson::parse(document, saved).empty()) << saved;
    ASSERT_TRUE(document.get("params").is<picojson::array>()) << saved;
    const picojson::array& params = document.get("params").get<picojson::array>();
    ASSERT_EQ(params.size(), 3u);
    EXPECT_NEAR(params[1].get<double>(), 0.75, 1e-6);
    EXPECT_NEAR(params[2].get<double>(), 0.25, 1e-6);
    EXPECT_FALSE(document.contains("layers"));

    EngineTestRig target(true, false, "", kParametersForm);
    target.dispatch(effOpen);
    ASSERT_NEAR(layerParameter(target, kPan), 0.5f, 1e-6f);
    setChunkText(*target.engine, saved);
    EXPECT_NEAR(target.engine->getParameter(1), 0.75f, 1e-6f);
    EXPECT_NEAR(layerParameter(target, kPan), 0.75f, 1e-6f);
    EXPECT_NEAR(layerParameter(target, kLevel), 0.25f, 1e-6f);
}

TEST(EngineParameterAccess, ShortLongAndDamagedParamsArrays) {
    struct Case {
        const char* name;
        const char* params;
        float pan;    // engine parameter 1 and the layer's pan
        float level;  // the layer's level (engine parameter 2 is applied last)
    };
    const Case cases[] = {
        // Missing values take their defaults: the layer's own default pan and level.
        {"short", "[0.4]", 0.5f, 1.0f},
        {"empty", "[]", 0.5f, 1.0f},
        // Values beyond the list are ignored.
        {"long", "[0.1, 0.2, 0.3, 0.9, 0.8, 0.7]", 0.2f, 0.3f},
        // A value that is not a number leaves its parameter as it was.
        {"not numbers", "[0.1, \"x\", null]", 0.6f, 0.1f},
    };
    EngineTestRig rig;
    rig.dispatch(effOpen);
    for (const Case& c : cases) {
        rig.engine->setParameter(1, 0.6f);
        rig.engine->setParameter(2, 0.35f);
        setChunkText(*rig.engine, parametersDocument(c.params));
        EXPECT_NEAR(layerParameter(rig, kPan), c.pan, 1e-6f) << c.name;
        EXPECT_NEAR(rig.engine->getParameter(1), c.pan, 1e-6f) << c.name;
        EXPECT_NEAR(layerParameter(rig, kLevel), c.level, 1e-6f) << c.name;
    }
    // The layers of the patch are kept: a parameters document replaces values only.
    EXPECT_NE(rig.engine->findPluginByName("layer1"), nullptr);
}

TEST(EngineParameterAccess, IndicesOutsideTheListAreIgnored) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    Dvk::EngineParameterAccess& access = *rig.engine;
    ASSERT_EQ(access.getNumEngineParameters(), 3);
    for (int32_t index : {-1, 3, 1000}) {
        access.setEngineParameter(index, 0.9f);
        EXPECT_EQ(access.getEngineParameter(index), 0.0f) << index;
        EXPECT_EQ(access.getEngineParameterDefault(index), 0.0f) << index;
    }
    EXPECT_NEAR(access.getEngineParameterDefault(1), 0.5f, 1e-6f);
    EXPECT_EQ(rig.engine->getNumEngineParameters(), 3);
}

} // namespace
} // namespace zorv::test
