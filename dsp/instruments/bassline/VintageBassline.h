#pragma once
// Vantor::Q6Z::Bassline::VintageBassline: a monophonic bass synthesizer that is its own single voice. One
// pair of impulse-built oscillators (a saw/square morph with optional sub-octave and fifth,
// crossfading into a sine-like wave), a tracking peak EQ ("Boost"), a soft clipper, a resonant
// three-pole low-pass, an amplitude envelope and a drive stage; held keys live on a note stack
// with glide and optional envelope retrigger. The voice is asked of the observer (event 4 with
// id 58), reported taken (event 5) and given back once the sound has died away (event 6).
//
// VintageBassline.cpp holds the parameters, events and note start; VintageBasslineRender.cpp the
// per-sample signal chain.
//
// Threading: construction and destruction run off the audio thread; prepare, setParameter,
// processEvent, stealVoice and process run in turn on the thread that drives the patch (they
// allocate nothing and never block). Nothing is locked.

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/midi/NoteStack.h"
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <cstdint>

namespace Vantor::Q6Z {
class Q6Patch;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::Bassline {

class VintageBassline : public KRXVoiceManagedDSP, public Q6Voice {
public:
    static constexpr int32_t kVoiceTag = 58;
    static constexpr int kParameterCount = 24;

    // The value texts of three rows (0..1, "%.2f" otherwise).
    class xrParameterTypeWaveform : public xrParameterTypeFloat {
    public:
        xrParameterTypeWaveform() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };
    class xrParameterTypeEQEnv : public xrParameterTypeFloat {
    public:
        xrParameterTypeEQEnv() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };
    class xrParameterTypeAttck : public xrParameterTypeFloat {
    public:
        xrParameterTypeAttck() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
    };

