/*
 * Pins down which words of two filter state records init writes, and with what values. Each test
 * fills a record with a sentinel pattern, runs init over it, then reads the words back by index as
 * floats or integers; a word still holding the sentinel is one init left alone. The first test
 * also seeds the random generator before init and again afterwards, so that it can replay the same
 * draws and compare them.
 */
#include "dsp/core/helpers/FilterStateRecords.h"

#include "dsp/core/base/Q6Random.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <set>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

constexpr uint32_t kSentinel = 0xA5A5A5A5u;

} // namespace

TEST(FilterStateRecordsTest, AnalogFilterStageInit) {
    AnalogFilterStage record;
    record.words.fill(kSentinel);
    fastRandomSetState(4321u);
    AnalogFilterStage::init(record);
    for (size_t i = 0; i < 33; ++i)
        EXPECT_EQ(0u, record.words[i]) << i;
    EXPECT_EQ(-3.0f, record.floatAt(33));
    for (const size_t kept : {34, 35, 36, 38})
        EXPECT_EQ(kSentinel, record.words[kept]) << kept;
    EXPECT_EQ(0.0f, record.floatAt(37));
    EXPECT_EQ(1.0f, record.floatAt(39));
    // The 64-bit integer takes words 40 and 41, so the next float sits at 42.
    EXPECT_EQ(6, record.int64At(40));
    EXPECT_EQ(1.0f, record.floatAt(42));
    // 15-bit values from the library's per-thread generator (no lock on the audio thread).
    fastRandomSetState(4321u);
    for (size_t i = 43; i < 49; ++i) {
        // The draws must be replayed in word order, one per word, or the two sequences drift
        // apart. The mask keeps 15 bits: a draw of 0.5 gives 16384 and so 0.5 again, while a draw
        // of 1.0 would give 32768, wrap to 0 and stay below 1.
        const auto bits = static_cast<int32_t>(fastRandomUnipolar() * 32768.0f) & 0x7FFF;
        const float expected = static_cast<float>(bits) / 32768.0f;
        EXPECT_EQ(expected, record.floatAt(i)) << i;
        EXPECT_GE(record.floatAt(i), 0.0f);
        EXPECT_LT(record.floatAt(i), 1.0f);
    }
    for (const size_t start : {49, 56}) {
        for (size_t i = 0; i < 6; ++i)
            EXPECT_EQ(0.707f, record.floatAt(start + i));
        EXPECT_EQ(1.0f, record.floatAt(start + 6));
    }
}

TEST(FilterStateRecordsTest, SaturationFilterStateInit) {
    SaturationFilterState record;
    record.words.fill(kSentinel);
    SaturationFilterState::init(record);
    std::set<size_t> written;
    // Notes each checked index, so the closing loop can demand the sentinel everywhere else.
    const auto expectFloat = [&](size_t i, float v) {
        EXPECT_EQ(v, record.floatAt(i)) << "word " << i;
        written.insert(i);
    };
    EXPECT_EQ(-1, record.int32At(12));
    EXPECT_EQ(-1, record.int32At(14));
    written.insert({12, 14});
    const float head[] = {0.0f, 0.0f, 0.01f, 0.0f, 44100.0f, 1.0f / 44100.0f};
    const size_t headAt[] = {13, 15, 16, 17, 18, 19};
    for (size_t i = 0; i < 6; ++i)
        expectFloat(headAt[i], head[i]);
    for (size_t i = 20; i < 31; ++i)
        expectFloat(i, i == 22 ? 0.25f : 0.0f);
    expectFloat(31, 1e-10f);
    expectFloat(32, 0.0f);
    expectFloat(33, 0.0f);
    const float middle[] = {0.0f, 0.0f, 0.001f, 0.0f, 0.01f, 0.01f, 200.0f / 44100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < 12; ++i)
        expectFloat(35 + i, middle[i]);
    for (size_t i = 0; i < 20; ++i) {
        float v = 0.0f;
        if (i == 8) v = 0.9971586f;
        if (i == 9) v = 0.9943172f;
        if (i == 12) v = 0.0475355f;
        if (i == 13) v = 0.904929f;
        if (i == 16) v = 0.9790727f;
        if (i == 17) v = 0.9581454f;
        expectFloat(47 + i, v);
    }
    expectFloat(67, 0.0f);
    for (size_t i = 0; i < record.words.size(); ++i) {
        if (!written.count(i)) {
            EXPECT_EQ(kSentinel, record.words[i]) << "word " << i << " should be left";
        }
    }
    // 2 integers and 6 + 11 + 3 + 12 + 20 + 1 floats. The set drops repeats, so an index checked
    // twice would leave the total short.
    EXPECT_EQ(55u, written.size());
}

} // namespace ZORV_TEST_FILE
