#pragma once
// Vantor::Q6Z::SuperAnalog: the classic synth whose voices play the band-limited multi-source
// wave of SuperAnalogOscillator ("Detune" spreads six sources around the master, "Shape" moves
// from saw to square, "Sub" adds the octave below) through the four-pole voice filter, with the
// control engine of Q6SynthVoice.
//
// Threading: as Q6Synth: parameters, events and rendering arrive in sequence on the thread that
// processes the owning patch; process and processEvent allocate nothing and never block.

#include "dsp/instruments/synth/ClassicSynth.h"
#include "dsp/instruments/synth/ClassicSynthFilter.h"
#include "dsp/instruments/synth/Q6SynthVoice.h"
#include "dsp/instruments/synth/SuperAnalogOscillator.h"

namespace Vantor::Q6Z {

class SuperAnalog : public ClassicSynth {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr float kMaxPitch = 0.4f;

    SuperAnalog(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~SuperAnalog() override;

    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    void startVoice(const MidiEventRecord& noteOn, bool glide) noexcept override;

    // The instrument's part of a pooled voice: the engine first (the base reads it there).
    struct Voice {
        Q6SynthVoice engine;
        SuperAnalogOscillator oscillator;
        ClassicSynthFilter filter;
        float detuneBase;
    };

private:
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;
};

} // namespace Vantor::Q6Z
