// The front panel's root: skin pieces of the content folder and the packs (style sheets but
// "pc", bitmaps only through the pack's file system, later packs key by key, fonts by stem),
// parameters of item descriptions, the preset-change notice and the drops (also files dropped on
// the editor's window from the desktop).
#include "tests/engine/gui/frontend/FrontEndFixture.h"

#include <juce_gui_basics/juce_gui_basics.h>
#include <picojson.h>

#include "engine/model/PluginEvents.h"
#include "framework/gui/GuiProperties.h"
#include "framework/gui/IDragable.h"
#include "framework/gui/SkinReader.h"
#include "framework/gui/toolkit/FontRegistry.h"
#include "framework/gui/toolkit/IDataPackage.h"
#include "tests/framework/gui/SkinFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/gui/ScriptedToolkitDriver.h"

namespace {

using zorv::gui::CRect;
using zorv::test::FrontEndFixture;
using zorv::test::FrontEndTestControl;

class DvkFrontEndPluginUITest : public FrontEndFixture {
protected:
    // Reads from the shared GuiProperties instance, into which the skin sheets are merged. A key
    // that was never merged reads as an empty string, which is how the tests recognise a skipped
    // sheet.
    static std::string entry(const std::string& key) { return Halvern::GuiProperties::instance()->getString(key); }
};

TEST_F(DvkFrontEndPluginUITest, SkinPiecesLoadFromEveryFolderInOrderAndStayInsideThePack) {
    // feSkin.override is set to a different value in each of the three folders, so the value that
    // survives tells which sheet was merged last. The contentOnly and packOnly keys show that a
    // later sheet replaces single keys and not the whole set.
    pack.folder.write("ui/content.properties", "feSkin.override=content\nfeSkin.contentOnly=yes\n");
    // The two files differ only in the case of their names and set different keys, so the checks
    // can tell which was read. This needs a file system that distinguishes case.
    pack.folder.write("pack/ui/pc.properties", "feSkin.pc=loaded\n");
    pack.folder.write("pack/ui/PC.properties", "feSkin.PC=loaded\n");
    pack.folder.write("pack/ui/sheet.properties",
                      "feSkin.missing=missing.png\nfeSkin.other=kept\nfeSkin.escape=../secret.png\n"
                      "feSkin.absolute=" + pack.folder.file("pack/secret.png") +
                          "\nfeSkin.real=cell.png\nfeSkin.override=pack\nfeSkin.packOnly=yes\n");
    pack.folder.write("exp/ui/sheet.properties", "feSkin.override=expansion\n");
    pack.folder.write("pack/ui/notes.txt", "feSkin.txt=loaded\n");
    // Width and height differ, so swapped dimensions would show in the checks below.
    const std::string cell = writeBitmap("cell.png", 7, 5, zorv::gui::kRedCColor);
    std::filesystem::copy_file(cell, pack.folder.file("pack/ui/cell.png"));
    // A real picture is put at the place both outside paths lead to: from pack/ui, "../secret.png"
    // is pack/secret.png. Without it the lookups would fail merely because the file is absent, and
    // the test would prove nothing about the folder's boundary.
    std::filesystem::copy_file(cell, pack.folder.file("pack/secret.png"));
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);

    EXPECT_EQ(entry("feSkin.pc"), "") << "pc.properties is skipped";
    EXPECT_EQ(entry("feSkin.PC"), "loaded");
    EXPECT_EQ(entry("feSkin.txt"), "");
    EXPECT_EQ(entry("feSkin.other"), "kept") << "a missing bitmap does not stop the sheet";
    EXPECT_EQ(entry("feSkin.override"), "expansion") << "content folder, then data pack, then expansion";
    EXPECT_EQ(entry("feSkin.contentOnly"), "yes");
    EXPECT_EQ(entry("feSkin.packOnly"), "yes");

    Halvern::GuiProperties* sheet = Halvern::GuiProperties::instance();
    Halvern::CBitmapEx* real = sheet->getBitmap("feSkin.real", nullptr);
    ASSERT_NE(real, nullptr);
    EXPECT_EQ(real->getWidth(), 7);
    EXPECT_EQ(real->getHeight(), 5);
    EXPECT_EQ(sheet->getBitmap("feSkin.missing", nullptr), nullptr);
    // A path leading out of the folder has its entry replaced by "none", so later readers of the
    // sheet do not see the original path either.
    EXPECT_EQ(entry("feSkin.escape"), "none");
    EXPECT_EQ(entry("feSkin.absolute"), "none");
    EXPECT_EQ(sheet->getBitmap("feSkin.escape", nullptr), nullptr) << "nothing from outside the pack's ui folder";
    EXPECT_EQ(sheet->getBitmap("feSkin.absolute", nullptr), nullptr);
    closeEditor();
}

