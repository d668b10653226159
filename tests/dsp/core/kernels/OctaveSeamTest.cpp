// Reads near a loop's seam through the octave copies' seam blocks (OctaveCopies.h): a plain forward
// loop read pitched up reads, around its seam and on every pass, what straight copies of the
// looped signal laid out end to end give, to the bit where the blocks' frames fall on those
// copies' frames (loops and ends on whole multiples of the top level's 16 frames), for steps 2 to
// 32, mono and stereo, and loops shorter than the kernel's reach; a bright looped tone three
// octaves up folds nothing against a 192 kHz render over many passes; a loop whose points no
// longer match the blocks (moved after the copies were made) reads as it does without them.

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

// Left (and right, stereo) of a loop's `frames` frames; the reader moves on (render: a copy of it).
std::vector<float> play(LoopingSampleReader& reader, int32_t frames, std::vector<float>* right = nullptr) {
    return zorv::test::octave_read::play(reader, frames, 0, right);
}

std::vector<float> render(LoopingSampleReader reader, int32_t frames, std::vector<float>* right = nullptr) {
    return play(reader, frames, right);
}

using zorv::test::octave_read::readerOf;

// A tone repeating every `period` frames (three harmonics of it, the right channel its negative
// half as loud), at frames `from` .. `to` of a buffer of `frames` frames and 4 guard frames.
void periodic(std::vector<float>& v, int32_t from, int32_t to, int32_t period, int channels, int64_t phase = 0) {
    for (int32_t i = from; i < to; ++i) {
        const double t = 2 * kPi * static_cast<double>((i + phase) % period) / period;
        const double x = 0.4 * std::sin(t) + 0.2 * std::sin(3 * t + 0.5) + 0.1 * std::sin(7 * t + 1.1);
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(c == 0 ? x : -0.5 * x);
    }
}

TEST(OctaveSeam, ASeamReadsAsStraightCopiesOfTheLoopedSignalToTheBit) {
    // Loop start 2049, end 2048 + length: the end and the length whole multiples of 16. The
    // sample has the loop's own tone before it (so that the first pass reads the same signal
    // whichever way) and a different one after it, which no read may take.
    constexpr int32_t kStart = 2049;
    const double steps[] = {2.0, 3.25, 4.5, 8.0, 8.375, 13.5, 24.75, 32.0};
    for (const int32_t length : {48, 112, 400, 4000}) {
        const int32_t end = kStart + length - 1;
        const int32_t frames = end + 1 + 3000;
        for (const int channels : {1, 2}) {
            std::vector<float> sample(static_cast<size_t>((frames + 4) * channels), 0.0f);
            periodic(sample, 0, end + 1, length, channels, length - kStart % length);
            for (int32_t i = end + 1; i < frames; ++i)
                for (int c = 0; c < channels; ++c)
                    sample[static_cast<size_t>(i * channels + c)] = 0.7f * static_cast<float>(std::sin(0.3 * i));
            OctaveCopies copies;
            const OctaveCopies::Loop loop{kStart, end};
            copies.build(sample.data(), frames, channels, &loop, 1);
            // The looped signal laid out: the same tone over 400,000 frames, with straight copies.
            constexpr int32_t kLaidOut = 400000;
            std::vector<float> laidOut(static_cast<size_t>((kLaidOut + 4) * channels), 0.0f);
            periodic(laidOut, 0, kLaidOut, length, channels, length - kStart % length);
            OctaveCopies straight;
            straight.build(laidOut.data(), kLaidOut, channels);
            for (const double step : steps) {
                SCOPED_TRACE("loop " + std::to_string(length) + ", channels " + std::to_string(channels) +
                             ", step " + std::to_string(step));
                const double first = kStart + std::min(1000, length / 2) + 0.25;
                // Loop length x 16 ahead: the same phase of the tone, far from the laid-out ends.
                const double shift = static_cast<double>(length) * std::ceil(20000.0 / length);
                const int32_t count = static_cast<int32_t>(std::min(150000.0 / step, 6000.0));
                std::vector<float> seamRight, straightRight;
                const std::vector<float> seam =
                    render(readerOf(sample, frames, channels, copies, kStart, end, step, first), count, &seamRight);
                const std::vector<float> reference =
                    render(readerOf(laidOut, kLaidOut, channels, straight, 0, kLaidOut - 1, step, first + shift),
                           count, &straightRight);
                // Until the first wrap a read whose taps run behind the loop start reads the
                // frames before it through the full-rate kernel (the short loops); from there on
                // every read takes the copies.
                const auto skip = length < 1000 ? static_cast<size_t>(std::ceil((end + 1 - first) / step)) + 1 : 0;
                size_t differ = 0;
                for (size_t i = skip; i < seam.size() && differ < 3; ++i) {
                    if (seam[i] != reference[i] || (channels == 2 && seamRight[i] != straightRight[i])) {
                        ++differ;
                        ADD_FAILURE() << "frame " << i << ": " << seam[i] << " against " << reference[i];
                    }
                }
            }
        }
    }
}

