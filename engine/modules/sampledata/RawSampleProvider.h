#pragma once
// A display and storage provider holding a whole sample of the data pack as interleaved
// floats, read through the pack's sample file; values are normalised by the sample's peak
// when its metadata asks for it.
//
// The provider reads through `RawSampleProvider::SampleSource`, the few operations of a
// sample file bound to its metadata that it needs; `SampleFileSource` adapts the engine's
// `SampleFile` to it, and the loaders that take a file system and a metadata object, or a
// content and a sample path, build one and call load(source).
//
// Threading: loaded by its owner before it is handed out, then only read (main thread).

#include "framework/core/SampleProvider.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleFile.h"

namespace Dvk {

class FileSystem;
class SampleFileContent;
class SampleMetaData;

class RawSampleProvider : public Halvern::SampleProvider {
public:
    // A sample file bound to its metadata.
    class SampleSource {
    public:
        virtual ~SampleSource();
        // The metadata's values (channels 0 when no metadata is bound).
        virtual int getNumChannels() const = 0;
        virtual uint32_t getNumFrames() const = 0;
        virtual bool getNormalize() const = 0;
        virtual float getPeak() const = 0;
        // Opens the sample's stream; false when it cannot be read.
        virtual bool openStream() = 0;
        // Reads the next frames as interleaved floats; returns the frames read.
        virtual uint32_t readFrames(float* output, uint32_t frames) = 0;
    };

    // A `SampleFile` bound to metadata, reading its frames in a file system (not owned; it must
    // outlive the source).
    class SampleFileSource : public SampleSource {
    public:
        SampleFileSource(FileSystem* fileSystem, const SampleMetaData* metaData);
        int getNumChannels() const override;
        // 0 for a negative frame count.
        uint32_t getNumFrames() const override;
        bool getNormalize() const override;
        float getPeak() const override;
        bool openStream() override;
        uint32_t readFrames(float* output, uint32_t frames) override;
        const SampleMetaData* getMetaData() const { return file.getMetaData(); }

    private:
        FileSystem* fileSystem;
        SampleFile file;
    };

    // More samples than this are never held (a damaged metadata object cannot make the
    // provider allocate without bound): 2^28 floats, 1 GiB, about 50 minutes of stereo audio
    // at 44.1 kHz.
    static constexpr uint64_t kMaxSamples = uint64_t(1) << 28;

    RawSampleProvider();

    // Binds the source, sizes the samples to channels x frames of its metadata, opens its
    // stream and reads every frame. Returns the frames read (0 for a null source, a source
    // without channels, a size over kMaxSamples, or a stream that cannot be opened).
    size_t load(std::unique_ptr<SampleSource> source);
    // The whole sample that `metaData` describes, read in the file system.
    size_t load(FileSystem* fileSystem, const SampleMetaData* metaData);
    // The sample at `samplePath` of the content (its metadata looked up as sample files do),
    // read in the content's file system. 0 for an empty path or when no metadata is found.
    size_t load(const SampleFileContent* content, const std::string& samplePath);

    size_t getNumSamples() const { return count; }
    // The bound metadata's channel count; 0 without one.
    int getNumChannels() const;
    // The display's channel count: the sample's, so displays show one band per channel.
    int32_t getNumChannels() override { return static_cast<const RawSampleProvider*>(this)->getNumChannels(); }
    const SampleSource* getSource() const { return source.get(); }
    // The metadata bound by the file-system loaders; null otherwise.
    const SampleMetaData* getMetaData() const;

    uint64_t getLength() override { return count; }
    // 0 past the samples; samples[index] / peak when the metadata asks for normalisation and
    // its peak is not 0, else samples[index].
    float getSample(uint64_t index) override;

private:
    std::unique_ptr<SampleSource> source;
    std::vector<float> samples;
    size_t count = 0;
};

} // namespace Dvk
