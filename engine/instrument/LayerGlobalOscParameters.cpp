#include "engine/instrument/LayerGlobalOscParameters.h"

#include <fmt/format.h>

#include "engine/instrument/DvkLayer.h"
#include "engine/instrument/LayerVoice.h"
#include "engine/model/ModuleEvents.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

std::string tuneText(const Halvern::InternalPlugin& owner, float value) {
    const DvkLayer* layer = static_cast<const LayerGlobalOscParameters&>(owner).getOwnerLayer();
    const bool range50 = layer == nullptr || layer->getLayerSettings().fineTuneRange50;
    const float cents = (2.0f * value - 1.0f) * (range50 ? 50.0f : 100.0f);
    return fmt::format("{}", static_cast<int>(cents));
}

constexpr ParameterSpec kSpecs[] = {
    ParameterSpec::custom("Tune", 0.5f, &tuneText).bipolarValue().shownRange(-50.0f, 50.0f),
};

} // namespace

const ParameterTable LayerGlobalOscParameters::kParameterTable =
    ParameterTable::of(DvkOsc::kTune, kSpecs, &DvkOsc::kParameterTable);

LayerGlobalOscParameters::LayerGlobalOscParameters(InstrumentServices* instrument, const std::string& layerUid)
    : DvkOsc(instrument, layerUid + kUidSuffix) {
    setProcessingLevelRaw(0);
}

LayerGlobalOscParameters::~LayerGlobalOscParameters() = default;

const DvkPluginInfo& LayerGlobalOscParameters::getPluginInfo() const {
    static const DvkPluginInfo info{"@LayerGlobalOscParameters", "GlobalOsc", "", 10, 0, 0.0f};
    return info;
}

void LayerGlobalOscParameters::start() {
    DvkOsc::start();
    if (InstrumentServices* services = getInstrument())
        if (ModuleEvents* events = services->getModuleEvents())
            addCallback(events->moduleUidChanged, [this](const std::string& oldUid, const std::string& newUid) {
                onModuleRenamed(oldUid, newUid);
            });
}

void LayerGlobalOscParameters::stop() {
    clearCallbacks();
    DvkOsc::stop();
}

void LayerGlobalOscParameters::onModuleRenamed(const std::string& oldUid, const std::string& newUid) {
    // Only the owning layer's own uid counts (not a uid that merely begins with it).
    const bool ours = ownerLayer != nullptr ? oldUid == ownerLayer->getUid() : getUid() == oldUid + kUidSuffix;
    if (!ours)
        return;
    // Leaves the registry, joins it again under the new uid (made unique there), then tells
    // the hub from inside this dispatch. The listeners hear the uid the registry gave (the
    // new one, unless that was taken).
    const std::string kept = getUid();
    replaceUid(newUid + kUidSuffix, this);
    if (InstrumentServices* services = getInstrument())
        if (ModuleEvents* events = services->getModuleEvents())
            events->moduleUidChanged.raise(kept, getUid());
}

bool LayerGlobalOscParameters::processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    return processVoicesAccumulating(inputs, outputs, offset, count);
}

std::unique_ptr<Halvern::IVoiceManager> LayerGlobalOscParameters::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<LayerGlobalOscVoice>>(this, 2, voices);
}

void LayerGlobalOscParameters::applyRanges(int64_t transposeRange, int64_t pitchShiftRange) {
    OscSettings& settings = getOscSettings();
    settings.transposeMin = -transposeRange;
    settings.transposeMax = transposeRange;
    settings.pitchMin = -pitchShiftRange;
    settings.pitchMax = pitchShiftRange;
}

bool LayerGlobalOscParameters::LayerGlobalOscVoice::render(float** /*inputs*/, float** /*outputs*/,
                                                           int32_t /*offset*/, int32_t /*count*/) noexcept {
    return gate || deferredReleaseVelocity != 0;
}

void LayerGlobalOscParameters::LayerGlobalOscVoice::noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept {
    Halvern::IVoice::noteOn(channel, note, velocity);
}

void LayerGlobalOscParameters::LayerGlobalOscVoice::handleParameterChange(int32_t index, float /*value*/) noexcept {
    // The values act on the note's oscillator voices, not on this voice: "Pitch" and "Tune"
    // change their pitch, "Pitch Shift" their pitch shift; the other parameters do nothing.
    if (index != DvkOsc::kPitch && index != DvkOsc::kTune && index != DvkOsc::kPitchShift)
        return;
    auto* note = dynamic_cast<LayerVoice*>(container);
    if (note == nullptr)
        return;
    for (int32_t i = 0; i < note->getNumSources(); ++i) {
        DvkOsc::OscVoice* source = note->getSource(i);
        if (index == DvkOsc::kPitchShift)
            source->updatePitchShift();
        else
            source->updatePitch();
    }
}

} // namespace Dvk
