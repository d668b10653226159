// Streaming region voices: the same samples as the memory voices over the span both play
// (one-shot and looped, forwards and reversed, small rings that force refills, other pitches),
// an offline render that waits for the disk, playing from the preloaded head alone, half-ring
// refills of loops, stopping while a fill is outstanding (in real time and offline), channel order of reversed stereo,
// ring sizes, a late disk, a full command queue, the threads that touch the files, and a read
// position that stays with the ring when more is marked read than it holds.

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampler/SampleStreamer.h"
#include "tests/engine/modules/sampler/StreamingTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

using Dvk::Sampler::SamplerVoiceStreamingMode;
using Dvk::Sampler::SampleStreamer;
using Dvk::Sampler::SampleStreamerThread;

class SamplerStreaming : public StreamingFixture {
protected:
    struct Comparison {
        int compared = 0;  // frames compared
        double worst = 0.0;
    };
    // Renders both voices block by block (letting the streaming thread catch up after each block
    // when `settleEach`) until either ends or `frames` have played; the largest difference.
    // The first `skip` frames are rendered, not compared.
    static Comparison compare(Dvk::Sampler::SamplerVoice& memory, Dvk::Sampler::SamplerVoice& streaming, int block,
                              int frames, bool settleEach, int skip = 0) {
        Comparison result;
        std::vector<float> ml, mr, sl, sr;
        for (int played = 0; played < frames; played += block) {
            const bool m = renderBlock(memory, ml, mr, block);
            const bool s = renderBlock(streaming, sl, sr, block);
            if (settleEach)
                settle();
            if (!m || !s)
                break;
            for (size_t i = 0; i < ml.size(); ++i) {
                if (played + static_cast<int>(i) < skip)
                    continue;
                result.worst = std::max({result.worst, std::fabs(static_cast<double>(ml[i] - sl[i])),
                                         std::fabs(static_cast<double>(mr[i] - sr[i]))});
                ++result.compared;
            }
        }
        return result;
    }
};

struct PlayCase {
    const char* name;
    int channels;
    bool reverse;
    bool loop;
    int bits;
    float note;
    int crossfade = 0;  // frames of the loop's linear crossfade
};

TEST_F(SamplerStreaming, StreamingAndMemoryVoicesPlayTheSameSamples) {
    const PlayCase cases[] = {
        {"mono one-shot", 1, false, false, 18, 60.0f},   {"stereo one-shot", 2, false, false, 13, 60.0f},
        {"mono loop", 1, false, true, 12, 60.0f},        {"stereo loop", 2, false, true, 14, 60.0f},
        {"mono reversed", 1, true, false, 12, 60.0f},    {"stereo reversed", 2, true, false, 14, 60.0f},
        {"mono fifth up", 1, false, false, 12, 67.0f},   {"stereo loop octave", 2, false, true, 13, 72.0f},
        {"reversed fourth down", 2, true, false, 12, 55.0f},
        {"mono reversed loop", 1, true, true, 12, 60.0f},  {"stereo reversed loop", 2, true, true, 13, 60.0f},
        {"mono reversed loop crossfade", 1, true, true, 12, 60.0f, 2000},
        {"stereo reversed loop crossfade", 2, true, true, 13, 60.0f, 2000},
        {"stereo reversed loop crossfade octave", 2, true, true, 13, 72.0f, 2000},
    };
    for (const PlayCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dvk::SampleMetaData* meta =
            writeSample("s" + std::to_string(c.channels) + "x" + std::to_string(c.crossfade), 40000, c.channels, 10000,
                        15000, c.crossfade);
        const int start = 100;
        const int end = 30000;
        const int loop = c.loop ? 0 : -1;
        Dvk::Sampler::SamplerVoice& memory = makeMemory(meta, start, end, c.reverse, loop);
        SamplerVoiceStreamingMode& streaming = makeStreaming(meta, c.bits, start, end, c.reverse, loop);
        memory.start(nullptr, 60.0f);
        streaming.start(nullptr, 60.0f);
        memory.updatePitch(c.note);
        streaming.updatePitch(c.note);
        // Pitched up, a loop's seam reads differently in the two: after a turn a memory voice's
        // kernel reads the frames before the loop start behind it (the streamed voice the loop's
        // end, as played) and across a crossfade it blends two filtered reads (the streamed voice
        // filters the blended frames). Those cases are compared up to their first turn or fade.
        const bool seamDiffers = c.loop && c.note > 60.0f;
        const int blocks = seamDiffers ? (c.reverse ? 125 : 190) : 500;
        // Pitched up and reversed, the kernel's first taps reach past the region's end, where a
        // memory voice reads the sample's next frames and a streamed voice silence (as a memory
        // voice reads it after the sample's end): the first block is not compared.
        const Comparison result = compare(memory, streaming, 64, blocks * 64, true, seamDiffers && c.reverse ? 64 : 0);
        // A reversed loop plays 20,000 frames down to its start, then its period again.
        EXPECT_GT(result.compared, seamDiffers ? 7000 : (c.reverse && c.loop ? 31000 : 15000));
        if (c.note == 60.0f)
            EXPECT_EQ(result.worst, 0.0);
        else  // (an octave up a memory voice reads its sample's octave-reduced copies: -80 dB)
            EXPECT_LT(result.worst, c.note >= 72.0f ? 1e-4 : 1e-6);
        EXPECT_EQ(streaming.getStreamer().getMissingFrames(), 0u);
        EXPECT_TRUE(streaming.stop(false));
    }
}

