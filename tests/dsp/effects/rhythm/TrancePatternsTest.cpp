/*
 * Exercises the trance gate's pattern records through its numbered properties: writing, resetting
 * and marking slots as edited, choosing the current pattern, the built-in data, and the groove
 * length taken from the bar. Each test builds its own rig, so edits and the change counter start
 * fresh. The tests write with setProperty or move the pattern parameter, then read the result back
 * through two helpers, one for whole records and one for integers. Comparing a slot's two ids
 * tells whether it counts as edited.
 */
#include "dsp/effects/rhythm/TranceGate.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;

using PatternRig = LibraryEffectRig<TranceGate>;

// Property ids: 13 + slot writes (and, once edited, reads) a record, 50 + slot reads any record.
constexpr uint64_t kWrite = 13;
// With slots 0 to 31, writes take ids 13 to 44 and reads 50 to 81. Between them lie 47 (the change
// counter, written '/' below), 48 (the current pattern's step count, '0') and 49.
constexpr uint64_t kRead = 50;

// An empty result means the property gave no data, which is how the tests recognise a slot that is
// not edited when they read it through its write id.
std::vector<uint8_t> readRecord(TranceGate& gate, uint64_t id) {
    int64_t size = 0;
    const auto* data = static_cast<const uint8_t*>(gate.getProperty(id, size));
    if (data == nullptr)
        return {};
    EXPECT_EQ(kTrancePatternSize, size);
    return std::vector<uint8_t>(data, data + size);
}

// Missing data yields 0 after a failed size check, so the caller goes on without reading through
// null.
int32_t readInt(TranceGate& gate, uint64_t id) {
    int64_t size = 0;
    const void* data = gate.getProperty(id, size);
    EXPECT_EQ(4, size);
    int32_t value = 0;
    if (data != nullptr)
        std::memcpy(&value, data, sizeof value);
    return value;
}

TEST(TrancePatternRecords, ValidRecordsReplaceASlotAndOthersAreRefused) {
    struct Case {
        const char* name;
        size_t size;
        uint8_t count;
        bool accepted;
    };
    const Case cases[] = {
        {"step count 0", 161, 0, false}, {"step count 33", 161, 33, false}, {"162 bytes", 162, 8, false},
        {"two bytes", 2, 5, true},       {"a whole record", 161, 32, true}, {"a partial record", 40, 1, true},
    };
    for (const Case& c : cases) {
        // A new rig for each case: an accepted record would leave the slot edited, and the next
        // refused case would then read back a record where it expects none.
        PatternRig rig;
        TranceGate& gate = rig.effect;
        const std::vector<uint8_t> before = readRecord(gate, kRead + 3);
        const int32_t counter = readInt(gate, '/');
        std::vector<uint8_t> record(c.size, 9);
        record[0] = c.count;
        EXPECT_EQ(c.accepted, gate.setProperty(kWrite + 3, record.data(), static_cast<int64_t>(c.size))) << c.name;
        EXPECT_EQ(counter + (c.accepted ? 1 : 0), readInt(gate, '/')) << c.name;
        // A short record overwrites only its own bytes; the rest keep their old values. The
        // 40-byte case covers the count, seven whole steps and four bytes of the eighth, so a
        // write need not end on a step boundary.
        std::vector<uint8_t> expected = before;
        if (c.accepted)
            std::copy(record.begin(), record.end(), expected.begin());
        EXPECT_EQ(expected, readRecord(gate, kRead + 3)) << c.name;
        // The edited record reads back through its own slot id; an unedited one does not.
        EXPECT_EQ(c.accepted ? expected : std::vector<uint8_t>{}, readRecord(gate, kWrite + 3)) << c.name;
    }
}

TEST(TrancePatternRecords, OneByteResetsTheSlotToSixteenNeutralSteps) {
    PatternRig rig;
    TranceGate& gate = rig.effect;
    std::vector<uint8_t> record(161, 140);
    record[0] = 7;
    ASSERT_TRUE(gate.setProperty(kWrite + 20, record.data(), 161));
    // 12 would be a valid step count, yet as a lone byte it is not stored: the slot ends up with
    // 16 steps.
    const uint8_t one = 12;
    EXPECT_TRUE(gate.setProperty(kWrite + 20, &one, 1));
    std::vector<uint8_t> neutral(161, 75);
    neutral[0] = 16;
    EXPECT_EQ(neutral, readRecord(gate, kRead + 20));
    EXPECT_TRUE(readRecord(gate, kWrite + 20).empty());
    // 'PTCC' brings the built-in "Trance 1" back.
    EXPECT_TRUE(gate.setProperty(static_cast<uint64_t>(fourCharCode("PTCC")), nullptr, 0));
    const std::vector<uint8_t> builtIn(builtInTrancePattern(20).begin(), builtInTrancePattern(20).end());
    EXPECT_EQ(builtIn, readRecord(gate, kRead + 20));
}

