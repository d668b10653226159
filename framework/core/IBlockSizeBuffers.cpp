#include "framework/core/IBlockSizeBuffers.h"

#include <algorithm>
#include <new>

namespace Halvern {

namespace {
constexpr std::align_val_t kPackedAlignment{64};    // 16 floats
constexpr std::align_val_t kStaggeredAlignment{4096}; // a page: the same placement in every process
}

void IBlockSizeBuffers::AlignedDelete::operator()(float* p) const noexcept {
    ::operator delete[](p, alignment);
}

IBlockSizeBuffers::IBlockSizeBuffers(int32_t numChannels_, int32_t blockSize_, Layout layout_)
    : numChannels(numChannels_ > 0 ? numChannels_ : 0), layout(layout_) {
    channelPointers.assign(static_cast<size_t>(numChannels), nullptr);
    channelLengths.assign(static_cast<size_t>(numChannels), 0);
    if (blockSize_ != 0)
        setBlockSize(blockSize_);
}

IBlockSizeBuffers::~IBlockSizeBuffers() = default;

int32_t IBlockSizeBuffers::spacingFor(int32_t stride, Layout layout) noexcept {
    // An odd number of 64-byte lines (16 samples) apart: c x spacing is a multiple of 4 KiB (64
    // lines) only for c a multiple of 64.
    if (layout != Layout::Staggered || stride <= 0 || (stride / kStagger) % 2 == 1)
        return stride;
    return static_cast<int32_t>(std::min<int64_t>(int64_t{stride} + kStagger, 0x7FFFFFF0));
}

void IBlockSizeBuffers::setBlockSize(int32_t n) {
    n = std::max(n, 0);
    if (n == blockSize)
        return;
    const size_t spacing = static_cast<size_t>(spacingFor(roundUp16(n), layout));
    const size_t total = spacing * static_cast<size_t>(numChannels);
    const AlignedDelete deleter{layout == Layout::Staggered ? kStaggeredAlignment : kPackedAlignment};
    std::unique_ptr<float[], AlignedDelete> storage(nullptr, deleter);
    if (total > 0) {
        storage.reset(static_cast<float*>(::operator new[](total * sizeof(float), deleter.alignment)));
        std::fill(storage.get(), storage.get() + total, 0.0f);
    }
    // Only now that the memory is there does anything change.
    samples = std::move(storage);
    for (int32_t c = 0; c < numChannels; ++c) {
        channelPointers[static_cast<size_t>(c)] =
            samples ? samples.get() + spacing * static_cast<size_t>(c) : nullptr;
        channelLengths[static_cast<size_t>(c)] = n;
    }
    blockSize = n;
}

} // namespace Halvern
