// Modules as scripts see them: the module face on the DvkPlugin prototype.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/PanelPresets.h"
#include "engine/project/DvkExpansion.h"
#include "engine/script/DvkExpansionScript.h"
#include "engine/model/PanelPresetsScriptCall.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ModuleScriptHost.h"
#include "engine/script/ModulatorScriptApi.h"
#include "engine/script/OwnerModuleScriptContext.h"
#include "engine/script/DukglueContextOwner.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::expectScriptCases;
using namespace zorv::test;

// The engine side of panel presets: callbacks through the script context, names as arguments.
class TestPresetHost : public Dvk::PanelPresetHost {
public:
    // The context pointer is held by reference, so a context assigned after this host was built is
    // still the one its callbacks use.
    explicit TestPresetHost(duk_context*& context) : ctx(context) {}
    bool wantsPanelPresetNotifications() const override { return true; }
    bool hasScriptListeners() const override { return true; }
    // Each argument travels as a separate text and is never pasted into code; the test with the
    // quoted uid depends on this.
    void callScriptFunction(const std::string& function, const std::vector<std::string>& arguments) override {
        Dvk::callScriptFunctionWithTexts(ctx, function, arguments);
    }
    // Counted so that a test can tell how many preset loads really went ahead; resuming is not
    // counted.
    void suspendProcessing() override { ++suspensions; }
    void resumeProcessing() override {}
    Dvk::FileSystem* getMainPackFileSystem() override { return nullptr; }
    duk_context*& ctx;
    int suspensions = 0;
};

class TestHost : public Dvk::ModuleScriptHost {
public:
    TestHost(duk_context*& ctx, const std::string& userFolder) : presets(ctx), user(userFolder) {}
    // Leaves exactly one value on the stack, a text in place of a layer object, so that getLayer()
    // can be compared as plain text.
    void pushLayer(duk_context* ctx, Dvk::DvkPlugin& module) override {
        duk_push_string(ctx, ("layer of " + module.getUid()).c_str());
    }
    Dvk::PanelPresetHost* getPanelPresetHost(Dvk::DvkPlugin&) override { return &presets; }
    Dvk::FileSystem* getUserFileSystem(Dvk::DvkPlugin&) override { return &user; }
    TestPresetHost presets;
    Dvk::PhysicalFileSystem user;
};

// Puts four modules of different kinds into one script context, with TestHost answering for the
// engine. Scripts see three of them as the globals "m", "plain" and "mod"; the child is reached
// only through its parent. The tests run tables of script expressions and then check some of the
// results on the native objects.
class ModuleScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        Dvk::registerModuleScriptApi(ctx, &host);
        Dvk::registerModulatorScriptApi(ctx);
        // Every module is started, set to level 1 and given voices before a script can see it; the
        // level cases rely on 1 as their starting value.
        for (Dvk::DvkPlugin* m : modules()) {
            m->start();
            m->setProcessingLevelRaw(1);
            m->rebuildVoices(false, true);
        }
        // Only this module gets settings, which is why plain.settings stays empty even after a
        // script assigns to it.
        module->useSettings();
        // The parent link makes getChildModules find the child. The instance name "Feedback" is
        // what the call filters by, while the answer lists the uid "Child".
        child->setParent(module.get());
        child->setInstanceName("Feedback");
        setGlobal("m", module.get());
        setGlobal("plain", plain.get());
        setGlobal("mod", modulator.get());
    }
    void TearDown() override {
        // Script objects are cut off while ctx is still usable, and before the modules are
        // destroyed with the fixture.
        for (Dvk::DvkPlugin* m : modules()) {
            Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, m);
            m->stop();
        }
        ScriptFixture::TearDown();
    }
    std::vector<Dvk::DvkPlugin*> modules() const { return {module.get(), plain.get(), child.get(), modulator.get()}; }
    // The push leaves one value on the stack and duk_put_global_string takes it off again, so the
    // stack stays balanced. The module remains owned by the test.
    void setGlobal(const char* name, const Dvk::DvkPlugin* object) {
        Dvk::pushModuleScriptObject(ctx, object);
        duk_put_global_string(ctx, name);
    }

    TempFolder user{"zorv-module-script"};
    // Declared after the temporary folder because its constructor needs that folder's path.
    TestHost host{ctx, user.path()};
    ScopedMainThread mainThread;
    // Declared before the modules, which receive its address, so it is destroyed after them.
    LinkInstrument instrument;
    std::unique_ptr<SettingsModule> module = std::make_unique<SettingsModule>(&instrument, "Mod1");
    std::unique_ptr<TestModule> plain = std::make_unique<TestModule>(&instrument, "Plain", testInfo("@TestPlain"));
    std::unique_ptr<TestModule> child = std::make_unique<TestModule>(&instrument, "Child");
    std::unique_ptr<TestModulator> modulator = std::make_unique<TestModulator>(&instrument, "Lfo");
};

