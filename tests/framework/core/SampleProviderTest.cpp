// Display sample sources: the peak a display point shows in each peak mode, the channel reader
// of interleaved data and the version hand-over.
#include <gtest/gtest.h>

#include <vector>

#include "framework/core/SampleChannelProvider.h"
#include "framework/core/SampleProvider.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

class Values : public Halvern::SampleProvider {
public:
    explicit Values(std::vector<float> v) : values(std::move(v)) {}
    uint64_t getLength() override { return values.size(); }
    float getSample(uint64_t i) override { return i < values.size() ? values[i] : 0.0f; }
    void beginRead() override { ++reads; }
    void update() override { ++updates; }
    std::vector<float> values;
    int reads = 0;
    int updates = 0;
};

TEST(SampleProvider, PeakFollowsThePeakModeAndStartsAbsolute) {
    Values v({0.2f, -0.9f, 0.5f, 0.1f});
    EXPECT_EQ(v.getPeakMode(), 2);
    EXPECT_FLOAT_EQ(v.getPeakSample(0, 4.0f), -0.9f);
    struct Case {
        int32_t mode;
        float expected;
    };
    for (const Case& c : {Case{2, -0.9f}, Case{0, 0.5f}, Case{1, -0.9f}, Case{7, 0.0f}}) {
        v.setPeakMode(c.mode);
        EXPECT_FLOAT_EQ(v.getPeakSample(0, 4.0f), c.expected) << c.mode;
    }
    Values zeros({0.0f, 0.0f, 0.0f});
    for (int32_t mode : {0, 1, 2}) {
        zeros.setPeakMode(mode);
        EXPECT_EQ(zeros.getPeakSample(0, 3.0f), 0.0f) << mode;
    }
    // Below one sample: the larger of the sample and the interpolated end (0.2 .. 0.6 at 0.5).
    Values ramp({0.2f, 0.6f});
    EXPECT_FLOAT_EQ(ramp.getPeakSample(0, 0.5f), 0.4f);
}

TEST(SampleProvider, TheSameVersionTwiceRefreshesOnce) {
    Values v({1.0f});
    EXPECT_TRUE(v.setVersion(3));
    EXPECT_FALSE(v.setVersion(3));
    EXPECT_EQ(v.updates, 1);
}

TEST(SampleChannelProvider, ReadsOneChannelOfInterleavedData) {
    Values source({0, 1, 2, 3, 4, 5, 6, 7});
    Halvern::SampleChannelProvider ch(&source, 2, 1);
    EXPECT_EQ(ch.getLength(), 4u);
    EXPECT_EQ(ch.getSample(2), 5.0f);
    EXPECT_EQ(ch.getSample(4), 0.0f); // past the channel's samples
    ch.setChannel(2);                 // outside the count: refused
    ch.setChannel(-1);
    EXPECT_EQ(ch.getChannel(), 1);
    ch.beginRead();
    EXPECT_EQ(source.reads, 1);
    ch.setPeakMode(0);
    EXPECT_EQ(source.getPeakMode(), 0);

    // A count of 0 reads the single sample at the channel index.
    Halvern::SampleChannelProvider single(&source, 0);
    EXPECT_EQ(single.getLength(), 1u);
    EXPECT_EQ(single.getSample(0), 0.0f);
    EXPECT_EQ(single.getSample(1), 0.0f);

    Halvern::SampleChannelProvider empty;
    EXPECT_EQ(empty.getLength(), 0u);
    EXPECT_EQ(empty.getSample(0), 0.0f);
    empty.beginRead(); // nothing to forward to
}

} // namespace

} // namespace ZORV_TEST_FILE
