#pragma once
// The Quillaven oscillator's signal primitives, all in 32-bit float: the oscillator step (saw,
// square, sine and triangle from three phase generators shaped by a sine-like polynomial with
// feedback), the feedback coefficient adapted to the sample rate, the coloured noise source and
// the six-coefficient half-band decimator used when the oscillators run oversampled.
//
// Phases live in [-1, 1] (both ends included, one period = 2). The saw and square generators
// run at the oscillator's increment, the sine generator at half of it (one octave below).
//
// Threading: plain values owned by one voice or one display provider (audio thread, or the
// thread drawing the display); the noise draws from the engine-wide Halvern::Dsp::randomBipolar.
//
// Implementation files: QuillavenCore.cpp

namespace Dvk::Osc::Quillaven {

struct Generator {
    float increment = 0.0f;
    float feedback = 0.0f; // feedback state (saw, square) or modulation state (sine)
    float phase = -1.0f;
};

struct OscillatorState {
    Generator saw;
    Generator square;
    Generator sine;

    // Note-on / display start: feedback and modulation states 0, phases -1.
    void reset() noexcept { *this = OscillatorState{}; }
    // Saw and square run at min(inc, 0.5), the sine at min(0.5 x inc, 0.5).
    void setIncrement(float inc) noexcept;
};

struct NoiseState {
    float red = 0.0f;
    float b0 = 0.0f;
    float b1 = 0.0f;
    float b2 = 0.0f;
};

// Feedback constants of the voice and of the waveform display (at 44.1 kHz).
constexpr float kVoiceFeedbackK = 0.37427798f;
constexpr float kDisplayFeedbackK = 0.31408376f;

// Wraps into [-1, 1] by whole periods of 2; values already inside stay (so do -1 and 1).
// (Here, with the shapers, so that the render loops inline them.)
inline float wrapPhase(float x) noexcept {
    // Inputs stay within a few periods (bounded modulation), so the loops run a few rounds.
    while (x > 1.0f) x -= 2.0f;
    while (x < -1.0f) x += 2.0f;
    return x;
}
// K x (x - 1.5 x^3 + 0.5 x^5) and K x (1 - x^2) x, K = 3 sqrt(3) / 2.
constexpr float kShaperK = 2.598076f;
inline float shapeQuintic(float x) noexcept {
    const float x2 = x * x;
    return kShaperK * (x + (0.5f * x2 - 1.5f) * x2 * x);
}
inline float shapeCubic(float x) noexcept { return kShaperK * (1.0f - x * x) * x; }

// One step of the three generators; sawLevel carries its sign, triangleLevel is already
// doubled; pulseWidth is accepted and not used. Writes the sine to `sineOut`.
float stepOscillatorHiq(OscillatorState& osc, float& triangle, float& sineOut, float phaseModulation,
                        float frequencyOffset, float pulseWidth, float feedback, float squareLevel, float sawLevel,
                        float triangleLevel, float sineLevel) noexcept;
float stepOscillator(OscillatorState& osc, float& triangle, float& sineOut, float phaseModulation,
                     float frequencyOffset, float pulseWidth, float feedback, float squareLevel, float sawLevel,
                     float triangleLevel, float sineLevel) noexcept;

// The generators a step computes (a mask of these). A generator left out advances its phase
// only (its feedback state waits) and counts as 0; with every part the step is the same as the
// full step above, bit for bit. The triangle follows the square (it integrates it).
enum Part : unsigned { kSawPart = 1u, kSquarePart = 2u, kSinePart = 4u, kAllParts = 7u };
template <bool Hiq>
inline float stepOscillatorParts(OscillatorState& osc, float& triangle, float& sineOut, float pm, float fo, float c,
                                 float squareLevel, float sawLevel, float triangleLevel, float sineLevel,
                                 unsigned parts) noexcept {
    constexpr auto shape = Hiq ? &shapeQuintic : &shapeCubic;
    Generator& si = osc.sine;
    si.phase = wrapPhase(si.phase + fo + si.increment);
    float sine = 0.0f;
    if (parts & kSinePart) {
        sine = shape(wrapPhase(si.feedback + pm + si.phase));
        si.feedback = 0.0f;
    }
    sineOut = sine;

    Generator& sq = osc.square;
    sq.phase = wrapPhase(sq.phase + fo + sq.increment);
    float square = 0.0f;
    if (parts & kSquarePart) {
        square = shape(wrapPhase(pm + sq.feedback + sq.phase));
        sq.feedback = (1.0f - c) * sq.feedback - c * square * square;
    }

    Generator& sa = osc.saw;
    sa.phase = wrapPhase(sa.phase + fo + sa.increment);
    float saw = 0.0f;
    if (parts & kSawPart) {
        saw = shape(wrapPhase(pm + sa.feedback + sa.phase));
        sa.feedback = c * saw + (1.0f - c) * sa.feedback;
    }

    if (parts & kSquarePart)
        triangle = (1.0f - sq.increment) * triangle + sq.increment * square;
    return saw * sawLevel + square * squareLevel + sine * sineLevel + triangle * triangleLevel;
}

float feedbackCoefficient(float sampleRate, float k) noexcept;

// Colour 0 white (one draw), 1 pink (four draws), 2 red (one draw); any other colour gives 0
// without a draw.
float nextNoise(NoiseState& state, int colour) noexcept;

template <class F>
struct HalfBandLanesOf;

// 2:1 half-band decimation stage; x0 is the older, x1 the newer input. Linear phase, DC gain 1.
// (process is inline: the voice's render loop runs it on copies held in registers.)
class HalfBandDecimator {
public:
    float process(float x0, float x1) noexcept {
        const float out = r9 + kH9 * x0;
        r9 = r8 + kH7 * x0;
        r8 = r7 + kH5 * x0;
        r7 = r6 + kH3 * x0;
        r6 = r5 + kH1 * x0;
        r5 = r4 + kH1 * x0 + kH0 * x1;
        r4 = r3 + kH3 * x0;
        r3 = r2 + kH5 * x0;
        r2 = r1 + kH7 * x0;
        r1 = kH9 * x0;
        return out;
    }
    void clear() noexcept;

private:
    // The same stage for several notes side by side (QuillavenGroupLanes.h).
    template <class F>
    friend struct HalfBandLanesOf;

    static constexpr float kH0 = 0.5f;
    static constexpr float kH1 = 0.3077392578125f;
    static constexpr float kH3 = -0.07794189453125f;
    static constexpr float kH5 = 0.02618408203125f;
    static constexpr float kH7 = -0.007080078125f;
    static constexpr float kH9 = 0.0010986328125f;

    float r1 = 0.0f, r2 = 0.0f, r3 = 0.0f, r4 = 0.0f, r5 = 0.0f, r6 = 0.0f, r7 = 0.0f, r8 = 0.0f, r9 = 0.0f;
};

// 4:1 through two stages; x0 is the oldest input.
inline float decimate4(HalfBandDecimator& first, HalfBandDecimator& second, float x0, float x1, float x2,
                       float x3) noexcept {
    const float y0 = first.process(x0, x1);
    const float y1 = first.process(x2, x3);
    return second.process(y0, y1);
}

} // namespace Dvk::Osc::Quillaven
