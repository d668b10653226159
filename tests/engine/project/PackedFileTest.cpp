/*
 * Checks packed data files from both sides: packs written by VirtualFileSystem are read back, and
 * packs put together from packedHeader and packedEntry pin down the stored layout without using
 * the writer. A folder file system supplies the files to copy in and, in the last test, receives
 * files copied out. Where a write should succeed, createEmpty makes the pack first and each copy
 * then adds an entry, the newest entry of a name being the one that readers see. Reopening a pack
 * in a new object shows what reached the disk, as opposed to what the writing object remembers.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "tests/engine/project/ProjectTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;
using zorv::test::packedEntry;
using zorv::test::packedHeader;
using zorv::test::TempFolder;
using zorv::test::writeBytes;

namespace {

// Since 37 is odd, i * 37 passes through all 256 byte values in every run of 256. The term i / 256
// shifts each run by one, so byte 0 is 0 but byte 256 is 1, and a mix-up between runs shows.
// Lengths under 256 hold only some of the values.
std::string binaryOfAllBytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = char((i * 37 + i / 256) & 0xFF);
    return s;
}

// The names are not sorted here, so the expected lists also fix the order in which a pack reports
// them.
std::vector<std::string> enumerate(FileSystem& fs, const std::string& folder, int depth) {
    std::vector<std::string> out;
    fs.enumerateFiles([&](const std::string& p) { out.push_back(p); }, folder, depth);
    return out;
}

} // namespace

TEST(PackedFile, WriterRoundTripsEveryEncodingFlag) {
    TempFolder tmp;
    tmp.write("src/plain.txt", "plain text");
    tmp.write("src/xor.bin", binaryOfAllBytes(700));
    tmp.write("src/table.bin", binaryOfAllBytes(1500));
    tmp.write("src/both.bin", binaryOfAllBytes(33));
    tmp.write("src/empty.txt", "");
    tmp.write("src/deep/er/file.json", "{}");
    const std::string pack = tmp.file("data.dvkz");
    ASSERT_TRUE(VirtualFileSystem::createEmpty(pack));
    PhysicalFileSystem source(tmp.file("src"));
    {
        // The inner scope ends the writer before the reader opens the pack, so the reader depends
        // only on what is in the file.
        VirtualFileSystem writer(pack);
        writer.copyAllFilesFrom(source, [](const std::string& path, uint8_t& flags) {
            // The callback sets the encoding through its reference and returns whether to copy the
            // file. The paths it gets are relative to the source folder, so "xor.bin" matches
            // without "src/".
            flags = path == "xor.bin" ? 1 : path == "table.bin" ? 2 : path == "both.bin" ? 3 : 0;
            return true;
        });
        // Readable through the writing object at once.
        EXPECT_EQ(writer.readText("deep/er/file.json"), "{}");
    }
    VirtualFileSystem reader(pack);
    // The count must hold before going on, because the lines below use the result of find without
    // testing it.
    ASSERT_EQ(reader.entries().size(), 6u);
    EXPECT_EQ(reader.find("xor.bin")->flags, 1);
    EXPECT_EQ(reader.find("table.bin")->flags, 2);
    for (const char* name : {"plain.txt", "xor.bin", "table.bin", "both.bin", "empty.txt", "deep/er/file.json"})
        EXPECT_EQ(reader.readTextFile(name, false), TempFolder::read(tmp.file(std::string("src/") + name))) << name;

    // The stored bytes really are encoded: flags 3 means XOR only.
    const std::string raw = TempFolder::read(pack);
    // The offset counts from the start of the whole pack file, so it can index the raw bytes
    // directly.
    const auto* both = reader.find("both.bin");
    const std::string original = binaryOfAllBytes(33);
    for (size_t i = 0; i < original.size(); ++i)
        ASSERT_EQ(uint8_t(raw[size_t(both->offset) + i]), uint8_t(original[i]) ^ VirtualFileSystem::kDataXorByte);
    const auto* table = reader.find("table.bin");
    EXPECT_NE(raw.substr(size_t(table->offset), 1500), binaryOfAllBytes(1500));
    // Names are stored scrambled.
    EXPECT_EQ(raw.find("table.bin"), std::string::npos);
}

TEST(PackedFile, HandBuiltPackMatchesTheWriterLayout) {
    TempFolder tmp;
    std::string bytes = packedHeader();
    bytes += packedEntry("presets/a.json", "first", 0, 0x01020304);
    // The reader has to get past these twelve bytes and still find the entry that follows them.
    bytes += std::string(12, '\x5c');                                   // junk record: check does not match
    bytes += packedEntry("Skin/a.png", "PNG", 2, 0xDEADBEEF);
    bytes += packedEntry("presets/a.json", "second", 1, 0x11111111);    // later entry wins
    const std::string pack = writeBytes(tmp.file("p.dvkz"), bytes);
    VirtualFileSystem fs(pack);
    // Three valid entries give two names, since presets/a.json occurs twice. The two copies also
    // use different flags, so the later one's flags must be taken along with its data.
    EXPECT_EQ(fs.entries().size(), 2u);
    EXPECT_EQ(fs.readText("presets/a.json"), "second");
    EXPECT_EQ(fs.readText("Skin/a.png"), "PNG");
    EXPECT_FALSE(fs.isFile("skin/a.png")); // names are exact
    EXPECT_EQ(fs.readText("Skin\\a.png"), "PNG"); // readTextFile normalises
    auto h = fs.createHandle();
    EXPECT_FALSE(h->open("Skin\\a.png", 3));      // a handle does not
}

TEST(PackedFile, HandleReadsWholeItemsAndClampsSeeks) {
    TempFolder tmp;
    const std::string pack = writeBytes(tmp.file("p.dvkz"), packedHeader() + packedEntry("e", "0123456789", 0, 7));
    VirtualFileSystem fs(pack);
    auto h = fs.openHandle("e", 3);
    ASSERT_TRUE(h);
    char buf[16] = {};
    EXPECT_TRUE(h->seek(8, 0));
    // One item of 4 bytes is asked for with 2 bytes left. No whole item fits, so the result is 0
    // and the position stays at 8; the same 2 bytes are then read as single-byte items.
    EXPECT_EQ(h->read(buf, 4, 1), 0u);
    EXPECT_EQ(h->tell(), 8);
    EXPECT_EQ(h->read(buf, 1, 10), 2u);
    EXPECT_EQ(std::string(buf, 2), "89");
    EXPECT_TRUE(h->isEof());
    h->seek(0, 2);
    EXPECT_EQ(h->tell(), 10);
    // With origin 2 the offset counts back from the end, so 3 gives 10 - 3 = 7. A folder handle
    // needs -3 for the same place.
    h->seek(3, 2);
    EXPECT_EQ(h->tell(), 7);
    // Targets outside the data are pulled to the nearest end: 15 becomes 10, and -4 becomes 0.
    h->seek(15, 0);
    EXPECT_EQ(h->tell(), 10);
    h->seek(-4, 0);
    EXPECT_EQ(h->tell(), 0);
    // Origin 1 moves from the current position: 0 + 3 - 1 = 2. Reading two items of two bytes then
    // gives "2345", and the result counts items, not bytes.
    h->seek(3, 1);
    h->seek(-1, 1);
    EXPECT_EQ(h->read(buf, 2, 2), 2u);
    EXPECT_EQ(std::string(buf, 4), "2345");
    EXPECT_EQ(h->write("x", 1, 1), 0u);
    h->close();
    EXPECT_FALSE(h->seek(0, 0));
    EXPECT_EQ(h->read(buf, 1, 1), 0u);
}

TEST(PackedFile, DamagedPacksFailCleanly) {
    TempFolder tmp;
    const std::string good = packedEntry("a.txt", "AAAA", 0, 1);
    std::string badMagic = packedHeader() + good;
    badMagic[0] = 'X';
    std::string tooLong = packedHeader() + good + packedEntry("b.txt", "BBBB", 0, 2);
    tooLong.resize(tooLong.size() - 1);                   // b's data runs past the end
    std::string hugeSize = packedHeader() + good + packedEntry("c.txt", "CC", 0, 3);
    hugeSize[hugeSize.size() - 3] = '\xff';               // size field of c: 0xFF000002
    hugeSize[hugeSize.size() - 6] = '\x7f';
    std::string cutName = packedHeader() + good + packedEntry("long/name.txt", "D", 0, 4);
    // Keeps the header, the whole first entry and only 18 bytes of the second.
    cutName.resize(packedHeader().size() + good.size() + 18);

    // The last column is the number of entries that must survive. Damage behind a good entry costs
    // only what follows it, while a bad header or a file that is too short costs everything.
    const struct { const char* label; std::string bytes; size_t entries; } cases[] = {
        {"empty file", "", 0},
        {"header only", packedHeader(), 0},
        {"51 bytes", (packedHeader() + good).substr(0, 51), 0},
        {"bad magic", badMagic, 0},
        {"size past end", tooLong, 1},
        {"huge size", hugeSize, 1},
        {"name cut off", cutName, 1},
        {"junk tail", packedHeader() + good + "0123456789ab0123", 1},
    };
    for (const auto& c : cases) {
        VirtualFileSystem fs(writeBytes(tmp.file("damaged.dvkz"), c.bytes));
        EXPECT_EQ(fs.entries().size(), c.entries) << c.label;
        if (c.entries) {
            EXPECT_EQ(fs.readText("a.txt"), "AAAA") << c.label;
        }
        EXPECT_EQ(fs.readText("b.txt"), "") << c.label;
        EXPECT_FALSE(fs.isFile("c.txt")) << c.label;
    }
    // A missing pack does not throw; it acts like an empty one.
    VirtualFileSystem missing(tmp.file("no-such-pack"));
    EXPECT_TRUE(missing.entries().empty());
    EXPECT_EQ(missing.readText("a.txt"), "");
}

TEST(PackedFile, AppendReplacesForReadersAndEnumerates) {
    TempFolder tmp;
    const std::string pack = tmp.file("p.dvkz");
    ASSERT_TRUE(VirtualFileSystem::createEmpty(pack));
    tmp.write("src/presets/a.json", "one");
    // The name presets2 starts with "presets", so listing presets must compare whole folder names
    // to leave b.json out.
    tmp.write("src/presets2/b.json", "b");
    tmp.write("src/presets/x/c.json", "c");
    PhysicalFileSystem src(tmp.file("src"));
    VirtualFileSystem fs(pack);
    fs.copyAllFilesFrom(src, [](const std::string&, uint8_t&) { return true; });
    EXPECT_EQ(enumerate(fs, "presets", 0), (std::vector<std::string>{"a.json"}));
    EXPECT_EQ(enumerate(fs, "presets/", 1), (std::vector<std::string>{"a.json", "x/c.json"}));
    EXPECT_EQ(enumerate(fs, "", -1),
              (std::vector<std::string>{"presets/a.json", "presets/x/c.json", "presets2/b.json"}));
    // Every file lies in a folder, so depth 0 at the top finds none.
    EXPECT_EQ(enumerate(fs, "", 0), std::vector<std::string>{});

    // Only the source changes here. The copy below adds a second entry under the same name, and a
    // freshly opened pack still counts 3 names.
    tmp.write("src/presets/a.json", "two");
    EXPECT_TRUE(fs.copyFile(src, "presets/a.json", "presets/a.json", 2));
    EXPECT_EQ(fs.readText("presets/a.json"), "two");
    EXPECT_EQ(VirtualFileSystem(pack).readText("presets/a.json"), "two");
    EXPECT_EQ(VirtualFileSystem(pack).entries().size(), 3u);

    // The filter decides; a skipped path is not copied.
    ASSERT_TRUE(VirtualFileSystem::createEmpty(tmp.file("q.dvkz")));
    VirtualFileSystem filtered(tmp.file("q.dvkz"));
    filtered.copyAllFilesFrom(src, [](const std::string& p, uint8_t&) { return p.find("x/") == std::string::npos; });
    EXPECT_EQ(filtered.entries().size(), 2u);

    // Unsupported operations and writes through the pack.
    EXPECT_FALSE(fs.remove("presets/a.json"));
    EXPECT_FALSE(fs.rename("presets/a.json", "b"));
    // Of the calls in this group only createFolder reports success; the others are refused.
    EXPECT_TRUE(fs.createFolder("any"));
    EXPECT_FALSE(fs.writeFile("new.json", "x", true));
    EXPECT_EQ(fs.getRoot(), pack);
}

TEST(PackedFile, AppendToAnUnwritablePackFails) {
    TempFolder tmp;
    tmp.write("src/a.txt", "a");
    PhysicalFileSystem src(tmp.file("src"));
    // The parent folder is missing, so the pack cannot be created. The failed copy must not leave
    // a.txt in the object's own list of entries either.
    VirtualFileSystem fs(tmp.file("no/such/dir/p.dvkz"));
    EXPECT_FALSE(fs.copyFile(src, "a.txt", "a.txt", 0));
    EXPECT_FALSE(fs.isFile("a.txt"));
}

TEST(PackedFile, PermutationDependsOnNameAndSize) {
    const auto a = VirtualFileSystem::buildPermutation("scripts/main.js", 100);
    // Each of the 256 values has to occur exactly once, or two bytes would be encoded alike and
    // could not be told apart again. A change of one in the size, or of one letter's case, already
    // gives another table.
    std::array<int, 256> seen{};
    for (uint8_t v : a)
        ++seen[v];
    for (int n : seen)
        ASSERT_EQ(n, 1);
    EXPECT_NE(a, VirtualFileSystem::buildPermutation("scripts/main.js", 101));
    EXPECT_NE(a, VirtualFileSystem::buildPermutation("scripts/Main.js", 100));
    EXPECT_EQ(a, VirtualFileSystem::buildPermutation("scripts/main.js", 100));
    // An empty entry uses the name length as its seed; an empty name gives the identity.
    EXPECT_NE(VirtualFileSystem::buildPermutation("n", 0), VirtualFileSystem::buildPermutation("n", 2));
    const auto identity = VirtualFileSystem::buildPermutation("", 5);
    for (int i = 0; i < 256; ++i)
        ASSERT_EQ(identity[i], i);
}

TEST(PackedFile, ExtractingIntoAFolderRefusesEscapingNames) {
    TempFolder tmp;
    const std::string pack = writeBytes(tmp.file("evil.dvkz"),
                                        packedHeader() + packedEntry("../evil.txt", "x", 0, 9) +
                                            packedEntry("/tmp/zorv-abs.txt", "z", 0, 10) +
                                            packedEntry("ok/fine.txt", "y", 2, 11));
    VirtualFileSystem packed(pack);
    // The pack itself accepts all three names; it is the folder that refuses two of them when they
    // are copied out. The good entry comes last, so a refusal must not end the copying.
    ASSERT_EQ(packed.entries().size(), 3u);
    std::filesystem::create_directories(tmp.file("out"));
    PhysicalFileSystem out(tmp.file("out"));
    out.copyAllFilesFrom(packed, [](const std::string&, uint8_t&) { return true; });
    EXPECT_EQ(TempFolder::read(tmp.file("out/ok/fine.txt")), "y");
    EXPECT_FALSE(std::filesystem::exists(tmp.file("evil.txt")));
    // This path lies outside the temporary folder, so a file left there by something else would
    // also make the check fail.
    EXPECT_FALSE(std::filesystem::exists("/tmp/zorv-abs.txt"));
}

} // namespace ZORV_TEST_FILE
