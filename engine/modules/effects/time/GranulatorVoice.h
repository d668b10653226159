#pragma once
// Dvk::Fx::DvkGranulator::Voice: the granulator's sound, per sample.
//
// Two stereo ring buffers of "maxDelayTime": the record buffer takes the dry input while live
// and is replayed as a loop while frozen; the grain buffer takes the input (or the loop) plus
// the fed-back grain sum, DC-blocked at 20 Hz and soft-clipped, and is what grains read. A rise
// of "Trigger" through 0.5 starts 1 + 7 "Simult" grains (the fraction as a probability), each
// with a random delay below its length and a random offset within "Range". Every random choice
// comes from the engine's shared generator (Halvern::Dsp::nextRandom16): a trigger of n grains
// takes 1 + 2n draws. At the grain limit a trigger starts nothing, or with "Steal" fades an
// older grain out over 256 samples at 44.1 kHz and starts the new one anyway.
//
// Buffers and the grain array's room change size only where no block renders: at
// construction, in onSettingsChanged and in applyAllParameters (the rate change), both with
// processing held. A reset on the audio thread (start, suspend, transport) clears what is
// there. The grain room is the limit plus room for stolen grains still fading (see the .cpp);
// a grain that does not fit is not started. Grain read positions wrap fully, however far the
// settings let a grain read.
//
// Threading: audio thread (render, start, parameter changes, reset); onSettingsChanged and
// applyAllParameters with processing held; the module's save reads the record buffer with
// processing held.

#include <cstdint>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/GrainKernels.h"
#include "framework/core/Realtime.h"

namespace Dvk::Fx {

class DvkGranulator::Voice : public DvkPlugin::DvkVoice {
public:
    // Grains a steal may add beyond the limit while its victims fade: eight triggers of the
    // most grains one trigger starts.
    static constexpr int32_t kStealRoom = 64;
    // Grain room is never below this, nor above kMaxGrainRoom + kStealRoom (a damaged preset's
    // huge limit must not reserve gigabytes; the limit itself still counts as written).
    static constexpr int32_t kMinGrainRoom = 128;
    static constexpr int32_t kMaxGrainRoom = 4096;

    explicit Voice(DvkGranulator* owner);

    int32_t getNumChannels() const noexcept override { return 2; }
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    // A note-off (or one the sustain pedal holds back) changes nothing: the voice keeps its gate
    // and runs until its manager stops it.
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void deferNoteOff(int32_t velocity) noexcept override;
    void start() noexcept override;
    // Sizes buffers and grain room for the new settings (processing held), then resets.
    void onSettingsChanged() noexcept override;
    // Sizes the buffers for the new rate (processing held), then the base's re-application.
    void applyAllParameters() noexcept override;
    // The reset: DC blocker corner, both buffers cleared, DC state and grains dropped.
    void updateVoice() noexcept override;

    const StereoRingBuffer& getRecordBuffer() const noexcept { return recordBuffer; }
    const StereoRingBuffer& getGrainBuffer() const noexcept { return grainBuffer; }
    int32_t getGlitchPoint() const noexcept { return glitchPoint; }
    int32_t getNumGrains() const noexcept { return static_cast<int32_t>(grains.size()); }
    const Grain& getGrain(int32_t index) const noexcept { return grains[static_cast<size_t>(index)]; }
    size_t getGrainRoom() const noexcept { return grains.capacity(); }
    float getDcCoefficient() const noexcept { return dcCoefficient; }
    float getPitchRatio() const noexcept { return pitchRatio; }
    int32_t getGrainLength() const noexcept { return grainLength; }

private:
    float value(int32_t index) const noexcept;
    // The buffer length for the settings and rate (at least 1 sample).
    size_t bufferLength() const noexcept;
    // Resizes both buffers; a buffer whose length does not change is cleared, one whose length
    // changes keeps the samples that fit.
    void resizeBuffers() noexcept;
    // The reset without the record buffer: DC corner, grain buffer cleared, DC state, grains.
    void resetGrainState() noexcept;
    void reserveGrains() noexcept;
    void updateDerived() noexcept;
    void startGrains() noexcept;
    void spawnGrain(int32_t limit, bool steal, int32_t length, float level) noexcept;
    bool renderGrain(Grain& grain, float& wetL, float& wetR) const noexcept;
    void loadFrozenLoop() noexcept;

    DvkGranulator& granulator;
    std::vector<Grain> grains;
    StereoRingBuffer grainBuffer;
    StereoRingBuffer recordBuffer;
    float dcCoefficient = 0.0f;
    float previousInputLeft = 0.0f;
    float previousInputRight = 0.0f;
    float previousOutputLeft = 0.0f;
    float previousOutputRight = 0.0f;
    bool triggerPending = false;
    float lastTriggerValue = 0.0f;
    float pitchRatio = 1.0f;
    int32_t grainLength = 0;
    float inverseGrainLength = 0.0f;
    int32_t rangeSamples = 0;
    bool lengthDirty = true;
    bool pitchDirty = true;
    int32_t glitchPoint = 0;
    bool frozen = false;
};

} // namespace Dvk::Fx
