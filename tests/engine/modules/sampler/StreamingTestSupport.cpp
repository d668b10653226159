/*
 * Wraps physical file handles so that opens and reads are logged with their calling thread and
 * reads can be held at a gate, then builds sampler voices on top of that. The fixture's SetUp puts
 * the recording file system into the project content, so samples written later are looked up
 * through it. A streaming voice and a memory voice made from the same metadata and settings can
 * then be rendered and compared. Log and gate share one mutex, since test and reading threads both
 * touch them. Voices, heads and decoded data stay in the fixture until TearDown, which opens the
 * gate before releasing them.
 */
#include "tests/engine/modules/sampler/StreamingTestSupport.h"

#include <cmath>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "framework/core/Cleanup.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"

namespace zorv::test::sampler {

namespace {

// Only open and read are observed; the other calls go straight to the inner handle. It keeps a
// reference to the file system, which must therefore outlive its handles.
class RecordingHandle : public Dvk::FileSystem::Handle {
public:
    RecordingHandle(std::unique_ptr<Handle> inner_, RecordingFileSystem& owner_)
        : inner(std::move(inner_)), owner(owner_) {}
    bool open(const std::string& path, int flags) override {
        owner.record();
        return inner->open(path, flags);
    }
    void close() override { inner->close(); }
    bool seek(int32_t offset, int origin) override { return inner->seek(offset, origin); }
    size_t read(void* buffer, size_t itemSize, size_t itemCount) override {
        // Recorded before the gate, so a read that is still held already shows up in accesses()
        // and accessThreads().
        owner.record();
        owner.passGate();
        return inner->read(buffer, itemSize, itemCount);
    }
    size_t write(const void* data, size_t itemSize, size_t itemCount) override {
        return inner->write(data, itemSize, itemCount);
    }
    int64_t tell() override { return inner->tell(); }
    bool isEof() override { return inner->isEof(); }

private:
    std::unique_ptr<Handle> inner;
    RecordingFileSystem& owner;
};

} // namespace

std::unique_ptr<Dvk::FileSystem::Handle> RecordingFileSystem::createHandle() {
    // The qualified call gets the real handle from the base class; an unqualified one would come
    // back to this override without end.
    return std::make_unique<RecordingHandle>(PhysicalFileSystem::createHandle(), *this);
}

// Affects reads that reach the gate from now on. One that has already passed it runs to
// completion, and opens are recorded but not held.
void RecordingFileSystem::closeGate() {
    std::lock_guard<std::mutex> lock(mutex);
    gateClosed = true;
}

void RecordingFileSystem::openGate() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        gateClosed = false;
    }
    // Several reads may be held, and waitForHeldRead uses the same condition variable, so waking a
    // single waiter could miss the one that matters.
    changed.notify_all();
}

// Returns at once if a read is already held. If the gate is open or no read arrives, it blocks, so
// close the gate and trigger a read first.
void RecordingFileSystem::waitForHeldRead() {
    std::unique_lock<std::mutex> lock(mutex);
    changed.wait(lock, [&] { return held > 0; });
}

void RecordingFileSystem::clearRecords() {
    std::lock_guard<std::mutex> lock(mutex);
    threads.clear();
    count = 0;
}

std::set<std::thread::id> RecordingFileSystem::accessThreads() {
    std::lock_guard<std::mutex> lock(mutex);
    return threads;
}

// Opens and reads share one counter: one open followed by three reads gives 4.
int RecordingFileSystem::accesses() {
    std::lock_guard<std::mutex> lock(mutex);
    return count;
}

void RecordingFileSystem::record() {
    std::lock_guard<std::mutex> lock(mutex);
    threads.insert(std::this_thread::get_id());
    ++count;
}

void RecordingFileSystem::passGate() {
    std::unique_lock<std::mutex> lock(mutex);
    if (!gateClosed)
        return;
    // The count goes up under the lock before the notify, so waitForHeldRead sees it. The wait
    // then releases the mutex, which openGate needs, and rechecks the flag, so a gate closed again
    // before this thread wakes keeps holding it.
    ++held;
    changed.notify_all();
    changed.wait(lock, [&] { return !gateClosed; });
    --held;
}

void StreamingFixture::SetUp() {
    SamplerFixture::SetUp();
    auto recording = std::make_unique<RecordingFileSystem>(instrument.namedProject.folder.path());
    // The content takes ownership below; this raw pointer is kept for the gate and the records and
    // is valid only while the content keeps that file system.
    files = recording.get();
    instrument.namedProject.content.fs = std::move(recording);
}

void StreamingFixture::TearDown() {
    // A test may end with the gate closed, so held reads are released before the voices go. The
    // pointer is null if SetUp did not get as far as setting it.
    if (files != nullptr)
        files->openGate();
    // Voices go before the heads and decoded data they were given, and all of them before the base
    // fixture is torn down.
    made.clear();
    heads.clear();
    decoded.clear();
    SamplerFixture::TearDown();
    if (auto* table = Dvk::SamplePreloader::existingInstance())
        Halvern::IExecutionner::cleanup(table);
}

