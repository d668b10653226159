/*
 * Turns the effect's normalised parameter values into display text, saves and restores four
 * boolean settings, creates the voices and keeps one pitch bend per MIDI channel for them to
 * share. A bend arrives as an event in pitchBend or as the layer's smoothed value in refresh; both
 * store semitones and mark the channel's ratio stale with 0. getPitchBendRatio works the ratio out
 * when it is next asked for, so several voices on one channel cost one exp2 per change. The
 * settings object belongs to the module, while the base holds a plain pointer to it between
 * constructor and destructor.
 */
#include "engine/modules/effects/shaping/SampleAndHoldEffect.h"

#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "engine/model/InstrumentServices.h"
#include "engine/modules/effects/shaping/SampleAndHoldVoice.h"
#include "engine/modules/effects/shaping/ShapingHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk::Fx {

namespace {

// rint(scale v) - offset as a whole number (ties to even), for finite values only.
int32_t holdRoundedSteps(float value, float scale, int32_t offset) noexcept {
    // In the default rounding mode a tie goes to the even number: Fine at 0.625 gives 62.5, which
    // becomes 62 and shows as 12.
    const float steps = std::nearbyint(scale * value);
    // Written as a negated comparison so that NaN also takes this branch; converting NaN or a huge
    // float to int32_t would be undefined.
    if (!(std::fabs(steps) < 1.0e6f))
        return -offset; // NaN and values far outside 0..1 show the centre's neighbour text
    return static_cast<int32_t>(steps) - offset;
}

std::string holdSubText(const Halvern::InternalPlugin& /*owner*/, float value) {
    static constexpr const char* kTexts[] = {"0", "-1", "-2", "-3"};
    return kTexts[SampleAndHoldEffect::subIndex(value)];
}

std::string holdBaseText(const Halvern::InternalPlugin& owner, float value) {
    const float note = 127.0f * value + 0.5f;
    // Base 0.5 gives 63.5 + 0.5 = 64, so note 64 is shown. The magnitude test keeps the cast
    // defined, and NaN falls to note 0.
    const int32_t whole = std::fabs(note) < 1.0e6f ? static_cast<int32_t>(note) : 0;
    std::string text;
    static_cast<const DvkPlugin&>(owner).formatMidiNote(whole & 0xFF, text);
    return text;
}

std::string holdCoarseText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return fmt::format("{}", holdRoundedSteps(value, 24.0f, 12));
}

std::string holdFineText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return fmt::format("{}", holdRoundedSteps(value, 100.0f, 50));
}

std::string holdShiftText(const Halvern::InternalPlugin& /*owner*/, float value) {
    return fmt::format("{:f}", (value + value) * 24.0f - 24.0f);
}

// The position in this array sets the parameter index, counted on from the base's parameters, so
// the rows must stay in the order of the Parameter enum. The assertion below catches a wrong count
// but not swapped rows.
constexpr ParameterSpec kSampleAndHoldSpecs[] = {
    ParameterSpec::custom("Sub", 0.0f, &holdSubText),
    ParameterSpec::custom("Base", 0.5f, &holdBaseText),
    ParameterSpec::custom("Coarse", 0.5f, &holdCoarseText).bipolarValue(),
    ParameterSpec::custom("Fine", 0.5f, &holdFineText).bipolarValue(),
    ParameterSpec::custom("Shift", 0.5f, &holdShiftText).bipolarValue(),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kSampleAndHoldSpecs) == SampleAndHoldEffect::kNumParameters);
const ParameterTable SampleAndHoldEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kSampleAndHoldSpecs, &DvkEffect::kParameterTable);

// ---- settings -------------------------------------------------------------------------------

void SampleAndHoldEffect::SampleAndHoldSettings::getState(picojson::value& value) {
    // An existing object is kept, so members already written to it survive; any other type is
    // replaced first because get<object>() needs an object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["oversample"] = picojson::value(oversample.load());
    members["followNotesPitch"] = picojson::value(followNotesPitch.load());
    members["followPitchBend"] = picojson::value(followPitchBend.load());
    members["useGlobalTuningScale"] = picojson::value(useGlobalTuningScale.load());
}

