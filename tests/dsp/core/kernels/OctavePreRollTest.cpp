// A pitched-up note that starts at a sample's frame 0 reads the octave copies' pre-roll
// (OctaveCopies.h) for its first reads, whose taps reach behind the start: it reads, to the bit,
// what the same sample with its first frame held for a thousand frames before it reads where no
// edge is near, for steps 2 to 32, mono and stereo, played once or looped; a bright tone's note
// start folds nothing against a 192 kHz render, at three and four octaves up.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "dsp/core/kernels/OctaveCopies.h"
#include "tests/dsp/core/kernels/OctaveReadRig.h"
#include "tests/support/FoldedAgainstReference.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Halvern::Dsp;

constexpr double kPi = 3.14159265358979323846;

// Left, then right, of `frames` frames of a loop (0) or one-shot (2) read.
std::vector<float> render(LoopingSampleReader reader, int32_t loopMode, int32_t frames) {
    std::vector<float> right;
    std::vector<float> out = zorv::test::octave_read::play(reader, frames, loopMode, &right);
    out.insert(out.end(), right.begin(), right.end());
    return out;
}

LoopingSampleReader readerOf(const std::vector<float>& data, int32_t frames, int channels, const OctaveCopies& copies,
                             int32_t loopStart, double step, double position) {
    return zorv::test::octave_read::readerOf(data, frames, channels, copies, loopStart, frames - 1, step, position);
}

// Frames of a bright tone (partials up to 0.45 cycles a frame) that starts away from zero, the
// right channel its negative half as loud, and 4 guard frames.
std::vector<float> brightTone(int32_t frames, int channels) {
    std::vector<float> v(static_cast<size_t>((frames + 4) * channels), 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        double x = 0.0;
        for (int h = 1; h * 0.01 < 0.45; ++h)
            x += std::cos(2 * kPi * 0.01 * h * i + 0.3 * h) / h;
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(c == 0 ? 0.2 * x : -0.1 * x);
    }
    return v;
}

TEST(OctavePreRoll, ANoteFromFrameZeroReadsAsTheSampleWithItsFirstFrameHeldBeforeIt) {
    constexpr int32_t kFrames = 20000;
    constexpr int32_t kHeld = 1024; // a whole multiple of the top level's 16 frames
    // Steps whose sums stay exact, so that both readers' positions keep the same fractions.
    const double steps[] = {2.0, 2.5, 4.75, 8.0, 8.875, 9.5, 19.25, 31.5};
    for (const int channels : {1, 2}) {
        const std::vector<float> sample = brightTone(kFrames, channels);
        std::vector<float> held(static_cast<size_t>(kHeld * channels));
        for (int32_t i = 0; i < kHeld * channels; ++i)
            held[static_cast<size_t>(i)] = sample[static_cast<size_t>(i % channels)];
        held.insert(held.end(), sample.begin(), sample.end());
        OctaveCopies copies, heldCopies;
        copies.build(sample.data(), kFrames, channels);
        heldCopies.build(held.data(), kHeld + kFrames, channels);
        for (const int32_t loopMode : {2, 0}) {
            for (const double step : steps) {
                SCOPED_TRACE("channels " + std::to_string(channels) + ", mode " + std::to_string(loopMode) +
                             ", step " + std::to_string(step));
                const LoopingSampleReader note = readerOf(sample, kFrames, channels, copies, 0, step, 0.0);
                const LoopingSampleReader away = readerOf(held, kHeld + kFrames, channels, heldCopies, kHeld, step, kHeld);
                EXPECT_EQ(render(note, loopMode, 512), render(away, loopMode, 512));
            }
        }
    }
}

// The note's start at the middle of each take (silence before it), so that the analysis window
// weighs the first reads fully. The tone swells in over its first 256 frames (a few output
// samples): a sharper onset rings at each take's own band edge, which the reference does not
// share and which is no folding.
TEST(OctavePreRoll, ABrightNoteStartFoldsNothingAgainstA192kHzRender) {
    constexpr double kSampleRate = 44100.0;
    constexpr int32_t kFrames = 80000;
    constexpr int32_t kSwell = 256;
    std::vector<float> sample = zorv::test::octave_read::brightSawtooth(kFrames);
    for (int32_t i = 0; i < kSwell; ++i)
        sample[static_cast<size_t>(i)] *= static_cast<float>(0.5 - 0.5 * std::cos(kPi * i / kSwell));
    OctaveCopies copies;
    copies.build(sample.data(), kFrames, 1);
    for (const double octaves : {3.0, 4.0}) {
        const double speed = std::pow(2.0, octaves);
        auto take = [&](double rate, size_t frames) {
            const LoopingSampleReader reader = readerOf(sample, kFrames, 1, copies, 0, speed * kSampleRate / rate, 0.0);
            const std::vector<float> note = render(reader, 2, static_cast<int32_t>(frames / 2));
            std::vector<float> out(frames / 2, 0.0f);
            out.insert(out.end(), note.begin(), note.begin() + static_cast<std::ptrdiff_t>(frames / 2));
            return out;
        };
        const std::vector<float> reference = take(192000.0, 32768);
        for (const double rate : {44100.0, 48000.0}) {
            const zorv::test::ReferenceFolding f = zorv::test::measureFoldingAgainstReference(
                take(rate, 8192), rate, reference, 192000.0, speed * 441.0);
            EXPECT_LT(f.foldedDb, -60.0) << speed << " times the speed at " << rate << " Hz: worst " << f.worstDb
                                         << " dB at " << f.worstHz << " Hz";
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
