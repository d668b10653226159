/*
 * Builds instruments that share one plug-in instance, event hub, description and parameter table,
 * so what one of them stores or raises can reach another in the same test. The fixture's
 * constructor decides what they run on: given pack files, it writes and loads a real project
 * first; otherwise they get the project double. Every instrument it makes goes through
 * makeInstrument, which attaches the parameters, starts it and records the pointer for disposal in
 * the destructor. The stubs keep their answers in public members that a test can change or inspect
 * at any time.
 */
#pragma once
// An instrument on a hub whose plug-in instance has a configuration file, optionally inside a
// loaded project whose data folder (the test's XDG_DATA_HOME) holds a packed data pack with
// presets, plus a small table of engine host parameters.

#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/EngineParameterAccess.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "framework/core/Configuration.h"
#include "framework/core/PluginDescription.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/JsonText.h"
#include "tests/support/TempFolder.h"

namespace zorv::test {

using json::parse;

class ConfiguredInstance : public FakeInstance {
public:
    explicit ConfiguredInstance(const std::string& path) : config(path) {}
    // The flag is read on each call, so a test can take the configuration away after the fixture
    // has already built its instrument.
    Halvern::Configuration* getConfiguration() override { return withConfiguration ? &config : nullptr; }
    Halvern::Configuration config;
    bool withConfiguration = true;
};

class FakeEngineParameters : public Dvk::EngineParameterAccess {
public:
    // Members are initialised in declaration order: "defaults" copies the argument, then "values"
    // takes it over. If "values" were declared first, the defaults would be copied from a
    // moved-from vector.
    explicit FakeEngineParameters(std::vector<float> defaults) : defaults(defaults), values(std::move(defaults)) {}
    int32_t getNumEngineParameters() const override { return static_cast<int32_t>(values.size()); }
    // The index is not checked: it must lie between 0 and getNumEngineParameters() - 1, which is 0
    // to 3 for the fixture's table.
    float getEngineParameter(int32_t index) const override { return values[static_cast<size_t>(index)]; }
    void setEngineParameter(int32_t index, float value) override { values[static_cast<size_t>(index)] = value; }
    float getEngineParameterDefault(int32_t index) const override { return defaults[static_cast<size_t>(index)]; }
    std::vector<float> defaults;
    std::vector<float> values;
};

class ProjectEnvironmentStub : public Dvk::ProjectEnvironment {
public:
    explicit ProjectEnvironmentStub(const std::string& descriptionText) : description(descriptionText) {}
    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    // The project gets no configuration of its own; the one the tests inspect belongs to
    // ConfiguredInstance.
    Halvern::Configuration* getConfiguration() const override { return nullptr; }
    bool areModulesAvailable(const picojson::object&) const override { return true; }
    void startBackgroundSampleLoader(int64_t) override {}
    Halvern::JsonPluginDescription description;
};

// Bare JSON members without braces, so that the constructor can append a test's own fields to
// them.
constexpr const char* kProduct = R"("vendorName": "Brannoway", "name": "Zorv Synth")";

// The instrument alone (FakeProject), or inside a project built from `packFiles` (the packed
// data pack in the product's data folder; the data folder is also the user content).
struct StateFixture {
    // The extra fields are members without braces too: `"vendorVersion": 7` ends up after the
    // product's members inside one object. The separating comma is added only when there are
    // fields, as JSON allows no trailing comma.
    explicit StateFixture(const std::string& descriptionFields = "",
                          const std::vector<std::pair<std::string, std::string>>* packFiles = nullptr)
        : descriptionText("{" + std::string(kProduct) + (descriptionFields.empty() ? "" : ", ") + descriptionFields +
                          "}"),
          instance(configFolder.file("config.json")),
          description(descriptionText) {
        if (packFiles != nullptr) {
            const std::string folder = description.getDataFolder();
            // The folder follows from the description, so fixtures built one after another in a
            // test can share it; presets left by an earlier one would otherwise show up in this
            // one.
            std::filesystem::remove_all(folder);
            std::filesystem::create_directories(folder);
            buildPackedPack(folder + "/data.dvkz", *packFiles);
            environment = std::make_unique<ProjectEnvironmentStub>(descriptionText);
            project = std::make_unique<Dvk::DvkProject>(environment.get());
            project->loadProject(folder + "/data.dvkz");
        }
        // Comes after the project is loaded, because makeInstrument chooses between project and
        // double at the moment it is called.
        instrument = makeInstrument("@DvInstrument");
    }
    // Runs before any member is destroyed, so the hub, project and parameters the instruments
    // point to still exist. A test that creates an instrument itself can add it to the list to
    // have it disposed of here.
    ~StateFixture() {
        for (Dvk::DvkInstrument* each : instruments)
            each->dispose();
    }
    StateFixture(const StateFixture&) = delete;
    StateFixture& operator=(const StateFixture&) = delete;

    Dvk::DvkInstrument* makeInstrument(const std::string& name) {
        // The cast gives both branches a common type: pointers to the project and to the double do
        // not convert to each other, but both convert to the services base.
        Dvk::ProjectServices* services = project ? static_cast<Dvk::ProjectServices*>(project.get()) : &fakeProject;
        auto* made = new Dvk::DvkInstrument(services, &events, &description, name);
        made->setEngineParameters(&parameters);
        made->start();
        instruments.push_back(made);
        return made;
    }

    ScopedMainThread mainThread;
    // From here on the order of members is also the order of construction: the instance needs this
    // folder for its file path, the hub needs the instance, and the description needs its text.
    TempFolder configFolder{"zorv-config"};
    std::string descriptionText;
    ConfiguredInstance instance;
    Dvk::PluginEvents events{&instance};
    FakeProject fakeProject;
    Halvern::JsonPluginDescription description;
    // Declared before the project, which receives a raw pointer to it, and therefore destroyed
    // after it.
    std::unique_ptr<ProjectEnvironmentStub> environment;
    std::unique_ptr<Dvk::DvkProject> project;
    FakeEngineParameters parameters{{0.1f, 0.2f, 0.3f, 0.4f}};
    std::vector<Dvk::DvkInstrument*> instruments;
    Dvk::DvkInstrument* instrument = nullptr;
};

} // namespace zorv::test
