// Typed values: what each written form reads as (quantity in the base unit, the precision the text
// states), what reads as nothing, and the value search through a display that shows texts of
// those forms.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "framework/core/FrameworkHelpers.h"
#include "framework/core/ShownValueSearch.h"
#include "framework/core/TypedValueText.h"
#include "tests/support/CommaLocale.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using namespace Halvern;
using D = ValueDimension;

TEST(TypedValueText, ReadsEachForm) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        D dimension;
        double quantity;
        double resolution;
    };
    const Case cases[] = {
        {"4.00 kHz", D::frequency, 4000.0, 10.0},
        {"1 kHz", D::frequency, 1000.0, 1000.0},
        {"500 Hz", D::frequency, 500.0, 1.0},
        {"3.99KHZ", D::frequency, 3990.0, 10.0},
        {"1 s", D::time, 1.0, 1.0},
        {"0.5 s", D::time, 0.5, 0.1},
        {"250 ms", D::time, 0.25, 0.001},
        {"12.5 MS", D::time, 0.0125, 0.0001},
        {"2 sec", D::time, 2.0, 1.0},
        {"-6 dB", D::level, -6.0, 1.0},
        {"-10.5 dB", D::level, -10.5, 0.1},
        {"+3db", D::level, 3.0, 1.0},
        {"-oo", D::level, -inf, 0.1},
        {"-inf dB", D::level, -inf, 0.1},
        {"25 %", D::percent, 25.0, 1.0},
        {"-50%", D::percent, -50.0, 1.0},
        {"4,00 kHz", D::frequency, 4000.0, 10.0},
        {"1,5 s", D::time, 1.5, 0.1},
        {"1,000 Hz", D::frequency, 1000.0, 1.0},
        {"1,234,567", D::none, 1234567.0, 1.0},
        {"4k", D::none, 4000.0, 1000.0},
        {"2.5 K", D::none, 2500.0, 100.0},
        {"  42  ", D::none, 42.0, 1.0},
        {".5", D::none, 0.5, 0.1},
        {"1e3", D::none, 1000.0, 1000.0},
        {"2.5e-1", D::none, 0.25, 0.01},
        {"on", D::onOff, 1.0, 1.0},
        {"On", D::onOff, 1.0, 1.0},
        {"ON", D::onOff, 1.0, 1.0},
        {"off", D::onOff, 0.0, 1.0},
        {"TRUE", D::onOff, 1.0, 1.0},
        {"yes", D::onOff, 1.0, 1.0},
        {"False", D::onOff, 0.0, 1.0},
        {"no", D::onOff, 0.0, 1.0},
        {"C3", D::note, 36.0, 1.0},
        {"F#2", D::note, 30.0, 1.0},
        {"Bb-1", D::note, -2.0, 1.0},
        {"B1", D::note, 23.0, 1.0},
        {"c#-2", D::note, -23.0, 1.0},
        {"L", D::balance, 0.0, 1.0},
        {"c", D::balance, 50.0, 1.0},
        {"R", D::balance, 100.0, 1.0},
        {"70:30", D::balance, 30.0, 1.0},
        {"88:12", D::balance, 12.0, 1.0},
    };
    for (const Case& c : cases) {
        const auto read = readTypedValue(c.text);
        ASSERT_TRUE(read.has_value()) << c.text;
        EXPECT_EQ(read->dimension, c.dimension) << c.text;
        EXPECT_DOUBLE_EQ(read->quantity, c.quantity) << c.text;
        EXPECT_NEAR(read->resolution, c.resolution, c.resolution * 1e-9) << c.text;
    }
}

TEST(TypedValueText, NamesAndMalformedTextsReadAsNothing) {
    for (const char* text : {"",   "   ", "Sine", "Note On", "4 kHz wide", "1,", ",5", "+-5", "5 parsecs", "nan", "inf",
                             "H2", "Db",  "C#",   "1:0:2",   "0:0",        "x1",  "-",   ".",         "1e",  "--5"})
        EXPECT_FALSE(readTypedValue(text).has_value()) << text;
}

// The reading is the same in a process whose locale writes decimal commas.
TEST(TypedValueText, IgnoresTheProcessLocale) {
    zorv::test::ScopedCommaLocale comma;
    if (!comma.active())
        GTEST_SKIP() << "no comma-decimal locale";
    const auto read = readTypedValue("0.5 s");
    ASSERT_TRUE(read.has_value());
    EXPECT_DOUBLE_EQ(read->quantity, 0.5);
    // There a comma is always the decimal point: "1,000" is one, not a thousand.
    const auto thousandth = readTypedValue("1,000");
    ASSERT_TRUE(thousandth.has_value());
    EXPECT_DOUBLE_EQ(thousandth->quantity, 1.0);
    EXPECT_EQ(readLeadingNumber("2,5 kHz"), 2.5f);
}

