// The instrument document: full, parameters and content-reference forms, the template test,
// bend and patch-format handling, refused and damaged documents, and preset files.

#include <gtest/gtest.h>

#include <picojson.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "engine/instrument/DvkLayer.h"
#include "engine/model/DvkEffect.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkOsc.h"
#include "engine/project/DvkExpansion.h"
#include "framework/core/Alerts.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/LogLines.h"
#include "framework/core/IVoiceOwner.h"
#include "tests/engine/instrument/InstrumentStateFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::DvkInstrument;

const std::string kPatch = R"({"path": "@DvkInstrument", "uid": "Instrument", "programName": "Warm",
    "templateVersion": "2", "sourceProject": "Other", "pitchBendRangeUp": 5, "pitchBendRangeDown": 9,
    "pitchBendSmoothSteps": 16, "stash": "s=1", "tags": ["pad", "soft"], "comments": "hello",
    "layers": [{"path": "@DvkLayer", "uid": "L1"}], "fxs": {"a": [{"path": "@ParallelChain", "uid": "P"}]},
    "mods": [{"path": "nVel", "uid": "V"}], "midiPlayers": [], "utilities": [],
    "tuningScale": {"name": "t", "description": "d", "baseNote": 60, "baseFrequency": 261.5,
                    "tunings": [1.0, 1.5, 2.0]}})";

const picojson::value* member(const picojson::value& v, const char* key) {
    return Halvern::jsonMember(v, key);
}

picojson::value stateOf(DvkInstrument& in) {
    picojson::value v{picojson::object()};
    in.getState(v);
    return v;
}

TEST(InstrumentState, NeverLoadedInstrumentWritesAnEmptyObject) {
    StateFixture f;
    picojson::value v = stateOf(*f.instrument);
    ASSERT_TRUE(v.is<picojson::object>());
    EXPECT_TRUE(v.get<picojson::object>().empty());
}

TEST(InstrumentState, FullFormRoundTripsWithVersionKeys) {
    StateFixture f(R"("vendorVersion": 7, "patchFormatVersion": 3, "vstid": "Zrv1")");
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(kPatch)));
    EXPECT_EQ(in.getUid(), "Instrument");
    EXPECT_EQ(in.getPresetName(), "Warm");
    EXPECT_EQ(in.getTemplateVersion(), "2");
    EXPECT_EQ(in.getCurrentPresetSourceProject(), "Other");
    EXPECT_EQ(in.getBendUp(), 5);
    EXPECT_EQ(in.getBendDown(), 9);
    EXPECT_FLOAT_EQ(in.getBendStepsInverse(), 1.0f / 16.0f);
    EXPECT_EQ(in.getTags(), (std::vector<std::string>{"pad", "soft"}));
    EXPECT_EQ(in.getLayers().size(), 1u);
    EXPECT_EQ(in.getEffects().size(), 1u);
    EXPECT_EQ(in.getModulators().size(), 1u);
    EXPECT_NEAR(in.getTuning().getFrequency(60.0f), 261.5f, 0.01f);

    const picojson::value saved = stateOf(in);
    EXPECT_EQ(member(saved, "pluginVersion")->get<int64_t>(), 7);
    EXPECT_EQ(member(saved, "patchFormatVersion")->get<int64_t>(), 3);
    EXPECT_TRUE(member(saved, "pluginVersion")->is<int64_t>());
    EXPECT_EQ(member(saved, "templateVersion")->get<std::string>(), "2");
    EXPECT_EQ(member(saved, "sourceProject")->get<std::string>(), "Zrv1");
    EXPECT_EQ(member(saved, "self")->get<std::string>(), "Instrument");
    EXPECT_EQ(member(saved, "uid")->get<std::string>(), "Instrument");
    EXPECT_EQ(member(saved, "path")->get<std::string>(), "@DvkInstrument");
    EXPECT_EQ(member(saved, "comments")->get<std::string>(), "hello");
    EXPECT_TRUE(member(*member(saved, "fxs"), "a")->is<picojson::array>());

    // Another instrument reads it back and writes the same document.
    DvkInstrument* other = f.makeInstrument("Second");
    ASSERT_TRUE(other->setState(saved));
    EXPECT_EQ(stateOf(*other).serialize(), saved.serialize());

    // Without "comments" the written document leaves the key out.
    picojson::value plain = parse(kPatch);
    plain.get<picojson::object>().erase("comments");
    ASSERT_TRUE(other->setState(plain));
    EXPECT_EQ(member(stateOf(*other), "comments"), nullptr);
}

