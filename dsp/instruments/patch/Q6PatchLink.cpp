/*
 * Asks a parent for its 'Q6pp' property and casts the answer straight back to a patch pointer,
 * giving null for no parent or an empty answer.
 */
#include "dsp/instruments/patch/Q6PatchLink.h"

namespace Vantor::Q6Z {

Q6StreamManager::~Q6StreamManager() = default;

Q6Patch::~Q6Patch() = default;

Q6Patch* getOwningPatch(xrDSP_Parent* parent) {
    if (parent == nullptr)
        return nullptr;
    int64_t size = 0;
    const void* data = parent->getProperty(static_cast<uint64_t>(fourCharCode("Q6pp")), size);
    if (data == nullptr || size <= 0)
        return nullptr;
    return const_cast<Q6Patch*>(static_cast<const Q6Patch*>(data));
}

} // namespace Vantor::Q6Z
