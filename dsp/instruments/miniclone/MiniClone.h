#pragma once
// Vantor::Q6Z::MiniClone::MiniClone: the library's three-oscillator monosynth ("MiniClone").
// Three oscillators with footage ranges and eight waveforms, noise in three colours, a mixer with
// feedback from the voice's own output, a four-pole low-pass in two models, amplifier and filter
// envelopes, one global LFO with nineteen shapes and tempo sync, a two-source modulation mix
// routed to pitch, cutoff and amplifier, analogue drift, glide, and the voice modes legato,
// retrigger, two to four voices and three-voice unison.
//
// Each instance keeps its own copy of the parameter table: "Lfo Speed" (row 39) changes its type
// with "Lfo Sync", and a shared table would let one instance show another's state.
//
// Blocks are rendered in slices of at most Scratch::kFrames, so a block longer than the size the
// synth was prepared for never runs past its per-block buffers (which never grow on the audio
// thread).
//
// Threading: construction and destruction run off the audio thread; prepare, setParameter,
// update, processEvent and process run in turn on the thread that drives the patch, and nothing
// on that path allocates, locks or throws. getParameterInfo writes this instance's own table and
// is called from that same thread.
//
// Implementation files: MiniClone.cpp, MiniCloneEvents.cpp

#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/instruments/miniclone/MiniCloneLfo.h"
#include "dsp/instruments/miniclone/MiniCloneParameters.h"
#include "dsp/instruments/miniclone/MiniCloneSettings.h"
#include "dsp/instruments/miniclone/MiniCloneVoice.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include <cstdint>

namespace Vantor::Q6Z::MiniClone {

class MiniClone : public KRXVoiceManagedDSP {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr int kVoiceCost = 1;

    MiniClone(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~MiniClone() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void render(float** inputs, float** outputs, int frames, uint64_t* status,
                int offset) noexcept ZORV_NONBLOCKING override;
    void handleVoiceRecord(VoiceRecord* record) noexcept override;
    // A steal (by the voice limit or the pool): the voice is killed and fades over 50 ms; one
    // whose start is still queued stops at once.
    void stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept override;
    // The pool takes the voice for another user: its cost goes back to the observer.
    void removeVoice(Q6Voice* voice, float* declickPair) noexcept override;

    int getVoiceLimit() const noexcept { return voiceLimit; }
    bool isUnison() const noexcept { return unison; }
    bool isRetrigger() const noexcept { return retrigger; }
    const Settings& getSettings() const noexcept { return settings; }
    const Lfo& getLfo() const noexcept { return lfo; }
    float lfoScale() const noexcept { return lfoOutputScale; }
    float lfoOffset() const noexcept { return lfoOutputOffset; }
    // The newest voice's state (null when none has started).
    const Voice* firstVoiceState() const noexcept;
    float getForwardedBendUp() const noexcept { return forwardedBend[0]; }
    float getForwardedBendDown() const noexcept { return forwardedBend[1]; }

private:
    void applyParameter(int index, float v) noexcept;
    void applyOsc3Pitch() noexcept;
    void applyLfoRate() noexcept;
    void applyFeedback() noexcept;
    void applyMixer(int lane, int volumeRow, int switchRow) noexcept;
    void applyEnvelopeTime(int row, float v) noexcept;
    int optionIndex(int row, float v) const noexcept;

    // Events (MiniCloneEvents.cpp).
    void noteOn(const MidiEventRecord& record) noexcept;
    bool startNote(const MidiEventRecord& record, float detune) noexcept;
    void noteOff(const MidiEventRecord& record) noexcept;
    void controller(int number, int value) noexcept;
    // `returning`: the change back to a held key when a later key is released (no restart).
    void legatoChange(Q6Voice* voice, const MidiEventRecord& record, int offset, bool returning = false) noexcept;
    void releaseVoice(Q6Voice* voice) noexcept;
    void killVoice(Q6Voice* voice, float seconds) noexcept;
    void startVoiceState(Q6Voice* voice, const MidiEventRecord& record, float glideFrequency, float glidePitch,
                         float detune, int delay) noexcept;
    bool voiceGranted() noexcept;

    mutable xrParameterEntry rows[kRowCount];
    Settings settings;
    Lfo lfo;
    Scratch scratch;
    NoteStack noteStack;
    xrDSP* ownerPart = nullptr;
    float lfoOutputScale = 2.0f, lfoOutputOffset = -1.0f;
    float forwardedBend[2] = {-1.0f, -1.0f};
    int32_t voiceLimit = 0;
    bool unison = false, retrigger = false, voiceLimitChanged = false;
    SustainPedal sustainPedal;
};

} // namespace Vantor::Q6Z::MiniClone
