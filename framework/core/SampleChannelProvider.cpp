/*
 * Turns a frame index into an index in interleaved samples. The setters keep the channel inside
 * any nonzero count, and the reads rely on that without checking it again.
 */
#include "framework/core/SampleChannelProvider.h"

namespace Halvern {

SampleChannelProvider::SampleChannelProvider(SampleProvider* src, int32_t count, int32_t ch) {
    setSource(src, count);
    // Must follow setSource, because the channel is checked against the count stored there.
    setChannel(ch);
}

void SampleChannelProvider::setSource(SampleProvider* newSource, int32_t count) {
    source = newSource;
    // A negative count names no layout; read such a source as one channel.
    channelCount = count < 0 ? 1 : count;
    // A count of 0 also lands here, so the one-sample form reads channel 0.
    if (channel >= channelCount)
        channel = 0;
    if (source)
        source->setPeakMode(peakMode);
}

uint64_t SampleChannelProvider::getLength() {
    if (!source)
        return 0;
    if (channelCount == 0)
        return 1;
    return source->getLength() / static_cast<uint64_t>(channelCount);
}

float SampleChannelProvider::getSample(uint64_t index) {
    if (!source)
        return 0.0f;
    if (channelCount == 0)
        return index == 0 ? source->getSample(static_cast<uint64_t>(channel)) : 0.0f;
    const auto count = static_cast<uint64_t>(channelCount);
    // Dividing the length keeps the product below from wrapping: 7 samples in 2 channels give 3
    // frames, and index 2 on channel 1 reads sample 5.
    if (index >= source->getLength() / count)
        return 0.0f;
    return source->getSample(index * count + static_cast<uint64_t>(channel));
}

void SampleChannelProvider::beginRead() {
    if (source)
        source->beginRead();
}

void SampleChannelProvider::endRead() {
    if (source)
        source->endRead();
}

void SampleChannelProvider::setChannel(int32_t c) {
    if (c >= 0 && c < channelCount)
        channel = c;
}

void SampleChannelProvider::setPeakMode(int32_t mode) {
    SampleProvider::setPeakMode(mode);
    if (source)
        source->setPeakMode(mode);
}

} // namespace Halvern
