// Loading a project from a data folder built in the test: packed main pack, expansion packs,
// a pack of another product, user content; settings, parameter globals and pack scripts.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/PluginDescription.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::DvkExpansion;
using Dvk::DvkProject;
using zorv::test::buildPackedPack;
using zorv::test::TempFolder;

namespace {

// Stands in for the plug-in instance: it serves a description made from literal text and a chosen
// data folder, and records what the project asks of the sample loader and the meters. The project
// gets a pointer to the description held in here, so each test declares the environment before the
// project, which makes it outlive the project.
class TestEnvironment : public Dvk::ProjectEnvironment {
public:
    // In the initialiser the inner folder is the parameter, which hides the member of the same
    // name.
    TestEnvironment(std::string folder, const std::string& descriptionText)
        : description(descriptionText), folder(std::move(folder)) {}
    const Halvern::PluginDescription* getPluginDescription() const override { return &description; }
    Halvern::Configuration* getConfiguration() const override { return nullptr; }
    std::string getDataFolder() const override { return folder; }
    bool areModulesAvailable(const picojson::object&) const override { return true; }
    void startBackgroundSampleLoader(int64_t queueSize) override { loaderQueues.push_back(queueSize); }
    void setVuMetersInterval(int32_t ms) override { vuIntervals.push_back(ms); }

    Halvern::JsonPluginDescription description;
    std::string folder;
    std::vector<int64_t> loaderQueues;
    std::vector<int32_t> vuIntervals;
};

// Records the globals it is given and the scripts it is asked to run.
class RecordingScript : public Dvk::ProjectScriptContext {
public:
    // The map sorts by name and keeps one value for each, so the order of publishing is not
    // recorded.
    void defineGlobalInt(const std::string& name, int32_t value) override { globals[name] = value; }
    // A vector, because the order in which the scripts run is part of what the tests check.
    void runScript(const std::string& name, const std::string& text) override { scripts.emplace_back(name, text); }
    std::map<std::string, int32_t> globals;
    std::vector<std::pair<std::string, std::string>> scripts;
};

// Gives the text of a pack's contentDescription.json. For "AAAA" and "Zorv" it is {"name": "Pack
// AAAA", "vendor": "V", "vstid": "Zorv", "expansionID": "AAAA"}. The arguments go in unescaped, so
// they must hold no quotes or backslashes.
std::string description(const std::string& id, const std::string& vstid) {
    return R"({"name": "Pack )" + id + R"(", "vendor": "V", "vstid": ")" + vstid + R"(", "expansionID": ")" + id + "\"}";
}

// Builds the same data folder for each test: a main pack, two packs of this product, one of
// another product, a user preset and a stray text file. Counts in the tests depend on this set, so
// an added pack or preset changes them.
class ProjectLoadingTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The main pack has no contentDescription.json and is still loaded as expansion 0, because
        // its path is handed to loadProject.
        buildPackedPack(data.file("data.dvkz"), {
            {"parameters.json", R"({"p": [{"id": "cutoff", "n": "Cutoff"}, {"id": "reso"}]})"},
            {"tempoDivisions.json", "[[1.0, true, \"1/4\"], [2.0, false, \"1/2\"]]"},
            {"scripts/main.js", "var main = 1;"},
            {"scripts/lib/helper.js", "var helper = 1;"},  // a sub-folder: not run
            {"presets/Init.dvkp", "{}"},
        });
        buildPackedPack(data.file("Alpha.dvkz"), {
            {"contentDescription.json", description("AAAA", "Zorv")},
            {"scripts/a.js", "var a = 1;"},
            {"presets/Lead.dvkp", "{}"},
        });
        buildPackedPack(data.file("Beta.dvkz"), {
            {"contentDescription.json", description("BBBB", "Zorv")},
        });
        // The script is there to show that a skipped pack runs nothing.
        buildPackedPack(data.file("Other.dvkz"), {
            {"contentDescription.json", description("OOOO", "Else")},
            {"scripts/o.js", "var o = 1;"},
        });
        // The data folder is also the root of the user content, so this file is the user's one
        // preset.
        data.write("presets/Mine.dvkp", "{}");
        data.write("notes.txt", "not a pack");
    }

    // The test's own project is a local and is destroyed before this member, so the folder
    // outlasts its use.
    TempFolder data{"zorv-project"};
};

