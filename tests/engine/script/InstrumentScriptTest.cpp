// The instrument as scripts see it: its members, its look-ups by unique id and the additions
// and removals of modules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkModulator.h"
#include "tests/engine/script/InstrumentScriptFixture.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::expectScriptCases;

// Drives a real instrument through its script object and checks both sides: the text a script gets
// back and what the C++ model holds afterwards. SetUp builds a fixed tree, a layer with one
// oscillator and one effect plus one global modulator, and defines JavaScript helpers that the
// tests call by name through callScript. The helpers reduce modules to text, a uid or 'null', so
// that results compare as strings. The expected sizes rest on that starting tree, so a module
// added in SetUp changes them.
class InstrumentScriptTest : public ScriptTest::InstrumentScriptFixture {
protected:
    // The base SetUp must run first: it creates ctx and publishes the global `instrument` that the
    // helper functions refer to. A failed ASSERT here makes gtest skip the test body, so the tests
    // can use `layer` without checking it.
    void SetUp() override {
        InstrumentScriptFixture::SetUp();
        // "Lay" becomes the unique id, not the instance name, which stays "Layer" until a test
        // sets it.
        layer = instrument().addLayer("Lay");
        ASSERT_NE(layer, nullptr);
        ASSERT_NE(layer->addOscillator("@SCycle", "Osc"), nullptr);
        ASSERT_NE(layer->addEffect("@ParallelChain", "Chain"), nullptr);
        ASSERT_NE(instrument().addModulator("nVel", "Vel"), nullptr);
        // Subscribed only after the tree is built, so `renames` holds nothing but what the test
        // body causes.
        renamed = fixture.events.moduleRenamed.subscribe(
            [this](const std::string& from, const std::string& to) { renames.push_back(from + ">" + to); });
        // One flag per look-up: getModule, getModulator, getOscillator, getEffect,
        // getMidiPlayer, getUtility, getLayer.
        define(R"(function kinds(id) {
            var i = instrument;
            return [i.getModule(id), i.getModulator(id), i.getOscillator(id), i.getEffect(id),
                    i.getMidiPlayer(id), i.getUtility(id), i.getLayer(id)]
                .map(function (m) { return m === null ? '0' : '1'; }).join('');
        }
        function uidOf(m) { return m === null ? 'null' : m.uid; }
        function addTo(kind, type, id, layer) { return uidOf(instrument['add' + kind](type, id, layer)); }
        function addGlobal(kind, type, id) { return uidOf(instrument['add' + kind](type, id)); }
        function effectUid(id) { return uidOf(instrument.getEffect(id)); }
        function remove(id) { instrument.removeModule(id); return uidOf(instrument.getModule(id)); })");
    }

    // Borrowed from the instrument; the fixture does not delete it.
    Dvk::DvkLayer* layer = nullptr;
    // Kept as a member so the subscription lasts for the whole test. Members of the derived class
    // are destroyed before those of the base, so it goes before the `fixture.events` it was made
    // on.
    Halvern::ScopedCallbackID renamed;
    // One "from>to" entry per rename event. The tests that look at it expect it to stay empty.
    std::vector<std::string> renames;
};

