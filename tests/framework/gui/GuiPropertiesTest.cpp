// The style sheet on a skin the test writes: value syntax of every type as one table, the
// colour file, style files in sub-folders, merge order, bitmaps and their cache, fonts from the
// skin's "fonts/" folder, templates, scroll-bar style precedence and the sheet's lifecycle.
#include <gtest/gtest.h>

#include <cfloat>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/Alerts.h"
#include "framework/gui/ScrollbarDrawer.h"
#include "framework/gui/TemplatedProperty.h"
#include "framework/gui/toolkit/FontRegistry.h"
#include "tests/framework/gui/SkinFixture.h"

namespace {

using namespace Halvern;
using zorv::test::SkinFixture;

// Drives the table of value syntax: a row's text goes into a style file, the sheet reads it, and
// the kind picks the getter whose result is compared as text. The tests after it use the same
// pattern of writing the skin first and building the sheet afterwards, because style files,
// colours and fonts are read at construction, while bitmaps are looked up when asked for. Scale
// and folders are static settings shared by all sheets, so a change reaches a sheet that already
// exists.
enum class Kind { Color, Point, Int, Float, Bool, Align, Font };

// The text is what stands after "=" in the style file; expected is in the form that describe
// prints.
struct ValueCase {
    Kind kind;
    const char* text;
    const char* expected;
};

// The defaults for colour, point, integer, float and alignment match no expected result in the
// table. A row that wrongly fell back to its default would therefore fail, which separates a
// malformed value from an absent one.
std::string describe(GuiProperties& sheet, Kind kind, const std::string& key) {
    std::ostringstream out;
    switch (kind) {
    case Kind::Color: {
        const CColor c = sheet.getColor(key, CColor(1, 2, 3, 4));
        // Without the int conversions, byte-sized components would be streamed as characters.
        out << int(c.red) << "," << int(c.green) << "," << int(c.blue) << "," << int(c.alpha);
        break;
    }
    case Kind::Point: {
        const CPoint p = sheet.getPoint(key, CPoint(-1, -1));
        out << p.x << "," << p.y;
        break;
    }
    case Kind::Int: out << sheet.getInt(key, -7); break;
    case Kind::Float: out << sheet.getFloat(key, -7.0f); break;
    // With true as the default, "yes" and "False" print true because they are not recognised, and
    // just the accepted spellings of false print false.
    case Kind::Bool: out << (sheet.getBool(key, true) ? "true" : "false"); break;
    case Kind::Align: out << sheet.getAlign(key, 9); break;
    case Kind::Font: {
        CFontDescEx* font = sheet.getFont(key, nullptr);
        if (font == nullptr)
            return "none";
        out << font->getName() << "/" << font->getSize() << "/" << font->getStyle();
        // getFont hands the caller a reference of its own, which has to be given back once the
        // font has been read.
        font->forget();
        break;
    }
    }
    return out.str();
}

// GUI scale 2 (the fixture's); colour names from the fixture's colour file.
const ValueCase kValues[] = {
    {Kind::Color, "red", "255,0,0,255"},
    {Kind::Color, "Half", "255,0,0,128"},
    {Kind::Color, "#FF000080", "255,0,0,128"},
    {Kind::Color, "#FFF", "0,15,255,255"},
    {Kind::Color, "#00ff00", "0,255,0,255"},
    {Kind::Color, "NoNe", "255,255,255,0"},
    {Kind::Color, "#", "255,0,255,255"},
    {Kind::Color, "#xyz", "255,0,255,255"},
    {Kind::Color, "blue", "255,0,255,255"},          // not in the colour file
    {Kind::Color, "bad", "255,0,255,255"},           // its entry is no "#" value
    {Kind::Color, "#1FFFFFFFF", "255,255,255,255"},  // beyond 32 bits: saturated
    {Kind::Point, "10x20", "20,40"},
    {Kind::Point, "(10, 20)", "20,40"},
    {Kind::Point, "(10,20)", "20,40"},
    {Kind::Point, "10*20", "20,40"},
    {Kind::Point, "[10, 20]", "10,20"},
    {Kind::Point, "10 x 20", "0,0"},
    {Kind::Point, "-3x4", "-6,8"},
    {Kind::Int, "0x1F", "31"},
    {Kind::Int, "0X1F", "0"},
    {Kind::Int, "-5", "-5"},
    {Kind::Int, "12px", "12"},
    {Kind::Int, "abc", "0"},
    {Kind::Int, "99999999999", "2147483647"},
    {Kind::Int, "-99999999999", "-2147483648"},
    {Kind::Int, "0x1FFFFFFFF", "-1"},  // saturated to 0xFFFFFFFF, read as a 32-bit int
    {Kind::Float, "1.5", "1.5"},
    {Kind::Float, "2.5db", "2.5"},
    {Kind::Float, "x", "0"},
    {Kind::Float, "1e39", "3.40282e+38"},
    {Kind::Bool, "TRUE", "true"},
    {Kind::Bool, "false", "false"},
    {Kind::Bool, "FALSE", "false"},
    {Kind::Bool, "yes", "true"},  // unknown words give the default (true here)
    {Kind::Bool, "False", "true"},
    {Kind::Align, "left", "0"},
    {Kind::Align, "center", "1"},
    {Kind::Align, "right", "2"},
    {Kind::Align, "middle", "0"},
    {Kind::Font, "arial-13", "arial/26/0"},
    {Kind::Font, "arial", "arial/12/0"},
    {Kind::Font, "arial-bold", "arial/12/2"},
    {Kind::Font, "arial-10-bold-italic", "arial/20/6"},
    {Kind::Font, "arial-underline-strikeout-zz", "arial/12/24"},
    {Kind::Font, "arial-bold-bold", "arial/12/4"},
    {Kind::Font, "-12", "-12/12/0"},  // a leading "-" belongs to the name
};

// Hex colours are read as one number, with full alpha added when there are at most six digits:
// "#FFF" is 0x000FFF, so red is 0, green 15 and blue 255. Points are doubled by GUI scale 2 except
// in square brackets: "(10,20)" gives 20,40 but "[10, 20]" stays 10,20. A font's explicit size is
// scaled, so 13 becomes 26, while the size 12 used when none is given is not.
TEST_F(SkinFixture, ValueSyntaxOfEveryType) {
    std::string text;
    // The index gives each row its own key, so rows cannot overwrite one another.
    for (size_t i = 0; i < std::size(kValues); ++i)
        text += "V.v" + std::to_string(i) + "=" + kValues[i].text + "\n";
    // Has to be on disk before the sheet is built on the next line.
    temp.write("skin/values.properties", text);
    GuiProperties sheet;
    for (size_t i = 0; i < std::size(kValues); ++i)
        EXPECT_EQ(describe(sheet, kValues[i].kind, "V.v" + std::to_string(i)), kValues[i].expected)
            << "value \"" << kValues[i].text << "\"";
}

// An empty value counts as present for getString, which returns it instead of the default. The
// typed getters treat it like an absent key and give the default.
TEST_F(SkinFixture, AbsentAndEmptyValuesGiveTheDefaults) {
    temp.write("skin/empty.properties", "E.empty=\n");
    GuiProperties sheet;
    EXPECT_EQ(sheet.getString("E.empty", "def"), "");
    EXPECT_EQ(sheet.getString("E.absent", "def"), "def");
    EXPECT_EQ(sheet.getString("E.absent"), "");
    for (const char* key : {"E.empty", "E.absent"}) {
        EXPECT_EQ(sheet.getInt(key, 7), 7);
        EXPECT_FLOAT_EQ(sheet.getFloat(key, 0.5f), 0.5f);
        EXPECT_FALSE(sheet.getBool(key, false));
        // Called without a default, getBool answers true.
        EXPECT_TRUE(sheet.getBool(key));
        EXPECT_EQ(sheet.getColor(key, zorv::gui::kGreenCColor), zorv::gui::kGreenCColor);
        EXPECT_EQ(sheet.getAlign(key, 2), 2);
        // A default comes back as it was passed, not multiplied by GUI scale 2.
        EXPECT_EQ(sheet.getPoint(key, CPoint(3, 4)), CPoint(3, 4));
        EXPECT_EQ(sheet.getFont(key, nullptr), nullptr);
        // With no position and no size the rectangle is one unit wide and high at the origin.
        EXPECT_EQ(sheet.getRect(key), CRect(0, 0, 1, 1));
    }
}

// Names from the colour file serve colour lookups and do not become properties, so asking for the
// string "RED" finds nothing.
TEST_F(SkinFixture, ColourFileFillsOnlyTheColourTable) {
    GuiProperties sheet;
    EXPECT_TRUE(sheet.hasColorTable());
    // The two-part form joins owner and name with a dot, here to "Knob.color".
    EXPECT_EQ(sheet.getColor("Knob", "color", CColor()), CColor(255, 0, 0, 255));
    EXPECT_EQ(sheet.getString("RED", "absent"), "absent");
    EXPECT_EQ(sheet.getString("Deep", "key", ""), "found");  // sub-folders to any depth
    EXPECT_EQ(sheet.getString("Ignored.key", "absent"), "absent");
}

// The word "none" is understood without a table, so it still gives transparent when the named
// colours are gone.
TEST_F(SkinFixture, WithoutAColourFileEveryNameIsMagenta) {
    // Removed before the sheet is built, which is when the colour table is filled.
    std::filesystem::remove(skin + "colors.properties");
    GuiProperties sheet;
    EXPECT_FALSE(sheet.hasColorTable());
    EXPECT_EQ(sheet.parseColor("red"), kMagentaColor);
    EXPECT_EQ(sheet.parseColor("none"), zorv::gui::kTransparentCColor);
}

// A later merge replaces the keys it repeats and leaves the others: M.key becomes "second" while
// M.only survives from the first folder.
TEST_F(SkinFixture, FolderMergedLastWins) {
    temp.write("first/a.properties", "M.key=first\nM.only=1\n");
    temp.write("second/b.properties", "M.key=second\n");
    // In a merged folder a file of this name is an ordinary style file, so its key can be read as
    // a string.
    temp.write("second/colors.properties", "M.colours=merged\n");
    GuiProperties sheet;
    const auto all = [](const std::string&) { return true; };
    sheet.mergeProperties(temp.file("first"), false, all);
    sheet.mergeProperties(temp.file("second"), false, all);
    EXPECT_EQ(sheet.getString("M.key"), "second");
    EXPECT_EQ(sheet.getString("M.only"), "1");
    EXPECT_EQ(sheet.getString("M.colours"), "merged");
    // The filter also applies when the path names a single file. It is given the name without
    // extension and rejects "a"; had the file been merged, M.key would be "first" again.
    sheet.mergeProperties(temp.file("first/a.properties"), false, [](const std::string& stem) { return stem != "a"; });
    EXPECT_EQ(sheet.getString("M.key"), "second");
}

TEST_F(SkinFixture, BitmapsByNameNoneAndCache) {
    GuiProperties sheet;
    CBitmapEx* knob = sheet.getBitmap("Knob", "bitmap", nullptr);
    ASSERT_NE(knob, nullptr);
    EXPECT_EQ(knob->getWidth(), 4);
    EXPECT_EQ(knob->getNbReference(), 1);  // the cache's; the caller borrows it
    EXPECT_EQ(sheet.loadBitmap("IMAGES/KNOB.PNG"), knob);  // cached under the lower-cased name
    // A null result from a key that exists is final and is not replaced by the default. The
    // default is for a missing key, as the next check shows.
    EXPECT_EQ(sheet.getBitmap("Knob", "none", knob), nullptr);
    EXPECT_EQ(sheet.getBitmap("Knob", "absent", knob), knob);
    EXPECT_EQ(sheet.loadBitmap(""), nullptr);
}

// Relative names are looked up in lower case. Doing that to an absolute path would miss this file
// wherever the file system tells case apart.
TEST_F(SkinFixture, AbsolutePathsKeepTheirCase) {
    const std::string path = skin + "Upper/Case.PNG";
    zorv::test::writePng(path, 2, 5);
    GuiProperties sheet;
    CBitmapEx* bitmap = sheet.loadBitmap(path);
    ASSERT_NE(bitmap, nullptr);
    // The height of 5 shows that the picture just written was the one loaded.
    EXPECT_EQ(bitmap->getHeight(), 5);
}

// Covers devices, an absolute path, a path that climbs with "..", and symbolic links whose own
// location is inside the skin but whose target is not.
TEST_F(SkinFixture, FilesOutsideTheSkinAreRefusedWithTheAlertOfADamagedSkin) {
    zorv::test::writePng(temp.path() + "/outside.png", 2, 2);
    std::filesystem::create_symlink(temp.path() + "/outside.png", skin + "images/link-out.png");
    // This device delivers bytes without end, so the link has to be refused before its content is
    // read.
    std::filesystem::create_symlink("/dev/urandom", skin + "fonts/Random.ttf");
    temp.write("skin/styles/hostile.properties", "H.device=/dev/urandom\nH.null=/dev/null\nH.outside=" + temp.path() +
                                                    "/outside.png\nH.escape=../outside.png\nH.link=images/link-out.png\n");
    Halvern::ScopedAlertCapture alerts;
    GuiProperties sheet;
    // Fonts are loaded while the sheet is built, so this alert appears before anything is asked
    // for.
    ASSERT_EQ(alerts.count(), 1u) << "the font linked to a device";
    EXPECT_EQ(alerts.alerts()[0].message,
              "The skin is damaged: " + skin + "fonts/Random.ttf lies outside the skin; it is left out.");
    // Leaves just the bitmap alerts to be counted below.
    alerts.clear();
    for (const char* key : {"device", "null", "outside", "escape", "link"}) {
        EXPECT_EQ(sheet.getBitmap("H", key, nullptr), nullptr) << key;
        // The repeated request must fail again but quietly: ten calls for five files give five
        // alerts.
        EXPECT_EQ(sheet.getBitmap("H", key, nullptr), nullptr) << key;
    }
    ASSERT_EQ(alerts.count(), 5u) << "one alert per file, however often it is asked for";
    for (const Halvern::AlertRequest& alert : alerts.alerts()) {
        EXPECT_EQ(alert.title, "Dravik Engine");
        // Searching backwards from position 0 can match just at the start, so this checks the
        // beginning of the message.
        EXPECT_EQ(alert.message.rfind("The skin is damaged: ", 0), 0u) << alert.message;
        EXPECT_NE(alert.message.find(" lies outside the skin; it is left out."), std::string::npos) << alert.message;
    }
    EXPECT_NE(sheet.getBitmap("Knob", "bitmap", nullptr), nullptr) << "the skin's own bitmaps load";
}

TEST_F(SkinFixture, PicturesAndFilesBeyondTheLimitsAreRefusedUndecoded) {
    // The header announces 900 million pixels but is followed by 64 zero bytes. The refusal
    // therefore has to come from the announced size, before any decoding.
    temp.write("skin/huge.png", zorv::test::pngHeader(30000, 30000) + std::string(64, '\0'));
    temp.write("skin/big.png", "");
    // Growing the empty file to one byte over the limit sets its size without writing the content.
    std::filesystem::resize_file(skin + "big.png", Halvern::kMaxSkinFileBytes + 1);  // sparse
    // A valid key comes first and a long comment line takes the file over the limit. The key being
    // absent below shows that the file is dropped whole, not cut off at the limit.
    temp.write("skin/styles/long.properties",
               "Long.key=1\n#" + std::string(Halvern::kMaxSkinStyleSheetBytes, '-') + "\n");
    Halvern::ScopedAlertCapture alerts;
    GuiProperties sheet;
    EXPECT_EQ(sheet.getString("Long.key"), "") << "a style sheet over its limit is not merged";
    EXPECT_EQ(sheet.getString("Deep.key"), "found");
    EXPECT_EQ(sheet.loadBitmap("huge.png"), nullptr);
    EXPECT_EQ(sheet.loadBitmap("big.png"), nullptr);
    // The alerts are in order of occurrence: the style sheet while the sheet is built, then the
    // two bitmaps as they are requested.
    ASSERT_EQ(alerts.count(), 3u);
    const std::vector<Halvern::AlertRequest> shown = alerts.alerts();
    EXPECT_NE(shown[0].message.find("long.properties is larger than 1 MiB"), std::string::npos) << shown[0].message;
    EXPECT_NE(shown[1].message.find("huge.png is a picture of 30000 x 30000 pixels"), std::string::npos)
        << shown[1].message;
    EXPECT_NE(shown[2].message.find("big.png is larger than 32 MiB"), std::string::npos) << shown[2].message;
}

TEST_F(SkinFixture, FoldersLinkedBackIntoTheSkinAreWalkedOnce) {
    // Two links back up the tree: followed blindly, the walk would branch at every level.
    std::filesystem::create_directory_symlink("..", skin + "styles/deeper/up");
    // A relative link starts from the folder that holds it: "up" leads from styles/deeper to
    // styles, and "again" from styles to the skin's root.
    std::filesystem::create_directory_symlink("..", skin + "styles/again");
    GuiProperties sheet;
    // That the sheet gets built at all shows the walk ends; the two values show that nothing was
    // lost on the way.
    EXPECT_EQ(sheet.getString("Deep.key"), "found");
    EXPECT_EQ(sheet.getColor("Knob", "color", kMagentaColor), (CColor{255, 0, 0, 255}));
}

// A failed load is not remembered, so the same sheet finds the file once it exists.
TEST_F(SkinFixture, BitmapCreatedAfterAFailedLoadIsFound) {
    GuiProperties sheet;
    EXPECT_EQ(sheet.loadBitmap("later.png"), nullptr);
    zorv::test::writePng(skin + "later.png", 1, 1);
    EXPECT_NE(sheet.loadBitmap("later.png"), nullptr);
}

// The name is stored in lower case like that of a bitmap from a file, so a style value in another
// case finds it although no such file exists.
TEST_F(SkinFixture, BitmapsFromMemoryAreFoundByTheirStyleText) {
    GuiProperties sheet;
    zorv::gui::CBitmap source(6, 2);
    const auto png = source.toPngBytes();
    CBitmapEx* bitmap = sheet.loadBitmapFromMemory("Pack/Image.png", png.data(), png.size());
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(sheet.loadBitmap("pack/image.png"), bitmap);
    const char junk[] = "not a png";
    // Bytes that do not decode give null.
    EXPECT_EQ(sheet.loadBitmapFromMemory("junk.png", junk, sizeof junk), nullptr);
}

TEST_F(SkinFixture, ScalingFolderAndFixUpResolveBitmaps) {
    // The scaling folder takes part both in finding bitmaps and in the paths that the merge below
    // writes.
    GuiProperties::setScaling("2x/", 2.0f);
    zorv::test::writePng(skin + "2x/scaled.png", 8, 8);
    temp.write("extra/panel/p.properties", "P.bg=bg.png\nP.text=bg.pngx\nP.abs=/x.png\n");
    GuiProperties sheet;
    // The picture exists in the 2x folder alone, so finding it by its bare name proves that the
    // folder was used.
    EXPECT_NE(sheet.loadBitmap("scaled.png"), nullptr);
    // With true as the second argument, values ending in ".png" are rewritten to the style file's
    // folder, then the scaling folder, then the value. "bg.pngx" does not end that way and stays
    // as it is.
    sheet.mergeProperties(temp.file("extra"), true, [](const std::string&) { return true; });
    EXPECT_EQ(sheet.getString("P.bg"), temp.file("extra/panel") + "/2x/bg.png");
    EXPECT_EQ(sheet.getString("P.text"), "bg.pngx");
    // The parts are simply joined, so a value with a leading slash ends up with two slashes.
    EXPECT_EQ(sheet.getString("P.abs"), temp.file("extra/panel") + "/2x//x.png");
}

// Another scale while the process runs (an editor fitted to a smaller screen, a plug-in made
// after the configuration's "scaling" changed) gets its own fonts and
// bitmaps: the sheet's caches never answer with what was made at another scale, and going back
// finds the first scale's again.
TEST_F(SkinFixture, ACachedFontOrBitmapIsTheCurrentScales) {
    // One name in two folders with different widths: 4 or 8 tells which file was loaded.
    zorv::test::writePng(skin + "knob.png", 4, 4);
    zorv::test::writePng(skin + "2x/knob.png", 8, 8);
    GuiProperties::setScaling("", 1.0f);
    GuiProperties sheet;
    CBitmapEx* small = sheet.loadBitmap("knob.png");
    CFontDescEx* font = sheet.fontFromSpec("arial-12");
    ASSERT_NE(small, nullptr);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(small->getWidth(), 4.0);
    EXPECT_EQ(font->getSize(), 12.0);
    // Changes the scale under a sheet that already holds a bitmap and a font for scale 1.
    GuiProperties::setScaling("2x/", 2.0f);
    CBitmapEx* large = sheet.loadBitmap("knob.png");
    CFontDescEx* larger = sheet.fontFromSpec("arial-12");
    ASSERT_NE(large, nullptr);
    ASSERT_NE(larger, nullptr);
    EXPECT_EQ(large->getWidth(), 8.0);
    // The same text now means 12 times 2.
    EXPECT_EQ(larger->getSize(), 24.0);
    zorv::gui::CBitmap source(16, 16);
    const auto png = source.toPngBytes();
    EXPECT_EQ(sheet.loadBitmapFromMemory("pack.png", png.data(), png.size())->getWidth(), 16.0);
    GuiProperties::setScaling("", 1.0f);
    // The same pointer as before: the visit to scale 2 did not drop what was cached for scale 1.
    EXPECT_EQ(sheet.loadBitmap("knob.png"), small);
    EXPECT_EQ(sheet.loadBitmap("pack.png"), nullptr) << "the pack's bitmap was stored for scale 2 only";
    CFontDescEx* back = sheet.fontFromSpec("arial-12");
    EXPECT_EQ(back, font);
    // Three calls to fontFromSpec gave three references. back and font are one object, which is
    // therefore released twice.
    for (CFontDescEx* f : {font, larger, back})
        f->forget();
}

TEST_F(SkinFixture, FontsComeFromTheSkinAndCarryAReferenceForTheCaller) {
    // Empties the registry first, so a font found afterwards was registered by building this
    // sheet.
    zorv::gui::FontRegistry::instance().clear();
    GuiProperties sheet;
    ASSERT_NE(zorv::gui::FontRegistry::instance().find("DejaVuSans"), nullptr);
    CFontDescEx* font = sheet.defaultFont();
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getSize(), 24.0);  // an explicit size is scaled (GUI scale 2)
    EXPECT_EQ(font->getPlatformFont()->getTypefaceName(), "DejaVu Sans");
    EXPECT_EQ(font->getNbReference(), 2);  // the cache's and the caller's
    // The default font and this text share one cache entry, so no second font is made and the
    // count rises to 3.
    CFontDescEx* again = sheet.fontFromSpec("arial-12");
    EXPECT_EQ(again, font);
    EXPECT_EQ(font->getNbReference(), 3);
    // Both of the caller's references are given back, leaving the cache's.
    again->forget();
    font->forget();
}

