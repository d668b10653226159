#pragma once
// Vantor::Q6Z::DJDelay: the tempo-synchronised performance delay of the library (seventeen modes,
// "Mode" / "On" / "Depth" / "Param1" / "Param2" / "LP/HP" / "Resonance" / "Fader"). This class
// holds the frame shared by every mode: the parameter handling, the gain staging of each mode,
// the quantised and fader-triggered starts, the tempo logic and the output path through the DJ
// filter (on the echoes only). It runs the delay-line modes itself: "Echo" (compressor in the
// feedback path), "Time Sweep", "Ducking Echo", "Echo Out", "Spiral", "Helix", "TR-Echo",
// "TR-HPEcho" and "TR-TimeSweep". The capture-and-replay modes run an engine of their own on its
// lines: the pattern fill ("Fill Out", "TR-Helix"), the stepped replay ("Duck Down",
// "Scale Down", "Scale Ride", "TR-DuckDown"), "Helix Out" and "Roll"; this class records into the
// lines for them (recording stops once a capture is frozen) and applies their gains.
//
// Every read stays inside the four-second lines: synced times and captured pieces are halved
// until they fit, the Helix delay is held two samples short of the line, the capture engines wrap
// every position into the line, and a stream without a tempo (0, below 0 or NaN) counts 0
// samples per beat. A call of more frames than the block size given to prepare is
// processed in slices of that size.
//
// Implementation files: DJDelay.cpp (parameters, gain staging, timing, starts, the delay-line
// modes and the block), DJDelayCapture.cpp (the capture modes' start, recording and engines).
//
// Threading: prepare runs while the effect is not processing; process, setParameter and update
// on the audio thread; getParameterInfo may run on any thread (it reads the selected mode, an
// atomic, and answers from constant rows).

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/core/base/Q6Effect.h"
#include "dsp/core/helpers/DjFilter.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/effects/delays/DjDelayLine.h"
#include "dsp/effects/delays/DjDelayParameters.h"
#include "dsp/effects/delays/DjHelixOutEngine.h"
#include "dsp/effects/delays/DjPatternEngine.h"
#include "dsp/effects/delays/DjRollEngine.h"
#include "dsp/effects/delays/DjStartGrid.h"
#include "dsp/effects/delays/DjStepEngine.h"

namespace Vantor::Q6Z {

class Compressor;

class DJDelay : public Q6Effect {
public:
    enum Parameter {
        kMode = DjDelayParameters::kMode,
        kOn = DjDelayParameters::kOn,
        kDepth = DjDelayParameters::kDepth,
        kParam1 = DjDelayParameters::kParam1,
        kParam2 = DjDelayParameters::kParam2,
        kLowHigh = DjDelayParameters::kLowHigh,
        kResonance = DjDelayParameters::kResonance,
        kFader = DjDelayParameters::kFader,
        kNumParameters = DjDelayParameters::kNumParameters
    };
    enum Mode {
        kEcho, kTimeSweep, kDuckingEcho, kEchoOut, kFillOut, kSpiral, kDuckDown, kScaleDown, kScaleRide, kHelix,
        kHelixOut, kRoll, kTrEcho, kTrHpEcho, kTrDuckDown, kTrTimeSweep, kTrHelix
    };

