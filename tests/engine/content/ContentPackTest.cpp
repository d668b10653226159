// The factory data pack as the engine loads it, in both forms: the built "data.dvkz" installed
// in the data folder, and the content/ source folder. The description names the product and
// its data folder, the parameter list is defined and targets the preset template's modules,
// the pack scripts run in a real script context, and the generated wavetables are there.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/modules/oscillators/WavetableDataRegistry.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkProject.h"
#include "engine/script/DukglueContextOwner.h"
#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/WavetableModuleDouble.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ExecutablePath.h"

namespace ZORV_TEST_FILE {

using zorv::test::TempFolder;

namespace {

class PackEnvironment : public Dvk::ProjectEnvironment {
public:
    explicit PackEnvironment(const Halvern::PluginDescription& d) : description(d) {}
    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    Halvern::Configuration* getConfiguration() const override { return nullptr; }

private:
    const Halvern::PluginDescription& description;
};

// The engine's script context as the project fills it: parameter globals, then pack scripts.
class PackScripts : public Dvk::ProjectScriptContext {
public:
    PackScripts() { owner.initContext(); }
    void defineGlobalInt(const std::string& name, int32_t value) override {
        duk_context* ctx = owner.getContext();
        duk_push_int(ctx, value);
        duk_put_global_lstring(ctx, name.data(), name.size());
    }
    void runScript(const std::string& name, const std::string& text) override {
        names.push_back(name);
        owner.evaluate(text);
    }
    std::string evaluate(const std::string& code) { return owner.evaluate(code); }

    Dvk::DukglueContextOwner owner;
    std::vector<std::string> names;
};

// The modules of the factory preset template that "parameters.json" drives: uid -> the
// number of parameters of its module type (layer "@DvkLayer", its oscillator-wide parameters
// "@LayerGlobalOscParameters", a "@WTOSC" oscillator, "@SCycle" oscillators (the second and
// third for inharmonic partials), the oscillators other presets play in their place (the
// "@Quillaven" analog model, the "@TolvKOsc" shape lanes, the "@Sampler"), the "@OTAF" filter
// (or, in its place, one of the virtual-analog filters: the "@GRLFMoog" ladder, the "@GRLFDiode"
// diode ladder, the "@GRLFSVF" state-variable, the "@GRLFKorg35" two-pole Sallen-Key type or the
// "@GRLFVA1" one-pole) and its resonance trim
// "@Gain", the amp and filter envelopes "@ADSR", the "lLFX" LFO, the "nVel" velocity
// modulator, and the layer's effects: the "@Q6Chorus", the "@Q6Delay" and the
// "@Q6StereoReverb"). content/README.md lists the same for the preset author.
const std::map<std::string, int32_t> kTemplateModules{
    {"layer1", 16},  {"layer1.oscGlobalParameters", 11},
    {"osc1", 30},    {"add1", 17},
    {"add2", 17},    {"add3", 17},
    {"qv1", 54},     {"tk1", 35},
    {"smp1", 20},    {"filter1", 9},
    {"ladder1", 9},  {"diode1", 9},
    {"svf1", 9},     {"sk1", 8},
    {"va1", 7},      {"trim1", 6},
    {"env1", 19},    {"env2", 19},
    {"lfo1", 19},    {"vel1", 10},
    {"chorus1", 12}, {"delay1", 14},
    {"reverb1", 23},
};

const std::vector<std::string> kFactoryWavetables{"basic-shapes.dvks", "pwm.dvks", "vowels.dvks"};

std::string alertTexts(const Halvern::ScopedAlertCapture& alerts) {
    std::string text;
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        text += alert.title + ": " + alert.message + "\n";
    return text;
}

class ContentPackTest : public zorv::test::samples::SampleRegistryTest {
protected:
    void SetUp() override {
        SampleRegistryTest::SetUp();
        std::filesystem::create_directories(dataFolder);
    }
    void TearDown() override {
        Halvern::IExecutionner::cleanup(Halvern::existingSingleton<Dvk::Osc::WavetableDataRegistry>());
        SampleRegistryTest::TearDown();
    }

    // The built pack, copied where the product looks for it.
    std::string installBuiltPack() const {
        const std::string target = dataFolder + "/data.dvkz";
        std::filesystem::copy_file(ZORV_DATA_PACK, target, std::filesystem::copy_options::overwrite_existing);
        return target;
    }

