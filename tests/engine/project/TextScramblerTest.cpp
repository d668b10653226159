#include <gtest/gtest.h>

#include <array>

#include "engine/project/TextScrambler.h"
#include "framework/core/Cleanup.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::Crypt;
using Dvk::GlobalCrypt;

TEST(Crypt, PermutationIsABijectionAndDependsOnTheFirstFourKeyCharacters) {
    const Crypt a("Zvrk7"), b("Zvrk9"), c("Zvrq7"), empty("");
    std::array<int, 256> seen{};
    for (uint8_t v : a.permutation())
        ++seen[v];
    for (int count : seen)
        EXPECT_EQ(count, 1);
    EXPECT_EQ(a.permutation(), b.permutation());  // the fifth character does not matter
    EXPECT_NE(a.permutation(), c.permutation());
    EXPECT_NE(a.permutation(), empty.permutation());
    // Fewer than four characters leave the other words at their starting constants.
    // (a zero character adds nothing, so it equals a missing one).
    EXPECT_EQ(Crypt("Zv").permutation(), Crypt(std::string("Zv\0\0", 4)).permutation());
    EXPECT_NE(Crypt("Zv").permutation(), Crypt("Zva").permutation());
}

TEST(Crypt, ScrambleRoundTripsAnyBytes) {
    const Crypt& crypt = GlobalCrypt::instance();
    std::string all;
    for (int rep = 0; rep < 3; ++rep)
        for (int i = 0; i < 256; ++i)
            all.push_back(char(i)); // 768 bytes: the index wraps modulo 256
    for (const std::string& text : {std::string(), std::string("x"), std::string("\0\xff", 2), all}) {
        const std::string scrambled = crypt.scramble(text);
        EXPECT_EQ(scrambled.find_first_not_of(
                      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"), std::string::npos);
        EXPECT_EQ(crypt.unscramble(scrambled), text);
        std::string inPlace = text;
        EXPECT_EQ(crypt.scrambleInPlace(inPlace), text.size());
        if (text.size() > 4) {
            EXPECT_NE(inPlace, text);
        }
        crypt.unscrambleInPlace(inPlace);
        EXPECT_EQ(inPlace, text);
    }
    // The same byte at different positions scrambles differently (the index is added).
    std::string same(4, 'a');
    crypt.scrambleInPlace(same);
    EXPECT_NE(same[0], same[1]);
    // A different key does not unscramble it.
    EXPECT_NE(Crypt("other").unscramble(crypt.scramble("hello world")), "hello world");
}

TEST(GlobalCrypt, ConstantTable) {
    const char* expected[] = {"/", ".json", "\")", "%d", "@DvInstrument", "TemplatePreset"};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(GlobalCrypt::getConstant(i), expected[i]);
    EXPECT_EQ(GlobalCrypt::getConstant(6), "");
    EXPECT_EQ(GlobalCrypt::getConstant(-1), "");
    EXPECT_EQ(&GlobalCrypt::instance(), &GlobalCrypt::instance());
}

// The process-wide scrambler is a singleton of the cleanup list: it goes with the list and a
// later use makes an equal one.
TEST(GlobalCrypt, LivesInTheCleanupList) {
    const GlobalCrypt& first = GlobalCrypt::instance();
    const auto permutation = first.permutation();
    EXPECT_EQ(Halvern::existingSingleton<GlobalCrypt>(), &first);
    Halvern::IExecutionner::cleanup(const_cast<GlobalCrypt*>(&first));
    EXPECT_EQ(Halvern::existingSingleton<GlobalCrypt>(), nullptr);
    EXPECT_EQ(GlobalCrypt::instance().permutation(), permutation);
}

} // namespace ZORV_TEST_FILE
