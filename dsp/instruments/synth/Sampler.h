#pragma once
// Vantor::Q6Z::Sampler: the classic synth that plays the zones of a sample map (an SFZ or other
// map, or a single sample) loaded through the owning patch's content cache, each voice through
// a pair of four-pole voice filters, with the control engine of Q6SynthVoice. Bend, glide and
// pitch modulation move the playback rate: each tick the ratio of the voice's pitch to its
// start pitch becomes the sample voice's step scale.
//
// Threading: "Content" (setProperty 195) runs on the editing thread while the audio thread
// starts voices: the map is handed over through an atomic pointer, and a replaced map goes to
// `retiredMaps` (one producer, the editing thread; one consumer, the audio thread), which
// hands it back to the cache (through the cache's release queue) once no voice plays it.
// Everything else is as Q6Synth: the audio thread allocates nothing and never blocks.

#include "dsp/parts/content/Q6ContentItem.h"
#include "dsp/parts/content/SampleVoice.h"
#include "dsp/instruments/synth/ClassicSynth.h"
#include "dsp/instruments/synth/ClassicSynthFilter.h"
#include "dsp/instruments/synth/Q6SynthVoice.h"

#include <atomic>
#include <string>

namespace Vantor::Q6Z {

class SampleMap;
class content;

class Sampler : public ClassicSynth {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    Sampler(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Sampler() override;

    // 195: the content path. False for an empty path, a path the cache cannot load, or an item
    // that is neither a sample nor a map (the current map stays); true for the current path.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void startVoice(const MidiEventRecord& noteOn, bool glide) noexcept override;

    struct Voice {
        Q6SynthVoice engine;
        SampleMap* map; // the map the voice plays (kept alive by sampleMap or retiredMaps)
        SampleVoice sample;
        ClassicSynthFilter filters[2];
        float zoneGain;
        float startPitch;
        float detuneBase;
    };

    SampleMap* getMap() const noexcept { return sampleMap.load(std::memory_order_acquire); }

private:
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;
    bool anyVoicePlays(const Q6ContentItem* map) const noexcept;

    content* contentCache = nullptr;
    std::atomic<SampleMap*> sampleMap{nullptr};
    ContentItemList retiredMaps;
    std::string contentPath;
};

} // namespace Vantor::Q6Z
