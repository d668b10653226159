/*
 * Produces the synth's audio for a piece of a block and finishes the block afterwards.
 * renderVoices fills the noise and LFO buffers before the voices run, because they read both for
 * each sample, and the voices add into the outputs. When the LFO triggers the envelopes, the piece
 * is cut at the points where its phase crosses 0 or reaches 1. endBlock then removes DC, applies
 * lo-fi and volume to the left channel and copies it to the right. The LFO phase, noise filter, DC
 * filter and decimator carry their state from piece to piece.
 */
#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/sh101/Sh101.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace Vantor::Q6Z::SH101 {

// The gain of 8 saturates any sample beyond +-0.125 at +-1 before two one-pole smoothers in
// series. Adding and subtracting 1 rounds values of around 1e-8 to 0, so the filter states do not
// decay into denormals; a compiler allowed to reorder float arithmetic would remove that.
void Sh101::renderNoise(int n) noexcept {
    float* noise = noiseBuffer.data();
    fastRandomFillBipolar(noise, n);
    float s1 = noiseState1, s2 = noiseState2;
    for (int i = 0; i < n; ++i) {
        const float v = std::clamp(noise[i] * 8.0f, -1.0f, 1.0f);
        s1 = (v - s1) * noiseCoefficient1 + s1;
        s1 = (s1 + 1.0f) - 1.0f;
        s2 = (s1 - s2) * noiseCoefficient2 + s2;
        s2 = (s2 + 1.0f) - 1.0f;
        noise[i] = std::clamp(s2, -0.9f, 0.9f);
    }
    noiseState1 = s1;
    noiseState2 = s2;
}

void Sh101::lfoBlock(int n) noexcept {
    n = std::clamp(n, 0, static_cast<int>(lfoBuffer.size()));
    renderNoise(n);
    const float amount = getParameter(Sh101Rows::kModWheelLfoAmount);
    // Blends between full depth and wheel-controlled depth: amount 0 gives c = 1 whatever the
    // wheel does, amount 1 gives c = modWheel, and amount 0.5 with the wheel down gives 0.5.
    const float c = amount * (settings.modWheel - 1.0f) + 1.0f;
    float* out = lfoBuffer.data();
    for (int i = 0; i < n; ++i)
        out[i] = (2.0f * lfo.next() - 1.0f) * c;
    // The loop above still runs for this shape, so the phase keeps advancing and trigger points
    // still occur; only its output is replaced.
    if (lfo.shape == Sh101Lfo::kNoise)
        for (int i = 0; i < n; ++i)
            out[i] = noiseBuffer[static_cast<std::size_t>(i)] * c;
}

bool Sh101::renderActiveVoices(float** outputs, int n, int offset) noexcept {
    bool rendered = false;
    for (std::size_t i = 0; i < voices.count; ++i) {
        Q6KrxSynthVoiceBase* voice = voices.voices[i];
        if (voice->stopped)
            continue;
        if (!voice->render(outputs[0] + offset, outputs[1] + offset, n))
            voice->stopped = true;
        // A voice that has just finished still added samples in this call, so it counts as
        // rendered.
        rendered = true;
    }
    return rendered;
}

// Example with increment 0.01 and samplesPerUnit 100: from phase -1 the distances are 101 and 201
// samples, so the first piece is 101 long, ends just above 0 and releases the gated voices. The
// next piece ends just past 1 and retriggers them. The LFO and noise buffers restart at index 0
// for each piece, and only the outputs move by offset.
void Sh101::renderLfoTriggered(float** outputs, int n, int offset, bool& rendered) noexcept {
    while (n > 0) {
        const double p = lfo.phase;
        const double u = lfo.samplesPerUnit;
        // Samples until the phase next crosses 0 upwards and until it wraps at 1, both at least
        // one; computed wide so a very slow LFO cannot overflow them.
        const double toHalf = std::floor((p < 0.0 ? -p : 2.0 - p) * u) + 1.0;
        const double toWrap = std::floor((1.0 - p) * u) + 1.0;
        const int h =
            std::isfinite(toHalf) && toHalf < static_cast<double>(INT32_MAX) ? static_cast<int>(toHalf) : INT32_MAX;
        const int g =
            std::isfinite(toWrap) && toWrap < static_cast<double>(INT32_MAX) ? static_cast<int>(toWrap) : INT32_MAX;
        // At least one sample, so the loop advances even when the phase already stands at or past
        // 1 and toWrap comes out as 0 or less.
        const int m = std::max(1, std::min({g, h, n}));
        lfoBlock(m);
        rendered = renderActiveVoices(outputs, m, offset);
        // The points are taken from where the phase went rather than from m == h or m == g: a
        // piece that ends on a block boundary exactly where the phase reaches 0 (or 1) then
        // still releases (or retriggers) instead of missing the point for a whole cycle.
        const float after = lfo.phase;
        const bool half = p < 0.0 && after >= 0.0f;
        // Sh101Lfo::next wraps at the start of a call, so the phase can rest at 1 or more between
        // pieces. Testing p < 1 keeps the same wrap from firing twice.
        const bool wrap = p < 1.0 && after >= 1.0f;
        for (std::size_t i = 0; i < voices.count; ++i) {
            auto* voice = static_cast<Sh101Voice*>(voices.voices[i]);
            if (voice->stopped || !voice->getEnvelope().gated)
                continue;
            if (half)
                voice->lfoRelease();
            else if (wrap)
                voice->lfoRetrigger();
        }
        n -= m;
        offset += m;
    }
}