TEST_F(InstrumentScriptTest, MembersHaveTheirTypesAndReadOnlyPropertiesRefuseAssignment) {
    // The first row keeps just the names that are not functions, so a failure prints exactly the
    // missing members. Array join turns null, undefined and empty text alike into nothing, so the
    // "|" row shows that both names are blank, not which of the three they are.
    expectScriptCases(ctx, {
        {"['getParameterName', 'getParameterGroupName', 'getParameterGroup', 'getModule', 'getModulator',"
         " 'getOscillator', 'getEffect', 'getMidiPlayer', 'getUtility', 'getLayer', 'removeModule',"
         " 'addOscillator', 'addEffect', 'addModulator', 'addMidiPlayer', 'addUtility', 'addLayer']"
         ".filter(function (n) { return typeof instrument[n] !== 'function'; }).join()",
         ""},
        // A project double is no script project; the parameter list is then empty.
        {"instrument.project", "null"},
        {"[instrument.numParameters, instrument.numParameterGroups].join()", "0,0"},
        {"[instrument.getParameterName(-1), instrument.getParameterGroupName(0)].join('|')", "|"},
        {"[instrument.getParameterGroup(-1), instrument.getParameterGroup(instrument.numParameters)].join()",
         "-1,-1"},
        {"[typeof instrument.tuningScale, typeof instrument.tuningBaseNote, typeof instrument.masterFineTune,"
         " typeof instrument.bendLocked].join()",
         "string,number,number,boolean"},
        {"[instrument.bendUp, instrument.bendDown, instrument.bendSteps, instrument.bendLocked].join()",
         "3,3,64,false"},
        {"instrument.project = 1", "TypeError: Property does not have getter or setter."},
        {"instrument.numParameters = 1", "TypeError: Property does not have getter or setter."},
        {"instrument.getModule(1)", "TypeError: Argument 0: expected std::string, got number"},
        {"instrument.getParameterName('x')", "TypeError: Argument 0: expected int32_t, got string"},
        {"instrument.addEffect('@FxBus', 'E', null)", "TypeError: Argument 2: expected std::string, got null"},
    });
    // The refused null was the third argument, after a valid type and id, so this shows that
    // arguments are checked before anything is created. The count starts at zero because the
    // "Chain" effect of SetUp sits in the layer's rack, not in the global one.
    EXPECT_EQ(instrument().getEffects().size(), 0u) << "a refused call adds nothing";
}

// Without a configuration (and without a full project) the setters change the instrument alone.
TEST_F(InstrumentScriptTest, StateTuningAndBendSettersWithoutAConfiguration) {
    // Declared before the subscription that captures it by reference, so it outlives the callback.
    int tuningEvents = 0;
    Halvern::ScopedCallbackID counted =
        fixture.events.tuningChanged.subscribe([&](Dvk::DvkInstrument*) { ++tuningEvents; });
    // Each accepted setter is a comma expression that assigns and then reads back through the
    // getter. The state carries over into the checks below, so the order of the rows matters.
    // `scale` is an undeclared global, which works only in non-strict script code.
    expectScriptCases(ctx, {
        {"(instrument.tags = ['dark', 'bass'], instrument.tags.join())", "dark,bass"},
        {"(instrument.tags = [], instrument.tags.length)", "0"},
        {"instrument.tags = 'dark'", "TypeError: Argument 0: expected array, got string"},
        {"(instrument.stash = 'notes', instrument.stash)", "notes"},
        {"[instrument.currentPresetSourceProject, instrument.currentPresetExpansion].join('|')", "|"},
        {"instrument.saveParamsState()", "undefined"},
        {"(scale = instrument.tuningScale, instrument.tuningScale = '/no/such/scale.scl', instrument.tuningScale === scale)",
         "true"},
        {"(instrument.tuningBaseNote = 57, instrument.tuningBaseNote)", "57"},
        {"(instrument.tuningBaseFrequency = 415.5, instrument.tuningBaseFrequency)", "415.5"},
        {"(instrument.tuningLocked = true, instrument.tuningLocked)", "true"},
        {"(instrument.masterFineTune = -0.25, instrument.masterFineTune)", "-0.25"},
        {"(instrument.bendUp = 24, instrument.bendDown = 0, instrument.bendLocked = true,"
         " [instrument.bendUp, instrument.bendDown, instrument.bendLocked].join())",
         "24,0,true"},
        {"(instrument.bendSteps = 0, instrument.bendSteps)", "0"},
        {"instrument.tuningDescription = 'x'", "TypeError: Property does not have getter or setter."},
        {"instrument.currentPresetExpansion = null", "TypeError: Property does not have getter or setter."},
        {"instrument.bendSteps = true", "TypeError: Argument 0: expected int32_t, got boolean"},
    });
    // The empty list was the last value accepted; the string assigned after it was refused and
    // must not have touched the tags.
    EXPECT_EQ(instrument().getTags(), std::vector<std::string>{});
    EXPECT_EQ(instrument().getStash(), "notes");
    EXPECT_EQ(instrument().getTuning().getBaseNote(), 57);
    // The script stored 0 bend steps, for which the inverse is 0 rather than the result of a
    // division by zero. The later `bendSteps = true` was refused and leaves this as it is.
    EXPECT_EQ(instrument().getBendStepsInverse(), 0.0f);
    // The lock flag and the fine tune were set as well and are not among the counted events.
    EXPECT_EQ(tuningEvents, 2) << "base note and base frequency; not the scale that failed to load";
}

