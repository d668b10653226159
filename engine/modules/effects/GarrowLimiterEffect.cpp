/*
 * Limits a stereo signal by dividing a threshold by the detected level of the channels' mean.
 * Parameter changes set the detector's times and the linear threshold, and render then derives one
 * gain per frame for both channels. The static laws serve the display texts and the voice alike,
 * so the shown times and decibels are the ones applied.
 */
#include "engine/modules/effects/GarrowLimiterEffect.h"

#include <cmath>
#include <iterator>

#include "engine/modules/effects/GarrowLimiterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

std::string garrowLimiterAttackText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatTime(GarrowLimiterEffect::attackSeconds(value));
}

std::string garrowLimiterReleaseText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatTime(GarrowLimiterEffect::releaseSeconds(value));
}

std::string garrowLimiterThresholdText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return Halvern::formatDecibels(GarrowLimiterEffect::thresholdDb(value));
}

// The default threshold position 0.9375 gives (0.9375 - 1) x 24 = -1.5 dB, which matches the
// voice's initial linear value.
constexpr ParameterSpec kGarrowLimiterSpecs[] = {
    ParameterSpec::custom("Attack", 1.0f, &garrowLimiterAttackText),
    ParameterSpec::custom("Release", 1.0f, &garrowLimiterReleaseText),
    ParameterSpec::custom("Threshold", 0.9375f, &garrowLimiterThresholdText).signedZero(),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kGarrowLimiterSpecs) == GarrowLimiterEffect::kNumParameters);
const ParameterTable GarrowLimiterEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGarrowLimiterSpecs, &DvkEffect::kParameterTable);

GarrowLimiterEffect::GarrowLimiterEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid) {}

GarrowLimiterEffect::~GarrowLimiterEffect() = default;

std::unique_ptr<Halvern::IVoiceManager> GarrowLimiterEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

// ---- voice ----------------------------------------------------------------------------------

GarrowLimiterEffect::Voice::Voice(GarrowLimiterEffect* owner) : DvkVoice(owner) {
    const float rate = owner->getSampleRate();
    // The detector needs a positive rate even if the module has none yet; applyAllParameters sets
    // the real one later.
    detector.init(rate > 0.0f ? rate : 44100.0f);
}

void GarrowLimiterEffect::Voice::applyAllParameters() noexcept {
    const float rate = getModule().getSampleRate();
    // The new rate goes in before the base delivers the parameters, so the attack and release
    // times are computed with it. A rate of 0 keeps the previous one.
    if (rate > 0.0f)
        detector.setSampleRate(rate);
    DvkVoice::applyAllParameters();
}

void GarrowLimiterEffect::Voice::handleParameterChange(int32_t index, float value) noexcept {
    switch (index) {
    case kAttack: detector.setAttackTime(attackSeconds(value)); break;
    case kRelease: detector.setReleaseTime(releaseSeconds(value)); break;
    // Converts dB to amplitude: -1.5 dB gives about 0.841.
    case kThreshold: threshold = std::exp(thresholdDb(value) * 0.115129255f); break;
    default: break;
    }
}

bool GarrowLimiterEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int32_t i = 0; i < frames; ++i) {
        // Both inputs are copied before any write, since the outputs may be the same buffers.
        const float l = inL[i];
        const float r = inR[i];
        const float level = detector.process((l + r) * 0.5f);
        // The threshold is an exponential and so positive; the division is reached with a level at
        // or above it, never 0. A level of twice the threshold gives a gain of 0.5.
        const float gain = threshold - level > 0.0f ? 1.0f : threshold / level;
        // Wet 0 returns the input; a gain of 0.5 at half wet scales it by 0.75.
        outL[i] = (l * gain - l) * wet + l;
        outR[i] = (r * gain - r) * wet + r;
    }
    return true;
}

} // namespace Dvk
