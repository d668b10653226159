// Opening files that must be regular: what is at the path decides, the open never waits (a named
// pipe with no writer is refused at once), a refusal leaves one log line, a missing file none,
// and what does open behaves as an ordinary blocking descriptor.
#include "framework/core/RegularFile.h"

#include "framework/core/Configuration.h"
#include "framework/core/JsonObject.h"
#include "framework/core/LogLines.h"
#include "framework/core/TuningScale.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using Halvern::ScopedLogCapture;
using zorv::test::TempFolder;

class RegularFileTest : public testing::Test {
protected:
    void SetUp() override {
        regular = folder.write("file.txt", "contents");
        pipe = folder.file("pipe");
        ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
        subfolder = folder.file("sub");
        std::filesystem::create_directories(subfolder);
    }
    TempFolder folder;
    std::string regular, pipe, subfolder;
};

TEST_F(RegularFileTest, OnlyARegularFileOpensAndNothingElseWaits) {
    struct Case {
        std::string path;
        const char* mode;
        const char* refusal; // null: opens
    };
    const Case cases[] = {
        {regular, "rb", nullptr},
        {regular, "r+b", nullptr},
        {regular, "ab", nullptr},
        {pipe, "rb", "is a named pipe"}, // no writer: a blocking open would wait for ever
        {pipe, "wb", "is a named pipe"}, // no reader
        {pipe, "ab+", "is a named pipe"},
        {subfolder, "rb", "is a folder"},
        {subfolder, "wb", "is a folder"},
        {"/dev/null", "rb", "is a device"},
        {"/dev/zero", "wb", "is a device"},
    };
    for (const Case& c : cases) {
        ScopedLogCapture log;
        std::string why;
        std::FILE* stream = Halvern::openRegularStream(c.path, c.mode, &why);
        if (c.refusal == nullptr) {
            ASSERT_NE(nullptr, stream) << c.path << " " << c.mode << ": " << why;
            // Blocking again once checked, and not handed to programs this process starts.
            const int flags = ::fcntl(::fileno(stream), F_GETFL);
            EXPECT_EQ(0, flags & O_NONBLOCK) << c.mode;
            EXPECT_NE(0, ::fcntl(::fileno(stream), F_GETFD) & FD_CLOEXEC) << c.mode;
            std::fclose(stream);
            EXPECT_TRUE(log.lines().empty()) << log.text();
            continue;
        }
        EXPECT_EQ(nullptr, stream) << c.path << " " << c.mode;
        if (stream != nullptr)
            std::fclose(stream);
        EXPECT_NE(std::string::npos, why.find(c.refusal)) << c.path << " " << c.mode << ": " << why;
        EXPECT_TRUE(log.hasLineWith({c.path, c.refusal, "not opened"})) << log.text();
        EXPECT_EQ(1u, log.lines().size()) << log.text();
    }
    EXPECT_EQ("contents", TempFolder::read(regular)) << "reading and appending nothing left it whole";
}

TEST_F(RegularFileTest, MissingFilesFailQuietlyAndWritingCreatesThem) {
    ScopedLogCapture log;
    std::string why;
    EXPECT_EQ(-1, Halvern::openRegularFile(folder.file("missing"), O_RDONLY, &why));
    EXPECT_FALSE(why.empty());
    std::string bytes = "stale";
    EXPECT_FALSE(Halvern::readRegularFile(folder.file("missing"), bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.lines().empty()) << log.text();

    std::FILE* created = Halvern::openRegularStream(folder.file("new.txt"), "w");
    ASSERT_NE(nullptr, created);
    std::fputs("made", created);
    std::fclose(created);
    std::FILE* appended = Halvern::openRegularStream(folder.file("new.txt"), "a");
    ASSERT_NE(nullptr, appended);
    std::fputs(" here", appended);
    std::fclose(appended);
    EXPECT_EQ("made here", TempFolder::read(folder.file("new.txt")));
    // Made as fopen makes files: readable and writable by all, less the umask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(0, ::stat(folder.file("new.txt").c_str(), &info));
    EXPECT_EQ(0666u & ~mask, info.st_mode & 0777u);
    EXPECT_EQ(nullptr, Halvern::openRegularStream(regular, "x"));
}

TEST_F(RegularFileTest, ReadsWholeFilesWithinTheLimitAndThoseThatDoNotTellTheirSize) {
    const std::string big(100000, 'z');
    const std::string bigPath = folder.write("big.bin", big);
    std::string bytes;
    ASSERT_TRUE(Halvern::readRegularFile(bigPath, bytes));
    EXPECT_EQ(big, bytes);
    ASSERT_TRUE(Halvern::readRegularFile(bigPath, bytes, 1000));
    EXPECT_EQ(1000u, bytes.size());
    // Files under /proc are regular and say they are empty; they are read to their end.
    ASSERT_TRUE(Halvern::readRegularFile("/proc/self/status", bytes));
    EXPECT_NE(std::string::npos, bytes.find("Name:"));
    ScopedLogCapture log;
    EXPECT_FALSE(Halvern::readRegularFile(pipe, bytes));
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(log.hasLineWith({pipe, "named pipe"}));
}

// The framework's readers of settings and user files open through the helper: a named pipe in a
// file's place reads as no file, at once.
TEST_F(RegularFileTest, FrameworkReadersTakeANamedPipeForNoFile) {
    ScopedLogCapture log;
    Halvern::JsonObject json;
    EXPECT_FALSE(json.load(pipe));
    EXPECT_FALSE(json.save(pipe));
    Halvern::TuningScale scale;
    EXPECT_FALSE(scale.loadScaleFile(pipe, true));
    ASSERT_EQ(0, ::mkfifo(folder.file("config.json").c_str(), 0600));
    Halvern::Configuration settings(folder.file("config.json"));
    EXPECT_EQ("fallback", settings.getString("any", "fallback"));
    EXPECT_TRUE(log.hasLineWith({pipe, "named pipe"})) << log.text();
}

} // namespace ZORV_TEST_FILE
