#include "dsp/effects/utility/AudioRecorder.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/parts/content/Sample.h"
#include "dsp/parts/content/SampleFile.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryEffectRig;
using zorv::test::StereoSignal;

using RecorderRig = LibraryEffectRig<AudioRecorder>;

constexpr float kPauseMode = 0.5f, kPlayMode = 1.0f;
constexpr float kOneBar = 0.0f;

// A signal whose every frame differs (left and right apart), so a loop shows where it came from.
StereoSignal recorderRamp(size_t frames, size_t from = 0) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const auto t = static_cast<double>(from + i);
        s.left[i] = static_cast<float>(0.5 * std::sin(t * 0.00123));
        s.right[i] = static_cast<float>(0.4 * std::cos(t * 0.00071));
    }
    return s;
}

// 120 bpm, 4/4, 44.1 kHz: a bar is 88,200 frames. Record from bar 1; at frame 131,072 (inside bar
// 2) switch to Play: the recorder keeps recording to the end of bar 2 and then loops bar 2. Pause
// later passes the input, and Play loops the same bar again. Blocks of 64 and 512 at offsets.
TEST(AudioRecorderTest, PlayFinishesTheBarThenLoopsItAndPausePassesTheInput) {
    const size_t bar = 88200, switchAt = 131072, pauseAt = 4 * bar, total = 6 * bar;
    const StereoSignal in = recorderRamp(total);
    for (const auto& blocks : std::vector<std::pair<int, int>>{{64, 0}, {512, 21}}) {
        const int block = blocks.first, offset = blocks.second;
        SCOPED_TRACE(block);
        RecorderRig rig(44100.0f, block);
        rig.set(AudioRecorder::kBars, kOneBar);
        rig.prepare();
        const auto part = [&](size_t from, size_t to) {
            StereoSignal s(to - from);
            std::copy(in.left.begin() + static_cast<long>(from), in.left.begin() + static_cast<long>(to),
                      s.left.begin());
            std::copy(in.right.begin() + static_cast<long>(from), in.right.begin() + static_cast<long>(to),
                      s.right.begin());
            return rig.run(s, block, offset);
        };
        const StereoSignal recording = part(0, switchAt);
        rig.set(AudioRecorder::kMode, kPlayMode);
        const StereoSignal playing = part(switchAt, pauseAt);
        rig.set(AudioRecorder::kMode, kPauseMode);
        const StereoSignal pausing = part(pauseAt, pauseAt + bar / 2);
        rig.set(AudioRecorder::kMode, kPlayMode);
        const StereoSignal playingAgain = part(pauseAt + bar / 2, total);

        for (size_t i = 0; i < switchAt; i += 97)
            ASSERT_EQ(in.left[i], recording.left[i]) << i;
        for (size_t i = switchAt; i < pauseAt; i += 89) {
            // The rest of bar 2 passes while it is recorded; then bar 2 plays in a loop.
            const size_t source = i < 2 * bar ? i : bar + (i - 2 * bar) % bar;
            ASSERT_FLOAT_EQ(in.left[source], playing.left[i - switchAt]) << i;
            ASSERT_FLOAT_EQ(in.right[source], playing.right[i - switchAt]) << i;
        }
        for (size_t i = 0; i < bar / 2; i += 83)
            ASSERT_EQ(in.left[pauseAt + i], pausing.left[i]) << i;
        // Nothing was recorded during the pause: the loop is still bar 2.
        for (size_t i = 0; i < bar; i += 79)
            ASSERT_FLOAT_EQ(in.left[bar + i], playingAgain.left[i]) << i;
        int64_t size = 0;
        const auto* progress =
            static_cast<const float*>(rig.effect.getProperty(AudioRecorder::kProgressProperty, size));
        ASSERT_EQ(4, size);
        const double played = static_cast<double>(total - pauseAt - bar / 2) / static_cast<double>(bar);
        EXPECT_NEAR(played - std::floor(played), *progress, 0.01);
    }
}

