#pragma once
// Dvk::Osc::MemorySamplePlayerOsc::Voice: one note of the memory sample player.
//
// At note-on (and when the module publishes a set of another sample) the voice picks the octave
// version for its note from the published set, points its LoopingSampleReader at it and derives
// the rate factor (file rate x version ratio x decimation factor / engine rate) and the pitch
// reference (the version's key plus the fine tune). The pitch hook turns the key-tracked note
// into the reader's step. Each render applies pending loop changes ("Loop Start", "Loop End",
// "Loop Crossfade"; unless the sample's own loop is used) and renders through the block
// renderer of the loop mode, crossfade and channel count. At note-off the voice can hold its
// last output and fade it out ("noteOffFadeMs").
//
// Loop points for a version of f frames: "Loop Start" 0 .. 1 -> 0 .. f - 64 (at most
// loopEnd - 8), "Loop End" 0 .. 1 -> 62 .. f - 2 (at least loopStart + 8); both stay inside
// 0 .. f - 1. Versions of fewer than 9 frames play one-shot. A set that only brings new keys
// (same sample) keeps the note where it is; a new sample restarts it from its start.
//
// Threading: constructed with the voice manager on the main thread; everything else on the
// audio thread, noexcept, without allocation or locks. The set is read under its reader count
// (noteOn, render); `selected` and the reader's data are used only inside those calls, after
// checking the set's generation. The play position is published as a relaxed atomic for the
// main thread's display.

#include <atomic>
#include <cstdint>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"

namespace Dvk::Osc {

class MemorySamplePlayerOsc::Voice : public DvkOsc::OscVoice {
public:
    static constexpr float kSubFactors[4] = {1.0f, 0.5f, 0.25f, 0.125f};

    explicit Voice(MemorySamplePlayerOsc* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void onFreed() noexcept override;
    void onSettingsChanged() noexcept override { refreshSettings(); }
    void refreshSettings() noexcept;
    void applyAllParameters() noexcept override;
    void applyInitialModulation() noexcept override;
    void setTrackedNote(float pitch) noexcept override;

    // Position / frames of the version played, 0 .. 1 (any thread).
    float getPlayPosition() const noexcept { return playPosition.load(std::memory_order_relaxed); }

    bool loopStartDirty = false;
    bool loopEndDirty = false;
    bool crossfadeDirty = false;
    float rateFactor = 1.0f;
    float inverseBaseFrequency = 1.0f;
    float subFactor = 1.0f;
    int32_t loopMode = 0;
    bool reverse = false;
    float inverseFrames = 1.0f;
    Halvern::Dsp::LoopingSampleReader reader;
    Halvern::Dsp::LevelSmoother smoother;
    const MemorySampleVersion* selected = nullptr;  // valid inside noteOn and render only
    size_t selectedIndex = 0;
    uint64_t seenGeneration = 0;
    uint64_t seenSampleGeneration = 0;

private:
    void selectSample(const MemorySampleSet* set) noexcept;
    // Follows a set that carries the same sample: points at its version, keeps the cursor.
    bool followSet(const MemorySampleSet* set) noexcept;
    void setStartPosition() noexcept;
    void applyDirtyLoop() noexcept;
    float smoothingCoefficient() const noexcept;

    MemorySamplePlayerOsc& owner;
    std::atomic<float> playPosition{0.0f};
};

} // namespace Dvk::Osc
