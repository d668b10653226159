// The parameter tables: a kind's table over its base's (lookup, count, redefinition), the shared
// control types' texts, ranges and parsing, and a module answering every query from its table.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "EffectTestKinds.h"
#include "engine/model/ModuleParameters.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

float squareSeconds(float v) noexcept { return v * v; }
float kiloHertz(float v) noexcept { return v * 2000.0f; }
float gainDb(float v) noexcept { return v * 12.0f - 6.0f; }
float floored(float v) noexcept { return v * 3.0f; }

std::string doubled(const Halvern::InternalPlugin& /*owner*/, float v) {
    return std::to_string(static_cast<int>(v * 200.0f));
}
std::pair<float, float> doubledRange(const Halvern::InternalPlugin& /*owner*/) { return {0.0f, 200.0f}; }

constexpr std::string_view kModes[] = {"A", "B", "C", "D"};

constexpr Dvk::ParameterSpec kSpecs[] = {
    Dvk::ParameterSpec::percent("Amount", 0.25f).shortened("Amt"),                  // 5
    Dvk::ParameterSpec::percent("Width", 0.5f).bipolarValue(),                      // 6
    Dvk::ParameterSpec::onOff("Sync").toggle(),                                      // 7
    Dvk::ParameterSpec::balance("Pan"),                                              // 8
    Dvk::ParameterSpec::time("Decay", 0.5f, &squareSeconds),                         // 9
    Dvk::ParameterSpec::frequency("Cutoff", 0.5f, &kiloHertz),                       // 10
    Dvk::ParameterSpec::decibels("Gain", 0.5f, &gainDb).shownRange(-6.0f, 6.0f),     // 11
    Dvk::ParameterSpec::choice("Mode", 0.0f, kModes).stepped(4),                     // 12
    Dvk::ParameterSpec::choice("Floor", 0.0f, kModes, &floored),                     // 13
    Dvk::ParameterSpec::custom("Twice", 0.0f, &doubled).shownRange(&doubledRange),   // 14
};

// An effect kind whose own parameters (5 .. 14) cover every control type.
class TableEffect : public GainTestEffect {
public:
    using GainTestEffect::GainTestEffect;
    static const Dvk::ParameterTable kParameterTable;
    const Dvk::ParameterTable& getParameterTable() const override { return kParameterTable; }
};
const Dvk::ParameterTable TableEffect::kParameterTable =
    Dvk::ParameterTable::of(Dvk::DvkEffect::kNumEffectParameters, kSpecs, &Dvk::DvkEffect::kParameterTable);

// Redefines one index of the table above.
constexpr Dvk::ParameterSpec kOverride[] = {Dvk::ParameterSpec::percent("Width!", 0.75f)};
constexpr Dvk::ParameterTable kRedefined = Dvk::ParameterTable::of(6, kOverride, &TableEffect::kParameterTable);

TEST(ModuleParameters, TablesChainToTheirBase) {
    const Dvk::ParameterTable& table = TableEffect::kParameterTable;
    EXPECT_EQ(table.size(), 15);
    EXPECT_EQ(table.find(0)->name, "Bypass");      // module base
    EXPECT_EQ(table.find(3)->name, "Dry/Wet");     // effect base
    EXPECT_EQ(table.find(14)->name, "Twice");      // own
    EXPECT_EQ(table.find(15), nullptr);
    EXPECT_EQ(table.find(-1), nullptr);
    // A redefinition keeps the count of the chain and answers its own spec first.
    EXPECT_EQ(kRedefined.size(), 15);
    EXPECT_EQ(kRedefined.find(6)->name, "Width!");
    EXPECT_EQ(kRedefined.find(7)->name, "Sync");
}

