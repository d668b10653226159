#pragma once
// A display and storage provider holding a whole ".wav" or ".flac" file as interleaved floats,
// the file type chosen by the path's extension.
//
// Threading: loaded by its owner before it is handed out, then only read (main thread).

#include "framework/core/SampleProvider.h"

#include <cstddef>
#include <string>
#include <vector>

namespace Dvk {

class AutodetectSampleProvider : public Halvern::SampleProvider {
public:
    // Empty: no samples, no channels.
    AutodetectSampleProvider();
    // Empty, then load(path).
    explicit AutodetectSampleProvider(const std::string& path);

    // Loads the file when its extension is exactly ".wav", ".WAV", ".flac" or ".FLAC" (other
    // spellings load nothing). A file that cannot be read leaves the provider empty.
    void load(const std::string& path);

    // Channels x frames.
    size_t getNumSamples() const { return count; }
    int getNumChannels() const { return channels; }
    // The display's channel count: the file's, so displays show one band per channel.
    int32_t getNumChannels() override { return channels; }
    const std::vector<float>& getSamples() const { return samples; }

    uint64_t getLength() override { return count; }
    // samples[index]; 0 outside the samples.
    float getSample(uint64_t index) override;

private:
    bool loadWav(const std::string& path);
    bool loadFlac(const std::string& path);
    void clear();

    std::vector<float> samples;
    size_t count = 0;
    int channels = 0;
};

} // namespace Dvk
