/*
 * Looks up a sample's metadata once per pair of content and path and keeps the answer, a null one
 * included, so later calls skip the lookup.
 */
#include "engine/modules/sampler/RegionLoadCache.h"

#include "engine/modules/sampledata/SampleMetaData.h"

namespace Dvk::Sampler {

SampleMetaData* RegionLoadCache::metaData(const SampleFileContent* content, const std::string& path) {
    const auto key = std::make_pair(content, path);
    const auto known = found.find(key);
    if (known != found.end())
        return known->second;
    SampleMetaData* answer = SampleMetaData::getMetaDataForPath(content, path, true);
    found.emplace(key, answer);
    return answer;
}

} // namespace Dvk::Sampler
