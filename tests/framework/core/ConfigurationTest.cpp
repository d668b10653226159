/*
 * Tests the registry that hands out one shared Configuration per folder, and the config.json file
 * behind each. Changes stay in memory until a save, and deleting the registry saves what it holds,
 * so the tests trigger that cleanup to see what reaches the disk and then ask for the folder again
 * to read it back. Further cases cover unchanged content, damaged files, saves that fail and
 * replacing the whole object. Configuration pointers end with the registry and must be fetched
 * again after a cleanup. Each test ends by deleting the registry, so the next one starts without
 * loaded configurations.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "framework/core/Configuration.h"
#include "framework/core/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::TempFolder;
namespace fs = std::filesystem;

namespace {

// Deletes the registry (saving every configuration), as the last plug-in instance does.
void runRegistryCleanup() {
    // Looks the registry up without creating it, so nothing is built merely to be deleted.
    if (ConfigurationRegistry* registry = existingSingleton<ConfigurationRegistry>())
        IExecutionner::cleanup(registry);
}

// Matches names such as "config.json.tmp.1", which would be left over from an unfinished save. The
// folder must exist, because directory_iterator throws otherwise.
bool hasTemporaryFiles(const std::string& folder) {
    for (const auto& entry : fs::directory_iterator(folder)) {
        if (entry.path().filename().string().find(".tmp.") != std::string::npos)
            return true;
    }
    return false;
}

} // namespace

TEST(Configuration, MissingFileIsCreatedWithEmptyObject) {
    TempFolder folder;
    Configuration* config = ConfigurationRegistry::getConfiguration(folder.path());
    ASSERT_NE(config, nullptr);
    // The file is written as soon as the configuration is requested, before any save. The save at
    // cleanup then replaces this short form with the writer's own layout.
    EXPECT_EQ(TempFolder::read(folder.file("config.json")), "{}");
    EXPECT_EQ(config->getPath(), folder.file("config.json"));
    EXPECT_TRUE(config->getValue().is<picojson::object>());
    // A trailing slash must not lead to a second object for the same folder, or two copies would
    // overwrite each other's file.
    EXPECT_EQ(ConfigurationRegistry::getConfiguration(folder.path() + "/"), config);
    runRegistryCleanup();
    EXPECT_EQ(TempFolder::read(folder.file("config.json")), "{\n\n}");  // the writer's empty object
}

TEST(Configuration, SharedBetweenInstancesAndWrittenBackAtCleanup) {
    TempFolder folder;
    const std::string dataFolder = productDataFolder("Brannoway", "Zorv Synth");
    fs::create_directories(dataFolder);
    Configuration* first = ConfigurationRegistry::getConfiguration(dataFolder);
    Configuration* second = ConfigurationRegistry::getConfiguration(dataFolder);
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(first, second);
    first->setString("scaling", "1.500000");
    first->setInt("bendUp", 2);
    // Read through the other pointer with no save in between, so the value comes from the shared
    // object and not from the disk.
    EXPECT_EQ(second->getString("scaling", "0.0"), "1.500000");
    EXPECT_EQ(second->getString("missing", "0.0"), "0.0");
    EXPECT_EQ(second->getInt("bendUp", 0), 2);

    runRegistryCleanup();
    // The keys come out sorted, because picojson keeps objects in a std::map: bendUp precedes
    // scaling although it was set later. The integer is written bare, while the scaling keeps its
    // quotes as a string.
    EXPECT_EQ(TempFolder::read(dataFolder + "/config.json"), "{\n\t\"bendUp\":2,\n\t\"scaling\":\"1.500000\"\n}");
    EXPECT_FALSE(hasTemporaryFiles(dataFolder));

    // A new generation reads what the previous one saved.
    Configuration* again = ConfigurationRegistry::getConfiguration(dataFolder);
    // The earlier pointers died with the registry, so this object was loaded afresh from the file.
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getString("scaling", ""), "1.500000");
    runRegistryCleanup();
}

// A save that would write the very text the file holds leaves the file alone (every instance
// saves when it goes); a changed one replaces it.
TEST(Configuration, AnUnchangedConfigurationIsNotWrittenAgain) {
    TempFolder folder;
    // The inode number tells whether config.json is still the same file. A save that puts a new
    // file in its place changes the number, and an untouched file keeps it. 0 means that stat
    // failed.
    const auto inode = [&] {
        struct stat info {};
        return ::stat(folder.file("config.json").c_str(), &info) == 0 ? info.st_ino : 0;
    };
    ConfigurationRegistry::getConfiguration(folder.path())->setInt("bendUp", 2);
    runRegistryCleanup();
    const auto written = inode();
    ASSERT_NE(written, 0u);
    for (int generation = 0; generation < 2; ++generation) {
        Configuration* config = ConfigurationRegistry::getConfiguration(folder.path());
        config->setInt("bendUp", 2);
        // Skipping the write still counts as success. Each round tries to save twice, here and at
        // cleanup, so the file has to survive four attempts.
        EXPECT_TRUE(config->save());
        runRegistryCleanup();
        EXPECT_EQ(inode(), written) << "rewritten unchanged, generation " << generation;
    }
    ConfigurationRegistry::getConfiguration(folder.path())->setInt("bendUp", 3);
    runRegistryCleanup();
    // Going from 2 to 3 changes the text, so this time the file really is replaced.
    EXPECT_NE(inode(), written);
    EXPECT_EQ(TempFolder::read(folder.file("config.json")), "{\n\t\"bendUp\":3\n}");
}

// Three kinds of bad content: text cut off by a syntax error, valid JSON whose top level is an
// array, and no text at all. Each must give a usable empty configuration and keep the old bytes in
// config.json.damaged.
TEST(Configuration, DamagedFileIsKeptAsideAndNeverOverwritten) {
    const struct {
        const char* name;
        const char* text;
    } cases[] = {{"unparsable", "{\"scaling\": \"1.0\", oops"}, {"not an object", "[1,2,3]"}, {"empty", ""}};
    for (const auto& c : cases) {
        TempFolder folder;
        folder.write("config.json", c.text);
        Configuration* config = nullptr;
        ASSERT_NO_THROW(config = ConfigurationRegistry::getConfiguration(folder.path())) << c.name;
        ASSERT_NE(config, nullptr) << c.name;
        EXPECT_TRUE(config->getValue().get<picojson::object>().empty()) << c.name;
        EXPECT_EQ(TempFolder::read(folder.file("config.json.damaged")), c.text) << c.name;
        config->setString("scaling", "2.000000");
        EXPECT_TRUE(config->save());
        // Only the new key is present, so nothing from the damaged text leaks into the file that
        // replaces it.
        EXPECT_EQ(TempFolder::read(folder.file("config.json")), "{\n\t\"scaling\":\"2.000000\"\n}");
        EXPECT_EQ(TempFolder::read(folder.file("config.json.damaged")), c.text) << c.name;
        // Deletes the registry while the case's folder is still in scope, since the deletion saves
        // into it once more.
        IExecutionner::cleanup(&ConfigurationRegistry::get());
    }
}

TEST(Configuration, FailedSaveShowsTheAlert) {
    TempFolder folder;
    ScopedAlertCapture alerts;
    // The folder does not exist: the file cannot be created, which getConfiguration does not
    // report; the save does.
    const std::string missing = folder.file("no/such/folder");
    Configuration* config = ConfigurationRegistry::getConfiguration(missing);
    ASSERT_NE(config, nullptr);
    EXPECT_EQ(alerts.count(), 0u);
    config->setString("k", "v");
    EXPECT_FALSE(config->save());
    // One failed save shows exactly one alert, and save reports the failure through its return
    // value as well.
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Dravik Engine");
    EXPECT_EQ(alerts.alerts()[0].message, "Unable to save configuration " + missing + "/config.json!");
    EXPECT_EQ(alerts.alerts()[0].level, 0);
    EXPECT_FALSE(alerts.alerts()[0].withCancel);

    // Something other than a file in the way is neither moved nor replaced.
    fs::create_directories(folder.file("blocked/config.json"));
    // A directory now occupies the place of config.json. The save has to fail, leave the directory
    // alone and clean up its own temporary file.
    Configuration* blocked = ConfigurationRegistry::getConfiguration(folder.file("blocked"));
    ASSERT_NE(blocked, nullptr);
    EXPECT_FALSE(blocked->save());
    EXPECT_TRUE(fs::is_directory(folder.file("blocked/config.json")));
    EXPECT_FALSE(hasTemporaryFiles(folder.file("blocked")));
    // Forgets the alerts so far, so that the 2 below are just the final saves: one for the missing
    // folder and one for the blocked one.
    alerts.clear();
    runRegistryCleanup();  // the destructors' saves fail again: alerts, nothing thrown
    EXPECT_EQ(alerts.count(), 2u);
}

TEST(Configuration, StateIsACopyOfTheObject) {
    TempFolder folder;
    Configuration* config = ConfigurationRegistry::getConfiguration(folder.path());
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->setState(std::string(R"({"a":1,"b":"x"})")));
    // Valid JSON, but not an object, so it is refused and the earlier state stays, as the later
    // read of "a" shows.
    EXPECT_FALSE(config->setState(std::string("[1]")));
    picojson::value state;
    config->getState(state);
    EXPECT_EQ(state.get("b").get<std::string>(), "x");
    EXPECT_EQ(config->getInt("a", 0), 1);

    // reload reads another file; a missing one leaves the object alone.
    folder.write("other.json", R"({"c":true})");
    EXPECT_TRUE(config->reload(folder.file("other.json")));
    EXPECT_TRUE(config->getBool("c", false));
    EXPECT_FALSE(config->reload(folder.file("gone.json")));
    EXPECT_TRUE(config->getBool("c", false));
    IExecutionner::cleanup(&ConfigurationRegistry::get());
}

} // namespace ZORV_TEST_FILE
