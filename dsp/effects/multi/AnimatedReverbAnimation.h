#pragma once
// Vantor::Q6Z::AnimatedReverbAnimation: the moving parts of the animated reverb. The animation
// crossfades the reverb between a plain and a colour-filtered copy along a pair of rhythmic
// breakpoint shapes (free, or locked to the song position); the LFO (free, transport-locked,
// restarted by input transients, or a one-shot envelope after each transient) adds its value to
// up to two of six controls (Pitch Depth, Mod Rate, Mod Depth, Ani. Depth, Ani. Balance,
// Ani. Rate); a transient detector on the input restarts it.
//
// The reverb sets the working values from its rows, asks for the LFO's targets once per block
// (evaluateTargets), runs the detector over the block input, and per sample gets the two shape
// gains and weights (animate) and advances the LFO (advanceLfo). The option lists of its rows
// (the 20 patterns, the synced divisions, colours, targets and trigger modes) are built here once
// and shared.
//
// Threading: owned by its effect; everything runs on the effect's processing thread (setters
// from its setParameter, prepare while nothing processes) and allocates nothing.

#include <array>
#include <cstdint>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/helpers/SmoothedBiquad.h"
#include "dsp/core/helpers/TransientDetector.h"

namespace Vantor::Q6Z {

class AnimatedReverbAnimation {
public:
    static constexpr int kShapes = 18;
    static constexpr int kPatterns = 20;
    static constexpr int kDivisions = 20;
    static constexpr int kColours = 4;
    enum Target { kPitchDepth, kModRate, kModDepth, kAniDepth, kAniBalance, kAniRate, kTargets };
    enum LfoMode { kLfoFree, kLfoSync, kLfoTrig, kEnvTrig };

    // "Rect 1|Rect 2|...|Trance 4".
    static const xrParameterTypeString& patternType();
    // "4 Bars|3 Bars|...|1/32": the synced Animation Rate and LFO Rate.
    static const xrParameterTypeString& divisionType();
    // "Higher|High|Low|Lower".
    static const xrParameterTypeString& colourType();
    // "Pitch Depth|Mod Rate|Mod Depth|Ani. Depth|Ani. Balance|Ani. Rate".
    static const xrParameterTypeString& targetType();
    // "LFO (Free)|LFO (Sync)|LFO (Trig)|Env (Trig)".
    static const xrParameterTypeString& triggerType();

    // The breakpoint curve of shape s (0..17) at phase c: 1 at c ≥ 1; odd shapes 1 minus the
    // even one before them.
    static float shapeValue(int shape, float phase) noexcept;
    // Kind A: (1 − d) + d·v; kind B: d·v.
    static float shapeGain(int shape, float phase, float depth, bool kindA) noexcept;
    // Shapes A and B of a pattern, before any inversion.
    static std::array<int, 2> pattern(int index) noexcept;
    // Beats per cycle of division `index` (clamped): 16 for "4 Bars" .. 0.125 for "1/32".
    static float divisionBeats(int index) noexcept;

    // ---- working values from the rows ------------------------------------------------------
    void setRate(float rate) noexcept { sampleRate = rate > 0.0f ? rate : 44100.0f; }
    void setPattern(float x, bool invert) noexcept;
    void setAnimationRate(float x) noexcept { animationRate = x; }
    void setAnimationSync(bool on) noexcept { animationSync = on; }
    void setAnimationDepth(float depth) noexcept { animationDepth = depth; }
    void setColour(float x) noexcept;
    void setBalance(float x) noexcept { balance = x; }
    void setSmooth(float x) noexcept;
    void setLfoTarget(int slot, float x) noexcept;
    void setLfoDepth(int slot, float depth) noexcept { lfoDepth[slot & 1] = depth; }
    void setLfoInvert(int slot, bool on) noexcept { lfoSign[slot & 1] = on ? -1.0f : 1.0f; }
    void setLfoRate(float x) noexcept;
    void setLfoNotes(bool on) noexcept { lfoNotes = on; }
    void setLfoMode(float x) noexcept;
    void setThreshold(float x) noexcept { threshold = 1.0f + 4.0f * x * x; }