TEST_F(SkinFixture, AFontSizeBeyondAnyPanelIsHeldAtTheLargestSize) {
    // A damaged style sheet's size overflowed the whole-pixel conversion once scaled.
    GuiProperties sheet;
    // Doubling the first size, or the second (to 2147483648), goes past the 32-bit range. The
    // third becomes 1999998, which fits but is still over the limit of 4096.
    for (const char* spec : {"arial-2147483647", "arial-1073741824-bold", "arial-999999"}) {
        CFontDescEx* font = sheet.fontFromSpec(spec);
        ASSERT_NE(font, nullptr) << spec;
        EXPECT_EQ(font->getSize(), 4096.0) << spec;
        font->forget();
    }
    CFontDescEx* font = sheet.fontFromSpec("arial-7");
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(font->getSize(), 14.0);  // GUI scale 2, as before
    font->forget();
}

TEST_F(SkinFixture, FontDataRegistersFromMemoryAlsoAfterAFontExists) {
    zorv::gui::FontRegistry::instance().clear();
    const auto bytes = zorv::test::readFileBytes(zorv::test::kDejaVuSansPath);
    GuiProperties sheet;
    // As a file name this would point to a place beside the temporary folder. It serves as a plain
    // registry name, and the check below confirms that no file appears there.
    const std::string name = "../zorv-planted-font";
    sheet.registerFontData(name, bytes.data(), bytes.size());
    EXPECT_NE(zorv::gui::FontRegistry::instance().find(name), nullptr);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::temp_directory_path() / name));

    zorv::gui::FontRegistry::instance().clear();
    // Makes a font before the registration and gives the caller's reference straight back.
    sheet.fontFromSpec("arial")->forget();
    sheet.registerFontData("late", bytes.data(), bytes.size());
    EXPECT_NE(zorv::gui::FontRegistry::instance().find("late"), nullptr) << "a font made before does not block it";
    zorv::gui::FontRegistry::instance().clear();  // the usual registration of the stand-in again
    zorv::test::registerDejaVuSans();
}

