// Streaming voices against the streaming thread (also run under ThreadSanitizer): two engine
// instances streaming at once from their own audio threads, and voices stopped by force while
// their fills are being carried out and started again at once for other notes.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/modules/sampler/SampleStreamer.h"
#include "tests/engine/modules/sampler/StreamingTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using Dvk::Sampler::SamplerVoiceStreamingMode;
using Dvk::Sampler::SampleStreamerThread;

class SamplerStreamingConcurrency : public StreamingFixture {};

TEST_F(SamplerStreamingConcurrency, TwoInstancesStreamAtOnce) {
    Dvk::SampleMetaData* meta = writeSample("both", 50000, 2, 5000, 10000);
    auto other = std::make_unique<Engine>(&instrument, "S2");
    other->start();
    SamplerVoiceStreamingMode& a = makeStreaming(meta, 13, 0, 50000, false, -1);
    SamplerVoiceStreamingMode& b = makeStreaming(meta, 12, 0, 50000, false, 0, other.get());
    a.start(nullptr, 60.0f);
    b.start(nullptr, 60.0f);
    // Each audio thread checks every block it rendered against the sample: frame f of a block
    // that played holds the sample's frame f.
    auto play = [](SamplerVoiceStreamingMode& v, bool looped, int& played, int& wrong) {
        std::vector<float> l, r;
        int frame = 0;
        for (int block = 0; block < 5000 && played < 300; ++block) {
            const uint64_t missing = v.getStreamer().getMissingFrames();
            if (!renderBlock(v, l, r, 64))
                break;
            SampleStreamerThread::getInstance().wake();
            if (v.getStreamer().getMissingFrames() != missing) {
                // A late block: silent, and the voice stays in time (what it missed is skipped).
                // The test's audio thread runs faster than real time, so it lets the disk catch
                // up before the next block.
                frame += 64;
                while (v.getStreamer().getPendingFills() != 0)
                    std::this_thread::yield();
                continue;
            }
            for (int i = 0; i < 64; ++i) {
                const int f = frame + i;
                const int source = !looped || f <= 15000 ? f : 5000 + (f - 15001) % 10001;
                if (l[static_cast<size_t>(i)] != signal(source, 0) || r[static_cast<size_t>(i)] != signal(source, 1))
                    ++wrong;
            }
            frame += 64;
            ++played;
        }
    };
    int playedA = 0, playedB = 0, wrongA = 0, wrongB = 0;
    std::thread ta(play, std::ref(a), false, std::ref(playedA), std::ref(wrongA));
    std::thread tb(play, std::ref(b), true, std::ref(playedB), std::ref(wrongB));
    ta.join();
    tb.join();
    settle();
    EXPECT_EQ(playedA, 300);
    EXPECT_EQ(playedB, 300);  // past its loop's end at frame 15000
    EXPECT_EQ(wrongA, 0);
    EXPECT_EQ(wrongB, 0);
    EXPECT_TRUE(a.stop(true));
    EXPECT_TRUE(b.stop(true));
    made.clear();
}

TEST_F(SamplerStreamingConcurrency, ForcedStopsDuringFillsNeverReachTheNextNote) {
    Dvk::SampleMetaData* meta = writeSample("notes", 60000, 1);
    SamplerVoiceStreamingMode& v = makeStreaming(meta, 12, 0, 60000, false, -1);
    ASSERT_TRUE(v.stop(true));
    std::atomic<bool> done{false};
    std::thread waker([&] {
        while (!done.load())
            SampleStreamerThread::getInstance().wake();
    });
    std::vector<float> l, r;
    int notes = 0;
    int wrong = 0;
    for (int note = 0; note < 300; ++note) {
        if (!v.tryAcquire())
            continue;  // the thread is still inside a command of the previous note
        ++notes;
        const int start = (note * 997) % 50000;
        // Bound again as the note voice does for every region it starts.
        ASSERT_TRUE(v.getSource().openMetaData(&instrument.namedProject.content, meta));
        v.setPreloadedHead(nullptr);
        v.getSource().setStart(start);
        v.getSource().setEnd(60000);
        v.start(nullptr, 60.0f);
        int frame = start;
        for (int block = 0; block < 4; ++block) {
            const uint64_t missing = v.getStreamer().getMissingFrames();
            renderBlock(v, l, r, 64);
            // A block the disk delivered late is silence, and the voice stays in time: the next
            // block plays the frames after it.
            if (v.getStreamer().getMissingFrames() == missing)
                for (int i = 0; i < 64; ++i)
                    if (l[static_cast<size_t>(i)] != signal(frame + i, 0))
                        ++wrong;
            frame += 64;
        }
        v.stop(true);  // often while its fill is being read
    }
    done.store(true);
    waker.join();
    settle();
    EXPECT_GT(notes, 0);
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace zorv::test::sampler
