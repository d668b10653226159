// The sample preloader: head sizes and contents, sharing per (sample, start frame), release and
// rebuild, the backward-playback start rule, damaged metadata, a head built for a key while the
// previous head of that key is being released, and heads that outlive the table.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "framework/core/Cleanup.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::SampleFile;
using Dvk::SamplePreloader;

class SamplePreloaderTest : public zorv::test::samples::SampleRegistryTest {
protected:
    void TearDown() override {
        SamplePreloader::setBeforeReleaseHook(nullptr);
        if (auto* table = SamplePreloader::existingInstance())
            Halvern::IExecutionner::cleanup(table);
        SampleRegistryTest::TearDown();
    }

    // Sample values name their frame and channel: (f + offset + 100000 x c) x 2^-17, within full
    // scale (louder float values are clamped as they are read) and exact in single precision.
    static float marker(float v) { return v * 0x1p-17f; }

    // A 32-bit float sample of `name` whose value at frame f, channel c is
    // marker(f + offset + 100000 x c).
    void writeSample(const std::string& name, int frames, int channels, float offset = 0.0f) {
        std::vector<float> values;
        for (int f = 0; f < frames; ++f)
            for (int c = 0; c < channels; ++c)
                values.push_back(marker(static_cast<float>(f) + offset + 100000.0f * static_cast<float>(c)));
        folder.write("samples/" + name + ".dvkr", zorv::test::samples::floatBytes(values));
        folder.write("samples/" + name + ".dvks", "{\"P\": \"samples/" + name + ".dvkr\", \"e\": " +
                                                      std::to_string(frames) + ", \"c\": " + std::to_string(channels) +
                                                      ", \"f\": 3, \"d\": 32, \"D\": 32}");
    }

    // Opens the sample's stream and takes its head from `start`.
    SamplePreloader::Ptr preload(const std::string& name, int64_t start) {
        SampleFile file(&content, name + ".dvks");
        EXPECT_TRUE(file.openStream(content.getContentFileSystem()));
        return SamplePreloader::getInstance().getPreloadedData(file, start);
    }

    zorv::test::TempFolder folder;
    zorv::test::samples::FakeContent content{"Pack", folder.path()};
};

TEST_F(SamplePreloaderTest, HeadsHoldAtMost8192FramesFromTheirStart) {
    writeSample("Long", 20000, 2);
    writeSample("Short", 3000, 1);

    const auto fromStart = preload("Long", 0);
    ASSERT_TRUE(fromStart);
    EXPECT_EQ(fromStart->frames.size(), 16384u);
    EXPECT_EQ(fromStart->getNumFrames(), 8192);
    EXPECT_EQ(fromStart->frames[2 * 8191], marker(8191.0f));
    EXPECT_EQ(fromStart->frames[2 * 8191 + 1], marker(108191.0f));

    const auto late = preload("Long", 15000);
    ASSERT_TRUE(late);
    EXPECT_EQ(late->startFrame, 15000);
    EXPECT_EQ(late->frames[0], marker(15000.0f));
    EXPECT_EQ(late->frames[2 * 4999], marker(19999.0f));
    EXPECT_EQ(late->frames[2 * 4999 + 1], marker(119999.0f));
    for (size_t i = 2 * 5000; i < late->frames.size(); ++i)
        ASSERT_EQ(late->frames[i], 0.0f) << i;

    const auto mono = preload("Short", 0);
    ASSERT_TRUE(mono);
    EXPECT_EQ(mono->frames.size(), 3000u);
    EXPECT_EQ(mono->frames[2999], marker(2999.0f));
}

