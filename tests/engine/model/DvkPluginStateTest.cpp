// Module state: full and program state round trips, optional members, bypass on program loads,
// "ncpp" conversion (and its limits), parameter defaults for short arrays, the panel-version
// warning, settings and their overrides, uid renaming, and the "js" member's hand-over to the
// engine's script context.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/JsonText.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/LogLines.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkPlugin;

using zorv::test::json::parse;

// Hands getState() a value that is already an object, to be filled in place. A default picojson
// value is null, and get<picojson::object>() on it would fail.
picojson::value stateOf(DvkPlugin& module) {
    picojson::value value{picojson::object()};
    module.getState(value);
    return value;
}

// Reads the array in index order, bypass switch included, so comparing two results covers every
// parameter. The comparison is exact, which is why the tests compare against the same float
// literals that went in.
std::vector<float> parametersOf(const DvkPlugin& module) {
    std::vector<float> values;
    for (int32_t i = 0; i < module.getNumParameters(); ++i)
        values.push_back(module.getParameter(i));
    return values;
}

// The module keeps a pointer to the instrument, so the instrument is declared first: it is built
// before the module and destroyed after it. Further modules that a test creates are not started by
// SetUp() and have to be started by the test itself.
struct StateFixture : ::testing::Test {
    FakeInstrument instrument;
    SettingsModule module{&instrument, "Mod"};
    void SetUp() override { module.start(); }
};

// Most values are moved off their defaults before saving, so a member lost on the way shows up as
// a default in the copy. 0.125 has an exact binary form and therefore survives the trip through
// JSON text and back without rounding.
TEST_F(StateFixture, FullStateRoundTrip) {
    module.useSettings();
    module.ownSettings.mode = 3;
    module.ownSettings.name = "wide";
    module.setParameter(0, 0.0f);
    module.setParameter(3, 0.125f);
    module.setStash("notes");
    module.setSealed(true);
    module.setProcessingLevelRaw(2);
    module.getOrCreateOwnTimeDivisions(true);
    module.setPresetName("Lead");
    module.setInstanceName("Filter A");
    const picojson::value saved = stateOf(module);
    const picojson::object& members = saved.get<picojson::object>();
    EXPECT_EQ(members.at("uid").get<std::string>(), "Mod");
    // A full state identifies the module by "uid". The "self" member belongs to the program state,
    // as the next test shows.
    EXPECT_EQ(members.count("self"), 0u);
    EXPECT_EQ(members.at("processingLevel").get<int64_t>(), 2);
    EXPECT_TRUE(members.at("isSealed").get<bool>());
    EXPECT_EQ(members.at("panelVersion").get<int64_t>(), 2);
    EXPECT_TRUE(members.at("timeDivManager").is<picojson::array>());

    // The copy lives in the same instrument while the first module still holds "Mod". Loading the
    // saved uid therefore has to resolve a clash, and the expected result is "Mod+" instead of a
    // second "Mod".
    SettingsModule copy(&instrument, "Other");
    // The settings object must be attached before the load, otherwise there is nothing for the
    // saved "pluginSettings" to be read into.
    copy.useSettings();
    copy.start();
    ASSERT_TRUE(copy.setState(saved));
    EXPECT_EQ(copy.getUid(), "Mod+");  // the registry renamed the taken uid
    EXPECT_EQ(parametersOf(copy), parametersOf(module));
    EXPECT_TRUE(copy.isBypassed());
    EXPECT_EQ(copy.getStash(), "notes");
    EXPECT_TRUE(copy.isSealed());
    EXPECT_EQ(copy.getProcessingLevel(), 2);
    EXPECT_EQ(copy.getPresetName(), "Lead");
    EXPECT_EQ(copy.getInstanceName(), "Filter A");
    EXPECT_EQ(copy.ownSettings.mode, 3);
    EXPECT_EQ(copy.ownSettings.name, "wide");
    ASSERT_NE(copy.getTimeDivisions(), nullptr);
    EXPECT_EQ(copy.getTimeDivisions()->divisions.size(), module.getTimeDivisions()->divisions.size());
    // Equal sizes alone would also fit a fallback to the project's shared divisions if those had
    // the same size. The pointer comparison proves that the copy got divisions of its own.
    EXPECT_NE(copy.getTimeDivisions(), &instrument.project.getDefaultTimeDivisions());
    EXPECT_FALSE(copy.isLoadingState());

    // The uid is the one member allowed to differ. With "Mod" put back, the whole text must match,
    // which also covers members that have no check of their own above. Comparing text works
    // because picojson keeps object members in a sorted map, so their order does not depend on the
    // order of writing.
    picojson::value again = stateOf(copy);
    again.get<picojson::object>()["uid"] = picojson::value("Mod");
    EXPECT_EQ(again.serialize(), saved.serialize());
}

