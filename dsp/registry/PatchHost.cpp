/*
 * Runs one patch without an outside host: it allocates the channel buffers, connects them to the
 * stream manager and drives the patch block by block. Input goes from the input buffers through
 * the patch, which works in a separate set of buffers, and the stream manager delivers the result
 * to the outputs. For each block beginBlock comes first, then events, process and endBlock. An
 * observer on the patch and on each module grants their voice requests, so new parts have to get
 * one before they play.
 */
#include "dsp/registry/PatchHost.h"

#include "dsp/effects/pitch/Harmonizer.h"
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "dsp/instruments/epiano/ElectricPianoModel.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/miniclone/MiniClone.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

constexpr int kHostVoiceRequest = 4;

// Answers every voice request of the module it watches with a grant.
class HostVoiceGrant : public xrObserver {
public:
    // The answer goes back through the data pointer: the first four bytes are overwritten with 1,
    // despite the const. The sender must therefore point at writable storage. Other events and
    // payloads under four bytes are left alone.
    void notify(xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event == kHostVoiceRequest && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
        }
    }
};

} // namespace

std::size_t PatchHost::largestFactoryVoiceSize() noexcept {
    // Every factory type whose voices keep their state in the pool's payload.
    return std::max({Small::TestSynth::voiceBytes(), Small::FMSynth::voiceBytes(), Small::VocalCords::voiceBytes(),
                     Small::PhysicalModel::voiceBytes(), Sampler::voiceBytes(), SuperAnalog::voiceBytes(),
                     FM6::FM6::voiceBytes(), EPiano::ElectricPianoModel::voiceBytes(),
                     AnaloguePoly::AnaloguePoly::voiceBytes(), MiniClone::MiniClone::voiceBytes(),
                     Harmonizer::voiceBytes()});
}

// The layout is clamped to 0 to 8 channels, but at least two main outputs and one input buffer
// always exist. Layout 0 gives 2 + 2 * 3 = 8 output buffers and one input buffer; layout 6 gives
// 12 and 6. The patch is created last because it takes the addresses of the members set up before
// it.
PatchHost::PatchHost(float sampleRate, int blockSize, int layout, std::size_t voiceSize)
    : hostLayout(std::clamp(layout, 0, 8)),
      voiceManager(voiceSize != 0 ? voiceSize : largestFactoryVoiceSize(), kVoices) {
    stream.setSampleRate(sampleRate);
    stream.blockSize = std::max(blockSize, 1);
    stream.numInputs = hostLayout;
    const int mainChannels = std::max(2, hostLayout);
    stream.numOutputs = mainChannels;
    const auto frames = static_cast<std::size_t>(stream.blockSize);
    outputs.assign(static_cast<std::size_t>(mainChannels + 2 * kExtraPairs), std::vector<float>(frames, 0.0f));
    inputs.assign(static_cast<std::size_t>(std::max(hostLayout, 1)), std::vector<float>(frames, 0.0f));
    // The pointers stay valid only while the buffers are not resized, so they are collected after
    // the assign.
    for (auto& channel : outputs)
        outputPointers.push_back(channel.data());
    for (auto& channel : inputs)
        inputPointers.push_back(channel.data());
    work.assign(static_cast<std::size_t>(Q6StreamManager::kChannels), std::vector<float>(frames, 0.0f));
    for (auto& channel : work)
        workPointers.push_back(channel.data());
    patch = std::make_unique<Q6Patch>(this, &stream, &contentCache, &voiceManager, &streamManager);
    patch->setObserver(new HostVoiceGrant());
    prepare();
}

PatchHost::~PatchHost() {
    // The patch's parts give their voices back to the pool and their content to the cache.
    patch.reset();
}

void PatchHost::prepare() {
    streamManager.prepare(stream.blockSize, hostLayout);
    const int mainChannels = std::max(2, hostLayout);
    // With two main channels the extra pairs start at 2, 4 and 6, matching the buffers the
    // constructor allocated.
    for (int pair = 0; pair < kExtraPairs; ++pair)
        streamManager.setHostOutputPair(mainChannels + 2 * pair, true);
    patch->prepare(&stream);
}

bool PatchHost::addPart(int position, const char* typeName, const char* name) {
    if (!patch->insertPart(position, typeName, name))
        return false;
    if (xrDSP* module = patch->getPart(position))
        module->setObserver(new HostVoiceGrant());
    return true;
}

bool PatchHost::loadState(const void* data, int64_t size) {
    if (!patch->setState(data, size, false, false))
        return false;
    for (int i = 0; i < patch->getPartCount(); ++i)
        if (xrDSP* module = patch->getPart(i)) {
            // The observer is set before prepare, so a request raised while preparing is already
            // answered.
            module->setObserver(new HostVoiceGrant());
            module->prepare(&stream);
        }
    return true;
}

void PatchHost::beginBlock(int frames) noexcept {
    streamManager.beginBlock(inputPointers.data(), outputPointers.data(), frames, 0);
}

bool PatchHost::event(const void* bytes) noexcept {
    return patch->processEvent(bytes);
}

bool PatchHost::midi(const uint8_t* bytes, std::size_t size) noexcept {
    constexpr uint8_t kPrefix = 0x70;
    constexpr std::size_t kPrefixedSize = 6;
    constexpr std::size_t kMessageSize = 3;
    if (bytes == nullptr || size == 0)
        return false;
    // The patch reads a fixed number of bytes: a shorter message is padded, never read past.
    uint8_t message[kPrefixedSize] = {};
    if (bytes[0] == kPrefix) {
        if (size < kPrefixedSize)
            return false;
        std::memcpy(message, bytes, kPrefixedSize);
    } else {
        // Two bytes C0 05 become C0 05 00, and bytes after the third are ignored.
        std::memcpy(message, bytes, std::min(size, kMessageSize));
    }
    return patch->processEvent(message);
}

void PatchHost::process(int frames) noexcept {
    uint64_t flags = 0;
    patch->process(inputPointers.data(), workPointers.data(), frames, &flags, 0);
}

void PatchHost::endBlock(int frames) noexcept {
    streamManager.endBlock(frames, 0);
    stream.advance(frames);
}

void PatchHost::renderBlock(int frames) noexcept {
    // The buffers hold blockSize samples, so a larger count would run past them. beginBlock,
    // process and endBlock do not clamp when called directly.
    frames = std::clamp(frames, 0, stream.blockSize);
    beginBlock(frames);
    process(frames);
    endBlock(frames);
}

void PatchHost::idle() {
    patch->idle();
}

} // namespace Vantor::Q6Z