    VintageBassline(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~VintageBassline() override;

    bool prepare(xrStreamInfo* stream) override;
    bool processEvent(const void* event) override;
    void setParameter(int64_t index, float value) noexcept override;
    // Urgencies below 3 are refused; `immediate` silences at once and gives the voice back,
    // otherwise the sound fades quickly.
    void stealVoice(int urgency, bool immediate) noexcept override;
    void render(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void handleVoiceRecord(VoiceRecord* record) noexcept override;

    int32_t getVoiceId() const noexcept { return voiceId; }
    int heldNotes() const noexcept { return noteStack.size(); }
    float getTargetFrequency() const noexcept { return targetFreq; }
    float getCurrentFrequency() const noexcept { return currentFreq; }
    float getAmplitude() const noexcept { return decayEnv + ampSmooth; }
    float getShape() const noexcept { return shape; }
    float getDriveMakeup() const noexcept { return driveMakeupTarget; }
    float getAttackLevel() const noexcept { return attackLevel; }
    float getAttackStep() const noexcept { return attackStep; }
    // The largest phase increment and filter coefficient used since prepare.
    float getLargestIncrement() const noexcept { return largestIncrement; }
    float getLargestCutoff() const noexcept { return largestCutoff; }

private:
    // A soft clipper evaluated at the half-sample point and the sample (knee k, gain, threshold 1).
    struct Clipper {
        void set(float knee, float gain) noexcept;
        float shape(float x) const noexcept;
        float twoPoint(float x) noexcept;
        float k = 0.2f, c1 = -1.25f, c2 = 3.0f, c3 = -0.8f, g = 1.0f, previous = 0.0f;
    };

    void apply(int index, float x) noexcept;
    void applyStored(int index) noexcept { apply(index, values[index]); }
    bool obtainVoice() noexcept;
    void giveVoiceBack() noexcept;
    void noteOn(const MidiEventRecord& record) noexcept;
    void noteOff(int note) noexcept;
    void controller(int number, int value) noexcept;
    void startNote(const MidiEventRecord& record) noexcept;
    void startEnvelopes(int velocity) noexcept;
    void startPending() noexcept;
    void resetOscillators() noexcept;
    bool isSilent() const noexcept { return attackStep == 0.0f && decayEnv + ampSmooth < 0.001f; }
    // The signal chain for `frames` samples from `from`, adding into left/right.
    void renderChain(float* left, float* right, int from, int frames) noexcept;
    float renderSample() noexcept;
    void insertImpulse(float* ring, int readIndex, float position, float height) noexcept;
    // The peak section for `frequency` Hz and `gainDb`: designed every 8 samples, its
    // coefficients stepped toward the new design in between.
    void designEq(float frequency, float gainDb) noexcept;

    NoteStack noteStack;
    Q6Patch* owningPatch = nullptr;
    float samplePeriod = 1.0f / 44100.0f;

    // Oscillators.
    float shape = 1.0f, sineAmount = 0.0f, keepAmount = 1.0f, subAmount = 0.0f, fifthAmount = 0.0f;
    int32_t startPhaseMode = 0;
    float glideCoef = 0.0f, targetFreq = 0.0f, currentFreq = 0.0f, bendRatio = 1.0f;
    float pitchModAmount = 0.0f, pitchModEnv = 0.0f, pitchModDecay = 1.0f;
    float ringA[16] = {}, ringB[16] = {};
    int32_t readA = 0, readB = 0;
    float phaseA = 0.5f, phaseB = 0.5f, widthA = 0.5f, widthB = 0.5f;
    bool halfA = false, halfB = false;
    float subSign = 0.0f, integrator = 0.0f;
    float sinePhase = 0.0f, sinePhaseFifth = 0.0f, sinePhaseSub = 0.0f;

    // Boost EQ.
    float eqGainDb = 0.0f, eqGainOffset = 0.0f, eqMultiplier = 1000.0f, eqFreqOffset = 0.0f;
    float eqFreqEnvAmount = 0.0f, eqGainEnvAmount = 0.0f, eqGainTarget = 0.0f, eqGain = 0.0f, eqFreqMult = 0.0f;
    float eqTarget[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f}; // b0, b1, b2, a1, a2
    float eqCurrent[5] = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    float eqStep[5] = {};
    int32_t eqSteps = 8;
    bool eqDesigned = false;
    float eqW1 = 0.0f, eqW2 = 0.0f;

    // Filter.
    float cutoffBase = 0.0f, cutoffOffset = 0.0f, damping = 0.5f, envAmount = 0.0f, filterDecayCoef = 0.0f;
    float filterEnv = 0.0f, filterEnvTarget = 0.0f, filterRef = 0.0f, cutoffRatio = 0.0f, hpCoef = 0.0f;
    float filterPrevious = 0.0f, s1 = 0.0f, s2 = 0.0f, s3 = 0.0f;
    float modWheel = 0.0f, modWheelSmoothed = 0.0f;

    // Amplitude.
    float attackLevel = 1.0f, attackStep = 0.0f, attackStart = 1.0f, attackStepParam = 0.0f;
    float decayEnv = 0.0f, decayFactor = 1.0f, decayAccel = 1.0f, ampDecayFactor = 1.0f;
    float ampSmooth = 0.0f, ampRetain = 0.0f;
    float fastRelease = 0.0f, legatoRetain = 0.0f, releaseAccel = 1.0f, silenceRetain = 0.0f, releaseRetain = 0.0f;
    bool legatoRise = false, sounding = false, retrigger = false;

    // Drive.
    float driveAmountTarget = 1.0f, driveAmount = 1.0f, driveLimit = 40.0f;
    float driveGainTarget = 0.125f, driveGain = 0.125f, driveMakeupTarget = 20.0f, driveMakeup = 20.0f;
    bool driveClip = false;
    float overdrivePrevious = 0.0f;
    Clipper clipper1, clipper2;

    // Velocity and level.
    float veloToAmp = 0.0f, veloToFilter = 0.0f, veloToEq = 0.0f, veloAmpFactor = 1.0f;
    float outputLevel = 0.0f, volume = 1.0f, levelCurrent = 0.0f, rampFactor = 0.0f, smoothCoef = 0.0f;
    float outputDc = 0.0f;

    // Voice protocol.
    int32_t voiceId = 0;
    int32_t pendingCountdown = 0;
    MidiEventRecord pendingNote;
    // The pending note's key went up (or every note was ended) on the sample it starts at: it
    // ends as it starts instead of hanging.
    bool pendingReleased = false;
    float declickTail = 0.0f;

    float largestIncrement = 0.0f, largestCutoff = 0.0f;
};

} // namespace Vantor::Q6Z::Bassline