TEST_F(ProjectLoadingTest, LoadsPacksInOrderSkipsOtherProductsAndReadsSettings) {
    TestEnvironment env(data.path(), R"({"vstid": "Zorv", "vendorName": "Brannoway", "name": "Zorv Synth",
        "controlRate": 64, "maxPolyphony": 12, "vuMetersFps": 25, "midiNoteDisplayOffset": -2,
        "overrideSettings": {"@Gain": {"x": 1}}})");
    Halvern::ScopedAlertCapture alerts;
    DvkProject project(&env);
    project.loadProject(data.file("data.dvkz"));

    // Main pack, Alpha and Beta. Other has the vstid "Else" and is left out, and the main pack is
    // not counted twice although it lies in the scanned folder.
    ASSERT_EQ(project.numExpansions(), 3);
    EXPECT_EQ(project.getExpansion(0)->getPath(), data.file("data.dvkz"));
    ASSERT_NE(project.getExpansion(0)->getFileSystem(), nullptr);
    // Sorted because the test does not rely on the order in which the folder scan finds the two
    // packs.
    std::vector<std::string> ids{project.getExpansion(1)->getId(), project.getExpansion(2)->getId()};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids, (std::vector<std::string>{"AAAA", "BBBB"}));
    EXPECT_EQ(project.findExpansion("OOOO"), nullptr);
    EXPECT_EQ(project.getExpansion(-1), nullptr);
    EXPECT_EQ(project.getExpansion(3), nullptr);
    EXPECT_EQ(alerts.count(), 0u);

    // User content and its presets.
    ASSERT_NE(project.getUserFileSystem(), nullptr);
    // Presets inside packs, such as Init and Lead, do not count as user instruments.
    EXPECT_EQ(project.numUserInstruments(), 1);
    EXPECT_EQ(project.getUserInstrument(0), "Mine.dvkp");
    // An index past the end gives an empty name rather than an error.
    EXPECT_EQ(project.getUserInstrument(1), "");

    // Settings from the description; tempo divisions from the main pack.
    EXPECT_EQ(project.getControlBlockSize(), 64);
    EXPECT_FLOAT_EQ(project.getInverseControlBlockSize(), 1.0f / 64.0f);
    EXPECT_EQ(project.getMaxPolyphony(), 12);
    EXPECT_EQ(project.getMidiNoteDisplayOffset(), -2);
    // 25 meter frames per second make 1000 / 25 = 40 ms, asked for once.
    EXPECT_EQ(env.vuIntervals, std::vector<int32_t>{40});
    EXPECT_TRUE(env.loaderQueues.empty());
    // The two rows of the main pack's tempoDivisions.json.
    EXPECT_EQ(project.tempoSyncDivisions().allDivisions.divisions.size(), 2u);
    // A module without its own list uses the short list.
    EXPECT_EQ(&project.getDefaultTimeDivisions(), &project.tempoSyncDivisions().shortList);
    ASSERT_NE(project.getOverrideSettings("@Gain"), nullptr);
    EXPECT_TRUE(project.getOverrideSettings("@Gain")->is<picojson::object>());
    EXPECT_EQ(project.getOverrideSettings("@Other"), nullptr);
    EXPECT_EQ(project.getUpdateServer(), DvkProject::kDefaultUpdateServer);

    // Parameters as script globals holding their indices, then the pack scripts: those directly
    // in "scripts/" of each pack, none of its sub-folders.
    RecordingScript script;
    project.publishParametersToScript(script);
    // The index is the place in the "p" array of parameters.json, and the global is named by "id",
    // not by the display name "n".
    EXPECT_EQ(script.globals, (std::map<std::string, int32_t>{{"cutoff", 0}, {"reso", 1}}));
    EXPECT_EQ(project.getParametersDefinition().getNumParameters(), 2);
    project.runPackScripts(script);
    std::vector<std::string> names;
    for (const auto& [name, text] : script.scripts)
        names.push_back(name);
    // Checked with ASSERT because the lines below index both entries. The helper in the sub-folder
    // and the script of Other are missing from the count.
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[0], "scripts/main.js");
    EXPECT_EQ(script.scripts[0].second, "var main = 1;");
    // A script from an expansion carries the prefix getPathPrefix gives for it; one from the main
    // pack has a bare path.
    EXPECT_EQ(names[1], "<AAAA>:scripts/a.js");
}