TEST_F(ModuleScriptTest, IdentityAndReadOnlyProperties) {
    const std::string readOnly = "TypeError: Property does not have getter or setter.";
    // The cases run in order in one context, so state carries over: the uid set to "Renamed" is
    // read again by later cases. Comma expressions assign first and then give the value to
    // compare. The members live on the prototype, which is why m has no keys of its own and
    // deleting uid there answers false.
    expectScriptCases(ctx, {
        {"m.pluginKey + ' / ' + m.pluginName", "@Test / Test Module"},
        {"mod.pluginKey", "@TestMod"},
        {"(m.pluginKey = 'x', 1)", readOnly},
        {"(m.pluginName = 'x', 1)", readOnly},
        {"(m.uid = 'Renamed', m.uid)", "Renamed"},
        {"(m.uid = 'Plain', m.uid)", "Renamed"},  // taken: refused silently
        {"(m.instanceName = 'Main', m.instanceName)", "Main"},
        {"(m.stash = 'kept', m.stash)", "kept"},
        {"(m.presetName = 'Warm', m.getPanelPresetName())", "Warm"},
        {"m.uid = 5", "TypeError: Argument 0: expected std::string, got number"},
        {"Object.keys(m).length", "0"},
        {"(delete Object.getPrototypeOf(m).uid) + ' ' + m.uid", "false Renamed"},
        {"m.getParameter.call({}, 0)", "ReferenceError: Invalid native object for 'this'"},
        {"typeof m.numLinks + ' ' + typeof mod.numLinks + ' ' + typeof mod.getParameter", "undefined number function"},
    });
    // The native object must agree with what the script read back.
    EXPECT_EQ(module->getUid(), "Renamed");
    EXPECT_EQ(module->getPresetName(), "Warm");
}

TEST_F(ModuleScriptTest, ParametersBypassAndLevels) {
    // Parameter 0 is the bypass and runs the other way round: bypassed gives 0 and the display
    // "ON", active gives 1. Index 99 does not exist, so writing it does nothing and reading it
    // gives 0. A refused processing level leaves the old one: m stays at 0 after 7, and plain
    // stays at 1 after 0. Texts are not converted to numbers, so parameter 3 still reads 0.5 after
    // the two failed calls.
    expectScriptCases(ctx, {
        {"(m.setParameter(3, 0.5), m.getParameter(3))", "0.5"},
        {"m.getParameterName(3) + ', ' + m.getParameterName(0)", "Own 0, Bypass"},
        {"m.getParameter(99)", "0"},
        {"(m.setParameter(99, 1), m.getParameter(99))", "0"},
        {"m.setParameter('3', 1)", "TypeError: Argument 0: expected int32_t, got string"},
        {"m.setParameter(3, '1')", "TypeError: Argument 1: expected float, got string"},
        {"m.getParameter(3)", "0.5"},
        {"(m.bypassed = true, [m.bypassed, m.getParameter(0), m.getModulatedParameter(0)].join())", "true,0,0"},
        {"m.getParameterDisplay(0, 0)", "ON"},
        {"(m.bypassed = false, [m.bypassed, m.getParameter(0), m.getModulatedParameter(0)].join())", "false,1,1"},
        {"m.bypassed = 1", "TypeError: Argument 0: expected bool, got number"},
        {"(m.processingLevel = 0, m.processingLevel)", "0"},
        {"(m.processingLevel = 7, m.processingLevel)", "0"},
        {"(plain.processingLevel = 0, plain.processingLevel)", "1"},
        {"(mod.processingLevel = 9, mod.processingLevel)", "1"},   // refused for modulators too
        {"(mod.processingLevel = 0, mod.processingLevel)", "0"},
        {"m.getNumPresetParameters() + ' ' + m.presetParameters", "0 -1"},
        {"m.getPresetParametersName(0)", ""},
    });
    EXPECT_TRUE(module->isBypassed() == false);
    EXPECT_EQ(module->getProcessingLevel(), 0);
}

