/*
 * Hands out the channel pointers that patches add their audio into, and maps the library's eight
 * channel positions onto the host's outputs. prepare sizes the buffers and fixes the layout; then,
 * for each block, beginBlock clears the host outputs and points the streams at them, the getters
 * give out channels and record the widest request, and endBlock folds centre and LFE without a
 * host output into left and right. Those recorded counts decide what endBlock folds, so writers
 * have to ask for their stream again in every block.
 */
#include "dsp/parts/patch/Q6StreamManager.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

constexpr int kStreamScratch = -1; // the stream's own centre or LFE buffer
constexpr int kStreamSilence = -1; // the silence buffer

// Host output index of each library channel of the main stream, by main channel count 2..8.
constexpr int kStreamMainOutputMap[7][Q6StreamManager::kChannels] = {
    {0, 1, 0, 1, kStreamScratch, kStreamScratch, 0, 1}, // 2
    {0, 2, 0, 2, 1, kStreamScratch, 0, 2},              // 3
    {0, 1, 2, 3, kStreamScratch, kStreamScratch, 0, 1}, // 4
    {0, 2, 3, 4, 1, kStreamScratch, 0, 2},              // 5
    {0, 2, 3, 4, 1, 5, 0, 2},                           // 6
    {0, 4, 5, 6, 2, kStreamScratch, 1, 3},              // 7
    {0, 4, 5, 6, 2, 7, 1, 3},                           // 8
};

// Host input index of each library channel, and how many are reported, by host layout 0..8.
struct StreamInputMap {
    int count;
    int channels[Q6StreamManager::kChannels];
};
// The count reaches up to the last library position in use, so it can exceed the host's own
// channels: layout 3 reports five, with the centre from host input 1 at position 4 and silence for
// both surrounds.
constexpr StreamInputMap kStreamInputMap[9] = {
    {0, {}},
    {1, {0}},
    {2, {0, 1}},
    {5, {0, 2, kStreamSilence, kStreamSilence, 1}},
    {4, {0, 1, 2, 3}},
    {5, {0, 2, 3, 4, 1}},
    {6, {0, 2, 3, 4, 1, 5}},
    {7, {0, 4, 5, 6, 2, kStreamSilence, 1, 3}},
    {8, {0, 4, 5, 6, 2, 7, 1, 3}},
};

constexpr int kStreamCentre = 4;
constexpr int kStreamLfe = 5;

void clearStreamSamples(float* samples, int frames, int offset) noexcept {
    if (samples != nullptr && frames > 0)
        std::memset(samples + offset, 0, static_cast<std::size_t>(frames) * sizeof(float));
}

} // namespace

// Either way the buffer ends up silent, since make_unique zeroes a new array. A changed size moves
// the samples, so pointers taken earlier have to be fetched again, as Q6StreamManager::prepare
// does.
void Q6StreamManager::SampleBuffer::prepare(int frames) {
    const auto wanted = static_cast<std::size_t>(std::max(frames, 0));
    if (wanted != size) {
        samples = wanted > 0 ? std::make_unique<float[]>(wanted) : nullptr;
        size = wanted;
    } else if (size > 0) {
        std::memset(samples.get(), 0, size * sizeof(float));
    }
}

Q6StreamManager::Q6StreamManager() noexcept {
    mainChannels = 0;
    // Stream 0 keeps this for good: setHostOutputPair works out stream numbers from 1 upwards.
    outputStreams[0].hasHostPair = true;
}

Q6StreamManager::~Q6StreamManager() = default;

void Q6StreamManager::prepare(int blockSize, int layout) {
    hostLayout = std::clamp(layout, 0, 8);
    // Layouts 0 and 1 still get two main outputs, so the main stream has a left and a right to
    // write to.
    mainChannels = std::max(2, hostLayout);
    surround = hostLayout > 2;
    for (SendBus& bus : sendBuses) {
        for (int c = 0; c < kChannels; ++c) {
            bus.buffers[c].prepare(blockSize);
            bus.channels[c] = bus.buffers[c].data();
        }
        bus.maxChannels = 0;
    }
    for (MixBus& bus : mixBuses)
        for (int c = 0; c < kChannels; ++c) {
            bus.buffers[c].prepare(blockSize);
            bus.channels[c] = bus.buffers[c].data();
        }
    for (OutputStream& out : outputStreams) {
        out.scratch[0].prepare(blockSize);
        out.scratch[1].prepare(blockSize);
        out.channels[kStreamCentre] = out.scratch[0].data();
        out.channels[kStreamLfe] = out.scratch[1].data();
        out.usedChannels = 0;
    }
    silence.prepare(blockSize);
    mainMixChannels = 0;
}

