// Zero-crossing search: the three crossing types, search ranges in both directions, the
// nearest-crossing rule (ties go forward) and snapping a list of positions.

#include <gtest/gtest.h>

#include <vector>

#include "engine/modules/sampledata/SampleDataSourceZeroCrossing.h"
#include "framework/core/SampleProvider.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

class VectorProvider : public Halvern::SampleProvider {
public:
    explicit VectorProvider(std::vector<float> v) : values(std::move(v)) {}
    uint64_t getLength() override { return values.size(); }
    float getSample(uint64_t index) override { return index < values.size() ? values[index] : 0.0f; }

    std::vector<float> values;
};

TEST(ZeroCrossing, TypesMatchRisingFallingOrEither) {
    // Rising through an exact zero at pair (1, 2), then positive to the end.
    VectorProvider rising({-0.5f, -0.1f, 0.0f, 0.3f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.0f});
    const struct {
        int type;
        bool found;
    } cases[] = {{0, true}, {1, false}, {2, true}, {3, false}, {-1, false}};
    for (const auto& c : cases) {
        int64_t position = 1;
        EXPECT_EQ(Dvk::findZeroCrossing(rising, position, 100, true, c.type), c.found) << c.type;
        EXPECT_EQ(position, 1) << c.type;
    }
    VectorProvider falling({0.5f, 0.2f, -0.2f, -0.5f});
    EXPECT_TRUE(Dvk::isZeroCrossing(falling, 1, 1));
    EXPECT_FALSE(Dvk::isZeroCrossing(falling, 1, 0));
    EXPECT_TRUE(Dvk::isZeroCrossing(falling, 1, 2));
}

// Positive everywhere except for sign changes at the given pairs (f, f + 1).
VectorProvider crossingsAt(std::initializer_list<int> pairs, size_t length = 40) {
    std::vector<float> v(length, 1.0f);
    for (int f : pairs)
        for (size_t i = static_cast<size_t>(f) + 1; i < length; ++i)
            v[i] = -v[i];
    return VectorProvider(std::move(v));
}

TEST(ZeroCrossing, RangesBoundTheSearchInBothDirections) {
    VectorProvider p = crossingsAt({5});
    const struct {
        int64_t from, range;
        bool forward, found;
    } cases[] = {
        {0, 5, true, false},   // tests pairs up to (3, 4)
        {0, 7, true, true},    // reaches pair (5, 6)
        {9, 5, false, false},  // tests f = 9 .. 6 (above position - range + 1)
        {9, 6, false, true},   // reaches f = 5
        {5, 0, true, false},   // no room: position >= limit
        {6, 10, false, true},  // range beyond the start: down to f = 2
    };
    for (const auto& c : cases) {
        int64_t position = c.from;
        EXPECT_EQ(Dvk::findZeroCrossing(p, position, c.range, c.forward, 2), c.found)
            << c.from << " " << c.range << " " << c.forward;
        EXPECT_EQ(position, c.found ? 5 : c.from);
    }
    // The last pair of the provider is outside the forward search; negative positions find
    // nothing.
    VectorProvider last = crossingsAt({38});
    int64_t position = 30;
    EXPECT_FALSE(Dvk::findZeroCrossing(last, position, 100, true, 2));
    position = -4;
    EXPECT_FALSE(Dvk::findZeroCrossing(p, position, 100, true, 2));
    EXPECT_FALSE(Dvk::findZeroCrossing(p, position, 100, false, 2));
    EXPECT_EQ(position, -4);
}

TEST(ZeroCrossing, NearestPrefersForwardOnTiesAndSnapsLists) {
    VectorProvider tie = crossingsAt({7, 13});
    int64_t position = 10;
    ASSERT_TRUE(Dvk::findNearestZeroCrossing(tie, position, 100, 2));
    EXPECT_EQ(position, 13);

    VectorProvider closerBehind = crossingsAt({8, 13});
    position = 10;
    ASSERT_TRUE(Dvk::findNearestZeroCrossing(closerBehind, position, 100, 2));
    EXPECT_EQ(position, 8);

    VectorProvider onlyAhead = crossingsAt({20});
    position = 10;
    ASSERT_TRUE(Dvk::findNearestZeroCrossing(onlyAhead, position, 100, 2));
    EXPECT_EQ(position, 20);

    VectorProvider none({1.0f, 1.0f, 1.0f, 1.0f, 1.0f, 1.0f});
    position = 2;
    EXPECT_FALSE(Dvk::findNearestZeroCrossing(none, position, 100, 2));
    EXPECT_EQ(position, 2);

    std::vector<int64_t> positions = {3, 10, 16, 30};
    Dvk::snapToZeroCrossings(tie, positions, 2);
    EXPECT_EQ(positions, (std::vector<int64_t>{7, 13, 13, 13}));
}

} // namespace

} // namespace ZORV_TEST_FILE
