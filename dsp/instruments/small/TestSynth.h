#pragma once
// Vantor::Q6Z::Small::TestSynth: the smallest library instrument. One parameter ("Level"); every note
// takes a voice from the patch's pool and plays the cubic x - x^3 of a ramp phase at the note's
// pitch, held at constant level while the key is down and fading by 0.99 a sample after its
// release. Voices are rendered into both output channels and handed back once at or below 1e-6.
// The render counter is readable as property "nRen" and announced after every block (event 8).
//
// Threading: construction and destruction run off the audio thread; prepare, setParameter,
// processEvent and process run in turn on the thread that drives the patch (process and
// processEvent allocate nothing and never block). Nothing is locked.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z::Small {

class TestSynth : public xrDSP, public Q6VoiceUser {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    TestSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~TestSynth() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;

    // Fades the voice out (hard release): state 0, decay 0.99 a sample.
    virtual void releaseVoice(Q6Voice* voice) noexcept;
    // A voice the user's own limit stops is faded by the renderer, not cut.
    void stopVoice(Q6Voice* voice, float* declick) noexcept override;

    float getLevel() const noexcept { return level; }
    int32_t getRenderCount() const noexcept { return renderCount; }

    // The instrument's part of a pooled voice.
    struct Voice {
        float phase;
        float increment;
        float amplitude;
        float decay;
    };

private:
    void startNote(const MidiEventRecord& record) noexcept;
    void releaseNote(int note, bool hard) noexcept;
    // The voices added into `outputs` from `offset` for `frames`; finished voices freed.
    void renderSpan(float** outputs, int frames, uint64_t* status, int offset) noexcept;

    float level = 0.0f;
    int32_t renderCount = 0;
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Small
