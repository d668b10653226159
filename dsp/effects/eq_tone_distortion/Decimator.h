#pragma once
// Vantor::Q6Z::Decimator: a sample-rate and bit-depth reducer. The input is held for a period
// that an LFO (free or tempo-synced) and an envelope follower modulate; each held sample can get
// random amplitude noise and a clip, is quantised with a DC-bias offset and can be rectified.
// Without anti-alias the staircase goes out directly; with it a band-limited staircase is built
// from band-limited steps (DecimatorStepKernel) between a pre- and a post-filter that track the
// reduced rate. A DC blocker and a dry/wet mix end both paths.
//
// Row 9 (LFO Rate) shows the tempo divisions while this instance's LFO Sync is on: the instance
// answers with its own copy of the row and never writes the table that all instances share, so
// instances (on any thread) never see each other's choice. The working values read the two
// types directly.
//
// Tempo sync: the LFO phase is taken from the song position of the call's first frame (the
// stream's song position, which counts from buffer index 0, plus the call's offset, less the
// stream's position offset) at the start of every call; with both positions left at 0 it
// restarts at every block.
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// run on the audio thread; getParameterInfo reads one atomic flag and may be called from the
// main thread beside them.

#include <array>
#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Decimator : public Q6Effect {
public:
    enum Parameter {
        kBitDepth,
        kClip,
        kRectify,
        kNoise,
        kSampleRate,
        kAntiAlias,
        kPreFilter,
        kPostFilter,
        kLfoSync,
        kLfoRate,
        kLfoWave,
        kLfoDepth,
        kEnvAttack,
        kEnvRelease,
        kEnvDepth,
        kMix,
        kNumEntries,
        kDcBias = kNumEntries,
        kNumValues
    };
    enum Wave { kSine, kTri, kSaw, kSquare, kMorse, kSampleAndHold, kRandom };

    Decimator(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Decimator() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) noexcept override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    float getPeriod() const noexcept { return period; }
    float getHeld(int channel) const noexcept { return channels[channel & 1].held; }
    float getLfoPhase() const noexcept { return phase; }
    float getLfoIncrement() const noexcept { return increment; }
    float getClipGain() const noexcept { return clipGain; }
    bool isSynced() const noexcept { return synced.load(std::memory_order_relaxed); }

private:
    struct Section {
        float band = 0.0f, low = 0.0f;
        // high = x − low − q·band; band += f·high; low += f·band.
        void step(float x, float f, float q) noexcept {
            const float high = x - low - q * band;
            band += f * high;
            low += f * band;
        }
    };
    struct Channel {
        float held = 0.0f; // the held value, or the leaky integrator on the anti-alias path
        float previousHeld = 0.0f;
        float previousInput = 0.0f;
        float dc = 0.0f;
        Section preA, preB, post1, post2;
        float preAPreviousLow = 0.0f;
        float post1PreviousLow = 0.0f;
        std::array<float, 16> ring{};
        int slot = 0;
        void clearAntiAlias() noexcept;
    };
    struct Ramp {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void start(float k) noexcept;
        void snap() noexcept { current = target; }
    };

    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void applyRate() noexcept;
    float lfoTick() noexcept;
    void controlTick() noexcept;
    // Noise, clip, quantisation (with `levelScale` times the levels) and rectification of one
    // held pair.
    void shape(float& left, float& right, bool noiseOrClip, float levelScale) const noexcept;
    void processDirect(const float* inL, const float* inR, float* outL, float* outR, int frames,
                       bool noiseOrClip) noexcept;
    void processAntiAliased(const float* inL, const float* inR, float* outL, float* outR, int frames,
                            bool noiseOrClip) noexcept;
    void applyRamps() noexcept;

    int32_t interval = 32;
    int32_t countdown = 1;
    float logRatio = 0.0f;
    float period = 1.0f;
    float maxPeriod = 100.0f;
    float holdCounter = 0.5f;
    Ramp levels, clip, makeup, rectify, mix;
    float clipGain = 1.0f;
    float step = 1.0f / 32768.0f;
    float offsetB = 100.12575f;
    float noise = 0.0f;
    int32_t wave = kSine;
    float increment = 0.0f;
    float phase = 0.0f;
    float randomValue = 0.0f;
    float randomDelta = 0.0f;
    float cyclesPerBeat = 0.75f;
    float peak = 0.0f;
    float envelope = 0.0f;
    float attack = 0.0f;
    float release = 0.0f;
    float envDepth = 0.0f;
    float lfoDepth = 0.0f;
    bool antiAlias = false;
    std::atomic<bool> synced{false};
    float preFactor = 3.2f;
    float postFactor = 3.2f;
    float preCoefficient = 1.0f;
    float postCoefficient = 1.0f;
    float dcCoefficient = 0.0f;
    std::array<Channel, 2> channels{};
    // Row 9 as this instance shows it while synced.
    xrParameterEntry syncedRateRow{};
};

} // namespace Vantor::Q6Z