TEST_F(ModuleScriptTest, SettingsProgramStateAndChildren) {
    // Counts one for each voice, as the number to compare the voices' own counters with.
    int settingsCalls = 0;
    module->forEachVoice([&](Dvk::DvkPlugin::DvkVoice&) { ++settingsCalls; });
    // The state case saves 0.75, changes the parameter to 0.1 and gets 0.75 back from the saved
    // text. An empty name lists all children, and an unknown name gives an empty list instead of
    // an error.
    expectScriptCases(ctx, {
        {"JSON.parse(m.settings).mode", "0"},
        {"(m.settings = '{\"mode\": 3, \"name\": \"x\"}', JSON.parse(m.settings).name)", "x"},
        {"(m.settings = 'not json', typeof m.settings)", "string"},
        {"'[' + plain.settings + ']'", "[]"},
        {"(plain.settings = '{\"mode\": 1}', '[' + plain.settings + ']')", "[]"},
        {"(m.setParameter(3, 0.75), s = m.getProgramState(), m.setParameter(3, 0.1), m.setProgramState(s), "
         "m.getParameter(3))", "0.75"},
        {"JSON.parse(m.getProgramState()).instanceName !== undefined", "true"},
        {"m.getChildModules('').join()", "Child"},
        {"m.getChildModules('Feedback').join()", "Child"},
        {"m.getChildModules('Other').length + ' ' + plain.getChildModules('').length", "0 0"},
        {"m.getLayer() + ' / ' + m.getOwnerInstrument()", "layer of Mod1 / null"},
    });
    // The text "not json" came after mode 3, so this also shows that a text that cannot be parsed
    // leaves the mode alone.
    EXPECT_EQ(module->ownSettings.mode, 3);
    int changed = 0;
    module->forEachVoice([&](Dvk::DvkPlugin::DvkVoice& voice) {
        changed += static_cast<TestModule::TestVoice&>(voice).settingsChanges;
    });
    EXPECT_GE(changed, settingsCalls); // every voice heard of each settings text
}

TEST_F(ModuleScriptTest, PanelPresetsPassTheUidAsAnArgument) {
    // A uid that would break out of a string literal if it were pasted into script text.
    ASSERT_TRUE(module->changeUid("x\"); injected = true; (\""));
    // Both callbacks append to the global "seen", so the table can check their order and the exact
    // uid they received. The closing "true" merely gives the evaluation a simple result.
    eval("seen = []; plugin = { beforePanelPresetChanged: function (u) { seen.push('before ' + u); },"
         " whenPanelPresetChanged: function (u) { seen.push('after ' + u); } }; true");
    // The preset takes its name from presetName and its folder from the argument, giving
    // "Mine/Lead". Loading it brings back 0.6 over the later 0.2; toFixed hides the rounding of a
    // float. With null as the expansion nothing is loaded, so "seen" stays at two entries. The
    // argument errors differ: {} is no native object at all, while m is one of the wrong type.
    expectScriptCases(ctx, {
        {"(m.presetName = 'Lead', m.setParameter(3, 0.6), m.saveUserPanelPreset('Mine'), m.getUserPanelPresets('').join())",
         "Mine/Lead"},
        {"(m.setParameter(3, 0.2), m.setUserPanelPreset('Mine/Lead'), m.getParameter(3).toFixed(2))", "0.60"},
        {"seen.join(' | ')", "before x\"); injected = true; (\" | after x\"); injected = true; (\""},
        {"typeof injected", "undefined"},
        {"m.getPanelPresets(null, '').length", "0"},
        {"(m.setPanelPreset(null, 'Mine/Lead'), seen.length)", "2"},
        {"m.getPanelPresets({}, '')", "TypeError: Argument 0: expected native object (missing type_info)"},
        {"m.getPanelPresets(m, '')", "TypeError: Argument 0: wrong type of native object"},
        {"m.saveUserPanelPreset(1)", "TypeError: Argument 0: expected std::string, got number"},
    });
    // One load went ahead, so processing was suspended once; the load with a null expansion did
    // not get that far.
    EXPECT_EQ(host.presets.suspensions, 1);
    EXPECT_FALSE(TempFolder::read(user.file("panelPresets/@Test/Mine/Lead.json")).empty());
}

