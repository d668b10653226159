#pragma once
// One sample decoded to 32-bit floats and shared by reference counting, and the process-wide
// registry that hands out the shared data for a sample's metadata.
//
// Layout of the samples: interleaved (frame-major, frames x channels values) or planar (one
// block of frames + 4 values per channel, channel c at c x (frames + 4)); in both layouts each
// channel is followed by 4 guard frames, so interpolating readers may read up to 4 frames past
// the last frame. Guard frames are 0 after decoding; in an octave-shifted copy they repeat each
// channel's last sample. The channel and frame counts are taken from the metadata once, when
// the data is created, after checking that they can size a buffer (at most kMaxSamples values);
// metadata that cannot gives no data.
//
// Octave-shifted versions: `octaveShift` builds the sample one octave up (half the frames,
// decimated by a 35-tap half-band filter), with metadata of its own registered under the
// source's path followed by "#".
//
// Threading:
// - The registry's mutex guards its map only; decoding and building run outside it. The
//   registry is used from the main thread and script-driven loading; data destructors remove
//   their entry from any thread.
// - `loaded` is written (release) by the decoding thread (caller or sample loader thread) once
//   the buffer is complete and read (acquire) by users; a user reads the samples only after it
//   saw `isLoaded()` true.
// - The readers `getSample`, `readInterleaved` and `getChannelData` are real-time safe.
// - The content analysis (the ceiling and the octave copies) runs once, under the data's own
//   analysis mutex: on the decoding thread before `loaded` when a request asked for it before
//   the decoding ended, else on the thread of the first later request that asks for it, before
//   that request returns the data (requests run on the main thread and in script-driven
//   loading, never on the audio thread).

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "dsp/core/kernels/OctaveCopies.h"

#include "framework/core/Registry.h"

namespace Dvk::Sampler {
class Engine;
}

namespace Dvk {

class FileSystem;
class SampleFileContent;
class SampleMetaData;

// Whether a request for decoded data needs its content analysis: the content ceiling and the
// octave-reduced copies, which only the sampler's pitched-up reads use. A wavetable's frames are
// read as tables and need neither; analysing them took about a tenth of a wavetable preset's
// load (a half-band decimation of every frame per octave and several filter passes).
enum class ContentAnalysis { needed, notNeeded };

class InMemorySampleData {
public:
    static constexpr int kGuardFrames = 4;
    // The largest buffer a sample may ask for: 2^28 floats (1 GiB).
    static constexpr uint64_t kMaxSamples = uint64_t(1) << 28;

    // Deletes the data through its virtual destructor (the shared references' deleter).
    struct Deleter {
        void operator()(InMemorySampleData* data) const { delete data; }
    };
    using Ptr = std::shared_ptr<InMemorySampleData>;
    // Fills `destination` from `source`.
    using Builder = std::function<void(const InMemorySampleData& source, InMemorySampleData& destination)>;

    // channels x (frames + 4) zeros, factor 1; decodes at once unless `defer` (then not loaded).
    // With ContentAnalysis::notNeeded the decoding leaves the analysis out until requireAnalysis.
    InMemorySampleData(const SampleMetaData* metaData, FileSystem* fileSystem, bool planar, bool defer,
                       ContentAnalysis analysis = ContentAnalysis::needed);
    // Takes a filled buffer (at least channels x (frames + 4) values; missing values are 0).
    InMemorySampleData(const SampleMetaData* metaData, std::vector<float>&& samples, bool planar);
    virtual ~InMemorySampleData();
    InMemorySampleData(const InMemorySampleData&) = delete;
    InMemorySampleData& operator=(const InMemorySampleData&) = delete;

    // True when the metadata's channels and frames can size a buffer.
    static bool canHold(const SampleMetaData* metaData);

    // Decodes the sample (a ".dvkr" or FLAC file, or a WAV file, read in the file system) into
    // the buffer, zeroes the guard frames, sets the layout, analyses the content when the
    // analysis was asked for (requireAnalysis, or the constructor) and then sets `loaded`. Without a file
    // system, or when the file does not read, the data is silence of the metadata's length.
    void load(FileSystem* fileSystem, bool planar);
    // Converts the layout in place (nothing for mono or when it already is the requested one).
    void setDeinterleaved(bool planar);

    // The value of a channel at a frame (frame < frames + 4); 0 outside the buffer.
    float getSample(int channel, int64_t frame) const noexcept;
    void setSample(int channel, int64_t frame, float value) noexcept;
    // The first value of the channel's block (channel x (frames + 4)); null past the channels.
    const float* getChannelData(int channel) const noexcept;
    float* getChannelData(int channel) noexcept;
    // Copies frames [position, position + count) as interleaved frames into `destination`
    // (count x channels floats), reading no further than the last guard frame; frames outside
    // the buffer (before 0 or past frames + 4) are written as 0. Returns the frames copied.
    int64_t readInterleaved(float* destination, int64_t position, int64_t count) const noexcept;
    // Writes each channel's last sample into its 4 guard positions (nothing with 0 frames).
    void fillGuardFrames() noexcept;

    // The source transposed up one octave: half the frames, factor x 2 (see the file comment).
    static Ptr octaveShift(const Ptr& source);
    static Ptr createHalfLength(const Ptr& source, const Builder& builder);
    // The half-band decimator that octaveShift passes as builder.
    static void decimateHalfBand(const InMemorySampleData& source, InMemorySampleData& destination);