// Deterministic, so a test can compute the value expected at a frame. The first sine's frequency,
// the second's phase and the offset depend on the channel, so swapped channels differ: frame 0
// gives 0 on channel 0 and about 0.31 on channel 1.
float StreamingFixture::signal(int frame, int channel) {
    const double f = static_cast<double>(frame);
    return static_cast<float>(0.5 * std::sin(f * 0.0123 * (1 + channel)) + 0.25 * std::sin(f * 0.731 + channel) +
                              0.1 * channel);
}

Dvk::SampleMetaData* StreamingFixture::writeSample(const std::string& name, int frames, int channels, int loopStart,
                                                   int loopLength, int crossfade) {
    // Interleaved by frame: channel c of frame f is at index f * channels + c.
    std::vector<float> values;
    values.reserve(static_cast<size_t>(frames * channels));
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values.push_back(signal(f, c));
    zorv::test::TempFolder& folder = instrument.namedProject.folder;
    folder.write("samples/" + name + ".dvkr", samples::floatBytes(values));
    // A negative loopStart leaves the loop list out of the metadata altogether. Otherwise the
    // outer "l" is that list, while the inner "l" is the loop's length.
    std::string loops;
    if (loopStart >= 0)
        loops = ", \"l\": [{\"s\": " + std::to_string(loopStart) + ", \"l\": " + std::to_string(loopLength) +
                ", \"x\": " + std::to_string(crossfade) + ", \"m\": 1, \"d\": 0}]";
    folder.write("samples/" + name + ".dvks", "{\"P\": \"samples/" + name + ".dvkr\", \"e\": " +
                                                  std::to_string(frames) + ", \"c\": " + std::to_string(channels) +
                                                  ", \"f\": 3, \"d\": 32, \"D\": 32, \"k\": 60, \"r\": " +
                                                  std::to_string(static_cast<int>(engine->getSampleRate())) +
                                                  loops + "}");
    Dvk::SampleFile file(&instrument.namedProject.content, name + ".dvks");
    return file.getMetaData();
}

Dvk::Sampler::SamplerVoiceStreamingMode& StreamingFixture::makeStreaming(Dvk::SampleMetaData* meta, int bits, int start,
                                                                         int end, bool reverse, int loop,
                                                                         Engine* owner) {
    auto voice = std::make_unique<Dvk::Sampler::SamplerVoiceStreamingMode>(owner != nullptr ? owner : engine.get(),
                                                                           nullptr, bits);
    Dvk::SampleDataSource& source = voice->getSource();
    EXPECT_TRUE(voice->tryAcquire());
    EXPECT_TRUE(source.openMetaData(&instrument.namedProject.content, meta));
    source.setStart(start);
    source.setEnd(end);
    source.setReverse(reverse);
    source.selectLoopPoints(loop);
    Dvk::SampleFile file(meta);
    EXPECT_TRUE(file.openStream(files));
    // Must use the same range and direction as the source above, because the head's first frame is
    // worked out from them.
    const int64_t headStart = Dvk::SamplePreloader::headStartFrame(start, end, reverse);
    heads.push_back(Dvk::SamplePreloader::getInstance().getPreloadedData(file, headStart));
    voice->setPreloadedHead(heads.back());
    voice->setRootKey(60.0f);
    auto& result = *voice;
    // Moving the pointer leaves the voice where it is, so the returned reference holds even when
    // the vector grows, until made is cleared.
    made.push_back(std::move(voice));
    return result;
}

Dvk::Sampler::SamplerVoiceMemoryMode& StreamingFixture::makeMemory(Dvk::SampleMetaData* meta, int start, int end,
                                                                   bool reverse, int loop) {
    auto voice = std::make_unique<Dvk::Sampler::SamplerVoiceMemoryMode>(engine.get(), nullptr);
    decoded.push_back(Dvk::InMemorySampleDataRegistry::getSampleData(meta, files, false, nullptr));
    Dvk::InMemoryDataSource& source = voice->getMemorySource();
    EXPECT_TRUE(source.openData(decoded.back()));
    source.setStart(start);
    source.setEnd(end);
    source.setReverse(reverse);
    source.selectLoopPoints(loop);
    voice->setRootKey(60.0f);
    auto& result = *voice;
    made.push_back(std::move(voice));
    return result;
}

bool StreamingFixture::renderBlock(Dvk::Sampler::SamplerVoice& voice, std::vector<float>& l, std::vector<float>& r,
                                   int frames) {
    // render adds into its buffers, so they are zeroed for each block; otherwise the previous
    // block would remain in the result.
    l.assign(static_cast<size_t>(frames), 0.0f);
    r.assign(static_cast<size_t>(frames), 0.0f);
    return voice.render({l.data(), r.data()}, 0, frames);
}

void StreamingFixture::settle() {
    // Call this with the gate open: a read held there cannot finish.
    Dvk::Sampler::SampleStreamerThread::getInstance().waitUntilIdle();
}

} // namespace zorv::test::sampler