    DJDelay(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~DJDelay() override;

    bool prepare(xrStreamInfo* stream) override;
    void update(int flags, double value) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;
    void setParameter(int64_t index, float value) noexcept override;
    const xrParameterEntry* getParameterInfo(int64_t index) const noexcept override;

    // True for the capture-and-replay modes (4, 6, 7, 8, 10, 11, 14, 16).
    static bool isCaptureMode(int mode) noexcept;

    // Observers (tests).
    int activeMode() const noexcept { return active; }
    bool isEngaged() const noexcept { return engaged; }
    bool isArmed() const noexcept { return grid.isArmed(); }
    int32_t delaySamples() const noexcept { return delay; }
    float glidedDelay() const noexcept { return glided; }
    float feedbackTarget() const noexcept { return feedback.target; }
    float wetTarget() const noexcept { return wet.target; }
    float dryTarget() const noexcept { return dry.target; }
    float sendTarget() const noexcept { return send.target; }
    float currentWet() const noexcept { return wet.current; }
    float currentDry() const noexcept { return dry.current; }
    double samplesPerBeatNow() const noexcept { return samplesPerBeat; }
    const DjDelayLine& lines() const noexcept { return line; }
    const DjCaptureSettings& captureSettings() const noexcept { return capture; }
    const DjPatternEngine& patternEngine() const noexcept { return patternFill; }
    const DjStepEngine& stepEngine() const noexcept { return steps; }
    const DjHelixOutEngine& helixOutEngine() const noexcept { return helixOut; }
    const DjRollEngine& rollEngine() const noexcept { return roll; }
    int32_t captureCountdown() const noexcept { return countdown; }

private:
    struct Gain {
        float target = 0.0f;
        float current = 0.0f;
        float step = 0.0f;
        void settle() noexcept { current = target, step = 0.0f; }
        void aim(float goal, float c) noexcept;
    };

    void processSlice(float** inputs, float** outputs, int frames, int offset, double position) noexcept;
    // The levels and feedback the active mode, Depth, Fader and the engage switch ask for.
    void applyModeSettings() noexcept;
    // What applyModeSettings derives before a mode's own part.
    struct ModeLevels {
        float depth = 0.0f;
        bool engaged = false;
        float wet = 0.0f;      // the echo modes' wet level
        float feedback = 0.0f; // the echo modes' feedback
        float previousDry = 1.0f, previousWet = 0.0f;
        float fader = 0.0f;
        float captureDry = 0.0f, captureWet = 0.0f; // the capture modes' mix once engaged
        int32_t recordOn = 0;                       // samples recorded before a capture plays
    };
    void applyTimeSweepLevels(const ModeLevels& l) noexcept;
    void applyEchoOutLevels(const ModeLevels& l) noexcept;
    void applySpiralLevels(float depth) noexcept;
    void applyHelixLevels(const ModeLevels& l) noexcept;
    void applyCaptureLevels(int mode, const ModeLevels& l) noexcept;
    void applyTrEchoLevels(int mode, bool engaged) noexcept;
    void updateTime() noexcept;
    void updateFilters(bool reset) noexcept;
    void handleTriggerFader(float fader) noexcept;
    void startMode() noexcept;
    void readTempo() noexcept;
    void runDelayLine(float inL, float inR, float& yL, float& yR) noexcept;
    void runHelix(float inL, float inR, float& yL, float& yR) noexcept;
    void helixRamps() noexcept;
    void sweepStep(double position) noexcept;
    double gridPeriod() const noexcept;
    void syncCapture() noexcept;
    void startCapture() noexcept;
    void captureRoll() noexcept;
    void runCapture(float inL, float inR, double position, float& yL, float& yR) noexcept;
    void recordCapture(float xL, float xR) noexcept;

    std::atomic<int> shownMode{0};
    int active = -1;
    int selected = -1;
    double samplesPerBeat = 0.0;
    double beatsPerSample = 0.0;
    double tempo = 0.0;

    DjDelayLine line;
    std::vector<float> wetL, wetR, dryL, dryR;
    int32_t blockFrames = 0;

    int32_t delay = 0;
    int32_t currentDelay = 0;
    int32_t previousDelay = 0;
    float helixMs = 0.0f;
    float glided = 0.0f;
    float glideStep = 0.0f;
    float crossfadePhase = 0.0f;
    float crossfadeStep20 = 0.0f;

    SmoothedBiquad feedbackHighPass;
    SmoothedBiquad onePoleHighPass;
    SmoothedBiquad onePoleLowPass;
    DjFilter filter;
    std::unique_ptr<Compressor> compressor;

    int t12 = 7, t11 = 7, t9 = 2, t8 = 2, n9 = 0, reso = 0;
    float depth = 0.0f;
    float param2Plain = 1.0f;
    float rawFader = 1.0f;
    Gain fader, send, wet, dry, feedback;
    bool helixFade = false;
    float helixDryStep = 0.0f, helixWetStep = 0.0f;
    float inverseRate = 0.0f;
    float feedbackBase = 0.0f;
    bool helixByHand = false;
    bool engaged = false;
    bool inPrepare = false;

    DjStartGrid grid;
    double gridTime = 1.0;
    bool quantised = false;
    bool halfGrid = false;
    double previousSweepPhase = -1.0;

    float sweepTime = 0.0f, sweepTarget = 0.0f, sweepSpeed = 4.0f, sweepPosition = 0.0f, sweepFeedback = 0.0f;
    bool sweepAtEnd = false;
    bool usesCompressor = false;
    float time = 0.5f;

    float spiralMix = 0.0f, spiralMixTarget = 0.0f, spiralCoefficient = 0.0f;
    int32_t quietCounter = 99999999, quietLength = 0;

    bool trMode = false, trLatched = false, trTriggered = false;

    // Capture-and-replay modes: the Param1 and Param2 options they read, the recording countdown
    // (-1 idle) and the engines.
    int t8s = 0, t5 = 0, t7 = 5, patternIndex = 0, scaleDownIndex = 0, scaleRideIndex = 0;
    int32_t countdown = -1;
    bool helixOutDucksDry = false;
    DjCaptureSettings capture;
    DjPatternEngine patternFill;
    DjStepEngine steps;
    DjHelixOutEngine helixOut;
    DjRollEngine roll;
    float hpSweepPosition = 0.0f, hpSweepStep = 0.0f, hpSweepApplied = -1.0f;
};

} // namespace Vantor::Q6Z
