#pragma once
// Vantor::Q6Z::OBSynth ("OBSynth"): the library's VCO polysynth. Up to 64 voices; each note
// sounds a unison group of one to eight OBSynthVoices (Q6KrxSynth<64, 8>). Per voice two
// oscillators with a continuous triangle-saw-pulse shape, hard sync and cross-modulation, a sub
// oscillator, noise, a morphing 2/4-pole state-variable filter, three envelopes with "OB8" or
// "OBX" curves and a voice LFO; for the whole synth a global LFO, optional x2 or x4
// oversampling with halfband decimation, a DC blocker, an arpeggiator and a four-lane step
// sequencer. 719 parameters (OBSynthParameters.h), the table copied per instance because four
// rows swap their type at run time.
//
// Decisions of this implementation:
// - Every buffer the render uses (the seven scratch buffers, at the x4 size) is allocated in
//   prepare, so changing "Oversampling" on the audio thread never allocates.
// - getParameterInfo answers null and parameter changes are ignored outside rows 0..718.
// - "NotePriority" sets the held-note stack's priority in mono and legato play only ("Legato",
//   "Retrigger", or a polyphony that comes down to one group); polyphonic play keeps last-note
//   priority, so no key is ever refused there. The event side takes the setting before its next
//   event.
// - "GlobalLfoRetrigger" gates the global LFO's restart: with it on, a note-on while no group
//   sounds restarts the LFO; with it off the LFO runs free.
// - The held keys the glide's "Legato" mode counts are kept on the audio side (the template's
//   held-note stack belongs to the event side).
// - The arpeggiator keeps the held keys whether it is on or not; while it is on, notes reach the
//   voices only through it (its clock and the step sequencer's driving belong to beginBlock and
//   are the arpeggiator driver's to add), coming back through this synth's
//   MidiProcessorHandler side into a queue of the synth's own.
//
// Threading: processEvent on the event side; process, beginBlock, setParameter and the voices
// on the audio thread; idle on the main thread (it only resets the momentary buttons through
// setParameter); the properties 'opbs'/'opas' as in Q6KrxSynth.

#include "dsp/instruments/midi/Arp.h"
#include "dsp/instruments/midi/MidiProcessorHandler.h"
#include "dsp/instruments/midi/StepSequencer.h"
#include "dsp/instruments/obsynth/OBSynthDecimator.h"
#include "dsp/instruments/obsynth/OBSynthParameters.h"
#include "dsp/instruments/obsynth/OBSynthSettings.h"
#include "dsp/instruments/obsynth/OBSynthVoice.h"
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"
#include "dsp/instruments/synth/Q6KrxSynth.h"

#include <atomic>
#include <bitset>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {

class Q6Patch;

class OBSynth : public Q6KrxSynth<64, 8>, public Midi::MidiProcessorHandler {
public:
    using Voice = OBSynthVoice;
    using Envelope = OBSynthEnvelope;
    using VoiceLfo = OBSynthVoiceLfo;
    using ParameterTable = OBSynthParameterTable;

    static constexpr int kVoiceCost = 208;
    static constexpr int kVoiceCount = 64;
    static constexpr int kParameterCount = OBSynthRows::kCount;
    static constexpr int kMaxOversampling = 4;

    OBSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~OBSynth() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    bool processEvent(const void* event) override;
    void idle() override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void beginBlock(int frames) noexcept override;

    // Notes of the arpeggiator and step sequencer (MidiProcessorHandler).
    void noteOn(int note, int velocity, int offset, float value) noexcept override;
    void noteOff(int note, int offset) noexcept override;
    xrStreamInfo* getStreamInfo() noexcept override { return &streamCopy; }

    // State for owners and tests.
    const OBSynthSettings& getSettings() const noexcept { return settings; }
    const OBSynthVoiceLfo& getGlobalLfo() const noexcept { return globalLfo; }
    OBSynthVoiceLfo& getGlobalLfo() noexcept { return globalLfo; }
    const Midi::Arp& getArp() const noexcept { return arp; }
    const OBSynthVoice& getOBVoice(std::size_t i) const noexcept { return voicePool[i]; }
    bool isLegato() const noexcept { return legatoOn; }
    bool isMono() const noexcept { return polyphony == 1; }
    float getDcCoefficient() const noexcept { return dcBlocker.k; }
    int getNotePriority() const noexcept { return wantedPriority.load(std::memory_order_relaxed); }
    // Frames the voices rendered in the last piece (frames x oversampling).
    int getLastVoiceFrames() const noexcept { return lastVoiceFrames; }

protected:
    void onParameterChanged(int index, float value) noexcept override;
    void onRestoreParameters(std::vector<float>& pending) override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void allocateVoice(const Q6NoteOn& event) noexcept override;
    void releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept override;
    bool isSustainOn() const noexcept override;
    void setSustain(bool on) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onAllSoundOff() noexcept override { arp.reset(); }
    void onAllNotesOff() noexcept override { arp.reset(); }
    void onResetControllers() noexcept override;
    void onKeyPressure(const Q6KeyPressure& event) noexcept override;
    void onAftertouch(const Q6Aftertouch& event) noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;
    void onTempoChanged() noexcept override;

private:
    static void onGeneratedNote(void* self, const Q6NoteOn& note) noexcept;
    // A row the synth writes itself (pending store while a state change is pending).
    void setOwnParameter(int index, float value) noexcept;
    int indexOf(int row) const noexcept;
    float plainOf(int row) const noexcept;
    template <class F>
    void forEachVoice(F&& f) noexcept {
        for (std::size_t i = 0; i < voices.count; ++i)
            f(*static_cast<OBSynthVoice*>(voices.voices[i]));
    }
    // Parameter application, by family.
    void applyCalibration(int index, float v) noexcept;
    void applyVoiceRows(int index, float v) noexcept;
    void applyOscillatorRows(int index, float v) noexcept;
    void applyEnvelopeRows(int index, float v) noexcept;
    bool applyRoute(int index) noexcept;
    void applyModulationAmounts(int index, float v) noexcept;
    void applyLfoRows(int index, float v) noexcept;
    void applyPolyphony() noexcept;
    void applyOversampling(int choice) noexcept;
    void applyModWheel() noexcept;
    void applyGlobalLfoDepth() noexcept;
    void applyVoiceLfoDepth() noexcept;
    void applyGlobalLfoRate() noexcept;
    void applyVoiceLfoRate() noexcept;
    float lfoRateHz(int speedRow, int wheelRow, int syncRow) const noexcept;
    void updateTempo() noexcept;
    void renderGlobalLfo(int frames) noexcept;

    OBSynthParameterTable table;
    std::unique_ptr<OBSynthVoice[]> voicePool;
    std::unique_ptr<TimeStampedQueue<Q6NoteOn>> generatedQueue;
    Q6Patch* owningPatch = nullptr;
    OBSynthSettings settings;
    OBSynthVoiceLfo globalLfo;
    Midi::Arp arp;
    Midi::StepSequencer<32, 4> sequencer;
    bool arpOn = false;
    bool patternCleared = false;
    std::atomic<int> wantedPriority{0};
    std::bitset<128> heldKeys;
    int lastVoiceFrames = 0;
    std::vector<float> ampBuffer, filterBuffer, env3Buffer, lfoBuffer, spareBuffer, wideLeft, wideRight, noiseBuffer;
    OBSynthHalfband firstStage, secondStage;
    OBSynthDcBlocker dcBlocker;
};

} // namespace Vantor::Q6Z
