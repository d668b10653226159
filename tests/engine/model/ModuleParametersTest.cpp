// The parameter tables: a kind's table over its base's (lookup, count, redefinition), the shared
// control types' texts, ranges and parsing, and a module answering every query from its table.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "EffectTestKinds.h"
#include "engine/model/ModuleParameters.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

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

} // namespace
} // namespace zorv::test
