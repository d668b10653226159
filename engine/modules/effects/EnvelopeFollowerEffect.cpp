/*
 * Follows the level of a stereo signal and publishes it as a value from 0 to 1, leaving the audio
 * outputs unwritten. The settings hold limits in ms and dB, the effect's law functions map a
 * parameter value into those limits, and the voice turns the results into smoothing coefficients
 * and a linear gain for its sample loop. The text and range callbacks read the same settings, so
 * what is displayed follows the limits in force.
 */
#include "engine/modules/effects/EnvelopeFollowerEffect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include <fmt/format.h>

#include "engine/model/DvkPluginVoice.h"
#include "engine/model/SettingsValues.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/Realtime.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

class EnvelopeFollowerEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(EnvelopeFollowerEffect* owner) : DvkVoice(owner), follower(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }

    void handleParameterChange(int32_t index, float value) noexcept override {
        // The coefficients are computed here and not in render, so a new sample rate or new limits
        // take hold when the parameter is next delivered.
        const float rate = follower->getSampleRate();
        if (index == kAttack)
            attackCoefficient = timeConstant(follower->attackMs(value), rate);
        else if (index == kRelease)
            releaseCoefficient = timeConstant(follower->releaseMs(value), rate);
        else if (index == kPreGain)
            preGain = std::exp(follower->preGainDb(value) * 0.115129255f);
    }
    // A restart drops the old level, and publishing 0 at once keeps it from lingering as
    // modulation until the next block.
    void updateVoice() noexcept override {
        envelope = 0.0f;
        follower->publish(0.0f);
    }

    bool render(float** inputs, float** /*outputs*/, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const int64_t source = follower->getFollowerSettings().sourceSelection.load(std::memory_order_relaxed);
        // An out-of-range source publishes 0 but keeps the envelope, so following resumes from the
        // held level once the source is valid again.
        if (frames <= 0 || source < 0 || source > 2) {
            follower->publish(0.0f);
            return true;
        }
        const float* left = inputs[0] + offset;
        const float* right = inputs[1] + offset;
        float e = envelope;
        for (int32_t i = 0; i < frames; ++i) {
            // The tiny bias makes the envelope settle near 1e-25 in silence instead of decaying
            // into slow denormal numbers. Source 2 averages magnitudes, not samples: 0.5 and -0.5
            // at unit gain give 0.5 and do not cancel.
            float x = 0.0f;
            if (source == 0)
                x = std::fabs(left[i] * preGain + 1e-25f);
            else if (source == 1)
                x = std::fabs(right[i] * preGain + 1e-25f);
            else
                x = static_cast<float>(static_cast<double>((std::fabs(left[i]) + std::fabs(right[i])) * (preGain * 0.5f)) +
                                       1e-25);
            // A rising input uses the attack coefficient, a falling one the release. The
            // coefficient is the share of the distance that remains: from 0 towards 1 with 0.9,
            // the envelope goes to 0.1, then 0.19.
            const float c = x > e ? attackCoefficient : releaseCoefficient;
            e = (e - x) * c + x;
        }
        envelope = e;
        // Takes the bias out again and limits just the published value. The envelope itself may
        // pass 1 under pre-gain, and then the output stays at 1 until it has fallen below that.
        follower->publish(std::clamp(e - 1e-25f, 0.0f, 1.0f));
        return true;
    }

    float attackCoefficient = 0.9844964f;
    float releaseCoefficient = 0.9844964f;
    float envelope = 0.0f;
    // Linear factor, exp(dB x ln(10) / 20): 24 dB gives about 15.85.
    float preGain = 1.0f;

private:
    EnvelopeFollowerEffect* follower;
};

namespace {

// The cast is unchecked, so these callbacks must be given an EnvelopeFollowerEffect.
const EnvelopeFollowerEffect& asFollower(const Halvern::InternalPlugin& owner) {
    return static_cast<const EnvelopeFollowerEffect&>(owner);
}

std::string envelopeFollowerAttackText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatTime(asFollower(owner).attackMs(value) * 0.001f);
}
std::string envelopeFollowerReleaseText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatTime(asFollower(owner).releaseMs(value) * 0.001f);
}
std::string envelopeFollowerGainText(const Halvern::InternalPlugin& owner, float value) {
    return fmt::format("{:.2f} dB", asFollower(owner).preGainDb(value));
}
// The display ranges are the settings' own ends (not the laws at 0 and 1, which may round).
std::pair<float, float> envelopeFollowerAttackRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asFollower(owner).getFollowerSettings();
    return {s.minAttack, s.maxAttack};
}
std::pair<float, float> envelopeFollowerReleaseRange(const Halvern::InternalPlugin& owner) {
    const auto& s = asFollower(owner).getFollowerSettings();
    return {s.minRelease, s.maxRelease};
}
std::pair<float, float> gainRange(const Halvern::InternalPlugin& owner) {
    return {0.0f, asFollower(owner).getFollowerSettings().maxGain};
}

