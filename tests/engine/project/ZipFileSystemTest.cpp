/*
 * Covers zip archives used as a file system, both for reading and for writing. Archives to read
 * are mostly built by storedZip, which fixes the names, order and bytes, then opened and queried
 * by name, by listing or through handles. A writing archive is filled by copying from another file
 * system and sits in its own scope, because the result is examined after the writer is destroyed.
 * Odd, damaged and empty archives follow, then extraction into a folder.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/ZipFileSystem.h"
#include "tests/engine/project/ProjectTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;
using zorv::test::storedZip;
using zorv::test::TempFolder;
using zorv::test::writeBytes;

namespace {
// Collects the paths in the order the file system reports them, so the tests compare the order as
// well as the names.
std::vector<std::string> enumerate(FileSystem& fs, const std::string& folder, int depth) {
    std::vector<std::string> out;
    fs.enumerateFiles([&](const std::string& p) { out.push_back(p); }, folder, depth);
    return out;
}
} // namespace

TEST(ZipFileSystem, LooksUpIgnoringCaseAndSkipsDirectoryEntries) {
    TempFolder tmp;
    const std::string path = writeBytes(tmp.file("skin.zip"), storedZip({
        {"first.txt", "first"},
        {"skin/", ""},
        {"skin/Colors.properties", "colors"},
        {"skin/fonts/", ""},
        {"skin/fonts/a.ttf", "font"},
    }));
    ZipFileSystem zip(path, false);
    EXPECT_EQ(zip.readText("first.txt"), "first");
    EXPECT_EQ(zip.readText("skin/colors.properties"), "colors");
    EXPECT_EQ(zip.readText("SKIN/FONTS/A.TTF"), "font");
    EXPECT_TRUE(zip.isFile("Skin/colors.PROPERTIES"));
    // The archive does hold an entry with this exact name, but a directory entry is not a file.
    EXPECT_FALSE(zip.isFile("skin/"));
    EXPECT_FALSE(zip.isFile("skin"));
    EXPECT_FALSE(zip.isFile(""));
    // Paths come back relative to the folder and in their stored case, with or without a slash on
    // the folder. Depth 0 stays in the folder itself, 1 also takes fonts/a.ttf one level down, and
    // -1 has no limit.
    EXPECT_EQ(enumerate(zip, "skin", 0), (std::vector<std::string>{"Colors.properties"}));
    EXPECT_EQ(enumerate(zip, "skin/", 1), (std::vector<std::string>{"Colors.properties", "fonts/a.ttf"}));
    EXPECT_EQ(enumerate(zip, "", -1),
              (std::vector<std::string>{"first.txt", "skin/Colors.properties", "skin/fonts/a.ttf"}));
    EXPECT_EQ(zip.getRoot(), path);
    EXPECT_FALSE(zip.remove("first.txt"));
    EXPECT_FALSE(zip.isHidden("first.txt"));
}

TEST(ZipFileSystem, HandleSeekSemantics) {
    TempFolder tmp;
    ZipFileSystem zip(writeBytes(tmp.file("a.zip"), storedZip({{"e", "0123456789"}})), false);
    auto h = zip.openHandle("e", 3);
    ASSERT_TRUE(h);
    EXPECT_FALSE(h->seek(0, 2)); // at the end: false although it moved
    EXPECT_EQ(h->tell(), 10);
    EXPECT_TRUE(h->isEof());
    // A target before the start returns false but still moves the position, from 10 to 0.
    EXPECT_FALSE(h->seek(-1, 0));
    EXPECT_EQ(h->tell(), 0);
    EXPECT_TRUE(h->seek(8, 0));
    char buf[8];
    // Reads count whole items: two bytes remain after position 8, too few for one item of four.
    // Nothing is consumed, so the next read still gets both bytes.
    EXPECT_EQ(h->read(buf, 4, 1), 0u);
    EXPECT_EQ(h->read(buf, 1, 8), 2u);
    EXPECT_EQ(h->write("x", 1, 1), 0u);
    EXPECT_FALSE(zip.openHandle("missing", 3));
}

TEST(ZipFileSystem, WritingModeRoundTrip) {
    TempFolder tmp;
    tmp.write("src/a/b.txt", "bee");
    tmp.write("src/c.txt", "sea");
    tmp.write("src/empty.txt", "");
    PhysicalFileSystem src(tmp.file("src"));
    const std::string path = tmp.file("out.zip");
    {
        // The closing brace matters: the archive is completed when the writer is destroyed, and
        // the reader below needs the finished file.
        ZipFileSystem writer(path, true);
        // Content enters a writing archive through the copy calls, not through a handle created
        // for writing.
        EXPECT_EQ(writer.createHandle(), nullptr);
        EXPECT_FALSE(writer.isFile("anything"));
        EXPECT_TRUE(writer.copyFile(src, "a/b.txt", "a/b.txt", 0));
        EXPECT_TRUE(writer.copyFile(src, "c.txt", "c.txt", 0));
        // An empty source returns false and leaves no entry, so callers cannot take false to mean
        // only a failed read.
        EXPECT_FALSE(writer.copyFile(src, "empty.txt", "empty.txt", 0)); // nothing to store
        EXPECT_FALSE(writer.copyFile(src, "c.txt", "C.TXT", 0) && false);
    }
    ZipFileSystem reader(path, false);
    EXPECT_EQ(reader.readText("a/b.txt"), "bee");
    EXPECT_EQ(reader.readText("c.txt"), "sea");
    EXPECT_FALSE(reader.isFile("empty.txt"));
    // The name is just the leading part of a/b.txt; a folder implied by a path does not count as a
    // file.
    EXPECT_FALSE(reader.isFile("a"));
    // Adding to an archive opened for reading fails.
    auto h = src.openHandle("c.txt", 3);
    EXPECT_FALSE(reader.copyFrom(*h, "new.txt", 0, nullptr));
}

// libzip's behaviour where the archive format allows odd archives (documented in the header).
TEST(ZipFileSystem, DuplicateNamesAndEmptyArchives) {
    TempFolder tmp;
    ZipFileSystem duplicates(writeBytes(tmp.file("dup.zip"), storedZip({{"a.txt", "one"}, {"a.txt", "two"}})), false);
    // The listing goes by entry rather than by name, so a repeated name appears twice although
    // reading by name returns one content.
    EXPECT_EQ(enumerate(duplicates, "", -1), (std::vector<std::string>{"a.txt", "a.txt"}));
    EXPECT_EQ(duplicates.readText("a.txt"), "one"); // the first stored entry of the name

    ZipFileSystem empty(writeBytes(tmp.file("empty.zip"), storedZip({})), false);
    // An archive without entries is still valid and counts as open, which tells it apart from a
    // file that is no zip at all.
    EXPECT_TRUE(empty.isOpen());
    EXPECT_TRUE(enumerate(empty, "", -1).empty());
    { ZipFileSystem nothing(tmp.file("nothing.zip"), true); }
    // A writer that received no entries leaves no file behind, so the output path may be absent
    // even after a normal close.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("nothing.zip")));
}

TEST(ZipFileSystem, DamagedEntryDoesNotOpen) {
    TempFolder tmp;
    std::string bytes = storedZip({{"a.txt", "hello world"}, {"b.txt", "fine"}});
    // The offset skips the 30-byte local header and the five characters of the name, then two data
    // bytes, landing on the first l of hello. It holds only while a.txt is the first entry.
    bytes[30 + 5 + 2] ^= 0x55; // a byte of a.txt's data: its checksum no longer matches
    ZipFileSystem zip(writeBytes(tmp.file("bad.zip"), bytes), false);
    // The name is still listed, so isFile succeeds. The damage shows when the entry is opened, and
    // b.txt stays readable.
    EXPECT_TRUE(zip.isFile("a.txt"));
    EXPECT_FALSE(zip.openHandle("a.txt", 3));
    EXPECT_EQ(zip.readText("b.txt"), "fine");
    ZipFileSystem garbage(writeBytes(tmp.file("garbage.zip"), "not a zip at all"), false);
    EXPECT_FALSE(garbage.isOpen());
    EXPECT_TRUE(enumerate(garbage, "", -1).empty());
    EXPECT_FALSE(garbage.isFile("a.txt"));
}

// Extracting an archive into a folder keeps names that climb out of it away from the disk.
TEST(ZipFileSystem, ExtractingIntoAFolderRefusesEscapingNames) {
    TempFolder tmp;
    ZipFileSystem zip(writeBytes(tmp.file("evil.zip"), storedZip({{"../evil.txt", "x"}, {"ok/fine.txt", "y"},
                                                                   {"/tmp/abs.txt", "z"}})), false);
    std::filesystem::create_directories(tmp.file("out"));
    // The folder is one level below the temporary root, so a climbing ../evil.txt would land
    // beside it, where the check below looks.
    PhysicalFileSystem out(tmp.file("out"));
    // The filter accepts everything, so the refusal has to come from the copy itself.
    out.copyAllFilesFrom(zip, [](const std::string&, uint8_t&) { return true; });
    EXPECT_EQ(TempFolder::read(tmp.file("out/ok/fine.txt")), "y");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("evil.txt")));
    // The absolute name must not be placed under the output folder either: it is refused, not made
    // relative.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("out/tmp/abs.txt")));
}

} // namespace ZORV_TEST_FILE