// 48 kHz, 4/4: 16 s of buffer hold 768,000 frames. Four bars at 50 bpm (921,600) do not fit and
// the loop falls back to two bars; at 60 bpm four bars just fit.
// Playback takes the bar's whole frames times the bars, halving the frames; the written file takes
// the bars' frames rounded once, halving the bar count (at 70 bpm a bar is 164,571.43 frames).
TEST(AudioRecorderTest, LoopsLongerThanTheBufferAreHalved) {
    struct Case {
        double bpm;
        int playFrames, fileFrames;
    };
    for (const Case& c : {Case{50.0, 460800, 460800}, Case{60.0, 768000, 768000}, Case{120.0, 384000, 384000},
                          Case{70.0, 658284, 658285},
                          // One bar (1,152,000 frames) exceeds the buffer: the file holds what plays.
                          Case{10.0, 576000, 576000}}) {
        RecorderRig rig(48000.0f, 512, c.bpm);
        rig.set(AudioRecorder::kBars, 1.0f);
        rig.prepare();
        EXPECT_EQ(4, rig.effect.getBars());
        EXPECT_EQ(1536000, rig.effect.getLoopCapacity());
        EXPECT_EQ(c.playFrames, rig.effect.loopFrames()) << c.bpm;
        EXPECT_EQ(c.fileFrames, rig.effect.fileFrames()) << c.bpm;
    }
}

// One bar at 120 bpm and 44.1 kHz writes W level-0 points; the window answers W points, all of
// them drawn; a width above 320 is held at 320 (the levels hold 4 × 320 points).
TEST(AudioRecorderTest, OneBarWritesWidthPointsAndTheWidthIsClamped) {
    for (const auto& [asked, width] : std::vector<std::pair<int32_t, int>>{{160, 160}, {1000, 320}, {0, 1}, {-5, 1}}) {
        RecorderRig rig(44100.0f, 512);
        rig.set(AudioRecorder::kBars, kOneBar);
        // Continuous scrolling: the window is the last W points.
        rig.set(AudioRecorder::kOverviewScrollMode, 1.0f);
        ASSERT_TRUE(rig.effect.setProperty(AudioRecorder::kWidthProperty, &asked, 4));
        rig.prepare();
        rig.run(StereoSignal::sine(88200, 441.0, 0.5f, 44100.0), 512);
        EXPECT_EQ(width, rig.effect.getOverviewWidth());
        EXPECT_EQ(width % (2 * width), rig.effect.getOverviewIndex(0)) << asked;
        int64_t size = 0;
        const auto* points = static_cast<const int16_t*>(rig.effect.getProperty(AudioRecorder::kWindowProperty, size));
        ASSERT_EQ(4 * width, size);
        int drawn = 0;
        for (int p = 0; p < width; ++p)
            drawn += points[2 * p + 1] > 30000 && points[2 * p] < -30000 ? 1 : 0;
        EXPECT_EQ(width, drawn) << asked;
    }
    RecorderRig rig;
    const int16_t shortValue = 100;
    EXPECT_FALSE(rig.effect.setProperty(AudioRecorder::kWidthProperty, &shortValue, 2));
}

// Input far beyond full scale draws full-scale points: the display curve is limited before it
// turns back (at 3.0 it would give −255, far outside 16 bits).
TEST(AudioRecorderTest, LoudInputDrawsFullScalePoints) {
    RecorderRig rig(44100.0f, 512);
    rig.set(AudioRecorder::kBars, kOneBar);
    rig.set(AudioRecorder::kOverviewScrollMode, 1.0f);
    rig.prepare();
    rig.run(StereoSignal::sine(88200, 441.0, 3.0f, 44100.0), 512);
    int64_t size = 0;
    const auto* points = static_cast<const int16_t*>(rig.effect.getProperty(AudioRecorder::kWindowProperty, size));
    ASSERT_EQ(160 * 4, size);
    for (int p = 0; p < 160; ++p) {
        ASSERT_EQ(-32767, points[2 * p]) << p;
        ASSERT_EQ(32767, points[2 * p + 1]) << p;
    }
}

