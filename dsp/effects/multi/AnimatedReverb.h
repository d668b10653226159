#pragma once
// Vantor::Q6Z::AnimatedReverb: a stereo reverb with a two-voice pitch-shift stage before the
// eight-stage modulated network (AnimatedReverbTank), a crossfaded pre-delay, a four-filter EQ
// and the animation (AnimatedReverbAnimation): a rhythmic crossfade between the plain reverb and
// a colour-filtered copy. A tempo-syncable stereo delay sits at one of five points ("Dry",
// "Pitched", "Reverb", "Reverb Ani.", "Mix"); a compressor works on the mix, as a ducker keyed by
// the dry input ("Sidechain"), or on the reverb; the wet signal is mixed with the dry input,
// widened and scaled. An LFO with two slots and a transient trigger moves six controls.
//
// Rows 17 (Delay Time), 26 (Animation Rate) and 39 (LFO Rate) show the synced division list
// while their sync switch is on: each instance answers with its own copy of the row, never by
// rewriting the table all instances share (that made the last instance asked decide what every
// instance showed, and raced with the audio thread's switch changes). The eight block buffers
// hold one stream block and are used from index 0 whatever the call's offset; a longer call is
// taken in pieces of that size, so it never writes past them.
//
// Properties: 'omtl' / 'omtr' (output peaks, 1 + max(−100, dB) / 100, halved at each read),
// 'plck' (the peak trigger ratio), 'trig' (1 for five reads after a trigger).
//
// Implementation files: AnimatedReverb.cpp (parameters, prepare), AnimatedReverbRows.cpp (rows,
// lists and the two compressor-time types), AnimatedReverbProcess.cpp (the block, the delay and
// the pitch section).
//
// Threading: construction and prepare with a new rate or block size (which size the lines,
// buffers and the tank) run while the effect is not processing; process, setParameter, update,
// getProperty and prepare with an unchanged stream run on the audio thread and allocate
// nothing. getParameterInfo reads three atomic switches and may run on the main thread beside
// them; idle runs on the main thread (the pitch shifters' idle is built for that).

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/multi/AnimatedReverbAnimation.h"
#include "dsp/effects/multi/AnimatedReverbTank.h"
#include "dsp/effects/pitch/PitchShifter.h"

namespace Vantor::Q6Z {

class AnimatedReverb : public Q6Effect {
public:
    enum Parameter {
        kPitchOn,
        kPitchAlgo,
        kPitchMode,
        kPitchDepth,
        kSpaceMode,
        kSpaceDamp,
        kSpaceTime,
        kSpacePreDel,
        kLow,
        kHigh,
        kHP,
        kLP,
        kRevModOn,
        kRevModRate,
        kRevModDepth,
        kRevModStages,
        kDelayOn,
        kDelayTime,
        kDelayFdbk,
        kDelayMix,
        kDelaySync,
        kDelayRouting,
        kDelayCross,
        kAniOn,
        kAniMode,
        kAniInv,
        kAniRate,
        kAniSync,
        kAniDepth,
        kAniColour,
        kAniBalance,
        kAniSmooth,
        kLFOOn,
        kLFOTarget,
        kLFOTarget2,
        kLFODepth,
        kLFODepth2,
        kLFOInv,
        kLFOInv2,
        kLFORate,
        kLFOSync,
        kLFOMode,
        kLFOTriggerThresh,
        kCompOn,
        kCompAttack,
        kCompRelease,
        kCompDepth,
        kCompRouting,
        kMix,
        kWidth,
        kOutput,
        kNumParameters
    };
    enum DelayRouting { kDelayDry, kDelayPitched, kDelayReverb, kDelayReverbAni, kDelayMixed };
    enum CompRouting { kCompMix, kCompSidechain, kCompReverb };
    enum PitchModeIndex { kDetune = 8, kDetuneHigh = 9, kDetuneLow = 10 };

