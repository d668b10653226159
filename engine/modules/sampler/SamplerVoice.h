#pragma once
// Dvk::Sampler::SamplerVoice: one sounding region of a sampler note, and
// Dvk::Sampler::SamplerVoiceMemoryMode, the variant that plays a sample held wholly in memory
// (one-shot or looped, with a linear or equal-power loop crossfade, forwards or backwards).
//
// A note voice (SamplerNoteVoice.h) takes a region voice from its module's pool, hands the
// region's sample to the voice's data source, sets the root key, gains and exclusive group and
// then calls `start`. The pitch: step = f(note) x the note voice's pitch ratio x file rate /
// processing rate / f(root key), with f the note voice's tuning scale. `choke` fades the voice
// out within ten output samples (0.1 off the level before each sample).
//
// Memory playback: a step up to 1 reads between neighbouring frames (linear interpolation); a
// pitched-up step reads through a windowed sinc whose cutoff follows the step (BandLimitedRead.h),
// so the partials the pitch lifts above the output's Nyquist frequency do not fold back; from two
// times the root's speed on it reads the sample's octave-reduced copies (OctaveCopies.h) away
// from seams and ends, so its taps stay bounded.
// The reader plays frames start .. end of the data source (`end` 0 means the
// sample's end, so a region whose end equals its start plays to the sample's end). A loop is
// clamped into the play range so that it spans at least 8 frames (it may then include the
// silent guard frame after the end); a play range under 9 frames drops the loop. A reversed
// voice starts at the end frame (less the "Sample Start" offset) and plays towards the start,
// as the streaming voices do. Samples with more than two channels play their first two.
//
// RegionVoicePool: the free region voices of one module. Every voice is created up front;
// take and give back never allocate. Each voice knows its pool, so a voice taken from a pool
// that the module has since replaced still goes back to that pool (the module keeps replaced
// pools until all their voices are back).
//
// Threading: constructed on the main thread; start, render, stop, updatePitch, choke, take and
// give back run on the audio thread (noexcept, no allocation, no lock). `inUse` is atomic so
// the main thread can tell when a replaced pool may be deleted.

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "engine/modules/sampledata/SampleDataSource.h"

namespace Dvk::Sampler {

class Engine;
class RegionVoicePool;
class Voice;

class SamplerVoice {
public:
    struct ChannelPair {
        float* left = nullptr;
        float* right = nullptr;
    };

    SamplerVoice(Engine* module, RegionVoicePool* pool);
    virtual ~SamplerVoice();
    SamplerVoice(const SamplerVoice&) = delete;
    SamplerVoice& operator=(const SamplerVoice&) = delete;

    // Releases the data, goes back to its pool; true when the voice is free again.
    virtual bool stop(bool force) noexcept;
    virtual void start(Voice* noteVoice, float note) noexcept;
    // Adds `frames` samples into the pair from `offset` on; false when nothing more plays.
    virtual bool render(ChannelPair pair, int32_t offset, int32_t frames) noexcept = 0;
    // Writes the pair's first `frames` samples (every one: silence where nothing plays) with the
    // values `render` would add into zeros; false when nothing more plays. A note voice's first
    // region voice writes its mix this way instead of zeroing the mix first. Here: zeros, then
    // `render`.
    virtual bool renderReplacing(ChannelPair pair, int32_t frames) noexcept;
    // Whether `renderScaled` may run this block.
    virtual bool canRenderScaled() const noexcept { return false; }
    // Adds `frames` samples into the pair from `offset` on through a second pair of gains (a note
    // voice's settled levels): each value `renderReplacing` would write into the note's mix,
    // times its channel's gain, added into the pair (the same products and sums, without the
    // mix); false when nothing more plays. Only where `canRenderScaled`; here it renders nothing.
    virtual bool renderScaled(ChannelPair pair, int32_t offset, int32_t frames, float left, float right) noexcept;
    // Claims the voice for a new note when taken from the pool; a streaming voice refuses while
    // the streaming thread is still inside one of its commands.
    virtual bool tryAcquire() noexcept { return true; }
    virtual bool isStreaming() const noexcept { return false; }

