/*
 * Checks a tuning scale in both directions, note to frequency and back, and through the ways its
 * contents change: a new base, a scale file and a JSON state. Accepted input is checked by worked
 * frequencies around the base note. Refused input must leave the scale exactly as it was, which
 * the tests see by comparing it with the default equal temperament. The last test feeds very wide
 * scales and random files to the same calls, where the results may be anything but NaN or a
 * half-loaded scale.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "framework/core/TuningScale.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::TempFolder;

namespace {

// Doubles as the check that nothing changed after a refusal, so it only fits a scale that held the
// default beforehand.
void expectEqualTemperament(const TuningScale& scale) {
    EXPECT_EQ(scale.getName(), "Equal Temperament");
    EXPECT_EQ(scale.getDescription(), "A440");
    EXPECT_EQ(scale.getDegreesPerPeriod(), 12);
    EXPECT_FLOAT_EQ(scale.getNoteFrequency(69), 440.0f);
}

} // namespace

TEST(TuningScale, DefaultIsEqualTemperamentAt440) {
    const TuningScale& scale = TuningScale::getDefault();
    expectEqualTemperament(scale);
    EXPECT_FLOAT_EQ(scale.getFrequency(69), 440.0f);
    EXPECT_FLOAT_EQ(scale.getFrequency(57), 220.0f);
    EXPECT_NEAR(scale.getFrequency(60), 261.6256f, 0.001f);
    EXPECT_NEAR(scale.getFrequency(0), 8.1758f, 0.001f);
    // Between two notes the frequency is interpolated in a straight line, not along the pitch
    // curve: 69.5 gives the mean of 440 and 466.16, about 453.08, where an exact quarter tone
    // would be about 452.89.
    EXPECT_FLOAT_EQ(scale.getFrequency(69.5f), (scale.getFrequency(69) + scale.getFrequency(70)) / 2);
    // Outside notes 0 to 127 the scale goes on by whole periods: -12 is one period below note 0,
    // and 139 is one above note 127.
    EXPECT_FLOAT_EQ(scale.getFrequency(-12), scale.getFrequency(0) / 2);
    EXPECT_FLOAT_EQ(scale.getFrequency(139), scale.getFrequency(127) * 2);
    EXPECT_EQ(scale.getFrequency(std::nanf("")), 0.0f);
}

TEST(TuningScale, NotesFromFrequencies) {
    const TuningScale& scale = TuningScale::getDefault();
    EXPECT_FLOAT_EQ(scale.getNote(440.0f), 69.0f);
    // The formula for equal temperament would put this frequency near note -208. The fixed result
    // -512 shows that it counts as too low to convert, and NaN gets the same answer.
    EXPECT_EQ(scale.getNote(0.00005f), -512.0f);
    EXPECT_EQ(scale.getNote(std::nanf("")), -512.0f);
    EXPECT_FLOAT_EQ(scale.getNote(scale.getNoteFrequency(127)), 127.0f);
    // Covers fractions inside the table and notes beyond both of its ends, so the inverse has to
    // undo the interpolation as well as the shift by periods.
    for (float note : {-30.0f, -0.5f, 12.25f, 100.75f, 127.0f, 140.5f})
        EXPECT_NEAR(scale.getNote(scale.getFrequency(note)), note, 0.01f) << note;
}

TEST(TuningScale, RatiosAndTransposition) {
    const TuningScale& scale = TuningScale::getDefault();
    EXPECT_EQ(scale.getPitchRatio(0), 1.0f);
    EXPECT_NEAR(scale.getPitchRatio(12), 2.0f, 1e-5);
    EXPECT_NEAR(scale.getPitchRatio(-12), 0.5f, 1e-5);
    EXPECT_NEAR(scale.getPitchRatio(7), std::exp2(7.0f / 12.0f), 1e-5);
    int32_t note = 60;
    float cents = 25.0f;
    // Note and cents are updated in place, and the last argument is a frequency ratio: 2.0 lifts
    // note 60 by twelve degrees to 72 and leaves the 25 cents as they were.
    scale.transposeNote(note, cents, 2.0f);
    EXPECT_EQ(note, 72);
    EXPECT_NEAR(cents, 25.0f, 0.05f);
}

TEST(TuningScale, BaseChangesRebuildTheTable) {
    TuningScale scale;
    // Note 69 lies nine degrees above the new base: 261.6256 * 2^(9/12) is 440 again.
    scale.setBase(60, 261.6256f);
    EXPECT_NEAR(scale.getFrequency(69), 440.0f, 0.01f);
    scale.setBaseFrequency(100000.0f);
    EXPECT_EQ(scale.getNoteFrequency(127), TuningScale::maxFrequency);  // clamped
    scale.setBaseFrequency(-5.0f);
    EXPECT_EQ(scale.getNoteFrequency(0), TuningScale::minFrequency);
    scale.setBaseFrequency(std::nanf(""));
    for (int i = 0; i < 128; ++i) {
        const float f = scale.getNoteFrequency(i);
        // NaN fails both comparisons, so this also proves that a NaN base frequency does not reach
        // the table.
        ASSERT_TRUE(f >= TuningScale::minFrequency && f <= TuningScale::maxFrequency);
    }
}

TEST(TuningScale, LoadsCentsRatiosAndWholeNumbers) {
    TempFolder folder;
    // Blank lines and comment lines before the description are skipped, and so is a count of 0
    // when another count follows it. A pitch with a decimal point is in cents, one without is a
    // ratio, so "2" means 2/1. Text after the number is ignored.
    const std::string path = folder.write("scales/third.scl",
                                          "! third.scl\r\n"
                                          "!\r\n"
                                          "\r\n"
                                          "Minor third, major third, octave\r\n"
                                          "0\r\n"
                                          " 3\r\n"
                                          "! a comment between pitches\r\n"
                                          " 300.0 cents\r\n"
                                          "5/4 just major third\r\n"
                                          "2\r\n");
    TuningScale scale;
    ASSERT_TRUE(scale.loadScaleFile(path, true));
    EXPECT_EQ(scale.getName(), "third.scl");
    EXPECT_EQ(scale.getDescription(), "Minor third, major third, octave");
    // The file's three pitches plus the unison 1.0 in front; the number of degrees is therefore
    // one less than the number of intervals.
    ASSERT_EQ(scale.getIntervals().size(), 4u);
    EXPECT_FLOAT_EQ(scale.getIntervals()[1], std::exp2(300.0f / 1200.0f));
    EXPECT_FLOAT_EQ(scale.getIntervals()[2], 1.25f);
    EXPECT_FLOAT_EQ(scale.getIntervals()[3], 2.0f);
    EXPECT_EQ(scale.getDegreesPerPeriod(), 3);
    EXPECT_FLOAT_EQ(scale.getFrequency(72), 880.0f);  // base + 3 degrees: one period up
    // The base is still note 69 at 440 Hz, so note 71 is the second degree: 440 * 1.25 = 550.
    EXPECT_FLOAT_EQ(scale.getFrequency(71), 550.0f);
    EXPECT_FLOAT_EQ(scale.getFrequency(66), 220.0f);  // below the base note too
    EXPECT_NEAR(scale.getNote(550.0f), 71.0f, 1e-4);

    // The state carries the loaded scale to another object.
    picojson::value state(picojson::object{});
    scale.getState(state);
    TuningScale copy;
    ASSERT_TRUE(copy.setState(state));
    EXPECT_EQ(copy.getName(), "third.scl");
    EXPECT_EQ(copy.getIntervals(), scale.getIntervals());
    EXPECT_FLOAT_EQ(copy.getFrequency(71), 550.0f);
    copy.setEqualTemperament();
    expectEqualTemperament(copy);
}

TEST(TuningScale, BadFilesAreRefusedAndChangeNothing) {
    TempFolder folder;
    // Each text breaks one rule: the count must match the pitches that follow, every pitch must be
    // a positive, finite ratio, and the last one, the period, must lie above 1. For instance,
    // -1200.0 cents gives a period of 0.5, and 1e400 overflows a double.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"zero denominator", "d\n2\n5/0\n2\n"},
        {"zero numerator", "d\n2\n0/4\n2\n"},
        {"negative ratio", "d\n2\n-5/4\n2\n"},
        {"garbage pitch", "d\n2\nhello\n2\n"},
        {"garbage cents", "d\n2\n.x\n2\n"},
        {"empty pitch line", "d\n2\n5/4\n\n"},
        {"too few pitches", "d\n3\n5/4\n2\n"},
        {"too many pitches", "d\n1\n5/4\n2\n"},
        {"negative count", "d\n-2\n5/4\n2\n"},
        {"largest count", "d\n9223372036854775807\n5/4\n2\n"},
        {"unreadable count", "d\ntwelve\n5/4\n2\n"},
        {"count zero at the end", "d\n0\n"},
        {"no count", "just a description\n"},
        {"empty file", ""},
        {"only comments", "! a\n! b\n"},
        {"period of one", "d\n2\n1.5\n1\n"},
        {"zero ratio", "d\n1\n0\n"},
        {"infinite cents", "d\n1\n1e400.0\n"},
        {"descending to below unison", "d\n1\n-1200.0\n"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.write(std::string("bad/") + c.name + ".scl", c.text);
        // A fresh scale for each case, so that one wrongly accepted file cannot make the later
        // cases fail too.
        TuningScale scale;
        EXPECT_FALSE(scale.loadScaleFile(path, true)) << c.name;
        expectEqualTemperament(scale);
    }
    TuningScale scale;
    EXPECT_FALSE(scale.loadScaleFile(folder.file("missing.scl"), true));
    EXPECT_FALSE(scale.loadScaleFile(folder.path(), true));  // a folder
    expectEqualTemperament(scale);
}

TEST(TuningScale, RefusedStateChangesNothing) {
    TuningScale scale;
    const char* refused[] = {
        R"({"name":"x","tunings":[1.0,2.0]})",
        R"({"name":"x","tunings":[1.0,"1.5",2.0]})",
        R"({"name":"x","tunings":[1.0,1.5,1.0]})",
        R"({"name":"x","tunings":[1.0,0.0,2.0]})",
        R"({"name":"x","tunings":"1,2,3"})",
        R"([1.0,1.5,2.0])",
    };
    for (const char* text : refused) {
        // The name "x" is valid in itself, yet it must not be applied when the tunings beside it
        // are refused: the state is checked as a whole before anything is stored.
        EXPECT_FALSE(scale.setState(std::string(text))) << text;
        expectEqualTemperament(scale);
    }
    // Members present are applied; integers count as numbers.
    ASSERT_TRUE(scale.setState(std::string(R"({"name":"Just","baseNote":60,"baseFrequency":256,"tunings":[1,1.5,2]})")));
    EXPECT_EQ(scale.getName(), "Just");
    // The state has no description, so the earlier one stays.
    EXPECT_EQ(scale.getDescription(), "A440");
    EXPECT_EQ(scale.getDegreesPerPeriod(), 2);
    // One degree above base note 60: 256 * 1.5 = 384.
    EXPECT_FLOAT_EQ(scale.getFrequency(61), 384.0f);
    // A base frequency beyond a float's range, zero or below keeps the one there is, and the
    // state still saves (JSON holds no infinity).
    for (const char* frequency : {"1e300", "0", "-440"}) {
        // The call still succeeds, as the bad frequency is passed over instead of refusing the
        // state; 384 shows that the base of 256 is kept.
        ASSERT_TRUE(scale.setState(std::string(R"({"baseFrequency":)") + frequency + "}")) << frequency;
        EXPECT_FLOAT_EQ(scale.getFrequency(61), 384.0f) << frequency;
        picojson::value saved;
        EXPECT_NO_THROW(scale.getState(saved)) << frequency;
    }
}

TEST(TuningScale, WideScalesAndRandomFilesNeverHangOrCrash) {
    TempFolder folder;
    // 200 degrees per period: wider than the table.
    std::string wide = "wide\n200\n";
    // Steps of 6 cents, from 6.0 up to 1200.0, which makes the period an octave.
    for (int i = 1; i <= 200; ++i)
        wide += std::to_string(i * 6) + ".0\n";
    TuningScale scale;
    ASSERT_TRUE(scale.loadScaleFile(folder.write("wide.scl", wide), true));
    // The largest values do not fit an integer, so a note has to be limited before it is turned
    // into a table index.
    for (float note : {-1000.0f, -1.0f, 0.0f, 64.5f, 127.0f, 128.0f, 5000.0f, 1e30f, -1e30f}) {
        const float f = scale.getFrequency(note);
        EXPECT_FALSE(std::isnan(f)) << note;
        EXPECT_FALSE(std::isnan(scale.getNote(f))) << note;
    }

    // The fixed seed brings a failing file back on the next run. The pieces are mostly valid
    // fragments, so that some texts get past the first lines of the parser.
    std::mt19937 random(1234);
    const std::vector<std::string> pieces = {"!", "desc", "3", "0", "-1", "5/4", "3/0", "2", "1",
                                             "100.0", "1200.0", "x", "", " ", "1e9.0", "9/8", "/", "."};
    for (int file = 0; file < 300; ++file) {
        std::string text;
        const int lines = static_cast<int>(random() % 8);
        for (int l = 0; l < lines; ++l)
            text += pieces[random() % pieces.size()] + (random() % 5 == 0 ? "\r\n" : "\n");
        if (file % 3 == 0) {  // raw bytes too
            for (int b = 0; b < 40; ++b)
                text += static_cast<char>(random() % 256);
        }
        TuningScale fuzzed;
        // Either outcome is fine, but nothing in between: an accepted file must give usable
        // intervals, a refused one must leave the default untouched.
        if (fuzzed.loadScaleFile(folder.write("fuzz.scl", text), true)) {
            EXPECT_TRUE(TuningScale::isUsable(fuzzed.getIntervals()));
            EXPECT_FALSE(std::isnan(fuzzed.getNote(fuzzed.getFrequency(-40.0f))));
        } else {
            expectEqualTemperament(fuzzed);
        }
    }
}

} // namespace ZORV_TEST_FILE
