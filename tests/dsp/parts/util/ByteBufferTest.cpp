/*
 * Checks a growable byte buffer, two holders of copied bytes and the byte-swapping functions by
 * storing known values and comparing sizes, raw bytes and texts. One ByteBuffer serves both
 * directions: appends extend its size, while reads advance a position held by the caller, so
 * reading back in the order of writing ends exactly at the size. A length of 0 given with a text
 * has it measured by its terminator. The swapped-number test expects a little-endian machine,
 * where reversing puts the highest byte first.
 */
#include "dsp/parts/util/ByteBuffer.h"
#include "dsp/parts/util/ByteOrder.h"
#include "dsp/parts/util/OwnedTexts.h"

#include "tests/support/CommaLocale.h"
#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// The size leaves out the terminator, which is still stored behind the text. The next append
// starts on that byte, so "de" brings the size from 3 to 5 and the three characters of -42 bring
// it to 8.
TEST(Q6ByteBuffer, TextAppendsCountTheTextAndTerminateIt) {
    ByteBuffer buffer;
    buffer.append("abc", 0);
    EXPECT_EQ(3, buffer.size());
    EXPECT_EQ('\0', buffer.getData()[3]);
    buffer.append("de", 0);
    ASSERT_EQ(5, buffer.size());
    EXPECT_STREQ("abcde", buffer.getData());
    buffer.appendIntText(-42);
    EXPECT_STREQ("abcde-42", buffer.text());
    EXPECT_EQ(8, buffer.size());
}

TEST(Q6ByteBuffer, SwappedNumbersAreStoredReversedAndReadBack) {
    ByteBuffer buffer;
    buffer.setSwapBytes(true);
    buffer.appendInt16(258);
    buffer.appendInt32(0x01020304);
    buffer.appendFloat32(1.5f);
    const int32_t elements[2] = {7, -9};
    buffer.appendElements(elements, 4, 2);
    ASSERT_EQ(2 + 4 + 4 + 8, buffer.size());
    EXPECT_EQ(1, buffer.getData()[0]);
    EXPECT_EQ(2, buffer.getData()[1]);
    // The 16-bit number fills bytes 0 and 1, so the 32-bit one starts at byte 2 with 0x01 and ends
    // at byte 5 with 0x04.
    EXPECT_EQ(1, buffer.getData()[2]);
    EXPECT_EQ(4, buffer.getData()[5]);
    int pos = 0;
    EXPECT_EQ(258, buffer.readInt16(pos));
    EXPECT_EQ(0x01020304, buffer.readInt32(pos));
    EXPECT_EQ(1.5f, buffer.readFloat32(pos));
    int32_t back[2] = {};
    ASSERT_TRUE(buffer.readElements(back, pos, 4, 2));
    EXPECT_EQ(7, back[0]);
    EXPECT_EQ(-9, back[1]);
    EXPECT_EQ(buffer.size(), pos);
}

TEST(Q6ByteBuffer, ReadsPastTheEndGiveZeroAndKeepThePosition) {
    ByteBuffer buffer;
    buffer.append("\x01\x02\x03\x04\x05", 5);
    int pos = 2;
    // Three bytes remain from position 2 but four are needed. The read gives nothing partial: the
    // result is 0 and the position stays, so a caller can tell a failed read from a stored 0 by
    // the position.
    EXPECT_EQ(0, buffer.readInt32(pos));
    EXPECT_EQ(2, pos);
    char out[4];
    EXPECT_FALSE(buffer.readElements(out, pos, 2, 2));
    EXPECT_EQ(2, pos);
    pos = -1;
    EXPECT_EQ(0, buffer.readInt16(pos));
    EXPECT_EQ(-1, pos);
    pos = 3;
    // Both remaining bytes are nonzero, so the result is nonzero in either byte order. A read that
    // ends exactly at the size succeeds.
    EXPECT_NE(0, buffer.readInt16(pos));
    EXPECT_EQ(5, pos);
}

TEST(Q6ByteBuffer, FloatTextsInEveryLocale) {
    struct Case {
        float x;
        int precision;
        const char* text;
    };
    // Trailing zeros are cut, but one digit stays after the point: 12.5 at precision 4 is "12.5"
    // and 3.0 stays "3.0". Precision 0 writes no point. The exponent form keeps its zeros. A float
    // cannot hold -99999999, so its nearest value, -100000000, is written.
    const Case cases[] = {
        {0.0005f, 3, "5.000e-04"},
        {12.5f, 4, "12.5"},
        {2.5f, 6, "2.5"},
        {3.0f, 6, "3.0"},
        {0.0f, 3, "0.000e+00"},
        {100.0f, 0, "100"},
        {-0.25f, 2, "-0.25"},
        {2.5e9f, 2, "2.50e+09"},
        {-99999999.0f, 12, "-100000000.0"},
        {0.0005f, 12, "5.000000237487e-04"}, // longer than 15: whole
    };
    const auto check = [&](const char* where) {
        for (const Case& c : cases) {
            ByteBuffer buffer;
            // The prefix shows that the number is added behind existing text; it accounts for the
            // 2 in the size check.
            buffer.append("v=", 0);
            buffer.appendFloatText(c.x, c.precision);
            EXPECT_EQ(std::string("v=") + c.text, buffer.text()) << where << " " << c.x << " (" << c.precision << ")";
            EXPECT_EQ(static_cast<int>(std::strlen(c.text)) + 2, buffer.size());
        }
    };
    check("C locale");
    zorv::test::ScopedCommaLocale comma;
    // The first pass has already run here, so a machine without such a locale still checks the
    // table once.
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale";
    check("comma locale");
}