bool SampleAndHoldEffect::SampleAndHoldSettings::setState(const picojson::value& value) {
    // Starting from the defaults means a state that is no object still leaves defined values, and
    // is accepted.
    reset();
    if (!value.is<picojson::object>())
        return true;
    readSettingBool(value, "oversample", oversample);
    readSettingBool(value, "followNotesPitch", followNotesPitch);
    readSettingBool(value, "followPitchBend", followPitchBend);
    readSettingBool(value, "useGlobalTuningScale", useGlobalTuningScale);
    return true;
}

void SampleAndHoldEffect::SampleAndHoldSettings::reset() {
    oversample = false;
    followNotesPitch = false;
    followPitchBend = false;
    useGlobalTuningScale = false;
}

// ---- module ---------------------------------------------------------------------------------

SampleAndHoldEffect::SampleAndHoldEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid),
      holdSettings(std::make_unique<SampleAndHoldSettings>()) {
    // No bend: 0 semitones matches a ratio of 1, so nothing is stale at the start.
    for (int32_t c = 0; c < kNumMidiChannels; ++c) {
        pitchBendRatios[c] = 1.0f;
        pitchBendSemitones[c] = 0.0f;
    }
    setSettings(holdSettings.get());
}

SampleAndHoldEffect::~SampleAndHoldEffect() {
    // Detaches the pointer while the settings still exist; holdSettings is destroyed after this
    // body, and the base's destructor runs later still.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> SampleAndHoldEffect::createVoiceManager() {
    // Any processing level other than 0 gets a single shared voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

void SampleAndHoldEffect::pitchBend(int32_t channel, float value) noexcept {
    if (channel >= 0 && channel < kNumMidiChannels) {
        const InstrumentServices* instrument = getInstrument();
        int32_t range = 0;
        if (instrument != nullptr)
            range = value > 0.5f ? instrument->getPitchBendRangeUp() : instrument->getPitchBendRangeDown();
        // With an up range of 2, a value of 0.75 gives 2 x 0.5 = 1 semitone. The centre 0.5 gives
        // 0 whichever range was picked, and without an instrument the range 0 means no bend.
        pitchBendSemitones[channel] = static_cast<float>(range) * (2.0f * value - 1.0f);
        pitchBendRatios[channel] = 0.0f;
    }
    DvkEffect::pitchBend(channel, value);
}

void SampleAndHoldEffect::refresh() noexcept {
    if (const LayerServices* layer = getLayer()) {
        for (int32_t c = 0; c < kNumMidiChannels; ++c) {
            const float bend = layer->getSmoothedPitchBend(c);
            // Only a changed bend marks the ratio stale, so a steady bend costs no new exp2.
            if (!(bend == pitchBendSemitones[c])) {
                pitchBendSemitones[c] = bend;
                pitchBendRatios[c] = 0.0f;
            }
        }
    }
    DvkEffect::refresh();
}

float SampleAndHoldEffect::getPitchBendRatio(int32_t channel) noexcept {
    if (channel < 0 || channel >= kNumMidiChannels)
        return 1.0f;
    // 0 can serve as the stale mark because 2^x is positive for ordinary bends; 12 semitones give
    // 2.
    if (pitchBendRatios[channel] == 0.0f)
        pitchBendRatios[channel] = std::exp2(pitchBendSemitones[channel] / 12.0f);
    return pitchBendRatios[channel];
}

float SampleAndHoldEffect::getPitchBendSemitones(int32_t channel) const noexcept {
    return channel >= 0 && channel < kNumMidiChannels ? pitchBendSemitones[channel] : 0.0f;
}

int32_t SampleAndHoldEffect::subIndex(float value) noexcept {
    // The steps lie at 1/6, 1/2 and 5/6: a value of 0.5 gives 2.0 and entry 2, while 1 gives 3.5
    // and is held at 3. Callers index four-element arrays with the result unchecked.
    const float index = 3.0f * value + 0.5f;
    if (!(index >= 0.0f))
        return 0; // also NaN
    return index >= 3.0f ? 3 : static_cast<int32_t>(index);
}

} // namespace Dvk::Fx
