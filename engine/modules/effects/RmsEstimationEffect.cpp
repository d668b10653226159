/*
 * Tracks the level of the signal with a one-pole average of its squared samples and publishes the
 * square root once per render. The "Window" parameter is mapped by windowMs to a time between the
 * two settings limits, and the voice turns that time into its smoothing coefficient. The running
 * mean square lives in the voice and carries over from one render to the next until updateVoice
 * resets it.
 */
#include "engine/modules/effects/RmsEstimationEffect.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "engine/model/DvkPluginVoice.h"
#include "engine/model/SettingsValues.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/Realtime.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

class RmsEstimationEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(RmsEstimationEffect* owner) : DvkVoice(owner), rms(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }
    void handleParameterChange(int32_t index, float value) noexcept override {
        if (index == kWindow)
            coefficient = timeConstant(rms->windowMs(value), rms->getSampleRate());
    }
    // The published value does not change.
    void updateVoice() noexcept override { meanSquare = 1e-25f; }

    bool render(float** inputs, float** /*outputs*/, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const int64_t source = rms->getRmsSettings().sourceSelection.load(std::memory_order_relaxed);
        // An empty render or an unknown source publishes 0 but leaves meanSquare alone, so the
        // average later goes on from where it stood.
        if (frames <= 0 || source < 0 || source > 2) {
            rms->publish(0.0f);
            return true;
        }
        const float* left = inputs[0] + offset;
        const float* right = inputs[1] + offset;
        float m = meanSquare;
        for (int32_t i = 0; i < frames; ++i) {
            // A full-scale sine has a mean square of 0.5, so one channel is doubled to reach 1,
            // while two equal channels reach it by their sum. The added 1e-25 keeps the average
            // from decaying into denormal numbers during silence.
            float e = 0.0f;
            if (source == 0)
                e = 2.0f * left[i] * left[i] + 1e-25f;
            else if (source == 1)
                e = 2.0f * right[i] * right[i] + 1e-25f;
            else
                e = static_cast<float>(static_cast<double>(left[i] * left[i] + right[i] * right[i]) + 1e-25);
            // Moves m towards e by the share 1 - coefficient: with 0.9, starting near 0 and a
            // steady e of 1, m becomes 0.1, then 0.19. A coefficient nearer 1 reacts more slowly.
            m = (m - e) * coefficient + e;
        }
        meanSquare = m;
        // Only the published value is limited. The stored mean square may exceed 1, so after a
        // loud passage the output stays at 1 until the average has fallen below that.
        rms->publish(std::min(std::sqrt(m), 1.0f));
        return true;
    }

    // Holds until the first "Window" change reaches handleParameterChange.
    float coefficient = 0.9954649f;
    float meanSquare = 1e-25f;

private:
    RmsEstimationEffect* rms;
};

namespace {

// windowMs gives milliseconds and the factor 0.001 turns them into seconds. The cast needs the
// owner to be an RmsEstimationEffect, so this text function cannot serve another module's table.
std::string rmsEstimationWindowText(const Halvern::InternalPlugin& owner, float value) {
    return Halvern::formatTime(static_cast<const RmsEstimationEffect&>(owner).windowMs(value) * 0.001f);
}

constexpr ParameterSpec kRmsEstimationSpecs[] = {
    ParameterSpec::custom("Window", 0.0f, &rmsEstimationWindowText),
};

} // namespace

static_assert(DvkEffect::kNumEffectParameters + std::size(kRmsEstimationSpecs) == RmsEstimationEffect::kNumParameters);
const ParameterTable RmsEstimationEffect::kParameterTable =
    ParameterTable::of(DvkEffect::kNumEffectParameters, kRmsEstimationSpecs, &DvkEffect::kParameterTable);

void RmsEstimationEffect::RmsEstimationSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& members = value.get<picojson::object>();
    writeSource(members);
    members["minWindow"] = picojson::value(static_cast<double>(minWindow.load()));
    members["maxWindow"] = picojson::value(static_cast<double>(maxWindow.load()));
}

// Defaults are restored first, and each limit is replaced only when its own member can be read, so
// one bad member does not affect the other.
bool RmsEstimationEffect::RmsEstimationSettings::setState(const picojson::value& value) {
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSource(value);
    float v = 0.0f;
    if (readFiniteFloat(value, "minWindow", v))
        minWindow = v;
    if (readFiniteFloat(value, "maxWindow", v))
        maxWindow = v;
    return true;
}

void RmsEstimationEffect::RmsEstimationSettings::reset() {
    sourceSelection = 0;
    minWindow = 1.0f;
    maxWindow = 10.0f;
}

RmsEstimationEffect::RmsEstimationEffect(InstrumentServices* instrument, const std::string& uid)
    : AnalysisEffect(instrument, uid, "RMS"), rmsSettings(std::make_unique<RmsEstimationSettings>()) {
    setSettings(rmsSettings.get());
}

RmsEstimationEffect::~RmsEstimationEffect() {
    // The base must drop its pointer here, since rmsSettings is destroyed before the base
    // destructor runs.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> RmsEstimationEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, analysisVoiceCount());
}

// Linear between the limits: with 1 and 10 ms, a value of 0.5 gives 5.5 ms.
float RmsEstimationEffect::windowMs(float value) const noexcept {
    return rmsSettings->minWindow + (rmsSettings->maxWindow - rmsSettings->minWindow) * value;
}

} // namespace Dvk