TEST_F(InstrumentScriptTest, LookUpsFindModulesOfTheirKindByExactUniqueId) {
    // Makes the instance name equal to the uid, so the near misses below ("lay", "Lay ", "La")
    // match neither of the two.
    layer->setInstanceName("Lay");
    const struct {
        std::string id;
        // Seven flags in the order in which `kinds` asks. "Osc" gives "1010000": getModule and
        // getOscillator find it and the other five return null. A module therefore shows up in the
        // general look-up and in that of its own kind.
        const char* kinds;
    } cases[] = {
        {"Lay", "1000001"},  {"Osc", "1010000"},  {"Chain", "1001000"}, {"Vel", "1100000"},
        {"lay", "0000000"},  {"Lay ", "0000000"}, {"La", "0000000"},    {"", "0000000"},
        {"@DvInstrument", "0000000"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(callScript("kinds", {c.id}), c.kinds) << "id '" << c.id << "'";
    }
}

TEST_F(InstrumentScriptTest, FoundModulesCarryTheirKindsMembers) {
    // In script, typeof of an absent property is 'undefined' and does not throw, so the joined
    // text is a fingerprint of the kind. The last entry, getParameterName, is common to all four
    // modules and shows that the shared module members are still reachable.
    define(R"(function members(id) {
        var m = instrument.getModule(id);
        return [typeof m.polyphony, typeof m.getModuleByName, typeof m.importSample, typeof m.numLinks,
                typeof m.getParameterName].join();
    })");
    // Layers and chains both have getModuleByName; polyphony is what tells them apart here.
    EXPECT_EQ(callScript("members", {"Lay"}), "number,function,undefined,undefined,function");
    EXPECT_EQ(callScript("members", {"Chain"}), "undefined,function,undefined,undefined,function");
    EXPECT_EQ(callScript("members", {"Osc"}), "undefined,undefined,function,undefined,function");
    EXPECT_EQ(callScript("members", {"Vel"}), "undefined,undefined,undefined,number,function");
}

TEST_F(InstrumentScriptTest, ModulesAreAddedToLayersOrGlobalRacks) {
    const struct {
        const char* kind;
        std::string type;
        std::string id;
        // Empty text selects the instrument's global racks. Any other text must be the uid of a
        // layer: "Osc" exists but is refused because it is an oscillator.
        std::string layer;
        // The uid the script reads from the new module, or "null" when nothing was created.
        const char* uid;
    } cases[] = {
        // Into a layer, under the id asked for.
        {"Oscillator", "@SCycle", "Osc2", "Lay", "Osc2"},
        {"Effect", "@FxBus", "Bus", "Lay", "Bus"},
        {"Modulator", "nVel", "LayVel", "Lay", "LayVel"},
        // No such layer, no such type, no oscillator outside layers: nothing is created.
        {"Oscillator", "@SCycle", "Osc3", "Nowhere", "null"},
        {"Oscillator", "@SCycle", "Osc4", "", "null"},
        {"Oscillator", "@NoSuchOsc", "Osc5", "Lay", "null"},
        {"Effect", "@FxBus", "Bus2", "Osc", "null"},  // a module that is no layer
        {"MidiPlayer", "@NoSuchPlayer", "P", "", "null"},
        // Global racks: an id already taken gets "_" appended while it is taken.
        {"Modulator", "nVel", "Vel2", "", "Vel2"},
        {"Effect", "@FxBus", "Vel", "", "Vel_"},
        {"Effect", "@FxBus", "Vel", "", "Vel__"},
    };
    // The rows share one instrument and build on each other. The first effect asked to be "Vel"
    // meets the modulator of that id and becomes "Vel_"; the next finds "Vel" and "Vel_" taken and
    // becomes "Vel__". Ids are thus unique across kinds, and reordering the rows changes the
    // expected uids.
    for (const auto& c : cases) {
        // Taken anew for each row because the registry grows as rows succeed.
        const size_t before = instrument().getModuleRegistry().size();
        const std::string uid = callScript("addTo", {c.kind, c.type, c.id, c.layer});
        EXPECT_EQ(uid, c.uid) << c.kind << " " << c.id << " in '" << c.layer << "'";
        // A refused addition must leave no half-created module registered, and a successful one
        // registers exactly one.
        EXPECT_EQ(instrument().getModuleRegistry().size(), before + (uid == "null" ? 0u : 1u)) << c.id;
    }
    // "Osc" from SetUp and "Osc2"; the refused oscillators left nothing in the rack.
    EXPECT_EQ(layer->getOscs().size(), 2u);
    // "Vel" and "Vel2". "LayVel" went into the layer and does not count here.
    EXPECT_EQ(instrument().getModulators().size(), 2u);
    // "Vel_" and "Vel__". "Chain" and "Bus" belong to the layer.
    EXPECT_EQ(instrument().getEffects().size(), 2u);
    EXPECT_EQ(callScript("effectUid", {"Vel__"}), "Vel__");
    EXPECT_EQ(callScript("kinds", {"Vel"}), "1100000") << "the holder of the id keeps it";
    EXPECT_TRUE(renames.empty()) << "taking the script's id is no rename";
    // The registry key and the module's own uid have to agree on the final id, not on the one
    // first asked for.
    EXPECT_EQ(instrument().getModuleRegistry().find("Vel__")->getUid(), "Vel__");
}