TEST_F(SamplePreloaderTest, HeadsAreSharedPerSampleAndStartFrameUntilTheLastHolderGoes) {
    writeSample("Pad", 10000, 1);
    auto first = preload("Pad", 0);
    auto again = preload("Pad", 0);
    auto other = preload("Pad", 100);
    EXPECT_EQ(first, again);
    EXPECT_NE(first, other);
    const Dvk::SampleMetaData* meta = first->metaData;
    EXPECT_EQ(SamplePreloader::getInstance().findPreloadedData(meta, 0), first);
    EXPECT_EQ(SamplePreloader::getInstance().findPreloadedData(meta, 7), nullptr);
    EXPECT_EQ(SamplePreloader::getInstance().countEntries(), 2u);

    first.reset();
    EXPECT_TRUE(SamplePreloader::getInstance().findPreloadedData(meta, 0)); // still held
    again.reset();
    EXPECT_EQ(SamplePreloader::getInstance().findPreloadedData(meta, 0), nullptr);
    EXPECT_EQ(SamplePreloader::getInstance().countEntries(), 1u);

    // The next request reads the file again.
    writeSample("Pad", 10000, 1, 0.5f);
    const auto rebuilt = preload("Pad", 0);
    ASSERT_TRUE(rebuilt);
    EXPECT_EQ(rebuilt->frames[10], marker(10.5f));
}

TEST_F(SamplePreloaderTest, AHeadBuiltDuringTheReleaseOfTheOldOneStaysFindable) {
    writeSample("Pad", 1000, 1);
    auto old = preload("Pad", 0);
    const Dvk::SampleMetaData* meta = old->metaData;
    const SamplePreloader::PreloadedData* dying = old.get();
    SamplePreloader::Ptr replacement;
    SamplePreloader::setBeforeReleaseHook([&](const SamplePreloader::PreloadedData& head) {
        if (&head == dying && !replacement) // the old head is dying: its key is free again
            replacement = preload("Pad", 0);
    });
    old.reset();
    ASSERT_TRUE(replacement);
    EXPECT_EQ(SamplePreloader::getInstance().findPreloadedData(meta, 0), replacement);
}

TEST_F(SamplePreloaderTest, BackwardPlaybackPreloadsTheFramesBeforeTheEnd) {
    EXPECT_EQ(SamplePreloader::headStartFrame(100, 20000, true), 11808);
    EXPECT_EQ(SamplePreloader::headStartFrame(100, 5000, true), 0);
    EXPECT_EQ(SamplePreloader::headStartFrame(100, 20000, false), 100);
}

TEST_F(SamplePreloaderTest, UnreadableSamplesGiveNoHeadOrSilence) {
    SampleFile unbound;
    EXPECT_EQ(SamplePreloader::getInstance().getPreloadedData(unbound, 0), nullptr);

    Dvk::SampleMetaData damaged;
    damaged.channels = 100000;
    damaged.frames = 50;
    SampleFile file(&damaged);
    EXPECT_EQ(SamplePreloader::getInstance().getPreloadedData(file, 0), nullptr);

    // Frames whose file is missing: a head of zeros.
    Dvk::SampleMetaData missing;
    missing.frames = 20;
    missing.path = "samples/None.dvkr";
    SampleFile none(&missing);
    const auto silent = SamplePreloader::getInstance().getPreloadedData(none, 0);
    ASSERT_TRUE(silent);
    EXPECT_EQ(silent->frames, std::vector<float>(20, 0.0f));

    // A negative frame count (taken unsigned) gives a full head, of zeros where nothing reads.
    Dvk::SampleMetaData negative;
    negative.frames = -3;
    negative.channels = 2;
    negative.path = "samples/None.dvkr";
    SampleFile broken(&negative);
    const auto full = SamplePreloader::getInstance().getPreloadedData(broken, 0);
    ASSERT_TRUE(full);
    EXPECT_EQ(full->frames, std::vector<float>(2 * 8192, 0.0f));

    // A start the file refuses (before the first frame) gives silence, not other frames.
    writeSample("Pad", 100, 1);
    const auto before = preload("Pad", -5);
    ASSERT_TRUE(before);
    EXPECT_EQ(before->frames, std::vector<float>(100, 0.0f));
}

TEST_F(SamplePreloaderTest, HeadsOutlivingTheTableAreFreedWithoutCreatingItAgain) {
    writeSample("Pad", 100, 1);
    auto head = preload("Pad", 0);
    Halvern::IExecutionner::cleanup(&SamplePreloader::getInstance());
    ASSERT_EQ(SamplePreloader::existingInstance(), nullptr);
    head.reset();
    EXPECT_EQ(SamplePreloader::existingInstance(), nullptr);
}

} // namespace

} // namespace ZORV_TEST_FILE
