#include "dsp/core/kernels/OctaveCopies.h"

#include <algorithm>

#include "dsp/core/kernels/BandLimitedRead.h"

namespace Halvern::Dsp {

namespace {

// Copy `to` of `source` (frames, floats per frame `sourceStride`): the band-limited read at
// every second frame with a step of 2, the first one or two channels. Before the first frame the
// read takes the first frame again and after the last one silence, as a sample reader reads the
// start of its data and the silent guard frames after it.
void decimate(const float* source, int64_t sourceFrames, int64_t sourceStride, bool stereo, float* to,
              int64_t toFrames) {
    static constexpr float kSilent[2] = {0.0f, 0.0f};
    const int64_t last = sourceFrames - 1;
    auto at = [&](int64_t j) noexcept { return j > last ? kSilent : source + sourceStride * std::max<int64_t>(j, 0); };
    const int64_t toStride = stereo ? 2 : 1;
    for (int64_t j = 0; j < toFrames; ++j) {
        float left = 0.0f, right = 0.0f;
        const auto p = static_cast<double>(2 * j);
        if (stereo)
            BandLimited::read<true>(p, 2.0, source, sourceStride, 0, last, at, left, right);
        else
            BandLimited::read<false>(p, 2.0, source, sourceStride, 0, last, at, left, right);
        to[toStride * j] = left;
        if (stereo)
            to[toStride * j + 1] = right;
    }
}

} // namespace

void OctaveCopies::build(const float* data, int64_t sampleFrames, int32_t channels) {
    clear();
    if (data == nullptr || sampleFrames <= 0 || channels <= 0)
        return;
    const bool stereo = channels >= 2;
    stride = stereo ? 2 : 1;
    const float* source = data;
    int64_t sourceFrames = sampleFrames;
    int64_t sourceStride = channels;
    for (int32_t k = 0; k < kOctaveLevels; ++k) {
        const int64_t n = (sourceFrames + 1) / 2;
        copies[k].assign(static_cast<size_t>((n + kGuardFrames) * stride), 0.0f);
        decimate(source, sourceFrames, sourceStride, stereo, copies[k].data(), n);
        frames[k] = n;
        source = copies[k].data();
        sourceFrames = n;
        sourceStride = stride;
    }
    levels = kOctaveLevels;
}

void OctaveCopies::clear() {
    for (int32_t k = 0; k < kOctaveLevels; ++k) {
        copies[k] = {};
        frames[k] = 0;
    }
    levels = 0;
}

OctaveView OctaveCopies::view() const noexcept {
    OctaveView v;
    v.levels = levels;
    v.stride = stride;
    for (int32_t k = 0; k < levels; ++k) {
        v.data[k] = copies[k].data();
        v.frames[k] = frames[k];
    }
    return v;
}

size_t OctaveCopies::sizeInFloats() const noexcept {
    size_t n = 0;
    for (const auto& c : copies)
        n += c.size();
    return n;
}

} // namespace Halvern::Dsp
