#pragma once
// Dvk::LayerGlobalOscParameters (also Dvk::DvkLayer::LayerGlobalOscParameters): the layer-wide
// pitch controls of one layer, an oscillator module that makes no sound. Its "Pitch", "Tune"
// and "Pitch Shift" values (5, 6, 7) transpose, fine-tune and pitch-shift every oscillator
// voice of the layer within the ranges of the layer settings; each layer voice gets its own
// voice of it so that modulators can move the three values per note. It lives in no rack; the
// layer saves it under "oscGlobalParameters".
//
// Its uid is the layer's uid followed by ".oscGlobalParameters" and follows the layer's: on
// the hub's `moduleRenamed` with exactly the layer's old uid it re-registers under the new
// one and raises `moduleRenamed` itself from inside that dispatch.
//
// Threading: construction, renaming and states on the main thread; voices on the audio thread
// (they render nothing and never allocate).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkOsc.h"

namespace Dvk {

class DvkLayer;

class LayerGlobalOscParameters : public DvkOsc {
public:
    class LayerGlobalOscVoice;

    static constexpr const char* kUidSuffix = ".oscGlobalParameters";

    // A module for the layer's instrument with the uid `layerUid` + kUidSuffix.
    LayerGlobalOscParameters(InstrumentServices* instrument, const std::string& layerUid);
    ~LayerGlobalOscParameters() override;

    // The oscillator start, then the subscription that follows the layer's uid.
    void start() override;
    void stop() override;

    std::string getTypeId() const override { return "@LayerGlobalOscParameters"; }
    std::string getDisplayName() const override { return "GlobalOsc"; }
    const DvkPluginInfo& getPluginInfo() const override;
    // "Tune" over the oscillator base's: cents over the layer's fine-tune range.
    static const ParameterTable kParameterTable;
    const ParameterTable& getParameterTable() const override { return kParameterTable; }
    bool processVoices(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // Copies the layer's pitch ranges into the oscillator settings.
    void applyRanges(int64_t transposeRange, int64_t pitchShiftRange);
    // The owning layer (also its parent module), or none before it is attached.
    DvkLayer* getOwnerLayer() const noexcept { return ownerLayer; }
    void setOwnerLayer(DvkLayer* layer) noexcept { ownerLayer = layer; }

private:
    void onModuleRenamed(const std::string& oldUid, const std::string& newUid);

    DvkLayer* ownerLayer = nullptr;
};

class LayerGlobalOscParameters::LayerGlobalOscVoice : public DvkOsc::OscVoice {
public:
    explicit LayerGlobalOscVoice(LayerGlobalOscParameters* owner) : OscVoice(owner) {}
    // Nothing is rendered; alive while the gate is on or the pedal holds the note-off.
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // Only stores the note and opens the gate.
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    // "Pitch", "Tune" and "Pitch Shift" make the oscillator voices of its layer voice recompute
    // their pitch (or pitch shift); nothing else.
    void handleParameterChange(int32_t index, float value) noexcept override;
    void setTrackedNote(float /*note*/) noexcept override {}
};

} // namespace Dvk
