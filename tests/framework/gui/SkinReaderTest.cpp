// The reader of skin files: what lies outside the skin's folders or is no regular file is
// refused with one alert of a damaged skin, files over their limit before they are read,
// images by the size their header declares before they are decoded, and a skin keeps to its
// budgets of bytes and pixels; missing files stay absent without an alert.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <string>

#include "framework/core/Alerts.h"
#include "framework/gui/SkinReader.h"
#include "tests/framework/gui/SkinFixture.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

namespace fs = std::filesystem;
using Halvern::SkinReader;

class SkinReaderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Only this subfolder is given to the reader, so files that a test writes directly into
        // temp lie outside the skin although they are close by.
        skin = temp.path() + "/skin";
        fs::create_directories(skin);
        reader.addFolder(skin);
    }

    // Builds the whole expected alert text, so the tests compare the file name exactly as it was
    // passed in, together with the reason.
    std::string damaged(const std::string& file, const std::string& reason) const {
        return "The skin is damaged: " + file + " " + reason + "; it is left out.";
    }

    zorv::test::TempFolder temp{"zorv-skin-reader"};
    std::string skin;
    SkinReader reader;
    // A member and not a local, so alerts are captured for the whole test, from before SetUp on.
    Halvern::ScopedAlertCapture alerts;
};

