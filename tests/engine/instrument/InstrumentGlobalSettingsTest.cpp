// Global settings in "config.json", quick slots, the initial preset and module state copies.

#include <gtest/gtest.h>

#include <picojson.h>

#include <string>
#include <vector>

#include "engine/project/DvkExpansion.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/instrument/InstrumentStateFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkInstrument;

// The members are first moved away from their defaults (9, 0.5, locked), so the checks after the
// load prove that a load with no configuration resets them to 3, 3, 64, 0 and unlocked instead of
// leaving them as they were.
TEST(InstrumentGlobalSettings, DefaultsWithoutConfiguration) {
    StateFixture f;
    // Cleared before the first setter, so none of the values set below can reach a configuration
    // and come back from it.
    f.instance.withConfiguration = false;
    DvkInstrument& in = *f.instrument;
    in.setBendUp(9);
    in.setMasterFineTune(0.5f);
    in.setTuningLocked(true);
    EXPECT_EQ(in.getBendUp(), 9);  // only the member changes
    in.loadGlobalSettings();
    EXPECT_EQ(in.getBendUp(), 3);
    EXPECT_EQ(in.getBendDown(), 3);
    EXPECT_EQ(in.getBendSteps(), 64);
    EXPECT_FLOAT_EQ(in.getBendStepsInverse(), 1.0f / 64.0f);
    EXPECT_FLOAT_EQ(in.getMasterFineTune(), 0.0f);
    EXPECT_FALSE(in.isBendLocked());
    EXPECT_FALSE(in.isTuningLocked());
    // With no scale set the tuning is equal temperament, where note 69 is 440 Hz.
    EXPECT_NEAR(in.getTuning().getFrequency(69.0f), 440.0f, 0.001f);
}

// The first instrument writes through its setters, the second starts with members of its own and
// shares just the configuration, so the values it shows after its load have made the trip through
// the stored keys.
TEST(InstrumentGlobalSettings, SettersWriteTheKeysAndANewInstrumentReadsThem) {
    StateFixture f;
    // A Scala file with two steps per repeat: 701.955 cents (a pure fifth), then 2/1 (the octave).
    // One key up is therefore a fifth, not a semitone.
    const std::string scale = f.configFolder.write("fifths.scl", "! test\nFifths\n2\n701.955\n2/1\n");
    DvkInstrument& in = *f.instrument;
    in.setMasterFineTune(-0.25f);
    in.setBendLocked(true);
    in.setBendUp(7);
    in.setBendDown(5);
    // Zero is a value in its own right: it is stored as 0, and its inverse is 0 because 1/0 has no
    // usable result.
    in.setBendSteps(0);
    in.setTuningLocked(true);
    ASSERT_TRUE(in.setTuningScale(scale));
    in.setTuningBaseNote(60);
    in.setTuningBaseFrequency(256.0f);

    Halvern::Configuration& config = f.instance.config;
    EXPECT_FLOAT_EQ(config.getFloat("masterFineTune", 0.0f), -0.25f);
    EXPECT_TRUE(config.getBool("bendLocked", false));
    EXPECT_EQ(config.getInt("bendUp", 0), 7);
    EXPECT_EQ(config.getInt("bendDown", 0), 5);
    // The fallback is -1 here, since a fallback of 0 could not tell a stored zero from a missing
    // key.
    EXPECT_EQ(config.getInt("bendSteps", -1), 0);
    EXPECT_TRUE(config.getBool("tuningLocked", false));
    EXPECT_EQ(config.getString("tuningScale", ""), scale);
    EXPECT_EQ(config.getInt("tuningBaseNote", 0), 60);
    EXPECT_FLOAT_EQ(config.getFloat("tuningBaseFrequency", 0.0f), 256.0f);
    // Written to the file as well.
    EXPECT_NE(TempFolder::read(f.configFolder.file("config.json")).find("tuningBaseNote"), std::string::npos);

    // Made only after all the setters have run; the explicit load below is what brings the stored
    // values in.
    DvkInstrument* next = f.makeInstrument("Next");
    next->loadGlobalSettings();
    EXPECT_FLOAT_EQ(next->getMasterFineTune(), -0.25f);
    EXPECT_TRUE(next->isBendLocked());
    EXPECT_EQ(next->getBendUp(), 7);
    EXPECT_EQ(next->getBendDown(), 5);
    EXPECT_EQ(next->getBendSteps(), 0);
    EXPECT_FLOAT_EQ(next->getBendStepsInverse(), 0.0f);
    EXPECT_TRUE(next->isTuningLocked());
    EXPECT_EQ(next->getTuningScalePath(), scale);
    EXPECT_NEAR(next->getTuning().getFrequency(60.0f), 256.0f, 0.01f);
    // 701.955 cents is a ratio of 1.5, so the key above the base note gives 256 * 1.5 = 384 Hz;
    // equal temperament would give about 271 Hz.
    EXPECT_NEAR(next->getTuning().getFrequency(61.0f), 384.0f, 0.1f);  // a fifth up

    // A locked instrument keeps its bend and tuning through a preset read.
    ASSERT_TRUE(next->setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument", "pitchBendRange": 2})")));
    // Unlocked, a "pitchBendRange" of 2 would set both directions to 2. The lock that prevents it
    // was itself read from the configuration, not set on this instrument.
    EXPECT_EQ(next->getBendUp(), 7);
    EXPECT_NEAR(next->getTuning().getFrequency(60.0f), 256.0f, 0.01f);
}