TEST_F(DvkFrontEndPluginUITest, ASkinNamingADeviceOrFilesBeyondItsLimitsOpensAndSaysWhy) {
    // Each bitmap entry breaks a different rule: a device path, a path out of the pack, too many
    // pixels and too many bytes. feSkin.kept is an ordinary value that must survive beside them.
    pack.folder.write("pack/ui/front.properties",
                      "zorvBackground.backgroundBitmap=/dev/urandom\nfeSkin.escape=../secret.png\n"
                      "feSkin.huge=huge.png\nfeSkin.big=big.png\nfeSkin.kept=yes\n");
    // The header alone claims 30000 x 30000 pixels and only 64 zero bytes follow. The expected
    // alert quotes those dimensions, so they are judged from the header and no real picture of
    // that size is needed.
    pack.folder.write("pack/ui/huge.png", zorv::test::pngHeader(30000, 30000) + std::string(64, '\0'));
    pack.folder.write("pack/ui/big.png", "");
    // One byte above the limit is the smallest size that must be refused.
    std::filesystem::resize_file(pack.folder.file("pack/ui/big.png"), Halvern::kMaxSkinFileBytes + 1);  // sparse
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    Halvern::GuiProperties* sheet = Halvern::GuiProperties::instance();
    EXPECT_EQ(sheet->getBitmap("zorvBackground.backgroundBitmap", nullptr), nullptr);
    EXPECT_EQ(sheet->getBitmap("feSkin.huge", nullptr), nullptr);
    EXPECT_EQ(entry("feSkin.kept"), "yes") << "the rest of the sheet is merged";
    std::string shown;
    // Joins all alerts into one text so the expected messages can be found in whatever order they
    // were raised.
    for (const Halvern::AlertRequest& alert : alerts.alerts())
        shown += alert.title + ": " + alert.message + "\n";
    for (const char* expected : {"Dravik Engine: The skin is damaged: ../secret.png lies outside the pack; it is left out.",
                                 "Dravik Engine: The skin is damaged: huge.png is a picture of 30000 x 30000 pixels",
                                 "Dravik Engine: The skin is damaged: ui/big.png is larger than 32 MiB; it is left out.",
                                 "Dravik Engine: The skin is damaged: /dev/urandom lies outside the skin; it is left out."})
        EXPECT_NE(shown.find(expected), std::string::npos) << expected << "\nin:\n" << shown;
    // With each of the four messages found above, a count of four also rules out repeated or
    // additional alerts.
    EXPECT_EQ(alerts.count(), 4u) << shown;
    closeEditor();
}

TEST_F(DvkFrontEndPluginUITest, PackFontsAreRegisteredByStemWheneverTheyAreLoaded) {
    const auto serif = zorv::test::readFileBytes("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf");
    ASSERT_FALSE(serif.empty());
    // The file is stored under a stem that differs from the font's own name. Finding "FeFont" and
    // reading back "DejaVu Serif" shows that the registry's key comes from the file name while the
    // typeface comes from its contents.
    pack.folder.write("pack/ui/fonts/FeFont.ttf", std::string(serif.begin(), serif.end()));
    auto& registry = zorv::gui::FontRegistry::instance();
    makeEngine();
    // A font made before the editor opens (a frame, another editor) does not block the pack's.
    Halvern::GuiProperties::instance()->fontFromSpec("arial-12")->forget();
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening == 0 ? "first opening" : "a later opening after the fonts were dropped");
        openEditor();
        const auto typeface = registry.find("FeFont");
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName().toStdString(), "DejaVu Serif");
        closeEditor();
        // Empties the registry so that the second round finds FeFont only if opening the editor
        // registers it again. DejaVu Sans is put back at once because clearing removes it too.
        registry.clear();
        zorv::test::registerDejaVuSans();
    }
}

// The panel's grid places what the panel scripts add while they load; it is off before main()
// runs, so main()'s three cells take no grid cell.
TEST_F(DvkFrontEndPluginUITest, TheGridPlacesOnlyWhatThePanelScriptsAdd) {
    pack.folder.write("exp/ui/scripts/more.js",
                      "log.push('expansion ui'); var early = new Panel('feEarly'); window.addView(early);");
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    // Numbers the cells of a two-column grid row by row. One placed item leaves column 1, row 0,
    // which gives 1; if main()'s three cells were counted as well, four items would give column 0,
    // row 2, which is 4.
    EXPECT_EQ(root->getGrid().getCurrentColumn() + 2 * root->getGrid().getCurrentRow(), 1)
        << "one item placed, in the first cell";
    EXPECT_FALSE(root->getGrid().isEnabled());
    EXPECT_EQ(js("kept === window"), "true") << "main() ran after the panel scripts";
    closeEditor();
}

