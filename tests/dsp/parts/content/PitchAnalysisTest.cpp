/*
 * Measures the period of generated sine waves with PitchAnalysis and looks periods up in a
 * ready-made table. One constructor analyses samples at a given rate, the other takes the bytes of
 * existing entries, and both answer through the same periodAt and confidenceAt calls. Periods are
 * in samples, so a 220 Hz tone at 44100 Hz has a period of about 200. The autocorrelation detector
 * is also run alone, on a tone and on silence.
 */
#include "dsp/parts/content/PitchAnalysis.h"

#include "dsp/core/base/Q6Processor.h"
#include "dsp/core/helpers/AutocorrelationDetector.h"
#include "tests/support/TestFileNamespace.h"
#include <cmath>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

std::vector<float> sine(float frequency, float rate, int count) {
    std::vector<float> out(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        out[static_cast<std::size_t>(i)] = 0.8f * std::sin(6.2831853f * frequency * static_cast<float>(i) / rate);
    return out;
}

TEST(Q6PitchAnalysis, SinesAtEachRate) {
    for (float rate : {11025.0f, 44100.0f, 48000.0f}) {
        for (float frequency : {110.0f, 220.0f, 440.0f}) {
            SCOPED_TRACE(testing::Message() << frequency << " Hz at " << rate);
            const int count = static_cast<int>(rate); // one second
            const std::vector<float> signal = sine(frequency, rate, count);
            PitchAnalysis analysis(signal.data(), count, nullptr, rate);
            ASSERT_TRUE(analysis.isValid());
            // The table has an entry for each 256 frames plus two more: 11025 frames give 43 + 2 =
            // 45.
            EXPECT_EQ(count / 256 + 2, analysis.entryCount());
            const float period = rate / frequency;
            for (double frame : {2000.0, 10000.0, count * 0.5, count - 3000.0}) {
                EXPECT_NEAR(period, analysis.periodAt(frame), period * 0.01) << frame;
            }
            EXPECT_GT(analysis.confidenceAt(count * 0.5), 0.5f);
        }
    }
}

TEST(Q6PitchAnalysis, PeriodLookupAndJumps) {
    // An entry is a period and a confidence, 8 bytes together. The minus sign on entry 1 marks the
    // jump and is dropped when the confidence is read, so frame 300 reports 0.9.
    const std::vector<PitchAnalysis::Entry> entries = {{100.0f, 0.9f}, {200.0f, -0.9f}, {300.0f, 0.9f}, {300.0f, 0.9f}};
    PitchAnalysis analysis(entries.data(), 32, false, nullptr, 2 * 256); // 512 / 256 + 2 = 4
    ASSERT_TRUE(analysis.isValid());
    EXPECT_FLOAT_EQ(150.0f, analysis.periodAt(128.0)); // interpolated towards entry 1
    EXPECT_FLOAT_EQ(200.0f, analysis.periodAt(300.0)); // entry 1 marks a jump: held
    EXPECT_FLOAT_EQ(200.0f, analysis.periodAt(511.0));
    EXPECT_FLOAT_EQ(100.0f, analysis.periodAt(5000.0)); // past the end: entry 0
    EXPECT_FLOAT_EQ(100.0f, analysis.periodAt(-1.0));
    EXPECT_FLOAT_EQ(0.9f, analysis.confidenceAt(300.0));
    int key = 0;
    int size = 0;
    EXPECT_EQ(analysis.entryData(), analysis.serialize(&key, &size));
    EXPECT_EQ(fourCharCode("PitA"), key);
    EXPECT_EQ(32, size);

    // 24 bytes hold three entries, but 512 frames need four, so the table is refused.
    PitchAnalysis wrongLength(entries.data(), 24, false, nullptr, 512);
    EXPECT_FALSE(wrongLength.isValid());
}

TEST(Q6PitchAnalysis, ShortAndSilentSignals) {
    const std::vector<float> silence(3000, 0.0f);
    PitchAnalysis quiet(silence.data(), 3000, nullptr, 44100.0f);
    ASSERT_TRUE(quiet.isValid());
    EXPECT_EQ(0.0f, quiet.confidenceAt(1000.0));
    PitchAnalysis tiny(silence.data(), 10, nullptr, 8000.0f);
    ASSERT_TRUE(tiny.isValid());
    // Without a usable pitch the period falls back to the rate divided by 70, in whole numbers:
    // 8000 / 70 = 114.
    EXPECT_FLOAT_EQ(static_cast<float>(8000 / 70), tiny.periodAt(0.0));
    PitchAnalysis empty(nullptr, 0, nullptr, 44100.0f);
    EXPECT_EQ(2, empty.entryCount());
}

TEST(Q6AutocorrelationDetector, FindsTheFundamental) {
    AutocorrelationDetector detector;
    detector.setup(270, 240);
    // 7350 / 50 = 147 Hz makes the period exactly 50 samples.
    const std::vector<float> signal = sine(7350.0f / 50.0f, 7350.0f, 600);
    float confidence = 0.0f;
    EXPECT_NEAR(50.0f, detector.detect(signal.data(), 3, 240, &confidence), 0.5f);
    EXPECT_GT(confidence, 0.9f);
    const std::vector<float> silence(600, 0.0f);
    // Silence yields the 240 passed in as the period, with zero confidence.
    EXPECT_FLOAT_EQ(240.0f, detector.detect(silence.data(), 3, 240, &confidence));
    EXPECT_EQ(0.0f, confidence);
}

} // namespace ZORV_TEST_FILE