struct OfflineCase {
    const char* name;
    int channels;
    bool reverse;
    bool loop;
    int bits;
    int block;
};

// A host bouncing faster than real time: the thread is never woken between blocks, so every
// frame past the start must be waited for inside the block.
TEST_F(SamplerStreaming, AnOfflineRenderWaitsForTheDiskAndSoundsLikeMemory) {
    const OfflineCase cases[] = {
        {"mono one-shot, 64", 1, false, false, 12, 64},   {"mono one-shot, 512", 1, false, false, 12, 512},
        {"stereo loop, 64", 2, false, true, 13, 64},      {"stereo loop, 512", 2, false, true, 13, 512},
        {"stereo reversed, 512", 2, true, false, 14, 512},
    };
    instrument.instance->offline = true;
    for (const OfflineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Dvk::SampleMetaData* meta =
            writeSample(std::string("o") + std::to_string(c.channels), 40000, c.channels, 10000, 15000);
        const int loop = c.loop ? 0 : -1;
        Dvk::Sampler::SamplerVoice& memory = makeMemory(meta, 100, 30000, c.reverse, loop);
        SamplerVoiceStreamingMode& streaming = makeStreaming(meta, c.bits, 100, 30000, c.reverse, loop);
        streaming.setPreloadedHead(nullptr);  // nothing to play before the first read
        memory.start(nullptr, 60.0f);
        streaming.start(nullptr, 60.0f);
        const Comparison result = compare(memory, streaming, c.block, 40000, false);
        EXPECT_GT(result.compared, 29000);
        EXPECT_LT(result.worst, 1e-6);
        EXPECT_EQ(streaming.getStreamer().getMissingFrames(), 0u);
        settle();
        EXPECT_TRUE(streaming.stop(false));
    }

    // In real time the same start plays silence until the thread is woken after the block.
    instrument.instance->offline = false;
    Dvk::SampleMetaData* meta = writeSample("rt", 40000, 1);
    SamplerVoiceStreamingMode& live = makeStreaming(meta, 12, 0, 40000, false, -1);
    live.setPreloadedHead(nullptr);
    live.start(nullptr, 60.0f);
    std::vector<float> l, r;
    ASSERT_TRUE(renderBlock(live, l, r, 64));
    EXPECT_EQ(live.getStreamer().getMissingFrames(), 64u);
    settle();
    EXPECT_TRUE(live.stop(false));
}

