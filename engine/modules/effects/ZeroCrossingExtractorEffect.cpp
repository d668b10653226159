/*
 * Turns the first frame of each rendered block into a 0 or 1 and hands it to the analysis base
 * through publish. The voice reads the channel choice from the settings object at each render, so
 * a changed selection applies from the next block. The effect owns that settings object and lends
 * it to the base for its own lifetime.
 */
#include "engine/modules/effects/ZeroCrossingExtractorEffect.h"

#include "engine/model/DvkPluginVoice.h"
#include "framework/core/Realtime.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

class ZeroCrossingExtractorEffect::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(ZeroCrossingExtractorEffect* owner) : DvkVoice(owner), extractor(owner) {}

    int32_t getNumChannels() const noexcept override { return 2; }

    bool render(float** inputs, float** /*outputs*/, int32_t offset, int32_t frames) noexcept ZORV_NONBLOCKING override {
        const int64_t source = extractor->getZeroCrossingSettings().sourceSelection.load(std::memory_order_relaxed);
        // Stays 0 for a selection outside 0 to 2, which therefore publishes 0.
        float value = 0.0f;
        // A render of no frames has no first sample to read (at the end of a block, `offset`
        // lies past the buffers): it publishes 0, as the other analysis effects do.
        if (frames <= 0 || inputs == nullptr)
            value = 0.0f;
        else if (source == 0)
            value = inputs[0][offset];
        else if (source == 1)
            value = inputs[1][offset];
        else if (source == 2)
            value = inputs[0][offset] + inputs[1][offset];
        // With selection 2, left 0.5 and right -0.7 sum to -0.2 and publish 0; an exact 0 also
        // counts as not above.
        extractor->publish(value > 0.0f ? 1.0f : 0.0f);
        return true;
    }

private:
    ZeroCrossingExtractorEffect* extractor;
};

void ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    writeSource(value.get<picojson::object>());
}

bool ZeroCrossingExtractorEffect::ZeroCrossingExtractorSettings::setState(const picojson::value& value) {
    // Resets before the type check, so a value that is refused still leaves selection 0 and not
    // the earlier one.
    reset();
    if (!value.is<picojson::object>())
        return false;
    readSource(value);
    return true;
}

ZeroCrossingExtractorEffect::ZeroCrossingExtractorEffect(InstrumentServices* instrument, const std::string& uid)
    : AnalysisEffect(instrument, uid, "ZeroCrossings"),
      zeroCrossingSettings(std::make_unique<ZeroCrossingExtractorSettings>()) {
    setSettings(zeroCrossingSettings.get());
}

ZeroCrossingExtractorEffect::~ZeroCrossingExtractorEffect() {
    // The base must let go of the pointer here, because zeroCrossingSettings is destroyed before
    // the base's destructor runs.
    setSettings(nullptr);
}

std::unique_ptr<Halvern::IVoiceManager> ZeroCrossingExtractorEffect::createVoiceManager() {
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, analysisVoiceCount());
}

} // namespace Dvk
