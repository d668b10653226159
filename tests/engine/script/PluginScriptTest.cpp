// The global `plugin` object of a real engine instance: its members and their types, read-only
// properties, look-ups, module ids, presets and quick slots, MIDI requests and scripts run in
// the other instances of the same product.

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Alerts.h"
#include "framework/core/Configuration.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using ScriptTest::expectScriptCases;

// A description of the test pack's product, or of another product ("Other Synth", "ZrvO"), with
// or without MIDI output.
std::string productDescription(bool otherProduct, bool midiOut, const std::string& extraFields = "") {
    std::string text = engineTestDescription(true, false);
    if (otherProduct) {
        // Both the product name and its id are replaced, wherever they occur, because either one
        // left behind would still point to the first product.
        for (const std::string& field : {std::string("Zorv Synth"), std::string("ZrvT")}) {
            // The search goes on one character after the last match, inside the new text. This
            // ends because neither replacement contains the text it replaces.
            for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1))
                text.replace(at, field.size(), field == "ZrvT" ? "ZrvO" : "Other Synth");
        }
    }
    // The fields go in just before the last closing brace, so extraFields must be empty or start
    // with a comma for the text to remain valid JSON.
    text.insert(text.rfind('}'), (midiOut ? R"(, "hasMidiOut": true)" : R"(, "hasMidiOut": false)") + extraFields);
    return text;
}

// Engines over one pack and one fake host; each is opened (project, scripts, instrument) and
// closed at the end.
class PluginScriptTest : public ::testing::Test {
protected:
    // Keeps an engine together with the two descriptions it was given as plain pointers, so that
    // they outlive it. The engine pointer does not own: effClose deletes the engine, and the
    // pointer is null from then on.
    struct Instance {
        std::unique_ptr<Halvern::JsonPluginDescription> description;
        std::unique_ptr<Halvern::JsonParametersDescription> parameters;
        EngineTestProduct* engine = nullptr;
    };

    void SetUp() override {
        // Does nothing when the folder already exists, so each test may call it.
        std::filesystem::create_directories(Halvern::productDataFolder("Brannoway", "Zorv Synth"));
    }
    void TearDown() override {
        // Passing the stored pointer by reference lets close() clear it. The vector itself does
        // not change, so the loop stays valid.
        for (Instance& instance : instances)
            close(instance.engine);
    }

    // Builds the descriptions, makes an engine from them and, unless opening is false, opens it as
    // a host would. The fixture closes whatever the test leaves open.
    EngineTestProduct* open(bool otherProduct = false, bool midiOut = false, const std::string& extraFields = "",
                            bool opening = true) {
        Instance instance;
        // Both descriptions live on the heap, so their addresses stay the same when the Instance
        // is moved into the vector or the vector grows.
        instance.description =
            std::make_unique<Halvern::JsonPluginDescription>(productDescription(otherProduct, midiOut, extraFields));
        instance.parameters = std::make_unique<Halvern::JsonParametersDescription>();
        instance.parameters->setState(std::string(kEngineTestParameters));
        // No smart pointer holds the engine, because closing it deletes it. It receives the
        // address of "now", the fixture's own clock value, not the real time.
        instance.engine =
            new EngineTestProduct(pack.dataFolder(), instance.description.get(), instance.parameters.get(), &now);
        // Set before effOpen so that scripts run during opening can already read it.
        instance.engine->setVersionText("3.4.1205");
        // An engine that is not opened has no script context, a state that the test of
        // runOnAllInstances needs.
        if (opening)
            dispatch(instance.engine, effOpen);
        instances.push_back(std::move(instance));
        return instances.back().engine;
    }
    // Closes (and so deletes) an engine; nothing for one already closed.
    void close(EngineTestProduct*& engine) {
        // The copy is needed because the parameter may refer to the very entry that the loop below
        // sets to null.
        EngineTestProduct* closing = engine;
        if (closing == nullptr)
            return;
        // Clearing the stored pointer keeps TearDown from closing the same engine a second time.
        for (Instance& instance : instances)
            if (instance.engine == closing)
                instance.engine = nullptr;
        // The caller's variable is cleared too, before the engine is deleted.
        engine = nullptr;
        dispatch(closing, effClose);
    }
    // Goes through the function pointer of the AEffect, the way a host reaches a plug-in; the
    // arguments these tests do not need are zero or null.
    static VstIntPtr dispatch(EngineTestProduct* engine, VstInt32 opcode, VstIntPtr value = 0) {
        AEffect* effect = engine->getAeffect();
        return effect->dispatcher(effect, opcode, 0, value, nullptr, 0.0f);
    }

