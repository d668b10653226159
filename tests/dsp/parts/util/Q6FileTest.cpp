/*
 * Exercises file access at three levels: real files on disk, helpers that load a range or find a
 * free name, and the path handler that opens files for its callers. The first test works in a
 * temporary folder; the others install in-memory files, which the same Q6File::open then serves.
 * Those must be installed before a file is opened, and being declared first they also outlive the
 * files opened from them. The handler's create function is shared state, so the test that replaces
 * it puts the previous one back.
 */
#include "dsp/parts/util/Q6File.h"
#include "dsp/parts/util/FileUtilities.h"
#include "dsp/parts/util/Q6PathHandler.h"

#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6Files, StdioFilesOpenReadAndWrite) {
    zorv::test::TempFolder folder;
    EXPECT_EQ(nullptr, Q6File::open(folder.file("missing.bin").c_str(), false));
    EXPECT_EQ(nullptr, Q6File::open(folder.path().c_str(), false)); // a folder is no file
    // Nor is a named pipe, which is refused at once for reading and for writing (no writer,
    // no reader: a blocking open would wait for ever), nor a device.
    const std::string pipe = folder.file("pipe.wav");
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    EXPECT_EQ(nullptr, Q6File::open(pipe.c_str(), false));
    EXPECT_EQ(nullptr, Q6File::open(pipe.c_str(), true));
    EXPECT_EQ(nullptr, Q6File::open("/dev/urandom", false));

    const std::string written = folder.file("out.bin");
    std::unique_ptr<Q6File> out(Q6File::open(written.c_str(), true));
    ASSERT_NE(nullptr, out);
    EXPECT_EQ(0, out->getSize());
    const std::string bytes(130, 'q');
    EXPECT_TRUE(out->write(bytes.data(), 130));
    EXPECT_EQ(130, out->getPosition());
    // The writer is destroyed before the file is opened again, so the reader meets a finished file
    // with all 130 bytes in it.
    out.reset();

    std::unique_ptr<Q6File> in(Q6File::open(written.c_str(), false));
    ASSERT_NE(nullptr, in);
    EXPECT_EQ(130, in->getSize());
    ASSERT_TRUE(in->seek(100));
    char buffer[100];
    // Only 130 - 100 = 30 bytes are left, so the read is short and the count tells how much of the
    // array is filled. At the end a further read gives 0.
    EXPECT_EQ(30, in->read(buffer, 100));
    EXPECT_EQ(130, in->getPosition());
    EXPECT_EQ(0, in->read(buffer, 100));
}

TEST(Q6Files, LoadFileDataRanges) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("data.bin", std::string("0123456789"));
    std::unique_ptr<Q6File> file(Q6File::open("data.bin", false));
    ASSERT_NE(nullptr, file);
    struct Case {
        int64_t size;
        int64_t offset;
        const char* expected; // null: no data, size 0
    };
    // A size of 0 or -1 asks for the rest of the file, so offset 7 gives "789". A fixed size must
    // be there in full: 11 of 10 bytes gives no data rather than a shorter piece. With offset -1
    // and size 3 the bytes come from position 0, where the loop has just put the file, while
    // offset -1 with size 0 gives nothing.
    const Case cases[] = {
        {0, 0, "0123456789"}, {0, 10, nullptr}, {0, 12, nullptr}, {4, 3, "3456"},
        {-1, 7, "789"},       {11, 0, nullptr}, {3, -1, "012"},   {0, -1, nullptr},
    };
    for (const Case& c : cases) {
        // The cases share one open file, and each load may leave its position elsewhere.
        file->seek(0);
        // The size goes in as the wanted length and comes back as the loaded one, or 0 without
        // data, so each case works on a copy.
        int64_t size = c.size;
        std::unique_ptr<char[]> data(loadFileData(file.get(), size, c.offset));
        if (c.expected == nullptr) {
            EXPECT_EQ(nullptr, data) << c.size << " at " << c.offset;
            EXPECT_EQ(0, size);
        } else {
            ASSERT_NE(nullptr, data) << c.size << " at " << c.offset;
            EXPECT_EQ(std::string(c.expected), std::string(data.get(), static_cast<std::size_t>(size)));
        }
    }
    int64_t size = 0;
    EXPECT_EQ(nullptr, loadFileData(nullptr, size, 0));
}

