// The test host's level summary: output with NaN or infinite samples is reported as such,
// never as "peak 0" (NaN compares false with everything).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>

#include "tools/testhost/TestHostRunner.h"

namespace {

using zorv::testhost::RenderResult;

// Returns everything written to the stream so far. The flush and rewind come first because reading
// straight after writing on one stream is undefined, and the read must begin at the start. Lines
// longer than 255 characters arrive in pieces and are joined again.
std::string captured(std::FILE* file) {
    std::fflush(file);
    std::rewind(file);
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof(buffer), file) != nullptr)
        text += buffer;
    return text;
}

// A two-channel, two-second result at 1000 samples per second, so index 1500 reads as 1.500000 s.
// The 0.5 on channel 0 fixes the peak at 20*log10(0.5) = -6.02 dBFS.
RenderResult silenceWith(double sample, int at, int channel) {
    RenderResult result;
    result.sampleRate = 1000.0;
    result.audio.setSize(2, 2000);
    result.audio.clear();
    result.audio.setSample(0, 10, 0.5);
    result.audio.setSample(channel, at, sample);
    return result;
}

TEST(TestHostLevels, NonFiniteOutputIsReportedNotHiddenInThePeak) {
    struct Case {
        const char* name;
        double sample;
        bool finite;
    };
    const Case cases[] = {
        {"NaN", std::numeric_limits<double>::quiet_NaN(), false},
        {"infinity", std::numeric_limits<double>::infinity(), false},
        {"minus infinity", -std::numeric_limits<double>::infinity(), false},
        {"finite", -0.25, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RenderResult result = silenceWith(c.sample, 1500, 1);
        // A second sample later on the same channel checks that the count reaches 2 while the
        // first position stays 1500. The finite -0.25 is smaller in magnitude than 0.5, so it
        // leaves the peak alone.
        result.audio.setSample(1, 1700, c.sample);
        EXPECT_DOUBLE_EQ(result.peak(), 0.5);
        EXPECT_TRUE(std::isfinite(result.rms()));
        const auto bad = result.nonFinite();
        EXPECT_EQ(bad.count, c.finite ? 0 : 2);
        EXPECT_EQ(bad.firstSample, c.finite ? -1 : 1500);
        EXPECT_EQ(bad.firstChannel, c.finite ? -1 : 1);

        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(err, nullptr);
        zorv::testhost::printLevels(result, out, err);
        const std::string outText = captured(out);
        const std::string errText = captured(err);
        std::fclose(out);
        std::fclose(err);
        if (c.finite) {
            EXPECT_NE(outText.find("peak: 0.500000 (-6.02 dBFS)"), std::string::npos) << outText;
            EXPECT_EQ(errText, "");
        } else {
            EXPECT_NE(outText.find("non-finite output: 2 non-finite samples, the first at 1.500000 s on channel 1"),
                      std::string::npos)
                << outText;
            EXPECT_NE(outText.find("peak: non-finite"), std::string::npos) << outText;
            // The searched text would also match "peak: 0.500000", so the peak of the finite
            // samples must not be printed either once a sample is bad.
            EXPECT_EQ(outText.find("peak: 0"), std::string::npos) << outText;
            EXPECT_NE(errText.find("non-finite output"), std::string::npos) << errText;
        }
    }
}

} // namespace