TEST(InstrumentGlobalSettings, MissingReferenceAndUnreadableScaleGiveDefaults) {
    StateFixture f;
    // The path names a file that was never written, and no base note or base frequency is stored
    // either, so the load has to fall back for all three.
    f.instance.config.setString("tuningScale", f.configFolder.file("missing.scl"));
    // A stored zero is not treated as missing: the inverse becomes 0, not the default 1/64.
    f.instance.config.setInt("bendSteps", 0);
    DvkInstrument& in = *f.instrument;
    in.loadGlobalSettings();
    EXPECT_FLOAT_EQ(in.getBendStepsInverse(), 0.0f);
    EXPECT_NEAR(in.getTuning().getFrequency(69.0f), 440.0f, 0.001f);
    // Twelve keys above note 69 is twice 440 Hz, which shows that the fallback repeats at the
    // octave as well as hitting its reference note.
    EXPECT_NEAR(in.getTuning().getFrequency(81.0f), 880.0f, 0.01f);
}

// A scale that cannot be read must leave no trace, neither an event nor a changed key, while an
// accepted one raises the event exactly once.
TEST(InstrumentGlobalSettings, TuningScaleSetterEvents) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    int changes = 0;
    // Declared after the counter, so the subscription is destroyed before the variable its
    // callback refers to.
    auto sub1 = f.events.tuningChanged.subscribe([&changes](DvkInstrument*) { ++changes; });
    // A marker put straight into the configuration, past the setter, so that any write by the
    // failing call below would show.
    f.instance.config.setString("tuningScale", "kept");
    EXPECT_FALSE(in.setTuningScale(f.configFolder.file("missing.scl")));
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(f.instance.config.getString("tuningScale", ""), "kept");
    EXPECT_TRUE(in.setTuningScale(""));
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(f.instance.config.getString("tuningScale", "x"), "");
    in.setBendUp(4);  // the other setters fire nothing
    EXPECT_EQ(changes, 1);
}

TEST(InstrumentGlobalSettings, QuickSlotStoresNameAndStateAndLoadsBack) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument", "programName": "Slot Patch",
        "stash": "quick", "layers": [{"path": "@DvkLayer", "uid": "L"}]})")));
    // The save request goes out on the shared hub and names no instrument, so this one is made
    // primary beforehand to be the one that answers.
    in.makePrimary(true);
    f.events.saveQuickSlotPreset.raise("A");
    // A slot takes two keys: the slot's name holds the preset name for display, and the same name
    // with ".state" holds the patch itself.
    EXPECT_EQ(f.instance.config.getString("A", ""), "Slot Patch");
    EXPECT_FALSE(f.instance.config.getString("A.state", "").empty());

    DvkInstrument* other = f.makeInstrument("Other");
    // The name carries a colon to show the cleaning: the file becomes "Before now.dvkp", and the
    // stored name "Slot Patch" plays no part in it.
    other->setPresetName("Before: now");
    // The last argument, true, makes the first one a slot name looked up in the configuration, so
    // no content is passed. With false it is a preset file inside a content.
    ASSERT_TRUE(other->loadPreset("A", nullptr, true));
    EXPECT_EQ(other->getStash(), "quick");
    EXPECT_EQ(other->getLayers().size(), 1u);
    // Named after the preset name current when the load began, made safe for a file name.
    EXPECT_EQ(other->getCurrentPresetFile(), "Before now.dvkp");
    // Nothing was ever saved under "B", so the load is refused.
    EXPECT_FALSE(other->loadPreset("B", nullptr, true));
    in.makePrimary(false);
}