    // String(result) of the global function `name` called with the texts as arguments, or
    // String(error): names and ids reach scripts as arguments, never inside script text.
    static std::string call(EngineTestProduct* engine, const char* name, std::initializer_list<std::string> arguments) {
        duk_context* ctx = engine->getContext();
        // The function goes on the stack first and its arguments after it, the order duk_pcall
        // expects.
        duk_get_global_string(ctx, name);
        // The length is passed along, so quotes, backslashes and even zero bytes arrive unchanged.
        for (const std::string& argument : arguments)
            duk_push_lstring(ctx, argument.data(), argument.size());
        // The protected call replaces the function and its arguments with one value, either the
        // result or the error, so both cases continue in the same way.
        duk_pcall(ctx, static_cast<duk_idx_t>(arguments.size()));
        // Copied into a std::string before the pop, because the returned characters belong to the
        // value on the stack.
        std::string text = duk_safe_to_string(ctx, -1);
        duk_pop(ctx);
        return text;
    }

    FakeVstHost host;
    EngineTestPack pack;
    EngineTestProduct::Clock::time_point now{};
    std::vector<Instance> instances;
};

constexpr const char* kReadOnly = "TypeError: Property does not have getter or setter.";

TEST_F(PluginScriptTest, MembersHaveTheirTypesAndReadOnlyPropertiesRefuseAssignment) {
    // Collects alerts raised during the test; the loop at the end turns each one into a failure.
    Halvern::ScopedAlertCapture alerts;
    EngineTestProduct* engine = open();
    duk_context* ctx = engine->getContext();
    const std::string dataFolder = pack.dataFolder();
    // The first case filters a list of names down to those that are not functions, so a failure
    // says which ones are missing. The cases share one context, and later ones read what earlier
    // ones set. Indexes outside the parameter list give an empty name and -1 steps. An
    // oversampling of 9 is limited to 4, while 0 and 1 are kept. The bend ranges are also written
    // to the configuration, where they are read back as texts.
    expectScriptCases(ctx, {
        {"['getParameterName', 'getParameterDisplay', 'getParameterNumSteps', 'getParameter',"
         " 'setParameter',"
         " 'setParameterAutomated', 'enableParameterAutomation', 'isParameterAutomationEnabled', 'loadUserPreset',"
         " 'saveUserPreset', 'loadQuickSlotPreset', 'saveQuickSlotPreset', 'getQuickSlotPresetName',"
         " 'randomizePreset', 'getConfigurationProperty', 'setConfigurationProperty', 'writeConfiguration',"
         " 'getPluginDescriptionProperty', 'getVersion', 'getModule', 'getModulator', 'getOscillator', 'getEffect',"
         " 'getMidiPlayer', 'getLayer', 'findModules', 'removeModule', 'getExpansion', 'getExpansionById',"
         " 'getUserInstrument', 'reloadUserInstruments', 'createFilesystem', 'destroyFilesystem', 'getRemoteFile',"
         " 'sendMidiCC', 'sendNoteOn', 'runOnAllInstances', 'createTimer']"
         ".filter(function (n) { return typeof plugin[n] !== 'function'; }).join()",
         ""},
        // createTimer comes from the context owner's prototype, below the engine's.
        {"Object.getPrototypeOf(Object.getPrototypeOf(plugin)).hasOwnProperty('createTimer')", "true"},
        {"plugin.wantParametersNotifications", "false"},
        {"[plugin.version, plugin.getVersion(), plugin.isTessaform].join()", "3.4.1205,3.4.1205,false"},
        {"plugin.installDirectory", dataFolder},
        {"typeof plugin.updateServer", "string"},
        {"plugin.getRemoteFile('https://example.invalid/file')", ""},
        {"[plugin.getParameterName(0), plugin.getParameterName(-1), plugin.getParameterName(3)].join('|')",
         "Level||"},
        {"[plugin.getParameterNumSteps(-1), plugin.getParameterNumSteps(3)].join()", "-1,-1"},
        {"typeof plugin.getParameterStepCount", "undefined"},
        {"typeof plugin.getParameterDisplay(0, 0.5)", "string"},
        {"(plugin.setParameter(0, 0.25), plugin.getParameter(0))", "0.25"},
        {"[plugin.isParameterAutomationEnabled(0), plugin.isParameterAutomationEnabled(2)].join()", "true,false"},
        {"plugin.enableParameterAutomation(2, true)", "undefined"},
        {"(plugin.wantParametersNotifications = true, plugin.wantParametersNotifications)", "true"},
        {"plugin.programName", "Init"},
        {"(plugin.programName = 'Lead', plugin.programName)", "Lead"},
        {"(plugin.tags = ['warm', 'pad'], plugin.tags.join())", "warm,pad"},
        {"(plugin.stash = 'kept', plugin.stash)", "kept"},
        {"[plugin.instrument.stash, plugin.instrument.tags.join()].join('|')", "kept|warm,pad"},
        {"(plugin.oversampling = 9, plugin.oversampling)", "4"},
        {"(plugin.oversampling = 1, plugin.oversampling)", "1"},
        {"(plugin.oversampling = 0, plugin.oversampling)", "0"},
        // Configuration texts; a number is answered as its text.
        {"(plugin.setConfigurationProperty('skin', 'dark'), plugin.getConfigurationProperty('skin', 'x'))", "dark"},
        {"plugin.getConfigurationProperty('no such key', 'fallback')", "fallback"},
        {"(plugin.bendRangeUp = 7, plugin.bendRangeDown = 5, [plugin.bendRangeUp, plugin.bendRangeDown].join())",
         "7,5"},
        {"[plugin.getConfigurationProperty('bendUp', ''), plugin.getConfigurationProperty('bendDown', '')].join()",
         "7,5"},
        {"[plugin.getPluginDescriptionProperty('vstid', ''), plugin.getPluginDescriptionProperty('nope', 'd')].join()",
         "ZrvT,d"},
        // Objects of the project.
        {"plugin.instrument.project === plugin.project", "true"},
        {"plugin.numExpansions > 0", "true"},
        {"[plugin.getExpansion(-1), plugin.getExpansion(plugin.numExpansions), plugin.getExpansionById('NONE')]"
         ".join()",
         ",,"},
        {"plugin.getExpansion(0) !== null", "true"},
        {"'[' + plugin.getUserInstrument(-1) + plugin.getUserInstrument(plugin.numUserInstruments) + ']'", "[]"},
        // Read-only properties and argument types.
        {"plugin.version = 'x'", kReadOnly},
        {"plugin.installDirectory = 'x'", kReadOnly},
        {"plugin.updateServer = 'x'", kReadOnly},
        {"plugin.isTessaform = true", kReadOnly},
        {"plugin.project = null", kReadOnly},
        {"plugin.instrument = null", kReadOnly},
        {"plugin.numExpansions = 1", kReadOnly},
        {"plugin.numUserInstruments = 1", kReadOnly},
        {"plugin.getParameterName('0')", "TypeError: Argument 0: expected int32_t, got string"},
        {"plugin.getModule(1)", "TypeError: Argument 0: expected std::string, got number"},
        {"plugin.sendNoteOn(0, '60', 100)", "TypeError: Argument 1: expected uint8_t, got string"},
        {"plugin.runOnAllInstances('1', 'x')", "TypeError: Argument 1: expected int32_t, got string"},
        {"plugin.tags = 'x'", "TypeError: Argument 0: expected array, got string"},
    });
    // What scripts set on "plugin" must have arrived in the instrument itself.
    Dvk::DvkInstrument* instrument = engine->getInstrument();
    ASSERT_NE(instrument, nullptr);
    EXPECT_EQ(instrument->getPresetName(), "Lead");
    EXPECT_EQ(instrument->getTags(), (std::vector<std::string>{"warm", "pad"}));
    EXPECT_EQ(instrument->getBendUp(), 7);
    // The list's "cba" flag changed; the engine's automatable answers are a snapshot taken when
    // a preset was bound and follow it from the next preset on.
    Dvk::ParametersDefinition& definition = engine->getProject()->getParametersDefinition();
    // The qualified name calls the base class's own version, which reads the flag in the list and
    // not the snapshot.
    EXPECT_TRUE(definition.Halvern::JsonParametersDescription::canBeAutomated(2));
    // Reports every alert with its text, which says more than a wrong count would.
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        ADD_FAILURE() << alert.title << ": " << alert.message;
}