// A takes from B what it lacks, and B from C, but the search stops after one step: A's "key" comes
// from B, while "other", which stands in C, is out of A's reach and gives the default 5.
TEST_F(SkinFixture, TemplatesFollowOneLevel) {
    temp.write("skin/t.properties",
               "A.template=B\nA.own=#0000FF\nB.key=#00FF00\nB.own=#FF0000\nB.template=C\nC.other=3\n"
               "B.position=[1, 2]\nB.size=[3, 4]\nA.size=[5, 6]\n");
    GuiProperties sheet;
    EXPECT_EQ(getTemplatedProperty<CColor>(sheet, "A", "key", kMagentaColor), CColor(0, 255, 0, 255));
    EXPECT_EQ(getTemplatedProperty<CColor>(sheet, "A", "own", kMagentaColor), CColor(0, 0, 255, 255));
    EXPECT_EQ(getTemplatedProperty<int32_t>(sheet, "A", "other", 5), 5);
    EXPECT_EQ(getTemplatedProperty<int32_t>(sheet, "B", "other", 5), 3);  // B's own template
    EXPECT_EQ(getTemplatedProperty<int32_t>(sheet, "Untemplated", "x", 4), 4);
    // Position 1,2 and size 5,6 are found separately and added: right is 1 + 5 = 6 and bottom 2 +
    // 6 = 8. Square brackets keep the GUI scale out of it.
    EXPECT_EQ(getTemplatedRect(sheet, "A"), CRect(1, 2, 6, 8));  // B's position, A's size
    EXPECT_EQ(getTemplatedRect(sheet, "None"), CRect(0, 0, 1, 1));
}