// The two presets differ in "stash" alone, which lets a test tell from the loaded instrument which
// of them was read.
const std::vector<std::pair<std::string, std::string>> kPack = {
    {"parameters.json", R"({"p": []})"},
    {"presets/First.dvkp", R"({"path": "@DvkInstrument", "uid": "Instrument", "stash": "first"})"},
    {"presets/Named.dvkp", R"({"path": "@DvkInstrument", "uid": "Instrument", "stash": "named"})"},
};

TEST(InstrumentGlobalSettings, InitialPresetIsRequestedFromTheFirstContent) {
    struct Case {
        const char* descriptionFields;
        const char* requested;  // empty: no request
    };
    // A preset named by the description wins; when the description names none, the request is for
    // First.dvkp.
    for (const Case& c : {Case{R"("initialPreset": "Named.dvkp")", "Named.dvkp"}, Case{"", "First.dvkp"}}) {
        StateFixture f(c.descriptionFields, &kPack);
        DvkInstrument& in = *f.instrument;
        std::vector<std::string> requests;
        int changed = 0;
        // The instrument asks for its initial preset through this event instead of reading it
        // itself, so the handler has to do the load. It does so synchronously, and the preset is
        // in place when loadInitialPreset returns.
        auto sub2 = f.events.loadExpansionPreset.subscribe([&](Dvk::DvkExpansion* content, const std::string& name) {
            requests.push_back(name);
            in.loadPreset(name, content, false);
        });
        auto sub3 = f.events.instrumentChanged.subscribe([&changed](DvkInstrument*) { ++changed; });
        in.loadInitialPreset();
        // Comparing the whole list also proves that there was just one request.
        EXPECT_EQ(requests, std::vector<std::string>{c.requested});
        EXPECT_TRUE(in.isLoaded());
        // The stash is the preset's name in lower case, so "first" plus ".dvkp" is compared with
        // "first.dvkp", not with the requested "First.dvkp".
        EXPECT_EQ(in.getStash() + ".dvkp", std::string(c.requested) == "Named.dvkp" ? "named.dvkp" : "first.dvkp");
        // A lower bound, because the test does not fix how many times a load announces the change.
        EXPECT_GE(changed, 1);
        EXPECT_FALSE(in.isIgnoringSampleLoads());
    }
}

// The two empty situations differ: without a project content no event is raised at all, but a
// content that holds no presets still announces one change, though it requests nothing. The inner
// block ends the first fixture before the second is built.
TEST(InstrumentGlobalSettings, InitialPresetWithoutContentOrPresets) {
    {
        StateFixture f;  // no project content: nothing happens
        int changed = 0;
        auto sub4 = f.events.instrumentChanged.subscribe([&changed](DvkInstrument*) { ++changed; });
        f.instrument->loadInitialPreset();
        EXPECT_EQ(changed, 0);
    }
    const std::vector<std::pair<std::string, std::string>> empty = {{"parameters.json", R"({"p": []})"}};
    StateFixture f("", &empty);
    int changed = 0;
    int requests = 0;
    auto sub5 = f.events.instrumentChanged.subscribe([&changed](DvkInstrument*) { ++changed; });
    auto sub6 = f.events.loadExpansionPreset.subscribe([&requests](Dvk::DvkExpansion*, const std::string&) { ++requests; });
    f.instrument->loadInitialPreset();
    EXPECT_EQ(requests, 0);
    EXPECT_EQ(changed, 1);
}

// Three kinds of name are passed: "L" is in both instruments and is copied, "Only" is just in the
// source and must not be created here, and "Nobody" is in neither and is skipped without an error.
TEST(InstrumentGlobalSettings, CopyModuleStatesCopiesOnlyNamesOnBothSides) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    // Each instrument has a module registry of its own, so both can hold a layer with the uid "L".
    DvkInstrument* source = f.makeInstrument("Source");
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument",
        "layers": [{"path": "@DvkLayer", "uid": "L", "instanceName": "Mine"}]})")));
    ASSERT_TRUE(source->setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument",
        "layers": [{"path": "@DvkLayer", "uid": "L", "instanceName": "Theirs"},
                   {"path": "@DvkLayer", "uid": "Only", "instanceName": "Only"}]})")));
    in.copyModuleStates({"L", "Only", "Nobody"}, *source);
    EXPECT_EQ(in.getLayers().getChild(0)->getInstanceName(), "Theirs");
    EXPECT_EQ(in.getLayers().size(), 1u);
    EXPECT_FALSE(in.getModuleRegistry().contains("Only"));
    // Processing has to be running again once the copy returns, or the instrument would stay
    // silent.
    EXPECT_FALSE(in.isProcessingSuspended());
}

} // namespace
} // namespace zorv::test
