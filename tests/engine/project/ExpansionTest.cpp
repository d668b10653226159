// Content packs: content descriptions and panel versions, preset lists, preset saving (with
// names from outside made safe), the user content, and the project's list of packs with
// content-path resolution.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/project/ContentDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkExpansionList.h"
#include "framework/core/Alerts.h"
#include "framework/core/Platform.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::ContentDescription;
using Dvk::DvkExpansion;
using Dvk::DvkExpansionList;
using zorv::test::buildPackedPack;
using zorv::test::ExpansionTestHost;
using zorv::test::TempFolder;

namespace stdfs = std::filesystem;

namespace {

// Every regular file under `root`, relative, sorted.
std::vector<std::string> filesUnder(const std::string& root) {
    // The iterator visits entries in no fixed order, so the result is sorted before it is
    // returned. It throws when the root does not exist, so callers create the folder first.
    std::vector<std::string> files;
    for (const auto& entry : stdfs::recursive_directory_iterator(root))
        if (entry.is_regular_file())
            files.push_back(stdfs::relative(entry.path(), root).string());
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// --- content description ---

TEST(ContentDescription, MembersDefaultsAndTypes) {
    // Each row holds the JSON text and the members expected after reading it. The id falls back to
    // the vstid when expansionID is absent, a missing name becomes "Factory", and a member of the
    // wrong type keeps its default instead of failing the read. Even the array `[1, 2]` is
    // accepted and yields nothing but defaults.
    const struct {
        const char* text;
        const char* id;
        const char* name;
        const char* vendor;
        const char* vstid;
        // The key is an unsigned 32-bit value: -1 wraps to 4294967295, the same value the largest
        // positive row gives, while the fraction 1.5 is refused and leaves 0.
        uint32_t masterKey;
        bool hidden;
    } cases[] = {
        {"{}", "", "Factory", "", "", 0, false},
        {R"({"vstid": "Zrv1"})", "Zrv1", "Factory", "", "Zrv1", 0, false},
        {R"({"vstid": "Zrv1", "expansionID": "EXPA", "name": "Pads", "vendor": "V"})", "EXPA", "Pads", "V", "Zrv1", 0, false},
        {R"({"masterKey": 4294967295, "hidden": true})", "", "Factory", "", "", 4294967295u, true},
        {R"({"masterKey": -1})", "", "Factory", "", "", 4294967295u, false},
        {R"({"masterKey": 1.5})", "", "Factory", "", "", 0, false},
        {R"({"name": 5, "vstid": ["x"], "hidden": 1})", "", "Factory", "", "", 0, false},
        {"[1, 2]", "", "Factory", "", "", 0, false},
    };
    for (const auto& c : cases) {
        // A fresh object for each row, so a value left by the previous row cannot pass for a
        // default.
        ContentDescription description;
        EXPECT_TRUE(description.setState(std::string(c.text))) << c.text;
        EXPECT_EQ(description.id, c.id) << c.text;
        EXPECT_EQ(description.name, c.name) << c.text;
        EXPECT_EQ(description.vendor, c.vendor) << c.text;
        EXPECT_EQ(description.vstid, c.vstid) << c.text;
        EXPECT_EQ(description.masterKey, c.masterKey) << c.text;
        EXPECT_EQ(description.isHidden, c.hidden) << c.text;
    }
}

TEST(ContentDescription, StateRoundTripsWithoutPanelVersions) {
    ContentDescription description;
    ASSERT_TRUE(description.setState(std::string(
        R"({"name": "Pads", "vendor": "V", "vstid": "Zrv1", "expansionID": "EXPA", "masterKey": -1, "hidden": true})")));
    // The key went in as -1 but is written as its unsigned value, so the text must contain
    // 4294967295. Reading that text back has to give the same key.
    const std::string text = description.getStateText(false);
    EXPECT_EQ(text.find("panelVersions"), std::string::npos);
    EXPECT_NE(text.find("4294967295"), std::string::npos);

    ContentDescription copy;
    ASSERT_TRUE(copy.setState(text));
    // Comparing the second text with the first shows that writing is stable: read and write again,
    // and not a byte changes.
    EXPECT_EQ(copy.getStateText(false), text);
    EXPECT_EQ(copy.id, "EXPA");
    EXPECT_EQ(copy.masterKey, 4294967295u);
    EXPECT_TRUE(copy.isHidden);
}

// setState takes two kinds of object. One with a "panelVersions" member only updates isPlayable;
// any other object is read as a full description. A module that needs a newer panel version than
// the registered one, or that is not registered, makes the pack unplayable. The version must be
// written as an integer, so 1.0 fails where 1 passes.
TEST(ContentDescription, PanelVersionsDecidePlayabilityOnly) {
    ExpansionTestHost registry("/nowhere"); // "@SCycle" at panel version 1
    const struct { const char* text; bool playable; } cases[] = {
        {R"({"panelVersions": {"@SCycle": 1}})", true},
        {R"({"panelVersions": {"@SCycle": 1, "@Gain": 3}})", true},
        {R"({"panelVersions": {"@SCycle": 2}})", false},
        {R"({"panelVersions": {"@NoSuchModule": 1}})", false},
        {R"({"panelVersions": {"@SCycle": 1.0}})", false},
    };
    for (const auto& c : cases) {
        ContentDescription description(&registry);
        // The identity is set first so that the second call has something to damage. If the panel
        // versions were read as a description, the name would fall back to "Factory" and the id to
        // an empty string.
        description.setState(std::string(R"({"name": "Pads", "expansionID": "EXPA"})"));
        description.setState(std::string(c.text));
        EXPECT_EQ(description.isPlayable, c.playable) << c.text;
        EXPECT_EQ(description.name, "Pads") << c.text; // identity untouched
        EXPECT_EQ(description.id, "EXPA") << c.text;
    }
    // Without the member the value is read as a description and resets the identity.
    ContentDescription description(&registry);
    description.setState(std::string(R"({"name": "Pads"})"));
    // The member is called "versions" here, so this object counts as a description without a name,
    // and "Pads" is replaced by the default.
    description.setState(std::string(R"({"versions": {}})"));
    EXPECT_EQ(description.name, "Factory");
    // Text that does not parse changes nothing.
    description.isPlayable = true;
    // The text breaks off after the colon. isPlayable was set by hand just before, so a parser
    // that touched the state before failing would show up here.
    EXPECT_FALSE(description.setState(std::string("{\"panelVersions\": ")));
    EXPECT_TRUE(description.isPlayable);
    EXPECT_EQ(description.name, "Factory");
}

// --- one expansion ---

class ExpansionTest : public ::testing::Test {
protected:
    // The order of these members matters: host is initialised with a path taken from tmp, so tmp
    // has to be declared first. It is also destroyed last, after the host that refers to its
    // folder.
    TempFolder tmp;
    ExpansionTestHost host{tmp.file("data")};
    Halvern::ScopedAlertCapture alerts;

    // Creates the data folder but no "presets" folder inside it; the saving tests depend on that
    // being absent at the start.
    void SetUp() override { stdfs::create_directories(tmp.file("data")); }
};

TEST_F(ExpansionTest, PackedPackReadsItsFilesAndListsPresetsInByteOrder) {
    const std::string described = Halvern::Serializable::toText(
        picojson::value(picojson::object{{"name", picojson::value("Pads")},
                                         {"vstid", picojson::value("Zrv1")},
                                         {"expansionID", picojson::value("PADS")}}),
        true); // stored as a zlib stream
    // A zlib stream with the usual 32K window starts with the byte 0x78, which is 'x'. Plain JSON
    // would start with '{', and the test would then no longer cover a compressed description.
    ASSERT_EQ(described[0], 'x');
    // The panel versions ask for "@SCycle" 2 while the host registers version 1, which is why the
    // pack is expected to be unplayable further down. The text file inside "presets" is there to
    // be left out of the preset list.
    const std::string pack = buildPackedPack(tmp.file("data/Pads.dvkz"), {
        {"contentDescription.json", described},
        {"panelVersions.json", R"({"panelVersions": {"@SCycle": 2}})"},
        {"presets/b.dvkp", "{}"},
        {"presets/A/z.dvkp", "{\"p\": 1}"},
        {"presets/a.txt", "not a preset"},
        {"multisamples/m.dvkm", "{}"},
        {"notes.txt", "hello"},
    });
    ASSERT_FALSE(pack.empty());
    DvkExpansion expansion(host, pack);
    ASSERT_NE(expansion.getFileSystem(), nullptr);
    EXPECT_EQ(expansion.getName(), "Pads");
    EXPECT_EQ(expansion.getId(), "PADS");
    EXPECT_EQ(expansion.getVstId(), "Zrv1");
    EXPECT_FALSE(expansion.isPlayable());
    // Names are relative to "presets" and keep their subfolder. Uppercase 'A' (0x41) sorts before
    // 'b' (0x62), although b.dvkp was added to the pack first.
    EXPECT_EQ(expansion.getPresets(), (std::vector<std::string>{"A/z.dvkp", "b.dvkp"}));
    EXPECT_EQ(expansion.numPresets(), 2);
    EXPECT_STREQ(expansion.getPreset(0), "A/z.dvkp");
    EXPECT_EQ(expansion.getPreset(-1), nullptr);
    EXPECT_EQ(expansion.getPreset(2), nullptr);
    // Multisamples are not listed until a data source asks.
    EXPECT_EQ(expansion.numMultisamples(), 0);
    EXPECT_EQ(expansion.getMultisample(0), nullptr);

    EXPECT_EQ(expansion.readFile("notes.txt"), "hello");
    EXPECT_EQ(expansion.readFile("missing.txt"), "");
    EXPECT_EQ(expansion.resolvePath("notes.txt"), "notes.txt");
    // The pack holds no kick.dvks, yet the bare sample name still gets the "samples/" folder in
    // front. The result is a path to try, not proof that the file exists.
    EXPECT_EQ(expansion.resolvePath("kick.dvks"), "samples/kick.dvks");

    // Only index 1 is valid for a pack with two presets. Indexes 2 and -1 are dropped without a
    // request or an alert, so the host sees a single request carrying the pack and the listed
    // name.
    expansion.loadPreset(1);
    expansion.loadPreset(2);
    expansion.loadPreset(-1);
    ASSERT_EQ(host.presetRequests.size(), 1u);
    EXPECT_EQ(host.presetRequests[0].first, &expansion);
    EXPECT_EQ(host.presetRequests[0].second, "b.dvkp");

    // The host receives the text of the file, not its path. A file that is not in the pack
    // produces neither a request nor an alert.
    expansion.importFile("presets/A/z.dvkp");
    expansion.importFile("missing.txt");
    EXPECT_EQ(host.loadRequests, (std::vector<std::string>{"{\"p\": 1}"}));
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ExpansionTest, PackWithoutDescriptionOrThatDoesNotOpen) {
    // This pack opens but has no description, so the defaults apply: the name is "Factory", both
    // ids are empty, and without panel versions it counts as playable.
    const std::string pack = buildPackedPack(tmp.file("bare.dvkz"), {{"presets/x.dvkp", "{}"}});
    DvkExpansion bare(host, pack);
    EXPECT_EQ(bare.getName(), "Factory");
    EXPECT_EQ(bare.getId(), "");
    EXPECT_EQ(bare.getVstId(), "");
    EXPECT_TRUE(bare.isPlayable());

    // A pack that does not open still gives a usable object. Its file system is null, so every
    // call below has to cope with that: reads return an empty string, paths come back unchanged
    // and saving returns false, all without an alert.
    DvkExpansion missing(host, tmp.file("missing.dvkz"));
    EXPECT_EQ(missing.getFileSystem(), nullptr);
    EXPECT_EQ(missing.getName(), "Factory");
    EXPECT_EQ(missing.numPresets(), 0);
    EXPECT_EQ(missing.readFile("x"), "");
    EXPECT_EQ(missing.resolvePath("x.dvks"), "x.dvks");
    EXPECT_FALSE(missing.savePreset("p", "{}", false));
    EXPECT_EQ(alerts.count(), 0u);
}

TEST_F(ExpansionTest, UserContentIsHomeWhateverItHolds) {
    // The pack path equals the host's data folder, and that makes the pack the user content. Its
    // vendor and vstid then come from the host's description, and the contentDescription.json
    // written into the folder is ignored.
    host.description.setState(std::string(R"({"vendorName": "Brannoway", "vstid": "Zrv1"})"));
    tmp.write("data/contentDescription.json", R"({"name": "Other", "expansionID": "OTHR"})");
    tmp.write("data/presets/mine.dvkp", "{}");
    DvkExpansion user(host, host.dataFolder);
    EXPECT_EQ(user.getName(), "User Content");
    EXPECT_EQ(user.getId(), "HOME");
    EXPECT_EQ(user.getVendor(), "Brannoway");
    EXPECT_EQ(user.getVstId(), "Zrv1");
    EXPECT_EQ(user.getPresets(), (std::vector<std::string>{"mine.dvkp"}));
}

TEST_F(ExpansionTest, SavePresetWritesListsAndTellsTheProject) {
    DvkExpansion user(host, host.dataFolder); // a fresh data folder: no "presets" yet
    {
        // The pointer is taken before saving because a save rescans the pack. Code that holds on
        // to the file system of a folder pack must still have a valid pointer afterwards.
        Dvk::FileSystem* before = user.getFileSystem();
        ASSERT_TRUE(user.savePreset("Warm Pad", "{\"v\": 1}", true));
        // A folder pack keeps its file system object across rescans.
        EXPECT_EQ(user.getFileSystem(), before);
    }
    EXPECT_EQ(TempFolder::read(tmp.file("data/presets/Warm Pad.dvkp")), "{\"v\": 1}");
    EXPECT_EQ(user.getPresets(), (std::vector<std::string>{"Warm Pad.dvkp"}));
    // The project is told once for a successful save. The refused save further down must leave
    // this count at 1.
    EXPECT_EQ(host.userContentChanges, 1);
    EXPECT_EQ(alerts.count(), 0u);

    // Overwrite question: Cancel keeps the file.
    alerts.setAnswer(1);
    // The captured answer 1 stands for Cancel. savePreset then returns false, the old text stays
    // on disk and the project is not told.
    EXPECT_FALSE(user.savePreset("Warm Pad", "{\"v\": 2}", true));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Warning");
    EXPECT_EQ(alerts.alerts()[0].message, "presets/Warm Pad.dvkp already exists. Overwrite it ?");
    EXPECT_TRUE(alerts.alerts()[0].withCancel);
    EXPECT_EQ(TempFolder::read(tmp.file("data/presets/Warm Pad.dvkp")), "{\"v\": 1}");
    EXPECT_EQ(host.userContentChanges, 1);

    // The default button overwrites; without the question nothing is asked.
    alerts.setAnswer(0);
    EXPECT_TRUE(user.savePreset("Warm Pad", "{\"v\": 3}", true));
    EXPECT_TRUE(user.savePreset("Warm Pad", "{\"v\": 4}", false));
    // One alert came from the cancelled save and one from the save answered with 0. The last save
    // passed false and overwrote without asking, so the count stays at 2.
    EXPECT_EQ(alerts.count(), 2u);
    EXPECT_EQ(TempFolder::read(tmp.file("data/presets/Warm Pad.dvkp")), "{\"v\": 4}");
}

TEST_F(ExpansionTest, SavePresetIntoAPackedPackFailsWithTheAlert) {
    const std::string pack = buildPackedPack(tmp.file("data/Pads.dvkz"), {{"presets/a.dvkp", "{}"}});
    DvkExpansion expansion(host, pack);
    // Asking before overwriting is switched on, but New.dvkp does not exist in the pack, so the
    // one alert is the write error and not the question. A failed write must also leave the preset
    // list and the project's change count alone.
    EXPECT_FALSE(expansion.savePreset("New", "{}", true));
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Dravik Engine");
    EXPECT_EQ(alerts.alerts()[0].message, "Unable to write presets/New.dvkp!\n");
    EXPECT_EQ(host.userContentChanges, 0);
    EXPECT_EQ(expansion.getPresets(), (std::vector<std::string>{"a.dvkp"}));
}

TEST(ExpansionPresetNames, NamesBecomeOneSafeFileName) {
    // Separators, reserved characters and control characters are removed first, then runs of dots
    // shrink to one and dots and spaces at the ends go. "../../escape" becomes "....escape" and
    // then "escape"; "../config.json/.." becomes "config.json". A name with nothing left turns
    // into "Untitled". The control character row gives its length, 14, so that the terminating
    // zero byte is part of the name as well.
    const struct { std::string name; std::string expected; } cases[] = {
        {"Warm Pad", "Warm Pad"},
        {"Bass v1.2", "Bass v1.2"},
        {"a/b", "ab"},
        {"a\\b", "ab"},
        {"C:Pad*?\"<1>", "CPad1"},
        {"../../escape", "escape"},
        {"..", "Untitled"},
        {".hidden", "hidden"},
        {" . .x", "x"},
        {"name.", "name"},
        {"a..b", "a.b"},
        {"../config.json/..", "config.json"},
        {"/etc/passwd", "etcpasswd"},
        {std::string("tab\tnew\nline\x7f", 14), "tabnewline"},
        {"", "Untitled"},
        {"   ", "Untitled"},
        {"Flûte …", "Flûte …"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DvkExpansion::sanitizePresetName(c.name), c.expected) << c.name;

    // Long names are cut at a character boundary.
    std::string longName;
    for (int i = 0; i < 150; ++i)
        longName += "é"; // two bytes each
    // The input is 1 + 150 * 2 = 301 bytes. The single-byte "x" puts each two-byte character at an
    // odd offset, so a cut through the middle of one would leave an even length.
    const std::string cut = DvkExpansion::sanitizePresetName("x" + longName);
    EXPECT_LE(cut.size(), DvkExpansion::kMaxPresetNameBytes);
    EXPECT_EQ(cut.size() % 2, 1u); // "x" and whole two-byte characters
}

TEST_F(ExpansionTest, PresetNamesFromOutsideStayInsideThePresetsFolder) {
    // Two existing files act as tripwires. Unsanitized, "../../outside" would lead from
    // data/presets to the first one, and since saving is done without the question, it would be
    // overwritten silently.
    tmp.write("outside.dvkp", "keep");
    tmp.write("data/config.json", "keep");
    DvkExpansion user(host, host.dataFolder);
    const char* names[] = {"../outside", "../../outside", "/tmp/abs", "..", "../config.json/..",
                           ".hidden", "sub/dir/name", "back\\slash", "ctl\x01name", "../data/../x"};
    // Each of these names must be saved under a cleaned name rather than refused, so each call
    // returns true.
    for (const char* name : names)
        EXPECT_TRUE(user.savePreset(name, "new", false)) << name;

    EXPECT_EQ(TempFolder::read(tmp.file("outside.dvkp")), "keep");
    EXPECT_EQ(TempFolder::read(tmp.file("data/config.json")), "keep");
    // The walk starts at the temporary folder, above the data folder, so a file that landed one or
    // two levels too high is found too.
    const std::vector<std::string> files = filesUnder(tmp.path());
    for (const std::string& file : files) {
        if (file == "outside.dvkp" || file == "data/config.json")
            continue;
        // Every written file sits directly in the presets folder, visible, with the extension.
        ASSERT_EQ(file.rfind("data/presets/", 0), 0u) << file;
        const std::string leaf = file.substr(std::string("data/presets/").size());
        EXPECT_EQ(leaf.find('/'), std::string::npos) << file;
        EXPECT_NE(leaf.front(), '.') << file;
        EXPECT_EQ(leaf.find(".."), std::string::npos) << file;
        EXPECT_EQ(Dvk::pathExtension(leaf), ".dvkp") << file;
    }
    // The two tripwire files are subtracted. The ten names give nine presets, because "../outside"
    // and "../../outside" both become "outside" and the second save replaces the first.
    EXPECT_EQ(user.numPresets(), static_cast<int32_t>(files.size()) - 2);
}

TEST_F(ExpansionTest, PackFilesAreReadOnlyInsideThePack) {
    tmp.write("secret.txt", "secret");
    // A folder whose name ends in .dvkz works as a pack too, and its description is read like that
    // of a packed file.
    tmp.write("data/Folder.dvkz/contentDescription.json", R"({"expansionID": "FOLD"})");
    tmp.write("data/Folder.dvkz/inside.txt", "inside");
    DvkExpansion folder(host, tmp.file("data/Folder.dvkz"));
    EXPECT_EQ(folder.getId(), "FOLD");
    EXPECT_EQ(folder.readFile("inside.txt"), "inside");
    // The first and third path would reach the existing secret.txt if the parent steps were
    // followed, so an empty result means the read was refused and not that the file was absent.
    // Callers cannot tell the two apart, since a missing file also reads as "".
    for (const char* escape : {"../../secret.txt", "/etc/hostname", "../Folder.dvkz/../../secret.txt"})
        EXPECT_EQ(folder.readFile(escape), "") << escape;
    folder.importFile("../../secret.txt");
    EXPECT_TRUE(host.loadRequests.empty());
}

TEST_F(ExpansionTest, RescanSeesEntriesAppendedToAPackedPack) {
    const std::string pack = buildPackedPack(tmp.file("data/Pads.dvkz"), {{"presets/a.dvkp", "{}"}});
    DvkExpansion expansion(host, pack);
    ASSERT_EQ(expansion.numPresets(), 1);
    {
        tmp.write("extra/b.dvkp", "{}");
        Dvk::PhysicalFileSystem source(tmp.file("extra"));
        // A second file system object on the same pack appends the entry, behind the back of the
        // expansion. The block ends the life of the writer and the source handle before the
        // rescan.
        Dvk::VirtualFileSystem writer(pack);
        auto handle = source.openHandle("b.dvkp", Dvk::kOpenBinary);
        ASSERT_TRUE(handle);
        ASSERT_TRUE(writer.copyFrom(*handle, "presets/b.dvkp", 0, nullptr));
    }
    // The preset list is built at construction and kept, so a change to the pack stays invisible
    // until scanContent runs.
    EXPECT_EQ(expansion.numPresets(), 1);
    // Setting the first flag alone is enough to refresh the preset list, and the scan has to pick
    // up the entry written after the pack was first opened.
    expansion.scanContent(true, false, false);
    EXPECT_EQ(expansion.getPresets(), (std::vector<std::string>{"a.dvkp", "b.dvkp"}));
}

// --- the project's list of packs ---

class ExpansionListTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The description has to be set first, because the data folder is derived from its vendor
        // and product name. The host was built with an empty folder, so no path is valid before
        // this point.
        host.description.setState(std::string(R"({"vendorName": "Brannoway", "name": ")") + dataName +
                                  R"(", "vstid": "Zrv1"})");
        host.dataFolder = host.description.getDataFolder();
        // Removes whatever an earlier, interrupted run left behind; a stray pack would change the
        // expected list.
        stdfs::remove_all(host.dataFolder);
        stdfs::create_directories(host.dataFolder);
    }
    // Deletes whatever folder host.dataFolder names at that moment, so a test that points it
    // elsewhere has to set it back before it ends.
    void TearDown() override { stdfs::remove_all(host.dataFolder); }