TEST_F(SamplerStreaming, ShortOneShotPlaysFromThePreloadAlone) {
    Dvk::SampleMetaData* meta = writeSample("short", 5000, 2);
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 18, 0, 5000, false, -1);
    voice.start(nullptr, 60.0f);
    std::vector<float> l, r;
    int blocks = 0;
    while (renderBlock(voice, l, r, 64))
        ++blocks;
    EXPECT_EQ(blocks, 78);  // 5000 frames end in the 79th block of 64
    EXPECT_EQ(voice.getStreamer().getFillRequests(), 0u);
    EXPECT_EQ(voice.getStreamer().getMissingFrames(), 0u);
    EXPECT_FLOAT_EQ(l[0], signal(78 * 64, 0));
    EXPECT_FLOAT_EQ(r[0], signal(78 * 64, 1));
}

TEST_F(SamplerStreaming, LoopKeepsAskingHalfRingFillsAndNeverEnds) {
    Dvk::SampleMetaData* meta = writeSample("loop", 20000, 1, 1000, 9000);
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 20000, false, 0);
    voice.start(nullptr, 60.0f);
    std::vector<float> l, r;
    for (int block = 0; block < 600; ++block) {
        ASSERT_TRUE(renderBlock(voice, l, r, 64));
        settle();
    }
    // 38400 frames played through a ring of 4096: a half-ring fill per 2048 frames.
    EXPECT_GE(voice.getStreamer().getFillRequests(), 17u);
    EXPECT_EQ(voice.getStreamer().getMissingFrames(), 0u);
}

TEST_F(SamplerStreaming, RingSizesAndStereoChannelOrderReversed) {
    Dvk::SampleMetaData* mono = writeSample("mono", 1000, 1);
    SamplerVoiceStreamingMode& m = makeStreaming(mono, 18, 0, 1000, false, -1);
    m.start(nullptr, 60.0f);
    EXPECT_EQ(m.getStreamer().getSize(), 262144u);
    EXPECT_EQ(m.getStreamer().getFramesCapacity(), 262144u);
    EXPECT_EQ(m.getStreamer().getHalfRingFrames(), 131072u);
    EXPECT_EQ(SampleStreamer(30, std::make_unique<Dvk::RawDataSource>()).getSize(), 1u << 22);
    EXPECT_EQ(SampleStreamer(3, std::make_unique<Dvk::RawDataSource>()).getSize(), 1u << 12);

    Dvk::SampleMetaData* stereo = writeSample("stereo", 3000, 2);
    SamplerVoiceStreamingMode& s = makeStreaming(stereo, 12, 0, 3000, true, -1);
    s.start(nullptr, 60.0f);
    std::vector<float> l, r;
    ASSERT_TRUE(renderBlock(s, l, r, 64));
    EXPECT_FLOAT_EQ(l[0], signal(2999, 0));
    EXPECT_FLOAT_EQ(r[0], signal(2999, 1));
    EXPECT_FLOAT_EQ(l[5], signal(2994, 0));
}

TEST_F(SamplerStreaming, StopWaitsForAnOutstandingFillAndALateDiskIsSilence) {
    Dvk::SampleMetaData* meta = writeSample("late", 40000, 1);
    // Starting past the head (no preloaded frames): the voice waits for its first fill.
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 40000, false, -1);
    voice.setPreloadedHead(nullptr);
    voice.start(nullptr, 60.0f);
    files->closeGate();
    SampleStreamerThread::getInstance().wake();
    files->waitForHeldRead();
    std::vector<float> l, r;
    for (int block = 0; block < 50; ++block)
        ASSERT_TRUE(renderBlock(voice, l, r, 64));  // never waits for the stalled thread
    EXPECT_EQ(voice.getStreamer().getMissingFrames(), 50u * 64u);
    EXPECT_EQ(l[0], 0.0f);
    EXPECT_FALSE(voice.stop(false));
    EXPECT_FALSE(renderBlock(voice, l, r, 64));
    files->openGate();
    settle();
    EXPECT_TRUE(voice.stop(false));

    // Once the fill arrived a new note plays from where it starts.
    ASSERT_TRUE(voice.tryAcquire());
    ASSERT_TRUE(voice.getSource().openMetaData(&instrument.namedProject.content, meta));
    voice.setPreloadedHead(nullptr);
    voice.start(nullptr, 60.0f);
    settle();
    ASSERT_TRUE(renderBlock(voice, l, r, 64));
    EXPECT_FLOAT_EQ(l[3], signal(3, 0));
}

