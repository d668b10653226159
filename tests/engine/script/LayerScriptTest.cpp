// Layers as scripts see them: their own members on top of the module face, the look-up by
// instance name, and the parallel chain's and single-cycle oscillator's script members.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/script/ModuleScriptApi.h"
#include "tests/engine/script/InstrumentScriptFixture.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::expectScriptCases;

// Checks a layer through its script object, published as the global `layer`, against the C++ layer
// behind it. Tests assign or look up in script and then read the layer's settings, its limits and
// the recorded layerChanged events. SetUp adds an otherwise empty layer, and each test fills the
// racks it needs. Ids and names travel as function arguments through callScript, while fixed
// expressions run as script text.
class LayerScriptTest : public ScriptTest::InstrumentScriptFixture {
protected:
    void SetUp() override {
        InstrumentScriptFixture::SetUp();
        layer = instrument().addLayer("Lay");
        ASSERT_NE(layer, nullptr);
        // Subscribed after the layer was added, so events from its creation are not recorded.
        changed = fixture.events.layerChanged.subscribe([this](Dvk::DvkLayer* l) { changedLayers.push_back(l); });
        // Pushing the object and fetching it with instrument.getLayer yield the same script
        // object, which the identity row of the first test checks with ===.
        Dvk::pushModuleScriptObject(ctx, layer);
        duk_put_global_string(ctx, "layer");
        define(R"(function byName(name) {
            var m = layer.getModuleByName(name);
            return m === null ? 'null' : m.uid;
        }
        function getModuleUid(id) { var m = instrument.getModule(id); return m === null ? 'null' : m.uid; })");
    }

    Dvk::DvkLayer* layer = nullptr;
    Halvern::ScopedCallbackID changed;
    // Records the layer of each event, so that a test can check the number of events as well as
    // their source.
    std::vector<Dvk::DvkLayer*> changedLayers;
};

TEST_F(LayerScriptTest, MembersHaveTheirTypesAndTheModuleFace) {
    expectScriptCases(ctx, {
        {"[typeof layer.polyphony, typeof layer.exclusiveZone, typeof layer.enabled,"
         " typeof layer.getModuleByName].join()",
         "number,number,boolean,function"},
        // The module face through the prototype chain.
        {"[layer.uid, layer.instanceName, layer.pluginKey].join()", "Lay,Layer,@DvkLayer"},
        {"instrument.getLayer('Lay') === layer", "true"},
        {"layer.layerEnvelope", "null"},
        {"layer.layerEnvelope = null", "TypeError: Property does not have getter or setter."},
        {"layer.polyphony = 'many'", "TypeError: Argument 0: expected int32_t, got string"},
        {"layer.enabled = 1", "TypeError: Argument 0: expected bool, got number"},
        {"(layer.exclusiveZone = 3, layer.exclusiveZone)", "3"},
        {"(layer.enabled = false, layer.enabled)", "false"},
    });
    // The script's assignment must land in the layer's settings, not just in a property of the
    // script object.
    EXPECT_EQ(layer->getLayerSettings().exclusiveZone, 3);
    // `enabled` is the inverse of isOff: the last row set it to false.
    EXPECT_TRUE(layer->isOff());
    eval("layer.enabled = true");
    EXPECT_FALSE(layer->isOff());
}

TEST_F(LayerScriptTest, PolyphonyIsKeptBetweenOneAndTheProjectMaximumAndAppliedAtOnce) {
    // The expected values rest on this maximum: 99 is cut to 4, while 0 and -7 are raised to 1.
    // Another maximum in the project double would make the table wrong, so the test stops here.
    ASSERT_EQ(fixture.project.maxPolyphony, 4);
    const struct {
        const char* assignment;
        int64_t stored;
    } cases[] = {{"layer.polyphony = 3", 3}, {"layer.polyphony = 0", 1}, {"layer.polyphony = -7", 1},
                 {"layer.polyphony = 99", 4}, {"layer.polyphony = 4", 4}};
    for (const auto& c : cases) {
        // Cleared for each row, so the comparison below demands exactly one event per assignment.
        changedLayers.clear();
        eval(c.assignment);
        EXPECT_EQ(eval("layer.polyphony"), std::to_string(c.stored)) << c.assignment;
        EXPECT_EQ(layer->getLayerSettings().polyphony, c.stored) << c.assignment;
        // The limit in force must follow along with the stored setting.
        EXPECT_EQ(layer->getPolyphonyLimit(), c.stored) << c.assignment;
        // The last row assigns 4 where 99 has already left 4, and still expects one event:
        // notification does not depend on the value changing.
        EXPECT_EQ(changedLayers, std::vector<Dvk::DvkLayer*>{layer}) << c.assignment;
    }
}

