// The samples and multisamples sources of an expansion: lazy listing, one count announcement
// per listing on the main thread, out-of-range texts, and announcements queued from another
// thread.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "engine/project/DvkExpansionDataSources.h"
#include "framework/core/MainThread.h"
#include "tests/engine/project/ExpansionTestHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::DvkExpansion;
using zorv::test::buildPackedPack;
using zorv::test::ExpansionTestHost;
using zorv::test::TempFolder;

namespace {

// Keeps the announced counts in order, so a test can check both how often an announcement came and
// what it said.
struct CountRecorder : Halvern::IAbstractDataSource::Observer {
    void itemsChanged(Halvern::IAbstractDataSource*, int32_t) override { ++itemChanges; }
    void countChanged(Halvern::IAbstractDataSource*, int32_t value) override { counts.push_back(value); }
    std::vector<int32_t> counts;
    int itemChanges = 0;
};

class ContentDataSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's own thread becomes the main thread, which is why announcements caused on it
        // arrive without draining a queue.
        Halvern::setCurrentThreadAsMainThread();
        host.useRunner();
    }

    // Three of the five entries count as samples: the text file has another extension and the
    // preset lies in another folder. There is no multisample, so the same pack serves as the empty
    // case.
    std::string samplesPack() {
        return buildPackedPack(tmp.file("Drums.dvkz"), {
            {"samples/snare.dvks", "{}"},
            {"samples/Kick.dvks", "{}"},
            {"samples/hats/open.dvks", "{}"},
            {"samples/readme.txt", ""},
            {"presets/a.dvkp", "{}"},
        });
    }

    TempFolder tmp;
    // Declared after tmp, because its initialiser takes a path from it.
    ExpansionTestHost host{tmp.file("data")};
};

} // namespace

TEST_F(ContentDataSourceTest, SamplesAreListedOnFirstUseAndAnnouncedOnce) {
    DvkExpansion expansion(host, samplesPack());
    auto& source = expansion.getSamplesSource();
    CountRecorder observer;
    observer.setSource(&source);
    // Neither fetching the source nor observing it reads the pack; the first getCount() does.
    EXPECT_FALSE(expansion.areSamplesListed());

    EXPECT_EQ(source.getCount(), 3);
    EXPECT_EQ(observer.counts, std::vector<int32_t>{3});
    EXPECT_EQ(source.getCount(), 3);
    EXPECT_EQ(source.getText(2), "snare.dvks"); // byte order: "Kick" < "hats/open" < "snare"
    EXPECT_EQ(source.getText(0), "Kick.dvks");
    EXPECT_THROW(source.getText(3), std::out_of_range);
    // Narrowed to a signed type this index would become -1, so it has to be rejected at its full
    // width.
    EXPECT_THROW(source.getText(UINT64_MAX), std::out_of_range);
    EXPECT_EQ(observer.counts, std::vector<int32_t>{3});
    EXPECT_EQ(observer.itemChanges, 0);

    // The script view goes through the source and answers null outside the list.
    EXPECT_EQ(expansion.numSamples(), 3);
    // Names are relative to the samples folder and keep their sub-folder.
    EXPECT_STREQ(expansion.getSample(1), "hats/open.dvks");
    EXPECT_EQ(expansion.getSample(3), nullptr);
    EXPECT_EQ(expansion.getSample(-1), nullptr);

    // A preset rescan leaves the samples alone; a samples rescan announces again.
    expansion.scanContent(true, false, false);
    EXPECT_EQ(observer.counts, std::vector<int32_t>{3});
    expansion.scanContent(false, false, true);
    // A rescan announces even when the count stays the same.
    EXPECT_EQ(observer.counts, (std::vector<int32_t>{3, 3}));
}

TEST_F(ContentDataSourceTest, PackWithoutMultisamplesAnswersZero) {
    DvkExpansion expansion(host, samplesPack());
    auto& source = expansion.getMultiSamplesSource();
    CountRecorder observer;
    observer.setSource(&source);
    EXPECT_EQ(source.getCount(), 0);
    // An empty listing is announced too, so an observer can tell it from a listing that has not
    // happened yet.
    EXPECT_EQ(observer.counts, std::vector<int32_t>{0});
    EXPECT_THROW(source.getText(0), std::out_of_range);
    EXPECT_EQ(expansion.numMultisamples(), 0);
    EXPECT_FALSE(expansion.areSamplesListed()); // the other list is untouched
}

TEST_F(ContentDataSourceTest, FolderPackSeesNewFilesAtTheNextListing) {
    // Here the pack is a plain folder with the pack's name, so a file can be added while the
    // expansion is open.
    tmp.write("Keys.dvkz/multisamples/piano.dvkm", "{}");
    DvkExpansion expansion(host, tmp.file("Keys.dvkz"));
    auto& source = expansion.getMultiSamplesSource();
    CountRecorder observer;
    observer.setSource(&source);
    EXPECT_EQ(source.getCount(), 1);
    EXPECT_EQ(expansion.numMultisamples(), 1);
    EXPECT_STREQ(expansion.getMultisample(0), "piano.dvkm");
    tmp.write("Keys.dvkz/multisamples/Rhodes/mk1.dvkm", "{}");
    // The finished listing still answers 1; the new file is seen only after the rescan below,
    // which announces 2.
    EXPECT_EQ(source.getCount(), 1);
    expansion.scanContent(false, true, false);
    EXPECT_EQ(source.getCount(), 2);
    EXPECT_EQ(observer.counts, (std::vector<int32_t>{1, 2}));
}

TEST_F(ContentDataSourceTest, WithoutARunnerNothingIsAnnounced) {
    // Taken away before the expansion exists. The listing itself works without a runner, only the
    // announcement depends on it.
    host.runner.reset();
    DvkExpansion expansion(host, samplesPack());
    CountRecorder observer;
    observer.setSource(&expansion.getSamplesSource());
    EXPECT_EQ(expansion.getSamplesSource().getCount(), 3);
    EXPECT_TRUE(observer.counts.empty());
}

TEST_F(ContentDataSourceTest, ListingOffTheMainThreadAnnouncesOnTheMainThread) {
    // Held by pointer so that it can be destroyed below while an announcement is still queued.
    auto expansion = std::make_unique<DvkExpansion>(host, samplesPack());
    auto& source = expansion->getSamplesSource();
    // Records the thread each announcement is raised on; the size tells how many there were.
    std::vector<std::thread::id> threads;
    auto subscription = source.countChanged.subscribe([&](int32_t) { threads.push_back(std::this_thread::get_id()); });

    int32_t count = -1;
    std::thread worker([&] { count = source.getCount(); });
    // The join comes before the checks, so the worker's write to count is complete and visible
    // here.
    worker.join();
    EXPECT_EQ(count, 3);
    EXPECT_TRUE(threads.empty()); // queued, not raised on the worker
    host.runner->getQueue().drain();
    // One entry, carrying the id of the thread that drained the queue and not that of the worker.
    EXPECT_EQ(threads, std::vector<std::thread::id>{std::this_thread::get_id()});

    // An announcement still queued when the expansion goes is dropped, not raised on freed memory.
    std::thread again([&] { expansion->scanContent(false, false, true); });
    again.join();
    // Released first, while the source it is subscribed to still exists.
    subscription.reset();
    expansion.reset();
    // Destroying the expansion does not take its entry out of the queue. The entry stays and has
    // to find out, when it is run, that its expansion is gone.
    EXPECT_FALSE(host.runner->getQueue().empty());
    host.runner->getQueue().drain();
    EXPECT_EQ(threads.size(), 1u);
}

} // namespace ZORV_TEST_FILE
