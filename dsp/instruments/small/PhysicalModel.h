#pragma once
// Vantor::Q6Z::Small::PhysicalModel: a plucked-string waveguide. Every voice plays a short excitation
// sample (property 3: a content file, a sample or a sample map) into a feedback delay line as
// long as the note's period: the integer part in the line, the fraction (and the "Inharmonic"
// stretch) in a tuned first-order allpass, and a one-pole low-pass ("Damping") inside the loop.
// Delay lines come from a pool of preallocated buffers that `idle` tops up; a voice whose first
// block finds the pool empty waits silently until a buffer is there.
//
// The excitation is handed to the audio side through an atomic slot. The loading side and the
// audio side each hold a reference of their own to the item they use, and every voice holds one
// to the item it plays, so a replaced excitation is unloaded only once the last voice playing it
// has ended. Items come from the patch's content cache, which owns them: a release on the audio
// thread only counts down (the cache unloads in its own idle).
//
// Threading: construction, destruction, setProperty, getProperty and idle run off the audio
// thread (one thread); prepare, setParameter, processEvent and process run in turn on the thread
// that drives the patch (processEvent and process allocate nothing and never block). The only
// shared state is the excitation slot (atomic exchange) and the buffer pool (its own hand-over).

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/base/RealtimeBufferCache.h"
#include "dsp/parts/content/SampleVoice.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z {
class SampleMap;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Small {

class PhysicalModel : public xrDSP, public Q6VoiceUser {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr uint64_t kContentProperty = 3;

    PhysicalModel(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~PhysicalModel() override;

    // Property 3 loads the excitation through the patch's content cache: true when it is
    // loaded (or, for an empty path, removed); false when the file cannot be loaded as a sample
    // or sample map, which keeps the excitation that was there.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    // Property 3: the excitation's path with its terminating zero counted in `size`; null and 0
    // when none is loaded.
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;

    // Returns the voice's delay line to the pool.
    virtual void freeVoiceBuffer(Q6Voice* voice) noexcept;
    // A fast fade (0.99 a sample); the key counts as up.
    virtual void releaseVoice(Q6Voice* voice) noexcept;
    // The pool takes the voice away: its delay line and excitation go back first.
    void removeVoice(Q6Voice* voice, float* declick) noexcept override;
    // The user's own limit: a fast fade instead of a cut.
    void stopVoice(Q6Voice* voice, float* declick) noexcept override;
    void freeVoice(Q6Voice* voice) noexcept override;

    float getDamping() const noexcept { return damping; }
    float getInharmonicity() const noexcept { return inharmonicity; }
    const RealtimeBufferCache& getBufferPool() const noexcept { return bufferPool; }

    // The instrument's part of a pooled voice.
    struct Voice {
        SampleVoice excitation;
        SampleMap* source; // one reference, held while the voice lives
        int32_t note;
        float amplitude, amplitudeFactor;
        RealtimeBufferCache::Buffer* delay;
        int32_t writePosition, readPosition;
        float feedback;
        float allpassOutput, allpassInput, allpassCoefficient;
        float lowpassState, lowpassCoefficient;
        // The excitation's DC blocker: its last input and output, and its pole (kPhysicalDcShare
        // in PhysicalModel.cpp says where its corner lies).
        float dcInput, dcOutput, dcPole;
        int32_t seen;
        float frequency;
        int32_t integerDelay; // the whole-sample part of the loop, kept for inspection
    };

private:
    void startNote(const MidiEventRecord& record) noexcept;
    void releaseNotes(int note, float factor) noexcept;
    // Takes an excitation handed over by setProperty.
    void adoptExcitation() noexcept;
    static void releaseHandedOver(std::uintptr_t handed) noexcept;
    void tune(Voice& v) const noexcept;
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;
    void dropVoiceResources(Q6Voice* voice) noexcept;

    float inverseRate = 1.0f / 44100.0f;
    int32_t changeCounter = 0;
    float formant = 0.0f;
    float damping = 0.955f;
    float inharmonicity = 0.0f;
    RealtimeBufferCache bufferPool;
    // Loading side: the item setProperty loaded last (its reference), for getProperty.
    SampleMap* loaded = nullptr;
    // Hand-over: 0 (nothing new), the removal marker, or an item with a reference for the audio
    // side, not yet taken by it.
    static constexpr std::uintptr_t kRemoveExcitation = 1;
    std::atomic<std::uintptr_t> incoming{0};
    // Audio side: the item new notes play (its reference).
    SampleMap* playing = nullptr;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Small
