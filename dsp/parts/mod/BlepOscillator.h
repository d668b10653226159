#pragma once
// Vantor::Q6Z::BlepOscillator, the audio oscillator of one voice of the library's hybrid
// polysynth. Each render yields one output sample from 1, 2 or 4 internal sub-samples, reduced by
// the object's own polyphase decimation filter. Types 0..8 are naive shapes with band-limited
// steps (BlepKernels), each with a continuous shape control, plus phase bend, top-clipping drive,
// bit reduction, a windowed secondary oscillator at a multiple of the phase, hard sync, linear or
// exponential FM from another oscillator and a ring-modulated output; beside the main output come
// a sub-oscillator, noise in four colours and a second sine. Types 9..19 come from the owner's
// generator (BlepOscillatorGenerator) through the same object.
//
// Threading: one object belongs to one voice; init, the setters and render run on the audio
// thread (or before processing starts). Nothing allocates, locks or throws.

#include <cmath>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/parts/mod/BlepKernels.h"

namespace Vantor::Q6Z {

// The owner's generator of waveform types 9..19. It keeps its own phase, which the oscillator
// advances (frequency / oversampled rate a sub-sample, wrapping at 1) and reads for its
// sub-oscillator.
class BlepOscillatorGenerator {
public:
    virtual ~BlepOscillatorGenerator() = default;
    // kind = type − 9 (0..10).
    virtual void setup(int kind, float oversampledRate, float startPhase) noexcept = 0;
    virtual void update(bool firstSample, float shape, float bend, float secondaryRatio, float secondaryLevel,
                        float drive, float crush, float externalValue) noexcept = 0;
    // One sub-sample at the frequency; writes the two side outputs (types 12, 13, 17, 19).
    virtual float next(float frequency, float& side1, float& side2) noexcept = 0;
    virtual float getPhase() const noexcept = 0;
    virtual void setPhase(float phase) noexcept = 0;
};

// A run's inputs and outputs one a sample (entries 0..count-1; a null pointer: none). Each entry
// is what render's argument of the same name carries for that sample.
struct BlepRunIo {
    static constexpr int kLanes = 4; // BlepOscillator::kMaxOversampling
    // In and out, as render's syncIndex and syncPhase (null: -1 in, a free oscillator, and the
    // wraps written nowhere).
    int* syncIndices = nullptr;
    float* syncPhases = nullptr;
    // The other oscillator's sub-samples for FM and the ring product (null: none, as render's
    // null fmInput and ringInput; this oscillator's own are not fed back).
    const float (*fmInputs)[kLanes] = nullptr;
    const float (*ringInputs)[kLanes] = nullptr;
    // Receives the DC-blocked sub-samples render hands out through fmInput (the first factor
    // entries of each row; null: not wanted).
    float (*published)[kLanes] = nullptr;
};

// One sample's outputs. render and renderRun write every field; without initialisers, a run's
// buffer of them on the stack costs nothing before it is written (BlepOutputs{} is all zeros).
struct BlepOutputs {
    float main;
    float out1;
    float out2;
    float ring;
    float sub;
    float noise;
    float sine;
};

// The features the oscillator's sub-sample step compiles in: phase bend, drive, bit reduction,
// the secondary oscillator and FM. One compiled in acts as the settings say (a bend, drive or
// crush that is off passes its value on, a secondary oscillator at level 0 adds nothing, FM acts
// when an FM mode is set); one left out is not there at all. render's general step compiles in
// all of them (FM only for an oscillator with an FM mode, or without an increment), the plain
// shape's paths (render's plain ramp and the plain run) none.
template <bool Bend, bool Drive, bool Crush, bool Secondary, bool Fm>
struct BlepStepFeatures {
    static constexpr bool kBend = Bend;
    static constexpr bool kDrive = Drive;
    static constexpr bool kCrush = Crush;
    static constexpr bool kSecondary = Secondary;
    static constexpr bool kFm = Fm;
};
using BlepPlainStep = BlepStepFeatures<false, false, false, false, false>;
using BlepShapedStep = BlepStepFeatures<true, true, true, true, false>;
using BlepGeneralStep = BlepStepFeatures<true, true, true, true, true>;

class BlepOscillator {
public:
    enum class DecimationSet { None, TwoX, FourA, FourB };
    static constexpr int kMaxOversampling = 4;