    TempFolder home{"zorv-content-xdg"};
    zorv::test::ScopedEnv xdg{"XDG_DATA_HOME", home.path()};
    const std::string dataFolder = Halvern::productDataFolder("Brannoway", "Zorv Synth");
};

} // namespace

TEST_F(ContentPackTest, BothFormsLoadWithoutAlerts) {
    const struct {
        const char* form;
        std::string path;
        std::vector<std::string> wavetables; // generated ones exist only in the built pack
    } forms[] = {
        {"built data.dvkz", installBuiltPack(), kFactoryWavetables},
        {"content/ folder", ZORV_CONTENT_SOURCE, {}},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.form);
        Halvern::ScopedAlertCapture alerts;

        Dvk::DravikPluginDescription description;
        ASSERT_TRUE(description.loadFromPath(form.path));
        EXPECT_EQ(description.getName(), "Zorv Synth");
        EXPECT_EQ(description.getProductName(), "Zorv Synth");
        EXPECT_EQ(description.getVendorName(), "Brannoway");
        EXPECT_EQ(description.getVendorVersion(), 1205); // 1.2.5
        EXPECT_EQ(description.getVstId().size(), 4u);
        EXPECT_TRUE(description.isSynth());
        EXPECT_EQ(description.getNumOutputs(), 2);
        EXPECT_TRUE(description.hasJavascriptSupport());
        EXPECT_LE(description.getEditorMinWidth(), description.getEditorWidth());
        EXPECT_LE(description.getEditorMinHeight(), description.getEditorHeight());
        EXPECT_EQ(description.getDataFolder(), dataFolder);

        PackEnvironment environment(description);
        Dvk::DvkProject project(&environment);
        project.loadProject(form.path);
        ASSERT_EQ(project.numExpansions(), 1);
        ASSERT_NE(project.getExpansion(0)->getFileSystem(), nullptr);
        EXPECT_EQ(project.getExpansion(0)->getId(), "ZRVF");
        EXPECT_EQ(project.getExpansion(0)->getVstId(), description.getVstId());
        ASSERT_NE(project.getUserContent(), nullptr);

        PackScripts scripts;
        project.publishParametersToScript(scripts);
        project.runPackScripts(scripts);
        EXPECT_EQ(scripts.names, std::vector<std::string>{"scripts/init.js"});
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);

        // Parameters: unique ids published as globals holding their index, each with a name, a
        // group and targets inside the preset template.
        Dvk::ParametersDefinition& parameters = project.getParametersDefinition();
        ASSERT_GT(parameters.getNumParameters(), 0);
        std::set<std::string> ids;
        for (int32_t i = 0; i < parameters.getNumParameters(); ++i) {
            const std::string id = parameters.getParameterId(i);
            SCOPED_TRACE(id);
            EXPECT_FALSE(id.empty());
            EXPECT_TRUE(ids.insert(id).second) << "duplicate id";
            EXPECT_EQ(parameters.getParameterIndex(id), i);
            EXPECT_EQ(scripts.evaluate("Zorv.parameterIndex('" + id + "')"), std::to_string(i));
            EXPECT_FALSE(parameters.getParameterName(i).empty());
            EXPECT_GE(parameters.getParameterGroup(i), 0);
            EXPECT_LT(parameters.getParameterGroup(i), parameters.getNumGroups());
            const Dvk::ParametersDefinition::Parameter* parameter = parameters.getParameter(i);
            ASSERT_NE(parameter, nullptr);
            ASSERT_FALSE(parameter->targets.empty());
            for (const Dvk::ParametersDefinition::Target& target : parameter->targets) {
                const auto module = kTemplateModules.find(target.uid);
                ASSERT_NE(module, kTemplateModules.end()) << target.uid;
                EXPECT_EQ(target.link, -1);
                EXPECT_GE(target.parameter, 0);
                EXPECT_LT(target.parameter, module->second) << target.uid;
            }
        }
        EXPECT_EQ(scripts.evaluate("Zorv.parameterIndex('noSuchParameter')"), "-1");
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);

        // The system wavetables the oscillator lists, and one of them loading as a full set.
        zorv::test::WavetableModuleDouble module;
        module.contents = project.getSampleContents();
        module.loader.reloadSystemWavetables();
        EXPECT_EQ(module.loader.getSystemWavetables(), form.wavetables);
        if (!form.wavetables.empty()) {
            module.loader.loadWavetable("wavetables/" + form.wavetables.front());
            ASSERT_TRUE(module.loader.getWavetableSet());
            EXPECT_EQ(module.loader.getWavetableSet()->size(), 128u);
        }
        EXPECT_EQ(alerts.count(), 0u) << alertTexts(alerts);
    }
}

// The README of content/ documents the pack for its authors and, like the demo score and the
// library instruments' data, is left out of the built pack.
TEST_F(ContentPackTest, BuiltPackHoldsTheSourcesWithoutTheReadme) {
    std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(ZORV_DATA_PACK);
    ASSERT_TRUE(pack);
    for (const char* file : {"pluginDescription.json", "parameters.json", "contentDescription.json",
                             "scripts/init.js", "wavetables/basic-shapes.dvks", "wavetables/basic-shapes.dvkr"})
        EXPECT_FALSE(pack->readTextFile(file, false).empty()) << file;
    EXPECT_TRUE(pack->readTextFile("README.md", false).empty());
    EXPECT_TRUE(pack->readTextFile("demo/demo.mid", false).empty()); // the demo score stays out
    // The library instruments' data is installed beside the pack, not packed.
    EXPECT_TRUE(pack->readTextFile("library/DrumSynth/Kick/Eighty.adss", false).empty());
    EXPECT_EQ(pack->readTextFile("parameters.json", false),
              TempFolder::read(std::string(ZORV_CONTENT_SOURCE) + "/parameters.json"));
}

} // namespace ZORV_TEST_FILE