// A fresh context (a new project) starts with notifications off again.
TEST_F(PluginScriptTest, AScriptWithoutAnInstrumentGetsNothingAndNoError) {
    Halvern::ScopedAlertCapture alerts;
    // This script runs while the engine is opening, when there is no instrument yet. It reads
    // first, keeping the answers in "before", and then writes, to show that neither raises an
    // error.
    EngineTestPack early(R"(
        var before = [plugin.instrument, plugin.programName, plugin.stash, plugin.tags.length, plugin.bendRangeUp,
                      plugin.getModule('layer1'), plugin.findModules('*').length].join('|');
        plugin.programName = 'x'; plugin.stash = 'y'; plugin.bendRangeUp = 9; plugin.saveUserPreset('early');
    )");
    Halvern::JsonPluginDescription description(productDescription(false, false));
    Halvern::JsonParametersDescription parameters;
    parameters.setState(std::string(kEngineTestParameters));
    // Made by hand because it needs its own pack; it is not in "instances", so the test has to
    // close it itself.
    auto* engine = new EngineTestProduct(early.dataFolder(), &description, &parameters, &now);
    dispatch(engine, effOpen);
    // join() turns null into an empty text, so the seven answers are: no instrument, empty name,
    // empty stash, 0 tags, bend range 0, no module, 0 modules found.
    EXPECT_EQ(engine->evaluate("before"), "|||0|0||0");
    EXPECT_FALSE(std::filesystem::exists(early.folder.file("presets/early.dvkp")));
    EXPECT_TRUE(alerts.alerts().empty());
    // Closed before the local descriptions it points to are destroyed.
    dispatch(engine, effClose);
}

