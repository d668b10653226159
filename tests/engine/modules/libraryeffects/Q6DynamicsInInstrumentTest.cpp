// Every dynamics effect of the library in a real instrument: created by its id in the global
// rack and in a layer, saved with the patch and read back with its parameters, and heard
// rendering a note.

#include <gtest/gtest.h>

#include <picojson.h>

#include <cmath>
#include <string>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(Q6DynamicsInInstrument, CreatedByIdSavedAndReadBackInTheRackAndInALayer) {
    struct Case {
        const char* id;
        int32_t parameters;  // 0: not pinned here
    };
    for (const Case& c : {Case{"@Q6Compressor", 17}, Case{"@Q6DeEsser", 0}, Case{"@Q6Dyn3Compressor", 0},
                          Case{"@Q6Expander", 0}, Case{"@Q6SafetyLimiter", 0}, Case{"@Q6Gate", 0},
                          Case{"@Q6Maximizer", 0}, Case{"@Q6NoiseGate", 0}, Case{"@Q6Pumper", 0}}) {
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkLayer* layer = audio.addSineLayer("L");
        ASSERT_NE(layer, nullptr);
        Dvk::DvkEffect* global = instrument.addEffect(c.id, "Global");
        Dvk::DvkEffect* local = layer->addEffect(c.id, "Local");
        ASSERT_NE(global, nullptr) << c.id;
        ASSERT_NE(local, nullptr) << c.id;
        const int32_t count = global->getNumParameters();
        if (c.parameters != 0) {
            EXPECT_EQ(count, c.parameters) << c.id;
        }
        EXPECT_GT(count, 5) << c.id;
        EXPECT_EQ(local->getNumParameters(), count) << c.id;
        const std::string globalUid = global->getUid();
        const std::string localUid = local->getUid();
        global->setParameter(5, 0.25f);
        local->setParameter(count - 1, 0.75f);
        const std::string globalText = global->getParameterDisplay(5, global->getParameter(5));

        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* readGlobal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(globalUid));
        auto* readLocal = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(localUid));
        ASSERT_NE(readGlobal, nullptr) << c.id;
        ASSERT_NE(readLocal, nullptr) << c.id;
        EXPECT_EQ(readGlobal->getTypeId(), c.id);
        EXPECT_EQ(readLocal->getTypeId(), c.id);
        EXPECT_FLOAT_EQ(readGlobal->getParameter(5), 0.25f) << c.id;
        EXPECT_FLOAT_EQ(readLocal->getParameter(count - 1), 0.75f) << c.id;
        EXPECT_EQ(readGlobal->getParameterDisplay(5, readGlobal->getParameter(5)), globalText) << c.id;

        audio.render(4096, {LayerAudioFixture::midi(0x90, 69, 100)});
        bool finite = true;
        for (float x : audio.left)
            finite = finite && std::isfinite(x);
        EXPECT_TRUE(finite) << c.id;
    }
}

// The host's transport reaches the library effects of the global rack only: set to clear on a
// transport start, the global one is prepared again before its next render, the one in a layer
// is not; a stop clears neither while only starts are asked for.
TEST(Q6DynamicsInInstrument, TransportChangesClearTheGlobalRackOnly) {
    LayerAudioFixture audio;
    Dvk::DvkInstrument& instrument = audio.instrument();
    Dvk::DvkLayer* layer = audio.addSineLayer("L");
    auto* global = dynamic_cast<Dvk::DvkQ6EffectBase*>(instrument.addEffect("@Q6Compressor", "Global"));
    auto* local = dynamic_cast<Dvk::DvkQ6EffectBase*>(layer->addEffect("@Q6Compressor", "Local"));
    ASSERT_NE(global, nullptr);
    ASSERT_NE(local, nullptr);
    global->getQ6Settings().clearOnTransportStart = true;
    local->getQ6Settings().clearOnTransportStart = true;
    audio.render(256, {LayerAudioFixture::midi(0x90, 69, 100)});
    ASSERT_FALSE(global->isPreparePending());

    instrument.onTransportStop();
    EXPECT_FALSE(global->isPreparePending());
    instrument.onTransportStart();
    EXPECT_TRUE(global->isPreparePending());
    EXPECT_FALSE(local->isPreparePending());
    audio.render(256, {});
    EXPECT_FALSE(global->isPreparePending());  // taken by the render
}

} // namespace
} // namespace zorv::test
