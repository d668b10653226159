/*
 * Holds one sample as raw floats, filled in a single pass from a replaceable source, and serves
 * single values from it. A load drops the previous source and buffer, sizes the new buffer from
 * the source's channel and frame counts, and only then opens the stream and reads. The source is
 * kept afterwards because getSample asks it for the normalize setting and the peak.
 */
#include "engine/modules/sampledata/RawSampleProvider.h"

#include <new>

#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"

namespace Dvk {

RawSampleProvider::SampleSource::~SampleSource() = default;

// The sample file only reads through the metadata; it never changes it.
RawSampleProvider::SampleFileSource::SampleFileSource(FileSystem* fs, const SampleMetaData* metaData)
    : fileSystem(fs), file(const_cast<SampleMetaData*>(metaData)) {}

// A channel count above the limit is reported as 0, which makes load stop before it sizes a
// buffer.
int RawSampleProvider::SampleFileSource::getNumChannels() const {
    const SampleMetaData* meta = file.getMetaData();
    return meta != nullptr && meta->channels <= SampleMetaData::kMaxChannels ? static_cast<int>(meta->channels) : 0;
}

uint32_t RawSampleProvider::SampleFileSource::getNumFrames() const {
    const SampleMetaData* meta = file.getMetaData();
    return meta != nullptr && meta->frames > 0 ? static_cast<uint32_t>(meta->frames) : 0;
}

bool RawSampleProvider::SampleFileSource::getNormalize() const {
    const SampleMetaData* meta = file.getMetaData();
    return meta != nullptr && meta->normalize;
}

float RawSampleProvider::SampleFileSource::getPeak() const {
    const SampleMetaData* meta = file.getMetaData();
    return meta != nullptr ? meta->peak : 0.0f;
}

bool RawSampleProvider::SampleFileSource::openStream() {
    return file.openStream(fileSystem);
}

uint32_t RawSampleProvider::SampleFileSource::readFrames(float* output, uint32_t frames) {
    const int64_t got = file.readFrames(output, frames);
    // A negative result must become 0 before the conversion: -1 would turn into 4294967295, and
    // load would report a full read.
    return got > 0 ? static_cast<uint32_t>(got) : 0;
}

RawSampleProvider::RawSampleProvider() = default;

// Returns the frames read, whereas count holds values (channels x frames): 2 channels of 100
// frames give a count of 200 and a return of at most 100.
size_t RawSampleProvider::load(std::unique_ptr<SampleSource> newSource) {
    source = std::move(newSource);
    samples.clear();
    count = 0;
    if (!source)
        return 0;
    const int channels = source->getNumChannels();
    const uint32_t frames = source->getNumFrames();
    if (channels <= 0)
        return 0;
    const uint64_t wanted = uint64_t(channels) * frames; // cannot overflow: 31 + 32 bits
    if (wanted > kMaxSamples)
        return 0;
    try {
        samples.assign(static_cast<size_t>(wanted), 0.0f);
    } catch (const std::bad_alloc&) {
        samples.clear();
        return 0;
    }
    // Set before the stream opens, so a source that fails to open returns 0 but leaves a
    // full-length buffer of zeros.
    count = samples.size();
    if (!source->openStream())
        return 0;
    // A source that reads less than asked leaves the rest at 0.
    const uint32_t got = source->readFrames(samples.data(), frames);
    return got < frames ? got : frames;
}

size_t RawSampleProvider::load(FileSystem* fileSystem, const SampleMetaData* metaData) {
    return load(std::make_unique<SampleFileSource>(fileSystem, metaData));
}

size_t RawSampleProvider::load(const SampleFileContent* content, const std::string& samplePath) {
    const SampleMetaData* metaData =
        samplePath.empty() ? nullptr : SampleMetaData::getMetaDataForPath(content, samplePath, true);
    if (metaData == nullptr) {
        // Loading an empty source clears the provider, so the previous sample does not remain
        // readable after a path without metadata.
        load(std::unique_ptr<SampleSource>());
        return 0;
    }
    return load(std::make_unique<SampleFileSource>(content != nullptr ? content->getContentFileSystem() : nullptr,
                                                   metaData));
}

const SampleMetaData* RawSampleProvider::getMetaData() const {
    // Gives null both without a source and for a source of another kind, which has no metadata to
    // offer.
    const auto* fileSource = dynamic_cast<const SampleFileSource*>(source.get());
    return fileSource != nullptr ? fileSource->getMetaData() : nullptr;
}

int RawSampleProvider::getNumChannels() const {
    return source ? source->getNumChannels() : 0;
}

float RawSampleProvider::getSample(uint64_t index) {
    if (index >= count)
        return 0.0f;
    const float v = samples[static_cast<size_t>(index)];
    // Normalization is applied on reading and the buffer stays raw, so the source's current
    // setting and peak count at each call. A stored 0.25 with peak 0.5 reads as 0.5; a peak of 0
    // leaves the value as it is.
    if (source && source->getNormalize()) {
        const float peak = source->getPeak();
        if (peak != 0.0f)
            return v / peak;
    }
    return v;
}

} // namespace Dvk