TEST_F(PluginScriptTest, LookUpsFindModulesOfTheirKindByExactUid) {
    EngineTestProduct* engine = open();
    // kinds() answers one digit for each look-up, in the order module, modulator, oscillator,
    // effect, MIDI player, layer. For example, "101000" is a module that is found as an oscillator
    // and as nothing else.
    engine->evaluate(R"(
        plugin.instrument.addOscillator('@SCycle', 'Osc', 'layer1');
        plugin.instrument.addModulator('nVel', 'Vel', '');
        function kinds(id) {
            var p = plugin;
            return [p.getModule(id), p.getModulator(id), p.getOscillator(id), p.getEffect(id), p.getMidiPlayer(id),
                    p.getLayer(id)].map(function (m) { return m === null ? '0' : '1'; }).join('');
        }
        function uidOf(id) { var m = plugin.getModule(id); return m === null ? 'null' : m.uid; }
    )");
    // Besides one uid of each of three kinds, the list holds near misses: different case, a
    // trailing space, an empty text and an id full of script punctuation. None of these may match.
    const struct {
        std::string id;
        const char* kinds;
    } cases[] = {
        {"layer1", "100001"}, {"Osc", "101000"}, {"Vel", "110000"},  {"Layer1", "000000"},
        {"layer1 ", "000000"}, {"", "000000"},   {"Nobody", "000000"}, {"\"); throw 1; (\"", "000000"},
    };
    // The id is passed as an argument, so the one with quotes is just an unknown name and raises
    // no error.
    for (const auto& c : cases)
        EXPECT_EQ(call(engine, "kinds", {c.id}), c.kinds) << "id '" << c.id << "'";
    // Confirms that the module found is the one asked for, which the digits alone do not show.
    EXPECT_EQ(call(engine, "uidOf", {"Osc"}), "Osc");
}

TEST_F(PluginScriptTest, FindModulesMatchesSuffixesExactUidsOrEverything) {
    EngineTestProduct* engine = open();
    // The four uids share parts of their text: three end in "Env", and "Envelope" only starts with
    // it.
    engine->evaluate(R"(
        ['AmpEnv', 'FilterEnv', 'Env', 'Envelope'].forEach(function (id) {
            plugin.instrument.addModulator('nVel', id, '');
        });
        function find(pattern) { return plugin.findModules(pattern).join(); }
    )");
    // The expected answer for "*" is built from the registry in its own order, so it also covers
    // modules that this test did not add.
    std::string every;
    for (const auto& entry : engine->getInstrument()->getModuleRegistry().getEntries())
        every += (every.empty() ? "" : ",") + entry.first;
    // "*Env" has four characters, so the three-character uid "Env" is left out. "*nv" has three,
    // so "Env" is long enough and matches. An empty pattern finds nothing, unlike "*".
    const struct {
        std::string pattern;
        std::string uids;
    } cases[] = {
        {"*Env", "AmpEnv,FilterEnv"},  // key order; "Env" is shorter than the pattern
        {"*nv", "AmpEnv,Env,FilterEnv"},
        {"Env", "Env"},
        {"env", ""},
        {"*", every},
        {"*AVeryLongSuffixThatNoUidHas", ""},
        {"", ""},
        {"Env*", ""},  // a "*" elsewhere is a plain character
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(engine, "find", {c.pattern}), c.uids) << "pattern '" << c.pattern << "'";
    // Makes sure that the "*" case did not simply compare two empty texts.
    EXPECT_NE(every.find("layer1"), std::string::npos);
}

TEST_F(PluginScriptTest, ModulesAreAddedAndRemovedByUid) {
    EngineTestProduct* engine = open();
    // add() returns the uid the module really received, which may differ from the one requested.
    engine->evaluate(R"(
        function add(id) { var m = plugin.instrument.addEffect('@FxBus', id, ''); return m === null ? 'null' : m.uid; }
        function remove(id) { plugin.removeModule(id); return String(plugin.getModule(id)); }
    )");
    EXPECT_EQ(call(engine, "add", {"Bus"}), "Bus");
    // A uid already taken is not refused here: the new effect gets an underscore at the end.
    EXPECT_EQ(call(engine, "add", {"Bus"}), "Bus_");
    EXPECT_EQ(call(engine, "remove", {"Bus"}), "null");
    // Removing an unknown uid passes without an error.
    EXPECT_EQ(call(engine, "remove", {"Nobody"}), "null");
    Dvk::DvkInstrument* instrument = engine->getInstrument();
    EXPECT_FALSE(instrument->getModuleRegistry().contains("Bus"));
    EXPECT_TRUE(instrument->getModuleRegistry().contains("Bus_"));
    // Of the two effects added, only "Bus_" is left.
    EXPECT_EQ(instrument->getEffects().size(), 1u);
}