    const SampleMetaData* getMetaData() const { return metaData; }
    int getNumChannels() const { return channels; }
    int64_t getNumFrames() const { return frames; }
    bool isPlanar() const { return planar; }
    float getDecimationFactor() const { return decimationFactor; }
    bool isLoaded() const noexcept { return loaded.load(std::memory_order_acquire); }
    // How high the content reaches (cycles per frame, 0 .. 0.5; SampleContentCeiling.h): measured
    // when the data is decoded or handed over, before it counts as loaded, or for data decoded
    // without the analysis by the request that asks for it (requireAnalysis). A reader that
    // pitches the sample up tells from it whether the read can fold.
    float getContentCeiling() const noexcept { return contentCeiling; }
    // Measures the ceiling again (after the samples were changed in place, before the data counts
    // as loaded) and makes the octave-reduced copies (OctaveCopies.h) of interleaved data whose
    // content reaches high enough that a pitched-up read filters it, with the seam blocks of the
    // metadata's plain loops (4.1 KB a loop mono, 8.2 KB stereo). The copies are made here, on the
    // thread that decodes, and not again: a loop moved later reads its seam without blocks.
    void analyseContent();
    // Makes sure the content is analysed before a reader that needs the analysis gets the data:
    // analyses loaded data that was decoded without it (once), or has a decoding still to come
    // do it before it sets `loaded`. Not on the audio thread (it may analyse, and it locks).
    void requireAnalysis();
    // The copies' view; no levels for data without copies. Valid while the data lives.
    Halvern::Dsp::OctaveView getOctaves() const noexcept { return octaves.view(); }
    // Frees the copies, so that every pitched-up read takes the full-rate kernel (a benchmark's
    // comparison); only before any voice plays the data.
    void dropOctaveCopies() { octaves.clear(); }
    void setLoaded(bool value) noexcept { loaded.store(value, std::memory_order_release); }
    const std::vector<float>& getSamples() const { return samples; }
    std::vector<float>& getSamples() { return samples; }

private:
    size_t indexOf(int channel, int64_t frame) const noexcept;

    const SampleMetaData* metaData;
    std::vector<float> samples;
    bool planar;
    float decimationFactor = 1.0f;
    float contentCeiling = 0.5f;
    Halvern::Dsp::OctaveCopies octaves;
    // Guards the two flags below and the analysis itself (see Threading).
    std::mutex analysisMutex;
    bool analysisWanted = true;
    bool analysed = false;
    std::atomic<bool> loaded{false};
    int channels = 0;
    int64_t frames = 0;
};

// The process-wide registry of decoded samples: metadata -> weak reference. It never keeps
// data alive. Created on first use, deleted by the global cleanup list.
class InMemorySampleDataRegistry
    : public Halvern::Registry<std::weak_ptr<InMemorySampleData>, const SampleMetaData*> {
public:
    // Decodes requests of sampler engines in the background (the sample loader thread).
    class BackgroundLoader {
    public:
        virtual ~BackgroundLoader();
        virtual void enqueueLoad(const InMemorySampleData::Ptr& data, FileSystem* fileSystem, bool planar,
                                 Sampler::Engine* engine) = 0;
    };

    InMemorySampleDataRegistry() = default;
    ~InMemorySampleDataRegistry() override;

    static InMemorySampleDataRegistry& getInstance();

    // The shared data of the metadata, created on first request: decoded now without an
    // engine, else queued on the background loader (when none is installed the request is
    // dropped and the data stays not loaded). Empty for metadata that cannot size a buffer and
    // while the registered data is being destroyed.
    // A request with ContentAnalysis::needed (the default) gets data whose analysis is done or
    // comes before it counts as loaded (requireAnalysis).
    static InMemorySampleData::Ptr getSampleData(const SampleMetaData* metaData, FileSystem* fileSystem,
                                                 bool planar, Sampler::Engine* engine,
                                                 ContentAnalysis analysis = ContentAnalysis::needed);
    // Data for a ".wav"/".WAV" or ".flac"/".FLAC" file of the content (other spellings: empty),
    // decoded now, interleaved, read through the content's file system.
    static InMemorySampleData::Ptr getSampleDataForFile(const SampleFileContent* content, const std::string& path,
                                                        ContentAnalysis analysis = ContentAnalysis::needed);
    static InMemorySampleData::Ptr getSampleDataForWavFile(const SampleFileContent* content,
                                                           const std::string& path,
                                                           ContentAnalysis analysis = ContentAnalysis::needed);
    static InMemorySampleData::Ptr getSampleDataForFlacFile(const SampleFileContent* content,
                                                            const std::string& path,
                                                            ContentAnalysis analysis = ContentAnalysis::needed);

    // Installs the background loader (null removes it); the loader must outlive its use.
    static void setBackgroundLoader(BackgroundLoader* loader);

    // Under the mutex: the live data of the key (empty when absent or expired), whether an
    // entry exists, and inserting an entry unless the key is taken.
    InMemorySampleData::Ptr lookUp(const SampleMetaData* key, bool& found);
    void insertIfAbsent(const SampleMetaData* key, const InMemorySampleData::Ptr& data);
    // Removes the key's entry unless it refers to other live data.
    void removeEntryOf(const SampleMetaData* key, const InMemorySampleData* data);
    size_t countEntries();

private:
    std::mutex mutex;
    static std::atomic<BackgroundLoader*> backgroundLoader;
};

} // namespace Dvk
