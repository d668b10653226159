/*
 * Maps one "Gain" position to a signed multiplier along two straight segments that meet at a
 * centre point, either in amplitude or in dB. Loading settings fills the dB values and then
 * derives the amplitudes that the linear law reads, so the law needs no conversion in that mode.
 * The parameter text and the voices both go through computeGain, which keeps display and sound on
 * the same curve.
 */
#include "engine/modules/effects/GainEffect.h"

#include <cmath>
#include <iterator>

#include "engine/model/Decibels.h"
#include "engine/model/SettingsValues.h"
#include "engine/modules/effects/GainEffectVoice.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// The text never shows the sign "invert" gives the multiplier.
std::string gainGainText(const Halvern::InternalPlugin& owner, float value) {
    // Worked out from the live settings, so the same position can read differently after they
    // change.
    return gainToDbText(std::fabs(static_cast<const GainEffect&>(owner).computeGain(value)));
}

constexpr ParameterSpec kGainSpecs[] = {
    ParameterSpec::custom("Gain", 0.5f, &gainGainText).signedZero(),
};

} // namespace

// Counts the entries only: 5 from the base plus 1 here must equal 6.
static_assert(DvkEffect::kNumEffectParameters + std::size(kGainSpecs) == GainEffect::kNumParameters);
const ParameterTable GainEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kGainSpecs, &DvkEffect::kParameterTable);

// ---- settings ---------------------------------------------------------------------------

void GainEffect::GainEffectSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    members["minGain"] = picojson::value(static_cast<double>(minGain.load()));
    members["maxGain"] = picojson::value(static_cast<double>(maxGain.load()));
    members["centerGain"] = picojson::value(static_cast<double>(centerGain.load()));
    members["linear"] = picojson::value(linear.load());
    members["invert"] = picojson::value(invert.load());
    members["dryWetDezipperTime"] = picojson::value(static_cast<double>(dryWetDezipperTime.load()));
}

bool GainEffect::GainEffectSettings::setState(const picojson::value& value) {
    // Starting from the defaults means that a repeated load does not inherit values from the
    // previous one.
    reset();
    if (!value.is<picojson::object>())
        return false;
    float number = 0.0f;
    bool flag = false;
    if (readFiniteFloat(value, "minGain", number))
        minGain = number;
    if (readFiniteFloat(value, "maxGain", number))
        maxGain = number;
    // Must be read before the centre, whose derived value depends on the law as well as on both
    // end gains.
    if (Halvern::jsonGetBool(value, "linear", flag))
        linear = flag;
    if (readFiniteFloat(value, "centerGain", number)) {
        centerGain = number;
    } else if (linear) {
        // With ends at -1000 and 6 dB the amplitudes are about 0 and 1.995, so the centre is about
        // -0.02 dB. The -96 dB branch avoids taking the logarithm of 0 when both amplitudes
        // vanish.
        const float mean = (dbToGain(minGain) + dbToGain(maxGain)) * 0.5f;
        centerGain = mean <= 0.0f ? -96.0f : gainToDb(mean);
    } else {
        // The dB law takes the plain middle: -24 and 6 give -9 dB.
        centerGain = (minGain + maxGain) * 0.5f;
    }
    if (Halvern::jsonGetBool(value, "invert", flag))
        invert = flag;
    if (readFiniteFloat(value, "dryWetDezipperTime", number))
        dryWetDezipperTime = number > 0.0f ? number : 0.0f;
    // Comes last, because it converts the final values of all three gains.
    deriveLinearGains();
    return true;
}

void GainEffect::GainEffectSettings::reset() {
    minGain = -1000.0f;
    maxGain = 6.0f;
    centerGain = 0.0f;
    linear = true;
    invert = false;
    dryWetDezipperTime = 50.0f;
    deriveLinearGains();
}

// The linear law reads these amplitudes and not the dB fields, so code that changes a dB gain must
// call this afterwards.
void GainEffect::GainEffectSettings::deriveLinearGains() noexcept {
    minLinear = dbToGain(minGain);
    centerLinear = dbToGain(centerGain);
    maxLinear = dbToGain(maxGain);
}

// ---- module -----------------------------------------------------------------------------

GainEffect::GainEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), gainSettings(std::make_unique<GainEffectSettings>()) {
    setSettings(gainSettings.get());
}

GainEffect::~GainEffect() {
    // The base's raw pointer must be cleared before the owning member is destroyed.
    setSettings(nullptr);
}

bool GainEffect::isParameterBipolar(int32_t index) const {
    if (index != kGain)
        return DvkEffect::isParameterBipolar(index);
    // The centre plays no part in this test; the default ends sum to -994 and so give a unipolar
    // control.
    return gainSettings->minGain.load(std::memory_order_relaxed) +
               gainSettings->maxGain.load(std::memory_order_relaxed) == 0.0f;
}

std::unique_ptr<Halvern::IVoiceManager> GainEffect::createVoiceManager() {
    // A non-zero processing level needs a single shared voice.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

float GainEffect::computeGain(float x) const noexcept {
    const GainEffectSettings& s = *gainSettings;
    constexpr auto relaxed = std::memory_order_relaxed;
    float g = 0.0f;
    if (s.linear.load(relaxed)) {
        const float center = s.centerLinear.load(relaxed);
        // Position 0.5 takes the lower segment, and both segments give the centre there. With the
        // default gains, 0.25 gives about 0.5 and 0.75 about 1.5.
        g = x > 0.5f ? (s.maxLinear.load(relaxed) - center) * (2.0f * x - 1.0f) + center
                     : 2.0f * x * (center - s.minLinear.load(relaxed)) + s.minLinear.load(relaxed);
    } else {
        const float center = s.centerGain.load(relaxed);
        // With -12, 0 and 6 dB, position 0.25 gives -6 dB and 0.75 gives 3 dB.
        const float db = x > 0.5f ? (s.maxGain.load(relaxed) - center) * (2.0f * x - 1.0f) + center
                                  : (center - s.minGain.load(relaxed)) * 2.0f * x + s.minGain.load(relaxed);
        g = dbToGain(db);
    }
    // The sign is applied after the law, so inverting leaves the magnitude unchanged.
    return s.invert.load(relaxed) ? -g : g;
}

float GainEffect::getDezipperTime() const noexcept {
    return gainSettings->dryWetDezipperTime.load(std::memory_order_relaxed);
}

} // namespace Dvk
