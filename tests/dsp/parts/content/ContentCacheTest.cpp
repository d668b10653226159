/*
 * Covers the content cache from loading to removal: sharing by path, size limits, previews, item
 * kinds, renaming, saved state and rendered regions. load returns an item with a reference that
 * the caller gives back with release; the cache keeps an unused item for a few idle passes before
 * it goes. The listener hears of changes and failures through numbered notices, and the fixture
 * captures debug messages and supplies files from memory, so the tests can see both. The listener
 * must outlive the cache or be detached first.
 */
#include "dsp/parts/content/ContentCache.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/content/PitchAnalysis.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/content/SampleMaps.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <utility>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;

// Held in a function because the debug hook is a plain function pointer and cannot carry a fixture
// object with it. The list is shared by all tests, so SetUp clears it.
std::vector<std::string>& cacheMessages() {
    static std::vector<std::string> lines;
    return lines;
}

void captureCacheMessage(const char* text) {
    cacheMessages().push_back(text);
}

int countMessages(const std::string& text) {
    return static_cast<int>(std::count(cacheMessages().begin(), cacheMessages().end(), text));
}

// The tests below fix the codes: 0 for content that appears, 1 for content that goes, 2 for a
// missing file and 3 for one that cannot be read. A null path is stored as empty text, since a
// string cannot be built from null.
struct RecordingListener : ContentListener {
    void contentChanged(int code, const char* path) override {
        notices.emplace_back(code, path != nullptr ? path : "");
    }
    std::vector<std::pair<int, std::string>> notices;
};

// Memory files, captured content messages and a session folder for rendered regions.
class Q6ContentCacheTest : public testing::Test {
protected:
    // The hook, the mask and the path handler are global, so each old value is saved here for
    // TearDown to put back; the mask must be read before it is changed.
    void SetUp() override {
        previousHook = setDebugPrintHook(&captureCacheMessage);
        previousMask = debugPrintMask();
        setDebugLevel(32u);
        cacheMessages().clear();
        previousHandler = Q6PathHandler::setCreateFunction([]() -> Q6PathHandler* { return new SessionHandler(); });
    }
    void TearDown() override {
        Q6PathHandler::setCreateFunction(previousHandler);
        setDebugLevel(previousMask);
        setDebugPrintHook(previousHook);
    }

    struct SessionHandler : DefaultQ6PathHandler {
        const char* getVariable(const char* name) override {
            return std::string(name) == "%Session" ? "/session" : nullptr;
        }
    };

    // Writes a constant level, since the tests depend on length and rate and not on sound: 0.1 s
    // at 44100 gives 4410 samples.
    static std::string wavSeconds(double seconds, int rate = 44100) {
        wav::WavSpec spec;
        spec.sampleRate = static_cast<uint32_t>(rate);
        spec.samples.assign(static_cast<std::size_t>(seconds * rate), 0.25);
        return wav::makeWav(spec);
    }

    // As a fixture member it outlives the caches, which are local to the test bodies.
    zorv::test::ScopedMemoryQ6Files files;
    DebugPrintHook previousHook = nullptr;
    unsigned previousMask = 0;
    Q6PathHandler::CreateFunction previousHandler = nullptr;
};

TEST_F(Q6ContentCacheTest, SharingAndCountDown) {
    files.add("a/b.wav", wavSeconds(0.1));
    RecordingListener listener; // outlives the cache, which tells it of its end
    content cache;
    cache.setListener(&listener);
    // The two spellings of the path differ only in the slash and must lead to one item.
    Q6ContentItem* first = cache.load("a\\b.wav", true, false);
    ASSERT_NE(nullptr, first);
    Q6ContentItem* second = cache.load("a/b.wav", true, false);
    EXPECT_EQ(first, second);
    EXPECT_EQ(2, first->references.load());
    EXPECT_EQ(1, countMessages("    content already loaded - will be shared"));
    EXPECT_EQ(first->size, cache.getTotalBytes());

    first->release();
    second->release();
    for (int i = 0; i < 3; ++i)
        cache.idle();
    // Two releases bring the count to 0, and each idle pass then takes one more away, so the
    // negative number is the item's age in passes.
    EXPECT_EQ(-3, first->references.load());
    EXPECT_EQ(first, cache.load("a/b.wav", true, false)); // shared again, one reference
    // Loading again sets the count to 1 rather than adding to -3, which would leave the item in
    // use with a negative count.
    EXPECT_EQ(1, first->references.load());
    first->release();
    for (int i = 0; i < 4; ++i)
        cache.idle();
    EXPECT_EQ(-4, first->references.load()); // still listed after the fourth pass
    // At -4 the item is still listed but too old to be shared, so the same path gives a second
    // item.
    Q6ContentItem* fresh = cache.load("a/b.wav", true, false);
    EXPECT_NE(first, fresh);
    listener.notices.clear();
    // This pass removes the old item, so first must not be used after it; the new item has a
    // reference and is untouched.
    cache.idle(); // the old item's fifth pass
    ASSERT_EQ(1u, listener.notices.size());
    EXPECT_EQ(1, listener.notices[0].first);
    EXPECT_EQ(1, fresh->references.load());
    fresh->release();
}