TEST(OctaveSeam, ABrightLoopedToneThreeOctavesUpFoldsNothingOverManyPasses) {
    // A 441 Hz sawtooth of every partial under 20 kHz at 44.1 kHz, looped over ten periods (1,000
    // frames, a pass every 125 output samples three octaves up), from frame 1000 on.
    constexpr double kSampleRate = 44100.0;
    constexpr int32_t kFrames = 3000;
    const std::vector<float> sample = zorv::test::octave_read::brightSawtooth(kFrames);
    OctaveCopies copies;
    const OctaveCopies::Loop loop{1000, 1999};
    copies.build(sample.data(), kFrames, 1, &loop, 1);
    auto take = [&](double rate, size_t frames) {
        const LoopingSampleReader reader =
            readerOf(sample, kFrames, 1, copies, 1000, 1999, 8.0 * kSampleRate / rate, 1200.0);
        std::vector<float> out = render(reader, static_cast<int32_t>(frames + 4096));
        return std::vector<float>(out.begin() + 4096, out.end());
    };
    const std::vector<float> reference = take(192000.0, 32768);
    for (const double rate : {44100.0, 48000.0}) {
        const zorv::test::ReferenceFolding f =
            zorv::test::measureFoldingAgainstReference(take(rate, 8192), rate, reference, 192000.0, 8 * 441.0);
        EXPECT_LT(f.foldedDb, -60.0) << "at " << rate << " Hz: worst " << f.worstDb << " dB at " << f.worstHz
                                     << " Hz";
    }
}

TEST(OctaveSeam, ALoopThatNoLongerMatchesTheBlocksReadsAsWithoutThem) {
    constexpr int32_t kFrames = 20000;
    std::vector<float> sample(kFrames + 4, 0.0f);
    periodic(sample, 0, kFrames, 1000, 1);
    OctaveCopies blocks;
    const OctaveCopies::Loop loop{5000, 9999};
    blocks.build(sample.data(), kFrames, 1, &loop, 1);
    OctaveCopies none;
    none.build(sample.data(), kFrames, 1);
    const struct {
        int32_t start, end; // the reader's loop as it plays, moved from 5000 .. 9999
    } moved[] = {{5000, 9998}, {4999, 9999}, {6000, 11999}};
    for (const auto& m : moved) {
        for (const double step : {2.5, 8.0, 19.0}) {
            SCOPED_TRACE("loop " + std::to_string(m.start) + " .. " + std::to_string(m.end) + ", step " +
                         std::to_string(step));
            // Playing the loop the blocks were made for, then moved to the new points mid-note.
            LoopingSampleReader reader = readerOf(sample, kFrames, 1, blocks, 5000, 9999, step, 9000.0);
            LoopingSampleReader without = reader;
            without.octaves = none.view();
            play(reader, 2048);
            without.wrapped = reader.wrapped;
            reader.position = without.position = 9100.5;
            reader.loopStart = without.loopStart = m.start;
            reader.loopEnd = without.loopEnd = m.end;
            EXPECT_EQ(render(reader, 4096), render(without, 4096));
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
