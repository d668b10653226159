#pragma once
// Dvk::Osc::QuillavenOsc::Voice: one note of the Quillaven oscillator, and its six render
// kernels (shaper quintic or cubic x 1, 2 or 4 sub-steps per output sample).
//
// Two oscillators (QuillavenCore.h) with smoothed increments and waveform levels; oscillator 2's
// last output modulates oscillator 1's phase ("Linear FM" on) or its increments (off). The two
// oscillators, their ring product and a coloured noise feed a state-variable filter (its
// low-, high- and band-pass) and a Moog ladder (its analog-matched second stage); the mix goes
// into both outputs with the oscillator voice's level, pan and fade-in, through a DC blocker
// (a one-pole high-pass at kDcBlockHz): the feedback-bent square, its leaky-integrated triangle
// and the filters leave an offset that depends on the settings, so it is removed by filtering
// rather than by a formula. The blocker mends a fault: these waveforms carry a mean of their
// own, and without it the voice's output sits off zero (taking headroom from every later stage,
// clicking where notes start and stop, shifting every mix a host makes of it).
//
// Band limit: with sub-steps (oversampling 2 or 4) the last 2:1 stage of the decimation is the
// half-band filter, whose gentle edge lets what the shapers put just above half the rate fold
// back: some 50 dB under the fundamental at C7. A note whose fastest oscillator sounds above
// kSteepDecimationShare of the rate takes a steep low-pass (DecimatingFir) for that stage
// instead; lower notes have too little there to matter and keep the cheaper stage. Without
// sub-steps (oversampling 1) such a note runs at two sub-steps through the steep stage, as if
// set to 2; lower notes keep one. The choice is made at the note's first render and kept for
// the note (the two stages delay differently).
//
// Cost: a generator whose level (and, for the square, the triangle's level; for the sine, its
// pre-filter level) is 0 and settled is left out of the step for the block (its phase still
// runs), and the noise is not drawn while its level is 0. The generators of both oscillators
// step side by side in vectors (QuillavenLanes.h: the scalar step's samples, bit for bit) and
// the filters run inline (QuillavenFilters.h: the Garrow filters' samples but for the
// saturation's last bits). A layer's notes render four at a time in the lanes of a vector where
// they can (renderGroup, QuillavenGroup.cpp: each note's samples those of its own render).
//
// Pitch: every sub-step advances 2 x f x ratio / (rate x N) phase units, so saw and square sound
// at the note's frequency at every N (the sine an octave below), and the smoothers run at the
// sub-step rate. Filter cutoffs are kept below 0.49 x rate and q within 1..10.
//
// Threading: constructed with the voice manager on the main thread; everything else runs on the
// audio thread, noexcept, without locks or allocation. The module's settings are read as
// relaxed atomics at start and note-on.

#include <cstdint>

#include "dsp/core/va_filters/GarrowVAMoogFilter.h"
#include "dsp/core/va_filters/GarrowVASVFilter.h"
#include "engine/modules/oscillators/DecimatingFir.h"
#include "engine/modules/oscillators/QuillavenCore.h"
#include "engine/modules/oscillators/QuillavenFilters.h"
#include "engine/modules/oscillators/QuillavenOsc.h"

namespace Dvk::Osc {

class QuillavenOsc::Voice : public DvkOsc::OscVoice {
public:
    struct ParameterSmoother {
        float coefficient = 0.0f;
        float current = 0.0f;
        float target = 0.0f;
        float threshold = 0.0f;
        bool settled = true;

        float step() noexcept {
            if (!settled)
                current = target + (current - target) * coefficient;
            return settled ? target : current;
        }
        void setTarget(float v) noexcept;
        void settleAtBlockEnd() noexcept;
        void snap(float newCoefficient) noexcept {
            coefficient = newCoefficient;
            current = target;
            settled = true;
        }
    };

    enum Smoother : int32_t {
        kIncrement1,
        kIncrement2,
        kSquare1,
        kSquare2,
        kSaw1,
        kSaw2,
        kTriangle1,
        kTriangle2,
        kSine1,
        kSine2,
        kNumSmoothers
    };

    using Kernel = bool (*)(Voice& voice, float* left, float* right, int32_t frames) noexcept;
    // Two to four notes of one kernel side by side (QuillavenGroup.cpp), one note a lane.
    using LaneKernel = void (*)(Voice* const* voices, float* const* const* channels, int32_t count,
                                int32_t frames) noexcept;

    // What each source sends to the filters and to the output, read at the block start.
    struct Mix {
        float osc1Out;
        float osc2Out;
        float ringOut;
        double lowpass1Out;
        double hipass1Out;
        double bandpass1Out; // the band-pass's sign inverted when asked
        double lowpass2Out;
        float preSine1;
        float preSine2;
        float preRing;
        double preMixIn;
        double bandPassIn;
        double notchIn;
        float noiseIn;
    };
    // A block's settings, taken at its start (beginBlock).
    struct Block {
        float gainLeft;
        float gainRight;
        Mix mix;
        float fm;       // FM depth (either kind)
        float pmAmount; // phase modulation per unit of oscillator 2 (Linear FM on)
        float fmAmount; // increment offset per unit of oscillator 2 (off)
        unsigned parts1; // the generators each oscillator steps (Quillaven::Part)
        unsigned parts2;
        bool noisy;   // the noise is drawn
        bool settled; // every smoother stands still for the block
    };