TEST(TypedValueText, QuantitiesCompareAcrossUnits) {
    auto same = [](const char* a, const char* b) { return sameQuantity(*readTypedValue(a), *readTypedValue(b)); };
    EXPECT_TRUE(same("1 kHz", "1.00 kHz"));
    EXPECT_TRUE(same("1000 Hz", "1 kHz"));
    EXPECT_TRUE(same("0.5 s", "500 ms"));
    EXPECT_TRUE(same("-oo", "-inf dB"));
    EXPECT_FALSE(same("1 s", "1 ms"));
    EXPECT_FALSE(same("25 %", "25"));
    EXPECT_TRUE(sameShownText(" On", "ON"));
    EXPECT_TRUE(sameShownText("50%", "50 %"));
    EXPECT_FALSE(sameShownText("On", "One"));
}

// ---- the value search through a display ---------------------------------------------------------

// A frequency over 20 Hz .. 20 kHz on an exponential curve, shown as the framework shows it.
std::string cutoffText(float v) {
    return formatFrequency(20.0f * std::pow(1000.0f, v));
}

TEST(ShownValueSearch, ReadsEveryShownTextBackAtAnyValue) {
    const std::function<std::string(float)> display = cutoffText;
    // Texts that span less than a thousandth of the travel included (every "x.yz kHz").
    for (int i = 0; i <= 400; ++i) {
        const float v = static_cast<float>(i) / 400.0f;
        const std::string text = display(v);
        EXPECT_EQ(display(valueShowing(display, text, 0.0f)), text) << "at " << v;
    }
}

TEST(ShownValueSearch, TypedQuantitiesFindTheValueShowingThem) {
    const std::function<std::string(float)> display = cutoffText;
    struct Case {
        const char* typed;
        const char* shown;
    };
    for (const Case& c :
         {Case{"1 kHz", "1.00 kHz"}, Case{"4 KHZ", "4.00 kHz"}, Case{"3990 Hz", "3.99 kHz"}, Case{"0.5 kHz", "500 Hz"},
          Case{"1.234 kHz", "1.23 kHz"}, Case{"5 Hz", "20 Hz"}, Case{"90 kHz", "20.00 kHz"}})
        EXPECT_EQ(display(valueShowing(display, c.typed, 0.0f)), c.shown) << c.typed;
    // A run touching an end gives that end.
    EXPECT_EQ(valueShowing(display, "20 Hz", 0.5f), 0.0f);
    EXPECT_EQ(valueShowing(display, "20.00 kHz", 0.5f), 1.0f);
    // A guess showing the text, or a typed quantity finer than the text, is kept.
    EXPECT_EQ(valueShowing(display, cutoffText(0.3f), 0.3f), 0.3f);
    EXPECT_EQ(valueShowing(display, "1.2345 kHz", 0.5968f), 0.5968f);
    // The same quantity in another spelling keeps an exact guess.
    const float oneKiloHertz = std::log10(50.0f) / 3.0f;
    ASSERT_EQ(display(oneKiloHertz), "1.00 kHz");
    EXPECT_EQ(valueShowing(display, "1 kHz", oneKiloHertz), oneKiloHertz);
    // One quantity shown two ways ("1000 Hz" just below 1 kHz): each text finds its own part of
    // the run.
    const std::function<std::string(float)> hertz = [](float v) { return formatFrequency(990.0f + 20.0f * v); };
    EXPECT_EQ(hertz(valueShowing(hertz, "1000 Hz", 0.0f)), "1000 Hz");
    EXPECT_EQ(hertz(valueShowing(hertz, "1.00 kHz", 0.0f)), "1.00 kHz");
    EXPECT_TRUE(sameQuantity(*readTypedValue(hertz(valueShowing(hertz, "1 kHz", 0.0f))), *readTypedValue("1 kHz")));
    // A time is shown two ways around one second too ("1000 ms" just below it, "1.00 s" from
    // it on): each text finds its own part of the run, any spelling a value showing it.
    const std::function<std::string(float)> time = [](float v) { return formatTime(2.0f * v); };
    const float oneSecond = valueShowing(time, "1 s", 0.0f);
    EXPECT_EQ(time(oneSecond), "1.00 s");
    EXPECT_EQ(time(valueShowing(time, "1000 ms", 0.0f)), "1000 ms");
    EXPECT_EQ(time(valueShowing(time, "1000 MS", oneSecond)), "1000 ms");
}

