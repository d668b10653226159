/*
 * Takes the values aimed at a layer's parameters, keeps them in the base target and hands them on
 * to the layer, ignoring indices outside the table.
 */
#include "engine/instrument/LayerModulationProcessor.h"

#include "engine/instrument/DvkLayer.h"

namespace Dvk {

LayerModulationProcessor::LayerModulationProcessor(DvkLayer& layer) : ModulationTarget(kNumEntries), layer(layer) {}

void LayerModulationProcessor::setModulationValue(int32_t index, float value) noexcept {
    if (index < 0 || index >= kNumEntries)
        return;
    ModulationTarget::setModulationValue(index, value);
    layer.setModulatedValue(index, value);
    // With the layer active, 0.7 followed by 0.9 makes no bypass call; a following 0.5 does.
    if (index == 0) {
        const bool bypass = value <= 0.5f;
        if (bypass != layer.isBypassed())
            layer.setBypassed(bypass);
    }
}

float LayerModulationProcessor::getBaseValue(int32_t index) noexcept {
    return index >= 0 && index < layer.getNumStoredValues() ? layer.getParameter(index) : 0.0f;
}

bool LayerModulationProcessor::isDrivenByLinks(int32_t index) const noexcept {
    return getModulatedParameters().test(index);
}

} // namespace Dvk
