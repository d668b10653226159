/*
 * Pins what a plug-in description answers when its JSON has a key, lacks it or holds another type,
 * and how a description gets loaded from disk. The first tests build JsonPluginDescription from
 * literal text, so no data files are involved. The later ones write a data pack into a TempFolder,
 * as a plain folder or as a packed file, and hand its path to DravikPluginDescription. Each test
 * that loads from a path opens a ScopedAlertCapture before loading, so that the alerts can be
 * counted and compared.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/project/DravikPluginDescription.h"
#include "engine/project/PackedFile.h"
#include "engine/project/FolderFileSystem.h"
#include "framework/core/Alerts.h"
#include "framework/core/Platform.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::DravikPluginDescription;
using Halvern::JsonPluginDescription;
using Halvern::ScopedAlertCapture;
using zorv::test::TempFolder;

TEST(PluginDescription, DefaultsForAnEmptyDescription) {
    const JsonPluginDescription d;
    // Vector equality also pins the order of the default list, not just its members.
    EXPECT_EQ(d.getCanDo(), (std::vector<std::string>{"receiveVstEvents", "receiveVstMidiEvent", "sendVstEvents",
                                                      "sendVstMidiEvent", "receiveVstTimeInfo",
                                                      "conformsToWindowRules"}));
    EXPECT_EQ(d.getVstId(), "");
    EXPECT_TRUE(d.isSynth());
    EXPECT_EQ(d.getName(), "");
    EXPECT_EQ(d.getVendorVersion(), 1);
    EXPECT_EQ(d.getPatchFormatVersion(), 1);
    EXPECT_EQ(d.getNumInputs(), 0);
    EXPECT_EQ(d.getNumOutputs(), 2);
    EXPECT_EQ(d.getOutputName(0), "Out1");
    // Names count from one while the index counts from zero. Input 1 gets a name although there
    // are no inputs, so the index is not held against the channel count.
    EXPECT_EQ(d.getInputName(1), "In2");
    EXPECT_EQ(d.getNumPrograms(), 1);
    EXPECT_TRUE(d.hasMidiOut());
    EXPECT_EQ(d.getPluginCategory(), 2);
    EXPECT_FALSE(d.hasInputVu());
    EXPECT_EQ(d.getVuMeterRefreshMs(), 50);
    EXPECT_EQ(d.getVuMeterPeakHoldMs(), 1000);
    EXPECT_EQ(d.getVuMeterDbMin(), -96.0f);
    EXPECT_EQ(d.getVuMeterDbMax(), 0.0f);
    EXPECT_TRUE(d.getVuMeters().empty());
    EXPECT_EQ(d.getControlRate(), 128);
    EXPECT_EQ(d.getModulatorsRate(), 128);
    EXPECT_EQ(d.getEditorWidth(), 100);
    EXPECT_EQ(d.getEditorMinHeight(), 100);
    EXPECT_FALSE(d.hasJavascriptSupport());
    EXPECT_FALSE(d.useCompression());
    EXPECT_EQ(d.getMidiNoteDisplayOffset(), 0);
    EXPECT_EQ(d.getPitchBendRangeUp(), 12);
    EXPECT_EQ(d.getPitchBendRangeDown(), 12);
    EXPECT_EQ(d.getMaxCrossInstancesNotesCount(), 128);
    EXPECT_EQ(d.getInputLevelScaling(), 1.0f);
    EXPECT_EQ(d.getOutputLevelScaling(), 1.0f);
    EXPECT_TRUE(d.getValue("anything").is<picojson::null>());
    // The fallback is the caller's own here, unlike the named getters above with their built-in
    // defaults.
    EXPECT_EQ(d.getInteger("big", -5), -5);
}

TEST(PluginDescription, KeysAndTheirFallbacks) {
    // 4294967298 is 2^32 + 2, which tells a 32-bit read from a 64-bit one. The meter list mixes
    // one full entry, a bare number and an entry without target and channel.
    JsonPluginDescription d(R"({"canDo":[],"editorWidth":800,"pitchBendRange":24,"controlRate":64,
        "midiNoteDisplayOffset":"12","vendorVersion":4294967298,"big":4294967298,"vuMeterDbMin":-60,
        "name":"Zorv","vuMeters":[{"name":"L","target":"out","channel":1},7,{"name":"x"}]})");
    // An empty array is a present key, so it replaces the default list instead of falling back to
    // it.
    EXPECT_TRUE(d.getCanDo().empty());
    EXPECT_EQ(d.getEditorWidth(), 800);
    // The missing minimum follows the editorWidth of the same description, 800, rather than the
    // default of 100.
    EXPECT_EQ(d.getEditorMinWidth(), 800);
    EXPECT_EQ(d.getPitchBendRangeUp(), 24);
    EXPECT_EQ(d.getPitchBendRangeDown(), 24);
    EXPECT_EQ(d.getControlRate(), 64);
    EXPECT_EQ(d.getModulatorsRate(), 64);
    EXPECT_EQ(d.getMidiNoteDisplayOffset(), 0); // a string is not an integer
    EXPECT_EQ(d.getVendorVersion(), 2);         // the low 32 bits
    EXPECT_EQ(d.getInteger("big", 0), 4294967298LL);
    EXPECT_EQ(d.getVuMeterDbMin(), -60.0f);     // an integer read as a real
    // The number and the incomplete entry are dropped, and the one good entry is kept.
    ASSERT_EQ(d.getVuMeters().size(), 1u);
    EXPECT_EQ(d.getVuMeters()[0].target, "out");
    EXPECT_EQ(d.getVuMeters()[0].channel, 1);

    JsonPluginDescription e(R"({"pitchBendRange":24,"pitchBendRangeDown":2,"pitchBendRangeUp":2.5,
        "controlRate":64,"modulatorsRate":32})");
    EXPECT_EQ(e.getPitchBendRangeUp(), 24); // 2.5 is not an integer: falls back
    EXPECT_EQ(e.getPitchBendRangeDown(), 2);
    // With both keys given, modulatorsRate wins for both getters; above, controlRate alone served
    // both.
    EXPECT_EQ(e.getControlRate(), 32);
    EXPECT_EQ(e.getModulatorsRate(), 32);

    picojson::value v;
    d.getJson(v);
    EXPECT_EQ(v.get("name").get<std::string>(), "Zorv");
    // A value that is not an object is refused and the old state stays, so a failed set needs no
    // restoring.
    EXPECT_FALSE(e.setJson(picojson::value(3.0)));
    EXPECT_EQ(e.getModulatorsRate(), 32);
    EXPECT_TRUE(e.setJson(v));
    EXPECT_EQ(e.getName(), "Zorv");
    // This text is valid JSON, but an array, so it is refused in the same way.
    EXPECT_FALSE(e.setState(std::string("[1,2]")));
    EXPECT_EQ(e.getName(), "Zorv");
}

TEST(PluginDescription, DataFolderFollowsThePlatformBase) {
    JsonPluginDescription d(R"({"vendorName":"Brannoway","name":"Zorv Synth"})");
    EXPECT_EQ(d.getDataFolder(), Halvern::productDataFolder("Brannoway", "Zorv Synth"));
}

TEST(DravikPluginDescription, LoadsFromAFolderAndMergesTheOverride) {
    TempFolder tmp;
    tmp.write("data.dvkz/pluginDescription.json", R"({"name":"Zorv Synth","editorWidth":800,"vuMeters":[{"name":"a","target":"b"}]})");
    // These keys are laid over the first file's: editorWidth goes from 800 to 900, while the name,
    // absent here, stays.
    tmp.write("data.dvkz/pluginDescription.json.mac", R"({"editorWidth":900,"vuMeters":[]})");
    ScopedAlertCapture capture;
    DravikPluginDescription d(tmp.file("data.dvkz"));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(d.getName(), "Zorv Synth");
    EXPECT_EQ(d.getEditorWidth(), 900);
    EXPECT_TRUE(d.getVuMeters().empty()); // replaced whole
}

TEST(DravikPluginDescription, LoadsFromAPackedFile) {
    TempFolder tmp;
    tmp.write("src/pluginDescription.json", R"({"name":"Packed","useCompression":true})");
    const std::string pack = tmp.file("data.dvkz");
    ASSERT_TRUE(Dvk::VirtualFileSystem::createEmpty(pack));
    {
        // The block ends both file systems before the description opens the same pack.
        Dvk::PhysicalFileSystem src(tmp.file("src"));
        Dvk::VirtualFileSystem out(pack);
        // Flag 2 stores the bytes through a substitution table, so the description has to come
        // back decoded to parse.
        out.copyAllFilesFrom(src, [](const std::string&, uint8_t& flags) { flags = 2; return true; });
    }
    ScopedAlertCapture capture;
    DravikPluginDescription d(pack);
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(d.getName(), "Packed");
    EXPECT_TRUE(d.useCompression());
}

TEST(DravikPluginDescription, MissingPiecesRaiseTheAlertAndLeaveDefaults) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp.file("empty.dvkz"));
    tmp.write("bad.dvkz/pluginDescription.json", "{ not json");
    // Each case fails at another point: no such folder, a folder without a description, and a path
    // that is neither a folder nor a pack.
    const struct { const char* label; std::string path; std::string message; bool result; } cases[] = {
        {"missing folder", tmp.file("nothing.dvkz"), "Folder " + tmp.file("nothing.dvkz") + " is missing", false},
        {"no description", tmp.file("empty.dvkz"), "pluginDescription.json: empty or missing", false},
        {"not a file system", "/dev/null", "/dev/null: empty or missing", false},
    };
    for (const auto& c : cases) {
        ScopedAlertCapture capture;
        DravikPluginDescription d;
        EXPECT_EQ(d.loadFromPath(c.path), c.result) << c.label;
        ASSERT_EQ(capture.count(), 1u) << c.label;
        EXPECT_EQ(capture.alerts()[0].title, "Dravik Engine");
        EXPECT_EQ(capture.alerts()[0].message, c.message);
        EXPECT_EQ(capture.alerts()[0].level, 0);
        EXPECT_FALSE(capture.alerts()[0].withCancel);
        EXPECT_EQ(d.getName(), "");
        // Two outputs is the default of an empty description, so a failed load still leaves usable
        // answers.
        EXPECT_EQ(d.getNumOutputs(), 2);
    }
    // A description that does not parse is not reported, but leaves the defaults.
    ScopedAlertCapture capture;
    DravikPluginDescription bad;
    // The result is true because the file was found and had content; it says nothing about whether
    // the text parsed.
    EXPECT_TRUE(bad.loadFromPath(tmp.file("bad.dvkz")));
    EXPECT_EQ(capture.count(), 0u);
    EXPECT_EQ(bad.getName(), "");
}

} // namespace ZORV_TEST_FILE