// Offline, a voice that ends while its fill is outstanding waits for the fill and goes back to
// its pool at once, whenever the thread finishes the read: in real time it stays with its note
// until a later block finds the fill done, so when it is free again (and whether a later note
// finds a free voice) would depend on the thread's timing.
TEST_F(SamplerStreaming, OfflineAVoiceEndingWithAFillOutstandingIsFreeAtOnce) {
    instrument.instance->offline = true;
    Dvk::SampleMetaData* meta = writeSample("offstop", 40000, 1);
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 40000, false, -1);
    voice.setPreloadedHead(nullptr);
    voice.start(nullptr, 60.0f);
    files->closeGate();
    SampleStreamerThread::getInstance().wake();
    files->waitForHeldRead();  // the thread is inside the first fill
    ASSERT_GT(voice.getStreamer().getPendingFills(), 0u);
    std::thread gate([this] { files->openGate(); });  // lands before or during the wait
    EXPECT_TRUE(voice.stop(false));
    gate.join();
    EXPECT_EQ(voice.getStreamer().getPendingFills(), 0u);
    instrument.instance->offline = false;
}

// In real time a late fill does not delay the voice: the frames its silent blocks would have
// played are dropped when they arrive. A one-shot that ends within them ends there.
TEST_F(SamplerStreaming, ALateDiskFrameIsSkippedAndTheVoiceStaysInTime) {
    Dvk::SampleMetaData* meta = writeSample("skip", 40000, 1);
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 40000, false, -1);
    voice.setPreloadedHead(nullptr);
    voice.start(nullptr, 60.0f);
    files->closeGate();
    SampleStreamerThread::getInstance().wake();
    files->waitForHeldRead();
    std::vector<float> l, r;
    for (int block = 0; block < 10; ++block)
        ASSERT_TRUE(renderBlock(voice, l, r, 64));
    EXPECT_EQ(voice.getStreamer().getMissingFrames(), 640u);
    files->openGate();
    settle();
    ASSERT_TRUE(renderBlock(voice, l, r, 64));
    EXPECT_FLOAT_EQ(l[0], signal(640, 0));  // where an on-time disk would be
    EXPECT_FLOAT_EQ(l[63], signal(703, 0));
    EXPECT_EQ(voice.getStreamer().getMissingFrames(), 640u);
    settle();
    EXPECT_TRUE(voice.stop(false));

    // A one-shot of 300 frames whose every frame came late has nothing left to play.
    Dvk::SampleMetaData* shortMeta = writeSample("skipshort", 300, 1);
    SamplerVoiceStreamingMode& shortVoice = makeStreaming(shortMeta, 12, 0, 300, false, -1);
    shortVoice.setPreloadedHead(nullptr);
    shortVoice.start(nullptr, 60.0f);
    files->closeGate();
    SampleStreamerThread::getInstance().wake();
    files->waitForHeldRead();
    for (int block = 0; block < 5; ++block)
        ASSERT_TRUE(renderBlock(shortVoice, l, r, 64));
    files->openGate();
    settle();
    EXPECT_FALSE(renderBlock(shortVoice, l, r, 64));
    settle();
    EXPECT_TRUE(shortVoice.stop(false));
}