TEST_F(Q6ContentCacheTest, SizeLimitsPreviewAndNotices) {
    files.add("big.txt", std::string(12000000, 'x'));
    // Half of 12000000 as 16-bit samples makes a file of the same size as big.txt, which shows
    // that the limit does not apply to samples in the same way.
    files.add("big.wav", wavSeconds(12000000.0 / 2 / 44100));
    files.add("long.wav", wavSeconds(60.0, 8000));
    files.add("short.wav", wavSeconds(10.0, 8000));
    RecordingListener listener; // outlives the cache, which tells it of its end
    content cache;
    cache.setListener(&listener);
    EXPECT_EQ(nullptr, cache.load("big.txt", true, false));
    EXPECT_EQ(1, countMessages("File is too big"));
    Q6ContentItem* big = cache.load("big.wav", true, false);
    ASSERT_NE(nullptr, big);
    EXPECT_TRUE(big->isSample);
    big->release();

    listener.notices.clear();
    Q6ContentItem* cut = cache.load("long.wav", true, true);
    ASSERT_NE(nullptr, cut);
    EXPECT_EQ(nullptr, cut->owner); // private: its frames stop at 20 seconds
    // The file has 60 * 8000 = 480000 frames, of which the preview keeps 160000.
    EXPECT_EQ(20 * 8000, static_cast<Sample*>(cut)->frames);
    cut->release();
    Q6ContentItem* preview = cache.load("short.wav", true, true);
    ASSERT_NE(nullptr, preview);
    // Ten seconds fit under the preview limit, so the item is complete and the cache can own and
    // share it.
    EXPECT_EQ(&cache, preview->owner);
    EXPECT_TRUE(listener.notices.empty());
    Q6ContentItem* again = cache.load("short.wav", true, false);
    EXPECT_EQ(preview, again);
    Q6ContentItem* third = cache.load("short.wav", true, false);
    // The preview gave no notice; the two ordinary loads that follow together give exactly one.
    ASSERT_EQ(1u, listener.notices.size());
    EXPECT_EQ(std::make_pair(0, std::string("short.wav")), listener.notices[0]);
    preview->release();
    again->release();
    third->release();

    listener.notices.clear();
    EXPECT_EQ(nullptr, cache.load("missing.wav", true, false));
    EXPECT_EQ(nullptr, cache.load("missing.wav", true, true)); // no notice in preview mode
    files.add("broken.wav", wav::riff(wav::fmtChunk(7, 1, 44100, 16) + wav::dataChunk("ab")));
    // Unlike a missing file, an unreadable one is announced even in preview mode.
    EXPECT_EQ(nullptr, cache.load("broken.wav", true, true));
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{2, "missing.wav"}, {3, "broken.wav"}}), listener.notices);
}

TEST_F(Q6ContentCacheTest, ItemKindsByExtension) {
    files.add("lib/piano.wav", wavSeconds(0.01));
    // The extension is in capitals to show that the kind is chosen without regard to case, and the
    // sample is named relative to the map's folder.
    files.add("lib/patch.SFZ", std::string("<region> sample=piano.wav key=60"));
    files.add("lib/scale.tun", std::string("note 0=0\n"));
    files.add("lib/data.bin", std::string("raw"));
    files.add("lib/empty.bin", std::string());
    content cache;
    Q6ContentItem* map = cache.load("lib/patch.SFZ", true, false);
    ASSERT_NE(nullptr, map);
    EXPECT_FALSE(map->isSample);
    EXPECT_EQ(nullptr, map->data);
    ASSERT_NE(nullptr, static_cast<SampleMap*>(map)->findZone(60, 100));
    Q6ContentItem* tuning = cache.load("lib/scale.tun", true, false);
    ASSERT_NE(nullptr, tuning);
    // The size is that of the item's own data, not of the nine bytes of text in the file.
    EXPECT_EQ(648, tuning->size);
    Q6ContentItem* raw = cache.load("lib/data.bin", true, false);
    ASSERT_NE(nullptr, raw);
    EXPECT_EQ(3, raw->size);
    EXPECT_EQ(nullptr, cache.load("lib/empty.bin", true, false));
    map->release();
    tuning->release();
    raw->release();
}

TEST_F(Q6ContentCacheTest, RenameAndSizeReport) {
    files.add("x.wav", wavSeconds(0.01));
    content cache;
    Q6ContentItem* item = cache.load("x.wav", true, false);
    ASSERT_NE(nullptr, item);
    const ContentRename change{"x.wav", "y.wav"};
    // Without a listener the call is refused and the item keeps its path.
    EXPECT_FALSE(cache.rename(&change)); // no listener: nothing changes
    EXPECT_STREQ("x.wav", item->getPath());
    RecordingListener listener;
    cache.setListener(&listener);
    EXPECT_TRUE(cache.rename(&change));
    EXPECT_STREQ("y.wav", item->getPath());
    // A rename is told as the old path going and then the new one appearing, in that order.
    EXPECT_EQ((std::vector<std::pair<int, std::string>>{{1, "x.wav"}, {0, "y.wav"}}), listener.notices);

    cacheMessages().clear();
    // The item still has its reference, so these passes do not age it; 51 of them cover one
    // periodic size report and stop short of a second.
    for (int i = 0; i < 51; ++i)
        cache.idle();
    int reports = 0;
    for (const std::string& line : cacheMessages())
        reports += line.rfind("  content = ", 0) == 0 ? 1 : 0;
    EXPECT_EQ(1, reports);
    item->release();
    cache.setListener(nullptr); // the listener goes before the cache
}

