// The region's sample: path and content, metadata, loading for memory and streaming voices.
#include "engine/modules/sampler/Region.h"

#include <utility>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampler/RegionLoadCache.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"

namespace Dvk::Sampler {

namespace {

// "<" + name + ">:" is seven characters in front of the path.
constexpr size_t kRegionSamplesPrefixLength = 7;
constexpr size_t kContentNameLength = 4;

// The content named `name` in the project, else its first content; none without either.
SampleFileContent* contentNamed(const ProjectServices* project, const std::string& name) {
    if (project == nullptr)
        return nullptr;
    const std::vector<SampleFileContent*>& contents = project->getSampleContents();
    if (SampleFileContent* named = SampleFileContent::findByName(contents, name))
        return named;
    return contents.empty() ? nullptr : contents.front();
}

// The metadata of `path` in `content`: through the load's cache when one runs.
SampleMetaData* metaDataOf(SampleFileContent* content, const std::string& path, RegionLoadCache* cache) {
    return cache != nullptr ? cache->metaData(content, path) : SampleMetaData::getMetaDataForPath(content, path, true);
}

} // namespace

void Region::setSamplePath(const std::string& path, const ProjectServices* project) {
    samplePath = path;
    if (!path.empty() && path[0] == '<') {
        expansionName = path.substr(1, kContentNameLength);
        samplePath = path.size() > kRegionSamplesPrefixLength ? path.substr(kRegionSamplesPrefixLength) : std::string();
        expansion = contentNamed(project, expansionName);
    }
    if (!path.empty())
        needsReload = true;
    if (project != nullptr)
        metaData = samplePath.empty() ? nullptr : SampleMetaData::getMetaDataForPath(expansion, samplePath, true);
}

void Region::resolve(const ProjectServices* project, RegionLoadCache* cache) {
    expansion = contentNamed(project, expansionName);
    // A region without a sample has no metadata to look up.
    metaData = samplePath.empty() ? nullptr : metaDataOf(expansion, samplePath, cache);
}

void Region::loadSample(const ProjectServices* project, Engine* engine, bool memoryMode, RegionLoadCache* cache) {
    if (samplePath.empty())
        return;
    if (expansion != nullptr) {
        SampleFile file(metaDataOf(expansion, samplePath, cache));
        SampleMetaData* fileMetaData = file.getMetaData();
        FileSystem* fileSystem = expansion->getContentFileSystem();
        if (fileMetaData != nullptr) {
            if (metaData == nullptr)
                metaData = fileMetaData;
            if (memoryMode) {
                const bool background = project != nullptr && project->getLoadSamplesInBackground();
                setSampleData(InMemorySampleDataRegistry::getSampleData(fileMetaData, fileSystem, false,
                                                                         background ? engine : nullptr));
            }
            if (start == 0 && end == 0 && fileMetaData->frames > 0) {
                end = fileMetaData->frames;
                modified = true;
                if (reverse)
                    needsReload = true;
            }
            if (!memoryMode && fileSystem != nullptr) {
                // A sample another region of the same load opened already: its live head for
                // this start serves without opening the file again.
                SamplePreloader::Ptr head;
                if (cache != nullptr && cache->streamOpened(fileMetaData))
                    head = SamplePreloader::getInstance().findPreloadedData(fileMetaData, getPreloadStart());
                if (head) {
                    setPreloadedHead(std::move(head));
                } else if (file.openStream(fileSystem)) {
                    if (cache != nullptr)
                        cache->noteStreamOpened(fileMetaData);
                    setPreloadedHead(SamplePreloader::getInstance().getPreloadedData(file, getPreloadStart()));
                    file.close();
                }
            }
        }
    }
    needsReload = false;
}

bool Region::saveMetaData() {
    if (metaData == nullptr || expansion == nullptr || expansion->getContentFileSystem() == nullptr)
        return false;
    return metaData->saveToExpansion(expansion->getContentFileSystem());
}

} // namespace Dvk::Sampler
