#pragma once
// Vantor::Q6Z::ModernAnalog::ModernAnalogV2Voice: the sounding state of one ModernAnalogV2 voice. The pool's
// voice record (Q6Voice) keeps what the pool and the stealing rules read (note, state, level,
// last output pair); everything else lives here, in an array the instrument owns and sizes
// before processing, one entry per pool voice index: the delay lines of the oscillator models
// and the comb filter make the state far larger than a pool voice.
//
// A voice is started by `start` (pitch, glide, velocity, envelopes, modulators, oscillators and
// filters), recomputes its modulation every 32 samples at the engine rate (`controlTick`: the
// envelopes, slope and spike envelopes, LFOs, step modulators and randoms, the modulation matrix
// and controller targets, glide and pitch, amplifier and pans, oscillator and filter settings,
// level ramps) and renders per sample only ramps, the two oscillators, the mixer, drive, filters
// and post mix (`render`).
//
// Threading: owned by the instrument and used only on the thread that drives it (events and
// process); nothing here allocates, locks or throws.

#include "dsp/parts/mod/BlepOscillator.h"
#include "dsp/parts/mod/CurveModulator.h"
#include "dsp/parts/mod/EnvelopeVoice.h"
#include "dsp/parts/mod/SyncLfo.h"
#include "dsp/instruments/modernanalog/ModLfo.h"
#include "dsp/instruments/modernanalog/ModernAnalogFilters.h"
#include "dsp/instruments/modernanalog/models/OscModelBank.h"

#include <cstdint>
#include <limits>

namespace Vantor::Q6Z {
class Q6Voice;
struct MidiEventRecord;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::ModernAnalog {

class ModernAnalogV2;

// Modulation sources (the "MMSrc" list), destinations (the "MMDst" list) and the three glide
// tracks.
namespace ModernAnalogMod {
enum Source {
    kNone,
    kMacro1,
    kEnv1 = 5,
    kSlope = 8,
    kSpike,
    kLfo1,
    kLfo2,
    kModLfo1,
    kModLfo2,
    kRandom1,
    kRandom2,
    kVelo,
    kKey,
    kGate,
    kNoteAlt,
    kWheel,
    kAftertouch,
    kExpression,
    kPolyPressure,
    kSoftPedal,
    kPitchBend,
    kPitchBendAbs,
    kCc65,
    kSeqCtrl1,
    kSeqCtrl2,
    kSeqNote,
    kSeqVelocity,
    kSeqGate,
    kSourceCount
};
enum Destination {
    kDstNone,
    kAmp,
    kPan,
    kPitch,
    kUnisonDetune,
    kUnisonSpread,
    kUnisonDelay,
    kCutoff,
    kCutoff1,
    kCutoff2,
    kFilt1Env,
    kFilt2Env,
    kReso1,
    kReso2,
    kSvfMode,
    kSvfBpx,
    kFilt1Click,
    kLfo1Rate,
    kLfo2Rate,
    kModLfo1Rate,
    kModLfo2Rate,
    kRand1Rate,
    kRand2Rate,
    kOsc1Pitch,
    kOsc1P1,
    kOsc2Pitch = 30,
    kOsc2P1,
    kO2Fm = 37,
    kOsc1Mix,
    kSub1Mix,
    kRingMix,
    kNoiseMix,
    kOsc2Mix,
    kSub2Mix,
    kFeedbackMix,
    kOsc1Pan,
    kSub1Pan,
    kRingPan,
    kNoisePan,
    kOsc2Pan,
    kSub2Pan,
    kFeedbackPan,
    kFeedbackHp,
    kFilt1Mix,
    kFilt2Mix,
    kFilt1Pan,
    kFilt2Pan,
    kPostMix,
    kEnv1Att,
    kEnvTimeCount = 11,
    kDestinationCount = 69
};
} // namespace ModernAnalogMod

struct ModernAnalogV2Voice {
    // A level that follows its target linearly within a control period.
    struct Ramp {
        float target = 0.0f;
        float current = 0.0f;
        float increment = 0.0f;
    };
    enum RampIndex {
        kLevel1,
        kLevel2,
        kRingLevel,
        kSub1Level,
        kSub2Level,
        kNoiseLevel,
        kFeedbackLevel,
        kPostLevel,
        kFilterOut1,
        kFilterOut2,
        kMasterLevel,
        kFilter1Post,
        kFilter2Post,
        kRampCount
    };
    // The mixer's sources in pan-gain order.
    enum PanSource { kPanOsc1, kPanSub1, kPanRing, kPanNoise, kPanOsc2, kPanSub2, kPanFeedback, kPanFilt1, kPanFilt2 };
    // One controller (wheel, aftertouch, MPE slide, MPE pressure) resolved to a destination.
    struct ControllerTarget {
        float* destination = nullptr;
        bool product = false; // depth is value × depth (the LFO targets), else the raw depth
        bool fromLfo = false; // the source is the vibrato LFO, else the controller value
        int32_t modClass = 0;
    };

