/*
 * Runs the sending side of links: records come from a pool the source only borrows, and both
 * teardown loops drop the list head until none remains.
 */
#include "framework/core/ModulationSource.h"

namespace Halvern {

ModulationSource::ModulationSource(ModulationLinkPool* pool) noexcept : linkPool(pool) {}

ModulationSource::~ModulationSource() {
    // Ends only because each call moves firstLink on; false leaves the targets uncalled.
    while (firstLink != nullptr)
        firstLink->unlink(false);
}

ModulationLink* ModulationSource::acquireLink() {
    return linkPool != nullptr ? linkPool->take() : nullptr;
}

void ModulationSource::removeAllLinks() noexcept {
    while (firstLink != nullptr)
        firstLink->disconnect();
}

ModulationLink* ModulationSource::findLinkBySerial(int64_t serial) const noexcept {
    for (ModulationLink* link = firstLink; link != nullptr; link = link->nextInSource) {
        if (link->model && link->model->serial == serial)
            return link;
    }
    return nullptr;
}

} // namespace Halvern
