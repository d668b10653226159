#pragma once
// Halvern::SampleChannelProvider: one channel of an interleaved source, read as a source of
// its own. Sample i is the source's sample i x channel count + channel; indices at or past the
// source's length / channel count read 0. A channel count of 0 makes a source of one sample,
// the source's sample at the channel index. The source is not owned and may be null (then the
// provider is empty).
//
// Threading: main thread only, like every display source.

#include <cstdint>

#include "framework/core/SampleProvider.h"

namespace Halvern {

class SampleChannelProvider : public SampleProvider {
public:
    SampleChannelProvider() = default;
    SampleChannelProvider(SampleProvider* source, int32_t channelCount, int32_t channel = 0);

    // Points at a new source (null clears it) with the channel count it is read with; the
    // channel is kept when it is still within the count, else it becomes 0.
    void setSource(SampleProvider* newSource, int32_t count);
    SampleProvider* getSource() const { return source; }

    uint64_t getLength() override;
    float getSample(uint64_t index) override;
    void beginRead() override;
    void endRead() override;
    int32_t getNumChannels() override { return channelCount; }
    // Takes only channels within 0 .. count - 1; others leave the channel as it is.
    void setChannel(int32_t channel) override;
    int32_t getChannel() override { return channel; }
    void setPeakMode(int32_t mode) override;

private:
    SampleProvider* source = nullptr;
    int32_t channelCount = 1;
    int32_t channel = 0;
};

} // namespace Halvern
