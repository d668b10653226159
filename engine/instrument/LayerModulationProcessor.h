#pragma once
// Dvk::LayerModulationProcessor (also Dvk::DvkLayer::DvkLayerModulationProcessor): the
// modulation target of a layer's own 16 parameters. Links that target the layer end here; the
// layer reads its output level (entry 3) and pan (entry 4) from it, and entry 0 switches the
// layer's bypass: at or below 0.5 bypassed, above 0.5 active, applied to the voices only when
// the state changes.
//
// Threading: entries are plain floats written on the main thread (parameter changes, layer
// start) and by the modulation computation on the audio thread, read on the audio thread. The
// operations are noexcept and neither allocate nor lock.

#include <cstdint>

#include "framework/core/ModulationTarget.h"

namespace Dvk {

class DvkLayer;

class LayerModulationProcessor : public Halvern::ModulationTarget {
public:
    static constexpr int32_t kNumEntries = 16;

    explicit LayerModulationProcessor(DvkLayer& layer);

    void setModulationValue(int32_t index, float value) noexcept override;
    // The layer's own (unmodulated) value; 0 past its parameters.
    float getBaseValue(int32_t index) noexcept override;
    // Only "Pan" (4) is bipolar.
    bool isBaseValueBipolar(int32_t index) noexcept override { return index == 4; }

    // True when links currently drive the entry (the layer then does not forward its value).
    bool isDrivenByLinks(int32_t index) const noexcept;

private:
    DvkLayer& layer;
};

} // namespace Dvk