    // Comp Attack, 0.01 .. 20 ms over 0 .. 1; typed milliseconds are read back through the
    // inverse of the same curve.
    class xrParameterTypeCompAttack : public xrParameterTypeFloat {
    public:
        xrParameterTypeCompAttack() noexcept;
        float normalisedToPlain(float x) const noexcept override;
        float textToNormalised(const char* text, float current) const override;
    };
    // Comp Release, 100 .. 2500 ms over 0 .. 1; typed milliseconds likewise.
    class xrParameterTypeCompRelease : public xrParameterTypeFloat {
    public:
        xrParameterTypeCompRelease() noexcept;
        float normalisedToPlain(float x) const noexcept override;
        float textToNormalised(const char* text, float current) const override;
    };

    AnimatedReverb(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~AnimatedReverb() override;

    const void* getProperty(uint64_t id, int64_t& size) override;
    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void idle() override;
    void setParameter(int64_t index, float value) noexcept override;
    bool isDependentParameter(int64_t index) const noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // ---- state, for tests ------------------------------------------------------------------------
    PitchShifter& shifter(int voice) noexcept { return *shifters[static_cast<std::size_t>(voice & 1)]; }
    Compressor& compressor() noexcept { return *comp; }
    const AnimatedReverbTank& tank() const noexcept { return reverbTank; }
    const AnimatedReverbAnimation& animation() const noexcept { return motion; }
    int32_t getDelayTarget() const noexcept { return delayTarget; }
    int32_t getDelayLineLength() const noexcept { return delayLength; }
    int32_t getPreDelayTarget() const noexcept { return preDelayTarget; }
    float getDelayDry() const noexcept { return delayDry.target; }
    float getDelayWet() const noexcept { return delayWet.target; }
    float getOutputGain() const noexcept { return outputGain.target; }
    float getCompDrive() const noexcept { return compDrive; }
    float getCompTrim() const noexcept { return compTrim; }
    float getCompMakeup() const noexcept { return compMakeup.target; }
    float getPitchDepth() const noexcept { return pitchDepth; }
    // The pitch section's targets: dry, voice 1, voice 2 gains; voice low-pass frequencies.
    float getPitchGain(int which) const noexcept { return pitchGains[static_cast<std::size_t>(which % 3)].target; }
    float getVoiceLowPass(int voice) const noexcept { return voiceLowPassTarget[voice & 1]; }
    // The Shift value last sent to a shifter (normalised).
    float getSentShift(int voice) const noexcept { return sentShift[voice & 1]; }
    double getBeatsPerSample() const noexcept { return beatsPerSample; }

private:
    struct Ramp {
        float target = 0.0f, value = 0.0f, step = 0.0f;
        void begin(float k) noexcept;
        void snap() noexcept {
            value = target;
            step = 0.0f;
        }
        float next() noexcept { return value += step; }
    };
    struct CrossfadedLine {
        int32_t target = 0, current = 0, previous = 0;
        float phase = 0.0f;
    };

    static const xrParameterEntry* rows();
    // "32|16T|...|8/4": the synced Delay Time.
    static const xrParameterTypeString& delayDivisionType();
    void applyParameter(int64_t index, float value) noexcept;
    void applySpace() noexcept;
    void applyDecayTime() noexcept;
    void applyDelayTime() noexcept;
    void applyDelayMix() noexcept;
    void applyCompressor() noexcept;
    void applyPitchAlgorithm() noexcept;
    void applyPitchSection(float depth) noexcept;
    void sendShift(int voice, float semitones) noexcept;
    void evaluateTargets(double position) noexcept;
    void updateTransport() noexcept;
    void snapRamps() noexcept;
    void beginRamps() noexcept;
    void processPiece(float** inputs, float** outputs, int frames, int offset) noexcept;
    // The pieces of a piece: the pre-delay input with the pitch voices and the dry or pitched
    // delay (buffers 0/1 and 6/7), then the tank's output through pre-delay, EQ, animation,
    // mix, compressor and delay into the outputs.
    void renderPitchSection(const float* inL, const float* inR, int frames) noexcept;
    void renderOutput(const float* inL, const float* inR, float** outputs, int frames, int offset,
                      double position) noexcept;
    // Every 32 samples the voice low-passes move towards their targets.
    void glideVoiceLowPasses(float rate) noexcept;
    void readPreDelay(float inL, float inR, float& L, float& R) noexcept;
    void equalise(float& L, float& R) noexcept;
    // The compressor on the wet signal (as a sidechain of the dry, or on the reverb itself).
    void compressWet(float& wetL, float& wetR, float dryL, float dryR, float makeup) noexcept;
    void compress(float& left, float& right, float makeup) noexcept;
    // One sample through the delay: `left`/`right` in, the reads times wet to `outL`/`outR` when
    // given (the "Dry" and "Pitched" points, whose signal is scaled by dry), else mixed in place.
    void runDelay(float& left, float& right, float* outL, float* outR, bool dryPoint) noexcept;
    float rate() const noexcept { return sampleRate > 0.0f ? sampleRate : 44100.0f; }
    // The pitch voices' low-pass corner as designed: at most 0.49 of the rate, so that the
    // 20 kHz of an open voice stays below half a 22.05 kHz rate (past it the section's poles
    // leave the unit circle and the output runs up to NaN).
    float voiceLowPassCorner(float hz) const noexcept { return std::min(hz, 0.49f * rate()); }

    std::array<std::unique_ptr<PitchShifter>, 2> shifters;
    std::unique_ptr<Compressor> comp;
    AnimatedReverbTank reverbTank;
    AnimatedReverbAnimation motion;
    // Rows 17, 26 and 39 as this instance shows them while synced.
    xrParameterEntry syncedDelayRow{}, syncedAnimationRow{}, syncedLfoRow{};
    std::atomic<bool> delaySync{false}, animationSync{false}, lfoNotes{false};

    // Switches and option indices.
    float pitchOn = 1.0f, delayOn = 1.0f, animationOn = 1.0f, lfoOn = 1.0f, compOn = 1.0f, modOn = 1.0f;
    int pitchMode = 0, spaceMode = 0, delayRouting = kDelayReverb, compRouting = kCompMix;
    bool delayCross = false;
    // Working values.
    float pitchDepth = 0.15f, spaceTime = 0.6f, modDepth = 0.0f;
    float highPassFrequency = 20.0f, delayMs = 27.6f, delayDivision = 1.0f;
    float compDrive = 1.0f, compTrim = 1.0f;
    int32_t preDelayTarget = 0, delayTarget = 0;
    Ramp eqLowGain, eqHighGain, lowPassFrequency, delayFeedback, delayDry, delayWet, mix, width, outputGain, compMakeup;
    std::array<Ramp, 3> pitchGains; // dry, voice 1, voice 2
    float voiceLowPassTarget[2] = {20000.0f, 20000.0f}, voiceLowPass[2] = {20000.0f, 20000.0f};
    float sentShift[2] = {-1.0f, -1.0f};
    float pitchSmoothing = 0.0f;
    double beatsPerSample = 0.0, samplesPerBeat = 0.0, tempo = 120.0;

    // Filters.
    SmoothedBiquad voiceFilter[2], eqHigh, eqLow, highPassA, highPassB, lowPass;
    float highPassPhase = 0.0f, highPassIncrement = 0.0f;
    // Delay and pre-delay.
    std::vector<float> delayLeft, delayRight, preLeft, preRight;
    int32_t delayLength = 0, delayWrite = 0, preLength = 0, preWrite = 0;
    CrossfadedLine delayTaps, preTaps;
    float lineIncrement = 0.0f;
    // Limiter of the ducking mode.
    float limiterEnvelope = 0.0f, limiterAttack = 0.0f, limiterRelease = 0.0f;
    int32_t controlCountdown = 1;
    float peaks[2] = {0.0f, 0.0f};
    float propertyValue = 0.0f;
    // Block buffers: pre-pitch, voice 1, voice 2, delay output (left, right each).
    std::array<std::vector<float>, 8> buffers;
    int32_t bufferFrames = 0;
};

} // namespace Vantor::Q6Z