TEST_F(LayerScriptTest, EnvelopeIsTheLayersMainEnvelope) {
    Dvk::DvkModulator* envelope = layer->addModulator("nVel", "Env");
    ASSERT_NE(envelope, nullptr);
    // Adding a modulator is not what this test relies on; the envelope is set explicitly, and
    // without one layerEnvelope reads as null.
    layer->setEnvelope(envelope);
    expectScriptCases(ctx, {
        {"layer.layerEnvelope.uid", "Env"},
        {"typeof layer.layerEnvelope.numLinks", "number"},
    });
}

TEST_F(LayerScriptTest, ModulesAreFoundByInstanceNameInRackOrder) {
    Dvk::DvkOsc* osc = layer->addOscillator("@SCycle", "OscId");
    Dvk::DvkEffect* effect = layer->addEffect("@FxBus", "FxId");
    Dvk::DvkModulator* modulator = layer->addModulator("nVel", "ModId");
    // Checked together, since all three pointers are dereferenced right below.
    ASSERT_TRUE(osc != nullptr && effect != nullptr && modulator != nullptr);
    // The oscillator and the effect share a name on purpose, so the result shows which rack is
    // searched first.
    osc->setInstanceName("Twin");
    effect->setInstanceName("Twin");
    modulator->setInstanceName("Mod");
    const struct {
        std::string name;
        const char* uid;
    } cases[] = {
        {"Twin", "OscId"},  // oscillators come before effects
        {"Mod", "ModId"},
        {"twin", "null"},
        {"Twin ", "null"},
        {"OscId", "null"},  // a unique id is no instance name
        {"", "null"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callScript("byName", {c.name}), c.uid) << "name '" << c.name << "'";
    }
    // The instrument's look-up compares unique ids, not instance names.
    EXPECT_EQ(callScript("getModuleUid", {"Twin"}), "null");
    // The mirror image of the table: "OscId" fails as an instance name but works as a unique id.
    EXPECT_EQ(callScript("getModuleUid", {"OscId"}), "OscId");

    // With the oscillator renamed, the effect is the only "Twin" left. The look-up therefore uses
    // current names and goes on to later racks when the first has no match.
    osc->setInstanceName("Other");
    EXPECT_EQ(callScript("byName", {"Twin"}), "FxId");
}

TEST_F(LayerScriptTest, ChainAndSingleCycleOscillatorHaveTheirOwnMembers) {
    ASSERT_NE(layer->addOscillator("@SCycle", "Osc"), nullptr);
    ASSERT_NE(layer->addEffect("@ParallelChain", "Chain"), nullptr);
    // Fetches the chain again by id on each call, then searches inside it by instance name.
    define(R"(function chainChild(name) {
        var m = instrument.getEffect('Chain').getModuleByName(name);
        return m === null ? 'null' : m.uid;
    })");
    expectScriptCases(ctx, {
        {"typeof instrument.getOscillator('Osc').importSample", "function"},
        {"instrument.getOscillator('Osc').importSample(1)", "TypeError: Argument 0: expected std::string, got number"},
        {"instrument.getEffect('Chain').getModuleByName(2)", "TypeError: Argument 0: expected std::string, got number"},
    });
    // The chain is empty here, so this covers just the miss, which gives null rather than an
    // error.
    EXPECT_EQ(callScript("chainChild", {"Nobody"}), "null");
}

} // namespace

} // namespace ZORV_TEST_FILE
