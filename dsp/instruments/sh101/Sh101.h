#pragma once
// Vantor::Q6Z::SH101::Sh101 ("SH101"): the library's monophonic synthesizer. One voice sounds at
// a time (saw, pulse and sub oscillators, noise, the resonant low-pass, one ADSR envelope, an
// amplifier on the envelope or a click-free gate); above it one LFO, a shared noise source, an
// arpeggiator (up, down, up/down), a 128-step step sequencer and a lo-fi stage (sample-rate and
// bit reduction with dry/wet mix). The mono result goes to both channels. 452 parameters
// (Sh101Parameters.h), the table kept per instance because row 7 swaps its type with "LfoSync".
//
// The arpeggiator and the sequencer run in beginBlock, which the owner calls once per block
// before process (the library patch does); their notes come back through this synth's
// MidiProcessorHandler side into a note queue of the synth's own and are played like keys
// (the glue it shares with the other classic synths: SequencedSynth, ArpeggiatedSynth).
// Like every template instrument it sounds only under an observer that grants voices.
//
// Decisions of this implementation:
// - Events, beginBlock and process run on one thread (the patch's processing thread): key
//   recording, the arpeggiator and the sequencer are fed by processEvent and clocked by
//   beginBlock without a lock.
// - getParameterInfo answers null and parameter changes are ignored outside rows 0..451.
// - Tempo-synced rates take 120 bpm when the host tempo is 0, negative or not finite; the LFO
//   moves by at least 1e-9 per sample and a clock step lasts at least 16 samples, so every
//   clock and the "Lfo" trigger's cutting loop always advance.
// - A negative host position still gives a step inside the pattern (modulo taken positive).
// - The random LFO shapes draw from the library's per-thread generator.
// - A note-on of velocity 0 is a key-up for the arpeggiator too.
//
// Threading: processEvent, beginBlock, process, setParameter and the voices on the processing
// thread; idle on the non-real-time side (it only resets the momentary buttons through
// setParameter); the properties 'opbs'/'opas' as in Q6KrxSynth.

#include "dsp/instruments/sh101/Sh101Lfo.h"
#include "dsp/instruments/sh101/Sh101Parameters.h"
#include "dsp/instruments/sh101/Sh101Settings.h"
#include "dsp/instruments/sh101/Sh101Voice.h"
#include "dsp/parts/synth/SequencedSynth.h"

#include <memory>
#include <vector>

namespace Vantor::Q6Z::SH101 {

class Sh101 : public SequencedSynth<64, 0, Sh101Rows::kSteps, 1> {
public:
    using Voice = Sh101Voice;
    using Envelope = Sh101Envelope;
    using Oscillator = Sh101Oscillator;
    using VoiceFilter = Sh101Voice::VoiceFilter;
    using Lfo = Sh101Lfo;
    using ParameterTable = Sh101ParameterTable;

    static constexpr int kVoiceCost = 25;
    static constexpr int kVoiceCount = 64;
    static constexpr int kParameterCount = Sh101Rows::kCount;
    static constexpr int kMinStepLength = Midi::Arp::kMinStepLength;
    // The buttons idle returns to 0, in order.
    static constexpr int momentaryParameters[5] = {
        Sh101Rows::kStepSequencerTie, Sh101Rows::kStepSequencerRest, Sh101Rows::kStepSequencerClear,
        Sh101Rows::kStepSequencerTimeShiftLeft, Sh101Rows::kStepSequencerTimeShiftRight};

    Sh101(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Sh101() override;

    bool prepare(xrStreamInfo* stream) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    // Once per block before process: the arpeggiator's or the sequencer's clock, then the voice
    // bookkeeping.
    void beginBlock(int frames) noexcept override;

    // State for owners and tests.
    const Sh101Settings& getSettings() const noexcept { return settings; }
    Sh101Lfo& getLfo() noexcept { return lfo; }
    bool isArpeggiatorRunning() const noexcept { return arpOn; }
    bool isSequencerActive() const noexcept { return sequencerActive; }
    int getKeyboardTranspose() const noexcept { return keyboardTranspose; }
    float getDcCoefficient() const noexcept { return dcCoefficient; }
    float getBitScale() const noexcept { return bitScale; }
    float getDecimationFactor() const noexcept { return decimationFactor; }
    float getDecimatorCounter() const noexcept { return decimatorCounter; }
    const Sh101Voice& getSh101Voice(std::size_t i) const noexcept { return voicePool[i]; }
    // The LFO and noise buffers of the next `count` samples (exposed for the output tests).
    void lfoBlock(int count) noexcept;
    const float* getLfoBuffer() const noexcept { return lfoBuffer.data(); }
    // Recomputes the LFO increment and, with the LFO clock, the clock step length.
    void updateLfoRate() noexcept;

protected:
    void onParameterChanged(int index, float value) noexcept override;
    void onRestoreParameters(std::vector<float>& pending) override;
    void endBlock(float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onResetControllers() noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;
    void onTempoChanged() noexcept override;
    // Recording and the keyboard transpose take the key first.
    bool onKeyDown(const MidiEventRecord& record) noexcept override;
    void onGeneratedNoteOn() noexcept override;
    void followHostPosition() noexcept override;

private:
    int indexOf(int row, float x) const noexcept;
    float normalisedOf(int row, int index) const noexcept;
    double beatsPerSample() const noexcept;
    // Parameter application, by family.
    void applySoundParameter(int index, float x) noexcept;
    void applyNoiseAmount() noexcept;
    void applyPulseWidth() noexcept;
    void applyEnvelopeTime(int index, float x) noexcept;
    void applyGeneratorParameter(int index, float x) noexcept;
    void applyStepRow(int index, float x) noexcept;
    void updateArpeggiatorMode() noexcept;
    void updateSequencer() noexcept;
    void updateStepLength() noexcept;
    void rotatePattern(bool left) noexcept;
    void recordKey(int note, int velocity) noexcept;
    void enterTieOrRest(int note) noexcept;
    void cleanUpSequencer() noexcept;
    void renderLfoTriggered(float** outputs, int frames, int offset, bool& rendered) noexcept;
    bool renderActiveVoices(float** outputs, int frames, int offset) noexcept;
    void renderNoise(int count) noexcept;
    void postProcessLofi(float* x, float* r, int n) noexcept;

    Sh101ParameterTable table;
    std::unique_ptr<Sh101Voice[]> voicePool;
    Sh101Settings settings;
    Sh101Lfo lfo;
    bool sequencerActive = false;
    bool edited = false;
    int keyboardTranspose = 0;
    // Noise source, DC blocker, lo-fi state.
    float noiseCoefficient1 = 0.0f, noiseCoefficient2 = 0.0f, noiseState1 = 0.0f, noiseState2 = 0.0f;
    float dcCoefficient = 0.0f, dcInput = 0.0f, dcOutput = 0.0f;
    float decimationFactor = 1.0f, bitScale = 16777216.0f, inverseBitScale = 1.0f / 16777216.0f;
    float decimatorCounter = 0.0f, decimatorHeld = 0.0f, decimatorPrevious = 0.0f;
    std::vector<float> lfoBuffer, envelopeBuffer, noiseBuffer;
};

} // namespace Vantor::Q6Z::SH101