    // Answers the oversampling used (types 10 and 11 halve a request above 1; 9, 14, 15, 16 and
    // 18 use 1; 12, 13, 17 and 19 use 1 and take their out1/out2 from the generator).
    int init(int oversampling, int type, int subMode, int fmMode, bool noiseOn, float sampleRate, float startPhase,
             float externalValue, int noiseColour, bool sineOn) noexcept;
    void setGenerator(BlepOscillatorGenerator* generator) noexcept { external = generator; }

    // One output sample. baseFrequency in Hz. syncIndex/syncPhase carry hard sync: a negative
    // index on entry makes this oscillator a master that writes its wrap's sub-sample and phase;
    // otherwise it is a slave of them. fmInput and ringInput point at one value per sub-sample
    // of another oscillator; when null on entry they are pointed at this oscillator's DC-blocked
    // sub-samples (two copies), for the oscillators rendered after it.
    void render(BlepOutputs& out, float baseFrequency, int& syncIndex, float& syncPhase, const float*& fmInput,
                const float*& ringInput) noexcept;
    // `count` output samples at one base frequency with no setter called in between: the same
    // outputs, bit for bit, as `count` calls of render. What render works out each call (the
    // settings, the waveform's path) is worked out once; a settled oscillator without bend,
    // drive, secondary oscillator, crush or FM runs its own loop over the stretch (the plain
    // ramp, what most patches play, with its kernel worked out in it).
    void renderRun(BlepOutputs* out, int count, float baseFrequency, const BlepRunIo& io) noexcept;

    void setShape(float x) noexcept;
    void setBend(float x) noexcept;
    void setSecondaryRatio(float x) noexcept;
    void setSecondaryLevel(float x) noexcept;
    void setSecondary(float ratio, float level) noexcept;
    void setCrush(float x) noexcept;
    void setDrive(float x) noexcept;
    void setDrive(float x, float knee) noexcept;
    void setFmDepth(float x) noexcept;
    void setFmOffset(float x) noexcept { fmOffset = x; }
    void setSyncThreshold(float x) noexcept;
    void setSubLowPass(float frequency) noexcept;
    void setRingSmoothing(float frequency) noexcept;
    // Whether the owner reads the noise, sine and sub outputs (all, until told otherwise). Noise
    // not read is not rendered: it reads 0 and its generator and filters rest. A sine not read
    // reads 0 and its phase moves on, so it is where it would have been when read again. A sub
    // not read reads 0 and keeps in step what sets its pitch and polarity (the band-limited
    // square with its octave parity and pulse timing, the sine's octave); the square's two
    // low-passes (most of its cost) rest, and when it is read again they start from the square's
    // last 16 values, its DC block having followed the square meanwhile (a sine sub plays on
    // exactly; a square's difference from one read throughout fades within milliseconds).
    void setOutputsRead(bool noise, bool sine, bool sub) noexcept {
        noiseRead = noise;
        sineRead = sine;
        subSettlePending = subSettlePending || (sub && !subRead);
        subRead = sub;
    }

    int getOversampling() const noexcept { return factor; }
    DecimationSet getDecimationSet() const noexcept { return decimationSet; }
    float getPhase() const noexcept { return phase; }
    // The frequency of the last sub-sample (after FM and its clamp).
    float lastFrequency() const noexcept { return frequencyUsed; }
    // Coefficient a (0..taps−1) of phase j of a decimation set; taps per phase in `taps`.
    static const float* decimationCoefficients(DecimationSet set, int j, int& taps) noexcept;

private:
    struct Smoothed {
        float target = 0.0f;
        float current = 0.0f;
        // Moves toward the target by c; true when the current value changed. Inline: nine of
        // these run every sample of every oscillator, mostly settled.
        bool move(float c) noexcept {
            if (current == target)
                return false;
            current += (target - current) * c;
            if (std::fabs(target - current) < 0.0001f)
                current = target;
            return true;
        }
    };
    struct OnePole {
        float y = 0.0f;
        float track(float x, float c) noexcept { return y += (x - y) * c; }
        float block(float x, float c) noexcept { return x - track(x, c); }
    };
    struct Biquad {
        float b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0, w1 = 0, w2 = 0;
        float run(float x) noexcept {
            const float w = x - a1 * w1 - a2 * w2;
            const float y = b0 * w + b1 * w1 + b2 * w2;
            w2 = w1;
            w1 = w;
            return y;
        }
    };

