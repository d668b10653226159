/*
 * Copies the group value into the object's fixed buffer, cut to kMaxValueBytes and with its length
 * kept apart, so no terminator is stored.
 */
#include "engine/modules/midiplayers/MidiLayerGroupSource.h"

#include <algorithm>

namespace Dvk::Midi {

MidiLayerGroupSource::~MidiLayerGroupSource() = default;

void MidiLayerGroupSource::setGroupValue(std::string_view value) noexcept {
    length = std::min(value.size(), kMaxValueBytes);
    std::copy_n(value.data(), length, bytes.data());
}

} // namespace Dvk::Midi
