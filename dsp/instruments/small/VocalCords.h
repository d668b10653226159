#pragma once
// Vantor::Q6Z::Small::VocalCords: a voice-like instrument. Each voice integrates a train of
// band-limited impulses into a sawtooth-like glottal wave, shapes it with a brightness low-pass
// and a resonant nose band, adds breath and buzz noise and takes out the lows below a body
// corner. Pitch scoops up at the attack, carries vibrato and jitter (one control tick every 32
// samples) and drops by the scoop ratio at release. "Mode" Mono plays one legato voice over the
// held-note stack.
//
// Threading: construction and destruction run off the audio thread; prepare, setParameter,
// processEvent and process run in turn on the thread that drives the patch (process and
// processEvent allocate nothing and never block). Nothing is locked.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/midi/EventTimeline.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z::Small {

class VocalCords : public xrDSP, public Q6VoiceUser {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    VocalCords(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VocalCords() override;

    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;

    bool isMono() const noexcept { return mono; }
    bool isSustained() const noexcept { return sustain.isDown(); }
    int heldNotes() const noexcept { return heldStack.size(); }
    float getPitchBend() const noexcept { return pitchBend; }

    // The instrument's part of a pooled voice.
    struct Voice {
        int32_t seen;
        float pitch;
        float velocity2;
        float targetFrequency, currentFrequency, glide;
        float vibratoPhase;
        int32_t tickCountdown;
        float jitter, vibratoIncrement, vibratoDepth, bodyCoefficient, nose, breath, buzz;
        float brightTarget, brightCoefficient, noiseCoefficient, noseCoefficient;
        float periodCountdown;
        float ring[16];
        int32_t ringIndex;
        float integrator, bright, noise, noseS1, noseS2, nosePrevious, body;
        float amplitude, targetAmplitude, amplitudeCoefficient;
    };

private:
    void startVoice(const MidiEventRecord& record, bool fast) noexcept;
    void retune(Q6Voice* voice, int note, int velocity) noexcept;
    void fadeOut(Q6Voice* voice, float coefficient) noexcept;
    void noteOff(int note, bool hard) noexcept;
    void controller(int number, int value) noexcept;
    void takeSettings(Voice& v) const noexcept;
    // Renders the voice into the two outputs; false once it has fallen silent.
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;

    NoteStack heldStack;
    float inverseRate = 1.0f / 44100.0f;
    int32_t changeCounter = 0;
    bool mono = false;
    SustainPedal sustain;
    int32_t octave = 0;
    float bodyCoefficient = 0.0f;
    float nose = 0.0f;
    float breath = 0.0f;
    float noiseCoefficient = 0.0f;
    float buzz = 0.0f;
    float bright = 0.0f;
    float keyBright = 0.0f;
    float velocityBright = 0.0f;
    float velocityLevel = 0.0f;
    float scoop = 1.0f;
    float jitter = 0.0f;
    float vibratoIncrement = 0.0f;
    float vibratoDepth = 0.0f;
    float aftertouchDepth = 0.0f;
    float aftertouch = 0.0f;
    float pitchBend = 1.0f;
    // Notes and controllers kept for their sample in the block.
    EventTimeline timeline;
};

} // namespace Vantor::Q6Z::Small