// Relies on mainChannels, so prepare has to run first. With six main channels, host outputs 6 and
// 7 belong to stream 1 and output 8 to stream 2; either channel of a pair switches the whole pair.
void Q6StreamManager::setHostOutputPair(int channel, bool enabled) noexcept {
    if (channel < mainChannels)
        return;
    const int stream = (channel - mainChannels) / 2 + 1;
    // Host outputs past the last stream's pair have no stream to feed.
    if (stream >= kStreams)
        return;
    outputStreams[stream].hasHostPair = enabled;
}

bool Q6StreamManager::hasHostPair(int stream) const noexcept {
    return stream >= 0 && stream < kStreams && outputStreams[stream].hasHostPair;
}

void Q6StreamManager::beginBlock(float** inputs, float** hostOutputs, int frames, int offset) noexcept {
    if (hostOutputs != nullptr)
        for (int c = 0; c < mainChannels; ++c)
            clearStreamSamples(hostOutputs[c], frames, offset);
    hostInputs = inputs;
    // Only the counts restart here; the samples in the send buses are left as they are.
    for (SendBus& bus : sendBuses)
        bus.maxChannels = 0;
    mainMixChannels = 0;
    for (int k = 1; k < kStreams; ++k) {
        OutputStream& out = outputStreams[k];
        out.usedChannels = 0;
        if (!out.hasHostPair || hostOutputs == nullptr)
            continue;
        // The inverse of the numbering in setHostOutputPair: with six main channels stream 2
        // starts at host output 8.
        const int p = mainChannels + 2 * (k - 1);
        float* left = hostOutputs[p];
        float* right = hostOutputs[p + 1];
        // Surround and Lc/Rc positions share the pair's two pointers, so a wide source sums into
        // stereo. This works because writers add to the buffers, which are cleared once below.
        out.channels[0] = out.channels[2] = out.channels[6] = left;
        out.channels[1] = out.channels[3] = out.channels[7] = right;
        // Set again in each block because getOutputStream may have overwritten all eight pointers
        // with the main stream's when this stream fell back.
        out.channels[kStreamCentre] = out.scratch[0].data();
        out.channels[kStreamLfe] = out.scratch[1].data();
        clearStreamSamples(left, frames, offset);
        clearStreamSamples(right, frames, offset);
    }
    beginMainStream(hostOutputs);
}

void Q6StreamManager::beginMainStream(float** hostOutputs) noexcept {
    OutputStream& main = outputStreams[0];
    main.channels[kStreamCentre] = main.scratch[0].data();
    main.channels[kStreamLfe] = main.scratch[1].data();
    if (hostOutputs == nullptr) {
        main.usedChannels = 0;
        return;
    }
    // A surround main stream counts all its channels as used from the start, while a stereo one
    // starts at 2 and grows with the requests. Positions the map marks as scratch keep the buffers
    // set above.
    if (surround) {
        main.usedChannels = mainChannels;
        const int* map = kStreamMainOutputMap[mainChannels - 2];
        for (int c = 0; c < kChannels; ++c)
            if (map[c] != kStreamScratch)
                main.channels[c] = hostOutputs[map[c]];
        return;
    }
    main.usedChannels = 2;
    main.channels[0] = main.channels[2] = main.channels[6] = hostOutputs[0];
    main.channels[1] = main.channels[3] = main.channels[7] = hostOutputs[1];
}

void Q6StreamManager::foldInto(float* left, float* right, float* source, float gain, int frames, int offset) noexcept {
    float* s = source + offset;
    float* l = left + offset;
    float* r = right + offset;
    for (int i = 0; i < frames; ++i) {
        const float v = gain * s[i];
        l[i] += v;
        r[i] += v;
        // Emptying the source is what makes the scratch buffers silent for the next block, as
        // beginBlock does not clear them.
        s[i] = 0.0f;
    }
}

