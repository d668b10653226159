#pragma once
// Dvk::Sampler::RegionLoadCache: what one load of a multisample would otherwise ask its contents' file
// systems once per region, asked once per sample.
//
// The regions of a large map share few samples, and every region looks its sample's metadata up
// through its content (whether the content holds the path as written or under "samples/", which
// a confined folder file system answers with a resolution of the path, links included) and,
// streaming, opens the sample to build or join its preloaded head. At the budget of 100,000
// regions those file-system calls took nearly all of the load's time. Within one load the cache
// keeps:
// - the metadata found for each (content, sample path): the first region's answer serves the
//   others (SampleMetaData::getMetaDataForPath, which creates the entry for a missing file, so
//   a missing sample is looked for once as well);
// - the samples whose stream opened: a later region of such a sample takes the live head of its
//   (metadata, start frame) without opening the file again, and opens it only when no head
//   exists yet for its start.
// A file that appears, goes or changes while the load runs is seen as it was at its first
// region; the next load asks again.
//
// Threading: main thread, for the duration of one load (MultiSample::setState, loadSamples).

#include <map>
#include <set>
#include <string>
#include <utility>

namespace Dvk {
class SampleFileContent;
class SampleMetaData;
} // namespace Dvk

namespace Dvk::Sampler {

class RegionLoadCache {
public:
    // SampleMetaData::getMetaDataForPath(content, path, true), asked once per (content, path).
    SampleMetaData* metaData(const SampleFileContent* content, const std::string& path);

    bool streamOpened(const SampleMetaData* sample) const { return opened.count(sample) != 0; }
    void noteStreamOpened(const SampleMetaData* sample) { opened.insert(sample); }

private:
    std::map<std::pair<const SampleFileContent*, std::string>, SampleMetaData*> found;
    std::set<const SampleMetaData*> opened;
};

} // namespace Dvk::Sampler