TEST(InstrumentState, TemplateCompatibility) {
    struct Case {
        const char* descriptionFields;
        const char* templateVersion;  // null: key absent
        bool accepted;
    };
    const Case cases[] = {
        {"", "9", true},
        {R"("compatibleTemplateVersions": [])", nullptr, false},
        {R"("compatibleTemplateVersions": [])", "1", false},
        {R"("compatibleTemplateVersions": ["0"])", nullptr, true},
        {R"("compatibleTemplateVersions": ["1", 2])", "2", false},
        {R"("compatibleTemplateVersions": ["1", 2])", "1", true},
    };
    for (const Case& c : cases) {
        StateFixture f(c.descriptionFields);
        picojson::value doc = parse(R"({"path": "@DvkInstrument", "uid": "Instrument"})");
        if (c.templateVersion != nullptr)
            doc.get<picojson::object>()["templateVersion"] = picojson::value(c.templateVersion);
        Halvern::ScopedAlertCapture alerts;
        EXPECT_EQ(f.instrument->setState(doc), c.accepted) << c.descriptionFields << " " << (c.templateVersion ? c.templateVersion : "-");
        EXPECT_EQ(alerts.count(), c.accepted ? 0u : 1u);
        EXPECT_EQ(f.instrument->isLoaded(), c.accepted);
    }
}

TEST(InstrumentState, IncompatibleTemplateIsRefusedBeforeAnythingIsCleared) {
    StateFixture f(R"("compatibleTemplateVersions": ["2"])");
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(kPatch)));
    const std::string before = stateOf(in).serialize();

    picojson::value newer = parse(kPatch);
    newer.get<picojson::object>()["templateVersion"] = picojson::value("3");
    newer.get<picojson::object>()["layers"] = parse("[]");
    Halvern::ScopedAlertCapture alerts;
    EXPECT_FALSE(in.setState(newer));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message, "This preset is not compatible with this plugin version");
    EXPECT_EQ(in.getLayers().size(), 1u);
    EXPECT_TRUE(in.getModuleRegistry().contains("L1"));
    EXPECT_EQ(stateOf(in).serialize(), before);
}

TEST(InstrumentState, RefusedAndDamagedDocumentsKeepThePatch) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(kPatch)));
    const std::string before = stateOf(in).serialize();
    Halvern::ScopedAlertCapture alerts;
    // Not an object, another module's document, text that does not parse, a damaged stream.
    EXPECT_FALSE(in.setState(parse("[1, 2]")));
    EXPECT_FALSE(in.setState(parse(R"({"path": "@DvkLayer", "uid": "Instrument", "layers": []})")));
    EXPECT_FALSE(in.setState(std::string(R"({"path": "@DvkInstrument", "layers": [)")));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message.rfind("This preset could not be read: ", 0), 0u);
    EXPECT_FALSE(in.setState(std::string("x\x9c garbage that is no zlib stream")));
    EXPECT_FALSE(in.setState(parse(R"({"internalPresetPath": 12})")));
    EXPECT_EQ(stateOf(in).serialize(), before);

    // An instrument parameter array longer than the instrument's seven parameters.
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument",
        "parameters": [0.25, 0.5, 0.5, 0, 0, 0, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9]})")));
    EXPECT_FLOAT_EQ(in.getParameter(0), 0.25f);
}

