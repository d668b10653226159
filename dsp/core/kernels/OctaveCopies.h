#pragma once
// Halvern::Dsp::OctaveCopies: a sample's octave-reduced copies, so that a read pitched up by a
// factor s needs no kernel wider than one for a factor under 2. Copy k (1 .. kOctaveLevels)
// holds the sample low-passed and decimated by 2^k: its frame j is the band-limited read
// (BandLimitedRead.h) of copy k - 1 at frame 2j with a step of 2, so it sits exactly at frame
// 2^k j of the sample, and it holds nothing above its own Nyquist frequency (about 70 dB down;
// the content from 0.43 of that frequency up is in the kernel's transition band). A read at a
// step s >= 2 reads copy k = min(kOctaveLevels, floor(log2 s)) at s / 2^k through the same
// kernel: at most 2 x kHalfWidth x 2 + 1 taps where the full-rate read takes 2 x kHalfWidth x s
// + 1 (from 193 at eight times the root's speed to 25), and the reads of steps up to 2 x
// 2^kOctaveLevels (32, five octaves above the root) read polyphase rows. The copies together
// hold 0.9375 times the sample's frames (of its first two channels).
//
// Each copy keeps kGuardFrames silent frames after its end, so that a read may run over it as it
// runs over the sample's own guard frames.
//
// Pre-roll: a sample reader reads the frames before a sample's start as its first frame held
// (LoopingSampleReader.h), and so do the copies: each level also holds kPreRollFrames frames before
// its frame 0 (data[k - 1] - stride x i for i up to kPreRollFrames), the decimation of that held
// frame into the sample's start. A read of a note that starts at frame 0, whose taps reach behind
// the start before anything has played there, then reads the copy as it reads the rest of the
// note. Copy k's frame j reads copy k - 1 (or the sample) from frame 2j - 2 x kHalfWidth + 1 on,
// so its frames from -2 x kHalfWidth back are all alike, and the pre-roll holds every frame a read
// at a position of 0 or more may reach (a row's kRowTaps taps) with room to spare. It costs
// 4 x kPreRollFrames frames of one or two floats a sample: 512 bytes mono, 1 KB stereo.
//
// Seam blocks: the copies hold the sample as a straight line, so a read near a loop's seam, whose
// taps would run across it, cannot take them. For each of up to kMaxSeams plain forward loops
// (start .. end, both included, as the sample's metadata gives them) the copies also hold, at
// every level, kSeamHalfWidth + 1 frames on either side of the loop end of the looped signal:
// the loop repeated without end on both sides (frame t reads frame start + (t - start) mod (end -
// start + 1)), decimated as one continuous signal in the same way as the copies. Block k's frame i
// stands for frame origin[k - 1] + 2^k i of that signal, counted as the frames run up to the loop
// end (so the frames just after a wrap are found one loop length further on). Each block holds
// only frames whose filters read the looped signal throughout. A loop costs 4 x (2 x
// kSeamHalfWidth + 1) frames of one or two floats: 4.1 KB mono, 8.2 KB stereo.
//
// Threading: built where the sample is decoded (allocates); the views are read-only and may be
// read from the audio thread while the copies live.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Halvern::Dsp {

constexpr int32_t kOctaveLevels = 4;
constexpr int32_t kMaxSeams = 4;
constexpr int64_t kSeamHalfWidth = 128;

// One loop's seam blocks (level k at index k - 1); frames of the block as the copies' stride.
struct SeamView {
    int64_t loopStart = 0; // frames of the whole sample, both included
    int64_t loopEnd = -1;
    const float* data[kOctaveLevels] = {};
    int64_t frames[kOctaveLevels] = {};
    int64_t origin[kOctaveLevels] = {}; // the looped signal's frame that block frame 0 stands for
};

// What a reader needs of the copies: level k (1-based) at index k - 1. No copies: levels 0.
struct OctaveView {
    const float* data[kOctaveLevels] = {};
    int64_t frames[kOctaveLevels] = {}; // without the guard frames
    int64_t stride = 1;                        // floats per frame: 1 or 2
    int64_t preRoll = 0;                       // frames readable before each level's frame 0
    int32_t levels = 0;
    const SeamView* seams = nullptr;
    int32_t seamCount = 0;
};

class OctaveCopies {
public:
    static constexpr int64_t kGuardFrames = 4;
    static constexpr int64_t kPreRollFrames = 32;

    OctaveCopies() = default;
    // Moves only: the seam views point into the blocks, which a move keeps and a copy would not.
    OctaveCopies(const OctaveCopies&) = delete;
    OctaveCopies& operator=(const OctaveCopies&) = delete;
    OctaveCopies(OctaveCopies&&) noexcept = default;
    OctaveCopies& operator=(OctaveCopies&&) noexcept = default;

    struct Loop {
        int64_t start = 0;
        int64_t end = -1; // included
    };

    // Builds the copies of `frames` frames of `data` (`channels` interleaved; the first two are
    // kept), with the seam blocks of the first kMaxSeams of `loops` that lie within the sample.
    // Nothing for an empty sample.
    void build(const float* data, int64_t frames, int32_t channels, const Loop* loops = nullptr,
               int32_t loopCount = 0);
    void clear();
    OctaveView view() const noexcept;
    // Floats the copies hold.
    size_t sizeInFloats() const noexcept;

private:
    void buildSeam(const float* data, int64_t sampleFrames, int64_t channels, Loop loop);

    std::vector<float> copies[kOctaveLevels];
    // Each seam's blocks back to back; the views point into them (both stay put when the copies move).
    std::vector<std::vector<float>> seamData;
    std::vector<SeamView> seams;
    int64_t frames[kOctaveLevels] = {};
    int64_t stride = 1;
    int32_t levels = 0;
};

} // namespace Halvern::Dsp