// Absence matters here, not an empty or default value: each listed key must be missing from the
// object altogether. Printing the key with the check tells which one appeared when the loop fails.
TEST_F(StateFixture, OptionalMembersAreLeftOutWhenEmpty) {
    TestModule plain(&instrument, "P", testInfo("@TestPlain"));
    plain.start();
    picojson::value program{picojson::object()};
    plain.getProgramState(program, false);
    const picojson::object& members = program.get<picojson::object>();
    for (const char* key : {"pluginSettings", "customFeedbackPlugin", "currentPresetParameters", "stash", "panelVersion",
                            "uid", "isSealed", "processingLevel", "timeDivManager"})
        EXPECT_EQ(members.count(key), 0u) << key;
    EXPECT_EQ(members.at("self").get<std::string>(), "P");
}

// Both loads carry 1.0 (not bypassed) at index 0 while the module is bypassed. The program load
// leaves index 0 at 0.0 but still takes 0.5 at index 3, so the switch is skipped without dropping
// the rest of the array. The full load takes index 0 too and ends the bypass.
TEST_F(StateFixture, ProgramLoadKeepsTheBypassSwitchFullLoadTakesIt) {
    module.setParameter(0, 0.0f);
    ASSERT_TRUE(module.setProgramStateText(R"({"parameters":[1.0,0.0,0.0,0.5,0.5]})"));
    EXPECT_TRUE(module.isBypassed());
    EXPECT_EQ(module.getParameter(0), 0.0f);
    EXPECT_EQ(module.getParameter(3), 0.5f);
    ASSERT_TRUE(module.setState(parse(R"({"uid":"Mod","parameters":[1.0,0.0,0.0,0.5,0.5]})")));
    EXPECT_FALSE(module.isBypassed());
    EXPECT_EQ(module.getProcessingLevel(), 1);  // absent: the default level
    EXPECT_FALSE(module.isSealed());
}