// Objects that are no document of this instrument (no "uid" "Instrument"): each used to clear
// the patch and answer false, so a host restoring one got silence while the plug-in logged that
// it kept the state. Each is refused with the same modules in place and the same next save, as
// an object and as (compressed) state text.
TEST(InstrumentState, DocumentsOfNoInstrumentLeaveThePatchAsItWas) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(kPatch)));
    const std::string before = stateOf(in).serialize();
    Dvk::DvkLayer* layer = in.getLayers().getChild(0);
    ASSERT_NE(layer, nullptr);
    const std::string cases[] = {
        "{}",
        R"({"a": 1})",
        R"({"layers": []})",
        R"({"path": "@DvkInstrument", "layers": [{"path": "@DvkLayer", "uid": "L2"}]})",
        R"({"path": "@DvkInstrument", "uid": "Other", "layers": []})",
        R"({"path": "@DvkInstrument", "uid": 7, "layers": []})",
        R"({"a": ")" + std::string(1 << 20, 'x') + R"("})",
    };
    Halvern::ScopedAlertCapture alerts;
    for (const std::string& text : cases) {
        SCOPED_TRACE(text.substr(0, 80));
        std::string compressed;
        ASSERT_TRUE(Halvern::deflateStateText(text, compressed));
        EXPECT_FALSE(in.setState(parse(text)));
        EXPECT_FALSE(in.setState(text));
        EXPECT_FALSE(in.setState(compressed));
        EXPECT_EQ(in.getLayers().getChild(0), layer);
        EXPECT_TRUE(in.getModuleRegistry().contains("L1"));
        EXPECT_FALSE(in.getModuleRegistry().contains("L2"));
        EXPECT_EQ(stateOf(in).serialize(), before);
    }
    EXPECT_EQ(alerts.count(), 0u);
    EXPECT_FALSE(in.isProcessingSuspended());

    // An instrument that has read nothing yet stays so: it still writes the empty object.
    DvkInstrument* fresh = f.makeInstrument("Fresh");
    EXPECT_FALSE(fresh->setState(parse(R"({"layers": [{"path": "@DvkLayer", "uid": "L3"}]})")));
    EXPECT_FALSE(fresh->isLoaded());
    EXPECT_TRUE(stateOf(*fresh).get<picojson::object>().empty());
}

// A document the reader takes, then answers false for (here an instrument whose template test
// passes before the clear and fails inside the read): the patch as it was is put back.
class SecondThoughtsInstrument : public DvkInstrument {
public:
    using DvkInstrument::DvkInstrument;
    bool isCompatibleTemplate(const std::string& version) const override {
        if (version == "later" && ++calls == 2)
            return false;
        return DvkInstrument::isCompatibleTemplate(version);
    }
    mutable int calls = 0;
};

TEST(InstrumentState, ReadThatAnswersFalsePutsThePreviousPatchBack) {
    StateFixture f;
    auto* in = new SecondThoughtsInstrument(&f.fakeProject, &f.events, &f.description, "Second");
    f.instruments.push_back(in);
    in->start();
    ASSERT_TRUE(in->setState(parse(kPatch)));
    const std::string before = stateOf(*in).serialize();
    picojson::value refused = parse(R"({"path": "@DvkInstrument", "uid": "Instrument", "layers": []})");
    refused.get<picojson::object>()["templateVersion"] = picojson::value("later");
    Halvern::ScopedAlertCapture alerts;
    EXPECT_FALSE(in->setState(refused));
    EXPECT_EQ(stateOf(*in).serialize(), before);
    EXPECT_TRUE(in->getModuleRegistry().contains("L1"));
    EXPECT_FALSE(in->isProcessingSuspended());
}

