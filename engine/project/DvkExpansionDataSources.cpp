/*
 * Hands out the count and the entries of an expansion's sample and multisample lists, and has the
 * expansion scan for a list that has not been made yet. Each method checks for the list itself, so
 * count and text can be asked in any order.
 */
#include "engine/project/DvkExpansionDataSources.h"

#include <fmt/format.h>

#include <cstdint>
#include <stdexcept>

namespace Dvk {

namespace {

const std::string& entryAt(const std::vector<std::string>& list, uint64_t index, const char* what) {
    // Compared at full 64-bit width before the cast below, so a huge index cannot wrap to a valid
    // one where size_t is narrower.
    if (index >= list.size())
        throw std::out_of_range(fmt::format("{} index {} out of range (count {})", what, index, list.size()));
    return list[static_cast<size_t>(index)];
}

int32_t expansionDataSourcesCountOf(const std::vector<std::string>& list) {
    // A longer list is reported as INT32_MAX entries instead of a negative count.
    return list.size() > static_cast<size_t>(INT32_MAX) ? INT32_MAX : static_cast<int32_t>(list.size());
}

} // namespace

int32_t DvkExpansion::SamplesDataSource::getCount() {
    if (!expansion->areSamplesListed())
        expansion->scanContent(false, false, true);
    return expansionDataSourcesCountOf(expansion->getSamples());
}

const std::string& DvkExpansion::SamplesDataSource::getText(uint64_t index) {
    if (!expansion->areSamplesListed())
        expansion->scanContent(false, false, true);
    return entryAt(expansion->getSamples(), index, "sample");
}

int32_t DvkExpansion::MultiSamplesDataSource::getCount() {
    // Only the multisample flag is set, so the sample list is left for its own source to request.
    if (!expansion->areMultisamplesListed())
        expansion->scanContent(false, true, false);
    return expansionDataSourcesCountOf(expansion->getMultisamples());
}

const std::string& DvkExpansion::MultiSamplesDataSource::getText(uint64_t index) {
    if (!expansion->areMultisamplesListed())
        expansion->scanContent(false, true, false);
    return entryAt(expansion->getMultisamples(), index, "multisample");
}

} // namespace Dvk
