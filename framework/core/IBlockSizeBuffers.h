#pragma once
// Per-channel scratch buffers one processing block long, for objects that mix or split signals
// (the instrument, effect buses, band crossovers, convolution) on the audio thread.
//
// All channels share one zeroed float array; each channel's part (its stride) is the block size
// rounded up to a multiple of 16 samples, so every channel starts on a 16-sample (64-byte)
// boundary. Memory is obtained only when the block size changes.
//
// The staggered layout is for buffers whose channels one loop reads and writes side by side
// (voices rendered together, one lane per voice): channels lie an odd number of 16-sample
// (64-byte) lines apart (the stride, plus 16 samples when it is an even number of lines), so no
// two of them (up to 64) sit a multiple of 4 KiB apart, where a store to one channel would
// hold up a load from another (the processor matches loads against pending stores by the low 12
// address bits) and where they would compete for the same cache sets. The array then starts on a
// 4 KiB boundary, so every channel has the same place within its page in every process.
//
// Threading: sized on the main thread (start, block-size change) before processing; the audio
// thread only reads the pointers and writes samples.

#include <cstdint>
#include <memory>
#include <new>
#include <vector>

namespace Halvern {

class IBlockSizeBuffers {
public:
    enum class Layout { Packed, Staggered };

    // With blockSize 0 nothing is allocated until `setBlockSize`.
    IBlockSizeBuffers(int32_t numChannels, int32_t blockSize, Layout layout = Layout::Packed);
    virtual ~IBlockSizeBuffers();
    IBlockSizeBuffers(const IBlockSizeBuffers&) = delete;
    IBlockSizeBuffers& operator=(const IBlockSizeBuffers&) = delete;

    // Nothing when n equals the current block size; otherwise new zeroed storage of
    // numChannels x getSpacing() floats. Negative sizes count as 0. Allocates: not on the audio
    // thread.
    void setBlockSize(int32_t n);

    // The per-channel sample arrays passed to voices and effects (none before the first sizing).
    float** getChannelPointers() noexcept { return channelPointers.data(); }
    float* getChannel(int32_t channel) const noexcept {
        return (channel >= 0 && channel < numChannels) ? channelPointers[static_cast<size_t>(channel)]
                                                       : nullptr;
    }
    const int32_t* getChannelLengths() const noexcept { return channelLengths.data(); }
    int32_t getNumChannels() const noexcept { return numChannels; }
    int32_t getBlockSize() const noexcept { return blockSize; }
    int32_t getStride() const noexcept { return roundUp16(blockSize); }
    // Distance in samples from one channel's start to the next's: the stride, plus 16 samples
    // in the staggered layout when the stride is an even number of 16-sample lines.
    int32_t getSpacing() const noexcept { return spacingFor(getStride(), layout); }
    Layout getLayout() const noexcept { return layout; }

    // (n + 15) rounded down to a multiple of 16 (at most the largest such int32 value).
    static int32_t roundUp16(int32_t n) noexcept {
        const int64_t r = (static_cast<int64_t>(n) + 15) & ~int64_t{15};
        return static_cast<int32_t>(r < 0x7FFFFFF0 ? r : 0x7FFFFFF0);
    }

private:
    struct AlignedDelete {
        AlignedDelete() noexcept : alignment(std::align_val_t(64)) {}
        explicit AlignedDelete(std::align_val_t a) noexcept : alignment(a) {}
        void operator()(float* p) const noexcept;
        std::align_val_t alignment;
    };

    static constexpr int32_t kStagger = 16;
    static int32_t spacingFor(int32_t stride, Layout layout) noexcept;

    std::unique_ptr<float[], AlignedDelete> samples;
    std::vector<float*> channelPointers;
    int32_t numChannels = 0;
    int32_t blockSize = 0;
    Layout layout = Layout::Packed;
    std::vector<int32_t> channelLengths;
};

} // namespace Halvern