// What a state read leaves out or cannot take is said in one log line each: a document of a
// newer version, a module state without its "parameters" list, a feedback module of an unknown
// type. A document of this version with every list in place says nothing.
TEST(InstrumentState, WhatAReadLeavesOutIsLogged) {
    struct Case {
        const char* name;
        const char* keys;  // added to the instrument document
        std::vector<std::string> said;  // parts of one line; empty: no line at all
    };
    const Case cases[] = {
        {"newer version", R"("pluginVersion": 1300, "parameters": [0.5])",
         {"state chunk", "newer version (version 1300, patch format 2; this is version 1205, patch format 2)",
          "will not be in the next save"}},
        {"newer patch format", R"("pluginVersion": 1205, "patchFormatVersion": 3, "parameters": [0.5])",
         {"state chunk", "newer version", "patch format 3"}},
        {"same version", R"("pluginVersion": 1205, "patchFormatVersion": 2, "parameters": [0.5],
            "layers": [{"path": "@DvkLayer", "uid": "L1", "parameters": [0.5]}])",
         {}},
        {"damaged parameters key", R"("parameters": [0.5],
            "layers": [{"path": "@DvkLayer", "uid": "L1", "paramfters": [0.5]}])",
         {"state chunk", "module \"@DvkLayer\" (uid \"L1\")", "no \"parameters\" list", "values are not read"}},
        {"parameters of another kind", R"("parameters": [0.5],
            "mods": [{"path": "nVel", "uid": "V", "parameters": {"a": 1}}])",
         {"state chunk", "module \"nVel\" (uid \"V\")", "no \"parameters\" list"}},
        {"unknown module", R"("parameters": [0.5], "mods": [{"path": "@NoSuchModulator", "uid": "M"}])",
         {"state chunk", "unknown module \"@NoSuchModulator\" (uid \"M\") left out"}},
        {"unknown feedback module", R"("parameters": [0.5],
            "layers": [{"path": "@DvkLayer", "uid": "L1", "parameters": [0.5],
                        "customFeedbackPlugin": {"path": "@NoSuchEffect", "uid": "F"}}])",
         {"state chunk", "unknown feedback module \"@NoSuchEffect\" of module \"@DvkLayer\" (uid \"L1\")",
          "next save will not hold it"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StateFixture f(R"("vendorVersion": 1205, "patchFormatVersion": 2)");
        Halvern::ScopedLogCapture log;
        Halvern::ScopedLogSubject subject("state chunk");
        EXPECT_TRUE(f.instrument->setState(
            parse(std::string(R"({"path": "@DvkInstrument", "uid": "Instrument", )") + c.keys + "}")));
        if (c.said.empty())
            EXPECT_TRUE(log.lines().empty()) << log.text();
        else
            EXPECT_TRUE(log.hasLineWith(c.said)) << log.text();
    }
}

// An instrument whose read fails midway (the template test inside the reader throws).
class FailingReadInstrument : public DvkInstrument {
public:
    using DvkInstrument::DvkInstrument;
    bool isCompatibleTemplate(const std::string& version) const override {
        if (version == "boom" && ++calls == 2)
            throw std::runtime_error("damaged rack");
        return DvkInstrument::isCompatibleTemplate(version);
    }
    mutable int calls = 0;
};

TEST(InstrumentState, ReadThatFailsMidwayPutsThePreviousPatchBack) {
    StateFixture f;
    auto* in = new FailingReadInstrument(&f.fakeProject, &f.events, &f.description, "Failing");
    f.instruments.push_back(in);
    in->start();
    ASSERT_TRUE(in->setState(parse(kPatch)));
    const std::string before = stateOf(*in).serialize();
    picojson::value broken = parse(R"({"path": "@DvkInstrument", "uid": "Instrument", "layers": []})");
    broken.get<picojson::object>()["templateVersion"] = picojson::value("boom");
    Halvern::ScopedAlertCapture alerts;
    EXPECT_FALSE(in->setState(broken));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error");
    EXPECT_EQ(alerts.alerts()[0].message, "This preset could not be loaded: damaged rack");
    EXPECT_EQ(stateOf(*in).serialize(), before);
    EXPECT_TRUE(in->getModuleRegistry().contains("L1"));
    EXPECT_FALSE(in->isProcessingSuspended());
}

TEST(InstrumentState, BendSettingsFromDocumentDescriptionOrLock) {
    struct Case {
        const char* descriptionFields;
        const char* keys;
        bool locked;
        int32_t up, down, steps;
        float inverse;
    };
    const Case cases[] = {
        {"", R"("pitchBendRange": 7)", false, 7, 7, 64, 1.0f / 64.0f},
        {"", R"("pitchBendRange": 7, "pitchBendRangeDown": 2)", false, 7, 2, 64, 1.0f / 64.0f},
        {"", "", false, 12, 12, 64, 1.0f / 64.0f},
        {R"("pitchBendRange": 4, "pitchBendRangeUp": 6)", "", false, 6, 4, 64, 1.0f / 64.0f},
        {"", R"("pitchBendSmoothSteps": 0)", false, 12, 12, 0, 0.0f},
        {"", R"("pitchBendRange": 7, "pitchBendSmoothSteps": 8)", true, 3, 3, 64, 1.0f / 64.0f},
    };
    for (const Case& c : cases) {
        StateFixture f(c.descriptionFields);
        DvkInstrument& in = *f.instrument;
        in.setBendLocked(c.locked);
        std::string text = R"({"path": "@DvkInstrument", "uid": "Instrument")";
        if (*c.keys != 0)
            text += std::string(", ") + c.keys;
        ASSERT_TRUE(in.setState(parse(text + "}"))) << c.keys;
        EXPECT_EQ(in.getBendUp(), c.up) << c.keys;
        EXPECT_EQ(in.getBendDown(), c.down) << c.keys;
        EXPECT_EQ(in.getBendSteps(), c.steps) << c.keys;
        EXPECT_FLOAT_EQ(in.getBendStepsInverse(), c.inverse) << c.keys;
        // Unlocked reads store the bend settings in the configuration.
        EXPECT_EQ(f.instance.config.getInt("bendUp", -1), c.locked ? -1 : c.up);
    }
}

