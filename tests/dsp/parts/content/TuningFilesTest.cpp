#include "dsp/parts/content/TuningFiles.h"

#include "tests/support/CommaLocale.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/LibraryMessages.h"
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TuningTable readWith(char* (*reader)(char*, std::size_t*, const char*), const std::string& text,
                     const char* name = nullptr) {
    auto* bytes = new char[text.size() + 1];
    std::memcpy(bytes, text.data(), text.size());
    std::size_t size = text.size();
    std::unique_ptr<char[]> table(reader(bytes, &size, name));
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

// An entry past ±128 semitones (beyond every MIDI key) is held at the edge; the first held entry
// is named with its file, line and value, the others counted.
TEST(Q6TuningFiles, EntriesHeldWithinTheirBound) {
    struct Case {
        bool scala;
        const char* text;
        int index;
        float entry;
        const char* message; // null: none
    };
    const Case cases[] = {
        {false, "basefreq=8.175799\nnote 5=9999\nnote 6=600\n", 5, 94.99f, nullptr},
        {false, "; far\nbasefreq=1e300\nnote 0=0\n", 0, 128.0f,
         "hostile line 3: entry 0 of 11922.6 semitones is not within -128 ... 128; held at 128"},
        {false, "basefreq=0.0000001\n\nnote 2=200\nnote 3=300\n", 2, -128.0f, "hostile line 3: entry 2 of"},
        {true, "far\n2\n1000000.0\n5/4\n", 1, 128.0f, "hostile line 3: entry 1 of 9999 semitones"},
        {true, "far\n1\n1/1000000\n", 1, -128.0f, "held at -128"},
        {true, "near\n1\n-12000.0\n", 1, -121.0f, nullptr},
    };
    for (const Case& c : cases) {
        zorv::test::ScopedLibraryMessages messages;
        const TuningTable table = readWith(c.scala ? &readScalaFile : &readTuningFile, c.text, "hostile");
        EXPECT_NEAR(c.entry, table.offsets[c.index], 1e-3f) << c.text;
        for (const float entry : table.offsets)
            EXPECT_LE(std::fabs(entry), 128.0f) << c.text;
        if (c.message == nullptr) {
            EXPECT_TRUE(messages.lines().empty()) << messages.text();
        } else {
            EXPECT_TRUE(messages.has({c.message})) << messages.text();
            const bool two = std::string(c.text).find("note 3") != std::string::npos;
            EXPECT_EQ(two ? 2u : 1u, messages.lines().size()) << messages.text();
            if (two) {
                EXPECT_TRUE(messages.has({"hostile: 1 more entries held"})) << messages.text();
            }
        }
    }
}

} // namespace ZORV_TEST_FILE