// What people type besides the shown texts: plain numbers in the display's unit, thousands
// written "k", decimal commas, switch positions as numbers or words, and note lengths for a
// tempo-synced display.
TEST(ShownValueSearch, ShorthandsFindTheValueShowingThem) {
    const std::function<std::string(float)> cutoff = cutoffText;
    const std::function<std::string(float)> level = [](float v) { return formatDecibels(-60.0f + 72.0f * v); };
    const std::function<std::string(float)> onOff = formatOnOff;
    // Note names with dotted and triplet marks, a bare number a denominator ("4" is 1/4).
    const char* kNoteNames[] = {"16", "8T", "16D", "8", "4T", "8D", "4", "2T", "4D", "2", "1T", "3/4", "4/4"};
    const std::function<std::string(float)> notes = [&](float v) {
        return std::string(kNoteNames[std::min(12, static_cast<int>(v * 13.0f))]) + " ";
    };
    // Beat counts as a tempo list writes them ("1/4" is a quarter of a beat), "OFF" at one end.
    const char* kBeats[] = {"4", "3", "2", "1 1/2", "1", "3/4", "2/3", "1/2", "1/3", "1/4", "1/6", "OFF"};
    const std::function<std::string(float)> beats = [&](float v) {
        return std::string(kBeats[std::min(11, static_cast<int>(v * 12.0f))]);
    };
    struct Case {
        const std::function<std::string(float)>* display;
        const char* typed;
        const char* shown;
    };
    const Case cases[] = {
        {&cutoff, "4k", "4.00 kHz"},       {&cutoff, "4000", "4.00 kHz"},     {&cutoff, "4,00 kHz", "4.00 kHz"},
        {&cutoff, "1,5 kHz", "1.50 kHz"},  {&cutoff, "2,000 Hz", "2.00 kHz"}, {&level, "-6", "-6.0 dB"},
        {&level, "-6,5 dB", "-6.5 dB"},    {&level, "0", "0.0 dB"},           {&onOff, "1", "ON"},
        {&onOff, "0", "OFF"},              {&onOff, "TRUE", "ON"},            {&onOff, "yes", "ON"},
        {&onOff, "No", "OFF"},             {&onOff, "false", "OFF"},          {&notes, "1/4", "4 "},
        {&notes, "1/8D", "8D "},           {&notes, "1/8.", "8D "},           {&notes, "1/16 triplet", "16 "},
        {&notes, "1/2t", "2T "},           {&notes, "1/1", "4/4 "},           {&notes, "8t", "8T "},
        {&notes, "3/4", "3/4 "},           {&beats, "1/4", "1/4"},            {&beats, "1/8D", "3/4"},
        {&beats, "1/16T", "1/6"},          {&beats, "1/4D", "1 1/2"},         {&beats, "off", "OFF"},
    };
    for (const Case& c : cases) {
        const std::function<std::string(float)>& display = *c.display;
        EXPECT_EQ(display(valueShowing(display, c.typed, 0.0f)), c.shown) << c.typed;
        EXPECT_EQ(display(valueShowing(display, c.typed, 0.9f)), c.shown) << c.typed << " from another guess";
    }
    // A switch position lands on the switch's end, a note length not shown on no display of
    // other values: a plain number display keeps the guess.
    EXPECT_EQ(valueShowing(onOff, "1", 0.2f), 1.0f);
    const std::function<std::string(float)> plain = [](float v) { return fmt::format("{}", static_cast<int>(v * 127.0f)); };
    EXPECT_EQ(valueShowing(plain, "1/4", 0.3f), 0.3f);
}

TEST(ShownValueSearch, FallingDisplaysWordsAndNames) {
    // Falling numbers with a word at the low end ("Off", then -1 .. -3).
    const std::function<std::string(float)> falling = [](float v) {
        return v <= 0.0f ? std::string("Off") : fmt::format("{}", -static_cast<int>(std::ceil(v * 3.0f)));
    };
    EXPECT_EQ(falling(valueShowing(falling, "-2", 0.0f)), "-2");
    EXPECT_EQ(valueShowing(falling, "off", 0.7f), 0.0f);
    // A switch shown as "OFF" / "ON" reads any spelling as exactly off or on.
    const std::function<std::string(float)> onOff = formatOnOff;
    EXPECT_EQ(valueShowing(onOff, "On", 0.0f), 1.0f);
    EXPECT_EQ(valueShowing(onOff, "off", 1.0f), 0.0f);
    // Names: letter case aside, the run nearest to the guess.
    const std::function<std::string(float)> names = [](float v) {
        return std::string(v < 0.25f ? "Saw" : (v < 0.5f ? "Square" : (v < 0.75f ? "Saw" : "Noise")));
    };
    EXPECT_NEAR(valueShowing(names, "saw", 0.9f), 0.625f, 0.002f);
    EXPECT_EQ(valueShowing(names, "Saw", 0.0f), 0.0f);
    // Nothing shows the text: the guess.
    EXPECT_EQ(valueShowing(names, "Sine", 0.4f), 0.4f);
    EXPECT_EQ(valueShowing(falling, "7 kHz", 0.4f), 0.4f);
}

} // namespace
} // namespace ZORV_TEST_FILE