TEST(InstrumentState, OlderPatchFormatsRaiseOneUpgradePerVersion) {
    StateFixture f(R"("patchFormatVersion": 4)");
    std::vector<int32_t> raised;
    auto sub1 = f.events.instrumentDocumentRead.subscribe([&raised](int32_t v) { raised.push_back(v); });
    ASSERT_TRUE(f.instrument->setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument"})")));
    EXPECT_EQ(raised, (std::vector<int32_t>{2, 3, 4}));
    raised.clear();
    ASSERT_TRUE(f.instrument->setState(
        parse(R"({"path": "@DvkInstrument", "uid": "Instrument", "patchFormatVersion": 5})")));
    EXPECT_TRUE(raised.empty());
}

TEST(InstrumentState, ParametersFormShortLongAndMixedDocuments) {
    StateFixture f(R"("savePresetsAsParameters": true, "saveSettingsForPanels": ["L1", "nobody", 3])");
    DvkInstrument& in = *f.instrument;
    struct Case {
        const char* params;
        std::vector<float> expected;
    };
    const Case cases[] = {
        {"[0.9, 0.8]", {0.9f, 0.8f, 0.3f, 0.4f}},                    // short: the rest to defaults
        {"[0.5, 0.6, 0.7, 0.8, 0.9, 1.0]", {0.5f, 0.6f, 0.7f, 0.8f}}, // long: extras ignored
        {"[]", {0.1f, 0.2f, 0.3f, 0.4f}},
        {R"(["x", 0.7, null])", {0.0f, 0.7f, 0.0f, 0.4f}},            // values that are no numbers are skipped
    };
    for (const Case& c : cases) {
        f.parameters.values = {0.0f, 0.0f, 0.0f, 0.0f};
        // "layers" next to "params" is not read: the document is read as the parameters form.
        ASSERT_TRUE(in.setState(parse(std::string(R"({"path": "@DvkInstrument", "layers": [{"path": "@DvkLayer",
            "uid": "X"}], "params": )") + c.params + "}")));
        EXPECT_EQ(f.parameters.values, c.expected) << c.params;
        EXPECT_EQ(in.getLayers().size(), 0u);
    }
    EXPECT_TRUE(in.isLoaded());
    // A parameters read keeps the instrument's own name.
    EXPECT_EQ(in.getUid(), "@DvInstrument");

    const picojson::value saved = stateOf(in);
    ASSERT_NE(member(saved, "params"), nullptr);
    EXPECT_EQ(member(saved, "params")->get<picojson::array>().size(), 4u);
    EXPECT_EQ(member(saved, "layers"), nullptr);
    ASSERT_NE(member(saved, "extraSettings"), nullptr);
    EXPECT_TRUE(member(saved, "extraSettings")->get<picojson::array>().empty());
    EXPECT_EQ(member(saved, "pluginVersion")->get<int64_t>(), 1);
}