TEST_F(SamplerStreaming, TheAudioThreadNeverOpensOrReadsAFile) {
    Dvk::SampleMetaData* meta = writeSample("threads", 60000, 2, 30000, 20000);
    SamplerVoiceStreamingMode& oneShot = makeStreaming(meta, 12, 0, 60000, false, -1);
    SamplerVoiceStreamingMode& looped = makeStreaming(meta, 13, 0, 60000, false, 0);
    SamplerVoiceStreamingMode& reversed = makeStreaming(meta, 12, 0, 60000, true, -1);
    files->clearRecords();
    std::vector<float> l, r;
    for (SamplerVoiceStreamingMode* v : {&oneShot, &looped, &reversed})
        v->start(nullptr, 60.0f);
    for (int block = 0; block < 300; ++block) {
        for (SamplerVoiceStreamingMode* v : {&oneShot, &looped, &reversed})
            renderBlock(*v, l, r, 64);
        SampleStreamerThread::getInstance().wake();
    }
    settle();
    EXPECT_GT(files->accesses(), 0);
    const std::set<std::thread::id> expected{SampleStreamerThread::getInstance().getThreadId()};
    EXPECT_EQ(files->accessThreads(), expected);
}

TEST_F(SamplerStreaming, AFullCommandQueueIsAskedAgain) {
    Dvk::SampleMetaData* meta = writeSample("full", 40000, 1);
    SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 40000, false, -1);
    // Stall the thread inside a fill of another voice, then fill the queue to the brim.
    SamplerVoiceStreamingMode& blocker = makeStreaming(meta, 12, 0, 40000, false, -1);
    blocker.setPreloadedHead(nullptr);
    files->closeGate();
    blocker.start(nullptr, 60.0f);
    SampleStreamerThread& thread = SampleStreamerThread::getInstance();
    thread.wake();
    files->waitForHeldRead();
    Dvk::Sampler::StreamerCommand seek;
    seek.kind = Dvk::Sampler::StreamerCommand::Seek;
    while (thread.push(seek)) {
    }
    voice.start(nullptr, 60.0f);  // its open and first fill do not fit
    std::vector<float> l, r;
    for (int block = 0; block < 40; ++block)
        ASSERT_TRUE(renderBlock(voice, l, r, 64));
    EXPECT_EQ(voice.getStreamer().getPendingFills(), 0u);
    files->openGate();
    settle();
    // The head ran out while the queue was full; the requests are asked again and arrive.
    for (int block = 0; block < 400; ++block) {
        ASSERT_TRUE(renderBlock(voice, l, r, 64));
        settle();
    }
    EXPECT_GT(voice.getStreamer().getFillRequests(), 0u);
    EXPECT_NE(l[0], 0.0f);
}

// Marking more as read than the ring holds (the voice never asks it: it consumes what prepare
// found there) takes only what is there, so the read position stays where the next fill lands
// and the note plays on from the frame after the ones it had.
TEST_F(SamplerStreaming, ConsumingMoreThanTheRingHoldsKeepsTheReadPositionWithTheRing) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        Dvk::SampleMetaData* meta = writeSample("over" + std::to_string(channels), 40000, channels);
        SamplerVoiceStreamingMode& voice = makeStreaming(meta, 12, 0, 40000, false, -1);
        voice.start(nullptr, 60.0f);
        settle();
        SampleStreamer& streamer = voice.getStreamer();
        const auto c = static_cast<size_t>(channels);
        const size_t held = streamer.getAvailable();
        ASSERT_GT(held, 0u);
        EXPECT_FALSE(streamer.consume(held + 3 * c));
        EXPECT_EQ(streamer.getAvailable(), 0u);
        EXPECT_EQ(streamer.readIndex(), held & streamer.ringMask());
        EXPECT_FALSE(streamer.prepare(c));  // asks for the next half ring
        settle();
        std::vector<float> l, r;
        ASSERT_TRUE(renderBlock(voice, l, r, 64));
        const int next = static_cast<int>(held / c);
        EXPECT_FLOAT_EQ(l[0], signal(next, 0));
        EXPECT_FLOAT_EQ(l[63], signal(next + 63, 0));
        if (channels == 2) {
            EXPECT_FLOAT_EQ(r[63], signal(next + 63, 1));
        }
        EXPECT_EQ(streamer.getMissingFrames(), 0u);
        settle();
        EXPECT_TRUE(voice.stop(false));
    }
}

