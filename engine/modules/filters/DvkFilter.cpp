/*
 * Links each filter module to its response display: parameter changes bump a version, and
 * providers made here carry it.
 */
#include "engine/modules/filters/DvkFilter.h"

#include "engine/modules/filters/FilterResponseProvider.h"
#include "framework/core/TuningScale.h"

namespace Dvk::Filter {

void DvkFilter::setParameter(int32_t index, float value) noexcept {
    // The base runs first, so the new value is in place before the version asks for a
    // recomputation.
    DvkEffect::setParameter(index, value);
    if (isResponseParameter(index))
        ++waveformVersion;
}

std::unique_ptr<Halvern::SampleProvider> DvkFilter::getWaveformProvider(int32_t /*index*/, int32_t /*width*/,
                                                                        int32_t /*cycles*/) {
    auto provider = std::make_unique<Filter::FilterResponseProvider>(*this);
    // A zero version is not passed on, so the provider then keeps its own.
    if (waveformVersion != 0)
        provider->setVersion(waveformVersion);
    return provider;
}

std::string DvkFilter::getWaveformName(int32_t /*index*/) {
    return getPresetName();
}

float DvkFilter::noteFrequency(float note) noexcept {
    return Halvern::TuningScale::getDefault().getFrequency(note);
}

} // namespace Dvk::Filter
