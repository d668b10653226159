#pragma once
// Halvern::Dsp::LoopingSampleReader: the playback cursor that turns a decoded sample held in memory
// (InMemorySampleData, interleaved when stereo) into output frames at any pitch. It reads with
// linear interpolation, plays once, loops forwards or back and forth, runs forwards or in
// reverse, and can blend the loop seam with a linear or an equal-power crossfade.
//
// The cursor is a plain structure owned by a voice; the renderers below are free functions
// over it. A block renderer adds `frames` output frames into the left and right buffers, each
// frame scaled by the LevelSmoother's gains (one-pole smoothing toward the targets), and
// answers false when there is no data or a one-shot read reached the sample's end.
//
// Reading one position p: i = trunc(p), frac = p - i, value = s[i] + (s[n] - s[i]) x frac with
// the neighbour n: one-shot i + 1 (i at the last frame); loop i + 1 (loopStart at loopEnd);
// ping-pong i + 1 (loopEnd - 1 at loopEnd). Loop crossfade of length L, forwards: between
// loopEnd - L and loopEnd the value blends toward the frame at loopStart + d (d = p - (loopEnd -
// L)) with weight d / L, and the position jumps back by loopEnd - loopStart - L + 1 once it
// reaches loopEnd + 1; in reverse the same mirrored at the loop start (jump loopEnd - loopStart
// - L). Ping-pong turns when the position leaves the loop, reading the same blends.
//
// Guards kept here rather than left to callers: read indices are clamped to the data and its 4
// guard frames (a ping-pong turn or reverse play over a loop start of 0 overshoots by up to one
// step), and the crossfade length used is limited to loopEnd - loopStart - 1 so that every wrap
// moves the position by at least one frame (a stored crossfade above half the loop would
// otherwise make the wrap step 0 or negative and never leave the loop).
//
// Threading: audio thread only; no allocation, no lock, no throw. The data is owned elsewhere
// and must stay alive while a render runs (the memory sample player holds its set's reader
// count across every render).

#include <cstdint>

#include "dsp/core/kernels/OctaveCopies.h"

namespace Halvern::Dsp {

struct LoopingSampleReader {
    bool stereo = false;
    bool reverse = false;
    double position = 0.0;
    double step = 1.0;
    const float* data = nullptr;  // not owned; frames + 4 guard frames
    int32_t frames = 0;
    int32_t loopStart = 0;
    int32_t loopEnd = 0;  // the last frame of the loop (inclusive)
    float crossfadeFraction = 0.0f;
    int32_t crossfadeLength = 0;
    float crossfadeInverse = 1.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;
    int32_t crossfadeShape = 1;  // 0 none, 1 linear, other equal power
    // Floats from one stereo frame to the next: 2, or the channel count of a sample with more
    // channels, of which the first two are read.
    int64_t frameStride = 2;
    // Reads at a step above `bandLimitAbove` (at least 1) through the band-limited kernel
    // (BandLimitedRead.h) instead of between two frames, so a pitched-up read does not fold;
    // steps up to it read as before. A caller that knows its data holds nothing high enough to
    // fold up to some step (see plainReadLimit) raises the bound and keeps the cheap read there.
    // The block renderers choose by it when they are selected; the per-frame readers below
    // always interpolate linearly.
    bool bandLimited = false;
    double bandLimitAbove = 1.0;
    // The data's octave-reduced copies (OctaveCopies.h; none: no levels) and the frame of the
    // whole sample that `data` starts at. A band-limited read at a step of 2 or more whose taps,
    // with the copies' own filters behind them, stay clear of every seam, edge and play-range
    // end reads the copy that brings its step under 2; one that does not, the highest copy below
    // whose taps do, and the full kernel on the sample only where none does. The block renderers
    // read the frames clear of every seam in runs (PolyphaseRun.h), with the same values. Where
    // `data` is the whole sample (octaveOrigin 0) and nothing behind frame 0 has played (no wrap
    // of a loop that reads its end there), a copy's taps behind frame 0 read its pre-roll: the
    // sample's first frame held, as the kernel on the sample reads it there.
    OctaveView octaves;
    int64_t octaveOrigin = 0;
    // Set once a forward loop without a crossfade has wrapped: from then on a band-limited read's
    // taps behind the loop start read the loop's end (the frames that played before), as its taps
    // past the end read the loop's start; before that they read the frames before the loop. Such
    // a read near the seam takes the copies' seam blocks (OctaveCopies.h) for the reader's loop
    // where they have them. A reader set to a new note starts with it clear.
    bool wrapped = false;

