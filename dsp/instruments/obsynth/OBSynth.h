#pragma once
// Vantor::Q6Z::OBSynth::OBSynth ("OBSynth"): the library's VCO polysynth. Up to 64 voices; each note
// sounds a unison group of one to eight OBSynthVoices (Q6KrxSynth<64, 8>). Per voice two
// oscillators with a continuous triangle-saw-pulse shape, hard sync and cross-modulation, a sub
// oscillator, noise, a morphing 2/4-pole state-variable filter, three envelopes with "OB8" or
// "OBX" curves and a voice LFO; for the whole synth a global LFO, optional x2 or x4
// oversampling with halfband decimation, a DC blocker, an arpeggiator and a four-lane step
// sequencer. 719 parameters (OBSynthParameters.h), the table copied per instance because four
// rows swap their type at run time.
//
// Decisions of this implementation:
// - Every buffer the render uses (the global LFO's block, the oversampled mix and the voice batch,
//   at the x4 size) is allocated in prepare, so changing "Oversampling" on the audio thread never
//   allocates.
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
//   voices only through it. The arpeggiator's clock and the step sequencer run in beginBlock,
//   which the owner calls once per block before process (the library patch does); their notes
//   come back through this synth's MidiProcessorHandler side into a queue of the synth's own
//   (OBSynthSequencer.cpp; the glue it shares with the other classic synths: SequencedSynth,
//   ArpeggiatedSynth).
// - Step lengths last at least 16 samples and tempo-synced lengths take 120 bpm when the host
//   tempo is 0, negative or not finite, so the clocks always move on; a host position before
//   the song start still names a step of the pattern.
// - A recorded step's gate reaches the sequencer at once (the row is stored and applied), so a
//   step recorded legato plays legato without a further edit.
// - Turning the sequencer off, or from playing to recording, ends its sounding notes at the next
//   block (as a stop request); switching the arpeggiator off ends its note at the next block.
// - While prepare (and so a state change) re-applies the rows, the momentary buttons and
//   "StepSequencerLegato" do not act: a stored state is restored, not edited (the legato switch
//   would otherwise overwrite the current step's stored gate).
//
// Threading: processEvent, beginBlock, process, setParameter and the voices on the thread that
// drives the patch (the arpeggiator and the sequencer's recording are fed by processEvent and
// clocked by beginBlock without a lock); idle on the main thread (it only resets the momentary
// buttons through setParameter); the properties 'opbs'/'opas' as in Q6KrxSynth.

#include "dsp/instruments/obsynth/OBSynthDecimator.h"
#include "dsp/instruments/obsynth/OBSynthParameters.h"
#include "dsp/instruments/obsynth/OBSynthSettings.h"
#include "dsp/instruments/obsynth/OBSynthVoice.h"
#include "dsp/instruments/obsynth/OBSynthVoiceBatch.h"
#include "dsp/instruments/obsynth/OBSynthVoiceLfo.h"
#include "dsp/parts/synth/SequencedSynth.h"

#include <atomic>
#include <bitset>
#include <cstddef>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {
class Q6Patch;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::OBSynth {

class OBSynth : public SequencedSynth<64, 8, 32, 4> {
public:
    using Voice = OBSynthVoice;
    using Envelope = OBSynthEnvelope;
    using VoiceLfo = OBSynthVoiceLfo;
    using ParameterTable = OBSynthParameterTable;

    static constexpr int kVoiceCost = 208;
    static constexpr int kVoiceCount = 64;
    static constexpr int kParameterCount = OBSynthRows::kCount;
    static constexpr int kMaxOversampling = 4;
    static constexpr int kSteps = 32;
    static constexpr int kLanes = 4;
    static constexpr int kTieNote = 128;
    static constexpr int kRestNote = 129;
    // The stored gate of a step that is not legato (0.98 x 0.99999 + 0.01 = 0.98999 applied).
    static constexpr float kNonLegatoGate = 0.99999f;
    // The buttons idle returns to 0, in order.
    static constexpr int kMomentaryRows[5] = {
        OBSynthRows::kStepSequencerTie, OBSynthRows::kStepSequencerRest, OBSynthRows::kStepSequencerClear,
        OBSynthRows::kStepSequencerTimeShiftLeft, OBSynthRows::kStepSequencerTimeShiftRight};