void Q6StreamManager::endBlock(int frames, int offset) noexcept {
    if (frames <= 0)
        return;
    OutputStream& main = outputStreams[0];
    if (main.channels[0] != nullptr && main.channels[1] != nullptr) {
        float* centre = main.scratch[0].data();
        float* lfe = main.scratch[1].data();
        if (surround) {
            // The pointer still being the scratch buffer means that this layout has no LFE output.
            // Of the surround layouts only 4 lacks a centre, hence the separate test below.
            if (main.channels[kStreamLfe] == lfe)
                foldInto(main.channels[0], main.channels[1], lfe, kLfeFold, frames, offset);
            if (hostLayout == 4)
                foldInto(main.channels[0], main.channels[1], centre, kCentreFold, frames, offset);
        } else {
            // On a stereo host this is the widest request of the block: a six-channel patch gets
            // both centre and LFE folded, a stereo patch neither.
            if (main.usedChannels >= 4)
                foldInto(main.channels[0], main.channels[1], centre, kCentreFold, frames, offset);
            if (main.usedChannels >= 6)
                foldInto(main.channels[0], main.channels[1], lfe, kLfeFold, frames, offset);
        }
    }
    // Every other stream wrote into the main stream's channels in this case, and those are folded
    // already.
    if (routeAllToMain)
        return;
    for (int k = 1; k < kStreams; ++k) {
        OutputStream& out = outputStreams[k];
        // A stream that fell back to the main stream shares its channels; the main stream folds.
        if (!out.hasHostPair || out.channels[0] == main.channels[0])
            continue;
        if (out.usedChannels >= 4)
            foldInto(out.channels[0], out.channels[1], out.scratch[0].data(), kCentreFold, frames, offset);
        if (out.usedChannels >= 6)
            foldInto(out.channels[0], out.channels[1], out.scratch[1].data(), kLfeFold, frames, offset);
    }
}

float** Q6StreamManager::getOutputStream(int stream, int channels) noexcept {
    // Callers keep streams below 32; a larger number is heard on the main stream rather than
    // read past the streams.
    if (stream < 0 || stream >= kStreams)
        stream = 0;
    // With the main mix on, writers to stream 0 get the third mix bus instead. Streams that fall
    // back below still go straight to the main stream's channels.
    if (stream == 0 && mainMixEnabled) {
        mainMixChannels = std::max(mainMixChannels, channels);
        return mixBuses[2].channels;
    }
    OutputStream& out = outputStreams[stream];
    OutputStream& main = outputStreams[0];
    const bool fallsBack = stream != 0 && (!out.hasHostPair || routeAllToMain);
    // A count of 0 marks the first request of the block, so the pointers are copied once, after
    // beginBlock has set the main stream's.
    if (fallsBack && out.usedChannels == 0)
        std::copy(std::begin(main.channels), std::end(main.channels), std::begin(out.channels));
    out.usedChannels = std::max(out.usedChannels, channels);
    // Centre and LFE written through a stream that fell back land in the main stream's scratch
    // buffers: the main stream's count rises too, so that endBlock folds them and they are heard.
    if (fallsBack)
        main.usedChannels = std::max(main.usedChannels, channels);
    return out.channels;
}

// Unlike getOutputStream, a number out of range gives null here rather than the main stream.
float** Q6StreamManager::getBusBuffers(int bus, int channels) noexcept {
    if (bus < 0 || bus >= kStreams)
        return nullptr;
    return getOutputStream(bus, channels);
}

float** Q6StreamManager::getSendBus(int bus, int channels) noexcept {
    if (bus < 0 || bus >= kSendBuses)
        return nullptr;
    sendBuses[bus].maxChannels = std::max(sendBuses[bus].maxChannels, channels);
    return sendBuses[bus].channels;
}

float** Q6StreamManager::getMixBus(int bus) noexcept {
    if (bus < 0 || bus >= kMixBuses)
        return nullptr;
    return mixBuses[bus].channels;
}

// Uses the inputs kept by beginBlock and refills one shared array, so a later call overwrites what
// an earlier one returned. The pointers start at the beginning of the host buffers, with no block
// offset added.
float** Q6StreamManager::getInputChannels(int& count) noexcept {
    if (hostLayout == 0 || hostInputs == nullptr) {
        count = 0;
        return nullptr;
    }
    const StreamInputMap& map = kStreamInputMap[hostLayout];
    for (int c = 0; c < kChannels; ++c) {
        // Positions past the count get the silence buffer too, so all eight entries are set. That
        // buffer is zeroed only in prepare, so callers must not write to it.
        const bool present = c < map.count && map.channels[c] != kStreamSilence;
        inputChannels[c] = present ? hostInputs[map.channels[c]] : silence.data();
    }
    count = map.count;
    return inputChannels;
}

// Gives the widest request so far in this block, except that a surround main stream starts at its
// full channel count.
int Q6StreamManager::getOutputStreamChannels(int stream) const noexcept {
    return stream >= 0 && stream < kStreams ? outputStreams[stream].usedChannels : 0;
}

int Q6StreamManager::getSendBusChannels(int bus) const noexcept {
    return bus >= 0 && bus < kSendBuses ? sendBuses[bus].maxChannels : 0;
}

} // namespace Vantor::Q6Z
