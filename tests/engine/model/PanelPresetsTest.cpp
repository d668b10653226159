// Panel presets: listing per module type, loading with script callbacks, saving confined to
// the user folder.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/PanelPresets.h"
#include "engine/project/FolderFileSystem.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::PanelPresets;
using zorv::test::FakeInstrument;
using zorv::test::TempFolder;
using zorv::test::TestModule;

namespace {

// Checks panel presets against real temporary folders: listing by module type, a save and load
// round trip with its script callbacks, and names that try to climb out of the user folder. The
// fixture starts a test module on a fake instrument, and each test opens a file system on a temp
// folder and hands it to the PanelPresets functions. This host records the callbacks and the
// suspend and resume events in order, so the tests can compare whole sequences.
class RecordingHost : public Dvk::PanelPresetHost {
public:
    bool wantsPanelPresetNotifications() const override { return notify; }
    bool hasScriptListeners() const override { return listening; }
    void callScriptFunction(const std::string& function, const std::vector<std::string>& arguments) override {
        calls.emplace_back(function, arguments);
    }
    void suspendProcessing() override { events.push_back("suspend"); }
    void resumeProcessing() override { events.push_back("resume"); }
    Dvk::FileSystem* getMainPackFileSystem() override { return mainPack; }

    bool notify = true;
    bool listening = true;
    Dvk::FileSystem* mainPack = nullptr;
    std::vector<std::pair<std::string, std::vector<std::string>>> calls;
    std::vector<std::string> events;
};

class PanelPresetsTest : public ::testing::Test {
protected:
    // "@Test" has to match the folder that PanelPresets uses for the type of TestModule.
    std::string folder(const std::string& name) const { return "panelPresets/@Test/" + name; }

    TempFolder root{"zorv-panel"};
    FakeInstrument instrument;
    // Takes the instrument's address, so it is declared after the instrument and destroyed before
    // it.
    TestModule module{&instrument, "Mod\"ule"};
    RecordingHost host;

