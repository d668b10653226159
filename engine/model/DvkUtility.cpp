/*
 * Sets the processing level once the DvkPlugin base has been built.
 */
#include "engine/model/DvkUtility.h"

namespace Dvk {

DvkUtility::DvkUtility(InstrumentServices* instrument, const std::string& uid) : DvkPlugin(instrument, uid) {
    setProcessingLevelRaw(1);
}

DvkUtility::~DvkUtility() = default;

} // namespace Dvk