    void setRootKey(float key) noexcept { rootKey = key; }
    void setGains(float left, float right) noexcept;
    void updatePitch(float note) noexcept;
    void choke() noexcept { fadeStep = 0.1f; }
    bool isFading() const noexcept { return fadeStep != 0.0f; }
    bool isFinished() const noexcept { return finished; }
    float nextFadeLevel() noexcept;

    SampleDataSource& getSource() noexcept { return *source; }

    Engine* module;
    RegionVoicePool* pool;
    Voice* noteVoice = nullptr;
    SampleDataSource* source = nullptr;
    float rootKey = 0.0f;
    double position = 0.0;
    double step = 0.0;
    double rateRatio = 0.0;
    double inverseRootFrequency = 0.0;
    float leftGain = 1.0f;
    float rightGain = 1.0f;
    // The region's pan (0 left .. 1 right) and level the note voice worked the gains above out
    // from, kept so that it can work them out again when the project's pan compensation changes.
    float regionPan = 0.5f;
    float regionLevel = 1.0f;
    int32_t exclusiveGroup = 0;
    bool finished = false;
    float fadeLevel = 1.0f;
    float fadeStep = 0.0f;

protected:
    // f(note + glide + channel pitch) x the note voice's pitch ratio, in single precision.
    float pitchedFrequency(float note) const noexcept;
};

class SamplerVoiceMemoryMode : public SamplerVoice {
public:
    SamplerVoiceMemoryMode(Engine* module, RegionVoicePool* pool);
    ~SamplerVoiceMemoryMode() override;

    bool stop(bool force) noexcept override;
    void start(Voice* noteVoice, float note) noexcept override;
    bool render(ChannelPair pair, int32_t offset, int32_t frames) noexcept override;
    // A voice that is not fading out writes through the reader's writing renderer.
    bool renderReplacing(ChannelPair pair, int32_t frames) noexcept override;
    // A looped voice with data that is not fading out.
    bool canRenderScaled() const noexcept override;
    bool renderScaled(ChannelPair pair, int32_t offset, int32_t frames, float left, float right) noexcept override;

    InMemoryDataSource& getMemorySource() noexcept { return memorySource; }

    Halvern::Dsp::LoopingSampleReader reader;
    // The reader is stepping frames of more than two channels as stereo pairs.
    int32_t channelStride = 1;

private:
    // Runs the block reader of the loop and crossfade kind, adding into left/right or writing them.
    bool readBlock(float* left, float* right, int32_t frames,
                   Halvern::Dsp::BlockOutput output = Halvern::Dsp::BlockOutput::add) noexcept;
    bool isOneShot() const noexcept;

    InMemoryDataSource memorySource;
    bool looped = false;
};

class RegionVoicePool {
public:
    RegionVoicePool() = default;
    ~RegionVoicePool();
    RegionVoicePool(const RegionVoicePool&) = delete;
    RegionVoicePool& operator=(const RegionVoicePool&) = delete;

    // Creates `count` memory voices (main thread; allocates).
    void addMemoryVoices(int64_t count, Engine* module);
    // Creates `count` streaming voices with rings of 2^bits floats (main thread; allocates).
    void addStreamingVoices(int64_t count, Engine* module, int32_t bits);
    // A free voice that accepts a new note, or none; never allocates.
    SamplerVoice* takeVoice() noexcept;
    void returnVoice(SamplerVoice* voice) noexcept;

    int64_t getTotal() const noexcept { return static_cast<int64_t>(voices.size()); }
    // Whether any voice is free (it may still refuse a note: see takeVoice). Audio thread.
    bool hasFreeVoices() const noexcept { return !freeVoices.empty(); }
    int64_t getInUse() const noexcept { return inUse.load(std::memory_order_acquire); }

private:
    void reserveFor(int64_t count);

    std::vector<std::unique_ptr<SamplerVoice>> voices;
    std::vector<SamplerVoice*> freeVoices;
    std::atomic<int64_t> inUse{0};
};

} // namespace Dvk::Sampler