    // The controls' own values and section switches, and what the LFO makes of them.
    struct Bases {
        float pitchDepth = 0.0f, modRate = 0.5f, modDepth = 0.0f;
        bool pitchOn = true, modOn = true, animationOn = true;
    };
    struct Results {
        float pitchDepth = 0.0f, modRateHz = 1.0f, modDepth = 0.0f;
    };

    // Phases, detector and smoothed gains back to their start; the colour sections set up anew.
    void prepare() noexcept;
    // The LFO value at the block's phase and song position p (beats), bipolar (−1..1) or, in
    // "Env (Trig)", the phase itself.
    float lfoValue(double position, double samplesPerBeat) const noexcept;
    // Evaluates the six targets at position p: the animation depth, balance weights and rate are
    // taken here; the reverb's three controls are answered.
    Results evaluateTargets(const Bases& bases, double position, double samplesPerBeat) noexcept;
    // The transient detector over a block of input (trigger modes only).
    void detect(const float* left, const float* right, int frames) noexcept;
    // Block start: the colour sections follow a colour change; the two weights get their steps.
    void beginBlock(float smoothing) noexcept;
    // One sample at index i of the block (p the block's position): advances the weights and the
    // shape gains and the animation phase; answers the plain and coloured gains.
    void animate(int i, double position, double beatsPerSample, double tempo, float& plainGain,
                 float& colouredGain) noexcept;
    void advanceLfo(double tempo) noexcept;
    // The colour chain (high-pass, low-pass, high shelf) on one stereo sample.
    void colour(float& left, float& right) noexcept;

    // Meter reads of the reverb.
    float readTriggerPeak() noexcept;
    float readTriggerIndicator() noexcept;

    // ---- state, for the reverb and tests -----------------------------------------------------
    float getLfoPhase() const noexcept { return lfoPhase; }
    void setLfoPhase(float phase) noexcept { lfoPhase = phase; }
    float getAnimationPhase() const noexcept { return animationPhase; }
    // The phase the shapes were read at for the latest sample.
    float getShapePhase() const noexcept { return shapePhase; }
    bool isTransportLocked() const noexcept { return transportLock; }
    float getDepthA() const noexcept { return depthA; }
    float getDepthB() const noexcept { return depthB; }
    float getPlainWeight() const noexcept { return plainWeightTarget; }
    float getColouredWeight() const noexcept { return colouredWeightTarget; }
    float getBeatsPerCycle() const noexcept { return beatsPerCycle; }
    float getSamplesPerCycle() const noexcept { return samplesPerCycle; }
    float getThreshold() const noexcept { return threshold; }
    int getShapeA() const noexcept { return shapeA; }
    int getShapeB() const noexcept { return shapeB; }
    int getLfoMode() const noexcept { return lfoMode; }

private:
    void setupColour(bool reset) noexcept;

    float sampleRate = 44100.0f;
    // Rows.
    int patternIndex = 8, shapeA = 10, shapeB = 11;
    float animationRate = 1.0f, animationDepth = 0.6f, balance = 0.5f, smoothCoefficient = 1.0f;
    float smoothValue = 0.5f;
    bool animationSync = false;
    int colourIndex = 0;
    bool colourDirty = true;
    int lfoTargets[2] = {kAniRate, kPitchDepth};
    float lfoDepth[2] = {0.0f, 0.0f};
    float lfoSign[2] = {1.0f, 1.0f};
    float lfoBeatsPerCycle = 8.0f, lfoSamplesPerCycle = 44100.0f;
    bool lfoNotes = false;
    int lfoMode = kEnvTrig;
    float threshold = 2.0f;
    // Running state.
    float lfoPhase = 0.0f, animationPhase = 0.0f, shapePhase = 0.0f;
    bool transportLock = false;
    float beatsPerCycle = 0.125f, samplesPerCycle = 2205.0f, freeIncrement = 0.0f;
    float depthA = 0.0f, depthB = 0.0f;
    float smoothA = 1.0f, smoothB = 1.0f;
    float plainWeightTarget = 1.0f, colouredWeightTarget = 1.0f;
    float plainWeight = 1.0f, colouredWeight = 1.0f, plainStep = 0.0f, colouredStep = 0.0f;
    float triggerPeak = 0.0f;
    int triggerReads = 0;
    TransientDetector detector;
    SmoothedBiquad colourHighPass, colourLowPass, colourShelf;
};

} // namespace Vantor::Q6Z