    void updateShapes() noexcept;
    void setSmoothed(Smoothed& pair, float value) noexcept;
    float fmFrequency(float base, float fm) const noexcept;
    bool plainShape() const noexcept;
    bool plainRunReady(float base) const noexcept;
    void renderSample(BlepOutputs& out, float base, int& syncIndex, float& syncPhase, const float* fm,
                      const float* ringSource) noexcept;
    // The run's samples from k on, one at a time as render, until the plain run can take over
    // (at least one); answers the next sample's index.
    int renderSamples(BlepOutputs* out, int k, int count, float base, const BlepRunIo& io) noexcept;
    bool plainRamp() const noexcept;
    // The phase state of the sub-sample step: the phase, where the kernel last was, whether a
    // restart lets it go back, whether the phase is above the sub's threshold, and the two
    // thresholds (a slave's restart, the sub-oscillator's) the step tests it against (render's
    // plain ramp keeps it in locals over a sample's sub-samples, the plain run among its own).
    struct StepPhase {
        float p;
        float bentBefore;
        bool reset;
        bool wasAbove;
        float threshold;
        float subLimit;
    };
    // The same state read and written where the oscillator keeps it (render's general step: its
    // kernels and features call out of line, and locals would be saved and restored around each
    // call).
    struct StepPhaseInPlace {
        float& p;
        float& bentBefore;
        bool& reset;
        bool& wasAbove;
        const float& threshold;
        const float& subLimit;
    };
    // What the sub-sample step takes for one output sample.
    struct StepInputs {
        int count;       // sub-samples
        float inc;       // the phase's increment a sub-sample without FM
        float base;      // the base frequency FM moves (Hz)
        const float* fm; // FM's source, a value a sub-sample (null: none)
        bool master;     // hands its wrap out in syncIndex and syncPhase
        int slaveAt;     // the master's wrap a slave restarts at (its sub-sample; -1: none)
    };
    template <class Features, class State, class Kernel, class Take>
    int stepSubSamples(State& s, const StepInputs& in, int& syncIndex, float& syncPhase, Kernel valueAt,
                       Take take) noexcept;
    float secondarySample(float p, float inc, bool fmOn) noexcept;
    template <class Features, class State, class Kernel>
    void renderSubSamples(const StepInputs& in, int& syncIndex, float& syncPhase, Kernel valueAt) noexcept;
    void decimate(float& main, float& ring, const float* ringSource) noexcept;
    // renderPlainRun takes up to this many samples a call.
    static constexpr int kPlainRunChunk = 32;
    // renderPlainRun's state and steps (BlepOscillatorRun.cpp).
    struct PlainRunState;
    template <int Factor, bool Ring, bool Io, bool Ramp>
    void renderPlainRun(BlepOutputs* out, int count, float base, const BlepRunIo& io) noexcept;
    float renderSub(int cross, float subPhase) noexcept;
    void restSub(int cross, float subPhase) noexcept;
    void restSubRun(const int* crosses, const float* subPhases, int count) noexcept;
    void settleSub() noexcept;
    float subSine(float subPhase) noexcept;
    float subSinePosition(float subPhase) noexcept;
    float subSquare(int cross) noexcept;
    void subStep(float newLevel, float ago) noexcept;
    float renderNoise() noexcept;
    float sineAt(float x) const noexcept;
    void loadDecimation() noexcept;
    void computeCoefficients() noexcept;
    void computeSubFilter() noexcept;

    BlepOscillatorGenerator* external = nullptr;
    BlepShapeState mainState;
    BlepShapeState secondaryState;
    BlepKernel kernel = BlepKernel::Ramp;
    BlepKernel secondaryKernel = BlepKernel::Ramp;
    float kernelControl = 1.0f;
    float secondaryControl = 1.0f;
    BlepBend bend;
    BlepDrive drive;
    BlepCrush crush;

    int factor = 1;
    int type = 0;
    int subMode = 0;
    int fmMode = 0;
    bool noiseOn = false;
    int noiseColour = 1;
    bool sineOn = false;
    bool noiseRead = true;
    bool sineRead = true;
    bool subRead = true;
    // The sub is read again after a rest: its low-passes are settled before its next sample.
    bool subSettlePending = false;
    // Every smoothed setting has reached its target (updateShapes has nothing to do until a
    // setter gives one a new target, the first sample or a sub filter change).
    bool smoothedSettled = false;
    bool externalOutputs = false;
    bool firstSample = true;
    bool externalChanged = true;
    bool resetFlag = true;
    bool initialised = false;
    DecimationSet decimationSet = DecimationSet::None;
    float sampleRate = 0.0f;
    float oversampledRate = 0.0f;
    float phase = 0.0f;
    float bentPhase = 0.0f;
    float secondaryPhase = 0.0f;
    float sinePhase = 0.0f;
    float externalValue = 0.0f;
    float frequencyUsed = 0.0f;

