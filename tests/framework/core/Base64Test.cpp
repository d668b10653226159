// The base64 coder of binary data inside JSON state: no padding written, foreign characters
// skipped when reading, every length round trips.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "framework/core/Base64.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

TEST(Base64, EncodesWithoutPadding) {
    const struct { std::string in, out; } cases[] = {
        {"abc", "YWJj"}, {"ab", "YWI"}, {"a", "YQ"}, {"", ""}, {std::string("\xff\x00\x10", 3), "/wAQ"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Halvern::encodeBase64(c.in.data(), c.in.size()), c.out) << c.in;
}

TEST(Base64, DecodeSkipsPaddingWhiteSpaceAndForeignCharacters) {
    EXPECT_EQ(Halvern::decodeBase64("YWI="), "ab");
    EXPECT_EQ(Halvern::decodeBase64("YW I"), "ab");
    EXPECT_EQ(Halvern::decodeBase64("Y\nW*J\tj"), "abc");
    EXPECT_EQ(Halvern::decodeBase64("Y"), ""); // 6 bits make no byte
    EXPECT_EQ(Halvern::decodeBase64("!!!"), "");
}

TEST(Base64, RoundTripsEveryLength) {
    std::mt19937 rng(7);
    for (size_t n = 0; n < 70; ++n) {
        std::string bytes(n, '\0');
        for (auto& b : bytes)
            b = char(rng() & 0xFF);
        EXPECT_EQ(Halvern::decodeBase64(Halvern::encodeBase64(bytes.data(), bytes.size())), bytes) << n;
    }
}

} // namespace ZORV_TEST_FILE