    static constexpr float kMaxCutoffShare = 0.49f;

    explicit Voice(QuillavenOsc* owner);

    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    void handleParameterChange(int32_t index, float value) noexcept override;
    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void applyAllParameters() noexcept override;
    void setTrackedNote(float pitch) noexcept override;

    static Kernel selectKernel(bool hiq, int32_t oversampling) noexcept;
    template <bool Hiq, int32_t N>
    static bool renderKernel(Voice& voice, float* left, float* right, int32_t frames) noexcept;

    // ---- several notes side by side (QuillavenGroup.cpp) ---------------------------------------
    // Every voice that draws no noise answers one key: the noise comes from the engine-wide
    // generator, whose draws must stay in the notes' order, so a noisy voice renders alone.
    const void* getGroupKey() const noexcept override;
    // The members (each adding into its own two channels, as render does) of one kernel (shaper,
    // sub-steps) and saturation setting render four at a time in the lanes of a vector; the
    // others render alone, in their order. Every note's samples are those its render gives.
    void renderGroup(DvkVoice* const* voices, float* const* const* channels, int32_t count,
                     int32_t frames) noexcept override;
    static LaneKernel selectLaneKernel(bool hiq, int32_t oversampling) noexcept;
    // The lane kernel that renders as `kernel` does (null for none).
    static LaneKernel laneKernelOf(Kernel kernel) noexcept;
    template <bool Hiq, int32_t N>
    static void renderLanes(Voice* const* voices, float* const* const* channels, int32_t count,
                            int32_t frames) noexcept;

    // The block's start for either kind of render: pitch and filter coefficients brought up to
    // date (the filters' runs take them), the settings read.
    Block beginBlock() noexcept;
    // The decimation's choice at the note's first render (see the file comment); later calls do
    // nothing.
    void chooseDecimation() noexcept;

    // The smoothing coefficient of a time in ms at the sub-step rate (0 for 0 ms).
    float smoothingCoefficient(float ms) const noexcept;

    // Corner of the output's DC blocker. Chosen here: 10 Hz keeps the lowest notes' fundamentals
    // (within 0.5 dB at 30 Hz) and lets an offset die away within about 50 ms of the note-on.
    static constexpr float kDcBlockHz = 10.0f;
    // Fundamental (over the rate) above which a note takes the steep decimation: 1/96, about
    // 460 Hz at 44.1 kHz (chosen here: from there up the shapers' partials near half the rate
    // pass 60 dB under the fundamental).
    static constexpr float kSteepDecimationShare = 1.0f / 96.0f;

    Kernel kernel = nullptr;
    float dcCoefficient = 0.0f;
    float dcLastIn = 0.0f;
    float dcLastOut = 0.0f;
    Quillaven::HalfBandDecimator decimators[4]; // osc 1 second, osc 1 first, osc 2 second, osc 2 first
    ParameterSmoother smoothers[kNumSmoothers];
    Quillaven::NoiseState noise;
    int32_t noiseColour = 0;
    float triangle1 = 0.0f;
    float triangle2 = 0.0f;
    float sawSign1 = -1.0f;
    float sawSign2 = -1.0f;
    bool linearFm = true;
    Quillaven::OscillatorState osc1;
    Quillaven::OscillatorState osc2;
    Garrow::VAFilterSettings filter1Settings;
    Garrow::VAFilterSettings filter2Settings;
    Garrow::VASVFilter filter1;
    Garrow::VAMoogFilter filter2;
    // The filters' recursions (QuillavenFilters.h); filter1 and filter2 hold their coefficients.
    Quillaven::StateVariableRun svf;
    Quillaven::LadderRun ladder;
    float baseIncrement = 0.0f;
    float baseIncrementReciprocal = 1.0f;
    bool pitchDirty1 = true;
    bool pitchDirty2 = true;
    float pitchRatio1 = 1.0f;
    float pitchRatio2 = 1.0f;
    bool hiq = false;
    int32_t configuredOversampling = 1; // the module's setting at voice start
    int32_t oversampling = 1;           // this note's sub-steps (two for a high note set to one)
    float oversamplingReciprocal = 1.0f;
    float feedback = Quillaven::kVoiceFeedbackK;
    float lastOsc2 = 0.0f; // frequency-modulation source of the next step
    // Steep decimation (see the file comment): chosen at the first render of a note.
    bool decimationChosen = false;
    bool steepDecimation = false;
    DecimatingFir steepDecimators[2]; // osc 1, osc 2

private:
    void applySampleRate() noexcept;
    // Runs the note at n sub-steps from here (increments and smoothing rescaled).
    void setSubSteps(int32_t n) noexcept;
    void updateOscillatorPitch(int32_t semitonesIndex, float& ratio, ParameterSmoother& increment) noexcept;
    double cutoffOf(float v) const noexcept;

    QuillavenOsc& owner;
};

} // namespace Dvk::Osc
