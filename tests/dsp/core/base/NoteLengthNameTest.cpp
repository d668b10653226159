// The one vocabulary of note lengths: every length named as a note value, bars spelled out,
// dotted and triplet values marked, other lengths as reduced fractions of a bar; every name reads
// back as the length it names (through the framework's reader of typed lengths).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <string>

#include "dsp/core/base/NoteLengthName.h"
#include "framework/core/NoteLengthText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

TEST(NoteLengthName, NamesEveryLengthAsANoteValue) {
    const struct {
        double beats;
        const char* text;
    } cases[] = {
        {1.0, "1/4"},
        {0.5, "1/8"},
        {0.25, "1/16"},
        {0.125, "1/32"},
        {2.0, "1/2"},
        {4.0, "1 bar"},
        {8.0, "2 bars"},
        {16.0, "4 bars"},
        {1.5, "1/4 D"},
        {0.75, "1/8 D"},
        {0.375, "1/16 D"},
        {3.0, "1/2 D"},
        {1.0 / 3.0, "1/8 T"},
        {2.0 / 3.0, "1/4 T"},
        {4.0 / 3.0, "1/2 T"},
        {1.0 / 6.0, "1/16 T"},
        {8.0 / 3.0, "1/1 T"},
        {6.0, "1 1/2 bars"},
        {5.0, "1 1/4 bars"},
        {7.75, "1 15/16 bars"},
        // Lengths the tables hold as floats read as the fraction they stand for, reduced.
        {1.0 / 0.30000001, "5/6"},
        {1.0 / 1.20000005, "5/24"},
        {1.0 / 2.46153855, "13/128"},
        {1.0 / 96.0, "1/256 T"},
        {1.0 / 0.15000001, "1 2/3 bars"},
        // Not a length.
        {0.0, ""},
        {-1.0, ""},
        {INFINITY, ""},
        {NAN, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Vantor::Q6Z::noteLengthText(c.beats), c.text) << c.beats << " beats";
}

// Two texts never name the same length, and no text of a length is a bare number (which could
// be read as beats or as a note value).
TEST(NoteLengthName, TextsAreDistinctAndNeverABareNumber) {
    std::map<std::string, double> seen;
    for (int denominator = 1; denominator <= 32; ++denominator) {
        for (int numerator = 1; numerator <= 64; ++numerator) {
            const double beats = static_cast<double>(numerator) / denominator;
            const std::string text = Vantor::Q6Z::noteLengthText(beats);
            ASSERT_FALSE(text.empty()) << beats;
            EXPECT_NE(text.find_first_not_of("0123456789"), std::string::npos) << text;
            const auto [at, fresh] = seen.emplace(text, beats);
            if (!fresh) {
                EXPECT_NEAR(at->second, beats, 1e-9) << text;
            }
        }
    }
}

// What a display shows, typed back (a host's text field, a search for the shown value), reads
// as the same length, in either convention of shown labels; typed bars read too.
TEST(NoteLengthName, EveryNameReadsBackAsItsLength) {
    for (int denominator = 1; denominator <= 24; ++denominator) {
        for (int numerator = 1; numerator <= 40; ++numerator) {
            const double beats = static_cast<double>(numerator) / denominator;
            const std::string text = Vantor::Q6Z::noteLengthText(beats);
            const std::optional<double> typed = Halvern::readNoteLength(text);
            ASSERT_TRUE(typed.has_value()) << text;
            EXPECT_NEAR(*typed, beats, 1e-9) << text;
            for (const bool bare : {true, false}) {
                const std::optional<double> shown = Halvern::shownNoteLength(text, bare);
                if (text.find("bar") != std::string::npos || bare) {
                    ASSERT_TRUE(shown.has_value()) << text;
                    EXPECT_NEAR(*shown, beats, 1e-9) << text;
                }
            }
        }
    }
    EXPECT_TRUE(Halvern::hasNoteMark("2 bars"));
    EXPECT_NEAR(*Halvern::readNoteLength("1 1/2 Bars"), 6.0, 1e-12);
    EXPECT_NEAR(*Halvern::readNoteLength("1 bar"), 4.0, 1e-12);
    EXPECT_FALSE(Halvern::readNoteLength("bars").has_value());
    EXPECT_FALSE(Halvern::readNoteLength("4").has_value()) << "a bare number is no length";
}

} // namespace ZORV_TEST_FILE
