// Tap reads of a wrapped power-of-two table for four positions at once: the one-load-per-position
// path inside the table and the masked path near its ends give exactly the masked reads.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "dsp/core/kernels/TableTaps.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {
namespace {

using Halvern::Dsp::FloatLanes;
using Halvern::Dsp::IntLanes;

template <int First, int Count>
void expectMaskedReads(const std::vector<float>& table, IntLanes i) {
    const auto mask = static_cast<int32_t>(table.size() - 1);
    FloatLanes taps[Count];
    Halvern::Dsp::readTableTaps<First, Count>(table.data(), mask, i, taps);
    for (int k = 0; k < Count; ++k)
        for (int s = 0; s < 4; ++s)
            ASSERT_EQ(taps[k][s], table[static_cast<size_t>((i[s] + First + k) & mask)])
                << "first " << First << " count " << Count << " tap " << k << " lane " << s << " index " << i[s];
}

TEST(TableTaps, EveryTapIsTheMaskedSample) {
    // Index sets inside the table, touching either end, and mixed (one lane wrapping).
    const IntLanes cases[] = {{5, 9, 20, 7}, {0, 1, 2, 3}, {31, 30, 29, 28}, {2, 16, 31, 4}, {12, 12, 12, 12}};
    for (size_t size : {size_t{8}, size_t{32}}) {
        std::vector<float> table(size);
        for (size_t n = 0; n < size; ++n)
            table[n] = static_cast<float>(n) * 0.5f - 3.0f;
        for (IntLanes i : cases) {
            const IntLanes in = i & static_cast<int32_t>(size - 1);
            expectMaskedReads<0, 1>(table, in);
            expectMaskedReads<0, 2>(table, in);
            expectMaskedReads<-1, 4>(table, in);
            expectMaskedReads<-2, 6>(table, in);
        }
    }
    // A table shorter than one load reads every tap through the mask.
    const std::vector<float> tiny{1.0f, -2.0f};
    expectMaskedReads<-1, 4>(tiny, IntLanes{0, 1, 1, 0});
}

TEST(TableTaps, TransposeTurnsRowsIntoColumns) {
    FloatLanes a{0, 1, 2, 3}, b{4, 5, 6, 7}, c{8, 9, 10, 11}, d{12, 13, 14, 15};
    Halvern::Dsp::transposeLanes(a, b, c, d);
    const FloatLanes columns[4] = {a, b, c, d};
    for (int k = 0; k < 4; ++k)
        for (int s = 0; s < 4; ++s)
            EXPECT_EQ(columns[k][s], static_cast<float>(4 * s + k));
}

} // namespace
} // namespace ZORV_TEST_FILE