// "ncpp" tells how many base parameters the saving side had; there are three now. Missing ones are
// inserted after the saved base parameters and the module's own values move up. With "ncpp" 2, [1,
// 1, 0.7, 0.2] keeps its first two values, gets the default 0 at index 2, and 0.7 and 0.2 land at
// indexes 3 and 4.
TEST_F(StateFixture, ParameterConversionByBaseParameterCount) {
    struct Case { const char* state; std::vector<float> expected; };
    const Case cases[] = {
        // Saved with two base parameters: "Contextual" takes its default.
        {R"({"ncpp":2,"parameters":[1.0,1.0,0.7,0.2]})", {1, 1, 0, 0.7f, 0.2f}},
        {R"({"ncpp":3,"parameters":[1.0,1.0,0.7,0.2,0.3]})", {1, 1, 0.7f, 0.2f, 0.3f}},
        {R"({"ncpp":1,"parameters":[1.0,0.6,0.2]})", {1, 0, 0, 0.6f, 0.2f}},
        // Counts that never existed are not converted (and never grow the array).
        {R"({"ncpp":-1000000000,"parameters":[1.0,1.0,0.7,0.2,0.3]})", {1, 1, 0.7f, 0.2f, 0.3f}},
        {R"({"ncpp":99,"parameters":[1.0,1.0,0.7,0.2,0.3]})", {1, 1, 0.7f, 0.2f, 0.3f}},
        // A short array: the rest takes the defaults.
        {R"({"parameters":[1.0,1.0]})", {1, 1, 0, 0.25f, 0.25f}},
    };
    for (const Case& c : cases) {
        // Fills the parameters with a value that no row expects, so a default found after the load
        // was written by that load and is not left over from the row before.
        for (int32_t i = 0; i < module.getNumParameters(); ++i)
            module.setParameter(i, 0.9f);
        // Adding 1 to the pointer skips the row's opening brace, so the uid that setState()
        // requires can be spliced in front: {"uid":"Mod", followed by "ncpp":2 and so on. Each row
        // must therefore start with a brace and have at least one member.
        ASSERT_TRUE(module.setState(parse(std::string(R"({"uid":"Mod",)") + (c.state + 1))));
        EXPECT_EQ(parametersOf(module), c.expected) << c.state;
    }
    // Three is the current number of base parameters, so there is nothing to insert.
    EXPECT_FALSE(module.needsParameterConversion(parse(R"({"ncpp":3})")));
    EXPECT_TRUE(module.needsParameterConversion(parse(R"({"ncpp":1})")));
    // The conversion works on the raw JSON values, whatever their type. Going from one base
    // parameter to three, 1 stays at index 0, two "-" placeholders fill indexes 1 and 2, and "x"
    // and true move to 3 and 4. A placeholder is no number, and in the rows above the inserted
    // positions end up with their defaults.
    picojson::value values = parse(R"([1,"x",true])");
    module.convertParameterValues(values, parse(R"({"ncpp":1})"));
    EXPECT_EQ(values.serialize(), R"([1,"-","-","x",true])");
}

TEST_F(StateFixture, NewerPanelVersionRaisesTheWarningOnceAndStillLoads) {
    std::vector<std::string> warnings;
    auto subscription = instrument.moduleEvents.panelUpdateRequired.subscribe(
        [&](const std::string& name) { warnings.push_back(name); });
    // 2 is the version this module writes itself (see the round trip), so an equal version must
    // stay silent.
    ASSERT_TRUE(module.setProgramStateText(R"({"panelVersion":2,"stash":"a"})"));
    EXPECT_TRUE(warnings.empty());
    // One version higher raises the event, which carries the name "Test Module" and not the uid
    // "Mod". The warning does not stop the load: it returns true and the stash changes to "b".
    ASSERT_TRUE(module.setProgramStateText(R"({"panelVersion":3,"stash":"b"})"));
    EXPECT_EQ(warnings, std::vector<std::string>{"Test Module"});
    EXPECT_EQ(module.getStash(), "b");
}

// Overrides are looked up by the module's type id, "@Test", and merged over the stored settings
// key by key: with both present, mode is the override's 7 while name stays the stored "x". An
// override also counts as settings when nothing is stored, so reset() runs just in the row that
// has neither. The third row follows one that left name at "x", so its empty name shows that a key
// missing from the settings falls back to its default even without reset().
TEST_F(StateFixture, SettingsReadWithProjectOverrides) {
    module.useSettings();
    struct Case { const char* override; const char* state; int64_t mode; const char* name; int32_t resets; };
    const Case cases[] = {
        {nullptr, R"({})", 0, "", 1},
        {nullptr, R"({"pluginSettings":{"mode":2,"name":"x"}})", 2, "x", 0},
        {R"({"mode":7})", R"({})", 7, "", 0},
        {R"({"mode":7})", R"({"pluginSettings":{"mode":2,"name":"x"}})", 7, "x", 0},
        // An override that is no object cannot be merged: the stored settings are read.
        {R"(5)", R"({"pluginSettings":{"mode":2,"name":"x"}})", 2, "x", 0},
    };
    for (const Case& c : cases) {
        instrument.project.overrides.clear();
        if (c.override != nullptr)
            instrument.project.overrides["@Test"] = parse(c.override);
        module.ownSettings.resets = 0;
        // 99 appears in no row, so a load that leaves the settings unread is noticed.
        module.ownSettings.mode = 99;
        ASSERT_TRUE(module.setProgramStateText(c.state));
        EXPECT_EQ(module.ownSettings.mode, c.mode) << c.state;
        EXPECT_EQ(module.ownSettings.name, c.name) << c.state;
        EXPECT_EQ(module.ownSettings.resets, c.resets) << c.state;
    }
}

