#include "dsp/parts/content/TuningFiles.h"

#include "tests/support/CommaLocale.h"
#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TuningTable readWith(char* (*reader)(char*, std::size_t*), const std::string& text) {
    auto* bytes = new char[text.size() + 1];
    std::memcpy(bytes, text.data(), text.size());
    std::size_t size = text.size();
    std::unique_ptr<char[]> table(reader(bytes, &size));
    EXPECT_EQ(kTuningTableSize, size);
    TuningTable out{};
    std::memcpy(&out, table.get(), sizeof out);
    return out;
}

TEST(Q6TuningFiles, TunBaseFrequencyNotesAndRepeat) {
    std::string text = "; a\n;Equal temperament on C0\n; later comment\nbasefreq=16.351598\n";
    for (int n = 0; n <= 12; ++n)
        text += "note " + std::to_string(n) + "=" + std::to_string(100 * n) + "\n";
    const TuningTable table = readWith(&readTuningFile, text);
    EXPECT_EQ(12, table.count);
    for (int i : {0, 5, 12, 13, 100, 127}) {
        EXPECT_NEAR(12.0f, table.offsets[i], 1e-4f) << i;
    }
    EXPECT_STREQ("Equal temperament on C0", table.description);
}

TEST(Q6TuningFiles, TunIgnoresOutOfRangeLines) {
    const TuningTable table =
        readWith(&readTuningFile,
                 "note 0=0\nnote 1=150\nnote 200=5\nnote 3=20000\nnote -1=0\nnote 2=200\nbasefreq=-4\nnote x\n");
    EXPECT_EQ(2, table.count); // notes 200, 3 (197 semitones off) and -1 do not count
    EXPECT_FLOAT_EQ(0.5f, table.offsets[1]);
    EXPECT_EQ(0.0f, table.offsets[2]); // entries from the highest on repeat the start
    EXPECT_FLOAT_EQ(0.5f, table.offsets[3]);
    EXPECT_EQ(0.0f, table.offsets[4]);
}

TEST(Q6TuningFiles, ScalaDegrees) {
    zorv::test::ScopedCommaLocale locale; // numbers read the same under any locale
    std::string text = "! comment\nTwelve equal\n 12\n";
    for (int i = 1; i < 12; ++i)
        text += std::to_string(100 * i) + ".0\n";
    text += "2/1\n";
    const TuningTable table = readWith(&readScalaFile, text);
    EXPECT_EQ(12, table.count);
    EXPECT_STREQ("Twelve equal", table.description);
    EXPECT_NEAR(0.0f, table.offsets[12], 1e-5f);
    EXPECT_NEAR(0.0f, table.offsets[7], 1e-5f);

    const TuningTable odd = readWith(&readScalaFile, "odd\n3\n2\nnothing\n0/0\n");
    EXPECT_FLOAT_EQ(0.02f - 1.0f, odd.offsets[1]); // a single integer is cents
    EXPECT_EQ(0.0f, odd.offsets[2]);
    EXPECT_EQ(0.0f, odd.offsets[3]);
    const TuningTable huge = readWith(&readScalaFile, "huge\n1\n" + std::string(45, '4') + ".0\n");
    EXPECT_EQ(0.0f, huge.offsets[1]); // beyond any float: left at 0
    const TuningTable empty = readWith(&readScalaFile, "");
    EXPECT_EQ(0, empty.count);
    // Numbers past the range of a double: 0e340 is 0 (no degrees); a degree of 400 digits
    // scaled by 1e-400 is no number (its overflow times its underflow would be NaN).
    const TuningTable zeroCount = readWith(&readScalaFile, "z\n00e340\n100.0\n");
    EXPECT_EQ(0, zeroCount.count);
    const TuningTable overflow = readWith(&readScalaFile, "o\n1\n" + std::string(400, '9') + "e-400\n");
    EXPECT_EQ(1, overflow.count);
    EXPECT_EQ(0.0f, overflow.offsets[1]);
}

} // namespace ZORV_TEST_FILE