TEST(TrancePatternRecords, StepCountAndEditedFlagOfTheCurrentPattern) {
    PatternRig rig;
    TranceGate& gate = rig.effect;
    rig.set(TranceGate::kPattern, 8.0f / 31.0f);
    EXPECT_EQ(8, gate.currentPattern());
    EXPECT_EQ(4, readInt(gate, '0')); // "LL/RR Pan" plays 4 of its 16 steps
    const uint8_t tooMany = 33, eight = 8;
    EXPECT_FALSE(gate.setProperty(48, &tooMany, 1));
    EXPECT_EQ(4, readInt(gate, '0'));
    // The refused count must not have marked the pattern edited either.
    EXPECT_TRUE(readRecord(gate, kWrite + 8).empty());
    EXPECT_TRUE(gate.setProperty(48, &eight, 1));
    EXPECT_EQ(8, readInt(gate, '0'));
    EXPECT_EQ(8, readRecord(gate, kWrite + 8)[0]);
    // Property 49 marks a pattern edited without changing it.
    rig.set(TranceGate::kPattern, 2.0f / 31.0f);
    // Taken after the pattern choice, because that choice raises the counter too.
    const int32_t counter = readInt(gate, '/');
    EXPECT_TRUE(gate.setProperty(49, nullptr, 0));
    EXPECT_EQ(counter + 1, readInt(gate, '/'));
    EXPECT_EQ(readRecord(gate, kRead + 2), readRecord(gate, kWrite + 2));
}

TEST(TrancePatternRecords, ChoosingAPatternCountsAsAChangeOnlyWhenItChanges) {
    PatternRig rig;
    TranceGate& gate = rig.effect;
    const int32_t counter = readInt(gate, '/');
    // 0.01 * 31 = 0.31, short of index 1.
    rig.set(TranceGate::kPattern, 0.01f); // still pattern 1
    EXPECT_EQ(counter, readInt(gate, '/'));
    rig.set(TranceGate::kPattern, 1.0f);
    EXPECT_EQ(31, gate.currentPattern());
    EXPECT_EQ(counter + 1, readInt(gate, '/'));
    const xrParameterType& names = *gate.getParameterInfo(TranceGate::kPattern)->type;
    const std::pair<float, const char*> shown[] = {{0.0f, "Straight"}, {7.0f / 31.0f, "L/R Pan"}, {1.0f, "Tech 6"}};
    for (const auto& [value, name] : shown) {
        char text[32] = {};
        names.valueText(text, sizeof text, value);
        EXPECT_STREQ(name, text);
    }
}

// A few built-in records byte for byte: (slot, step, gate, cutoff, resonance, level, pan).
TEST(TrancePatternRecords, BuiltInPatterns) {
    struct Case {
        int slot, count, step;
        uint8_t bytes[5];
    };
    const Case cases[] = {
        {0, 16, 15, {75, 75, 75, 75, 75}},    // "Straight"
        {5, 16, 0, {75, 75, 75, 0, 75}},      // "Offbeats"
        {5, 16, 1, {75, 75, 75, 75, 75}},     //
        {8, 4, 7, {75, 75, 0, 75, 150}},      // "LL/RR Pan": data beyond its 4 steps
        {14, 28, 27, {104, 56, 75, 144, 75}}, // "Random"
        {14, 28, 28, {75, 75, 75, 75, 75}},   //   past its last step
        {15, 8, 2, {150, 150, 150, 96, 104}}, // "Keyed 1"
        {18, 12, 6, {150, 75, 112, 120, 40}}, // "12-Step"
        {27, 16, 1, {0, 56, 0, 0, 0}},        // "Tech 2"
        {31, 16, 15, {32, 96, 75, 75, 75}},   // "Tech 6"
    };
    PatternRig rig;
    for (const Case& c : cases) {
        const std::vector<uint8_t> record = readRecord(rig.effect, kRead + static_cast<uint64_t>(c.slot));
        // Fatal on a wrong size, since the checks below index into the record.
        ASSERT_EQ(161u, record.size());
        EXPECT_EQ(c.count, record[0]) << c.slot;
        // A record is the step count followed by 32 steps of five bytes, so field f of a step sits
        // at 1 + 5 * step + f. Step 27 of slot 14 occupies bytes 136 to 140.
        for (size_t f = 0; f < 5; ++f)
            EXPECT_EQ(c.bytes[f], record[1 + 5 * static_cast<size_t>(c.step) + f]) << c.slot << " step " << c.step;
    }
}

TEST(TrancePatternRecords, BeatsPerBarAreReadAgainOnFlag0x40Only) {
    PatternRig rig;
    EXPECT_EQ(16, rig.effect.grooveSteps());
    // Changing the stream alone has no effect on the groove; the effect keeps its own value until
    // an update carries the right flag. Four steps go to a beat, so 3 beats give 12.
    rig.stream.beatsPerBar = 3.0;
    rig.effect.update(0x20, 0.0);
    EXPECT_EQ(16, rig.effect.grooveSteps());
    rig.effect.update(TranceGate::kBeatsPerBarChanged, 0.0);
    EXPECT_EQ(12, rig.effect.grooveSteps());
    // A bar length that is no number keeps four beats.
    rig.stream.beatsPerBar = std::nan("");
    // The groove was at 12 before this update, so 16 shows a fall back to four beats and not the
    // previous bar length kept.
    rig.effect.update(TranceGate::kBeatsPerBarChanged, 0.0);
    EXPECT_EQ(16, rig.effect.grooveSteps());
}

} // namespace ZORV_TEST_FILE
