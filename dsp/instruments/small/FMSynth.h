#pragma once
// Vantor::Q6Z::Small::FMSynth: a small polyphonic FM instrument. Every voice has one carrier and two
// modulators whose outputs are added to the carrier's phase increment; modulator 1 has a fixed
// depth per note, modulator 2 a short exponential envelope (0.999 a sample) so that its
// contribution fades after the attack. Parameter changes reach sounding voices at their next
// block through a change counter; the velocity scales stay as they were at note-on.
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

class FMSynth : public xrDSP, public Q6VoiceUser {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    FMSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FMSynth() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;

    float getRatio1() const noexcept { return ratio1; }
    float getRatio2() const noexcept { return ratio2; }

    // The instrument's part of a pooled voice.
    struct Voice {
        int32_t seen;
        float carrierPhase;
        float baseIncrement;
        float phase1, increment1, depth1;
        float phase2, increment2, depth2;
        float velocityScale1, velocityScale2;
        float envelope2, envelopeFactor;
        float amplitude, amplitudeFactor;
    };

private:
    void startNote(const MidiEventRecord& record) noexcept;
    void releaseNote(int note) noexcept;
    void releaseAllNotes() noexcept;
    void applySettings(Voice& v) const noexcept;
    // Renders the voice into the two outputs; false once it has fallen silent.
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;

    int32_t changeCounter = 0;
    float ratio1 = 0.0f;
    float depth1 = 0.0f;
    float ratio2 = 0.0f;
    float depth2 = 0.0f;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Small
