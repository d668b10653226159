// Readers on other threads (standing in for the audio thread) walk a multisample's regions and
// copy their shared sample data while the main thread replaces region arrays and sample data.
// Run under AddressSanitizer (an array or data freed too early is a use after free) and
// ThreadSanitizer (every read and replacement must be race-free).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "engine/modules/sampler/MultiSample.h"
#include "framework/core/JsonHelpers.h"
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"
#include "tests/support/JsonText.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Sampler::MultiSample;
using Dvk::Sampler::Region;
using zorv::test::samples::MultiSampleTest;

class ConcurrencyMultiSample : public MultiSampleTest {};

using zorv::test::json::parse;

// What a note does with the regions: ranges, group position, the shared data's first frame.
int64_t walk(const MultiSample& ms) {
    int64_t sum = 0;
    const MultiSample::RegionReader reader(ms);
    for (const auto& region : reader.regions()) {
        if (region->contains(60, 100))
            sum += region->highNote.value + region->getRoundRobinIndex();
        if (const auto data = region->getSampleData())
            sum += static_cast<int64_t>(data->getSample(0, 0));
        if (const auto head = region->getPreloadedHead())
            sum += head->getNumFrames();
    }
    return sum;
}

TEST_F(ConcurrencyMultiSample, RegionArraysReplacedWhileReadersWalkThem) {
    zorv::test::samples::writeFloatSample(folderA, "x", 64, 1, 1.0f);
    MultiSample ms(&project);
    ASSERT_TRUE(ms.setState(parse(R"({"r":[{"P":"samples/x.dvks","L":127,"V":127,"rr":"A"},{"L":100,"rr":"A"}]})")));
    ms.loadSamples(nullptr, true);
    Region added;
    added.setSamplePath("samples/x.dvks", &project);
    added.expansion = &contentA;
    added.roundRobinGroup = "A";

    std::atomic<bool> stop{false};
    std::atomic<int64_t> walks{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                walk(ms);
                walks.fetch_add(1);
            }
        });
    // The replacements start once the readers walk (on a loaded machine the writer could
    // otherwise finish before a reader thread ran at all).
    while (walks.load() == 0)
        std::this_thread::yield();
    for (int i = 0; i < 150; ++i) {
        ms.addRegion(added, nullptr, (i % 2) == 0);
        if (i % 3 == 0)
            ms.removeRegion(0);
        if (i % 10 == 0) {
            ASSERT_TRUE(ms.setState(parse(R"({"r":[{"P":"samples/x.dvks","L":127,"V":127,"rr":"A"},{"rr":"B"}]})")));
            ms.loadSamples(nullptr, (i % 20) == 0);
        }
        if (i % 7 == 0)
            ms.releasePreloaded();
    }
    stop.store(true);
    for (auto& reader : readers)
        reader.join();
    EXPECT_GT(walks.load(), 0);
    ms.clear();
}

TEST_F(ConcurrencyMultiSample, TheOldArrayOutlivesTheReaderInsideIt) {
    MultiSample ms(&project);
    ASSERT_TRUE(ms.setState(parse(R"({"r":[{"L":10},{"L":20},{"L":30}]})")));
    std::atomic<bool> inside{false};
    std::atomic<bool> published{false};
    std::thread reader([&] {
        const MultiSample::RegionReader walk(ms);
        inside.store(true);
        // Wait until the writer has exchanged the array (the current one has two regions).
        while (ms.getNumRegions() != 2)
            std::this_thread::yield();
        // The writer may not have freed the array this reader walks.
        EXPECT_FALSE(published.load());
        ASSERT_EQ(walk.regions().size(), 3u);
        EXPECT_EQ(walk.regions()[0]->highNote.value, 10);
        EXPECT_EQ(walk.regions()[2]->highNote.value, 30);
    });
    while (!inside.load())
        std::this_thread::yield();
    ms.removeRegion(0);
    published.store(true);
    reader.join();
    EXPECT_EQ(ms.getRegion(0)->highNote.value, 20);
}

TEST_F(ConcurrencyMultiSample, SharedSampleDataReplacedWhileReadersCopyIt) {
    zorv::test::samples::writeFloatSample(folderA, "y", 9000, 1, 3.0f);
    Region region(&contentA);
    region.setSamplePath("samples/y.dvks", &project);
    region.loadSample(&project, nullptr, true);
    const auto first = region.getSampleData();
    ASSERT_TRUE(first);
    Dvk::SampleFile file(&contentA, "samples/y.dvks");
    ASSERT_TRUE(file.openStream(contentA.getContentFileSystem()));
    const auto headA = Dvk::SamplePreloader::getInstance().getPreloadedData(file, 0);
    ASSERT_TRUE(file.openStream(contentA.getContentFileSystem()));
    const auto headB = Dvk::SamplePreloader::getInstance().getPreloadedData(file, 100);
    ASSERT_TRUE(headA && headB);

    std::atomic<bool> stop{false};
    std::vector<std::thread> readers;
    for (int t = 0; t < 2; ++t)
        readers.emplace_back([&] {
            while (!stop.load()) {
                const auto data = region.getSampleData();
                const auto head = region.getPreloadedHead();
                if (data) {
                    EXPECT_EQ(data->getSample(0, 0), zorv::test::samples::sampleMarker(3.0f));
                }
                if (head) {
                    EXPECT_GE(head->startFrame, 0);
                }
            }
        });
    for (int i = 0; i < 2000; ++i) {
        region.setSampleData((i % 2) == 0 ? nullptr : first);
        region.setPreloadedHead((i % 3) == 0 ? headA : (i % 3) == 1 ? headB : nullptr);
    }
    stop.store(true);
    for (auto& reader : readers)
        reader.join();
    region.setSampleData(nullptr);
    region.releasePreloadedHead();
}

} // namespace

} // namespace ZORV_TEST_FILE