    // Until the owner sets them: the unshaped waveforms (shape 1), no bend (0.5), no secondary,
    // drive, crush or FM.
    Smoothed shape{1.0f, 1.0f}, bendAmount{0.5f, 0.5f};
    Smoothed secondaryRatio, secondaryLevel, driveAmount, driveKnee{1.0f, 1.0f}, crushAmount, fmDepth;
    float fmOffset = 0.0f;
    float syncThreshold = 0.0f;
    float secondaryFactor = 1.0f;
    float secondaryGain = 0.0f;
    float exponentialDepth = 0.0f;
    float linearDepth = 0.0f;
    float outputGain = 1.0f;
    float subThreshold = 0.5f;
    bool aboveThreshold = false;
    int crossing = -1;

    int taps = 0;
    const float* coefficients[kMaxOversampling] = {};
    // The 4x sets have kDecimationTaps taps a phase, the 2x set 4 (its last two read as zeros
    // here, so every set runs as kDecimationTaps). The filter runs on vectors of the
    // phases (lane j: phase j; the lanes past the factor carry zeros): tapLanes[a] holds tap a of
    // every phase, and an entry of a line the phases' values of one output sample. Each line is
    // kept twice over (entry e at e and e + kDecimationTaps), so the taps from any start read as
    // one run.
    static constexpr int kDecimationTaps = 6;
    // The decimation filter over one line (taps t, entries a: a0 this sample's, a5 five samples
    // back): the newest entry times tap 0, then the older ones in order, the lanes added last.
    // Its one written form: decimate and the plain run (whose lines are registers) inline it.
    [[gnu::always_inline]] static float decimationSum(const Halvern::Dsp::FloatLanes (&t)[kDecimationTaps],
                                                      Halvern::Dsp::FloatLanes a0, Halvern::Dsp::FloatLanes a1,
                                                      Halvern::Dsp::FloatLanes a2, Halvern::Dsp::FloatLanes a3,
                                                      Halvern::Dsp::FloatLanes a4,
                                                      Halvern::Dsp::FloatLanes a5) noexcept {
        Halvern::Dsp::FloatLanes lanes = t[0] * a0;
        lanes += t[1] * a1;
        lanes += t[2] * a2;
        lanes += t[3] * a3;
        lanes += t[4] * a4;
        lanes += t[5] * a5;
        return (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);
    }
    Halvern::Dsp::FloatLanes tapLanes[kDecimationTaps] = {};
    Halvern::Dsp::FloatLanes mainLines[2 * kDecimationTaps] = {};
    Halvern::Dsp::FloatLanes ringLines[2 * kDecimationTaps] = {};
    int lineIndex = 0;

    float smoothingCoefficient = 0.0f;
    float dcCoefficient = 0.0f;
    float dcOversampledCoefficient = 0.0f;
    float ringCoefficient = 1.0f;
    float noiseCoefficients[4] = {};
    float subLowPass = 0.0f;
    bool subFilterDirty = true;
    Biquad subFilters[2];

    // Sub-oscillator.
    float subLevel = 0.0f;
    float subSum = 0.0f;
    float subLine[16] = {};
    int subWrite = 0;
    float periodCounter = 0.0f;
    float countdown = -1.0f;
    int pulseState = 0;
    bool crossingParity = false;
    float octaveOffset = 0.0f;
    float octaveStep = 0.5f;
    float previousSubPhase = 0.0f;
    // The square's values while it rests (entry (subWrite - 1) & 15 the newest) and how many of
    // them (up to 16) are of this rest.
    float subHistory[16] = {};
    int subRested = 0;

    float pink[3] = {};
    OnePole noiseTrackers[4];
    OnePole noiseDc, subDc, mainDc, ringDc, ringSmoother;
    OnePole subSampleDc;
    float raw[kMaxOversampling] = {};
    float published[kMaxOversampling] = {};
    float publishedRing[kMaxOversampling] = {};
};

} // namespace Vantor::Q6Z