TEST_F(Q6ContentCacheTest, StateKeepsPathsAndPitchRecords) {
    files.add("s1.wav", wavSeconds(0.05));
    files.add("s2.wav", wavSeconds(0.05));
    content cache;
    auto* one = static_cast<Sample*>(cache.load("s1.wav", true, false));
    auto* two = static_cast<Sample*>(cache.load("s2.wav", true, false));
    ASSERT_NE(nullptr, one);
    ASSERT_NE(nullptr, two);
    std::vector<float> values(static_cast<std::size_t>(one->frames), 0.0f);
    one->metadata = new PitchAnalysis(values.data(), one->frames, nullptr, one->sampleRate);
    int size = 0;
    // The state comes back as an array that the caller has to free, hence the array form of the
    // pointer.
    std::unique_ptr<char[]> state(cache.saveState(&size));
    ASSERT_GT(size, 0);

    // A second cache, so the items are really loaded anew and not shared with the first.
    content restored;
    const char* cursor = state.get();
    const char* end = state.get() + size;
    std::vector<Q6ContentItem*> loaded;
    // Each call moves the cursor past the record it has read, and null ends the loop.
    while (Q6ContentItem* item = restored.loadNextFromState(&cursor, end))
        loaded.push_back(item);
    ASSERT_EQ(2u, loaded.size());
    std::vector<std::string> paths = {loaded[0]->getPath(), loaded[1]->getPath()};
    // Sorted because the test does not rely on the order in which the state lists the items.
    std::sort(paths.begin(), paths.end());
    EXPECT_EQ((std::vector<std::string>{"s1.wav", "s2.wav"}), paths);
    auto* withPitch = static_cast<Sample*>(std::string(loaded[0]->getPath()) == "s1.wav" ? loaded[0] : loaded[1]);
    // The WAV files carry no pitch record, so it can only have come from the saved state.
    EXPECT_NE(nullptr, withPitch->findMetadata(fourCharCode("PitA")));
    for (Q6ContentItem* item : loaded)
        item->release();

    // A damaged state (a record longer than the buffer) ends the walk.
    std::vector<char> damaged(state.get(), state.get() + size);
    damaged[4] = '\x7f';
    cursor = damaged.data();
    EXPECT_EQ(nullptr, restored.loadNextFromState(&cursor, damaged.data() + damaged.size()));
    // The cursor jumps to the end as well, so a loop like the one above stops instead of reading
    // the same record again.
    EXPECT_EQ(damaged.data() + damaged.size(), cursor);
    one->release();
    two->release();
}

TEST_F(Q6ContentCacheTest, RegionsRenderIntoTheSessionFolder) {
    files.add("take.L.wav", wavSeconds(0.01, 48000));
    files.add("take.R.wav", wavSeconds(0.01, 48000));
    content cache;
    // The literal is split after \x01 because a hex escape takes in all hex digits that follow,
    // and 48000 would become part of it.
    const std::string text = "\x01"
                             "48000 ../../etc/pass\\wd\n0 0 480\ttake.L.wav\n0 0 480\ttake.R.wav\n";
    Q6ContentItem* region = cache.load(text.c_str(), true, false);
    ASSERT_NE(nullptr, region);
    // The dots, slashes and backslash of the given name are dropped, so the file stays directly
    // inside the session folder.
    EXPECT_STREQ("/session/etcpasswd.wav", region->getPath());
    EXPECT_TRUE(files.contains("/session/etcpasswd.wav"));
    EXPECT_EQ(&cache, region->owner);
    Q6ContentItem* second = cache.load(text.c_str(), true, false);
    ASSERT_NE(nullptr, second);
    // The same text renders a second file under a numbered name, leaving the first one as it is.
    EXPECT_STREQ("/session/etcpasswd.1.wav", second->getPath());
    region->release();
    second->release();
}

TEST(Q6StringPairNode, LongListsAreFreedWithoutRecursion) {
    StringPairNode* list = nullptr;
    // Each new node goes in front and takes the list so far as its successor, so deleting the head
    // frees them all. Half of the nodes have a null value.
    for (int i = 0; i < 1000000; ++i)
        list = new StringPairNode("name", i % 2 == 0 ? "value" : nullptr, list);
    // With one nested destructor call per node, a million nodes could exhaust the stack; returning
    // from this line is the test.
    delete list;
    SUCCEED();
}

} // namespace ZORV_TEST_FILE