TEST(Q6ByteBuffer, SizesGrowthAdoptionAndDetach) {
    ByteBuffer buffer(16);
    buffer.append("abcd", 4);
    const char* before = buffer.getData();
    // Below the capacity of 16 the array stays where it is. Bytes 4 to 7, which no append has
    // written, must read as zero further down.
    buffer.setSize(8);
    EXPECT_EQ(8, buffer.size());
    EXPECT_EQ(before, buffer.getData());
    buffer.setSize(16); // at the capacity: a new array of exactly that size
    EXPECT_NE(before, buffer.getData());
    EXPECT_EQ(16, buffer.getCapacity());
    EXPECT_EQ(16, buffer.size());
    EXPECT_EQ(0, std::memcmp(buffer.getData(), "abcd\0\0\0\0", 8));
    // Sized bytes count without a terminator: (16 + 1) * 1.5 is 25.5, cut to 25. The measured text
    // below includes one: (5 + 1) * 1.5 = 9.
    buffer.append("x", 1); // growth: 1.5 times the need
    EXPECT_EQ(25, buffer.getCapacity());

    const ByteBuffer fromText("hello", 0);
    EXPECT_EQ(5, fromText.size());
    EXPECT_EQ(9, fromText.getCapacity());

    // Capacity 0 is an array too: its text is the empty text; an unsized buffer has none.
    ByteBuffer zero(0);
    ASSERT_NE(nullptr, zero.text());
    EXPECT_STREQ("", zero.text());
    EXPECT_EQ(0, zero.size());
    ByteBuffer unsized;
    EXPECT_EQ(nullptr, unsized.text());

    ByteBuffer adopted;
    char* text = new char[4]{'x', 'y', 'z', '\0'};
    adopted.adopt(text, 0);
    EXPECT_EQ(3, adopted.size());
    int size = -1;
    // Detaching empties the buffer and hands the array back to the caller, who must release it
    // with delete[] to match the new[] above.
    char* detached = adopted.detach(&size);
    EXPECT_EQ(3, size);
    EXPECT_STREQ("xyz", detached);
    EXPECT_EQ(nullptr, adopted.getData());
    EXPECT_EQ(0, adopted.size());
    delete[] detached;
}

TEST(Q6OwnedTexts, PropertyTextAndDataBlock) {
    PropertyText property;
    property.set("", 1);
    long size = -1;
    EXPECT_EQ(nullptr, property.get(&size));
    EXPECT_EQ(0, size);
    property.set("ab", 3);
    EXPECT_STREQ("ab", property.get(&size));
    EXPECT_EQ(3, size);
    property.set("abcdef", 4); // no terminator among the bytes: the last one becomes it
    EXPECT_STREQ("abc", property.get(&size));
    // The source lies in the property's own storage, so set must not lose the old bytes before it
    // has copied them. Of "abc" the third byte becomes the terminator, leaving "ab".
    property.set(property.get(nullptr), 3); // its own text
    EXPECT_STREQ("ab", property.get(nullptr));

    DataBlock block;
    EXPECT_FALSE(block.set(nullptr, 4));
    EXPECT_EQ(nullptr, block.get());
    // Unlike the buffer's size, the measured size of a block includes the terminator: 4 + 1 = 5.
    ASSERT_TRUE(block.set("name", 0));
    int blockSize = 0;
    EXPECT_STREQ("name", block.get(blockSize));
    EXPECT_EQ(5, blockSize);
    ASSERT_TRUE(block.set("\x01\x02", 2));
    EXPECT_EQ(2, block.getSize());
}

TEST(Q6ByteOrder, ValuesAndArraysSwapInPlace) {
    int16_t a = 0x0102;
    EXPECT_EQ(0x0201, swapInt16(a));
    int32_t b = 0x01020304;
    EXPECT_EQ(0x04030201, swapInt32(b));
    int32_t values[2] = {1, 2};
    swapInt32Array(values, 2);
    EXPECT_EQ(0x01000000, values[0]);
    // Counts of zero and below leave the array as it is; a swap here would turn the first value
    // back into 1.
    swapInt32Array(values, 0);
    swapInt32Array(values, -3);
    EXPECT_EQ(0x01000000, values[0]);
    int16_t shorts[2] = {1, 0x0100};
    swapInt16Array(shorts, int64_t{2});
    EXPECT_EQ(0x0100, shorts[0]);
    EXPECT_EQ(1, shorts[1]);
}

} // namespace ZORV_TEST_FILE