TEST_F(PluginScriptTest, LayerPolyphonyIsClampedToOneAndTheProjectMaximum) {
    EngineTestProduct* engine = open();
    const int32_t maximum = engine->getProject()->getMaxPolyphony();
    // The case that stores 5 unchanged needs a maximum above 5.
    ASSERT_GT(maximum, 5);
    // call() passes only texts, so the function converts its argument with Number() before
    // assigning it.
    engine->evaluate("function poly(v) { var l = plugin.getLayer('layer1'); l.polyphony = Number(v); return l.polyphony; }");
    // Covers both limits and their neighbours: 0 and -3 become 1, while one above the maximum and
    // the largest 32-bit value become the maximum. The values are strings because two of them are
    // computed at run time.
    const struct {
        std::string value;
        int32_t stored;
    } cases[] = {{"0", 1}, {"-3", 1}, {"1", 1}, {"5", 5}, {std::to_string(maximum), maximum},
                 {std::to_string(maximum + 1), maximum}, {"2147483647", maximum}};
    for (const auto& c : cases)
        EXPECT_EQ(call(engine, "poly", {c.value}), std::to_string(c.stored)) << c.value;
}

TEST_F(PluginScriptTest, SaveUserPresetWritesUnderTheDataFoldersPresets) {
    Halvern::ScopedAlertCapture alerts;
    EngineTestProduct* engine = open();
    const std::string presets = pack.folder.file("presets");
    // save() returns the program name after saving, which shows that a preset saved under a new
    // name also becomes the current one.
    engine->evaluate("plugin.stash = 'saved'; function save(name) { plugin.saveUserPreset(name); return plugin.programName; }");
    EXPECT_EQ(call(engine, "save", {"My Lead"}), "My Lead");
    EXPECT_TRUE(std::filesystem::exists(presets + "/My Lead.dvkp"));
    // The stash text must be in the file, so the preset holds the script's data and not just a
    // name.
    EXPECT_NE(TempFolder::read(presets + "/My Lead.dvkp").find("saved"), std::string::npos);
    // And it loads back from the user content.
    EXPECT_EQ(engine->evaluate("plugin.stash = 'other'; plugin.loadUserPreset('My Lead.dvkp'); plugin.stash"), "saved");
    // An empty name saves under the current preset name.
    engine->getInstrument()->setPresetName("Current");
    EXPECT_EQ(call(engine, "save", {""}), "Current");
    EXPECT_TRUE(std::filesystem::exists(presets + "/Current.dvkp"));
    // Folder parts of a name never lead out of the presets folder.
    call(engine, "save", {"../../escape"});
    // From the presets folder, one ".." leads to the pack folder and two lead to its parent; both
    // places are checked.
    EXPECT_FALSE(std::filesystem::exists(pack.folder.file("escape.dvkp")));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(pack.folder.path()).parent_path() / "escape.dvkp"));
    // Looks through the whole pack folder: any file with "escape" in its name must lie directly in
    // the presets folder.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(pack.folder.path())) {
        if (entry.path().filename().string().find("escape") != std::string::npos) {
            EXPECT_EQ(entry.path().parent_path().string(), presets) << entry.path();
        }
    }
    EXPECT_TRUE(alerts.alerts().empty());
}

TEST_F(PluginScriptTest, QuickSlotsKeepTheNameAndStateInTheConfiguration) {
    EngineTestProduct* engine = open();
    Halvern::Configuration* config = engine->getConfiguration();
    ASSERT_NE(config, nullptr);
    // An unused slot answers an empty name. Slot A is saved with the stash "first", the stash is
    // then changed, and loading the slot brings "first" back. Slot B stays empty throughout, so
    // slots do not share their contents.
    expectScriptCases(engine->getContext(), {
        {"plugin.getQuickSlotPresetName('slot A')", ""},
        {"(plugin.stash = 'first', plugin.programName = 'Bright', plugin.saveQuickSlotPreset('slot A'),"
         " plugin.getQuickSlotPresetName('slot A'))",
         "Bright"},
        {"(plugin.stash = 'changed', plugin.loadQuickSlotPreset('slot A'), plugin.stash)", "first"},
        {"plugin.getQuickSlotPresetName('slot B')", ""},
    });
    // The preset's state is stored under the slot's name followed by ".state".
    EXPECT_FALSE(config->getString("slot A.state", "").empty());
}

