#pragma once
// Vantor::Q6Z::Q6StreamManager: where a host application and the library patches it runs meet
// with their audio. The host prepares it for its block size and channel count and brackets every
// block with beginBlock and endBlock; in between, patches and their mixers take eight-entry
// channel arrays (library order L, R, Ls, Rs, centre, LFE, Lc, Rc) and add into them: the main
// output stream, output streams 1..31 ("Out 2".."Out 32") that may own a stereo pair of host
// outputs, four send buses, three mix buses and the host inputs. endBlock folds centre and LFE
// content that has no host channel into left and right.
//
// Threading: everything runs on the host's audio thread, without locks; prepare (the only call
// that may allocate) must not overlap a block. Between beginBlock and endBlock nothing allocates.

#include "dsp/core/base/Q6Effect.h"

#include <cstddef>
#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

class Q6StreamManager : public Q6Surround {
public:
    static constexpr int kChannels = 8;
    static constexpr int kStreams = 32;
    static constexpr int kSendBuses = 4;
    static constexpr int kMixBuses = 3;
    static constexpr float kCentreFold = 0.70710671f;
    static constexpr float kLfeFold = 0.1f;

    Q6StreamManager() noexcept;
    ~Q6StreamManager() override;
    Q6StreamManager(const Q6StreamManager&) = delete;
    Q6StreamManager& operator=(const Q6StreamManager&) = delete;

    // Host side.
    // Sizes every owned buffer to `blockSize` samples (reallocating only on a size change) and
    // clears them; hostLayout (0..8, clamped) is the host's channel count.
    void prepare(int blockSize, int hostLayout);
    // Host output `channel` at or above the main channels marks the stereo pair of an output
    // stream: the first pair "Out 2", the next "Out 3"... Pairs past stream 31 are ignored.
    void setHostOutputPair(int channel, bool enabled) noexcept;
    void setRouteAllToMain(bool on) noexcept { routeAllToMain = on; }
    void beginBlock(float** hostInputs, float** hostOutputs, int frames, int offset) noexcept ZORV_NONBLOCKING;
    void endBlock(int frames, int offset) noexcept ZORV_NONBLOCKING;

    // Patch side: arrays of eight channel pointers, addressed from the block's offset.
    float** getOutputStream(int stream, int channels) noexcept;
    float** getSendBus(int bus, int channels) noexcept;
    float** getMixBus(int bus) noexcept;
    float** getInputChannels(int& count) noexcept;
    // The channel buffers of the 0-based patch bus `bus` for a module that renders into one of
    // the patch's outputs: output stream `bus` ("Out 1" is the main stream). Null past stream 31.
    float** getBusBuffers(int bus, int channels) noexcept;
    int getOutputStreamChannels(int stream) const noexcept;
    int getSendBusChannels(int bus) const noexcept;
    int getMainMixChannels() const noexcept { return mainMixChannels; }
    void setMainMixEnabled(bool on) noexcept { mainMixEnabled = on; }
    bool isMainMixEnabled() const noexcept { return mainMixEnabled; }

    int getHostLayout() const noexcept { return hostLayout; }
    int getMainChannels() const noexcept { return mainChannels; }
    bool isSurround() const noexcept { return surround; }
    bool hasHostPair(int stream) const noexcept;
    bool isRouteAllToMain() const noexcept { return routeAllToMain; }

private:
    // A block-size buffer, kept while the size stays the same. Plain storage cleared with
    // memset: there are 121 of them, each as long as the largest block (up to 16,384 frames), and
    // a vector's fill is a template whose out-of-line copy the program may take from unoptimised
    // code.
    struct SampleBuffer {
        std::unique_ptr<float[]> samples;
        std::size_t size = 0;
        void prepare(int frames);
        float* data() noexcept { return samples.get(); }
    };
    struct SendBus {
        float* channels[kChannels] = {};
        SampleBuffer buffers[kChannels];
        int32_t maxChannels = 0;
    };
    struct MixBus {
        SampleBuffer buffers[kChannels];
        float* channels[kChannels] = {};
    };
    struct OutputStream {
        float* channels[kChannels] = {};
        SampleBuffer scratch[2]; // centre, LFE
        bool hasHostPair = false;
        int32_t usedChannels = 0;
    };

    void foldInto(float* left, float* right, float* source, float gain, int frames, int offset) noexcept;
    void beginMainStream(float** hostOutputs) noexcept;

    int32_t hostLayout = 0;
    int32_t mainChannels = 2;
    bool surround = false;
    float** hostInputs = nullptr;
    float* inputChannels[kChannels] = {};
    SendBus sendBuses[kSendBuses];
    OutputStream outputStreams[kStreams];
    bool routeAllToMain = false;
    MixBus mixBuses[kMixBuses];
    bool mainMixEnabled = false;
    int32_t mainMixChannels = 0;
    SampleBuffer silence;
};

} // namespace Vantor::Q6Z