// A parameters read clears the voices' state but frees none: a global module's one shared voice
// keeps running (a global effect freed of it would pass no sound), and the read's closing tick
// also ticks the global modulators, which take their parameter changes there.
TEST(InstrumentState, ParametersFormKeepsSharedVoicesAndTicksGlobalModules) {
    StateFixture f(R"("savePresetsAsParameters": true)");
    DvkInstrument& in = *f.instrument;
    Dvk::DvkEffect* gain = in.addEffect("@Gain", "G");
    Dvk::DvkModulator* velocity = in.addModulator("nVel", "V");
    ASSERT_NE(gain, nullptr);
    ASSERT_NE(velocity, nullptr);
    auto activeVoices = [](Dvk::DvkPlugin& module) {
        Halvern::ScopedVoiceReader reader(module);
        return reader.manager() != nullptr ? reader.manager()->getNumActiveVoices() : -1;
    };
    ASSERT_EQ(activeVoices(*gain), 1);
    velocity->setParameter(0, 0.0f);
    ASSERT_TRUE(velocity->peekChangedParameters().test(0));

    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "params": [0.5]})")));
    EXPECT_EQ(activeVoices(*gain), 1);
    EXPECT_FALSE(velocity->peekChangedParameters().test(0));
}

TEST(InstrumentState, OldEffectBusesGoAheadOfTheEffects) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument",
        "fxs": [{"path": "@ParallelChain", "uid": "P"}], "fxBuses": [[], []]})")));
    std::vector<std::string> uids;
    in.getEffects().forEachChild([&uids](Dvk::DvkEffect* e) { uids.push_back(e->getUid()); });
    EXPECT_EQ(uids, (std::vector<std::string>{"Bus2", "Bus1", "P"}));
    // Made like every module of the rack: started, at the kind's processing level.
    Dvk::DvkEffect* bus = in.getEffects().getChild(0);
    EXPECT_TRUE(bus->isStarted());
    EXPECT_EQ(bus->getProcessingLevel(), bus->getDefaultProcessingLevel());
}

const std::vector<std::pair<std::string, std::string>> kPack = {
    {"parameters.json", R"({"p": []})"},
    {"presets/Init.dvkp", kPatch},
    {"presets/Sub/Deep.dvkp", R"({"path": "@DvkInstrument", "uid": "Instrument", "stash": "deep"})"},
};

TEST(InstrumentState, ContentReferenceLoadsThePackPresetAndIgnoresOtherKeys) {
    StateFixture f("", &kPack);
    DvkInstrument& in = *f.instrument;
    // A started instrument's presets come from the project's first content until one is loaded.
    EXPECT_EQ(in.getCurrentContent(), f.project->getExpansion(0));
    ASSERT_TRUE(in.setState(parse(R"({"internalPresetPath": "Init.dvkp", "path": "@DvkLayer", "stash": "no"})")));
    EXPECT_EQ(in.getInternalPresetPath(), "Init.dvkp");
    EXPECT_EQ(in.getStash(), "s=1");
    EXPECT_EQ(in.getCurrentContent(), f.project->getExpansion(0));
    ASSERT_TRUE(in.loadPreset("Sub\\Deep.dvkp", f.project->getExpansion(0), false));
    EXPECT_EQ(in.getStash(), "deep");
    EXPECT_EQ(in.getCurrentPresetFile(), "Sub\\Deep.dvkp");
    // Every other read empties the content path.
    EXPECT_EQ(in.getInternalPresetPath(), "");
    EXPECT_FALSE(in.setState(parse(R"({"internalPresetPath": "Missing.dvkp"})")));
}

TEST(InstrumentState, PresetsSaveAndLoadInTheDataFolder) {
    StateFixture f("", &kPack);
    DvkInstrument& in = *f.instrument;
    ASSERT_TRUE(in.setState(parse(kPatch)));
    in.setPresetName("My/Lead: \"one\"");
    in.setStash("first");
    ASSERT_TRUE(in.savePreset());
    const std::string file = f.description.getDataFolder() + "/presets/MyLead one.dvkp";
    EXPECT_EQ(in.getCurrentPresetFile(), "MyLead one.dvkp");
    EXPECT_NE(TempFolder::read(file).find("\"first\""), std::string::npos);
    // Saving again replaces the file without a question.
    in.setStash("second");
    Halvern::ScopedAlertCapture alerts;
    ASSERT_TRUE(in.savePreset());
    EXPECT_EQ(alerts.count(), 0u);

    DvkInstrument* other = f.makeInstrument("Other");
    ASSERT_TRUE(other->loadPreset("MyLead one.dvkp", f.project->getUserContent(), false));
    EXPECT_EQ(other->getStash(), "second");
    EXPECT_EQ(other->getLayers().size(), 1u);

    // A missing preset changes nothing but the current file and content.
    EXPECT_FALSE(other->loadPreset("Nope.dvkp", f.project->getUserContent(), false));
    EXPECT_EQ(other->getStash(), "second");
    EXPECT_EQ(other->getCurrentPresetFile(), "Nope.dvkp");

    // The parameters form saved under the preset name followed by "-params".
    f.parameters.values = {0.25f, 0.5f, 0.75f, 1.0f};
    ASSERT_TRUE(in.saveParamsState());
    const picojson::value params = parse(TempFolder::read(f.description.getDataFolder() + "/presets/MyLead one-params.dvkp"));
    ASSERT_NE(member(params, "params"), nullptr);
    EXPECT_EQ(member(params, "params")->get<picojson::array>().size(), 4u);
}

