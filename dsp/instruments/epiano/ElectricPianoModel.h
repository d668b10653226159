#pragma once
// Vantor::Q6Z::EPiano::ElectricPianoModel: the modelled tine electric piano. Voices (ElectricPianoVoice)
// come from the patch's pool through the voice-managed base, which times events to the sample and
// queues voice starts; the instrument sums the voices, applies a smoothed master level and runs
// the result through an embedded VintageTremolo (tremolo or auto-pan). Notes need the observer's
// grant (event 4, id 22); the pedal (controller 64) keeps released notes in state 2 until lifted.
//
// Threading: construction and destruction run off the audio thread; prepare, setParameter,
// setProperty, processEvent and process run in turn on the thread that drives the patch, and
// none of them allocates or locks there. getParameterInfo may be asked from the main thread: it
// only picks between rows built at construction.

#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/instruments/epiano/ElectricPianoVoice.h"
#include "dsp/parts/midi/SustainPedal.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor::Q6Z::EPiano {

class ElectricPianoModel : public KRXVoiceManagedDSP {
public:
    // Pool voice size one voice needs (header and the instrument's state).
    static std::size_t voiceBytes() noexcept;
    std::size_t pooledVoiceSize() const noexcept override { return voiceBytes(); }
    static constexpr int kNumParameters = 34;
    static constexpr int kNoiseLanes = 4;
    static constexpr int kLaneFrames = 20000;
    static constexpr int kVoiceTag = 22;
    static constexpr int kSustainState = 2;

    ElectricPianoModel(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ElectricPianoModel() override;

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

    int getPolyphony() const noexcept { return polyphony; }
    bool isVoiceListMode() const noexcept { return voiceListMode; }
    const ElectricPianoSettings& getSettings() const noexcept { return settings; }
    const VintageTremolo& getTremolo() const noexcept { return *tremolo; }
    float getMasterLevel() const noexcept { return masterLevel; }
    int getChangeCounter() const noexcept { return changeCounter; }

private:
    void applyParameter(int index, float value) noexcept;
    void applyTremoloDepth() noexcept;
    bool startNote(const MidiEventRecord& record) noexcept;
    void noteOff(int byte1) noexcept;
    void releaseVoice(Q6Voice* voice) noexcept;
    void controller(int number, int value) noexcept;
    // One stretch of at most kLaneFrames frames.
    void renderSlice(float** outputs, int frames, uint64_t* status, int offset) noexcept;
    bool renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept;
    float sampleRate() const noexcept;

    ElectricPianoSettings settings;
    SustainPedal sustainPedal; // settings.sustain follows it
    std::array<xrParameterEntry, kNumParameters> rows{};
    // Row 32 as the tremolo's rate is shown: hertz or tempo divisions.
    xrParameterEntry rateRows[2]{};
    std::unique_ptr<VintageTremolo> tremolo;
    int32_t polyphony = 0;
    bool polyphonyChanged = false;
    bool voiceListMode = false;
    float masterLevel = 0.0f;
    float masterSmoothed = 0.0f;
    float masterCoefficient = 0.0f;
    int32_t laneIndex = 0;
    int32_t changeCounter = 0;
    float noiseLanes[2][kNoiseLanes][kLaneFrames] = {};
};

} // namespace Vantor::Q6Z::EPiano
