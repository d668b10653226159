// The name store behind generated parameter tables: numbered forms, pointer stability across
// growth, no deduplication. Freeing every string exactly once is checked by LeakSanitizer and
// AddressSanitizer in the sanitizer build.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/parts/common/ParameterNameStore.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::ParameterNameStore;

TEST(ParameterNameStore, NumberedFormsWritePlainDecimal) {
    ParameterNameStore store;
    EXPECT_STREQ(store.addNumbered("Ratio", 3), "Ratio3");
    EXPECT_STREQ(store.addNumberedPair("FM", 2, 4), "FM24");
    EXPECT_STREQ(store.addNumberedSuffix("LFO", 1, " Speed"), "LFO1 Speed");
    EXPECT_STREQ(store.addNumbered("", 0), "0");
    EXPECT_STREQ(store.addNumbered("", 10), "10");
    EXPECT_STREQ(store.addNumberedPair("x", 0, 10), "x010");
    EXPECT_STREQ(store.addNumbered("n", 18446744073709551615ull), "n18446744073709551615");
    EXPECT_STREQ(store.add(std::string("22")), "22");
    EXPECT_EQ(store.size(), 8u);
}

TEST(ParameterNameStore, EveryEarlierPointerSurvivesTenThousandAdditions) {
    ParameterNameStore store;
    std::vector<const char*> handed;
    for (uint64_t i = 0; i < 10000; ++i)
        handed.push_back(i % 2 == 0 ? store.add(std::to_string(i)) : store.addNumbered("", i));
    for (uint64_t i = 0; i < handed.size(); ++i) {
        ASSERT_STREQ(handed[i], std::to_string(i).c_str()) << i;
    }
}

TEST(ParameterNameStore, TheSameTextTwiceGivesTwoCopies) {
    ParameterNameStore store;
    const char* a = store.add("Level");
    const char* b = store.add("Level");
    EXPECT_NE(a, b);
    EXPECT_STREQ(a, b);
    EXPECT_EQ(store.size(), 2u);
}

} // namespace ZORV_TEST_FILE