    OBSynth(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~OBSynth() override;

    bool prepare(xrStreamInfo* stream) override;
    bool processEvent(const void* event) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void beginBlock(int frames) noexcept override;

    // State for owners and tests.
    const OBSynthSettings& getSettings() const noexcept { return settings; }
    const OBSynthVoiceLfo& getGlobalLfo() const noexcept { return globalLfo; }
    OBSynthVoiceLfo& getGlobalLfo() noexcept { return globalLfo; }
    bool isSequencerRunning() const noexcept { return sequencerRunning; }
    bool isRecording() const noexcept { return recording; }
    int getRecordLane() const noexcept { return recordLane; }
    int64_t getChordWindow() const noexcept { return chordWindow; }
    const OBSynthVoice& getOBVoice(std::size_t i) const noexcept { return voicePool[i]; }
    bool isLegato() const noexcept { return legatoOn; }
    bool isMono() const noexcept { return polyphony == 1; }
    float getDcCoefficient() const noexcept { return dcBlocker.k; }
    int getNotePriority() const noexcept { return wantedPriority.load(std::memory_order_relaxed); }
    // Frames the voices rendered in the last piece (frames x oversampling).
    int getLastVoiceFrames() const noexcept { return lastVoiceFrames; }
    // Voices rendered side by side: 8 (in the wide kernel where the processor has it and
    // `wideKernel` allows it), 4, or 1 (each alone); tests compare them.
    void setVoiceLaneWidth(int lanes, bool wideKernel = true) noexcept { batch.setWidth(lanes, wideKernel); }

protected:
    void onParameterChanged(int index, float value) noexcept override;
    void onRestoreParameters(std::vector<float>& pending) override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void allocateVoice(const Q6NoteOn& event) noexcept override;
    void releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onResetControllers() noexcept override;
    void onKeyPressure(const Q6KeyPressure& event) noexcept override;
    void onAftertouch(const Q6Aftertouch& event) noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;
    void onTempoChanged() noexcept override;
    // The global LFO's retrigger and recording take the key first.
    bool onKeyDown(const MidiEventRecord& record) noexcept override;
    void onGeneratedNoteOn() noexcept override;

private:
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
    // Sizes the block buffers and the voice batch for blocks of up to `block` frames.
    void sizeBlockBuffers(std::size_t block);
    // Arpeggiator and step sequencer (OBSynthSequencer.cpp).
    bool applyGeneratorRow(int index, float v) noexcept;
    bool applyStepDataRow(int index, float v) noexcept;
    void switchSequencer(float v) noexcept;
    void updateTransport() noexcept;
    void stopIfPlaybackEnded(bool wasPlaying) noexcept;
    void updateStepLength() noexcept;
    void clearPattern() noexcept;
    void rotatePattern(bool left) noexcept;
    int nextChordLane(int64_t at) noexcept;
    void recordNote(int note, int velocity, int offset) noexcept;
    void enterTieOrRest(int note) noexcept;
    void advanceSequencer(int frames) noexcept;
    void releaseLanes() noexcept;
    void resetSequencerTransport(const xrStreamInfo* s) noexcept;
    float normalisedOf(int row, int index) const noexcept;

    OBSynthParameterTable table;
    std::unique_ptr<OBSynthVoice[]> voicePool;
    Q6Patch* owningPatch = nullptr;
    OBSynthSettings settings;
    OBSynthVoiceLfo globalLfo;
    bool sequencerRunning = false; // playing or recording
    bool releaseRequested = false; // the next advance ends every sounding lane note
    bool stopRequested = false;
    int recordLane = 0;
    int64_t chordTimer = -1; // samples since the chord being recorded began; -1 idle
    int64_t chordWindow = 2205;
    std::atomic<int> wantedPriority{0};
    std::bitset<128> heldKeys;
    int lastVoiceFrames = 0;
    // The global LFO's block and the oversampled mix (block size x kMaxOversampling floats each).
    std::vector<float> lfoBuffer, wideLeft, wideRight;
    OBSynthVoiceBatch batch;
    OBSynthHalfband firstStage, secondStage;
    OBSynthDcBlocker dcBlocker;
};

} // namespace Vantor::Q6Z::OBSynth
