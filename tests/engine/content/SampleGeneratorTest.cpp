// What zorv-smpgen writes: samples that start and end silent, peak at their stated level, sound
// their root key and carry no offset; multisamples that map every key to exactly one sample, at
// its root; the same bytes on every run; and a clear error for a folder it cannot write to.
#include <gtest/gtest.h>

#include <picojson.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/smpgen/SampleFormulas.h"

namespace ZORV_TEST_FILE {

using namespace Dvk::SmpGen;
using zorv::test::PitchMeter;
using zorv::test::TempFolder;

namespace {

double cents(double hz, double expected) {
    return 1200.0 * std::log2(hz / expected);
}

TEST(SampleGeneratorFiles, EverySampleIsSilentAtItsEndsPeaksAtItsLevelAndSoundsItsRoot) {
    for (const InstrumentFormula& formula : instrumentFormulas()) {
        for (int root : kRootKeys) {
            SCOPED_TRACE(std::string(formula.name) + " " + std::to_string(root));
            const std::vector<float> sample = renderSample(formula, root);
            ASSERT_EQ(sample.size(), static_cast<size_t>(formula.seconds * kSampleRate));
            EXPECT_EQ(sample.front(), 0.0f);
            EXPECT_EQ(sample.back(), 0.0f);
            float peak = 0.0f;
            for (float v : sample) {
                ASSERT_TRUE(std::isfinite(v));
                peak = std::max(peak, std::fabs(v));
            }
            EXPECT_NEAR(peak, kSamplePeak, 1e-6f);
            // The pitch past the strike (or the swell), over 1.5 s: the pad's voices beat slowly
            // around the root (5 cents apart), so a short window hears one side of the beat.
            const size_t from = kSampleRate * 3 / 10;
            const std::vector<float> steady(sample.begin() + from, sample.begin() + from + kSampleRate * 3 / 2);
            // The breathy pad's noise and its voices' beating make it less periodic than a
            // plain tone: a looser threshold than the meter's default.
            PitchMeter::Options options;
            options.minHz = 50.0;
            options.threshold = 0.4;
            const PitchMeter::Result pitch = PitchMeter(kSampleRate, options).measure(steady);
            ASSERT_TRUE(pitch.valid);
            EXPECT_NEAR(cents(pitch.hz, 440.0 * std::pow(2.0, (root - 69) / 12.0)), 0.0, 1.0) << pitch.hz << " Hz";
        }
    }
}

// A sustained instrument's samples loop their steady part: the loop lies past the swell and
// before the closing fade, spans whole periods of the root, and the jump from its last frame
// back to its first is no larger than the steps inside the loop. The others play once.
TEST(SampleGeneratorFiles, SustainedSamplesLoopWithoutAStep) {
    for (const InstrumentFormula& formula : instrumentFormulas()) {
        for (int root : kRootKeys) {
            SCOPED_TRACE(std::string(formula.name) + " " + std::to_string(root));
            const SampleLoop loop = sampleLoop(formula, root);
            if (!formula.sustained) {
                EXPECT_EQ(loop.frames, 0);
                continue;
            }
            const std::vector<float> sample = renderSample(formula, root);
            const auto start = static_cast<size_t>(loop.start), end = start + static_cast<size_t>(loop.frames);
            EXPECT_GE(start, kSampleRate * 3 / 10) << "inside the swell";
            EXPECT_LE(end, sample.size() * 19 / 20) << "inside the closing fade";
            EXPECT_GE(loop.frames, static_cast<int32_t>(2 * kSampleRate)) << "a short loop repeats audibly";
            const double periods = loop.frames * 440.0 * std::pow(2.0, (root - 69) / 12.0) / kSampleRate;
            EXPECT_NEAR(periods, std::round(periods), 0.01);
            float largest = 0.0f;
            for (size_t i = start + 1; i < end; ++i)
                largest = std::max(largest, std::fabs(sample[i] - sample[i - 1]));
            EXPECT_LE(std::fabs(sample[start] - sample[end - 1]), largest);
        }
    }
}

// No sample carries an offset where it plays: the mean over every 50 ms window (Blackman-Harris
// weights, so the lowest root's partials leave nothing in it), sliding by 10 ms, stays under
// 0.003 (a third of a percent of the samples' peak). A noise filter that passed 0 Hz gave the
// pad's steady breath a wandering offset of 0.008 to 0.018.
TEST(SampleGeneratorFiles, NoSampleCarriesAnOffset) {
    const size_t n = kSampleRate / 20, hop = kSampleRate / 100;
    std::vector<double> weights(n);
    double total = 0.0;
    for (size_t i = 0; i < n; ++i) {
        const double t = 2.0 * M_PI * (double(i) + 0.5) / double(n);
        weights[i] = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        total += weights[i];
    }
    for (const InstrumentFormula& formula : instrumentFormulas()) {
        for (int root : kRootKeys) {
            SCOPED_TRACE(std::string(formula.name) + " " + std::to_string(root));
            const std::vector<float> sample = renderSample(formula, root);
            // A looped sample plays up to its loop's end, then again from the loop's start.
            const SampleLoop loop = sampleLoop(formula, root);
            const size_t played = loop.frames > 0 ? static_cast<size_t>(loop.start + loop.frames) : sample.size();
            double worst = 0.0, at = 0.0;
            for (size_t start = 0; start + n <= played; start += hop) {
                double sum = 0.0;
                for (size_t i = 0; i < n; ++i)
                    sum += weights[i] * double(sample[start + i]);
                if (std::fabs(sum / total) > std::fabs(worst)) {
                    worst = sum / total;
                    at = double(start + n / 2) / kSampleRate;
                }
            }
            EXPECT_LE(std::fabs(worst), 0.003) << "at " << at << " s";
        }
    }
}

TEST(SampleGeneratorFiles, EachMultisampleMapsEveryKeyOnceToTheNearestRoot) {
    for (const InstrumentFormula& formula : instrumentFormulas()) {
        SCOPED_TRACE(formula.name);
        picojson::value map;
        ASSERT_TRUE(picojson::parse(map, multisampleText(formula)).empty());
        const picojson::array& regions = map.get("r").get<picojson::array>();
        ASSERT_EQ(regions.size(), std::size(kRootKeys));
        std::vector<int> mapped(128, 0);
        for (const picojson::value& region : regions) {
            const int low = static_cast<int>(region.get("l").get<int64_t>());
            const int high = static_cast<int>(region.get("L").get<int64_t>());
            const int root = static_cast<int>(region.get("rk").get<int64_t>());
            EXPECT_EQ(region.get("P").get<std::string>(),
                      std::string("samples/") + formula.name + "-" + std::to_string(root) + ".dvks");
            EXPECT_EQ(region.get("v").get<int64_t>(), 0);
            EXPECT_EQ(region.get("V").get<int64_t>(), 127);
            // A sustained instrument plays its samples' loop.
            EXPECT_EQ(region.contains("li") ? region.get("li").get<int64_t>() : -1, formula.sustained ? 0 : -1);
            for (int key = low; key <= high; ++key) {
                ++mapped[static_cast<size_t>(key)];
                // No other root is nearer than the one that plays the key.
                for (int other : kRootKeys) {
                    EXPECT_LE(std::abs(key - root), std::abs(key - other) + 1) << "key " << key;
                }
            }
        }
        EXPECT_EQ(std::count(mapped.begin(), mapped.end(), 1), 128) << "every key exactly once";
    }
}

TEST(SampleGeneratorFiles, WritesTheSameFilesEveryTimeAndSaysWhenItCannot) {
    TempFolder folder("zorv-smpgen");
    const InstrumentFormula* pluck = findInstrument("pluck");
    ASSERT_NE(pluck, nullptr);
    EXPECT_EQ(findInstrument("no such instrument"), nullptr);
    ASSERT_EQ(writeInstrument(folder.file("a"), *pluck), "");
    ASSERT_EQ(writeInstrument(folder.file("b"), *pluck), "");
    for (const char* file :
         {"samples/pluck-48.dvkr", "samples/pluck-60.dvks", "samples/pluck-72.dvkr", "multisamples/pluck.dvkm"}) {
        const std::string written = TempFolder::read(folder.file(std::string("a/") + file));
        EXPECT_FALSE(written.empty()) << file;
        EXPECT_EQ(written, TempFolder::read(folder.file(std::string("b/") + file))) << file;
    }
    // The frames file holds the rendered sample as 32-bit floats.
    EXPECT_EQ(TempFolder::read(folder.file("a/samples/pluck-60.dvkr")).size(),
              renderSample(*pluck, 60).size() * sizeof(float));

    folder.write("blocker", "a file where a folder should be");
    const std::string problem = writeInstrument(folder.file("blocker/pack"), *pluck);
    EXPECT_NE(problem, "");
    EXPECT_NE(problem.find("blocker"), std::string::npos) << problem;
}

} // namespace
} // namespace ZORV_TEST_FILE