TEST_F(SamplerStreaming, ModuleNotesStartFromTheRegionsHeadSkippingSampleStart) {
    Dvk::SampleMetaData* meta = writeSample("module", 40000, 1);
    engine->getSettings().streaming.store(true);
    engine->buildRegionVoicePool();
    picojson::value value;
    ASSERT_TRUE(picojson::parse(value, R"({"r": [{"l": 0, "L": 127, "v": 0, "V": 127}]})").empty());
    auto multisample = std::make_unique<MultiSample>(instrument.getProject());
    ASSERT_TRUE(multisample->setState(value));
    const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(0);
    region->expansion = &instrument.namedProject.content;
    region->samplePath = "module.dvks";
    region->metaData = meta;
    region->start = 0;
    region->end = 40000;
    Dvk::SampleFile file(meta);
    ASSERT_TRUE(file.openStream(files));
    region->setPreloadedHead(Dvk::SamplePreloader::getInstance().getPreloadedData(file, region->getPreloadStart()));
    file.close();
    engine->installMultisample(std::move(multisample));
    engine->setParameter(Engine::kSampleStart, 0.1f);  // 5 ms: within the head

    files->clearRecords();
    Voice& note = play(60);
    ASSERT_EQ(note.getRegionVoices().size(), 1u);
    auto* streaming = dynamic_cast<SamplerVoiceStreamingMode*>(note.getRegionVoices()[0]);
    ASSERT_NE(streaming, nullptr);
    // No disk access before the thread is woken, and the first blocks play from the head.
    for (int block = 0; block < 20; ++block)
        ASSERT_TRUE(render(note, 64));
    EXPECT_EQ(streaming->getStreamer().getMissingFrames(), 0u);
    EXPECT_EQ(files->accesses(), 0);
    const auto offset = static_cast<int>(static_cast<double>(engine->getSampleStartMs(0.1f)) * 0.001 *
                                         static_cast<double>(engine->getSampleRate()));
    EXPECT_GT(offset, 0);
    // The ring begins with the head's frame at the offset.
    EXPECT_EQ(streaming->getStreamer().ringData()[0], signal(offset, 0));
    // The first half ring was asked for at the start; it waits for the thread's next wake.
    EXPECT_EQ(streaming->getStreamer().getFillRequests(), 1u);
    EXPECT_EQ(streaming->getStreamer().getPendingFills(), 1u);
    settle();
    note.onFreed();
    settle();
}

// Stopping a streaming module lets go of its regions' preloaded heads; starting it again
// loads them again.
TEST_F(SamplerStreaming, StoppingTheModuleDropsTheHeadsAndStartingLoadsThemAgain) {
    writeSample("heads", 20000, 1);
    engine->getSettings().streaming.store(true);
    engine->buildRegionVoicePool();
    picojson::value value;
    ASSERT_TRUE(picojson::parse(value, R"({"r": [{"l": 0, "L": 127, "v": 0, "V": 127}]})").empty());
    auto multisample = std::make_unique<MultiSample>(instrument.getProject());
    ASSERT_TRUE(multisample->setState(value));
    const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(0);
    region->expansion = &instrument.namedProject.content;
    region->samplePath = "heads.dvks";
    engine->installMultisample(std::move(multisample));
    engine->start();
    ASSERT_TRUE(region->getPreloadedHead());
    engine->stop();
    EXPECT_FALSE(region->getPreloadedHead());
    engine->start();
    EXPECT_TRUE(region->getPreloadedHead());
}

} // namespace
} // namespace zorv::test::sampler