TEST_F(ModuleScriptTest, PanelPresetsOfAnExpansion) {
    TempFolder packs("zorv-module-packs");
    // Values go by position: the fourth entry, 0.9, belongs to parameter 3, which the last case
    // reads.
    packs.write("Pads/panelPresets/@Test/Bright.json", R"({"parameters": [1, 0, 0, 0.9, 0.25]})");
    // The upper-case extension keeps this file out of the list expected below.
    packs.write("Pads/panelPresets/@Test/Warm.JSON", "{}");
    packs.write("Pads/panelPresets/@Test/Keys/Soft.json", "{}");
    ExpansionTestHost expansionHost(packs.file("home"));
    Dvk::DvkExpansion expansion(expansionHost, packs.file("Pads"));
    Dvk::registerExpansionScriptApi(ctx);
    Dvk::pushScriptObject(ctx, &expansion);
    duk_put_global_string(ctx, "pads");
    // Without a folder, names include their subfolder, as in "Keys/Soft"; when "Keys" is given,
    // the same preset is just "Soft".
    expectScriptCases(ctx, {
        {"m.getPanelPresets(pads, '').join()", "Bright,Keys/Soft"},
        {"m.getPanelPresets(pads, 'Keys').join()", "Soft"},
        {"(m.setPanelPreset(pads, 'Bright'), m.getParameter(3).toFixed(2))", "0.90"},
    });
    // The expansion is a local object, so its script object must be cut off before it is destroyed
    // at the end of the test.
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &expansion);
}

TEST_F(ModuleScriptTest, ForgetCutsTheScriptObjectOffItsModule) {
    // The first case stores the script object in "old" before it throws, so later cases can still
    // use that reference. Forgetting one module leaves "mod" working.
    expectScriptCases(ctx, {
        {"(old = m, m.forget(), m.getParameter(0))", "ReferenceError: Invalid native object for 'this'"},
        {"(m.uid = 'x', 1)", "ReferenceError: Invalid native object for 'this'"},
        {"old.forget()", "ReferenceError: Invalid native object for 'this'"},
        {"mod.getParameter(0)", "1"},
    });
    // Pushing the same module again makes a new script object, and the module itself has kept its
    // parameter values.
    setGlobal("again", module.get());
    expectScriptCases(ctx, {
        {"again !== old", "true"},
        {"again.getParameter(3)", "0.25"},
    });
}

// A module handed over through a DvkPlugin pointer still gets its kind's members.
TEST_F(ModuleScriptTest, ModulesArePushedAsTheirKind) {
    // A null module is pushed as the script value null, so callers need no check of their own.
    Dvk::pushModuleScriptObject(ctx, nullptr);
    duk_put_global_string(ctx, "none");
    TestModulator fresh(&instrument, "Fresh");
    setGlobal("fresh", &fresh);
    expectScriptCases(ctx, {
        {"none", "null"},
        {"typeof fresh.createLink + ' ' + fresh.uid", "function Fresh"},
        {"m.getPanelPresets(fresh, '')", "TypeError: Argument 0: wrong type of native object"},
    });
    // This modulator is local and not part of modules(), so TearDown would not cut it off.
    Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, &fresh);
}

} // namespace

namespace {

class ScriptInstrument : public LinkInstrument {
public:
    // Null until a test sets it; the instrument does not own the context.
    Dvk::ModuleScriptContext* context = nullptr;
    Dvk::ModuleScriptContext* getScriptContext() noexcept override { return context; }
};

// A module that stops is cut off from its script object in the engine's context.
TEST(ModuleScriptContext, StoppedModulesAreForgotten) {
    ScopedMainThread mainThread;
    Dvk::DukglueContextOwner owner;
    owner.initContext();
    duk_context* ctx = owner.getContext();
    ASSERT_NE(ctx, nullptr);
    Dvk::OwnerModuleScriptContext context(owner);
    ScriptInstrument instrument;
    instrument.context = &context;
    // This test asks for no layers or panel presets, so it registers the members without a host.
    Dvk::registerModuleScriptApi(ctx, nullptr);
    Dvk::registerModulatorScriptApi(ctx);
    TestModule module(&instrument, "Kept");
    TestModulator modulator(&instrument, "Lfo");
    // The casts give both list entries one common type, which the braced list needs.
    for (Dvk::DvkPlugin* m : {static_cast<Dvk::DvkPlugin*>(&module), static_cast<Dvk::DvkPlugin*>(&modulator)}) {
        m->start();
        Dvk::pushModuleScriptObject(ctx, m);
        duk_put_global_string(ctx, m == &module ? "k" : "lfo");
    }
    // The modules are stopped but not destroyed, so the errors below come from stopping alone.
    module.stop();
    modulator.stop();
    // A property read fails in the same way as a method call.
    ScriptTest::expectScriptCases(ctx, {
        {"k.getParameter(0)", "ReferenceError: Invalid native object for 'this'"},
        {"lfo.numLinks", "ReferenceError: Invalid native object for 'this'"},
    });
    context.forgetModule(&module); // already forgotten: nothing
}

} // namespace

} // namespace ZORV_TEST_FILE
