#pragma once
// Vantor::Q6Z::SurroundPannerBase: what the surround panner and the stereo-to-surround panner
// share. A gain matrix (with the LFE feed as its last gain) is recomputed every control interval
// N = int(64 × rate / 44100) samples from the field's position and glides linearly to it over
// the interval; after a silent stretch the first audible block snaps to it. The position is the
// rotate amount, plus, with "Auto" on, a phase that turns the field once per cycle: free-running
// at the LFO rate, or with "Sync" on read from the song position (one turn per tempo division).
// The concrete panner computes its matrix and renders its frames; its parameter rows use the
// option lists and types below.
//
// Streams of fewer than six channels read their missing inputs as silence and leave their missing
// outputs unwritten (SurroundChannelSet).
//
// Threading: prepare on the main thread while not processing; process, update and setParameter
// on the audio thread (setParameter writes only values the next control tick reads);
// getParameterInfo from any thread (it reads one atomic flag).

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/SurroundChannelSet.h"

namespace Vantor::Q6Z {

class SurroundPannerBase : public Q6Effect {
public:
    static constexpr int kMaxGains = 26;

    ~SurroundPannerBase() override;
    bool prepare(xrStreamInfo* stream) override;
    // The stream's tempo may have changed: a synced rotation takes the new beats per sample.
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    // The rate row shows the tempo divisions while "Sync" is on.
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // The rotation phase (−1..1: one cycle is one turn).
    float getPhase() const noexcept { return phase; }

    // The shared types of the panners' rows.
    static const xrParameterType& percentType() noexcept;
    static const xrParameterType& biPercentType() noexcept;
    static const xrParameterType& lfeLevelType() noexcept;
    static const xrParameterType& onOffType() noexcept;
    // "LR|RL" and "Off|Left|Right".
    static const xrParameterType& rearOrderType() noexcept;
    static const xrParameterType& autoType() noexcept;

protected:
    // `gainCount` gains (the last one the LFE feed); `rateRow` is the static row of the rate.
    SurroundPannerBase(xrDSP_Parent* parent, xrStreamInfo* stream, int gainCount, int64_t rateIndex,
                       const xrParameterEntry& rateRow);

    // The concrete panner's targets (all but the last gain) for a field at `turns`.
    virtual void computeTargets(float turns) noexcept = 0;
    // Renders frames [from, from + count) of the bound slice, advancing the gains every frame.
    virtual void renderFrames(const SurroundChannelSet& channels, int from, int count) noexcept = 0;

    void advanceGains() noexcept {
        for (int k = 0; k < gainCount; ++k)
            current[static_cast<size_t>(k)] += step[static_cast<size_t>(k)];
    }

    // The shared rows' values.
    void applyRearOrder(float x) noexcept;
    void applyLfeLevel(float x) noexcept;
    void applyRotate(float x) noexcept;
    void applyAuto(float x) noexcept;
    void applySync(float x) noexcept;
    void applyRate(float x) noexcept;

    std::array<float, kMaxGains> target{};
    std::array<float, kMaxGains> current{};
    std::array<float, kMaxGains> step{};
    bool rearSwapped = true;

private:
    void processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset,
                      double sliceBeats) noexcept;
    // Recomputes the matrix for the present position: snapped, or gliding over one interval.
    void recompute(bool snap) noexcept;
    void updateIncrement() noexcept;

    SurroundChannelSet channels;
    xrParameterEntry syncedRateRow{};
    std::atomic<bool> synced{false};
    int64_t rateIndex;
    int gainCount;
    int interval = 64;
    float inverseInterval = 1.0f / 64.0f;
    int countdown = 1;
    float cyclesPerBeatTwice = 0.0f;
    float rateHz = 1.0f;
    float increment = 0.0f;
    float phase = 1.0f;
    float rotatePercent = 0.0f;
    float direction = 0.0f;
    float lfeTarget = 0.0f;
    bool resnap = false;
};

} // namespace Vantor::Q6Z
