#pragma once
// Pieces of the disk-streaming tests: a folder file system that records which thread opens
// and reads its files and can hold reads at a gate (a stalled disk), sample files written into
// a content, and a fixture with region voices of both kinds over the same sample.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/SampleStreamerThread.h"
#include "engine/modules/sampler/SamplerVoice.h"
#include "engine/modules/sampler/SamplerVoiceStreamingMode.h"
#include "engine/project/FolderFileSystem.h"
#include "tests/engine/modules/sampler/SamplerTestFixture.h"

namespace zorv::test::sampler {

// Records the threads that open and read files; reads wait while the gate is closed.
class RecordingFileSystem : public Dvk::PhysicalFileSystem {
public:
    explicit RecordingFileSystem(const std::string& root) : PhysicalFileSystem(root) {}

    std::unique_ptr<Handle> createHandle() override;

    void closeGate();
    void openGate();
    // Waits until a read is held at the closed gate.
    void waitForHeldRead();
    void clearRecords();
    std::set<std::thread::id> accessThreads();
    int accesses();

    // Called by the handles.
    void record();
    void passGate();

private:
    std::mutex mutex;
    std::condition_variable changed;
    bool gateClosed = false;
    int held = 0;
    int count = 0;
    std::set<std::thread::id> threads;
};

class StreamingFixture : public SamplerFixture {
protected:
    void SetUp() override;
    void TearDown() override;

    // A 32-bit float sample "samples/<name>" of `frames` frames at the engine's rate, root key 60, with
    // an optional loop (start, length, linear crossfade of `crossfade` frames); channel c of frame f
    // is a deterministic signal.
    Dvk::SampleMetaData* writeSample(const std::string& name, int frames, int channels, int loopStart = -1,
                                     int loopLength = 0, int crossfade = 0);
    static float signal(int frame, int channel);

    // A streaming voice (ring of 2^bits floats) bound to the sample with the play range,
    // direction and loop, holding the head a region of that range registers.
    Dvk::Sampler::SamplerVoiceStreamingMode& makeStreaming(Dvk::SampleMetaData* meta, int bits, int start, int end,
                                                           bool reverse, int loop, Engine* owner = nullptr);
    // A memory voice over the decoded sample with the same settings.
    Dvk::Sampler::SamplerVoiceMemoryMode& makeMemory(Dvk::SampleMetaData* meta, int start, int end, bool reverse,
                                                     int loop);
    // Renders a block of the voice into `l`/`r`.
    static bool renderBlock(Dvk::Sampler::SamplerVoice& voice, std::vector<float>& l, std::vector<float>& r,
                            int frames);
    // Lets the streaming thread carry out everything queued (a disk that is never late).
    static void settle();

    RecordingFileSystem* files = nullptr;
    std::vector<std::unique_ptr<Dvk::Sampler::SamplerVoice>> made;
    std::vector<Dvk::SamplePreloader::Ptr> heads;
    std::vector<Dvk::InMemorySampleData::Ptr> decoded;
};

} // namespace zorv::test::sampler