TEST_F(DvkFrontEndPluginUITest, TheParameterOfADescriptionIsAnIndexOrAnId) {
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    struct Case {
        const char* description;
        int32_t index;
    };
    // A whole number is taken as the index and a string is looked up as an id, so "pan" becomes 1.
    // A fraction, a boolean or a missing entry gives -1.
    for (const Case& c : {Case{R"({"parameter": 2})", 2}, Case{R"({"parameter": 3.5})", -1},
                          Case{R"({"parameter": "pan"})", 1}, Case{R"({"parameter": true})", -1},
                          Case{R"({})", -1}}) {
        picojson::value json;
        ASSERT_TRUE(picojson::parse(json, c.description).empty());
        EXPECT_EQ(root->getParameterIndex(json), c.index) << c.description;
    }
    // Values of the wrong type and a missing entry are silent; only a string that matches no id
    // raises the alert checked below.
    EXPECT_EQ(alerts.count(), 0u);
    picojson::value unknown;
    picojson::parse(unknown, R"({"parameter": "nosuch"})");
    EXPECT_EQ(root->getParameterIndex(unknown), -1);
    ASSERT_EQ(alerts.count(), 1u);
    EXPECT_EQ(alerts.alerts()[0].title, "Error looking up parameter");
    EXPECT_EQ(alerts.alerts()[0].message, "nosuch");
    EXPECT_EQ(root->getNumParameters(), 3);
    closeEditor();
}

TEST_F(DvkFrontEndPluginUITest, APresetChangeNotifiesTheScriptsAndRefreshesTheControls) {
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    auto* control = new FrontEndTestControl(CRect(0, 60, 10, 70), root, 0);
    root->addView(control);
    // Moves the control from no parameter (-1) to parameter 0, so that the refresh and the change
    // event below can reach it.
    root->rebindParameter(control, -1, 0);
    engine->setParameterValue(0, 0.25f);
    // The control must still be out of date here. Otherwise the 0.25 seen after the event would
    // not prove that the preset notice refreshed it.
    ASSERT_NE(control->getValue(), 0.25f);
    js("log = []");
    engine->getPluginEvents()->presetLoaded.raise();
    EXPECT_EQ(logged(), "whenPresetChanged");
    EXPECT_FLOAT_EQ(control->getValue(), 0.25f);

    // The engine was last set to 0.25, so the 0.5 expected in the control comes from the event's
    // argument.
    engine->getEvents()->parameterChanged.raise(0, 0.5f);
    EXPECT_FLOAT_EQ(control->getValue(), 0.5f) << "parameter changes reach the bound control";
    closeEditor();
    EXPECT_EQ(alerts.count(), 0u);
}