struct RecordedFile {
    bool ok = false;
    std::unique_ptr<Sample> sample;
};

RecordedFile readRecording(const std::vector<uint8_t>& bytes) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("read.wav", bytes);
    std::unique_ptr<Q6File> file(Q6File::open("read.wav", false));
    RecordedFile result;
    result.sample = std::make_unique<Sample>("read.wav", nullptr, 0, nullptr);
    SampleFile reader;
    result.ok = file != nullptr && reader.load(result.sample.get(), file.get(), 64, 0, true, 0.0f);
    return result;
}

float recordedValue(const Sample& s, int index) {
    if (s.storedBits == 32)
        return reinterpret_cast<const float*>(s.data)[index];
    return static_cast<float>(reinterpret_cast<const int16_t*>(s.data)[index]) / 32768.0f;
}

// The loop written from the main thread reads back through the library's reader as 24-bit stereo
// at the stream's rate, the loop's samples in order, with the tempo. On the thread that processes
// the recorder, and with a path that is not terminated, nothing is written.
TEST(AudioRecorderTest, TheWrittenLoopReadsBackAndTheAudioThreadMayNotWrite) {
    zorv::test::ScopedMemoryQ6Files files;
    RecorderRig rig(48000.0f, 64);
    rig.set(AudioRecorder::kBars, kOneBar);
    rig.prepare();
    // A bar is 96,000 frames. Play comes 4,800 frames into bar 2, which is recorded to its end.
    const size_t bar = 96000, switchAt = bar + 4800;
    const StereoSignal in = recorderRamp(2 * bar + 6400);
    StereoSignal first(switchAt), rest(in.frames() - switchAt);
    std::copy_n(in.left.begin(), switchAt, first.left.begin());
    std::copy_n(in.right.begin(), switchAt, first.right.begin());
    std::copy(in.left.begin() + static_cast<long>(switchAt), in.left.end(), rest.left.begin());
    std::copy(in.right.begin() + static_cast<long>(switchAt), in.right.end(), rest.right.begin());
    rig.run(first, 64);
    rig.set(AudioRecorder::kMode, kPlayMode);
    rig.run(rest, 64);

    const char path[] = "loop.wav";
    EXPECT_FALSE(rig.effect.setProperty(AudioRecorder::kWriteProperty, path, sizeof path));
    EXPECT_TRUE(files.opened().empty());
    const char unterminated[3] = {'a', 'b', 'c'};
    bool refused = false, written = false;
    std::thread mainThread([&] {
        refused = !rig.effect.setProperty(AudioRecorder::kWriteProperty, unterminated, 3);
        written = rig.effect.setProperty(AudioRecorder::kWriteProperty, path, sizeof path);
    });
    mainThread.join();
    EXPECT_TRUE(refused);
    ASSERT_TRUE(written);

    const RecordedFile r = readRecording(files.bytes("loop.wav"));
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(2, r.sample->channels);
    EXPECT_EQ(24, r.sample->fileBits);
    EXPECT_FLOAT_EQ(48000.0f, r.sample->sampleRate);
    EXPECT_FLOAT_EQ(120.0f, r.sample->bpm);
    ASSERT_EQ(96000, r.sample->frames);
    for (int i = 0; i < 96000; i += 37) {
        const size_t source = bar + static_cast<size_t>(i);
        ASSERT_NEAR(in.left[source], recordedValue(*r.sample, 2 * i), 2e-6f) << i;
        ASSERT_NEAR(in.right[source], recordedValue(*r.sample, 2 * i + 1), 2e-6f) << i;
    }
}

} // namespace ZORV_TEST_FILE
