/*
 * Plays one sample per voice as a mono signal through a low-pass and a level ramp. start sets the
 * pitch, filter and first ramp, step produces the output, and release or fadeOut replaces the ramp
 * with one that ends at zero. A level of exactly zero is the signal for step to stop the layer and
 * drop the sample.
 */
#include "dsp/instruments/fm6/Fm6SampleLayer.h"

#include <algorithm>

namespace Vantor::Q6Z::FM6 {

// Squaring gives short times more of the range: decay 0.5 at 44100 Hz is 1257.5 ms, or 55455
// samples after truncation.
int64_t fm6SampleRampSamples(float decay, float rate) noexcept {
    const float d = std::clamp(decay, 0.0f, 1.0f);
    return static_cast<int64_t>((10.0f + 4990.0f * d * d) * rate / 1000.0f);
}

void Fm6SampleLayer::ramp(float from, int64_t samples) noexcept {
    sampleLevel = from;
    sampleLevelTarget = 0.0f;
    if (samples <= 0) {
        sampleLevel = 0.0f;
        sampleLevelRemaining = -1;
        return;
    }
    // level = target + remaining × step while `remaining` counts down from `samples`.
    sampleLevelStep = (from - sampleLevelTarget) / static_cast<float>(samples);
    // step reads the count before lowering it, so the first ramped sample has the full starting
    // level.
    sampleLevelRemaining = samples;
}

void Fm6SampleLayer::start(Sample* sample, const Fm6SampleStart& settings) noexcept {
    stop();
    if (sample == nullptr)
        return;
    if (!sampleVoice.start(sample, settings.semitones, settings.rateScale)) {
        stop();
        return;
    }
    sampleVoice.setLooping(settings.looped);
    sampleLevel = 1.0f;
    sampleLevelTarget = 1.0f;
    sampleLevelRemaining = -1;
    // A decay of 1 leaves a one-shot sample at full level to its end.
    if (!settings.looped && settings.decay < 1.0f)
        ramp(1.0f, fm6SampleRampSamples(settings.decay, settings.rate));
    const float quiet = 1.0f - std::clamp(settings.velocity, 0.0f, 1.0f);
    // Full velocity gives 0, which passes the sample unfiltered. Velocity 0.5 with sampleVel 1 at
    // 44100 Hz gives 0.25 × 44.1 = 11.025.
    brightness = quiet * quiet * std::max(settings.sampleVel, 0.0f) * 0.001f * settings.rate;
    brightnessGain = 1.0f / (brightness + 1.0f);
    filterState = 0.0f;
}

void Fm6SampleLayer::stop() noexcept {
    sampleVoice.stop();
    sampleLevel = 0.0f;
    sampleLevelTarget = 0.0f;
    sampleLevelStep = 0.0f;
    sampleLevelRemaining = -1;
}

// Starting from 1 fits a looped layer, which start leaves at full level without a ramp.
void Fm6SampleLayer::release(float decay, float rate) noexcept {
    if (isPlaying() && sampleVoice.loopLength != 0)
        ramp(1.0f, fm6SampleRampSamples(decay, rate));
}

void Fm6SampleLayer::fadeOut(float rate) noexcept {
    if (!isPlaying())
        return;
    sampleVoice.setLooping(false);
    ramp(sampleLevel, static_cast<int64_t>(0.01f * rate));
}

float Fm6SampleLayer::step() noexcept {
    if (!isPlaying())
        return 0.0f;
    if (sampleLevel == 0.0f) {
        stop();
        return 0.0f;
    }
    float left = 0.0f;
    float right = 0.0f;
    const bool going = sampleVoice.renderFrame(&left, &right);
    // Stereo files play as mono: the layer feeds the voice's mono buses.
    const float x = sampleVoice.item != nullptr && sampleVoice.item->channels > 1 ? 0.5f * (left + right) : left;
    if (!going) {
        stop();
        return 0.0f;
    }
    // The tiny constant keeps the filter state out of the denormal range.
    float y = (brightness * filterState + x + 1e-24f) * brightnessGain;
    filterState = y;
    if (sampleLevelRemaining >= 0) {
        sampleLevel = sampleLevelTarget + static_cast<float>(sampleLevelRemaining) * sampleLevelStep;
        --sampleLevelRemaining;
        if (sampleLevelRemaining < 0)
            sampleLevel = sampleLevelTarget;
    }
    y *= sampleLevel;
    return y;
}

float Fm6SampleLayer::liveness() const noexcept {
    if (!isPlaying())
        return 0.0f;
    const float done = static_cast<float>(std::max(sampleVoice.position, 0)) * sampleVoice.inverseEnd;
    return std::max(0.0f, 1.0f - done) * sampleLevel;
}

} // namespace Vantor::Q6Z::FM6
