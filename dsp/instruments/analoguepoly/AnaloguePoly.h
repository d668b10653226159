#pragma once
// Vantor::Q6Z::AnaloguePoly::AnaloguePoly: the library's analogue-style polysynth ("AnaloguePoly"). Per voice:
// oscillator 1 with a morphing waveform (single or a five-oscillator quad), a sub oscillator,
// oscillator 2 (noise through the shapes, hard sync, start phase, peaking equaliser and drive),
// ring modulation, a mixer with drive, a low-pass of variable slope with a saturating resonator,
// filter and amplifier envelopes, the one-shot "Env 3", two LFOs with depth fade and tempo sync,
// a free route, velocity, wheel and aftertouch routes, and a stereo doubling delay tuned to the
// note. Polyphony: "Legato", "Retrigger" or 2 to 4 voices (10 after the 'MrVc' property).
//
// Each instance keeps its own copy of the parameter table, because several rows change their
// type with the state of another row (row 0 with 'MrVc', 7 and 14 with the octave ranges, 52 and
// 61 with LFO sync, 67 and 69 with the velocity destinations); a shared table would let one
// instance show another's state.
//
// Threading: construction and destruction run off the audio thread; prepare, setProperty,
// setParameter, update, processEvent and process run in turn on the thread that drives the
// patch, and nothing on that path allocates, locks or throws. getParameterInfo writes this
// instance's own table and is called from that same thread.

#include "dsp/instruments/analoguepoly/AnaloguePolySettings.h"
#include "dsp/instruments/analoguepoly/AnaloguePolyVoice.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include <cstddef>
#include <cstdint>

namespace Vantor::Q6Z::AnaloguePoly {

class AnaloguePoly : public KRXVoiceManagedDSP {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr int kRowCount = 74;
    static constexpr int kBaseCost = 116;
    static constexpr int kExtraCost = 25;
    class xrParameterTypeWarpedExp;
    class xrParameterTypePlenoxWave;

    AnaloguePoly(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AnaloguePoly() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;
    void render(float** inputs, float** outputs, int frames, uint64_t* status,
                int offset) noexcept ZORV_NONBLOCKING override;
    void handleVoiceRecord(VoiceRecord* record) noexcept override;

    int getVoiceCost() const noexcept { return voiceCost; }
    int getVoiceLimit() const noexcept { return voiceLimit; }
    const AnaloguePolySettings& getSettings() const noexcept { return settings; }
    // The bend range forwarded to the owning patch (semitones / 24), -1 before any.
    float getForwardedBendRange() const noexcept { return forwardedBendRange; }
    // The first voice of the list (the newest), or null.
    const AnaloguePolyVoice* firstVoiceState() const noexcept;
    float getGlobalLfoPhase(int i) const noexcept { return static_cast<float>(globalLfo[i].phase); }

private:
    struct GlobalLfo {
        float rate = 0.0f;
        // Kept in double: it is advanced once per rendered piece, and float rounding would make
        // a voice's starting phase depend on how the host cuts its blocks.
        double phase = 0.0;
        float beats = 1.0f;
        int32_t noiseIndex = 0;
        int32_t updateInterval = 20;
        int32_t tickCountdown = 0;
        AnaloguePolyDrift drift;
    };

    void applyParameter(int index, float v) noexcept;
    void applyRoute(int index) noexcept;
    void applyLfoRate(int lfo) noexcept;
    void applyOsc2Range() noexcept;
    void applyOsc1Pitch() noexcept;
    void updateVoiceCost() noexcept;
    void noteOn(const MidiEventRecord& record) noexcept;
    void noteOff(const MidiEventRecord& record) noexcept;
    void controller(int number, int value) noexcept;
    void releaseVoice(Q6Voice* voice) noexcept;
    void killVoice(Q6Voice* voice) noexcept;
    bool voiceGranted() noexcept;
    void startVoiceState(Q6Voice* voice, const MidiEventRecord& record, float glideStart) noexcept;
    AnaloguePolyNote makeNote(const MidiEventRecord& record, float glideStart) const noexcept;
    void advanceGlobalLfos(int frames) noexcept;
    void alignLfos() noexcept;
    int optionIndex(int row, float v) const noexcept;

    // This instance's rows: getParameterInfo switches the dependent rows' types in them.
    mutable xrParameterEntry rows[kRowCount];
    AnaloguePolySettings settings;
    GlobalLfo globalLfo[2];
    NoteStack noteStack;
    xrDSP* ownerPart = nullptr;
    float noiseTable[kAnaloguePolyNoiseSize] = {};
    float osc1Octave = 0.0f, osc2Octave = 0.0f, osc2MicroDetune = 0.25f;
    bool osc1Wide = false;
    float tempo = 120.0f;
    float beatsPerSecondScaled = 0.125f;
    float controllerVolume = 1.0f;
    float bendOffset = 0.0f;
    float glidePitch = 0.0f;
    float forwardedBendRange = -1.0f;
    int32_t voiceLimit = 4;
    int32_t voiceCost = kBaseCost;
    int32_t lastNote = -1;
    uint16_t noiseSeedCounter = 1;
    int32_t channelPressure = 0;
    bool retrigger = false, voiceLimitChanged = false, tenVoices = false, glideAll = false;
    SustainPedal sustainPedal;
    bool transportRunning = false;
};

} // namespace Vantor::Q6Z::AnaloguePoly