TEST_F(ProjectLoadingTest, ContentPathPrefixesResolve) {
    TestEnvironment env(data.path(), R"({"vstid": "Zorv"})");
    DvkProject project(&env);
    project.loadProject(data.file("data.dvkz"));
    DvkExpansion* alpha = project.getExpansionById("AAAA");
    ASSERT_NE(alpha, nullptr);

    // The lookups take the path by reference and cut the prefix off it, so it has to be set anew
    // before a call that needs the prefix.
    std::string path = "<HOME>:presets/Mine.dvkp";
    EXPECT_EQ(project.getExpansionForPath(path), project.getUserContent());
    EXPECT_EQ(path, "presets/Mine.dvkp");

    path = "<AAAA>:presets/Lead.dvkp";
    EXPECT_EQ(project.getExpansionForPath(path), alpha);
    EXPECT_EQ(path, "presets/Lead.dvkp");
    // What remains is relative to the file system of the pack that was returned.
    EXPECT_TRUE(alpha->getFileSystem()->isFile(path));

    path = "<ZZZZ>:x.dvkp";
    // An unknown id falls back to the main pack, and the prefix is cut off all the same.
    EXPECT_EQ(project.getExpansionForPath(path), project.getExpansion(0));
    EXPECT_EQ(path, "x.dvkp");
    path = "<ZZZZ>:x.dvkp";
    // The strict lookup gives null for an unknown id instead of the main pack.
    EXPECT_EQ(project.getExpansionForPathStrict(path), nullptr);
    path = "<HOME>:x.dvkp";
    // It also gives null for the user content, which the other lookup does resolve.
    EXPECT_EQ(project.getExpansionForPathStrict(path), nullptr);

    path = "presets/Init.dvkp";
    EXPECT_EQ(project.getExpansionForPath(path), project.getExpansion(0));
    // The prefix is the reverse of the lookup: put before a path, it leads back to the same pack,
    // and the main pack needs none.
    EXPECT_EQ(project.getPathPrefix(project.getExpansion(0)), "");
    EXPECT_EQ(project.getPathPrefix(alpha), "<AAAA>:");
}

TEST_F(ProjectLoadingTest, NoVstIdStopsAfterUserContentAndMissingFolderAlerts) {
    {
        // Without a vstid no pack can be matched to the product, so Alpha and Beta stay out. The
        // controlRate of 64 is there to show that it is not applied.
        TestEnvironment env(data.path(), R"({"controlRate": 64})");
        DvkProject project(&env);
        project.loadProject(data.file("data.dvkz"));
        EXPECT_EQ(project.numExpansions(), 1);
        EXPECT_NE(project.getUserContent(), nullptr);
        EXPECT_EQ(project.getControlBlockSize(), 128); // settings not read
    }
    {
        // Only the data folder is missing; the path of the main pack is real.
        TestEnvironment env(data.file("missing"), R"({"vstid": "Zorv"})");
        Halvern::ScopedAlertCapture alerts;
        DvkProject project(&env);
        project.loadProject(data.file("data.dvkz"));
        EXPECT_EQ(project.numExpansions(), 1);
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Error");
        EXPECT_EQ(alerts.alerts()[0].message, data.file("missing") + " is missing");
        // The parameter list is still read afterwards.
        RecordingScript script;
        project.publishParametersToScript(script);
        // cutoff and reso, which come from the main pack and so do not need the data folder.
        EXPECT_EQ(script.globals.size(), 2u);
    }
}

TEST_F(ProjectLoadingTest, RescansTellListeners) {
    TestEnvironment env(data.path(), R"({"vstid": "Zorv"})");
    DvkProject project(&env);
    project.loadProject(data.file("data.dvkz"));
    int fired = 0;
    // Subscribed after loading, so that only the three calls below are counted.
    auto id = project.userContentChanged.subscribe([&] { ++fired; });
    // Written straight to disk, so the project learns of it only by reading the folder again.
    data.write("presets/Second.dvkp", "{}");
    project.reloadUserInstruments();
    EXPECT_EQ(project.numUserInstruments(), 2);
    project.rescanAllContent();
    project.notifyUserContentChanged();
    // One event each from the reload, the rescan and the plain notification.
    EXPECT_EQ(fired, 3);
}