TEST(ModuleParameters, ModuleAnswersEveryQueryFromItsTable) {
    FakeInstrument instrument;
    TableEffect effect(&instrument, "T");
    EXPECT_EQ(effect.getNumParameters(), 15);
    EXPECT_EQ(effect.getParameterName(5), "Amount");
    EXPECT_EQ(effect.getParameterShortName(5), "Amt");
    EXPECT_EQ(effect.getParameterShortName(6), "Width");
    EXPECT_EQ(effect.getParameterName(15), "");
    EXPECT_FLOAT_EQ(effect.getParameterDefault(5), 0.25f);
    EXPECT_FLOAT_EQ(effect.getParameterDefault(3), 1.0f);
    EXPECT_TRUE(effect.isParameterBipolar(6));
    EXPECT_TRUE(effect.isParameterBipolar(8));
    EXPECT_FALSE(effect.isParameterBipolar(5));
    EXPECT_EQ(effect.getParameterType(7), Dvk::DvkPlugin::kSwitch);
    EXPECT_EQ(effect.getParameterNumSteps(7), 2);
    EXPECT_EQ(effect.getParameterNumSteps(12), 4);
    EXPECT_EQ(effect.getParameterNumSteps(5), 0);
    EXPECT_EQ(effect.getParameterType(0), Dvk::DvkPlugin::kSwitch);
    EXPECT_EQ(effect.getParameterDisplay(0, 0.0f), "ON");  // bypassed
    EXPECT_EQ(effect.getParameterDisplay(0, 1.0f), "OFF");
}

