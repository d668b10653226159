// A patch holds at most kMaxParts parts: a document with more builds the first ones and says how
// many it left out, and inserting into a full patch (by type or from a part document) is refused
// with a message, leaving the patch as it was.
#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Patch.h"

#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/LibraryMessages.h"
#include <gtest/gtest.h>

#include <string>

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::PatchHost;
using Vantor::Q6Z::Q6Patch;

std::string gainParts(int count) {
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Q6Patch Version=\"1.0\">\n";
    for (int i = 0; i < count; ++i)
        text += "<Q6Part Type=\"Gain\" Name=\"G\"/>\n";
    return text + "</Q6Patch>\n";
}

TEST(Q6PatchPartBudget, ADocumentBeyondTheBudgetBuildsTheFirstParts) {
    for (const int count : {Q6Patch::kMaxParts, Q6Patch::kMaxParts + 44}) {
        zorv::test::ScopedLibraryMessages messages;
        PatchHost host(44100.0f, 64, 2);
        const std::string text = gainParts(count);
        ASSERT_TRUE(host.loadState(text.data(), static_cast<int64_t>(text.size())));
        EXPECT_EQ(Q6Patch::kMaxParts, host.getPatch().getPartCount());
        const bool over = count > Q6Patch::kMaxParts;
        EXPECT_EQ(over, messages.has({"at most 256 parts", "the 44 after them are left out"})) << messages.text();
        host.prepare();
        host.renderBlock(64);
        host.idle();
    }
}

TEST(Q6PatchPartBudget, AFullPatchTakesNoMoreParts) {
    PatchHost host(44100.0f, 64, 2);
    const std::string text = gainParts(Q6Patch::kMaxParts - 1);
    ASSERT_TRUE(host.loadState(text.data(), static_cast<int64_t>(text.size())));
    Q6Patch& patch = host.getPatch();
    ASSERT_TRUE(patch.insertPart(0, "Gain", "Last"));
    zorv::test::ScopedLibraryMessages messages;
    EXPECT_FALSE(patch.insertPart(0, "Gain", "One more"));
    const std::string part = "<Q6Part Type=\"Gain\" Name=\"Another\"/>";
    EXPECT_FALSE(patch.insertPart(0, part.data(), static_cast<int64_t>(part.size()), false));
    EXPECT_EQ(Q6Patch::kMaxParts, patch.getPartCount());
    EXPECT_STREQ("Last", patch.getPartName(0));
    EXPECT_EQ(2u, messages.lines().size()) << messages.text();
    EXPECT_TRUE(messages.has({"at most 256 parts", "Gain is not added"})) << messages.text();
    // Room again once a part goes.
    ASSERT_TRUE(patch.removePart(0));
    EXPECT_TRUE(patch.insertPart(0, part.data(), static_cast<int64_t>(part.size()), false));
    EXPECT_STREQ("Another", patch.getPartName(0));
}

} // namespace ZORV_TEST_FILE
