#pragma once
// Vantor::Q6Z::PatchHost: the library's own host of one patch, for tests, fuzz programs and the
// command-line renderer. It owns what a patch needs around it (the stream description, a content
// cache, a pool of 64 voices large enough for every factory instrument, the stream manager with
// the host's input and output channels) and the patch itself, grants every voice start its parts
// ask for, and runs blocks: beginBlock, events, process, endBlock; idle frees what the audio side
// retired.
//
// Threading: construction, prepare, addPart and loadState (the editing side) run off the audio
// thread; beginBlock, event, process, endBlock and renderBlock are the audio side and allocate
// nothing; idle runs on a third thread or between blocks.

#include "dsp/core/base/Q6Processor.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace Vantor::Q6Z {

class PatchHost : public xrDSP_Parent {
public:
    static constexpr std::size_t kVoices = 64;
    // Voice size when none (0) is given: room for the largest voice of every factory type that
    // keeps its voices in the pool (largestFactoryVoiceSize), so every type can play here.
    static constexpr std::size_t kDefaultVoiceSize = 0;
    static std::size_t largestFactoryVoiceSize() noexcept;
    // Output channels past the main ones: one stereo pair each for "Out 2".."Out 4".
    static constexpr int kExtraPairs = 3;

    PatchHost(float sampleRate, int blockSize, int hostLayout, std::size_t voiceSize = kDefaultVoiceSize);
    ~PatchHost() override;
    PatchHost(const PatchHost&) = delete;
    PatchHost& operator=(const PatchHost&) = delete;

    // Prepares the stream manager and the patch for the stream's rate and block size.
    void prepare();
    // Inserts a part of a registered type; its module's voice requests are granted.
    bool addPart(int position, const char* typeName, const char* name);
    // Loads a patch document into the (part-less) patch; every part it makes is prepared for the
    // stream and has its voice requests granted.
    bool loadState(const void* data, int64_t size);

    void beginBlock(int frames) noexcept;
    bool event(const void* bytes) noexcept;
    // Raw MIDI of `size` bytes: a message (status and up to two data bytes; missing data bytes
    // read as 0), or 0x70, the message and a 14-bit sample offset in bytes 4 and 5. False for an
    // empty message, a prefixed one shorter than six bytes, and what the patch refuses.
    bool midi(const uint8_t* bytes, std::size_t size) noexcept;
    void process(int frames) noexcept;
    void endBlock(int frames) noexcept;
    // One block of `frames` (at most the block size): beginBlock, process, endBlock.
    void renderBlock(int frames) noexcept ZORV_NONBLOCKING;
    void idle();

    Q6Patch& getPatch() noexcept { return *patch; }
    xrStreamInfo& getStream() noexcept { return stream; }
    content& getContentCache() noexcept { return contentCache; }
    Q6VoiceManager& getVoiceManager() noexcept { return voiceManager; }
    Q6StreamManager& getStreamManager() noexcept { return streamManager; }
    int getOutputCount() const noexcept { return static_cast<int>(outputs.size()); }
    const float* getOutput(int channel) const noexcept { return outputs[static_cast<std::size_t>(channel)].data(); }
    float* getInput(int channel) noexcept { return inputs[static_cast<std::size_t>(channel)].data(); }

private:
    xrStreamInfo stream;
    int hostLayout;
    content contentCache;
    Q6VoiceManager voiceManager;
    Q6StreamManager streamManager;
    std::vector<std::vector<float>> outputs;
    std::vector<std::vector<float>> inputs;
    std::vector<float*> outputPointers;
    std::vector<float*> inputPointers;
    // The patch's own working channels (it mixes them into the stream manager's outputs).
    std::vector<std::vector<float>> work;
    std::vector<float*> workPointers;
    std::unique_ptr<Q6Patch> patch;
};

} // namespace Vantor::Q6Z
