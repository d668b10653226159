/*
 * Collects printed lines through a replacement hook to check the level mask and the length limit;
 * the earlier mask and hook go back before the checks, so a failing ASSERT cannot leave them
 * changed for later tests.
 */
#include "dsp/core/base/DebugPrint.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

std::vector<std::string>& printed() {
    static std::vector<std::string> lines;
    return lines;
}

void capture(const char* text) { printed().push_back(text); }

} // namespace

TEST(DebugPrintTest, LevelsMaskAndLength) {
    printed().clear();
    const DebugPrintHook previous = setDebugPrintHook(&capture);
    const unsigned savedMask = debugPrintMask();
    setDebugLevel(0u);
    debugPrintf(1, "hidden %d", 1);
    debugPrintf(0, "always %d", 2);
    // Mask 5 is binary 101: level 4 shares a bit and prints, level 2 shares none; level 0 passed
    // even under mask 0.
    setDebugLevel(5u);
    debugPrintf(4, "shares %s", "a bit");
    debugPrintf(2, "does not");
    const std::string longText(3000, 'x');
    debugPrintf(0, "%s", longText.c_str());
    setDebugLevel(savedMask);
    setDebugPrintHook(previous);
    ASSERT_EQ(3u, printed().size());
    EXPECT_EQ("always 2", printed()[0]);
    EXPECT_EQ("shares a bit", printed()[1]);
    EXPECT_EQ(1022u, printed()[2].size());
}

} // namespace ZORV_TEST_FILE
