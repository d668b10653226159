#pragma once
// Vantor::Q6Z::SurroundChannelSet: the channels of one slice of a surround effect's call, in the
// library's channel order (L, R, Ls, Rs, C, LFE, then channels 6 and 7), whatever the stream
// holds. A stream of fewer channels gives its missing inputs a block of zeros and its missing
// outputs a discard block of their own, so an effect written for eight channels reads silence
// where the stream has no channel and never writes past the caller's pointer arrays.
// With it the presence bits of the status word.
//
// Threading: prepare on the main thread while the owner is not processing; bind and the channel
// pointers on the owner's audio thread.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/core/base/Q6StreamInfo.h"

namespace Vantor::Q6Z {

enum SurroundChannel { kSurroundL, kSurroundR, kSurroundLs, kSurroundRs, kSurroundC, kSurroundLfe };
inline constexpr int kSurroundMainChannels = 5;
inline constexpr int kSurroundChannels = 6;
inline constexpr int kSurroundMaxChannels = 8;

// Status bits: the rear pair, the centre, the LFE and channels 6 and 7 carry signal.
inline constexpr uint64_t kRearPairPresent = 0x100000;
inline constexpr uint64_t kCentrePresent = 0x200000;
inline constexpr uint64_t kLfePresent = 0x400000;
inline constexpr uint64_t kExtraPairPresent = 0x800000;

class SurroundChannelSet {
public:
    // Sizes the zero and discard blocks for slices of up to `frames` (at least 1).
    void prepare(int frames);
    int capacity() const noexcept { return frames; }

    // Binds a slice of the call from `offset`: the first `inputCount` inputs and `outputCount`
    // outputs are the caller's (clamped to 0..8), the others the zero and discard blocks.
    // False (nothing bound) before prepare.
    bool bind(float** inputs, float** outputs, int offset, int inputCount, int outputCount) noexcept;
    // The stream's channel counts (2 and 2 without a stream).
    bool bind(float** inputs, float** outputs, int offset, const xrStreamInfo* stream) noexcept;
    static int inputCountOf(const xrStreamInfo* stream) noexcept;
    static int outputCountOf(const xrStreamInfo* stream) noexcept;
    // The stream's outputs from channel `first` on, which the effect computes nothing for, hold
    // what processing in place leaves there: their input as it came (zeros where the stream has
    // no such input). With separate output buffers they were left holding whatever was there.
    static void passOutputsFrom(int first, float** inputs, float** outputs, int frames, int offset,
                                const xrStreamInfo* stream) noexcept;

    const float* in(int channel) const noexcept { return inputs[static_cast<size_t>(channel)]; }
    float* out(int channel) const noexcept { return outputs[static_cast<size_t>(channel)]; }
    // One slice of zeros.
    const float* silence() const noexcept { return zeros.data(); }

private:
    std::vector<float> zeros;
    std::vector<float> discard;
    std::array<const float*, kSurroundMaxChannels> inputs{};
    std::array<float*, kSurroundMaxChannels> outputs{};
    int frames = 0;
};

} // namespace Vantor::Q6Z
