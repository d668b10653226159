#include "framework/core/IBlockSizeBuffers.h"

#include <algorithm>
#include <new>

namespace Halvern {

namespace {
constexpr std::align_val_t kAlignment{64}; // 16 floats
}

void IBlockSizeBuffers::AlignedDelete::operator()(float* p) const noexcept {
    ::operator delete[](p, kAlignment);
}

IBlockSizeBuffers::IBlockSizeBuffers(int32_t numChannels_, int32_t blockSize_)
    : numChannels(numChannels_ > 0 ? numChannels_ : 0) {
    channelPointers.assign(static_cast<size_t>(numChannels), nullptr);
    channelLengths.assign(static_cast<size_t>(numChannels), 0);
    if (blockSize_ != 0)
        setBlockSize(blockSize_);
}

IBlockSizeBuffers::~IBlockSizeBuffers() = default;

void IBlockSizeBuffers::setBlockSize(int32_t n) {
    n = std::max(n, 0);
    if (n == blockSize)
        return;
    const size_t stride = static_cast<size_t>(roundUp16(n));
    const size_t total = stride * static_cast<size_t>(numChannels);
    std::unique_ptr<float[], AlignedDelete> storage;
    if (total > 0) {
        storage.reset(static_cast<float*>(::operator new[](total * sizeof(float), kAlignment)));
        std::fill(storage.get(), storage.get() + total, 0.0f);
    }
    // Only now that the memory is there does anything change.
    samples = std::move(storage);
    for (int32_t c = 0; c < numChannels; ++c) {
        channelPointers[static_cast<size_t>(c)] =
            samples ? samples.get() + stride * static_cast<size_t>(c) : nullptr;
        channelLengths[static_cast<size_t>(c)] = n;
    }
    blockSize = n;
}

} // namespace Halvern