TEST_F(PluginScriptTest, InstrumentTuningAndBendSettersReachTheInstrumentAndTheConfiguration) {
    EngineTestProduct* engine = open();
    Dvk::DvkInstrument* instrument = engine->getInstrument();
    // The configuration outlives this engine in the process's data folder: it is put back at the
    // end, so engines made later in the same process keep concert pitch.
    Halvern::Configuration* config = engine->getConfiguration();
    ASSERT_NE(config, nullptr);
    // Taken before any setter runs, so that it holds the values to put back.
    picojson::value before;
    config->getState(before);
    int tuningEvents = 0;
    // The subscription lasts as long as this object. It is declared after the counter it refers
    // to, so it ends first.
    Halvern::ScopedCallbackID counted =
        engine->getPluginEvents()->tuningChanged.subscribe([&](Dvk::DvkInstrument*) { ++tuningEvents; });
    // The tuning name expected after the failed load is read while the table is being built,
    // before any case runs; a path that does not exist must therefore leave the old name. An empty
    // path selects equal temperament instead of failing.
    expectScriptCases(engine->getContext(), {
        {"(plugin.instrument.tuningBaseNote = 60, plugin.instrument.tuningBaseNote)", "60"},
        {"(plugin.instrument.tuningBaseFrequency = 432, plugin.instrument.tuningBaseFrequency)", "432"},
        {"(plugin.instrument.tuningScale = '/no/such/scale.scl', plugin.instrument.tuningScale)",
         instrument->getTuning().getName()},
        {"(plugin.instrument.tuningScale = '', plugin.instrument.tuningScale)", "Equal Temperament"},
        {"(plugin.instrument.tuningLocked = true, plugin.instrument.tuningLocked)", "true"},
        {"(plugin.instrument.masterFineTune = 0.5, plugin.instrument.masterFineTune)", "0.5"},
        {"(plugin.instrument.bendUp = 12, plugin.instrument.bendDown = 2, plugin.instrument.bendLocked = true,"
         " [plugin.instrument.bendUp, plugin.instrument.bendDown, plugin.instrument.bendLocked].join())",
         "12,2,true"},
        {"(plugin.instrument.bendSteps = 4, plugin.instrument.bendSteps)", "4"},
        {"plugin.instrument.tuningDescription = 'x'", kReadOnly},
        {"plugin.instrument.currentPresetSourceProject = 'x'", kReadOnly},
        {"plugin.instrument.currentPresetExpansion = null", kReadOnly},
        {"typeof plugin.instrument.currentPresetSourceProject", "string"},
        {"plugin.instrument.currentPresetExpansion === plugin.getExpansion(0)", "true"},
        {"plugin.instrument.tuningBaseNote = '60'", "TypeError: Argument 0: expected int32_t, got string"},
    });
    EXPECT_EQ(tuningEvents, 3) << "base note, base frequency and the equal temperament; not the failed load";
    // Four steps give an inverse of 1/4.
    EXPECT_FLOAT_EQ(instrument->getBendStepsInverse(), 0.25f);
    // Zero steps must give an inverse of 0 and not a division by zero.
    engine->evaluate("plugin.instrument.bendSteps = 0");
    EXPECT_EQ(instrument->getBendStepsInverse(), 0.0f);
    // The default passed to each getter differs from the expected value, so a key that was never
    // written cannot pass.
    EXPECT_EQ(config->getInt("tuningBaseNote", 0), 60);
    EXPECT_FLOAT_EQ(config->getFloat("tuningBaseFrequency", 0.0f), 432.0f);
    EXPECT_TRUE(config->getBool("tuningLocked", false));
    EXPECT_FLOAT_EQ(config->getFloat("masterFineTune", 0.0f), 0.5f);
    EXPECT_EQ(config->getInt("bendUp", 0), 12);
    EXPECT_EQ(config->getInt("bendDown", 0), 2);
    EXPECT_TRUE(config->getBool("bendLocked", false));
    // The default "?" tells a stored empty text apart from a missing key.
    EXPECT_EQ(config->getString("tuningScale", "?"), "");
    // Restored in memory and then saved, so that the file on disk has the old values again too.
    config->setState(before);
    EXPECT_TRUE(config->save());
}

TEST_F(PluginScriptTest, InstrumentSavesItsParameterSnapshotAsAUserPreset) {
    EngineTestProduct* engine = open();
    // The colon and the quotes in the program name are left out of the file name, which becomes
    // "Pad Wide-params".
    engine->evaluate("plugin.programName = 'Pad: \"Wide\"'; plugin.instrument.saveParamsState()");
    const std::string file = pack.folder.file("presets/Pad Wide-params.dvkp");
    // Stops the test here if there is no file, since the next check reads it.
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(TempFolder::read(file).find("\"params\""), std::string::npos);
}

