#pragma once
// Vantor::Q6Z::ProDelay: a stereo delay with a "Digital" (20 ms crossfades between tap positions)
// or tape-like "Analog" (gliding, pitch-bending taps) time behaviour, three tap layouts ("Single":
// a main tap and two spread taps, "Dual": two times, "Cross": ping-pong), tempo sync, and a
// feedback path of low-pass, swept resonant peak, high-pass, soft distortion, limiter (two
// Compressors) and a diffusion network (two DiffusionStages beside a matching pre-delay, so
// the loop keeps its length). An onset detector can clear old echoes ("Fdbk Auto Clear": wet
// output and feedback fade for one delay time); an input envelope can move time, feedback and
// mix. The output passes a peaking EQ, the modulation stage (a DoubleVibrato, "Wobble|Chorus|
// Stereo"), balance, width and one-pole high- and low-pass filters before the mix.
//
// Lines: two main lines of 4 s (one write index) and two short lines of 0.28875 s for the
// diffusion pre-delay. Every tap position is clamped to its line and read with a non-negative
// modulo, so no setting can address a sample outside a line.
//
// Rows 3 ("Time") and 4 ("Time 2") change their displayed type with "Sync" and "Tap Mode": this
// instance answers with its own copies of the rows, never by rewriting the table all instances
// share. A call longer than the prepared block is rendered in slices of that size.
//
// Properties: 'envF' (the envelope), 'omtl' / 'omtr' (output peaks, halved at each read),
// 'trig' (1 for five reads after an auto-clear, then 0); setProperty 43 clears the lines at the
// next block, as do a mode or tap-mode change and the all-sound-off controller (0xB0, 120).
//
// Implementation files: ProDelay.cpp (parameters, properties, prepare), ProDelayRows.cpp (rows
// and types), ProDelayProcess.cpp (tap times and the block).
//
// Threading: construction and prepare with a new rate (which sizes the lines) run while the
// effect is not processing; process, setParameter, update and processEvent run on the audio
// thread and allocate nothing. getParameterInfo reads two atomic settings and may run on the main
// thread; setProperty (the clear request) may come from any thread; idle runs on the main thread
// and passes on to the embedded effects; meters are raised by the audio thread and read elsewhere.

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/base/Q6Meters.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/helpers/DiffusionStage.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/core/helpers/TransientDetector.h"
#include "dsp/effects/modulation/DoubleVibrato.h"

namespace Vantor::Q6Z {

class ProDelay : public Q6Effect {
public:
    enum Parameter {
        kMode,
        kTapMode,
        kSync,
        kTime,
        kTime2,
        kTapWidth,
        kFeedback,
        kFdbkHP,
        kFdbkLP,
        kFdbkReso,
        kFdbkResoFreq,
        kFdbkLFO,
        kFdbkLFORate,
        kFdbkDistort,
        kFdbkLimit,
        kFdbkAutoClear,
        kFdbkClearThresh,
        kDiffOn,
        kDiffSize,
        kDiffDepth,
        kDiffStereo,
        kModOn,
        kModMode,
        kModDepth,
        kModBalance,
        kEnvRelease,
        kEnvCeiling,
        kEnvTimeOn,
        kEnvTime,
        kEnvFdbkOn,
        kEnvFdbk,
        kEnvMixOn,
        kEnvMix,
        kEQOn,
        kEQFreq,
        kEQQ,
        kEQGain,
        kHP,
        kLP,
        kBalance,
        kWidth,
        kMix,
        kNumParameters
    };
    enum TapMode { kSingle, kDual, kCross };
    static constexpr uint64_t kClearProperty = 43;

    // "Time": 1 + 3999 x² ms, shown "%.1f" ms below 999.5 ms and "%.2f" s from there.
    class ParameterInfo_PD_DelayTime : public xrParameterTypeSquared {
    public:
        ParameterInfo_PD_DelayTime() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };
    // "Fdbk Reso LFO Rate": 10 .. 5000 mHz, shown in Hz ("%.2f") from 1 Hz.
    class xrParameterTypeLFORate : public xrParameterTypeExp {
    public:
        xrParameterTypeLFORate() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };

    static const ParameterInfo_PD_DelayTime& delayTimeType() noexcept;
    // The 20 synced divisions "1/32" .. "8/4"; their lengths in beats.
    static const xrParameterTypeString& divisionList();
    static float divisionBeats(int index) noexcept;

    ProDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~ProDelay() override;

    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status,
                 int offset) noexcept ZORV_NONBLOCKING override;
    bool processEvent(const void* event) override;
    // Main thread: the embedded limiters' and modulation stage's own idle.
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // ---- state, for tests ------------------------------------------------------------------------
    struct Taps {
        int32_t x = 0, y = 0, z = 0, p = 0;
        float g1 = 1.0f, g2 = 1.0f, g3 = 1.0f, g4 = 1.0f;
        float t1 = 0.0f; // the base time (samples) before compensation
    };
    const Taps& getTaps() const noexcept { return taps; }
    int32_t getLineLength() const noexcept { return lineLength; }
    int32_t getShortLineLength() const noexcept { return shortLength; }
    float getAppliedDiffusionSize() const noexcept { return appliedDiffusionSize; }
    float getDiffusionFade() const noexcept { return diffusionFade; }
    float getFeedbackGate() const noexcept { return feedbackGate; }
    float getOutputGate() const noexcept { return outputGate; }
    float getDryGain() const noexcept { return lastDryGain; }
    float getWetGain() const noexcept { return lastWetGain; }
    float getSmoothedTap(int which) const noexcept { return analogPositions[static_cast<size_t>(which & 3)]; }
    float getCrossfadeClock() const noexcept { return clock; }

private:
    struct Smoothed {
        float target = 0.0f, value = 0.0f, step = 0.0f;
        void begin(float k) noexcept;
        void snap() noexcept {
            value = target;
            step = 0.0f;
        }
    };
    // One tap as the two reading modes need it: digital crossfade (old, new) and analog glide.
    enum TapIndex { kTapX, kTapY, kTapZ, kTapP };

