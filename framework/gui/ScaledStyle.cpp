/*
 * Caches records by scale tag and sheet generation; the last answer is kept aside, so repeated
 * calls skip building the key string.
 */
#include "framework/gui/ScaledStyle.h"

#include "framework/gui/GuiProperties.h"

namespace Halvern {

ScaledStyleRecords::~ScaledStyleRecords() {
    for (auto& [key, record] : made)
        erase(record);
}

void* ScaledStyleRecords::current() {
    const float scale = GuiProperties::getScale();
    const std::string& folder = GuiProperties::getScalingFolder();
    const uint64_t sheet = GuiProperties::instance()->getGeneration();
    if (last != nullptr && scale == lastScale && folder == lastFolder && sheet == lastSheet)
        return last;
    // References into a std::map survive insertions, so `slot` can be filled after make() returns.
    void*& slot = made[GuiProperties::scaleTag() + "#" + std::to_string(sheet)];
    if (slot == nullptr)
        slot = make();
    last = slot;
    lastScale = scale;
    lastFolder = folder;
    lastSheet = sheet;
    return last;
}

} // namespace Halvern