bool Sh101::renderVoices(float**, float** outputs, int n, int offset) noexcept {
    if (voices.count == 0) {
        float phase = lfo.phase + static_cast<float>(n) * lfo.increment;
        if (phase >= 1.0f)
            phase -= std::trunc(phase) + 1.0f;
        lfo.phase = phase;
        return false;
    }
    n = std::min(n, static_cast<int>(lfoBuffer.size()));
    if (settings.vcaTrigger != 0) {
        lfoBlock(n);
        return renderActiveVoices(outputs, n, offset);
    }
    bool rendered = false;
    renderLfoTriggered(outputs, n, offset, rendered);
    return rendered;
}

void Sh101::postProcessLofi(float* x, float* r, int n) noexcept {
    using namespace Sh101Rows;
    const float b = getParameter(kBitCrushAmount);
    const float d = getParameter(kDecimatorAmount);
    if (b == 0.0f && d == 0.0f)
        return;
    // The right channel serves as scratch for the dry signal; endBlock overwrites it later.
    std::copy_n(x, n, r);
    if (d != 0.0f)
        for (int i = 0; i < n; ++i) {
            decimatorCounter += 1.0f;
            // The counter's fraction places the new held value between two inputs. With
            // decimationFactor 3.5 it restarts at -2.5, reaches 0.5 three samples later and holds
            // the mean of that sample and the one before.
            if (decimatorCounter >= 0.0f) {
                decimatorHeld = decimatorCounter * x[i] + (1.0f - decimatorCounter) * decimatorPrevious;
                decimatorCounter = 1.0f - decimationFactor;
            }
            decimatorPrevious = x[i];
            x[i] = decimatorHeld;
        }
    // The cast truncates towards zero: with a bitScale of 8 and its inverse, 0.3 becomes 0.25 and
    // -0.3 becomes -0.25.
    if (b != 0.0f)
        for (int i = 0; i < n; ++i)
            x[i] = static_cast<float>(static_cast<int64_t>(x[i] * bitScale)) * inverseBitScale;
    const float m = getParameter(kLofiDryWet);
    for (int i = 0; i < n; ++i)
        x[i] = r[i] * (1.0f - m) + x[i] * m;
}

void Sh101::endBlock(float** outputs, int n, uint64_t* status, int offset) noexcept {
    if (outputs == nullptr || n <= 0)
        return;
    float* x = outputs[0] + offset;
    float* r = outputs[1] + offset;
    const bool silent = status != nullptr && (*status & 2u) != 0;
    const float k = 1.0f - dcCoefficient;
    for (int i = 0; i < n; ++i) {
        const float in = silent ? 0.0f : x[i];
        // Tiny values are flushed to 0 directly: rounding through (v + 1) - 1 would stall the
        // slow 4 Hz decay near 1e-4, so the tail never fell silent.
        dcOutput = (dcOutput + in - dcInput) * k;
        if (std::fabs(dcOutput) < 1e-12f)
            dcOutput = 0.0f;
        dcInput = in;
        x[i] = dcOutput;
    }
    if (silent && std::fabs(x[n - 1]) < 0.000001f) {
        decimatorCounter = decimatorHeld = decimatorPrevious = 0.0f;
        std::copy_n(x, n, r);
        return;
    }
    if (getParameter(Sh101Rows::kLofiOnOff) > 0.5f)
        postProcessLofi(x, r, n);
    const float gain = getParameter(Sh101Rows::kOutputVolume) * 0.25f;
    for (int i = 0; i < n; ++i)
        x[i] *= gain;
    std::copy_n(x, n, r);
}

} // namespace Vantor::Q6Z::SH101
