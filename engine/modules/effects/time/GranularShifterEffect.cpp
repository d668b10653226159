/*
 * Builds the parameter table of the octave shifter and creates its voices, which do the audio
 * work.
 */
#include "engine/modules/effects/time/GranularShifterEffect.h"

#include <iterator>

#include "engine/modules/effects/time/GranularShifterVoice.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// Uses the same delaySeconds as the voice, so text and sound agree: 0.5 shows 0.505 seconds.
std::string delayText(const Halvern::InternalPlugin& /*owner*/, float v) {
    return Halvern::formatTime(GranularShifterEffect::delaySeconds(v));
}

constexpr ParameterSpec kGranularShifterSpecs[] = {
    ParameterSpec::percent("Fade Range", 0.5f),
    ParameterSpec::custom("Delay Size", 0.5f, &delayText),
    ParameterSpec::onOff("4 Taps", 1.0f),
};

} // namespace

// Checks the number of rows only; their order must follow the Parameter enum by hand.
static_assert(DvkEffect::kNumEffectParameters + std::size(kGranularShifterSpecs) ==
              GranularShifterEffect::kNumParameters);
const ParameterTable GranularShifterEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGranularShifterSpecs, &DvkEffect::kParameterTable);

std::unique_ptr<Halvern::IVoiceManager> GranularShifterEffect::createVoiceManager() {
    // One voice for any non-zero processing level, otherwise one per note voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

} // namespace Dvk::Fx
