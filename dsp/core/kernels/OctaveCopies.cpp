#include "dsp/core/kernels/OctaveCopies.h"

#include <algorithm>

#include "dsp/core/kernels/BandLimitedRead.h"

namespace Halvern::Dsp {

namespace {

// Copy `to` of `source` (frames, floats per frame `sourceStride`): the band-limited read at
// every second frame with a step of 2, the first one or two channels, for the frames `from` ..
// toFrames - 1 of the copy (from <= 0: a pre-roll). The source holds `sourcePreRoll` frames before
// its frame 0. Before those the read takes the first of them again and after the last frame
// silence, as a sample reader reads the start of its data and the silent guard frames after it
// (the frames far enough before a copy's start are all alike: the decimation of the sample's first
// frame held).
void decimate(const float* source, int64_t sourceFrames, int64_t sourceStride, int64_t sourcePreRoll, bool stereo,
              float* to, int64_t from, int64_t toFrames) {
    static constexpr float kSilent[2] = {0.0f, 0.0f};
    const int64_t last = sourceFrames - 1;
    auto at = [&](int64_t j) noexcept {
        return j > last ? kSilent : source + sourceStride * std::max<int64_t>(j, -sourcePreRoll);
    };
    const int64_t toStride = stereo ? 2 : 1;
    for (int64_t j = from; j < toFrames; ++j) {
        float left = 0.0f, right = 0.0f;
        const auto p = static_cast<double>(2 * j);
        if (stereo)
            BandLimited::read<true>(p, 2.0, source, sourceStride, -sourcePreRoll, last, at, left, right);
        else
            BandLimited::read<false>(p, 2.0, source, sourceStride, -sourcePreRoll, last, at, left, right);
        to[toStride * j] = left;
        if (stereo)
            to[toStride * j + 1] = right;
    }
}

} // namespace

void OctaveCopies::build(const float* data, int64_t sampleFrames, int32_t channels, const Loop* loops,
                         int32_t loopCount) {
    clear();
    if (data == nullptr || sampleFrames <= 0 || channels <= 0)
        return;
    const bool stereo = channels >= 2;
    stride = stereo ? 2 : 1;
    const float* source = data;
    int64_t sourceFrames = sampleFrames;
    int64_t sourceStride = channels;
    int64_t sourcePreRoll = 0;
    for (int32_t k = 0; k < kOctaveLevels; ++k) {
        const int64_t n = (sourceFrames + 1) / 2;
        copies[k].assign(static_cast<size_t>((kPreRollFrames + n + kGuardFrames) * stride), 0.0f);
        float* start = copies[k].data() + kPreRollFrames * stride;
        decimate(source, sourceFrames, sourceStride, sourcePreRoll, stereo, start, -kPreRollFrames, n);
        frames[k] = n;
        source = start;
        sourceFrames = n;
        sourceStride = stride;
        sourcePreRoll = kPreRollFrames;
    }
    levels = kOctaveLevels;
    for (int32_t i = 0; loops != nullptr && i < loopCount && static_cast<int32_t>(seams.size()) < kMaxSeams; ++i)
        buildSeam(data, sampleFrames, channels, loops[i]);
}

void OctaveCopies::buildSeam(const float* data, int64_t sampleFrames, int64_t channels, Loop loop) {
    if (loop.start < 0 || loop.end < loop.start || loop.end >= sampleFrames)
        return;
    // The looped signal over the loop end +- reach frames: enough that the frames of the top level
    // kept (kSeamHalfWidth on either side) read it throughout, with their filters' reach of
    // 2 x kHalfWidth frames of each level below (at most 2 x kHalfWidth x 2^k sample frames).
    constexpr int64_t kTop = int64_t{1} << kOctaveLevels;
    constexpr int64_t kCone = 2 * BandLimited::kHalfWidth;
    const int64_t reach = (kSeamHalfWidth + kCone + 2) * kTop;
    const int64_t origin = loop.end - reach;
    const int64_t period = loop.end - loop.start + 1;
    const int64_t n = 2 * reach + 1;
    std::vector<float> window(static_cast<size_t>(n * stride));
    for (int64_t i = 0; i < n; ++i) {
        const int64_t t = origin + i;
        const int64_t offset = (t - loop.start) % period;
        const int64_t from = loop.start + (offset < 0 ? offset + period : offset);
        for (int64_t c = 0; c < stride; ++c)
            window[static_cast<size_t>(i * stride + c)] = data[from * channels + c];
    }
    SeamView view;
    view.loopStart = loop.start;
    view.loopEnd = loop.end;
    std::vector<float> blocks;
    std::vector<float> source = std::move(window);
    int64_t sourceFrames = n;
    size_t offsets[kOctaveLevels] = {};
    for (int32_t k = 1; k <= kOctaveLevels; ++k) {
        const int64_t m = (sourceFrames + 1) / 2;
        std::vector<float> level(static_cast<size_t>(m * stride));
        decimate(source.data(), sourceFrames, stride, 0, stride == 2, level.data(), 0, m);
        // Frames whose filters (2 x kHalfWidth x 2^k sample frames either way) read the window
        // only, within kSeamHalfWidth of the loop end.
        const int64_t factor = int64_t{1} << k;
        const int64_t centre = reach / factor;
        const int64_t first = std::max(kCone, centre - kSeamHalfWidth);
        const int64_t last = std::min((n - 1) / factor - kCone, centre + kSeamHalfWidth);
        offsets[k - 1] = blocks.size();
        blocks.insert(blocks.end(), level.begin() + first * stride, level.begin() + (last + 1) * stride);
        view.frames[k - 1] = last - first + 1;
        view.origin[k - 1] = origin + factor * first;
        source = std::move(level);
        sourceFrames = m;
    }
    seamData.push_back(std::move(blocks));
    for (int32_t k = 0; k < kOctaveLevels; ++k)
        view.data[k] = seamData.back().data() + offsets[k];
    seams.push_back(view);
}

void OctaveCopies::clear() {
    for (int32_t k = 0; k < kOctaveLevels; ++k) {
        copies[k] = {};
        frames[k] = 0;
    }
    seamData.clear();
    seams.clear();
    levels = 0;
}

OctaveView OctaveCopies::view() const noexcept {
    OctaveView v;
    v.levels = levels;
    v.stride = stride;
    v.preRoll = levels > 0 ? kPreRollFrames : 0;
    for (int32_t k = 0; k < levels; ++k) {
        v.data[k] = copies[k].data() + kPreRollFrames * stride;
        v.frames[k] = frames[k];
    }
    v.seams = seams.data();
    v.seamCount = static_cast<int32_t>(seams.size());
    return v;
}

size_t OctaveCopies::sizeInFloats() const noexcept {
    size_t n = 0;
    for (const auto& c : copies)
        n += c.size();
    for (const auto& c : seamData)
        n += c.size();
    return n;
}

} // namespace Halvern::Dsp
