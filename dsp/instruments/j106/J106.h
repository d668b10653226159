#pragma once
// Vantor::Q6Z::J106::J106 ("J106"): the library's polysynth after a classic six-voice design. Per
// voice one oscillator (saw, pulse with width modulation, a square sub-oscillator an octave down,
// noise), a saturating resonant low-pass and two envelopes; for the whole instrument one LFO, an
// arpeggiator, a fixed high shelf, a one-pole high-pass and the two-mode chorus. 65 parameters
// (J106Parameters.cpp); up to 32 voices of the 64 the template holds.
//
// The arpeggiator (Midi::Arp) keeps the held keys whether it is on or not; while it is on,
// notes reach the voices only through it: its clock runs in beginBlock, which the owner calls
// once per block before process (the library patch does), and its notes come back through this
// synth's MidiProcessorHandler side into a note queue of the synth's own (the glue it shares
// with the other classic synths: ArpeggiatedSynth). The sustain pedal
// sustains voices with the arpeggiator off and latches the arpeggiator ("ArpeggiatorHold") with
// it on. Like every template instrument it sounds only under an observer that grants voices.
//
// Decisions of this implementation:
// - Events, beginBlock and process run on one thread (the patch's processing thread): the
//   arpeggiator is fed by processEvent and clocked by beginBlock without a lock.
// - Tempo-synced LFO and arpeggiator rates take 120 bpm when the host tempo is 0, negative or
//   not finite; arpeggiator steps last at least 16 samples.
// - A note-on of velocity 0 is a key-up for the arpeggiator too.
//
// Threading: processEvent, beginBlock, process, setParameter and the voices on the processing
// thread; idle on the non-real-time side (it only resets "ChordModeRecord" through setParameter);
// the properties 'opbs'/'opas' as in Q6KrxSynth.

#include "dsp/effects/modulation/TwoModeChorusKernel.h"
#include "dsp/instruments/j106/J106Lfo.h"
#include "dsp/instruments/j106/J106Settings.h"
#include "dsp/instruments/j106/J106Voice.h"
#include "dsp/parts/synth/ArpeggiatedSynth.h"

#include <array>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {
class Q6Patch;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::J106 {

class J106 : public ArpeggiatedSynth<64, 0> {
public:
    using Voice = J106Voice;
    using Envelope = J106Envelope;
    using EnvelopeSettings = J106EnvelopeSettings;
    using Lfo = J106Lfo;
    using VoiceFilter = J106VoiceFilter;

    static constexpr int kVoiceCost = 125;
    enum Parameter {
        kOutputVolume,
        kPolyphony,
        kAnalogueNess,
        kGlideMode,
        kGlideTime,
        kOscVoiceMode,
        kUnisonDetuneAmount,
        kOsc1Saw,
        kOsc1Pulse,
        kSubOn,
        kSubLevel,
        kNoiseLevel,
        kPulseWidthModulation,
        kLfoPitchModulationAmount,
        kPulseWidthModulationSource,
        kChordModeRecord,
        kChordModeShift1,
        kChordModeShift2,
        kChordModeShift3,
        kVcfCutoff,
        kVcfReso,
        kVcfKeyboardAmount,
        kVcfEnvAmount,
        kVcfLfoAmount,
        kVcfEnvInvert,
        kVcfVelocity,
        kHpfFrequency,
        kVcaMode,
        kVcaVelocity,
        kEnvAttack,
        kEnvDecay,
        kEnvSustain,
        kEnvRelease,
        kEnv2Attack,
        kEnv2Decay,
        kEnv2Sustain,
        kEnv2Release,
        kLfoShape,
        kLfoSync,
        kLfoResync,
        kLfoSpeed,
        kLfoDelay,
        kLfoRamp,
        kLfoTriggerMode,
        kLfoTrigger,
        kModWheelParameter,
        kPitchBendUpRange,
        kPitchBendDownRange,
        kModWheelLfoDco,
        kModWheelLfoVcf,
        kPitchBendVcf,
        kChorusMode1,
        kChorusMode2,
        kChorusNoiseOnOff,
        kChorusDryWetMix,
        kArpeggiatorOnOff,
        kArpeggiatorSync,
        kArpeggiatorSpeed,
        kArpeggiatorRange,
        kArpeggiatorHold,
        kArpeggiatorGate,
        kArpeggiatorMode,
        kFilterSaturation,
        kFilterDrive,
        kNoiseModel,
        kParameterCount
    };
    // The chorus as the switches set it (rate in Hz, delays in samples).
    struct ChorusSettings {
        int32_t mode = 0;
        float rate = 0.0f;
        float depth = 0.0f;
        float minimumDelay = 0.0f;
        float delaySpan = 0.0f;
        float noise = 0.0f;
        float mix = 0.5f;
    };