// A key prefixed with the given name wins over the bare key, and the built-in default applies when
// both are missing. List has its own scroller colour but takes the frame colour and the round
// style from the bare keys.
TEST_F(SkinFixture, ScrollbarStylePrecedence) {
    temp.write("skin/scroll.properties",
               "List.scrollerColor=#010203\nscrollerColor=#040506\nscrollbarFrameColor=#070809\n"
               "List.scrollerExtraWidth=3\nscrollbarRoundStyle=true\n");
    GuiProperties sheet;
    struct Drawer : ScrollbarDrawer {  // the drawing is not this test's
        void drawScrollbarBackground(zorv::gui::CDrawContext*, const CRect&, ScrollbarDirection, zorv::gui::CScrollbar*) override {}
        void drawScrollbarScroller(zorv::gui::CDrawContext*, const CRect&, ScrollbarDirection, zorv::gui::CScrollbar*) override {}
    } drawer;
    drawer.loadProperties(sheet, "List");
    EXPECT_EQ(drawer.scrollerColor, CColor(1, 2, 3, 255));
    EXPECT_EQ(drawer.frameColor, CColor(7, 8, 9, 255));
    // Neither form of the key is in the file, so the default is transparent.
    EXPECT_EQ(drawer.backgroundColor, zorv::gui::kTransparentCColor);
    EXPECT_EQ(drawer.scrollerFrameColor, zorv::gui::kTransparentCColor);
    // This width is taken as written, without GUI scale 2.
    EXPECT_EQ(drawer.scrollerExtraWidth, 3);
    EXPECT_TRUE(drawer.roundStyle);
    // Loading again into the same drawer replaces the earlier values: the extra width falls back
    // to 0 instead of keeping List's 3.
    drawer.loadProperties(sheet, "Other");
    EXPECT_EQ(drawer.scrollerColor, CColor(4, 5, 6, 255));
    EXPECT_EQ(drawer.scrollerExtraWidth, 0);
}

