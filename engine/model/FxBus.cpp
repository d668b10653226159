/*
 * Carries audio from send effects through a serial effect chain, one slice at a time. preRender
 * opens a slice by filling the bus buffer with owed or zero frames and clearing renderedSlice;
 * getSendTarget then picks a buffer by that flag, and BusVoice::render processes the bus buffer
 * and sets the flag. The counters owedFrames and sliceFrames tie one slice to the next, so
 * preRender has to run once per slice, ahead of the sends and the voice.
 */
#include "engine/model/FxBus.h"

#include <algorithm>

#include "framework/core/VoiceManager.h"

namespace Dvk {

EffectsBus::EffectsBus(InstrumentServices* instrument, const std::string& uid) : ParallelEffectChain(instrument, uid) {}

EffectsBus::~EffectsBus() = default;

void EffectsBus::start() {
    ParallelEffectChain::start();
    sizeBusBuffer(0);
}

void EffectsBus::setBlockSize(int32_t frames) {
    ParallelEffectChain::setBlockSize(frames);
    sizeBusBuffer(frames);
}

// The current size takes part in the maximum, so the buffers grow but never shrink: with a control
// block of 64 and scratch buffers of 512 the size is 512, and a later call with 256 keeps it.
void EffectsBus::sizeBusBuffer(int32_t frames) {
    // The instrument renders slices as long as its scratch buffers (the host's largest block),
    // not only one control block: the bus holds a whole slice.
    const Halvern::IBlockSizeBuffers* scratch = getScratchBuffers();
    const int32_t size = std::max({getControlBlockSize(), frames, scratch != nullptr ? scratch->getBlockSize() : 0,
                                   busBuffer.getBlockSize(), 1});
    if (size != busBuffer.getBlockSize()) {
        busBuffer.setBlockSize(size);
        // Forgetting the zeroed lengths makes the loop at the end clear the resized buffer.
        zeroedLength[0] = zeroedLength[1] = 0;
    }
    if (size != laterBuffer.getBlockSize()) {
        // Sized on the main thread with processing held: what was owed is dropped.
        laterBuffer.setBlockSize(size);
        for (int32_t c = 0; c < 2; ++c)
            std::fill(laterBuffer.getChannel(c), laterBuffer.getChannel(c) + size, 0.0f);
        owedFrames = sliceFrames = 0;
        laterUsed = false;
    }
    for (int32_t c = 0; c < 2; ++c)
        if (zeroedLength[c] < size) {
            std::fill(busBuffer.getChannel(c), busBuffer.getChannel(c) + size, 0.0f);
            zeroedLength[c] = size;
        }
}

std::unique_ptr<Halvern::IVoiceManager> EffectsBus::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<BusVoice>>(this, getNumOutputs(), voices);
}

// Keeping the level above 0 is what makes createVoiceManager choose a single voice.
void EffectsBus::setProcessingLevelRaw(uint8_t level) {
    ParallelEffectChain::setProcessingLevelRaw(level == 0 ? 1 : level);
}

void EffectsBus::preRender(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/, int32_t count) noexcept {
    markNotZeroed();
    const int32_t size = std::min(busBuffer.getBlockSize(), laterBuffer.getBlockSize());
    const int32_t frames = std::clamp(count, 0, size);
    // The slice that ended is owed to the ones that follow (what sends after the bus added to
    // it, zeros otherwise); this slice takes the first of the owed frames.
    owedFrames = std::clamp(owedFrames + sliceFrames, 0, size);
    // Example with a size of 512: after a slice of 512, a slice of 128 finds 512 frames owed,
    // takes 128 and leaves 384. Late sends then write from index 384, and the next slice finds 384
    // + 128 = 512 owed, so the sum stays within the buffer.
    const int32_t taken = std::min(frames, owedFrames);
    for (int32_t c = 0; c < 2; ++c) {
        float* channel = busBuffer.getChannel(c);
        float* later = laterBuffer.getChannel(c);
        if (channel == nullptr || later == nullptr)
            continue;
        if (laterUsed) {
            std::copy(later, later + taken, channel);
            std::fill(channel + taken, channel + frames, 0.0f);
            std::copy(later + taken, later + owedFrames, later);
            // The vacated tail must be zero, because late sends add to what is there.
            std::fill(later + (owedFrames - taken), later + owedFrames, 0.0f);
        } else {
            std::fill(channel, channel + frames, 0.0f);
        }
        // Owed audio may now be in the channel, so it counts as zeroed only when the later buffer
        // was unused.
        zeroedLength[c] = laterUsed ? 0 : frames;
    }
    owedFrames -= taken;
    if (owedFrames == 0)
        laterUsed = false;
    sliceFrames = frames;
    renderedSlice = false;
}

// Sends that come after the bus in the same slice all get the same base, so their signals sum
// frame by frame. Nothing is advanced here; preRender moves the counters.
int32_t EffectsBus::getSendTarget(int32_t frames, float*& left, float*& right) noexcept {
    Halvern::IBlockSizeBuffers& target = renderedSlice ? laterBuffer : busBuffer;
    const int32_t base = renderedSlice ? owedFrames : 0;
    left = target.getChannel(0);
    right = target.getChannel(1);
    const int32_t n = std::clamp(std::min(frames, target.getBlockSize() - base), 0, frames);
    if (left == nullptr || right == nullptr || n == 0) {
        left = right = nullptr;
        return 0;
    }
    left += base;
    right += base;
    // Without this mark the next preRender would fill the bus buffer with zeros and skip the late
    // frames.
    if (renderedSlice)
        laterUsed = true;
    else
        markNotZeroed();
    return n;
}

bool EffectsBus::loadEffects(const picojson::value& effects, const std::string& name) {
    picojson::object state;
    state["uid"] = picojson::value(name);
    state["fxs"] = effects;
    state["mods"] = picojson::value(picojson::array());
    state["instanceName"] = picojson::value(name);
    return setState(picojson::value(std::move(state)));
}

// ---- voice ----------------------------------------------------------------------------------

EffectsBus::BusVoice::BusVoice(EffectsBus* owner) : Voice(owner), bus(owner) {}

void EffectsBus::BusVoice::handleParameterChange(int32_t index, float value) noexcept {
    VoiceWithDryWetDezipper::handleParameterChange(index, value);
    if (index == kMode)
        mode = kSerial;  // the bus is always serial
    else if (index == kSilentOut)
        silentOut = value > 0.5f;
}

bool EffectsBus::BusVoice::render(float** /*inputs*/, float** outputs, int32_t offset, int32_t count) noexcept {
    Halvern::IBlockSizeBuffers& buffer = bus->getBusBuffer();
    const int32_t frames = std::clamp(count, 0, buffer.getBlockSize());
    float** channels = buffer.getChannelPointers();
    if (frames == 0 || channels == nullptr || outputs == nullptr)
        return true;
    // Input and output are the same channels, starting at index 0, because sends write from the
    // start of the bus buffer; offset applies only to the instrument's outputs.
    Voice::render(channels, channels, 0, frames);
    // From here on getSendTarget directs sends to the later buffer, as anything added to the bus
    // buffer now would miss the effects and be overwritten by the next preRender.
    bus->markRendered();
    for (int32_t c = 0; c < 2; ++c)
        for (int32_t i = 0; i < frames; ++i)
            outputs[c][offset + i] += channels[c][i];
    return true;
}

} // namespace Dvk
