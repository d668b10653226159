/*
 * Checks two ways of keeping identifiers apart: a registry that asks a callback for another key
 * when one is taken, and a generator that makes uids from a time stamp and waits when the stamp
 * repeats. The generator gets its clock, wait and random number as functions, so most of its
 * behaviour is scripted here without real delays. add writes the key it settled on back into its
 * argument, so callers pass a named string and read it afterwards.
 */
#include <gtest/gtest.h>

#include "framework/core/Registry.h"
#include "framework/core/Uid.h"

#include <deque>
#include <regex>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

TEST(Registry, AddRenamesTakenKeysUntilFree) {
    int a = 0, b = 0, c = 0;
    // Adds one "+" per call. The third add finds "u" taken, then "u+" as well, and is asked again
    // until "u++" is free.
    Registry<int*> registry([](const std::string& taken, const std::map<std::string, int*>& entries) {
        EXPECT_TRUE(entries.count(taken));
        return taken + "+";
    });
    std::string first = "u", second = "u", third = "u";
    EXPECT_TRUE(registry.add(first, &a));
    EXPECT_TRUE(registry.add(second, &b));
    EXPECT_TRUE(registry.add(third, &c));
    EXPECT_EQ(first, "u");
    EXPECT_EQ(second, "u+");
    EXPECT_EQ(third, "u++");
    EXPECT_EQ(registry.find("u+"), &b);
    EXPECT_EQ(registry.find("nothing"), nullptr);
    EXPECT_TRUE(registry.remove("u+"));
    EXPECT_FALSE(registry.remove("u+"));
    EXPECT_EQ(registry.size(), 2u);
}

TEST(Registry, TakenKeyWithoutUsableRenamerIsRefused) {
    int a = 0, b = 0;
    Registry<int*> plain;
    std::string key = "k";
    ASSERT_TRUE(plain.add(key, &a));
    std::string again = "k";
    EXPECT_FALSE(plain.add(again, &b));
    EXPECT_EQ(plain.find("k"), &a); // the first entry stays

    // This renamer returns the very key that was taken, so asking it again can never lead to a
    // free one.
    Registry<int*> stuck([](const std::string& taken, const std::map<std::string, int*>&) { return taken; });
    std::string x = "x", y = "x";
    ASSERT_TRUE(stuck.add(x, &a));
    EXPECT_FALSE(stuck.add(y, &b)); // gives up instead of looping for ever
    EXPECT_EQ(stuck.size(), 1u);
}

TEST(Uid, RepeatedStampWaitsAndFailedWaitFallsBackToRandom) {
    // The first make takes one stamp. The second reads two repeats, waiting after each, then the
    // new stamp. The third reads the last one, equal to the previous uid, and its wait fails. One
    // more make would need another stamp, as front() on an empty deque is undefined.
    std::deque<std::string> stamps{"20240101120000", "20240101120000", "20240101120000", "20240101120001",
                                   "20240101120001"};
    int waits = 0;
    bool waitWorks = true;
    UidGenerator generator({[&] {
                                std::string s = stamps.front();
                                stamps.pop_front();
                                return s;
                            },
                            [&](std::chrono::milliseconds duration) {
                                EXPECT_EQ(duration.count(), 500);
                                ++waits;
                                return waitWorks;
                            },
                            [] { return uint64_t(987654321); }});
    EXPECT_EQ(generator.make(), "20240101120000");
    EXPECT_EQ(generator.make(), "20240101120001"); // waited twice for the clock to move on
    EXPECT_EQ(waits, 2);
    waitWorks = false;
    EXPECT_EQ(generator.make(), "987654321");
    // The random fallback is remembered like a stamp, so later uids are compared with it.
    EXPECT_EQ(generator.lastUid(), "987654321");
    EXPECT_EQ(waits, 3);
}

TEST(Uid, RealStampIsFourteenDigits) {
    EXPECT_TRUE(std::regex_match(UidGenerator::localTimeStamp(), std::regex("[0-9]{14}")));
}

namespace {
// Replacing the sources takes effect at the next uid; the last uid is still remembered, so a
// new source repeating it waits like the old one did.
TEST(Uid, ReplacedSourcesTakeEffectAndKeepTheLastUid) {
    using Halvern::UidGenerator;
    int waits = 0;
    UidGenerator generator({[] { return std::string("20260101000000"); }, nullptr, nullptr});
    EXPECT_EQ(generator.make(), "20260101000000");
    int calls = 0;
    // The first call repeats the uid remembered from the old source, which costs one wait; the
    // second call gives the next second.
    generator.setSources({[&] { return std::string(++calls == 1 ? "20260101000000" : "20260101000001"); },
                          [&](std::chrono::milliseconds) { ++waits; return true; }, nullptr});
    EXPECT_EQ(generator.make(), "20260101000001");
    EXPECT_EQ(waits, 1);
    // Only the length is checked, so the result does not depend on the machine's time zone.
    EXPECT_EQ(UidGenerator::localTimeStamp(std::time_t{86400 * 365}).size(), 14u);
}
} // namespace

} // namespace ZORV_TEST_FILE