// Settings pass the settings check where they are read (stored, overridden, extra): a number
// the module cannot keep, or a text where it keeps a number, leaves the default and one log
// line naming the module and the key.
TEST_F(StateFixture, SettingsThatAreNoUsableNumbersKeepTheirDefaultsWithALogLine) {
    module.useSettings();
    struct Case { const char* override; const char* state; int64_t mode; bool logged; };
    const Case cases[] = {
        {nullptr, R"({"pluginSettings":{"mode":3}})", 3, false},
        {nullptr, R"({"pluginSettings":{"mode":1e39}})", 0, true},
        {nullptr, R"({"pluginSettings":{"mode":-1e39}})", 0, true},
        {nullptr, R"({"pluginSettings":{"mode":"NaN"}})", 0, true},
        {nullptr, R"({"pluginSettings":{"mode":null}})", 0, true},
        {R"({"mode":1e39})", R"({"pluginSettings":{"mode":2}})", 0, true},
        {R"({"mode":1e39})", R"({})", 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        instrument.project.overrides.clear();
        if (c.override != nullptr)
            instrument.project.overrides["@Test"] = parse(c.override);
        module.ownSettings.mode = 99;
        // A new capture for each row keeps a line logged by an earlier row from satisfying this
        // one, and lets the first row prove that a good value logs nothing.
        Halvern::ScopedLogCapture log;
        ASSERT_TRUE(module.setProgramStateText(c.state));
        EXPECT_EQ(module.ownSettings.mode, c.mode);
        EXPECT_EQ(log.hasLineWith({"Mod", "\"mode\""}), c.logged) << log.text();
    }
}

// A settings object that derives a value it cannot write as JSON (not a finite number).
class UnwritableSettings : public Dvk::DvkPlugin::Settings {
public:
    void getState(picojson::value& value) override {
        picojson::object& members = value.get<picojson::object>();
        members["before"] = picojson::value(1.0);
        // picojson's constructor throws for a double that is not finite, so the call ends here.
        // "before" is already in the object, and the line for "after" is not reached.
        members["derived"] = picojson::value(static_cast<double>(INFINITY));
        members["after"] = picojson::value(2.0);
    }
    bool setState(const picojson::value&) override { return true; }
    void reset() override {}
};

class UnwritableSettingsModule : public TestModule {
public:
    // Members are constructed before the constructor body runs, so the address handed over belongs
    // to a finished object. The base constructor could not do this, because own does not exist yet
    // at that point.
    UnwritableSettingsModule(Dvk::InstrumentServices* instrument, const std::string& uid)
        : TestModule(instrument, uid) {
        setSettings(&own);
    }
    UnwritableSettings own;
};

// The write backstop: the state is written without the value (the settings keep what was
// written before it) and with everything else of the module, never given up as a whole.
TEST_F(StateFixture, StateIsWrittenWithoutASettingThatIsNoFiniteNumber) {
    UnwritableSettingsModule broken(&instrument, "Broken");
    broken.setParameter(3, 0.25f);
    Halvern::ScopedLogCapture log;
    const picojson::value saved = stateOf(broken);
    const picojson::object& members = saved.get<picojson::object>();
    EXPECT_EQ(members.at("uid").get<std::string>(), "Broken");
    EXPECT_TRUE(members.at("parameters").is<picojson::array>());
    // The settings object is kept as far as it was filled: "before" is there and "derived" is not.
    // The uid and the parameters checked above show that the failure stays inside this one member.
    const picojson::object& settings = members.at("pluginSettings").get<picojson::object>();
    EXPECT_EQ(settings.count("before"), 1u);
    EXPECT_EQ(settings.count("derived"), 0u);
    EXPECT_TRUE(log.hasLineWith({"Broken", "not a finite number"})) << log.text();
    EXPECT_FALSE(broken.getStateText(false).empty());
}

// Each input fails for its own reason: an object without a uid, an array, a plain number, and text
// that does not parse. The first one carries an all-zero parameter array, which would bypass the
// module if it were applied before the refusal, so the bypass check at the end shows that checking
// comes before changing.
TEST_F(StateFixture, RefusedStatesChangeNothing) {
    module.getOrCreateOwnTimeDivisions(true);
    module.setStash("keep");
    EXPECT_FALSE(module.setState(parse(R"({"parameters":[0,0,0,0,0]})")));  // no uid
    EXPECT_FALSE(module.setState(parse(R"([1,2])")));
    EXPECT_FALSE(module.setProgramState(parse("3"), false));
    EXPECT_FALSE(module.setProgramStateText("{broken"));
    EXPECT_NE(module.getTimeDivisions(), &instrument.project.getDefaultTimeDivisions());
    EXPECT_EQ(module.getStash(), "keep");
    EXPECT_FALSE(module.isBypassed());
}

// The load succeeds, and each mistyped member is treated as if it were missing. Nothing is
// converted: the text "2" does not become level 2, and "yes" does not seal the module. An object
// in place of the divisions array leaves the module on the project's divisions, and -1 stands for
// no preset index.
TEST_F(StateFixture, MembersOfTheWrongTypeCountAsAbsent) {
    ASSERT_TRUE(module.setState(parse(
        R"({"uid":"Mod","stash":5,"isSealed":"yes","processingLevel":"2","timeDivManager":{},"currentPresetParameters":"1"})")));
    EXPECT_EQ(module.getStash(), "");
    EXPECT_FALSE(module.isSealed());
    EXPECT_EQ(module.getProcessingLevel(), module.getDefaultProcessingLevel());
    EXPECT_EQ(module.getTimeDivisions(), &instrument.project.getDefaultTimeDivisions());
    EXPECT_EQ(module.getPresetParametersIndex(), -1);
}

// One number is drawn for the whole call (the counter goes from 4 to 5), so a "mainEnv" still
// matches the "uid" it refers to: both "_2_Env" become "_5_Env". An existing prefix of underscore,
// digits, underscore is replaced. "Osc" has none and gets one in front, and "_12" lacks the
// closing underscore, so it counts as a plain name and becomes "_5__12". Other keys keep their
// text even if it looks like a uid.
TEST_F(StateFixture, UpdateUidsGivesAFreshPrefixToUidAndMainEnv) {
    instrument.uidCounter = 4;
    picojson::value state = parse(R"({"self":"Old","uid":"Old","inner":{"uid":"_2_Env","mainEnv":"_2_Env"},
        "links":[{"uid":"Osc"},{"uid":"_12"},{"mainEnv":"_7_Env"},{"other":"_2_Env"}]})");
    module.updateUids(state, "");
    EXPECT_EQ(instrument.uidCounter, 5);
    const picojson::object& m = state.get<picojson::object>();
    EXPECT_EQ(m.at("uid").get<std::string>(), "Mod");  // the copy takes over this module's uid
    EXPECT_EQ(m.at("self").get<std::string>(), "Old"); // "self" is not a renamed key
    const picojson::object& inner = m.at("inner").get<picojson::object>();
    EXPECT_EQ(inner.at("uid").get<std::string>(), "_5_Env");
    EXPECT_EQ(inner.at("mainEnv").get<std::string>(), "_5_Env");
    const picojson::array& links = m.at("links").get<picojson::array>();
    EXPECT_EQ(links[0].get<picojson::object>().at("uid").get<std::string>(), "_5_Osc");
    EXPECT_EQ(links[1].get<picojson::object>().at("uid").get<std::string>(), "_5__12");
    EXPECT_EQ(links[2].get<picojson::object>().at("mainEnv").get<std::string>(), "_5_Env");
    EXPECT_EQ(links[3].get<picojson::object>().at("other").get<std::string>(), "_2_Env");

    // With a prefix given by the caller no new number is drawn, so the counter stays at 5.
    picojson::value given = parse(R"({"uid":"A","x":{"uid":"B"}})");
    module.updateUids(given, "_9_");
    EXPECT_EQ(instrument.uidCounter, 5);
    EXPECT_EQ(given.get<picojson::object>().at("x").get<picojson::object>().at("uid").get<std::string>(), "_9_B");
}