TEST_F(SkinFixture, LifecycleFromFirstUseToCleanup) {
    temp.write("second/skin.properties", "Life.key=second\n");
    temp.write("skin/life.properties", "Life.key=first\nCustomClass.template=Base\nBase.position=(1, 2)\n");
    // The first call builds the shared sheet from the current skin folder, and later calls return
    // the same one.
    GuiProperties* sheet = GuiProperties::instance();
    EXPECT_EQ(GuiProperties::instance(), sheet);
    GuiProperties::setSkinFolder(temp.file("second"));
    // The folder is stored with a closing slash, so file names can be appended directly.
    EXPECT_EQ(GuiProperties::getSkinFolder(), temp.file("second") + "/");
    EXPECT_EQ(sheet->getString("Life.key"), "first");  // built from the folder current at first use
    // (1, 2) is doubled to 2,4. The missing size counts as 1 by 1 and is not scaled, which puts
    // the right edge at 3 and the bottom at 5.
    EXPECT_EQ(getTemplatedViewRect(), CRect(2, 4, 3, 5));  // scaled position, default size

    // Ends the shared sheet's life, so the local pointer must not be used after this line.
    IExecutionner::cleanup(sheet);
    // existingSingleton looks without creating; instance() here would build a new sheet and hide
    // the result of the cleanup.
    EXPECT_EQ(existingSingleton<GuiProperties>(), nullptr);
    // The next use builds a fresh sheet, this time from the folder set above.
    EXPECT_EQ(GuiProperties::instance()->getString("Life.key"), "second");
    // Read from the sheet (and at the scale) current now: the second skin names no template.
    EXPECT_EQ(getTemplatedViewRect(), GuiProperties::defaultRect());
}

} // namespace