    std::string inData(const std::string& name) const { return host.dataFolder + "/" + name; }
    // Builds a pack in the data folder with a description made from the arguments. The file name,
    // extension included, also serves as the pack's name. The extra files are taken by value
    // because the description is appended to them.
    std::string pack(const std::string& name, const std::string& vstid, const std::string& id,
                     std::vector<std::pair<std::string, std::string>> more = {}) {
        more.emplace_back("contentDescription.json",
                          R"({"name": ")" + name + R"(", "vstid": ")" + vstid + R"(", "expansionID": ")" + id + "\"}");
        return buildPackedPack(inData(name), more);
    }

    // This name selects a product data folder outside the temporary folder, and the fixture
    // deletes that folder. It must never match a product whose data matters.
    const char* dataName = "Zorv Synth List Test";
    ExpansionTestHost host{""};
    Halvern::ScopedAlertCapture alerts;
};

TEST_F(ExpansionListTest, FindsTheMainPackExpansionsOfTheProductAndTheUserContent) {
    // Confirms that the folder the fixture emptied is the one the platform assigns to this vendor
    // and product.
    ASSERT_EQ(host.dataFolder, Halvern::productDataFolder("Brannoway", dataName));
    pack("data.dvkz", "Zrv1", "MAIN", {{"presets/Init.dvkp", "{}"}});
    pack("Strings.dvkz", "Zrv1", "STRG", {{"presets/Violin.dvkp", "{}"}});
    pack("Drums.dvkz", "Zrv1", "DRUM");
    // Two packs that must stay out of the list: this one has the wrong vstid, and the next has the
    // right vstid but not the pack extension.
    pack("Foreign.dvkz", "Othr", "FRGN");
    pack("notAPack.zip", "Zrv1", "ZIPP");
    stdfs::create_directories(inData("presets/Mine"));
    { std::ofstream(inData("readme.txt")) << "text"; }
    { std::ofstream(inData("presets/Mine/Lead.dvkp")) << "{}"; }

    DvkExpansionList list(host);
    // The main pack lies in the data folder that is searched for expansions, yet it must appear
    // only once, at index 0.
    ASSERT_TRUE(list.loadContent(inData("data.dvkz")));
    EXPECT_EQ(alerts.count(), 0u);

    // The main pack first, then the product's packs in the order the folder lists them.
    std::vector<std::string> expected = {"MAIN"};
    // The order in which a folder lists its files depends on the platform, so the expected ids are
    // collected with the same enumeration instead of being fixed here.
    Dvk::PhysicalFileSystem(host.dataFolder).enumerateFiles(
        [&](const std::string& name) {
            if (name == "Strings.dvkz")
                expected.push_back("STRG");
            if (name == "Drums.dvkz")
                expected.push_back("DRUM");
        },
        "", 0);
    std::vector<std::string> ids;
    for (int i = 0; i < list.numExpansions(); ++i)
        ids.push_back(list.getExpansion(i)->getId());
    EXPECT_EQ(ids, expected);
    EXPECT_EQ(list.getExpansion(-1), nullptr);
    EXPECT_EQ(list.getExpansion(list.numExpansions()), nullptr);
    EXPECT_EQ(list.findExpansion("FRGN"), nullptr);

    // The user content.
    DvkExpansion* user = list.getUserContent();
    ASSERT_NE(user, nullptr);
    EXPECT_EQ(list.getDataFolder(), host.dataFolder);
    // The user content is reachable by id only through getExpansionById; findExpansion covers the
    // listed packs and returns null for "HOME".
    EXPECT_EQ(list.getExpansionById("HOME"), user);
    EXPECT_EQ(list.findExpansion("HOME"), nullptr);
    // User instruments are the presets of the user content, relative to its "presets" folder. An
    // index out of range gives an empty string here, where getExpansion gives null.
    EXPECT_EQ(list.numUserInstruments(), 1);
    EXPECT_EQ(list.getUserInstrument(0), "Mine/Lead.dvkp");
    EXPECT_EQ(list.getUserInstrument(1), "");
    EXPECT_EQ(list.getUserInstrument(-1), "");

    // Content paths.
    DvkExpansion* main = list.getExpansion(0);
    DvkExpansion* strings = list.findExpansion("STRG");
    ASSERT_NE(strings, nullptr);
    // Both lookups strip the "<ID>:" prefix from the path they are given, even when the id is
    // unknown. For "<ZZZZ>:presets/Violin.dvkp" the lenient one falls back to the main pack and
    // the strict one returns null, and both leave "presets/Violin.dvkp". A prefix that is never
    // closed leaves an empty path, and an empty path belongs to no pack in either form.
    const struct {
        const char* path;
        DvkExpansion* lenient;
        DvkExpansion* strict;
        const char* rest;
    } cases[] = {
        {"<HOME>:presets/Mine/Lead.dvkp", user, nullptr, "presets/Mine/Lead.dvkp"},
        {"<STRG>:presets/Violin.dvkp", strings, strings, "presets/Violin.dvkp"},
        {"<ZZZZ>:presets/Violin.dvkp", main, nullptr, "presets/Violin.dvkp"},
        {"presets/Init.dvkp", main, main, "presets/Init.dvkp"},
        {"<ST", main, nullptr, ""},
        {"", nullptr, nullptr, ""},
    };
    for (const auto& c : cases) {
        // Each lookup changes its argument, so they get separate copies; sharing one string would
        // hand the second call a path whose prefix is already gone.
        std::string lenient = c.path;
        std::string strict = c.path;
        EXPECT_EQ(list.getExpansionForPath(lenient), c.lenient) << c.path;
        EXPECT_EQ(lenient, c.rest) << c.path;
        EXPECT_EQ(list.getExpansionForPathStrict(strict), c.strict) << c.path;
        EXPECT_EQ(strict, c.rest) << c.path;
        EXPECT_EQ(list.findExpansionForPath(c.path), c.strict) << c.path;
    }
    // The main pack needs no prefix because a path without one resolves to it. The other prefixes
    // are the ones the lookups above take apart.
    EXPECT_EQ(list.getPathPrefix(main), "");
    EXPECT_EQ(list.getPathPrefix(strings), "<STRG>:");
    EXPECT_EQ(list.getPathPrefix(user), "<HOME>:");
    // The search goes by file and not by id: Violin.dvkp exists only in the Strings pack, so that
    // pack is the answer.
    EXPECT_EQ(list.findExpansionWithFile("presets/Violin.dvkp"), strings);
    EXPECT_EQ(list.findExpansionWithFile("presets/None.dvkp"), nullptr);

    // Preset saving through the user content lands in the data folder and is listed again.
    ASSERT_TRUE(user->savePreset("../Saved", "{}", true));
    // The name "../Saved" is reduced to "Saved", which keeps the file in "presets" instead of one
    // folder higher.
    EXPECT_TRUE(stdfs::is_regular_file(inData("presets/Saved.dvkp")));
    list.rescanAllContent();
    EXPECT_EQ(list.numUserInstruments(), 2);
}

