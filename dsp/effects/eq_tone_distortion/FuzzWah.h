#pragma once
// Vantor::Q6Z::FuzzWah: a guitar fuzz and wah in either order. The fuzz works on the mono sum:
// treble emphasis with drive, level normalisation, a bias, the averaged hard clip at 0.375, a
// tone low-pass, a cubic saturator and a DC blocker. The wah is a stereo state-variable filter
// (low-, band- or high-pass) whose frequency and damping follow the pedal, swept by a
// tempo-synced LFO or by an envelope follower, its coefficients updated every 33 samples. Each
// stage has a switch and a mix (switched off it fades out, and is reset at the end of its
// first inactive block); Mix crossfades the result with the input.
//
// Row 16 (Rate) shows percent while this instance is in envelope mode: the instance answers
// with its own copy of the row and never writes the table that all instances share (rewriting
// the shared row made one instance's mode decide what every other instance showed, and the main
// thread read the row while the audio thread changed it). The working values read the types
// directly.
//
// Tempo sync: the LFO phase is taken from the song position of the call's first frame (the
// stream's song position, counted from buffer index 0, plus the call's offset, less the
// stream's position offset) at the start of every call and advances at each coefficient update.
//
// Threading: prepare runs while the effect is not processing; process, setParameter,
// setProperty and update run on the audio thread; getParameterInfo reads one atomic flag and
// may be called from the main thread beside them.

#include <atomic>
#include <cstdint>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6SmallHelpers.h"

namespace Vantor::Q6Z {

class FuzzWah : public Q6Effect {
public:
    enum Parameter {
        kMix,
        kOrder,
        kFuzz,
        kFuzzMix,
        kDrive,
        kTone,
        kOutput,
        kWah,
        kWahMix,
        kPedal,
        kMinFreq,
        kMaxFreq,
        kMinReso,
        kMaxReso,
        kFilterMode,
        kModMode,
        kModRate,
        kModDepth,
        kNumParameters
    };
    static constexpr float kClipLevel = 0.375f;
    // Samples between two coefficient updates.
    static constexpr int kUpdatePeriod = 33;

    FuzzWah(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~FuzzWah() override;

    // 'PTCC' switches Mod Mode to "Env"; nothing else is handled.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) noexcept override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    float getWahCoefficient() const noexcept { return wahF; }
    float getWahDamping() const noexcept { return damping; }
    float getLfoPhase() const noexcept { return lfoPhase; }
    float getDriveGainTarget() const noexcept { return drive.target; }
    float getFuzzMix() const noexcept { return fuzzMix.current; }
    bool isFuzzActive() const noexcept { return fuzzActive; }
    float getFuzzFollower() const noexcept { return follower; }
    bool isEnvelopeMode() const noexcept { return envelopeMode.load(std::memory_order_relaxed); }

private:
    struct Ramp {
        float target = 0.0f, current = 0.0f, step = 0.0f;
        void start(float k) noexcept;
        void snap() noexcept { current = target; step = 0.0f; }
    };
    struct WahChannel {
        float previous = 0.0f, band = 0.0f, low = 0.0f, post = 0.0f;
    };

    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    void applyRate() noexcept;
    void applyFrequencies() noexcept;
    void snapSmoothed() noexcept;
    void parkWah() noexcept;
    void clearFuzz() noexcept;
    void clearWah() noexcept;
    void modulationUpdate() noexcept;
    // One sample of the fuzz stage on input u, mixed into (x[0], x[1]).
    void fuzzStage(float u, float* x) noexcept;

    // Switches and flags.
    bool fuzzOn = false, wahOn = true, fuzzActive = false, wahActive = true, fuzzFirst = true, highPassMode = false;
    std::atomic<bool> envelopeMode{false};
    float fuzzMixValue = 1.0f, wahMixValue = 1.0f, pedal = 0.5f;
    Ramp mix, drive, bias, tone, fuzzMix, output, wahMix;
    // Fuzz.
    float emphasis = 0.0f, emphasisCoefficient = 0.0f;
    float follower = 0.0f, levelCoefficient = 0.0f;
    SignedGain clip;
    float toneBand = 0.0f, toneLow = 0.0f;
    float dc = 0.0f;
    // Sensor.
    float sensorBand = 0.0f, sensorLow = 0.0f, sensorCoefficient = 0.0f, peak = 0.0f;
    // Modulation.
    int32_t updateCountdown = 0;
    float lfoPhase = 0.0f, lfoStep = 0.0f;
    double cyclesPerBeat = 1.5, beatsPerCycle = 1.0 / 1.5;
    float envelope = 0.0f, smoothedEnvelope = 0.0f, envelopeCoefficient = 0.0f, releaseComplement = 0.0f;
    float minCoefficient = 0.0f, span = 0.0f;
    float dampingMin = 0.0f, dampingMax = 0.0f, depth = 0.0f;
    float wahF1 = 0.0f, wahF = 0.0f, damping = 1.0f;
    float bandGain = 0.0f, bandGainTarget = 0.0f, bandGainStep = 0.0f, extra = 0.0f;
    float modeGain = 0.178f, postCoefficient = 0.0f, updateSmoothing = 0.0f, updateRate = 0.0f;
    WahChannel wah[2];
    // Row 16 as this instance shows it in envelope mode.
    xrParameterEntry envelopeRateRow{};
};

} // namespace Vantor::Q6Z