TEST_F(InstrumentScriptTest, LayersAndUtilitiesAreAddedWithTheIdAskedFor) {
    // For a layer the type text is ignored: arbitrary text works here and empty text works below.
    EXPECT_EQ(callScript("addGlobal", {"Layer", "any type text", "Second"}), "Second");
    EXPECT_EQ(callScript("addGlobal", {"Layer", "", "Lay"}), "Lay_");
    // "Lay", "Second" and "Lay_". Fatal on failure because the next line dereferences the child at
    // index 1.
    ASSERT_EQ(instrument().getLayers().size(), 3u);
    // Index 1 is "Second": the id asked for sets the uid only, and the instance name stays at its
    // default.
    EXPECT_EQ(instrument().getLayers().getChild(1)->getInstanceName(), "Layer");
    EXPECT_EQ(callScript("kinds", {"Second"}), "1000001");
    EXPECT_EQ(callScript("kinds", {"Lay"}), "1000001");
    // Without an id the module keeps the fresh id it was given.
    const std::string fresh = callScript("addGlobal", {"Layer", "", ""});
    // The text "null" is what uidOf returns when no layer was made, so it has to be ruled out
    // before `fresh` counts as an id.
    EXPECT_NE(fresh, "null");
    EXPECT_FALSE(fresh.empty());
    EXPECT_EQ(callScript("kinds", {fresh}), "1000001");
    // A utility takes the id asked for; an unknown utility type is none.
    EXPECT_EQ(callScript("addGlobal", {"Utility", "lppres", "U"}), "U");
    EXPECT_EQ(callScript("addGlobal", {"Utility", "@Nope", "V"}), "null");
    // Neither the "_" suffix nor the fresh id is reported as a rename.
    EXPECT_TRUE(renames.empty());
}

TEST_F(InstrumentScriptTest, RemovedModulesLeaveTheInstrumentAndTheirScriptObjectsDie) {
    // `held` is a global so that the script keeps its reference to the module object across the
    // removal.
    define(R"(var held;
        function hold(id) { held = instrument.getModule(id); return held.uid; }
        function heldUid() { return held.uid; })");
    EXPECT_EQ(callScript("hold", {"Vel"}), "Vel");
    // The helper's "null" comes from the look-up made after the removal, not from removeModule
    // itself.
    EXPECT_EQ(callScript("remove", {"Vel"}), "null");
    EXPECT_EQ(instrument().getModulators().size(), 0u);
    // The object survives in script but is cut off from its module, so reading uid throws instead
    // of reaching a removed module. callScript returns the thrown error as text.
    EXPECT_EQ(callScript("heldUid", {}), "ReferenceError: Invalid native object for 'this'");

    // Removal also reaches modules inside a layer, not just those in the global racks.
    EXPECT_EQ(callScript("remove", {"Osc"}), "null");
    EXPECT_EQ(layer->getOscs().size(), 0u);
    // Removing an unknown id does nothing and does not throw; an exception would show up here as
    // error text.
    EXPECT_EQ(callScript("remove", {"Nobody"}), "null");
    EXPECT_EQ(callScript("kinds", {"Chain"}), "1001000") << "other modules stay";
}

} // namespace

} // namespace ZORV_TEST_FILE