TEST(ModuleParameters, ControlTypeTexts) {
    FakeInstrument instrument;
    TableEffect effect(&instrument, "T");
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case { int32_t index; float value; const char* text; };
    const Case cases[] = {
        {5, 0.25f, "25 %"},     {6, 0.25f, "-50 %"},     {7, 0.5f, "OFF"},       {7, 0.51f, "ON"},
        {8, 0.0f, "L"},         {8, 0.5f, "C"},          {8, 0.3f, "70:30"},     {8, 0.125f, "88:12"},
        {9, 0.1f, "10.0 ms"},   {9, 0.5f, "250 ms"},     {9, 1.0f, "1.00 s"},    {10, 0.22f, "440 Hz"},
        {10, 0.5f, "1.00 kHz"}, {11, 0.25f, "-3.0 dB"},  {12, 0.0f, "A"},        {12, 0.49f, "B"},
        {12, 0.5f, "C"},        {12, 1.0f, "D"},         {12, -1.0f, "A"},       {12, 7.0f, "D"},
        {12, nan, "A"},         {13, 0.5f, "B"},         {13, 0.99f, "C"},       {13, 1.0f, "D"},
        {14, 0.5f, "100"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(effect.getParameterDisplay(c.index, c.value), c.text) << c.index << " at " << c.value;
}

TEST(ModuleParameters, TypedNumbersParseOverTheShownRange) {
    FakeInstrument instrument;
    TableEffect effect(&instrument, "T");
    EXPECT_FLOAT_EQ(effect.parseParameterText(5, "40"), 0.4f);      // default 0 .. 100
    EXPECT_FLOAT_EQ(effect.parseParameterText(11, "3"), 0.75f);     // -6 .. 6
    EXPECT_FLOAT_EQ(effect.parseParameterText(14, "50"), 0.25f);    // range function
    const auto [low, high] = effect.getParameterRange(14);
    EXPECT_EQ(low, 0.0f);
    EXPECT_EQ(high, 200.0f);
}

// What a person types for each control type: the type's own texts in any letter case, and the
// same quantity in another unit of its dimension. `value` NaN: a flat region, the text decides.
TEST(ModuleParameters, TypedTextsOfEveryControlType) {
    FakeInstrument instrument;
    TableEffect effect(&instrument, "T");
    const float flat = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        int32_t index;
        const char* typed;
        float value;
        const char* shown;
    };
    const Case cases[] = {
        // bypassed
        {0, "ON", 0.0f, "ON"},
        {0, "off", 1.0f, "OFF"},
        // percent
        {5, "25 %", 0.25f, "25 %"},
        {5, "25", 0.25f, "25 %"},
        // bipolar percent
        {6, "-50 %", 0.25f, "-50 %"},
        {6, "50%", 0.75f, "50 %"},
        {6, "-100 %", 0.0f, "-100 %"},
        // on/off
        {7, "on", 1.0f, "ON"},
        {7, "On", 1.0f, "ON"},
        {7, "ON", 1.0f, "ON"},
        {7, "off", 0.0f, "OFF"},
        {7, "OFF", 0.0f, "OFF"},
        // balance
        {8, "L", 0.0f, "L"},
        {8, "c", 0.5f, "C"},
        {8, "R", 1.0f, "R"},
        {8, "70:30", 0.3f, "70:30"},
        // time (v * v seconds)
        {9, "250 ms", 0.5f, "250 ms"},
        {9, "0.25 s", 0.5f, "250 ms"},
        {9, "1 s", 1.0f, "1.00 s"},
        {9, "10.0 ms", 0.1f, "10.0 ms"},
        {9, "0.01 S", 0.1f, "10.0 ms"},
        // frequency (2000 v Hz)
        {10, "1 kHz", 0.5f, "1.00 kHz"},
        {10, "1.00 kHz", 0.5f, "1.00 kHz"},
        {10, "500 Hz", 0.25f, "500 Hz"},
        {10, "440 hz", 0.22f, "440 Hz"},
        {10, "0.44 kHz", 0.22f, "440 Hz"},
        {10, "3 kHz", 1.0f, "2.00 kHz"},
        // decibels (12 v - 6, shown over -6 .. 6)
        {11, "-6 dB", 0.0f, "-6.0 dB"},
        {11, "-3.0 dB", 0.25f, "-3.0 dB"},
        {11, "3", 0.75f, "3.0 dB"},
        {11, "-oo", 0.0f, "-6.0 dB"},
        // choice
        {12, "c", flat, "C"},
        {12, "D", 1.0f, "D"},
        {12, "a", 0.0f, "A"},
        // choice through a map
        {13, "b", flat, "B"},
        {13, "C", flat, "C"},
        {13, "d", 1.0f, "D"},
        // custom, a plain number over its range
        {14, "100", 0.5f, "100"},
    };
    for (const Case& c : cases) {
        const float value = effect.parseParameterText(c.index, c.typed);
        EXPECT_EQ(effect.getParameterDisplay(c.index, value), c.shown) << c.index << " \"" << c.typed << "\"";
        if (!std::isnan(c.value)) {
            EXPECT_NEAR(value, c.value, 1e-4f) << c.index << " \"" << c.typed << "\"";
        }
    }
    // The inverse of a map is exact to the float and allocation-free (audio-thread safe).
    float inverse = 0.0f, beyond = 0.0f;
    {
        ScopedAllocationCounter counter;
        inverse = Dvk::ParameterTexts::inverseMap(&kiloHertz, 1000.0f);
        beyond = Dvk::ParameterTexts::inverseMap(&gainDb, 100.0f);
        EXPECT_EQ(counter.count(), 0u);
    }
    EXPECT_FLOAT_EQ(inverse, 0.5f);
    EXPECT_FLOAT_EQ(beyond, 1.0f);
}

// Every text a control type shows reads back to a value showing it, at any value (not only on
// a grid): the fine texts of a frequency ("1.23 kHz") and a time included.
TEST(ModuleParameters, ShownTextsReadBackAtAnyValue) {
    FakeInstrument instrument;
    TableEffect effect(&instrument, "T");
    for (int32_t index = 5; index <= 14; ++index) {
        for (int k = 0; k <= 200; ++k) {
            const float v = std::min(1.0f, static_cast<float>(k) / 200.0f + 0.0013f * static_cast<float>(k % 3));
            const std::string text = effect.getParameterDisplay(index, v);
            EXPECT_EQ(effect.getParameterDisplay(index, effect.parseParameterText(index, text)), text)
                << index << " at " << v;
        }
    }
}

} // namespace
} // namespace zorv::test