// The main pack is a plain folder here, with two further packs nested inside it.
TEST_F(ProjectLoadingTest, ExtraFoldersAndSampleContents) {
    // Extra folders are named relative to the data pack path; a number in the array is skipped.
    TempFolder extra{"zorv-extra"};
    extra.write("data.dvkz/contentDescription.json", R"({"vstid": "Zorv"})");
    extra.write("data.dvkz/Extra1/contentDescription.json", description("EXT1", "Zorv"));
    extra.write("data.dvkz/Extra2/contentDescription.json", description("EXT2", "Zorv"));
    extra.write("data.dvkz/Extra2/samples/kick.dvks", "{}");
    data.write("presets/.keep", "");
    TestEnvironment env(data.path(), R"({"vstid": "Zorv", "addPathToDvkr": true,
        "extraExpansionFolders": ["Extra1", 7, "Extra2"]})");
    DvkProject project(&env);
    project.loadProject(extra.file("data.dvkz"));
    // Main pack, Alpha and Beta, then the extra folders in the order of the array. The 7 takes no
    // place, so Extra2 follows Extra1 directly at index 4.
    ASSERT_EQ(project.numExpansions(), 5);
    EXPECT_EQ(project.getExpansion(3)->getId(), "EXT1");
    EXPECT_EQ(project.getExpansion(4)->getId(), "EXT2");
    EXPECT_EQ(project.getExpansion(4)->getPath(), extra.file("data.dvkz") + "/Extra2");

    const std::vector<Dvk::SampleFileContent*>& contents = project.getSampleContents();
    ASSERT_EQ(contents.size(), 6u); // five packs, then the user content
    EXPECT_EQ(contents.back()->getContentName(), "HOME");
    Dvk::SampleFileContent* ext2 = Dvk::SampleFileContent::findByName(contents, "EXT2");
    ASSERT_NE(ext2, nullptr);
    // The addPathToDvkr key of the plug-in description has reached the content of an extra pack.
    EXPECT_TRUE(ext2->getAddPathToDvkr());
    // A bare file name is looked up under the pack's samples folder.
    EXPECT_EQ(ext2->resolvePath("kick.dvks"), "samples/kick.dvks");
    EXPECT_TRUE(ext2->holdsFile("samples/kick.dvks"));
}

TEST_F(ProjectLoadingTest, SavedUserPresetNamesStayInThePresetsFolder) {
    TestEnvironment env(data.path(), R"({"vstid": "Zorv"})");
    DvkProject project(&env);
    project.loadProject(data.file("data.dvkz"));
    int fired = 0;
    auto id = project.userContentChanged.subscribe([&] { ++fired; });
    // The names climb upwards, start at the root, mix both separators and begin with a dot. Each
    // save succeeds, so such names are adapted rather than refused.
    for (const char* name : {"../../Escaped", "/tmp/Absolute", "sub/dir\\Name", ".hidden"})
        EXPECT_TRUE(project.saveUserPreset(name, "{}", false)) << name;
    EXPECT_EQ(fired, 4);
    Dvk::FileSystem* user = project.getUserFileSystem();
    std::vector<std::string> files;
    // Starts at the root of the user content, not at presets/, so that a file saved beside that
    // folder would show up too.
    user->enumerateFiles([&](const std::string& path) { files.push_back(path); }, "", -1);
    for (const std::string& file : files) {
        // "presets/" is 8 characters long, so a separator found from position 8 on means a
        // sub-folder: "presets/Mine.dvkp" passes, "presets/sub/Name.dvkp" does not.
        const bool inPresets = file.rfind("presets/", 0) == 0 && file.find('/', 8) == std::string::npos;
        // The size test comes first because file.size() - 5 would wrap around for a shorter name.
        const bool pack = file.size() > 5 && file.compare(file.size() - 5, 5, ".dvkz") == 0;
        EXPECT_TRUE(inPresets || pack || file == "notes.txt") << file;
    }
    // Mine.dvkp and the four saved ones, so no two names fell together and none landed outside the
    // folder.
    EXPECT_EQ(project.numUserInstruments(), 5);
}

} // namespace

} // namespace ZORV_TEST_FILE