TEST_F(PluginScriptTest, SendNoteOnAndMidiCcReachTheNextBlockAndTheHost) {
    // The second argument turns MIDI output on; without it the requests below would have no
    // effect.
    EngineTestProduct* engine = open(false, true);
    // Switches processing on, as a host does before it asks for audio.
    dispatch(engine, effMainsChanged, 1);
    // Some values are too large for MIDI. 200 arrives as 200 - 128 = 72, and channel 17 as 17 - 16
    // = 1, counted from 0.
    engine->evaluate("plugin.sendNoteOn(0, 60, 100); plugin.sendMidiCC(1, 7, 200); plugin.sendNoteOn(17, 188, 1)");
    EXPECT_FALSE(engine->getKeyboardState()->isKeyDown(60)) << "queued, not played at once";
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    // The queued requests are handled as part of this block: they go to the host and also to the
    // engine's own keyboard state.
    engine->processReplacing(nullptr, outputs, 64);
    std::vector<std::vector<uint8_t>> sent;
    // Only the first three bytes of each event are compared, which is the length of these
    // messages.
    for (const FakeVstHost::ReceivedEvent& event : host.receivedEvents())
        sent.push_back(std::vector<uint8_t>(event.bytes.begin(), event.bytes.begin() + 3));
    // Every byte is masked to 7 bits: channel 17 is channel 1, note 188 is note 60.
    EXPECT_EQ(sent, (std::vector<std::vector<uint8_t>>{{0x90, 60, 100}, {0xB1, 7, 72}, {0x91, 60, 1}}));
    EXPECT_TRUE(engine->getKeyboardState()->isKeyDown(60));
}

TEST_F(PluginScriptTest, MidiRequestsWithoutMidiOutputDoNothing) {
    // Opened with the default of no MIDI output; the requests are the same kind as in the test
    // before.
    EngineTestProduct* engine = open();
    // The final 'ok' is reached only if neither call throws.
    EXPECT_EQ(engine->evaluate("plugin.sendNoteOn(0, 60, 100); plugin.sendMidiCC(0, 1, 1); 'ok'"), "ok");
    std::vector<float> left(64), right(64);
    float* outputs[] = {left.data(), right.data()};
    // A block is processed so that anything queued would have had its chance to appear.
    engine->processReplacing(nullptr, outputs, 64);
    EXPECT_TRUE(host.receivedEvents().empty());
    EXPECT_FALSE(engine->getKeyboardState()->isKeyDown(60));
}

TEST_F(PluginScriptTest, RunOnAllInstancesReachesOnlyLiveInstancesOfTheSameProduct) {
    // Two engines of one product and one of another. Each defines its own "who", so an answer
    // shows which context the code ran in.
    EngineTestProduct* first = open();
    EngineTestProduct* second = open();
    EngineTestProduct* other = open(true);
    first->evaluate("var who = 'first'");
    second->evaluate("var who = 'second'");
    other->evaluate("var who = 'other'");
    // The mode arrives as text and is converted with Number(). JSON.stringify keeps the order and
    // the quotes of the answers visible.
    const std::string run = "function run(code, mode) { return JSON.stringify(plugin.runOnAllInstances(code, Number(mode))); }"
                            "function runSorted(code) { return JSON.stringify(plugin.runOnAllInstances(code, 0).sort()); }";
    for (EngineTestProduct* engine : {first, second, other})
        engine->evaluate(run);

    // Mode 0 asks only the other instances, 1 adds the caller ahead of them here, and 2 adds the
    // caller at the end. An unknown mode such as 7 behaves like 0.
    EXPECT_EQ(call(first, "run", {"who", "0"}), R"(["second"])");
    EXPECT_EQ(call(first, "run", {"who", "1"}), R"(["first","second"])");
    EXPECT_EQ(call(first, "run", {"who", "2"}), R"(["second","first"])");
    EXPECT_EQ(call(first, "run", {"who", "7"}), R"(["second"])");
    EXPECT_EQ(call(second, "run", {"who", "2"}), R"(["first","second"])");
    EXPECT_EQ(call(other, "run", {"who", "1"}), R"(["other"])");
    // The code runs in the other instance's own context.
    EXPECT_EQ(call(first, "run", {"var touched = who; touched", "0"}), R"(["second"])");
    // Mode 0 left out the caller, so the new variable exists in the second instance alone.
    EXPECT_EQ(second->evaluate("typeof touched"), "string");
    EXPECT_EQ(first->evaluate("typeof touched"), "undefined");
    EXPECT_EQ(other->evaluate("typeof touched"), "undefined");

    // A live instance without a script context (made, not opened yet) gives the code back.
    EngineTestProduct* unopened = open(false, false, "", false);
    // The unopened engine returns the code "who" itself, not a value. The answers are sorted
    // because their order is not what is checked here.
    EXPECT_EQ(call(first, "runSorted", {"who"}), R"(["second","who"])");
    // A closed (and so deleted) instance is no longer live.
    close(second);
    // Closing removes only that instance; the unopened one still returns the code.
    EXPECT_EQ(call(first, "run", {"who", "1"}), R"(["first","who"])");
    close(unopened);
    EXPECT_EQ(call(first, "run", {"who", "1"}), R"(["first"])");
    // With no other instance of its product, the answer is an empty list and not an error.
    EXPECT_EQ(call(other, "run", {"who", "0"}), "[]");
}