    static const xrParameterEntry* rows();
    void buildDependentRows();
    void applyParameter(int64_t index, float x) noexcept;
    void reapply(int64_t index) noexcept { applyParameter(index, values[index]); }
    float timeSamples(float x) const noexcept;
    void computeTaps() noexcept;
    void applyDiffusionSetting() noexcept;
    void applyEq() noexcept;
    void clearLines() noexcept;
    std::array<Smoothed*, 9> smoothedValues() noexcept;
    void renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept;
    void beginSlice() noexcept;
    float readMain(const std::vector<float>& line, int tap) const noexcept;
    float readShort(const std::vector<float>& line) const noexcept;
    float feedbackChain(int channel, float s) noexcept;
    void stepResonanceLfo() noexcept;
    void detectOnset(float inL, float inR) noexcept;

    // Settings.
    bool analog = true, sync = false, autoClear = false;
    int tapMode = kSingle;
    float timePosition = 0.44f, time2Position = 0.0f;
    float lowPassCoefficient = 1.0f, lowPassBlend = 1.0f;
    float resonanceGain = 1.0f, resonancePosition = 0.5f, lfoDepth = 0.0f, lfoStep = 0.0f;
    float distortionThreshold = 4.0f, limitLevel = 4.0f, clearThreshold = 2.0f;
    float diffusionOn = 1.0f, diffusionSize = 0.0f, diffusionDepth = 0.0f;
    bool diffusionStereo = true;
    float modulationOn = 1.0f;
    std::array<float, 3> modeWeights{0.0f, 0.0f, 1.0f};
    float releaseCoefficient = 0.0f, attackCoefficient = 0.0f, ceiling = 1.0f;
    float timeOn = 1.0f, feedbackOn = 1.0f, mixOn = 1.0f;
    float timeAmount = 0.0f, feedbackAmount = 0.0f, mixAmount = 0.0f;
    float eqOn = 1.0f, eqFrequency = 1000.0f, eqQ = 1.0f, eqGain = 1.0f;
    bool eqChanged = true, timesChanged = true;
    float outHighPassCoefficient = 0.0f, outLowPassCoefficient = 1.0f;
    double samplesPerBeat = 0.0;
    std::atomic<bool> syncShown{false};
    std::atomic<int> tapModeShown{kSingle};
    std::atomic<bool> clearRequested{false};

    // Smoothed values.
    Smoothed feedback, width, mix, balanceLeft, balanceRight, gain1, gain2, gain3, gain4;
    float inputFade = 0.0f;
    DenormalGuard denormalGuard;

    // Lines and taps.
    std::vector<float> mainLeft, mainRight, shortLeft, shortRight;
    int32_t lineLength = 0, shortLength = 0, writeIndex = 0, shortWrite = 0;
    Taps taps;
    std::array<int32_t, 4> oldPositions{}, newPositions{};
    std::array<float, 4> analogPositions{};
    float clock = 0.0f, clockStep = 0.0f, glide = 0.0f;

    // Diffusion.
    DiffusionStage diffusionLeft, diffusionRight;
    float appliedDiffusionSize = 0.0f;
    bool appliedDiffusionStereo = true;
    float diffusionFade = 1.0f, diffusionStep = 0.0f, diffusionStepSize = 0.0f;

    // Feedback filters, limiter and modulation.
    std::unique_ptr<Compressor> limiterLeft, limiterRight;
    std::unique_ptr<DoubleVibrato> vibrato;
    SmoothedBiquad resonance, feedbackHighPass, eqPeak;
    std::array<float, 2> lowPassState{}, outHighState{}, outLowState{};
    float lfoValue = 0.0f, lfoDirection = 1.0f, lastResonanceHz = 0.0f, lastResonanceGain = 0.0f;
    int32_t lfoTick = 1, lfoCounter = 1;

    // Envelope follower, auto clear.
    float held = 0.0f, smoothedEnvelope = 0.0f;
    std::atomic<float> envelope{0.0f};
    TransientDetector detector;
    std::atomic<int> triggerReads{0};
    float feedbackGate = 1.0f, feedbackGateTarget = 1.0f, outputGate = 1.0f, outputGateTarget = 1.0f;
    int32_t feedbackGateCountdown = 0, outputGateCountdown = 0;
    float feedbackGateCoefficient = 0.0f, outputGateCoefficient = 0.0f;

    float lastDryGain = 1.0f, lastWetGain = 1.0f;
    LevelMeter outPeakLeft, outPeakRight;
    float propertyValue = 0.0f;
    // Rows 3 and 4 as this instance shows them.
    xrParameterEntry syncedTimeRow{}, singleTime2Row{}, syncedTime2Row{}, crossTime2Row{};
};

} // namespace Vantor::Q6Z