TEST(Q6Files, UniqueFileNames) {
    zorv::test::ScopedMemoryQ6Files files;
    char free[64] = "free.wav";
    EXPECT_TRUE(makeUniqueFileName(free));
    EXPECT_STREQ("free.wav", free);

    files.add("take.wav", std::string("x"));
    files.add("take.1.wav", std::string("x"));
    char take[64] = "take.wav";
    // The name is changed in place. "take.1.wav" is taken as well, so the count moves on to 2.
    EXPECT_TRUE(makeUniqueFileName(take));
    EXPECT_STREQ("take.2.wav", take);

    files.add("dir/a.b/name", std::string("x"));
    char inFolder[64] = "dir/a.b/name";
    EXPECT_TRUE(makeUniqueFileName(inFolder));
    // The number goes before the last dot of the whole path, which here belongs to the folder.
    EXPECT_STREQ("dir/a.1.b/name", inFolder);

    files.add(".hidden", std::string("x"));
    char hidden[64] = ".hidden";
    EXPECT_TRUE(makeUniqueFileName(hidden));
    // A dot that starts the name does not begin an extension, so the number goes to the end.
    EXPECT_STREQ(".hidden.1", hidden);

    files.add("full.aif", std::string("x"));
    for (int n = 1; n <= 999; ++n)
        files.add("full." + std::to_string(n) + ".aif", std::string("x"));
    char full[64] = "full.aif";
    // Numbers run from 1 to 999. When all are taken the array keeps the last name tried, so after
    // a false result it need not hold the original name.
    EXPECT_FALSE(makeUniqueFileName(full));
    EXPECT_STREQ("full.999.aif", full);

    // The dot and 63 letters make an extension of 64 characters, which is refused with the name
    // left unchanged.
    const std::string longExtension = "x." + std::string(63, 'e');
    files.add(longExtension, std::string("x"));
    char longName[128];
    std::strcpy(longName, longExtension.c_str());
    EXPECT_FALSE(makeUniqueFileName(longName));
    EXPECT_EQ(longExtension, longName);

    char tight[12] = "take.wav"; // 8 characters: no room for ".999" and the terminator
    // Room for the longest number is required from the start: 8 + 4 + 1 = 13 bytes against 12.
    // "take.2.wav" would have fitted, yet the call fails without touching the name.
    EXPECT_FALSE(makeUniqueFileName(tight, sizeof tight));
    EXPECT_STREQ("take.wav", tight);
}

TEST(Q6Files, ReplacedHooksServeThePathHandler) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("/virtual/sample.wav", std::string("RIFF"));
    std::unique_ptr<Q6PathHandler> handler(Q6PathHandler::create());
    ASSERT_NE(nullptr, handler);
    std::unique_ptr<Q6File> file(handler->openFile("/virtual/sample.wav"));
    ASSERT_NE(nullptr, file);
    EXPECT_EQ(4, file->getSize());
    EXPECT_EQ(nullptr, handler->getVariable("ProjectFolder"));
    char path[32] = "/virtual/sample.wav";
    EXPECT_EQ(0, handler->resolvePath(path, sizeof path));
    EXPECT_STREQ("/virtual/sample.wav", path);
    // Exactly one open is recorded, so asking for a variable and resolving a path opened nothing.
    // The count is asserted first because the next line reads element 0.
    ASSERT_EQ(1u, files.opened().size());
    EXPECT_EQ("r:/virtual/sample.wav", files.opened()[0]);

    struct CountingHandler : DefaultQ6PathHandler {
        const char* getVariable(const char*) override { return "/project"; }
    };
    // The setter returns the function it replaces. Keeping that is what allows the line further
    // down to restore it for later tests in the same process.
    const auto previous = Q6PathHandler::setCreateFunction([]() -> Q6PathHandler* { return new CountingHandler(); });
    std::unique_ptr<Q6PathHandler> replaced(Q6PathHandler::create());
    EXPECT_STREQ("/project", replaced->getVariable("ProjectFolder"));
    Q6PathHandler::setCreateFunction(previous);
    std::unique_ptr<Q6PathHandler> restored(Q6PathHandler::create());
    EXPECT_EQ(nullptr, restored->getVariable("ProjectFolder"));
}

} // namespace ZORV_TEST_FILE