TEST_F(PluginScriptTest, ATextHandedToAScriptCallbackArrivesAsItIs) {
    EngineTestProduct* engine = open();
    // If this text were pasted between quotes in script code, it would close the string and push a
    // second entry.
    const std::string text = "pad'); pads.push('injected'); ('\"\\";
    engine->getPluginEvents()->padLearned.raise(text);
    // A single entry shows that the push inside the text did not run.
    EXPECT_EQ(engine->evaluate("pads.length"), "1");
    EXPECT_EQ(engine->evaluate("pads[0]"), text);
}

TEST_F(PluginScriptTest, PanelPresetCallbacksGetTheModulesUidAsAnArgument) {
    Halvern::ScopedAlertCapture alerts;
    // The extra field switches the panel preset callbacks on; it starts with a comma because it is
    // added to existing JSON.
    EngineTestProduct* engine = open(false, false, R"(, "wantsPanelPresetNotifications": true)");
    engine->evaluate(R"(
        var seen = [];
        plugin.beforePanelPresetChanged = function (uid) { seen.push('before:' + uid); };
        plugin.whenPanelPresetChanged = function (uid) { seen.push('after:' + uid); };
        function load(id) {
            var m = plugin.instrument.addEffect('@FxBus', id, '');
            m.setPanelPreset(plugin.getExpansion(0), 'Soft');
            return m.uid;
        })");
    // Pasted into script text, this uid would add "injected" to the list of calls.
    const std::string id = "fx\"); seen.push('injected'); (\"";
    // The uid is accepted unchanged, so the callbacks must receive exactly these characters.
    EXPECT_EQ(call(engine, "load", {id}), id);
    EXPECT_EQ(engine->evaluate("seen.join('|')"), "before:" + id + "|after:" + id);
    EXPECT_TRUE(alerts.alerts().empty());
}

// A panel-preset callback that is missing or throws shows its error in a "Script Error" alert;
// the preset load goes on.
TEST_F(PluginScriptTest, PanelPresetCallbackErrorsAreShown) {
    Halvern::ScopedAlertCapture alerts;
    EngineTestProduct* engine = open(false, false, R"(, "wantsPanelPresetNotifications": true)");
    // Only the second callback is defined, and it throws, so one load covers both a missing
    // function and a failing one.
    engine->evaluate(R"(
        plugin.whenPanelPresetChanged = function (uid) { throw new Error('broken ' + uid); };
        var m = plugin.instrument.addEffect('@FxBus', 'bus', '');
        m.setPanelPreset(plugin.getExpansion(0), 'Soft');)");
    const auto shown = alerts.alerts();
    // One alert for each callback, in the order they are called. The assertion protects the
    // indexing below.
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].title, "Script Error");
    // For the missing function it is enough that the message names it; the thrown error must be
    // shown word for word.
    EXPECT_NE(shown[0].message.find("beforePanelPresetChanged"), std::string::npos) << shown[0].message;
    EXPECT_EQ(shown[1].title, "Script Error");
    EXPECT_EQ(shown[1].message, "Error: broken bus");
}

// The engine confines its scripts' file systems to the project's content, and a file system the
// project owns survives a script's attempt to destroy it.
TEST_F(PluginScriptTest, ScriptFileSystemsStayInsideTheProjectsContent) {
    // A real folder next to the pack's, so a null answer cannot be explained by a path that does
    // not exist.
    TempFolder outside("zorv-outside");
    outside.write("secret.txt", "secret");
    EngineTestProduct* engine = open();
    // An absolute path outside and a relative one leading upwards both answer null, while a folder
    // within the content can be read. The global "user" is set by one case and used by the next
    // two: after the attempt to destroy it, it must still list its files.
    expectScriptCases(engine->getContext(), {
        {"plugin.createFilesystem('" + outside.path() + "')", "null"},
        {"plugin.createFilesystem('../..')", "null"},
        {"plugin.createFilesystem('pack').load('parameters.json').length > 0", "true"},
        {"(user = plugin.project.userFilesystem) !== null", "true"},
        {"plugin.destroyFilesystem(user)", "undefined"},
        {"typeof user.enumerate('*')", "object"},
    });
    // The project's own pointer is checked as well, not only the script's view of it.
    EXPECT_NE(engine->getProject()->getUserFileSystem(), nullptr);
}

} // namespace
} // namespace zorv::test
