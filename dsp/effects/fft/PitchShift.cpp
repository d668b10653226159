#include "dsp/effects/fft/PitchShift.h"

#include <cmath>

#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kShiftPi = 3.1415927f;
constexpr float kShiftTwoPi = 6.2831855f;

const xrParameterTypeFloat kShiftSemitoneType("%+.2f", "semi", 0, 0, true, -12.0f, 12.0f);

const xrParameterEntry* pitchShiftTable() {
    static const xrParameterEntry rows[PitchShift::kNumParameters] = {
        {"Shift", "Shift", &kShiftSemitoneType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// Brings a phase difference into [−π, π] by whole turns (a bounded loop: the difference of two
// atan2 results less k·π/2 is at most a few hundred turns).
double wrapPhaseDouble(double d) noexcept {
    while (d > static_cast<double>(kShiftPi))
        d -= static_cast<double>(kShiftTwoPi);
    while (d < -static_cast<double>(kShiftPi))
        d += static_cast<double>(kShiftTwoPi);
    return d;
}

float wrapPhaseFloat(float d) noexcept {
    // The synthesis phase of the top bins advances by up to 500 turns a hop: a phase more than
    // 64 turns out is folded by remainder first, the same whole turns taken at once, so that the
    // cost of a hop stays that of its transforms (turn by turn, the top bins' loops cost more than
    // both transforms together).
    if (std::fabs(d) > 64.0f * kShiftTwoPi)
        d = std::remainder(d, kShiftTwoPi);
    while (d > kShiftPi)
        d -= kShiftTwoPi;
    while (d < -kShiftPi)
        d += kShiftTwoPi;
    return d;
}

} // namespace

PitchShift::PitchShift(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(pitchShiftTable(), kNumParameters, kNumParameters);
}

PitchShift::~PitchShift() = default;

void PitchShift::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    if (index == kShift)
        target = std::exp((2.0f * x - 1.0f) * 0.6931472f);
}

bool PitchShift::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    setup(kFrameSize, kOverlap);
    firstFrame = true;
    analysis.fill(0.0f);
    synthesis.fill(0.0f);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    ratio = target;
    return true;
}

void PitchShift::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength))
        return;
    OverlapFFT::process(inputs, outputs, frames, offset);
}

void PitchShift::processSpectrum(float* frame, int N) noexcept {
    if (N != kFrameSize)
        return;
    const int half = kBins;
    for (int k = 0; k < half; ++k) {
        const float re = frame[2 * k];
        const float im = frame[2 * k + 1];
        const float magnitude = std::sqrt(re * re + im * im);
        const float phase = std::atan2(im, re);
        const float previousPhase = analysis[static_cast<size_t>(2 * k + 1)];
        analysis[static_cast<size_t>(2 * k)] = magnitude;
        analysis[static_cast<size_t>(2 * k + 1)] = phase;
        // Expected turn over one hop for a partial centred on bin k: k·π/2.
        const double d = wrapPhaseDouble(static_cast<double>(phase) - static_cast<double>(previousPhase) -
                                         static_cast<double>(k) * static_cast<double>(kShiftPi) * 0.5);
        const float f = static_cast<float>(k) + static_cast<float>(d * 4.0 / static_cast<double>(kShiftTwoPi));
        float& frequency = synthesis[static_cast<size_t>(2 * k)];
        float& synthesisPhase = synthesis[static_cast<size_t>(2 * k + 1)];
        // After a jump in its frequency reading, a bin restarts from the phase it was analysed with.
        if (firstFrame || std::fabs(f - frequency) > 0.2f)
            synthesisPhase = phase;
        frequency = f;
    }
    firstFrame = false;
    std::fill(frame, frame + 2 * N, 0.0f);
    ratio += (target - ratio) * 0.1f;
    for (int k = 1; k < half; ++k) {
        // Bin k goes to the bin of its frequency reading times the ratio: the bins of one
        // partial's main lobe all read its frequency and merge there, their magnitudes adding up.
        const float moved = ratio * synthesis[static_cast<size_t>(2 * k)];
        const float t = std::floor(moved + 0.5f);
        if (!(t < static_cast<float>(half)))
            break;
        if (t < 1.0f)
            continue;
        const auto slot = static_cast<size_t>(2.0f * t);
        frame[slot] += analysis[static_cast<size_t>(2 * k)];
        frame[slot + 1] = moved;
    }
    for (int k = 1; k < half; ++k) {
        float& synthesisPhase = synthesis[static_cast<size_t>(2 * k + 1)];
        const float phi = wrapPhaseFloat(synthesisPhase + frame[2 * k + 1] * (kShiftPi * 0.5f));
        synthesisPhase = phi;
        const float m = frame[2 * k];
        frame[2 * k] = m * std::cos(phi);
        frame[2 * k + 1] = m * std::sin(phi);
    }
}

} // namespace Vantor::Q6Z