    void SetUp() override { module.start(); }
};

TEST_F(PanelPresetsTest, ListsOnlyExactJsonSortedWithSubfolders) {
    root.write(folder("Warm.JSON"), "{}");
    root.write(folder("Bright.json"), "{}");
    root.write(folder("Pads/Soft.json"), "{}");
    root.write(folder("Bass.json.bak"), "{}");
    root.write("panelPresets/@Other/Elsewhere.json", "{}");
    Dvk::PhysicalFileSystem fs(root.path());

    const std::vector<std::string> expected{"Bright", "Pads/Soft"};
    EXPECT_EQ(PanelPresets::getPanelPresetsFromFilesystem(module, "", &fs), expected);
    // Asked a second time to show that a listing leaves nothing behind that changes the next one.
    EXPECT_EQ(PanelPresets::getPanelPresetsFromFilesystem(module, "", &fs), expected);
    // Names are relative to the subfolder asked for: "Soft", not "Pads/Soft".
    EXPECT_EQ(PanelPresets::getPanelPresetsFromFilesystem(module, "Pads", &fs), std::vector<std::string>{"Soft"});
    EXPECT_TRUE(PanelPresets::getPanelPresetsFromFilesystem(module, "", nullptr).empty());

    host.mainPack = &fs;
    std::vector<std::string> seen;
    // This path takes its files from host.mainPack, not from an argument. The names are sorted
    // first because the order of the callbacks is not part of the check.
    PanelPresets::enumeratePanelPresets(module, "", host, [&](const std::string& name) { seen.push_back(name); });
    std::sort(seen.begin(), seen.end());
    EXPECT_EQ(seen, expected);
}

TEST_F(PanelPresetsTest, SaveThenLoadRoundTripsAndCallsScriptsWithTheUidAsArgument) {
    Dvk::PhysicalFileSystem fs(root.path());
    module.setPresetName("Lead");
    module.setParameter(Dvk::DvkPlugin::kFirstKindParameter, 0.8f);
    // The argument gives the subfolder and the preset name gives the file, hence "Mine/Lead.json".
    ASSERT_TRUE(PanelPresets::savePanelPreset(module, "Mine", &fs));
    EXPECT_TRUE(fs.isFile(folder("Mine/Lead.json")));

    // Moved away from the saved value, so that the 0.8 below can only come from the file.
    module.setParameter(Dvk::DvkPlugin::kFirstKindParameter, 0.1f);
    module.setParameter(0, 0.0f); // bypassed
    PanelPresets::setPanelPreset(module, "", host, "Mine/Lead", &fs);
    EXPECT_FLOAT_EQ(module.getParameter(Dvk::DvkPlugin::kFirstKindParameter), 0.8f);
    EXPECT_FLOAT_EQ(module.getParameter(0), 0.0f); // a program load keeps the bypass switch
    EXPECT_EQ(host.events, (std::vector<std::string>{"suspend", "resume"}));

    // The uid (with a quote in it) arrives as an argument, never inside script text.
    ASSERT_EQ(host.calls.size(), 2u);
    EXPECT_EQ(host.calls[0].first, PanelPresets::kBeforeChange);
    EXPECT_EQ(host.calls[1].first, PanelPresets::kAfterChange);
    EXPECT_EQ(host.calls[0].second, std::vector<std::string>{"Mod\"ule"});

    // A missing file loads nothing but still notifies; no notifications when not wanted.
    PanelPresets::setPanelPreset(module, "", host, "Nothing", &fs);
    EXPECT_EQ(host.calls.size(), 4u);
    host.notify = false;
    PanelPresets::setPanelPreset(module, "", host, "Mine/Lead", &fs);
    EXPECT_EQ(host.calls.size(), 4u);
}

TEST_F(PanelPresetsTest, NamesFromScriptsNeverLeaveTheUserFolder) {
    TempFolder outside{"zorv-outside"};
    // The user folder sits one level inside the temp folder, so a file that climbs out of it is
    // found by the scan of root.path() without the "user/" prefix.
    const std::string user = root.file("user");
    root.write("user/.keep", "");
    Dvk::PhysicalFileSystem fs(user);

    module.setPresetName("../../../escaped");
    // The saves have to succeed: such a name is brought inside the folder, not refused. The count
    // of three below relies on this.
    ASSERT_TRUE(PanelPresets::savePanelPreset(module, "../../..", &fs));
    module.setPresetName("/tmp/abs");
    ASSERT_TRUE(PanelPresets::savePanelPreset(module, outside.path(), &fs));
    module.setPresetName("a/b\\c");
    ASSERT_TRUE(PanelPresets::savePanelPreset(module, "Mine/../..", &fs));

    Dvk::PhysicalFileSystem whole(root.path());
    std::vector<std::string> files;
    whole.enumerateFiles([&](const std::string& path) { files.push_back(path); }, "", -1);
    for (const std::string& file : files)
        EXPECT_EQ(file.rfind("user/", 0), 0u) << file;
    Dvk::PhysicalFileSystem out(outside.path());
    int outsideFiles = 0;
    out.enumerateFiles([&](const std::string&) { ++outsideFiles; }, "", -1);
    EXPECT_EQ(outsideFiles, 0);
    EXPECT_EQ(PanelPresets::getPanelPresetsFromFilesystem(module, "", &fs).size(), 3u);

    // Loading does not follow ".." out of the kind's folder either.
    root.write("user/secret.json", R"({"presetName": "x"})");
    // From user/panelPresets/@Test, "../../secret" would lead to user/secret.json. That file is
    // still inside the file system's root, so only the limit to the type's folder keeps it out.
    PanelPresets::setPanelPreset(module, "", host, "../../secret", &fs);
    // Still the name of the last save; loading the file would have made it "x".
    EXPECT_EQ(module.getPresetName(), "a/b\\c");
}

} // namespace

} // namespace ZORV_TEST_FILE
