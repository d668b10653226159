/*
 * Tracks the pitch of the left channel sample by sample and applies a comb or ring modulation
 * tuned to it. Each frame enters a circular history and the detector; a finished detection sets
 * new targets through takeDetection, and the working period and frequency glide toward them before
 * the mode's effect reads them. The history and the detector are fed in every mode, so a switch to
 * Comb finds a filled delay line. prepare has to size the history first, as process returns at
 * once while it is empty.
 */
#include "dsp/effects/eq_tone_distortion/HarmonicEQ.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kHarmonicPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kHarmonicMultipleType("", "%.2f", 0.5f, 4.0f);

const xrParameterTypeString& harmonicModeType() {
    static const xrParameterTypeString type("EQ|Lowpass|Bandpass|Highpass|Comb|Ring Mod", -1);
    return type;
}

const xrParameterEntry* harmonicEqTable() {
    static const xrParameterEntry rows[HarmonicEQ::kNumParameters] = {
        {"Mode", "Mode", &harmonicModeType(), nullptr, 0, 0, 0.0f, 0},
        {"Smoothing", "Smoothing", &kHarmonicPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Harmonic", "Harmonic", &kHarmonicMultipleType, nullptr, 0, 0, 0.5f, 0},
        {"Gain", "Gain", &kHarmonicPercentType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

} // namespace

HarmonicEQ::HarmonicEQ(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(harmonicEqTable(), kNumParameters, kNumParameters);
}

HarmonicEQ::~HarmonicEQ() = default;

void HarmonicEQ::setParameter(int64_t index, float value) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    xrDSP::setParameter(index, value);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kMode: mode = table[kMode].type->normalisedToIndex(value); break;
    // The exponent sets the glide speed per second: 0 gives exp(8) = 2981, a time constant near
    // 0.3 ms, 0.5 gives about 135 ms, and 1 gives exp(-4), about 55 s. It depends on the rate, so
    // prepare applies it again.
    case kSmoothing: glide = 1.0f - std::exp(-std::exp(8.0f - 12.0f * value) / rate); break;
    // This is the row's 0.5 to 4.0 curve; a multiple of 1 sits at value 1/3.
    case kHarmonic: harmonic = 0.5f * std::pow(8.0f, value); break;
    default: gain = value; break;
    }
}

bool HarmonicEQ::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const int frames = std::max(static_cast<int>(0.1f * sampleRate), 2);
    // Two floats per frame plus one guard frame: at 48000 that is 4800 frames, 9602 floats, with
    // combLength 9600.
    zeroBuffer(comb, static_cast<size_t>(2 * frames + 2));
    combLength = 2 * frames;
    combWrite = combLength;
    detector.prepare(sampleRate);
    periodNow = periodTarget = sampleRate / 1800.0f;
    frequencyNow = frequencyTarget = 1800.0f / sampleRate;
    phase = 0.0f;
    firstDetection = true;
    for (int64_t i = 0; i < kNumParameters; ++i)
        HarmonicEQ::setParameter(i, values[i]);
    return true;
}

// The lag is counted in decimated samples, so the decimation factor turns it back into full-rate
// samples. The first detection after prepare or silence is taken at once, so the effect doesn't
// slide in from an old pitch.
void HarmonicEQ::takeDetection() noexcept {
    periodTarget = static_cast<float>(detector.decimation()) * detector.lag();
    frequencyTarget = 1.0f / periodTarget;
    if (firstDetection) {
        periodNow = periodTarget;
        frequencyNow = frequencyTarget;
        firstDetection = false;
    }
}

void HarmonicEQ::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || comb.empty())
        return;
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        firstDetection = true;
        return;
    }
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float* c = comb.data();
    for (int i = 0; i < frames; ++i) {
        const float xl = inL[i], xr = inR[i];
        // Frame 0 was the last one written, so it is copied to the guard before the next pass;
        // interpolation from the last frame can then read on without a wrap test.
        if (combWrite == 0) {
            c[combLength] = c[0];
            c[combLength + 1] = c[1];
            combWrite = combLength;
        }
        // Writing runs downward, so older frames lie at higher indexes and a delay of d frames is
        // read at combWrite + 2 * d.
        combWrite -= 2;
        c[combWrite] = xl;
        c[combWrite + 1] = xr;

        if (detector.push(xl))
            takeDetection();

        periodNow += (periodTarget - periodNow) * glide;
        frequencyNow += (frequencyTarget - frequencyNow) * glide;

        float yl = xl, yr = xr;
        if (mode == kRingMod) {
            // The phase runs from -1 to 1, a span of 2 per cycle, hence the factor 2.
            phase += 2.0f * harmonic * frequencyNow;
            if (phase > 1.0f)
                phase -= 2.0f;
            // A parabola stands in for the sine: phase 0.5 gives 1 and -0.5 gives -1. Gain 0
            // leaves the input dry, gain 1 gives x * m.
            const float m = 4.0f * phase * (1.0f - std::fabs(phase));
            yl = xl + gain * (m - 1.0f) * xl;
            yr = xr + gain * (m - 1.0f) * xr;
        } else if (mode == kComb) {
            // Never past the history (the longest detectable period over the smallest multiple
            // stays well inside its 100 ms).
            const float delay = std::min(periodNow / harmonic, static_cast<float>(combLength / 2 - 2));
            // A period of 201 with multiple 2 gives 100.5: frames 100 and 101 are averaged. The
            // cap above keeps that second frame inside the history.
            const int whole = static_cast<int>(delay);
            const float u = delay - static_cast<float>(whole);
            int read = combWrite + 2 * whole;
            if (read >= combLength)
                read -= combLength;
            const float dl = c[read] + u * (c[read + 2] - c[read]);
            const float dr = c[read + 1] + u * (c[read + 3] - c[read + 1]);
            // Gain 0.5 adds no delayed signal; below it the delayed signal is subtracted, above it
            // added.
            const float mix = 2.0f * gain - 1.0f;
            yl = xl + mix * dl;
            yr = xr + mix * dr;
        }
        outL[i] = yl;
        outR[i] = yr;
    }
}

} // namespace Vantor::Q6Z