// Without a data folder on disk there is no user content to write into: the parameters form
// goes to the project's first content (here a data pack that is a folder).
TEST(InstrumentState, ParamsStateGoesToTheFirstContentWithoutAUserFolder) {
    class NoDataFolder : public ProjectEnvironmentStub {
    public:
        using ProjectEnvironmentStub::ProjectEnvironmentStub;
        std::string getDataFolder() const override { return missing; }
        std::string missing;
    };
    StateFixture f;
    TempFolder pack("zorv-folder-pack");
    pack.write("data.dvkz/parameters.json", "[]");
    NoDataFolder environment(f.descriptionText);
    environment.missing = pack.file("no-such-folder");
    Halvern::ScopedAlertCapture alerts;
    Dvk::DvkProject project(&environment);
    project.loadProject(pack.file("data.dvkz"));
    ASSERT_EQ(project.getUserContent()->getFileSystem(), nullptr);
    auto* in = new DvkInstrument(&project, &f.events, &f.description, "@DvInstrument");
    in->setEngineParameters(&f.parameters);
    in->start();
    ASSERT_TRUE(in->setState(parse(kPatch)));
    in->setPresetName("Lead");
    EXPECT_TRUE(in->saveParamsState());
    const picojson::value params = parse(TempFolder::read(pack.file("data.dvkz/presets/Lead-params.dvkp")));
    EXPECT_NE(member(params, "params"), nullptr);
    EXPECT_FALSE(std::filesystem::exists(pack.file("no-such-folder")));
    in->dispose();
}

} // namespace
} // namespace zorv::test

namespace zorv::test::ZORV_TEST_FILE {
namespace {

// After a document read every module inside the layers gets its voices, and the links a
// modulator saved are re-created once all modules exist: the instrument reaches both through
// plain module pointers, so the layer and the modulator must answer them as containers and
// modulators.
TEST(InstrumentState, ReadGivesModulesInsideLayersTheirVoicesAndModulatorsTheirLinks) {
    StateFixture f;
    DvkInstrument& in = *f.instrument;
    in.makePrimary(true);  // the primary instrument answers the modulators' link requests
    ASSERT_TRUE(in.setState(parse(R"({"path": "@DvkInstrument", "uid": "Instrument",
        "layers": [{"path": "@DvkLayer", "uid": "L1", "oscs": [{"path": "@SCycle", "uid": "O1"}]}],
        "mods": [{"path": "nVel", "uid": "V", "links": [{"uid": "O1", "p": 5, "s": 0}]}]})")));
    ASSERT_EQ(in.getLayers().size(), 1u);
    Dvk::DvkLayer* layer = in.getLayers().findChild("L1");
    ASSERT_NE(layer, nullptr);
    Dvk::DvkOsc* osc = layer->getOscs().findChild("O1");
    ASSERT_NE(osc, nullptr);
    EXPECT_NE(osc->getCurrentVoiceManager(), nullptr);
    auto* modulator = in.getModulators().findChild("V");
    ASSERT_NE(modulator, nullptr);
    ASSERT_EQ(modulator->getNumLinks(), 1);
    EXPECT_EQ(modulator->getLinks().getLinkUid(0), "O1");
}

} // namespace
} // namespace zorv::test