// A framework drag of a given kind with text items.
class KindDrag : public Halvern::IDragable {
public:
    KindDrag(int32_t kind, std::vector<std::string> texts) : kind(kind), texts(std::move(texts)) {}
    int32_t getDragKind() const override { return kind; }
    uint32_t getCount() const override { return static_cast<uint32_t>(texts.size()); }
    uint32_t getDataSize(uint32_t i) const override { return static_cast<uint32_t>(texts[i].size()); }
    Type getDataType(uint32_t) const override { return kBinary; }
    // Hands out a pointer into the stored text without copying it, so the buffer is valid only
    // while this drag exists. The returned length includes embedded zero bytes, and i must be
    // below getCount().
    uint32_t getData(uint32_t i, const void*& buffer, Type& type) const override {
        buffer = texts[i].data();
        type = kBinary;
        return static_cast<uint32_t>(texts[i].size());
    }
    void startDrag(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {}
    void endDrag(zorv::gui::CPoint&, const zorv::gui::CButtonState&) override {}
    void dragFinished() override {}
    bool getDragBox(CRect&, std::string&) override { return false; }
    zorv::gui::CView* getView() override { return nullptr; }

private:
    int32_t kind;
    std::vector<std::string> texts;
};

TEST_F(DvkFrontEndPluginUITest, DropsReachTheCallbackOfTheItemUnderThePoint) {
    // A directory that carries a sample file's extension: being a folder must count for more than
    // its name.
    const std::string folder = pack.folder.file("x.wav");
    std::filesystem::create_directories(folder);
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    const zorv::gui::CPoint onTarget(8, 8);
    struct Case {
        std::string path;
        std::string expected;
    };
    // Paths inside the test's own folder: only the folder exists there, so nothing else on the
    // machine can turn a file path into a folder.
    const auto path = [&](const std::string& name) { return pack.folder.file(name); };
    // An extension counts as a sample's when it is all lower or all upper case. Mixed case such as
    // "a.Wav" falls back to whenDropFile, as does a name without an extension.
    for (const Case& c : {Case{path("a.WAV"), "whenDropSampleFile " + path("a.WAV")},
                          Case{path("a.wav"), "whenDropSampleFile " + path("a.wav")},
                          Case{path("a.Wav"), "whenDropFile " + path("a.Wav")},
                          Case{path("b.FLAC"), "whenDropSampleFile " + path("b.FLAC")},
                          Case{path("b.Flac"), "whenDropFile " + path("b.Flac")},
                          Case{path("notes"), "whenDropFile " + path("notes")}, Case{folder, "whenDropFolder " + folder}}) {
        js("log = []");
        zorv::gui::DataPackage drag;
        drag.addFilePath(c.path);
        // A second item of another type checks that each package yields exactly one callback, the
        // one for its file path.
        drag.addText("ignored: not a file path");
        EXPECT_TRUE(root->onDrop(&drag, onTarget)) << c.path;
        EXPECT_EQ(logged(), c.expected);
    }

    js("log = []");
    // The explicit length of 8 keeps the zero byte and the tail inside the string. The script is
    // expected to receive only "two", the part before the zero.
    KindDrag samples(Dvk::SampleDropTarget::kProjectSample, {"one", std::string("two\0tail", 8)});
    EXPECT_TRUE(root->onDrop(&samples, onTarget));
    EXPECT_EQ(logged(), "whenDropProjectSample one|whenDropProjectSample two");
    // 77 is a kind the panel has no callback for, so the drop is refused even though the point
    // lies on a drop item.
    KindDrag unknownKind(77, {"x"});
    EXPECT_FALSE(root->onDrop(&unknownKind, onTarget));

    js("log = []");
    zorv::gui::DataPackage empty;
    EXPECT_FALSE(root->onDrop(&empty, onTarget)) << "an empty package is refused";
    zorv::gui::DataPackage onEmptySpace;
    onEmptySpace.addFilePath("/tmp/a.wav");
    EXPECT_TRUE(root->onDrop(&onEmptySpace, zorv::gui::CPoint(150, 75))) << "taken, though nobody is there";
    // No drop target may remain set after a drop that hit nobody.
    EXPECT_EQ(root->getDropTarget(), nullptr);
    EXPECT_EQ(logged(), "");
    closeEditor();
}

TEST_F(DvkFrontEndPluginUITest, FilesDroppedOnTheWindowReachTheItemUnderThePointAndStayUntouched) {
    zorv::test::ScriptedToolkitDriver driver;
    // Files of the user's, outside the data folder.
    zorv::test::TempFolder desktop;
    const std::string sample = desktop.write("kick.WAV", "RIFF");
    const std::string preset = desktop.write("bass.dvkp", "{}");
    const std::string kit = desktop.file("kit.wav");
    std::filesystem::create_directories(kit);
    makeEngine();
    openEditor();
    ASSERT_NE(root, nullptr);
    // The frame has a window component only when a display is available. Without one the cast
    // gives null, and the editor is closed before the test is skipped.
    auto* window = dynamic_cast<juce::FileDragAndDropTarget*>(editor->getFrame()->getWindowComponent());
    if (window == nullptr) {
        closeEditor();
        GTEST_SKIP() << "needs an X display (the frame has no window)";
    }
    zorv::gui::CPoint onTarget(8, 8);  // the drop item of the pack's panel
    // Converts the point in place from the panel's coordinates to the frame's, which are the ones
    // the window's drop call takes.
    root->localToFrame(onTarget);
    const auto x = static_cast<int>(onTarget.x), y = static_cast<int>(onTarget.y);

    js("log = []");
    // Four items in one drop give three callbacks, in the order of the list: the sample, the other
    // file and the folder. The web address produces none.
    window->filesDropped({sample.c_str(), preset.c_str(), kit.c_str(), "http://host/x.wav"}, x, y);
    EXPECT_EQ(logged(), "whenDropSampleFile " + sample + "|whenDropFile " + preset + "|whenDropFolder " + kit);
    js("log = []");
    window->filesDropped({preset.c_str()}, x + 100, y + 60);  // on no drop item
    EXPECT_EQ(logged(), "");

    // The engine's file systems refuse the dropped places: a script cannot write there.
    EXPECT_EQ(js("var user = plugin.project.userFilesystem;"
                 "if (user) user.save('" + preset + "', 'changed');"
                 "plugin.createFilesystem('" + desktop.path() + "') === null && "
                 "plugin.createFilesystem('" + kit + "') === null"),
              "true");
    // The preset holds its original text only if neither the drop nor the script's save wrote to
    // it.
    EXPECT_EQ(zorv::test::TempFolder::read(preset), "{}");
    EXPECT_EQ(zorv::test::TempFolder::read(sample), "RIFF");
    EXPECT_TRUE(std::filesystem::is_empty(kit));
    closeEditor();
}

} // namespace