TEST_F(ExpansionListTest, ExtraFoldersMissingDataFolderAndMissingProductId) {
    pack("data.dvkz", "Zrv1", "MAIN");
    {
        DvkExpansionList list(host);
        // The description is changed after the list was constructed, which works because
        // loadContent is what reads it. The entry 7 is not a string and "Gone" does not exist;
        // both are skipped without an alert.
        host.description.setState(std::string(R"({"vendorName": "Brannoway", "name": ")") + dataName +
                                  R"(", "vstid": "Zrv1", "extraExpansionFolders": ["One", 7, "Two", "Gone"]})");
        TempFolder extra;
        extra.write("One/contentDescription.json", R"({"vstid": "Zrv1", "expansionID": "ONE_"})");
        extra.write("Two/contentDescription.json", R"({"vstid": "Zrv1", "expansionID": "TWO_"})");
        // The main content is a plain folder this time, and the extra folders are looked up
        // relative to it.
        ASSERT_TRUE(list.loadContent(extra.path()));
        // The main folder, "One" and "Two" make three. The data.dvkz in the data folder is not
        // listed, although its vstid matches.
        ASSERT_EQ(list.numExpansions(), 3);
        EXPECT_EQ(list.getExpansion(1)->getPath(), extra.path() + "/One");
        EXPECT_EQ(list.getExpansion(2)->getId(), "TWO_");
    }
    {
        // No product id: loading stops after the user content.
        host.description.setState(std::string(R"({"vendorName": "Brannoway", "name": ")") + dataName + "\"}");
        // This pack has an empty vstid, equal to the missing product id. It must not be taken for
        // a match, so the main pack remains the only entry.
        pack("Strings.dvkz", "", "STRG");
        DvkExpansionList list(host);
        EXPECT_FALSE(list.loadContent(inData("data.dvkz")));
        EXPECT_EQ(list.numExpansions(), 1);
        EXPECT_NE(list.getUserContent(), nullptr);
    }
    EXPECT_EQ(alerts.count(), 0u);
    {
        // A data folder that is missing: the alert, and only the main pack entry.
        const std::string mainPack = inData("data.dvkz");
        // The main pack's path is worked out before this line, because inData builds on
        // host.dataFolder and would otherwise point into the folder that does not exist.
        host.dataFolder = inData("no such folder");
        DvkExpansionList list(host);
        EXPECT_FALSE(list.loadContent(mainPack));
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Error");
        EXPECT_EQ(alerts.alerts()[0].message, host.dataFolder + " is missing");
        // The main pack is entered before the data folder is checked, so it stays available even
        // though loadContent reports failure.
        EXPECT_EQ(list.numExpansions(), 1);
        EXPECT_EQ(list.getExpansion(0)->getId(), "MAIN");
        EXPECT_EQ(list.numUserInstruments(), 0);
    }
    {
        // A main pack that does not open stays first, without a file system.
        host.dataFolder = host.description.getDataFolder();
        DvkExpansionList list(host);
        // The result is left unchecked; what counts is that index 0 stays reserved for the main
        // pack. Code that takes the first entry must therefore be ready for a null file system.
        list.loadContent(inData("missing.dvkz"));
        ASSERT_GE(list.numExpansions(), 1);
        EXPECT_EQ(list.getExpansion(0)->getFileSystem(), nullptr);
    }
}

} // namespace ZORV_TEST_FILE
