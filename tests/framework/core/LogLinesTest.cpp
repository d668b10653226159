#include <gtest/gtest.h>

#include <string>

#include "framework/core/LogLines.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(LogLines, LinesNameTheirSubjectAndStayShort) {
    ScopedLogCapture log;
    logProblem("presets/Broken.dvkp", "not JSON");
    logLine(std::string(1 << 20, 'q'));
    {
        ScopedLogSubject outer("state chunk");
        EXPECT_EQ(currentLogSubject("none"), "state chunk");
        {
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

} // namespace ZORV_TEST_FILE