    // Voice start: the instrument's state at the note (called from the instrument's event handling).
    void start(Q6Voice& header, const MidiEventRecord& event, ModernAnalogV2& synth, bool glideFromLast,
               int unisonIndex, int glideRole, int kind) noexcept;
    // Adds `frames` samples into left/right; false once the amplitude envelope has finished.
    // header.level is set to state + priority + amplitude for the pool's stealing.
    bool render(Q6Voice& header, float* left, float* right, int frames) noexcept;
    // Release: slope envelope to its release segment, envelopes released (2 and 3 forced when
    // fast), step modulators released.
    void release(Q6Voice& header, bool fast, int velocity) noexcept;
    // Moves the sounding voice to a new note (legato); `glide` false jumps.
    void glideTo(Q6Voice& header, const MidiEventRecord& event, bool glide) noexcept;
    void setPitchBend(float semitones) noexcept { voiceBend = semitones * 0.057762265f; }
    void setPressure(float value) noexcept {
        mpePressure = value;
        pressureReceived = true;
    }
    void setSlide(float value) noexcept {
        mpeSlide = value;
        slideReceived = true;
    }
    void refreshActiveSlots() noexcept;

    float source(int s) const noexcept { return sources[s]; }
    float destination(int d) const noexcept { return destinations[d]; }

    ModernAnalogV2* synth = nullptr;
    Q6Voice* self = nullptr;
    // Whether a filter reads one of oscillator 2's buses (set at the voice's start).
    bool oscillator2Routed = false;
    bool started = false;
    int32_t kind = -1;
    int32_t serial = 0;
    int32_t unisonIndex = 0;
    int32_t glideRole = 0;
    float releaseVelocity = 0.0f;
    float noteLevel = 1.0f;

    BlepOscillator osc[2];
    OscModelBank models[2];
    int32_t oscFactor[2] = {1, 1};
    int32_t oversampling = 1;

    EnvelopeVoice env[3];
    float envOut[3] = {};
    float envDelayCount[3] = {};
    int32_t slopeStage = 0;
    float slopePhase = 0.0f, slopeValue = 0.0f, slopeReleaseValue = 0.0f;
    float spikeValue = 1.0f;
    float cycles[2] = {};
    float millis = 0.0f;

    SyncLfoVoice lfo[3];
    ModLfo mod[2];
    CurveModulatorVoice random[2];
    bool randomGlobal[2] = {};

    float sources[ModernAnalogMod::kSourceCount] = {};
    float destinations[ModernAnalogMod::kDestinationCount] = {};
    // Controller-target values: vibrato factor, amplifier factor, pan, cutoff 1/2 offsets, macros.
    float vibratoValue = 0.0f;
    float vibratoFactor = 1.0f, ampFactor = 1.0f, controllerPan = 0.5f;
    float controllerCutoff[2] = {};
    float controllerMacro[4] = {};
    ControllerTarget targets[4];
    bool active[40] = {};
    int32_t lastActive = -1;
    int32_t matrixSeen = -1;

    // Glide tracks: base key pitch, oscillator 1, oscillator 2 (natural-log units).
    float pitchTarget[3] = {}, pitchStart[3] = {}, pitchCurrent[3] = {};
    float glideElapsed = 0.0f, glideTime = 0.0f;
    // Whether the glide has reached its end (its tracks stand still until a start or a move).
    bool glideSettled = false;
    int32_t glideShape = 0;
    bool glideLinear = false;
    float glideRate = 1.0f, glideMax = 1089.0f;
    bool glideByRate = false;
    float voiceBend = 0.0f, mpePressure = 0.0f, mpeSlide = 0.5f;
    bool pressureReceived = false, slideReceived = false;
    float notePitch = 0.0f;