    J106(xrDSP_Parent* parent, xrStreamInfo* stream) noexcept;
    ~J106() override;

    bool prepare(xrStreamInfo* stream) override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    // Once per block before process: the arpeggiator's clock, then the voice bookkeeping.
    void beginBlock(int frames) noexcept override;

    // State for owners and tests.
    const J106Settings& getSettings() const noexcept { return shared; }
    J106Lfo& getLfo() noexcept { return lfo; }
    const ChorusSettings& getChorus() const noexcept { return chorus; }
    float getHighPassCoefficient() const noexcept { return highPassCoefficient; }
    const Voice& getJ106Voice(std::size_t i) const noexcept { return voicePool[i]; }

protected:
    void onParameterChanged(int index, float value) noexcept override;
    void onResume() override;
    void endBlock(float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool renderVoices(float** inputs, float** outputs, int frames, int offset) noexcept override;
    void onController(const Q6MIDICC& event) noexcept override;
    void onResetControllers() noexcept override;
    void onPitchBend(const Q6Pitch& event) noexcept override;
    void onTempoChanged() noexcept override;
    // The LFO's retrigger and the held chord's capture take the key first.
    bool onKeyDown(const MidiEventRecord& record) noexcept override;

private:
    // The button idle returns to 0.
    static constexpr int kMomentaryRows[1] = {kChordModeRecord};

    // Row application by family (`f`: the row's option index); each answers false for rows
    // of other families.
    bool applyVoiceRow(int index, float value, int f) noexcept;
    bool applyFilterAndAmpRow(int index, float value, int f) noexcept;
    bool applyModulationRow(int index, float value, int f) noexcept;
    bool applyChorusAndArpeggiatorRow(int index, float value, int f) noexcept;
    void applyPolyphony(int choice) noexcept;
    void applyVoiceMode() noexcept;
    void applyChord() noexcept;
    void applyEnvelope(int index, float value) noexcept;
    void applyLfoSpeed() noexcept;
    void applyArpeggiatorSpeed() noexcept;
    void applyArpeggiatorSwitch(float value) noexcept;
    void applyChorus() noexcept;
    void restartLfo() noexcept;
    float syncedOrFreeRate(int syncIndex, int speedIndex) const noexcept;
    void renderNoise(int frames) noexcept;
    void postProcessShelfAndHighPass(float* left, int frames, bool& silent) noexcept;

    std::array<xrParameterEntry, kParameterCount> ownTable{};
    std::unique_ptr<Voice[]> voicePool;
    Q6Patch* owningPatch = nullptr;
    J106Settings shared;
    J106Lfo lfo;
    bool lfoManual = false;
    bool lfoGate = true;
    int32_t voiceMode = 0;
    // Output stage.
    float noiseCoefficient = 0.0f, noiseState = 0.0f;
    float shelf1 = 0.0f, shelf2 = 0.0f;
    float highPassCoefficient = 0.0f, highPassInput = 0.0f, highPassOutput = 0.0f;
    ChorusSettings chorus;
    TwoModeChorusKernel chorusKernel;
    std::vector<float> lfoBuffer, envelope1Buffer, envelope2Buffer, noiseBuffer;
};

} // namespace Vantor::Q6Z::J106