TEST_F(StateFixture, ScriptTextRunsLaterInTheEngineScriptContextOnly) {
    FakeScriptContext context;
    // Without a listener nothing is queued.
    ASSERT_TRUE(module.setProgramStateText(R"({"js":"plugin.x = 1;"})"));
    EXPECT_TRUE(instrument.instance->runner.getQueue().empty());

    auto connection = instrument.moduleEvents.connectScriptContext(context);
    ASSERT_TRUE(module.setProgramStateText(R"({"js":"plugin.x = 2;"})"));
    // Neither the empty text nor the number may be queued. The single entry expected after the
    // queue has run covers both, and also shows that the script loaded before the connection is
    // not run afterwards.
    ASSERT_TRUE(module.setProgramStateText(R"({"js":""})"));
    ASSERT_TRUE(module.setProgramStateText(R"({"js":42})"));
    EXPECT_TRUE(context.evaluated.empty());  // queued, not run during the load
    // Empties the queue on the test's own thread, so the result can be checked without waiting.
    instrument.instance->runner.runAllNow();
    EXPECT_EQ(context.evaluated, std::vector<std::string>{"plugin.x = 2;"});
}

TEST_F(StateFixture, CustomFeedbackModuleIsSavedAndRestored) {
    // Stands in for the instrument's creation of effects. An empty uid means that a new module is
    // wanted, so a name is supplied; otherwise the uid passed in is used. Unknown types give
    // nullptr, which the last load below relies on.
    instrument.effectCreator = [&](const std::string& typeId, const std::string& uid) -> DvkPlugin* {
        return typeId == "@TestFx" ? new TestModule(&instrument, uid.empty() ? "fx" : uid, testInfo("@TestFx")) : nullptr;
    };
    ASSERT_NE(module.createCustomFeedbackPlugin("@TestFx"), nullptr);
    module.getCustomFeedbackPlugin()->setParameter(3, 0.5f);
    const picojson::value saved = stateOf(module);
    ASSERT_TRUE(saved.get<picojson::object>().at("customFeedbackPlugin").is<picojson::object>());

    SettingsModule copy(&instrument, "Copy");
    copy.start();
    picojson::value state = saved;
    // Uses the copy's own uid, so this load does not depend on the renaming of a taken one.
    state.get<picojson::object>()["uid"] = picojson::value("Copy");
    ASSERT_TRUE(copy.setState(state));
    ASSERT_NE(copy.getCustomFeedbackPlugin(), nullptr);
    EXPECT_EQ(copy.getCustomFeedbackPlugin()->getParameter(3), 0.5f);

    // A program without one removes it; an unknown type leaves none.
    ASSERT_TRUE(copy.setProgramStateText(R"({"customFeedbackPlugin":{"path":"@Nope","uid":"u"}})"));
    EXPECT_EQ(copy.getCustomFeedbackPlugin(), nullptr);
    // Modules hand their feedback module back when they leave (dispose runs detach).
    module.detach();
    EXPECT_EQ(module.getCustomFeedbackPlugin(), nullptr);
}

} // namespace
} // namespace zorv::test