// The order must match the Parameter enum from kAttack on; the assertion below checks the count
// alone (5 + 3 = 8).
constexpr ParameterSpec kEnvelopeFollowerSpecs[] = {
    ParameterSpec::custom("Attack", 0.0f, &envelopeFollowerAttackText).shownRange(&envelopeFollowerAttackRange),
    ParameterSpec::custom("Release", 0.0f, &envelopeFollowerReleaseText).shownRange(&envelopeFollowerReleaseRange),
    ParameterSpec::custom("Pre-Gain", 0.0f, &envelopeFollowerGainText).shownRange(&gainRange),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kEnvelopeFollowerSpecs) ==
              EnvelopeFollowerEffect::kNumParameters);
const ParameterTable EnvelopeFollowerEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kEnvelopeFollowerSpecs, &DvkEffect::kParameterTable);

void EnvelopeFollowerEffect::EnvelopeFollowerSettings::getState(picojson::value& value) {
    // An existing object keeps its other members; anything else is replaced by an empty object.
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    writeSource(members);
    members["minAttack"] = picojson::value(static_cast<double>(minAttack.load()));
    members["maxAttack"] = picojson::value(static_cast<double>(maxAttack.load()));
    members["minRelease"] = picojson::value(static_cast<double>(minRelease.load()));
    members["maxRelease"] = picojson::value(static_cast<double>(maxRelease.load()));
    members["maxGain"] = picojson::value(static_cast<double>(maxGain.load()));
}

bool EnvelopeFollowerEffect::EnvelopeFollowerSettings::setState(const picojson::value& value) {
    // Defaults come first, so a missing or unreadable member, or a value that is no object, leaves
    // them in place.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSource(value);
    // The first entry names the pair type, which lets the compiler deduce the list and the rest be
    // bare braces.
    for (auto [key, field] : {std::pair<const char*, std::atomic<float>*>{"minAttack", &minAttack},
                              {"maxAttack", &maxAttack},
                              {"minRelease", &minRelease},
                              {"maxRelease", &maxRelease},
                              {"maxGain", &maxGain}}) {
        float v = 0.0f;
        if (readFiniteFloat(value, key, v))
            *field = v;
    }
    return true;
}

// These values repeat the member initialisers in the header, so change both together.
void EnvelopeFollowerEffect::EnvelopeFollowerSettings::reset() {
    sourceSelection = 0;
    minAttack = 0.0f;
    maxAttack = 150.0f;
    minRelease = 10.0f;
    maxRelease = 300.0f;
    maxGain = 24.0f;
}

EnvelopeFollowerEffect::EnvelopeFollowerEffect(InstrumentServices* instrument, const std::string& uid)
    : AnalysisEffect(instrument, uid, "Env"), followerSettings(std::make_unique<EnvelopeFollowerSettings>()) {
    setSettings(followerSettings.get());
}

EnvelopeFollowerEffect::~EnvelopeFollowerEffect() {
    // The settings object is destroyed before the base class destructor runs, so the base must let
    // go of its pointer first.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> EnvelopeFollowerEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, analysisVoiceCount());
}

// With the default limits, 0.5 gives 75 ms here and 155 ms for the release.
float EnvelopeFollowerEffect::attackMs(float value) const noexcept {
    const auto& s = *followerSettings;
    return s.minAttack + (s.maxAttack - s.minAttack) * value;
}

float EnvelopeFollowerEffect::releaseMs(float value) const noexcept {
    const auto& s = *followerSettings;
    return s.minRelease + (s.maxRelease - s.minRelease) * value;
}

float EnvelopeFollowerEffect::preGainDb(float value) const noexcept {
    return value * followerSettings->maxGain;
}

} // namespace Dvk