TEST_F(SkinReaderTest, WhatIsNoFileOfTheSkinIsRefusedWithOneAlert) {
    // The target for the escapes below: it exists and is readable, so a refusal is due to its
    // place and not to a missing file.
    temp.write("outside.png", "outside");
    temp.write("skin/inside.png", "inside");
    fs::create_symlink(temp.file("outside.png"), skin + "/link-out.png");
    fs::create_symlink("/dev/urandom", skin + "/random.png");
    ASSERT_EQ(::mkfifo((skin + "/fifo.png").c_str(), 0600), 0);
    fs::create_directory(skin + "/folder.png");
    const struct {
        const char* what;
        std::string path;
        const char* reason;
    } refused[] = {
        {"a device, by its absolute path", "/dev/urandom", "lies outside the skin"},
        {"a device that ends", "/dev/null", "lies outside the skin"},
        {"a file elsewhere, by its absolute path", temp.file("outside.png"), "lies outside the skin"},
        {"a \"..\" escape", skin + "/../outside.png", "lies outside the skin"},
        {"a link out of the skin", skin + "/link-out.png", "lies outside the skin"},
        {"a link to a device", skin + "/random.png", "lies outside the skin"},
        {"a FIFO (opening it would wait for a writer)", skin + "/fifo.png", "is not a regular file"},
        {"a folder", skin + "/folder.png", "is not a regular file"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        // Clears the alerts of the case before, so that the count and entry 0 belong to this one.
        alerts.clear();
        // Filled beforehand to show that a refusal empties the caller's string and leaves no old
        // content to be taken for the file's.
        std::string bytes = "left over";
        EXPECT_FALSE(reader.readFile(c.path, 1 << 20, bytes));
        EXPECT_TRUE(bytes.empty());
        ASSERT_EQ(alerts.count(), 1u);
        EXPECT_EQ(alerts.alerts()[0].title, "Dravik Engine");
        EXPECT_EQ(alerts.alerts()[0].message, damaged(c.path, c.reason));
        // The second read must be refused as well: the reader keeps quiet about a file it has
        // reported, but does not let it through.
        EXPECT_FALSE(reader.readFile(c.path, 1 << 20, bytes));
        EXPECT_EQ(alerts.count(), 1u) << "one alert per file";
    }
    // Refused files cost nothing of the skin's byte budget.
    EXPECT_EQ(reader.bytesRead(), 0u);

    alerts.clear();
    fs::create_symlink(skin + "/inside.png", skin + "/link-in.png");
    // The place a path leads to decides, not its spelling: a link and a path with ".." are both
    // read as long as they end inside the skin.
    for (const std::string& path : {skin + "/inside.png", skin + "/link-in.png", skin + "/../skin/inside.png"}) {
        std::string bytes;
        EXPECT_TRUE(reader.readFile(path, 1 << 20, bytes)) << path;
        EXPECT_EQ(bytes, "inside") << path;
    }
    std::string bytes;
    EXPECT_FALSE(reader.readFile(skin + "/missing.png", 1 << 20, bytes));
    EXPECT_EQ(alerts.count(), 0u) << "a missing file is no damage";
}

TEST_F(SkinReaderTest, FilesOverTheirLimitAreRefusedBeforeTheyAreRead) {
    // A sparse file: its size is known without a byte on disk, and it is never read.
    const std::string big = skin + "/big.png";
    temp.write("skin/big.png", "");
    // One byte past the limit, set by resizing the empty file.
    fs::resize_file(big, Halvern::kMaxSkinFileBytes + 1);
    // Exactly at the limit, and accepted below; the next file has one byte more and is refused, so
    // the limit itself is still allowed.
    temp.write("skin/sheet.properties", std::string(Halvern::kMaxSkinStyleSheetBytes, '#'));
    temp.write("skin/longer.properties", std::string(Halvern::kMaxSkinStyleSheetBytes + 1, '#'));

    std::string bytes;
    EXPECT_FALSE(reader.readFile(big, Halvern::kMaxSkinFileBytes, bytes));
    EXPECT_TRUE(reader.readFile(skin + "/sheet.properties", Halvern::kMaxSkinStyleSheetBytes, bytes));
    EXPECT_EQ(bytes.size(), Halvern::kMaxSkinStyleSheetBytes);
    // The same string is used again after a successful read; what counts here is the refusal and
    // its alert.
    EXPECT_FALSE(reader.readFile(skin + "/longer.properties", Halvern::kMaxSkinStyleSheetBytes, bytes));
    ASSERT_EQ(alerts.count(), 2u);
    EXPECT_EQ(alerts.alerts()[0].message, damaged(big, "is larger than 32 MiB"));
    EXPECT_EQ(alerts.alerts()[1].message, damaged(skin + "/longer.properties", "is larger than 1 MiB"));
    // Only the one accepted sheet is counted; neither the big picture nor the longer sheet adds to
    // the total.
    EXPECT_EQ(reader.bytesRead(), Halvern::kMaxSkinStyleSheetBytes);
}

TEST_F(SkinReaderTest, ASkinKeepsToItsBudgetsOfBytesAndPixels) {
    // Eight files at the 32 MiB limit add up to exactly 256 MiB, the whole budget. admitBytes
    // works from a name and a size, so no such files need to exist.
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(reader.admitBytes("ui/part" + std::to_string(i), Halvern::kMaxSkinFileBytes, Halvern::kMaxSkinFileBytes));
    // A single byte is far below the limit for one file, so only the used-up budget can refuse it.
    EXPECT_FALSE(reader.admitBytes("ui/one-more", 1, Halvern::kMaxSkinFileBytes));
    EXPECT_EQ(reader.bytesRead(), Halvern::kMaxSkinBytes);

    // The order matters, as admitted pictures add up in one reader. 16384 x 4097 is 67,125,248
    // pixels, just over the 67,108,864 of 8192 x 8192; two of the latter fill the budget, and then
    // even one pixel is too many.
    const struct {
        uint32_t width, height;
        bool admitted;
    } pictures[] = {
        {30000, 30000, false},  // refused from its header, never decoded
        {16385, 1, false},      // wider than a bitmap may be
        {16384, 4097, false},   // more than 64 megapixels
        {8192, 8192, true},     // 64 megapixels: the largest bitmap
        {8192, 8192, true},     // the skin's 128 megapixels reached
        {1, 1, false},          // past the skin's budget
    };
    for (const auto& p : pictures) {
        // 29 bytes without any picture data, which shows that the decision needs only the declared
        // size.
        const std::string header = pngHeader(p.width, p.height);
        EXPECT_EQ(reader.admitImage("picture", header.data(), header.size()), p.admitted)
            << p.width << " x " << p.height;
    }
    // Had a refused picture been counted, the total would be above the budget.
    EXPECT_EQ(reader.pixelsAdmitted(), Halvern::kMaxSkinPixels);
    const char notAPicture[] = "not a png";
    // Bytes that declare no picture size are admitted and add no pixels.
    EXPECT_TRUE(reader.admitImage("junk", notAPicture, sizeof notAPicture)) << "left to the decoder";

    // Four pictures were refused, all under the name "picture", and gave one alert; the other is
    // for "ui/one-more".
    ASSERT_EQ(alerts.count(), 2u) << "one alert per file name";
    EXPECT_EQ(alerts.alerts()[0].message,
              damaged("ui/one-more", "would take the skin past its 256 MiB of files"));
    // The first refusal sets the text, so it speaks of 30000 x 30000 and not of the later sizes.
    EXPECT_EQ(alerts.alerts()[1].message,
              damaged("picture", "is a picture of 30000 x 30000 pixels, more than a bitmap may have "
                                 "(16384 a side, 64 megapixels)"));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
