// Streaming voices against the streaming thread (also run under ThreadSanitizer): two engine
// instances streaming at once from their own audio threads, voices stopped by force while
// their fills are being carried out and started again at once for other notes, and fills
// landing just before each of the two reads a voice decides on its next fill by.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "engine/modules/sampler/SampleStreamer.h"
#include "tests/engine/modules/sampler/StreamingTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using Dvk::Sampler::SampleStreamer;
using Dvk::Sampler::SamplerVoiceStreamingMode;
using Dvk::Sampler::SampleStreamerThread;

class SamplerStreamingConcurrency : public StreamingFixture {};

// The streaming thread is held at the file system's gate except at one of the two hand-over
// reads of one streamer: there the fill outstanding lands before the audio thread reads on, at
// once or after `hold` such reads (a late disk: the ring runs dry meanwhile).
struct LandingPoint {
    RecordingFileSystem* files = nullptr;
    SampleStreamer* streamer = nullptr;
    SampleStreamer::HandOverRead at = SampleStreamer::HandOverRead::Available;
    int hold = 0;
    int held = 0;
    int landed = 0;
};
LandingPoint landing;

void landOutstandingFill(SampleStreamer& streamer, SampleStreamer::HandOverRead read) noexcept {
    if (&streamer != landing.streamer || read != landing.at || streamer.getPendingFills() == 0)
        return;
    if (++landing.held <= landing.hold)
        return;
    landing.files->openGate();
    SampleStreamerThread::getInstance().waitUntilIdle();
    landing.files->closeGate();
    landing.held = 0;
    ++landing.landed;
}

class HandOverHookScope {
public:
    explicit HandOverHookScope(SampleStreamer::HandOverHook hook) { SampleStreamer::setHandOverHook(hook); }
    ~HandOverHookScope() { SampleStreamer::setHandOverHook(nullptr); }
    HandOverHookScope(const HandOverHookScope&) = delete;
    HandOverHookScope& operator=(const HandOverHookScope&) = delete;
};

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

// A voice asks for a fill on a count of the frames available that holds every fill landed so
// far, wherever among its reads a fill lands: asked on a count missing the fill that landed
// just before, the next half-ring fill overran the ring onto frames not played yet (half a
// ring of frames from further ahead, then a jump back). A fill landing late, in the middle of
// the voice's catching up, leaves it in time: its late blocks are silent and the next blocks
// play where an on-time disk would be.
TEST_F(SamplerStreamingConcurrency, AFillLandingAtAnyHandOverReadNeverOverrunsTheRing) {
    using Read = SampleStreamer::HandOverRead;
    Dvk::SampleMetaData* mono = writeSample("landmono", 40000, 1);
    Dvk::SampleMetaData* stereo = writeSample("landstereo", 40000, 2);
    // Both rings hold 4096 frames: a fill is asked for with 32 blocks left to play, and each
    // block's prepare reads each count once, so the held cases run dry.
    struct Case {
        Dvk::SampleMetaData* meta;
        int bits;
        Read at;
        int hold;
    };
    const Case cases[] = {
        {mono, 12, Read::Available, 0},    {mono, 12, Read::PendingFills, 0},
        {stereo, 13, Read::Available, 0},  {stereo, 13, Read::PendingFills, 0},
        {mono, 12, Read::Available, 40},   {mono, 12, Read::PendingFills, 40},
        {stereo, 13, Read::Available, 41}, {stereo, 13, Read::PendingFills, 41},
    };
    const HandOverHookScope hook(&landOutstandingFill);
    for (const Case& c : cases) {
        const int channels = static_cast<int>(c.meta->channels);
        SCOPED_TRACE(testing::Message() << channels << " channel(s), landing before reading "
                                        << (c.at == Read::Available ? "available" : "pending") << ", held for "
                                        << c.hold << " reads");
        // The ring starts full from the head; every later frame comes from fills.
        SamplerVoiceStreamingMode& v = makeStreaming(c.meta, c.bits, 0, 40000, false, -1);
        landing = {files, &v.getStreamer(), c.at, c.hold, 0, 0};
        files->closeGate();
        v.start(nullptr, 60.0f);
        std::vector<float> l, r;
        int wrong = 0;
        int late = 0;
        for (int block = 0; block < 300; ++block) {
            const uint64_t missing = v.getStreamer().getMissingFrames();
            ASSERT_TRUE(renderBlock(v, l, r, 64));
            const bool silent = v.getStreamer().getMissingFrames() != missing;
            late += silent ? 1 : 0;
            for (int i = 0; i < 64; ++i) {
                const int f = block * 64 + i;
                const float el = silent ? 0.0f : signal(f, 0);
                const float er = silent ? 0.0f : signal(f, channels - 1);
                if (l[static_cast<size_t>(i)] != el || r[static_cast<size_t>(i)] != er)
                    ++wrong;
            }
        }
        EXPECT_GE(landing.landed, 4);  // 19200 frames through a ring of 4096 frames
        EXPECT_EQ(late > 0, c.hold > 0);
        EXPECT_EQ(wrong, 0);
        landing.streamer = nullptr;
        files->openGate();
        settle();
        EXPECT_TRUE(v.stop(true));
    }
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
