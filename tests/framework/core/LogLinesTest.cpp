/*
 * Checks the logging helpers from two sides. ScopedLogCapture collects lines in memory, which
 * shows subject prefixes, nested subjects and the length cap. standardErrorOf instead points
 * descriptor 2 at a temporary file, which shows what reaches the console once no capture is alive.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "framework/core/LogLines.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(LogLines, LinesNameTheirSubjectAndStayShort) {
    ScopedLogCapture log;
    logProblem("presets/Broken.dvkp", "not JSON");
    // A mebibyte of text must trigger the length cap; the three bytes above kMaxLogLineBytes
    // expected below match the "..." that cutForDisplay appends.
    logLine(std::string(1 << 20, 'q'));
    {
        ScopedLogSubject outer("state chunk");
        EXPECT_EQ(currentLogSubject("none"), "state chunk");
        {
            // The inner subject hides the outer one only until its scope ends, so the outer name
            // must be back after the brace.
            ScopedLogSubject inner("presets/Inner.dvkp");
            logProblem(currentLogSubject("none"), "unknown module");
        }
        EXPECT_EQ(currentLogSubject("none"), "state chunk");
    }
    EXPECT_EQ(currentLogSubject("none"), "none");

    const auto lines = log.lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "presets/Broken.dvkp: not JSON");
    EXPECT_EQ(lines[1].size(), kMaxLogLineBytes + 3);
    EXPECT_EQ(lines[2], "presets/Inner.dvkp: unknown module");
    EXPECT_TRUE(log.hasLineWith({"Broken", "JSON"}));
    EXPECT_FALSE(log.hasLineWith({"Broken", "module"}));
}

TEST(LogLines, CutForDisplayKeepsWholeCharacters) {
    EXPECT_EQ(cutForDisplay("short", 10), "short");
    EXPECT_EQ(cutForDisplay("abcdef", 3), "abc...");
    // "é" is two bytes: a cut after its first byte steps back before it.
    EXPECT_EQ(cutForDisplay("ab\xC3\xA9z", 3), "ab...");
    EXPECT_EQ(cutForDisplay("ab\xC3\xA9z", 4), "ab\xC3\xA9...");
}

// What reaches the process's standard error while `write` runs.
template <typename Write>
std::string standardErrorOf(Write&& write) {
    // Text buffered before this call has to leave now, or it would end up in the file.
    std::fflush(stderr);
    char path[] = "/tmp/zorv-loglines-XXXXXX";
    const int file = mkstemp(path);
    // dup2 closes the old descriptor 2, so this duplicate is the only way back to the real stream.
    const int saved = dup(STDERR_FILENO);
    dup2(file, STDERR_FILENO);
    write();
    // Anything still buffered must be written while descriptor 2 refers to the file.
    std::fflush(stderr);
    dup2(saved, STDERR_FILENO);
    close(saved);
    close(file);
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::remove(path);
    return text.str();
}

// A host's console is not the plug-in's log: routine lines reach an installed hook only, while
// problems still reach standard error without one.
TEST(LogLines, RoutineLinesGoToTheHookOnly) {
    {
        ScopedLogCapture log;
        logRoutineLine("Creating VST instance: ");
        logLine("presets/Broken.dvkp: not JSON");
        EXPECT_EQ(log.lines(), (std::vector<std::string>{"Creating VST instance: ", "presets/Broken.dvkp: not JSON"}));
    }
    const std::string console = standardErrorOf([] {
        logRoutineLine("Closing VST UI: Zorv Synth");
        logLine("presets/Broken.dvkp: not JSON");
    });
    EXPECT_EQ(console, "[zorv] presets/Broken.dvkp: not JSON\n");
}

} // namespace ZORV_TEST_FILE