    // Sets crossfadeLength = int(float(loopEnd - loopStart) x fraction x 0.5) and its inverse.
    void setCrossfadeFromFraction(float fraction) noexcept;
};

struct LevelSmoother {
    float coefficient = 0.0f;  // 0: the gains follow their targets at once
    float left = 0.0f;
    float right = 0.0f;
};

// Block renderers: cursor, left and right outputs (at the block offset), smoother, frames,
// target gains. They add into the outputs.
using SampleBlockRenderer = bool (*)(LoopingSampleReader& reader, float* left, float* right,
                                     LevelSmoother& smoother, int32_t frames, float targetLeft,
                                     float targetRight) noexcept;

bool renderOneShot(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother, int32_t frames,
                   float targetLeft, float targetRight) noexcept;
bool renderLoop(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother, int32_t frames,
                float targetLeft, float targetRight) noexcept;
bool renderLoopLinear(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother,
                      int32_t frames, float targetLeft, float targetRight) noexcept;
bool renderLoopEqualPower(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother,
                          int32_t frames, float targetLeft, float targetRight) noexcept;
bool renderPingPong(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother,
                    int32_t frames, float targetLeft, float targetRight) noexcept;
bool renderPingPongLinear(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother,
                          int32_t frames, float targetLeft, float targetRight) noexcept;
bool renderPingPongEqualPower(LoopingSampleReader& reader, float* left, float* right, LevelSmoother& smoother,
                              int32_t frames, float targetLeft, float targetRight) noexcept;

// Whether a block renderer adds into its outputs (the renderers above) or writes them. A writing
// renderer writes every frame of the block: the same frame values as the adding one's products
// (without the sum), and zeros after a one-shot read's end. A caller that would zero a buffer
// only to add one voice into it writes the first voice instead.
enum class BlockOutput { add, replace };

// The renderer for a loop mode (0 loop, 1 ping-pong, 2 one-shot; null for any other), chosen
// by the crossfade length and shape as the block renderers' family defines; the adding ones
// above, or their writing twins.
SampleBlockRenderer selectSampleRenderer(int32_t loopMode, const LoopingSampleReader& reader,
                                         BlockOutput output = BlockOutput::add) noexcept;

// Looping block renderers that add through a second pair of gains, as a caller that has a
// renderer write its mix and then adds the mix at its own gains would: out += (frame x the
// smoother's gain) x outer gain, the same products and sums without the mix. The renderer for
// the looping mode (0) by crossfade length and shape; null for any other mode.
using ScaledBlockRenderer = bool (*)(LoopingSampleReader& reader, float* left, float* right,
                                     LevelSmoother& smoother, int32_t frames, float targetLeft,
                                     float targetRight, float outerLeft, float outerRight) noexcept;
ScaledBlockRenderer selectScaledSampleRenderer(int32_t loopMode, const LoopingSampleReader& reader) noexcept;

// Per-frame readers (the crossfading renderers' steps; the sampler's voices use them too):
// write the interpolated and crossfaded frame, advance the cursor, return true.
bool readFrameMono(LoopingSampleReader& reader, float& value) noexcept;
bool readFrameStereo(LoopingSampleReader& reader, float& left, float& right) noexcept;
bool readFrameMonoEqualPower(LoopingSampleReader& reader, float& value) noexcept;
bool readFrameStereoEqualPower(LoopingSampleReader& reader, float& left, float& right) noexcept;
bool readFramePingPongMono(LoopingSampleReader& reader, float& value) noexcept;
bool readFramePingPongStereo(LoopingSampleReader& reader, float& left, float& right) noexcept;
bool readFramePingPongMonoEqualPower(LoopingSampleReader& reader, float& value) noexcept;
bool readFramePingPongStereoEqualPower(LoopingSampleReader& reader, float& left, float& right) noexcept;

// The highest step at which a read between two frames folds nothing that matters (60 dB under
// the content) for data whose content reaches `ceiling` cycles per frame: the stepped content
// must stay under half the rate, and the read's own images (at 1 - f for content at f, about
// (f / (1 - f))^2 down) must be faint, which holds for content under 0.03 cycles per frame. 1 for
// anything richer.
double plainReadLimit(double ceiling) noexcept;

// The equal-power blend of value v toward partner u at weight w (0..1), in single precision
// with the polynomial sine and cosine.
float equalPowerBlend(float v, float u, float w) noexcept;

} // namespace Halvern::Dsp