    float velocity = 0.0f, velocityGain = 1.0f, key = 0.0f, envelopeKey = 0.0f;
    float detune[2] = {};
    float spread = 0.0f;
    float coefficient10Hz = 0.0f;
    // Smoothed copies: the nine pans, sub 1/2 and ring low-pass, macros, drive A/B/F, the
    // resonances and SVF values, the per-note pressure.
    float pan[9] = {};
    float subLowPass[2] = {}, ringLowPass = 0.0f;
    float macro[4] = {};
    float driveA = 0.0f, driveB = 0.0f, driveF = 0.0f;
    float reso[2] = {}, svfMode = 0.0f, svfBand = 0.0f;
    float polyPressure = 0.5f;
    float smoothSlide = 0.5f, smoothPressure = 0.0f;

    Ramp ramps[kRampCount];
    // The ramps' targets at their last update, and whether every ramp then came to rest on its
    // target (none at -0).
    float rampTargets[kRampCount] = {};
    bool rampsSettled = false;
    float panGainL[9] = {}, panGainR[9] = {};
    // The mix and pan destinations the pan gains were last worked out from.
    float panInputs[18] = {};
    bool panInputsValid = false;
    float frequencyFactor[2] = {};
    // The last exponent of each oscillator's pitch and its exponential (NaN: none yet).
    float pitchExponent[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    float pitchPower[2] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::quiet_NaN()};
    float outGainL = 0.0f, outGainR = 0.0f, outIncL = 0.0f, outIncR = 0.0f;
    float targetL = 0.0f, targetR = 0.0f;
    float amplitude = 0.0f;

    ModernAnalogFilterSection filters;
    int32_t filterEnvSelect[2] = {};
    float postL = 0.0f, postR = 0.0f;
    // Feedback path: source pair read in the last sample (before the high-pass), high-pass state,
    // its coefficient (current, stepped toward the target at 10 Hz every sample, and the target
    // the control tick sets), clipper history.
    float feedbackInL = 0.0f, feedbackInR = 0.0f;
    float highPassL = 0.0f, highPassR = 0.0f, highPassCoefficient = 0.0f, highPassTarget = 0.0f;
    float clipPrevious[2] = {};
    // Drive state per channel.
    float driveLow[2] = {}, driveSign[2] = {1.0f, 1.0f}, drivePrevious[2] = {};
    // Whether the feedback path's and the drive's two channels have had the same inputs since
    // the start (their right-channel states are then the left ones' and are not kept up).
    bool sameFeedbackChannels = true, sameDriveChannels = true;
    // Tests: every stretch through the sample-by-sample loop with the drive's shaper, the
    // reference for the stretches that leave out what is not heard.
    bool fullPath = false;

    int32_t controlCountdown = 1;
    int32_t displayCountdown = 1;
    int32_t startDelay = 0;
    bool firstTick = true;
    bool displayTick = false;
    int32_t sampleIndex = 0;
    double songPosition = 0.0;

private:
    // The parts of `start`, in their order there.
    void startKeyAndPitch(const MidiEventRecord& event, bool glideFromLast, int role) noexcept;
    void startSmoothedCopies(int note) noexcept;
    void startMatrixAndEnvelopes() noexcept;
    void startModulators(bool firstNote, float controlRate) noexcept;
    void startOscillators() noexcept;
    void startFilters() noexcept;
    void controlTick(Q6Voice& header) noexcept;
    void tickEnvelopes() noexcept;
    void tickSlopeAndSpike() noexcept;
    void smoothValues() noexcept;
    void tickModulators() noexcept;
    void resetDestinations() noexcept;
    void applyControllerTargets() noexcept;
    void applyMatrix() noexcept;
    void tickGlide() noexcept;
    void tickOutputs() noexcept;
    void tickFilters() noexcept;
    void updateRamps(bool first) noexcept;
    void resolveControllerTargets() noexcept;
    void renderPiece(Q6Voice& header, float* left, float* right, int count, float millisStep) noexcept;
    // The stretch after the oscillators (their outputs o1, o2 for `count` samples): the mixer
    // with the filter feedback, drive, filters, post mix and amplifier, added into left/right.
    void mixStretch(Q6Voice& header, const BlepOutputs* o1, const BlepOutputs* o2, float* left, float* right,
                    int count, float millisStep) noexcept;
    bool oscillator2Heard() const noexcept;
    void writeDisplay() noexcept;
};

} // namespace Vantor::Q6Z::ModernAnalog
