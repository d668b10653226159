// The display form of the sample display adapter: one peak per column with zoom and offset,
// forwarding to a source it does not own.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

#include "framework/core/SampleDisplayAdapter.h"
#include "framework/core/SampleChannelProvider.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

// A source with fixed samples that reads as 0 past its end and counts its updates, so a test can
// tell whether a recompute reached it.
class Values : public Halvern::SampleProvider {
public:
    explicit Values(std::vector<float> v) : values(std::move(v)) {}
    uint64_t getLength() override { return values.size(); }
    float getSample(uint64_t i) override { return i < values.size() ? values[i] : 0.0f; }
    void update() override {
        // Counted before the base update, so whatever that sets off already sees the new number.
        ++updates;
        SampleProvider::update();
    }
    std::vector<float> values;
    int updates = 0;
};

TEST(SampleDisplayAdapter, DisplayFormShowsOnePeakPerColumnWithZoomAndOffset) {
    Values source({0.1f, -0.8f, 0.3f, 0.2f, 0.0f, 0.6f});
    Halvern::SampleDisplayAdapter adapter(&source, 3);
    EXPECT_EQ(adapter.getLength(), 3u);
    // At zoom 2 each column covers two samples: (0.1, -0.8), (0.3, 0.2) and (0.0, 0.6). The peak
    // is the value of largest magnitude with its sign kept, hence -0.8 and not 0.1.
    adapter.setZoom(2.0f);
    EXPECT_FLOAT_EQ(adapter.getSample(0), -0.8f);
    EXPECT_FLOAT_EQ(adapter.getSample(1), 0.3f);
    EXPECT_FLOAT_EQ(adapter.getSample(2), 0.6f);
    // In this mode a column shows its first sample, and the setting is passed on to the source.
    adapter.setPeakMode(0);
    EXPECT_FLOAT_EQ(adapter.getSample(0), 0.1f);
    EXPECT_EQ(source.getPeakMode(), 0);

    // The offset counts columns, not samples: at zoom 2 an offset of 1 starts at sample 2, which
    // is 0.3.
    adapter.setOffset(1);
    EXPECT_FLOAT_EQ(adapter.getSample(0), 0.3f);
    adapter.setOffset(-1); // data shifted right: the first column lies before it
    EXPECT_EQ(adapter.getSample(0), 0.0f);
    EXPECT_FLOAT_EQ(adapter.getSample(1), 0.1f);

    // NaN is worth its own case because it compares false with everything, so a plain "zero or
    // less" test would let it through.
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()}) {
        adapter.setZoom(bad);
        EXPECT_EQ(adapter.getZoom(), 2.0f);
    }
    adapter.setSource(nullptr);
    EXPECT_EQ(adapter.getSample(1), 0.0f);
}

// The channels are interleaved, so channel 1 of 2 holds 1, 3, 5, 7 and its sample 2 is 5.
TEST(SampleDisplayAdapter, ForwardsTheChannelChoiceThroughAChannelReader) {
    Values source({0, 1, 2, 3, 4, 5, 6, 7});
    Halvern::SampleChannelProvider channels(&source, 2);
    Halvern::SampleDisplayAdapter adapter(&channels, 4);
    EXPECT_EQ(adapter.getNumChannels(), 2);
    adapter.setChannel(1);
    EXPECT_EQ(adapter.getChannel(), 1);
    EXPECT_EQ(adapter.getSample(2), 5.0f);
}

// A display's version change recomputes the source behind the adapter, in both forms, before
// the adapter's own change callback runs.
TEST(SampleDisplayAdapter, AVersionChangeRecomputesTheSourceItShows) {
    Values shown({0.5f});
    Halvern::SampleDisplayAdapter display(&shown, 4);
    int callbacks = 0;
    display.setChangeCallback([&](Halvern::SampleProvider&) {
        EXPECT_EQ(shown.updates, 1) << "the source recomputes first";
        ++callbacks;
    });
    EXPECT_TRUE(display.setVersion(display.getVersion() + 1));
    EXPECT_EQ(shown.updates, 1);
    EXPECT_EQ(callbacks, 1);
    // Setting the version it already has returns false and must not recompute the source again.
    EXPECT_FALSE(display.setVersion(display.getVersion()));
    EXPECT_EQ(shown.updates, 1);

    auto owned = std::make_unique<Values>(std::vector<float>{0.1f, 0.2f});
    // Ownership moves into the adapter below, so this plain pointer is valid only while that
    // adapter lives.
    Values* inner = owned.get();
    Halvern::SampleDisplayAdapter owning(std::move(owned), 2, 1.0f);
    owning.update();
    EXPECT_EQ(inner->updates, 1);
}

} // namespace

} // namespace ZORV_TEST_FILE
