/*
 * Exercises the folder-backed file system on real temporary folders, and the factory that picks a
 * folder, a packed file or a zip archive from what a path holds. The tests that touch the disk lay
 * out files, links or pipes, open a file system on that layout, and check results either through
 * its own calls or by looking at the disk with TempFolder::read and std::filesystem. The tests
 * about names that lead out of the root put the root in a subfolder, so such names have a real
 * target beside it whose content can be checked afterwards. Steps inside a test build on files
 * left by earlier steps, so their order matters, but no state passes from one test to the next.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <zlib.h>

#include "engine/modules/sampledata/WavReaderSource.h"
#include "engine/project/FolderFileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/project/ZipFileSystem.h"
#include "tests/engine/project/ProjectTestSupport.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Dvk;
using zorv::test::TempFolder;

namespace {

// compressBound gives the worst-case length, and compress then overwrites size with the length
// really used. The final resize drops the unused zero bytes, so a file written from this holds
// just the zlib stream.
std::string zlibCompress(const std::string& text) {
    uLongf size = compressBound(uLong(text.size()));
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
    out.resize(size);
    return out;
}

// A directory hands out its names in no fixed order, so the list is sorted before it is compared.
// The sort goes by byte value, which puts capitals before small letters.
std::vector<std::string> enumerate(FileSystem& fs, const std::string& folder, int depth) {
    std::vector<std::string> out;
    fs.enumerateFiles([&](const std::string& p) { out.push_back(p); }, folder, depth);
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

// Of the values tried here, the odd ones give a mode with "b" and 0 gives plain "r". Adding 16 to
// 3 changes nothing, while adding 2 to 9 turns "wb" into "w+b".
TEST(FileSystem, OpenModeStrings) {
    EXPECT_EQ(fileOpenModeString(3), "rb");
    EXPECT_EQ(fileOpenModeString(19), "rb");
    EXPECT_EQ(fileOpenModeString(9), "wb");
    EXPECT_EQ(fileOpenModeString(11), "w+b");
    EXPECT_EQ(fileOpenModeString(5), "r+b");
    EXPECT_EQ(fileOpenModeString(0), "r");
}

// The folder bears a pack's extension, so being a folder must count before the name does. The two
// zip files have the same bytes and differ only in the case of their names, so the different kinds
// they open as can come only from the extension.
TEST(FileSystem, FactoryPicksTheKindByWhatIsThere) {
    TempFolder tmp;
    std::filesystem::create_directories(tmp.file("folder/data.dvkz"));
    zorv::test::writeBytes(tmp.file("data.dvkz"), zorv::test::packedHeader());
    zorv::test::writeBytes(tmp.file("skin.zip"), zorv::test::storedZip({{"a.txt", "A"}}));
    zorv::test::writeBytes(tmp.file("SKIN.ZIP"), zorv::test::storedZip({{"a.txt", "A"}}));
    std::filesystem::create_symlink(tmp.file("skin.zip"), tmp.file("link.zip"));

    auto folder = FileSystem::open(tmp.file("folder/data.dvkz"));
    auto packed = FileSystem::open(tmp.file("data.dvkz"));
    auto zip = FileSystem::open(tmp.file("skin.zip"));
    auto upper = FileSystem::open(tmp.file("SKIN.ZIP"));
    auto linked = FileSystem::open(tmp.file("link.zip"));
    EXPECT_NE(dynamic_cast<PhysicalFileSystem*>(folder.get()), nullptr);
    EXPECT_NE(dynamic_cast<VirtualFileSystem*>(packed.get()), nullptr);
    EXPECT_NE(dynamic_cast<ZipFileSystem*>(zip.get()), nullptr);
    EXPECT_NE(dynamic_cast<VirtualFileSystem*>(upper.get()), nullptr); // extension compared exactly
    EXPECT_NE(dynamic_cast<ZipFileSystem*>(linked.get()), nullptr);
    EXPECT_TRUE(zip->isFile("a.txt"));
    EXPECT_FALSE(upper->isFile("a.txt")); // not a packed file: empty directory
    EXPECT_EQ(FileSystem::open(tmp.file("missing")), nullptr);
    EXPECT_EQ(FileSystem::open(""), nullptr);
    EXPECT_EQ(FileSystem::open("/dev/null"), nullptr); // neither folder nor regular file
    // The failed open above must also leave the disk alone: asking for a missing path does not
    // create it.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("missing")));
}

// The extension includes its dot and starts at the last one, so "x.tar.gz" gives ".gz". A dot in a
// folder name does not count, which is why "a.b/c" has none.
TEST(FileSystem, PathExtension) {
    EXPECT_EQ(pathExtension("a/b.zip"), ".zip");
    EXPECT_EQ(pathExtension("a.b/c"), "");
    EXPECT_EQ(pathExtension("x.tar.gz"), ".gz");
    EXPECT_EQ(pathExtension("noext"), "");
}

TEST(FolderFileSystem, ReadsNormalisedPathsAndInflatesStoredText) {
    TempFolder tmp;
    tmp.write("a/b/c.json", "{\"k\":1}");
    tmp.write("z/packed.json", zlibCompress("{\"inflated\":true}"));
    // The text starts with 'x', byte 0x78, which is also the usual first byte of a zlib stream.
    // The first two bytes still fail zlib's header check, since 0x7879 is 30841 and leaves 27 when
    // divided by 31. Text that cannot be inflated has to come back unchanged.
    tmp.write("z/fake.json", "xyz is not zlib");
    PhysicalFileSystem fs(tmp.path());
    // Backslashes and doubled slashes are folded, so this names a/b/c.json. Asking for inflation
    // does no harm to a file that was stored plain.
    EXPECT_EQ(fs.readTextFile("a\\b//c.json", true), "{\"k\":1}");
    EXPECT_EQ(fs.readText("z/packed.json"), "{\"inflated\":true}");
    // With false as the second argument the stored bytes are returned as they are, still
    // compressed.
    EXPECT_EQ(fs.readTextFile("z/packed.json", false), zlibCompress("{\"inflated\":true}"));
    EXPECT_EQ(fs.readText("z/fake.json"), "xyz is not zlib");
    EXPECT_EQ(fs.readText("missing.json"), "");
    // A folder reads as nothing (its reported size is no file size).
    EXPECT_EQ(fs.readText("a/b"), "");
    EXPECT_EQ(fs.readText("a/b/"), "");
    EXPECT_EQ(fs.readTextFileIn("a/b", "c.json", false), "{\"k\":1}");
    std::vector<uint8_t> bytes{1, 2, 3};
    // The binary read does not inflate either, so the vector receives the compressed stream.
    EXPECT_TRUE(fs.readBinaryFileIn("z", "packed.json", bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), zlibCompress("{\"inflated\":true}"));
    // The vector still holds the bytes of the previous read, so finding it empty shows that a
    // failed read clears its output.
    EXPECT_FALSE(fs.readBinaryFile("nope", bytes));
    EXPECT_TRUE(bytes.empty());
}

TEST(FolderFileSystem, WritesCopiesAndRenames) {
    TempFolder tmp;
    PhysicalFileSystem fs(tmp.path());
    EXPECT_FALSE(fs.writeFile("new.txt", "data", false)); // must exist without replace
    EXPECT_TRUE(fs.writeFile("new.txt", "data", true));
    EXPECT_TRUE(fs.writeFile("new.txt", "DA", false));     // overwritten in place, not shortened
    EXPECT_EQ(fs.readText("new.txt"), "DAta");
    fs.writeText("t.txt", "text");
    EXPECT_EQ(TempFolder::read(tmp.file("t.txt")), "text");

    // The three sizes cover the ends of a copy made in 1024-byte blocks: 3 * 1024 + 17 = 3089
    // bytes leave a short last block, exact.bin stops right on a boundary, and empty.bin has no
    // block at all. The pattern i * 7 runs through every byte value, zero included, so a copy that
    // stopped at a zero byte would show.
    std::string big(1024 * 3 + 17, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = char(i * 7);
    tmp.write("src/big.bin", big);
    tmp.write("src/empty.bin", "");
    tmp.write("src/exact.bin", std::string(1024, 'e'));
    for (const char* name : {"big.bin", "empty.bin", "exact.bin"}) {
        // Nothing has made deep/er before the first copy, so copyFile has to create the missing
        // folders of its target.
        EXPECT_TRUE(fs.copyFile(fs, std::string("src/") + name, std::string("deep/er/") + name, 0)) << name;
        EXPECT_EQ(TempFolder::read(tmp.file(std::string("deep/er/") + name)),
                  TempFolder::read(tmp.file(std::string("src/") + name)));
    }
    // An empty string read back does not prove that an empty file was made, so its existence is
    // checked separately.
    EXPECT_TRUE(std::filesystem::exists(tmp.file("deep/er/empty.bin")));
    EXPECT_FALSE(fs.copyFile(fs, "src/none", "x", 0));

    EXPECT_TRUE(fs.rename("new.txt", "renamed.txt"));
    EXPECT_TRUE(fs.isFile("renamed.txt"));
    EXPECT_FALSE(fs.isFile("new.txt"));
    EXPECT_TRUE(fs.remove("renamed.txt"));
    EXPECT_TRUE(fs.remove("renamed.txt")); // gone already is fine
    EXPECT_FALSE(fs.rename("absent", "b"));
    // All three levels are missing and are made in one call. A folder is then not reported as a
    // file.
    EXPECT_TRUE(fs.createFolder("f/g/h"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("f/g/h")));
    EXPECT_FALSE(fs.isFile("f/g"));
}

TEST(FolderFileSystem, HandleSeeksReadsAndReportsEndOfFile) {
    TempFolder tmp;
    tmp.write("f.bin", "0123456789");
    PhysicalFileSystem fs(tmp.path());
    auto h = fs.openHandle("f.bin", 3);
    ASSERT_TRUE(h);
    // Origin 2 counts from the end with the sign kept: 0 lands on 10, and -3 lands on 7, leaving
    // "789" to read.
    EXPECT_TRUE(h->seek(0, 2));
    EXPECT_EQ(h->tell(), 10);
    EXPECT_TRUE(h->seek(-3, 2));
    char buf[8] = {};
    EXPECT_FALSE(h->isEof());
    // Eight bytes are asked for and three are left. Only this short read sets the end-of-file
    // state; moving near the end did not.
    EXPECT_EQ(h->read(buf, 1, 8), 3u);
    EXPECT_EQ(std::string(buf, 3), "789");
    EXPECT_TRUE(h->isEof());
    h->close();
    // A closed handle can still be called. Seeking fails, reading gives 0 and isEof is true, so a
    // loop that reads until the end also stops on a closed handle.
    EXPECT_FALSE(h->seek(0, 0));
    EXPECT_EQ(h->read(buf, 1, 1), 0u);
    EXPECT_TRUE(h->isEof());
    EXPECT_EQ(fs.openHandle("missing", 3), nullptr);

    // Even the parent folders of this root are missing. No handle can be made, and reading gives
    // empty text instead of throwing.
    PhysicalFileSystem gone(tmp.file("no/such/root"));
    EXPECT_EQ(gone.createHandle(), nullptr);
    EXPECT_EQ(gone.readText("f.bin"), "");
}

TEST(FolderFileSystem, EnumeratesFilteredAndSorted) {
    TempFolder tmp;
    for (const char* p : {"scripts/B.js", "scripts/a.js", "scripts/x.JS", "scripts/sub/c.js", "ui/p.png",
                          "ui/deep/q.png", "top.txt"})
        tmp.write(p, "x");
    PhysicalFileSystem fs(tmp.path());
    // Depth 0 stays in the folder itself, 1 goes one level down and -1 has no limit. The extension
    // is matched by exact case, so x.JS is left out, and the names are relative to the folder
    // asked for.
    EXPECT_EQ(fs.collectFilesOfType("js", "scripts", 0), (std::vector<std::string>{"B.js", "a.js"}));
    EXPECT_EQ(fs.collectFilesOfType("js", "scripts", -1), (std::vector<std::string>{"B.js", "a.js", "sub/c.js"}));
    EXPECT_EQ(enumerate(fs, "ui", 0), (std::vector<std::string>{"p.png"}));
    EXPECT_EQ(enumerate(fs, "ui", 1), (std::vector<std::string>{"deep/q.png", "p.png"}));
    // scriptEnumerate takes no folder: it walks the whole tree and gives paths relative to the
    // root, so the script folder's name is part of each result. Its order is not relied on, hence
    // the sort.
    auto all = fs.scriptEnumerate("*");
    std::sort(all.begin(), all.end());
    EXPECT_EQ(all, (std::vector<std::string>{"scripts/B.js", "scripts/a.js", "scripts/sub/c.js", "scripts/x.JS",
                                             "top.txt", "ui/deep/q.png", "ui/p.png"}));
    auto png = fs.scriptEnumerate("png");
    std::sort(png.begin(), png.end());
    EXPECT_EQ(png, (std::vector<std::string>{"ui/deep/q.png", "ui/p.png"}));
    // Three files lie directly in scripts: B.js, a.js and x.JS. The predicate drops the last,
    // which leaves 2; sub/c.js is below depth 0.
    EXPECT_EQ(fs.countFiles([](const std::string& p) { return p[0] != 'x'; }, "scripts", 0), 2);

    // Enumerating a missing folder under an existing parent creates it and reports nothing.
    EXPECT_TRUE(enumerate(fs, "ui/newfolder", -1).empty());
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("ui/newfolder")));
    // Here the parent is missing too, so nothing is created, not even the first level.
    EXPECT_TRUE(enumerate(fs, "none/deeper", -1).empty());
    EXPECT_FALSE(std::filesystem::exists(tmp.file("none")));
}

TEST(FolderFileSystem, UnreadableFilesAreHidden) {
    // The permission bits count, whoever runs the test (root can read the file anyway).
    TempFolder tmp;
    tmp.write("shown.txt", "x");
    // The call returns the full path, which chmod needs. Mode 0200 keeps the owner's write bit
    // alone, so no read bit is left.
    const std::string secret = tmp.write("secret.txt", "x");
    ::chmod(secret.c_str(), 0200);
    PhysicalFileSystem fs(tmp.path());
    EXPECT_EQ(enumerate(fs, "", 0), (std::vector<std::string>{"shown.txt"}));
    // An empty name and a name starting with a dot count as hidden, but a missing file does not. A
    // false answer therefore does not mean that the file exists.
    EXPECT_TRUE(fs.isHidden(""));
    EXPECT_TRUE(fs.isHidden(".dot"));
    EXPECT_TRUE(fs.isHidden("secret.txt"));
    EXPECT_FALSE(fs.isHidden("shown.txt"));
    EXPECT_FALSE(fs.isHidden("missing.txt"));
}

// Names from presets, scripts and archives stay inside the root.
TEST(FolderFileSystem, ConfinedPathsNeverLeaveTheRoot) {
    TempFolder tmp;
    tmp.write("outside.txt", "secret");
    tmp.write("outdir/o.txt", "secret");
    tmp.write("root/in.txt", "inside");
    tmp.write("root/sub/s.txt", "sub");
    std::filesystem::create_symlink(tmp.file("outside.txt"), tmp.file("root/escape.txt"));
    std::filesystem::create_symlink(tmp.file("outdir"), tmp.file("root/escapedir"));
    std::filesystem::create_symlink(tmp.file("root/sub"), tmp.file("root/alias"));    // stays inside
    std::filesystem::create_symlink(tmp.file("root"), tmp.file("root/sub/loop"));      // a link loop
    PhysicalFileSystem fs(tmp.file("root"));

    const std::string outsidePath = tmp.file("outside.txt");
    // Five ways out of the root: climbing at once, climbing after entering a real folder, an
    // absolute path, a link to a file, and a path through a link to a folder. Each has to be
    // refused by every operation in the loop.
    for (const std::string& bad : {std::string("../outside.txt"), std::string("sub/../../outside.txt"),
                                   outsidePath, std::string("escape.txt"), std::string("escapedir/o.txt")}) {
        EXPECT_EQ(fs.readText(bad), "") << bad;
        EXPECT_FALSE(fs.isFile(bad)) << bad;
        EXPECT_FALSE(fs.writeFile(bad, "overwritten", true)) << bad;
        EXPECT_FALSE(fs.remove(bad)) << bad;
        // The source in.txt exists, so a refusal here and in the copy below must be due to the
        // target. A rename that went through would also take in.txt away from the later steps.
        EXPECT_FALSE(fs.rename("in.txt", bad)) << bad;
        EXPECT_FALSE(fs.copyFile(fs, "in.txt", bad, 0)) << bad;
        EXPECT_FALSE(fs.createFolder(bad + "/x")) << bad;
    }
    // Read straight from the disk: a false return alone would not show that the files outside kept
    // their content.
    EXPECT_EQ(TempFolder::read(tmp.file("outside.txt")), "secret");
    EXPECT_EQ(TempFolder::read(tmp.file("outdir/o.txt")), "secret");
    EXPECT_TRUE(enumerate(fs, "escapedir", -1).empty());
    EXPECT_TRUE(enumerate(fs, "..", -1).empty());

    // Inside the root "..", "." and links that stay inside work.
    EXPECT_EQ(fs.readText("sub/../in.txt"), "inside");
    EXPECT_EQ(fs.readText("./alias/s.txt"), "sub");
    // The folder "new" does not exist, yet the path works out to copied.txt in the root. The full
    // listing below shows it there, and shows s.txt twice, under sub and under alias, because a
    // link that stays inside is followed.
    EXPECT_TRUE(fs.copyFile(fs, "in.txt", "new/../copied.txt", 0));
    EXPECT_EQ(fs.readText("copied.txt"), "inside");
    // Enumeration skips escaping links and ends link loops.
    EXPECT_EQ(enumerate(fs, "", -1),
              (std::vector<std::string>{"alias/s.txt", "copied.txt", "in.txt", "sub/s.txt"}));
}

// The root may be written through a link or with ".." in it: paths are still judged against the
// folder it reaches, and against the new folder when the link is turned elsewhere while the file
// system is in use.
TEST(FolderFileSystem, RootsWrittenThroughLinksAreJudgedByWhereTheyLead) {
    TempFolder tmp;
    tmp.write("outside.txt", "secret");
    tmp.write("root/in.txt", "inside");
    tmp.write("other/in.txt", "other");
    std::filesystem::create_symlink(tmp.file("outside.txt"), tmp.file("root/escape.txt"));
    std::filesystem::create_symlink(tmp.file("root/in.txt"), tmp.file("other/back.txt")); // out of "other"
    std::filesystem::create_symlink(tmp.file("root"), tmp.file("linked"));
    // Four spellings of one folder: directly, through a link, with ".." in it, and through a link
    // with a trailing slash. All must give the same answers.
    for (const std::string& written : {tmp.file("root"), tmp.file("linked"), tmp.file("other/../root"),
                                       tmp.file("linked/")}) {
        PhysicalFileSystem fs(written);
        EXPECT_EQ(fs.readText("in.txt"), "inside") << written;
        EXPECT_EQ(fs.readText("escape.txt"), "") << written;
        EXPECT_FALSE(fs.writeFile("escape.txt", "overwritten", true)) << written;
    }

    // The same object is kept while the link is turned. Both folders have an in.txt with different
    // text, so the text tells which folder was reached; a root resolved once and remembered would
    // still answer "inside" afterwards.
    PhysicalFileSystem moved(tmp.file("linked"));
    EXPECT_EQ(moved.readText("in.txt"), "inside");
    std::filesystem::remove(tmp.file("linked"));
    std::filesystem::create_symlink(tmp.file("other"), tmp.file("linked"));
    EXPECT_EQ(moved.readText("in.txt"), "other");
    EXPECT_EQ(moved.readText("back.txt"), "");  // leads into the old root, now outside
    EXPECT_FALSE(moved.isFile("back.txt"));
    EXPECT_EQ(TempFolder::read(tmp.file("outside.txt")), "secret");
}

// A name that does not exist yet is judged by the folders and links before its missing part:
// below a link out of the root it is refused, below a link that stays inside it is made there.
TEST(FolderFileSystem, MissingNamesAreJudgedByTheLinksBeforeThem) {
    TempFolder tmp;
    tmp.write("outdir/o.txt", "secret");
    tmp.write("root/sub/s.txt", "sub");
    tmp.write("root/file.txt", "file");
    std::filesystem::create_symlink(tmp.file("outdir"), tmp.file("root/escapedir"));
    std::filesystem::create_symlink(tmp.file("root/sub"), tmp.file("root/alias"));
    PhysicalFileSystem fs(tmp.file("root"));

    // The missing part is one name, several levels, or one name after a doubled slash. All three
    // have the escaping link before it.
    for (const char* bad : {"escapedir/new.txt", "escapedir/a/b/new.txt", "escapedir//new.txt"}) {
        EXPECT_FALSE(fs.writeFile(bad, "x", true)) << bad;
        EXPECT_FALSE(fs.createFolder(std::string(bad) + "-folder")) << bad;
    }
    EXPECT_FALSE(std::filesystem::exists(tmp.file("outdir/new.txt")));
    // No parent folder may be left behind by a refused write, so the first missing level is
    // checked as well as the file.
    EXPECT_FALSE(std::filesystem::exists(tmp.file("outdir/a")));

    EXPECT_TRUE(fs.writeFile("alias/new.txt", "made", true));
    // Read by its real path, which shows that the write through the alias arrived in sub.
    EXPECT_EQ(TempFolder::read(tmp.file("root/sub/new.txt")), "made");
    EXPECT_TRUE(fs.createFolder("alias/deep/er"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("root/sub/deep/er")));
    // The dots are worked out even though no part of this path exists yet, and the result is
    // new/other.
    EXPECT_TRUE(fs.createFolder("new/./folder/../other"));
    EXPECT_TRUE(std::filesystem::is_directory(tmp.file("root/new/other")));
    // Below a file: nothing is there, and nothing outside is touched.
    EXPECT_FALSE(fs.isFile("file.txt/x"));
    EXPECT_EQ(fs.readText("missing/deeper/x.txt"), "");
}

TEST(FolderFileSystem, ALinkToNowhereIsNotWrittenThrough) {
    // A dangling link inside the root that points outside: creating the file would follow it.
    TempFolder tmp;
    tmp.write("root/file.txt", "file");
    std::filesystem::create_directories(tmp.file("outdir"));
    // The folder outdir exists but the targets in it do not, so a write that followed the link
    // would succeed and leave a file to be found below.
    std::filesystem::create_symlink(tmp.file("outdir/made.txt"), tmp.file("root/dangling"));
    std::filesystem::create_symlink(tmp.file("outdir/folder"), tmp.file("root/danglingdir"));
    std::filesystem::create_symlink(tmp.file("root/later.txt"), tmp.file("root/inside"));
    PhysicalFileSystem fs(tmp.file("root"));

    EXPECT_FALSE(fs.writeFile("dangling", "x", true));
    EXPECT_FALSE(fs.createFolder("danglingdir"));
    EXPECT_FALSE(fs.writeFile("danglingdir/x.txt", "x", true));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("outdir/made.txt")));
    EXPECT_FALSE(std::filesystem::exists(tmp.file("outdir/folder")));
    // A link to a missing name inside the root is refused alike (it names no file yet).
    EXPECT_FALSE(fs.writeFile("inside", "x", true));
    EXPECT_EQ(fs.readText("file.txt"), "file");
}

TEST(FolderFileSystem, OnlyRegularFilesOpen) {
    // A FIFO in a pack would make a read wait for a writer that never comes; a folder opened as
    // a file reads as nothing.
    TempFolder tmp;
    tmp.write("root/scripts/main.js", "var x = 1;");
    ASSERT_EQ(::mkfifo(tmp.file("root/scripts/fifo.js").c_str(), 0600), 0);
    std::filesystem::create_directories(tmp.file("root/folder.js"));
    PhysicalFileSystem fs(tmp.file("root"));
    // Both names end in .js like a real script, so only the kind of the entry can cause the
    // refusal. Opening a FIFO for reading normally waits for a writer, so a wrong open would hang
    // the test instead of failing it.
    for (const char* path : {"scripts/fifo.js", "folder.js"}) {
        EXPECT_EQ(fs.openHandle(path, kOpenBinary | kOpenReadToo), nullptr) << path;
        EXPECT_EQ(fs.readTextFile(path, true), "") << path;
    }
    EXPECT_EQ(fs.readTextFile("scripts/main.js", true), "var x = 1;");
    // The demand for a regular file must not refuse a name where nothing exists yet.
    EXPECT_TRUE(fs.writeFile("scripts/new.js", "var y;", true)) << "new files are still made";
}

// An archive, a pack or a sample file whose path names a named pipe opens nothing, at once: each
// is opened without waiting and refused for not being a regular file.
TEST(FolderFileSystem, ArchivesPacksAndSampleFilesThatAreNamedPipesOpenNothing) {
    TempFolder tmp;
    // The three classes are constructed directly, so the factory's own check of the file kind
    // plays no part. The archive and the sample source report not being open, while the pack shows
    // an empty directory.
    const std::string pipe = tmp.file("pipe.zip");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    EXPECT_FALSE(ZipFileSystem(pipe, false).isOpen());
    EXPECT_TRUE(VirtualFileSystem(pipe).entries().empty());
    EXPECT_FALSE(WavFileSource(pipe).isOpen());
}

TEST(FolderFileSystem, TrustedAccessJoinsAbsolutePathsAsGiven) {
    TempFolder tmp;
    tmp.write("outside.txt", "elsewhere");
    tmp.write("root/in.txt", "inside");
    // In this mode an absolute path is taken as it stands, so a file beside the root can be read,
    // while a relative name still starts at the root. Listing the parent at depth 0 gives only
    // outside.txt, because in.txt lies one level down.
    PhysicalFileSystem fs(tmp.file("root"), PathAccess::TrustedAbsolute);
    EXPECT_EQ(fs.readText(tmp.file("outside.txt")), "elsewhere");
    EXPECT_EQ(fs.readText("in.txt"), "inside");
    EXPECT_EQ(enumerate(fs, tmp.path(), 0), (std::vector<std::string>{"outside.txt"}));
}

TEST(FolderFileSystem, RelativeRootIsMadeAbsolute) {
    PhysicalFileSystem fs("some/relative");
    // The assertion stops the test before the first character of an empty string is looked at. The
    // 13 below is the length of "some/relative", and no such folder is made first.
    ASSERT_FALSE(fs.getRoot().empty());
    EXPECT_EQ(fs.getRoot()[0], '/');
    EXPECT_EQ(fs.getRoot().substr(fs.getRoot().size() - 13), "some/relative");
}

} // namespace ZORV_TEST_FILE
