// The band-limited read of a pitched-up sample: a partial the step lifts past half the rate
// leaves no folded tone (70 dB under what the linear read leaves), a partial that stays below it
// keeps its level, at ordinary and capped stretches, mono and stereo, one-shot and looped, from
// the sample alone and through its octave-reduced copies; the loop's seam stays seamless where
// the read leaves the copies for the seam and comes back; steps up to 1 read as the linear reader
// does and steps under 2 as the kernel on the sample does, to the bit.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "dsp/core/kernels/LoopingSampleReader.h"
#include "dsp/core/kernels/OctaveCopies.h"
#include "dsp/core/kernels/PolyphaseRun.h"
#include "dsp/core/kernels/ProcessorFeatures.h"
#include "tests/dsp/core/kernels/OctaveReadRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Halvern::Dsp;

constexpr double kPi = 3.14159265358979323846;

// Two partials (cycles per frame) at amplitude 0.4 each, `frames` frames and 4 guard frames.
std::vector<float> twoPartials(int32_t frames, double low, double high, int channels) {
    std::vector<float> v(static_cast<size_t>(frames + 4) * static_cast<size_t>(channels), 0.0f);
    for (int32_t i = 0; i < frames; ++i) {
        const double x = 0.4 * std::sin(2 * kPi * low * i) + 0.4 * std::sin(2 * kPi * high * i + 0.3);
        for (int c = 0; c < channels; ++c)
            v[static_cast<size_t>(i * channels + c)] = static_cast<float>(c == 0 ? x : -x);
    }
    return v;
}

std::vector<float> renderWith(LoopingSampleReader reader, int32_t loopMode, int32_t frames) {
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    LevelSmoother smoother;
    for (int32_t done = 0; done < frames; done += 64) {
        const SampleBlockRenderer renderer = selectSampleRenderer(loopMode, reader, BlockOutput::replace);
        renderer(reader, left.data() + done, right.data() + done, smoother, std::min(64, frames - done), 1.0f, 1.0f);
    }
    return left;
}

// The amplitude of the take at `f` cycles per sample (Blackman-Harris weighted).
double amplitudeAt(const std::vector<float>& take, double f) {
    std::complex<double> sum = 0.0;
    double weights = 0.0;
    const auto n = static_cast<double>(take.size());
    for (size_t i = 0; i < take.size(); ++i) {
        const double t = 2 * kPi * static_cast<double>(i) / n;
        const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) - 0.01168 * std::cos(3 * t);
        sum += w * static_cast<double>(take[i]) * std::polar(1.0, -2 * kPi * f * static_cast<double>(i));
        weights += w;
    }
    return 2.0 * std::abs(sum) / weights;
}

// The sine a sin(w i) + b cos(w i) nearest the take (least squares).
struct SineFit {
    double w = 0.0, a = 0.0, b = 0.0;
    double at(double i) const { return a * std::sin(w * i) + b * std::cos(w * i); }
};

SineFit fitSine(const std::vector<float>& take, double w) {
    double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;
    for (size_t i = 0; i < take.size(); ++i) {
        const double s = std::sin(w * static_cast<double>(i)), co = std::cos(w * static_cast<double>(i));
        ss += s * s, sc += s * co, cc += co * co, ys += take[i] * s, yc += take[i] * co;
    }
    const double det = ss * cc - sc * sc;
    return {w, (ys * cc - yc * sc) / det, (yc * ss - ys * sc) / det};
}

double folded(double f) {
    const double r = f - std::floor(f);
    return r > 0.5 ? 1.0 - r : r;
}

TEST(BandLimitedRead, APitchedUpPartialFoldsNothingAndTheOthersKeepTheirLevel) {
    const struct {
        double step;
        double low, high; // cycles per frame
    } cases[] = {{1.5, 0.02, 0.4},   {1.97, 0.02, 0.27}, {3.0, 0.02, 0.38},
                 {3.94, 0.02, 0.14}, {4.37, 0.02, 0.31}, {8.0, 0.02, 0.13}, {13.0, 0.015, 0.1},
                 {20.0, 0.002, 0.045}};
    for (const int channels : {1, 2}) {
        for (const int32_t loopMode : {2, 0}) {
            for (const auto& c : cases) {
              for (const bool copies : {false, true}) {
                SCOPED_TRACE("step " + std::to_string(c.step) + ", channels " + std::to_string(channels) + ", mode " +
                             std::to_string(loopMode) + (copies ? ", octave copies" : ""));
                const int32_t frames = 200000;
                const std::vector<float> data = twoPartials(frames, c.low, c.high, channels);
                OctaveCopies octaves;
                if (copies)
                    octaves.build(data.data(), frames, channels);
                LoopingSampleReader reader =
                    zorv::test::octave_read::readerOf(data, frames, channels, octaves, 0, frames - 1, c.step, 100.0);
                const std::vector<float> clean = renderWith(reader, loopMode, 8192);
                reader.bandLimited = false;
                const std::vector<float> linear = renderWith(reader, loopMode, 8192);
                const double kept = amplitudeAt(clean, c.low * c.step);
                const double fold = amplitudeAt(clean, folded(c.high * c.step));
                EXPECT_NEAR(kept, 0.4, 0.4 * 0.012); // within 0.1 dB
                EXPECT_LT(20 * std::log10(fold / 0.4), -68.0);
                // The linear read of the same sample folds the partial loudly.
                EXPECT_GT(20 * std::log10(amplitudeAt(linear, folded(c.high * c.step)) / 0.4), -45.0);
              }
            }
        }
    }
}

// A sine looped over whole periods, read through its seam forwards and backwards: the output is
// the sine at the stepped frequency with nothing left over.
TEST(BandLimitedRead, ALoopSeamReadsAsTheContinuingTone) {
    const double f = 0.02; // 50 frames a period; the loop holds 100 periods
    std::vector<float> data(20004, 0.0f);
    for (size_t i = 0; i < 20000; ++i)
        data[i] = static_cast<float>(0.5 * std::sin(2 * kPi * f * static_cast<double>(i)));
    OctaveCopies octaves;
    octaves.build(data.data(), 20000, 1);
    for (const bool reverse : {false, true}) {
      for (const bool copies : {false, true}) {
        SCOPED_TRACE(std::string(reverse ? "reverse" : "forward") + (copies ? ", octave copies" : ""));
        LoopingSampleReader reader;
        if (copies)
            reader.octaves = octaves.view();
        reader.data = data.data();
        reader.frames = 20000;
        reader.frameStride = 1;
        // Forwards the frame after the loop end is the loop start's; backwards the loop start and
        // the loop end are one frame (the wraps' jumps): 5000 frames a turn either way.
        reader.loopStart = 5000;
        reader.loopEnd = reverse ? 10000 : 9999;
        reader.step = 2.5;
        reader.position = reverse ? 5600.0 : 9400.0; // the seam comes within the first 300 samples
        reader.reverse = reverse;
        reader.bandLimited = true;
        const std::vector<float> take = renderWith(reader, 0, 4096);
        // Least squares: the sine at f x step, its phase and level from the take itself.
        const double w = 2 * kPi * f * 2.5 * (reverse ? -1.0 : 1.0);
        const SineFit fit = fitSine(take, w);
        double worst = 0.0;
        for (size_t i = 0; i < take.size(); ++i) {
            const double ideal = fit.at(static_cast<double>(i));
            worst = std::max(worst, std::fabs(take[i] - ideal));
        }
        EXPECT_NEAR(std::hypot(fit.a, fit.b), 0.5, 0.005);
        EXPECT_LT(worst, 0.5e-3); // -60 dB of the tone
      }
    }
}

// A partial well inside the passband, read at steps whose positions fall on every fraction of
// a frame (from the sample itself and through its octave copies): what the read leaves beside
// the stepped partial (each read's fraction rounded to its nearest tabled row, the kernel's
// ripple) stays far under it: its power 64 dB under the partial's.
TEST(BandLimitedRead, APartialInThePassbandLeavesNoNoiseBesideIt) {
    const struct {
        double step;
        double f; // cycles per frame of the sample
        bool copies;
    } cases[] = {{1.03, 0.25, false}, {1.37, 0.2, false}, {1.7, 0.1, false}, {2.06, 0.12, true}, {7.3, 0.03, true}};
    const int32_t frames = 100000;
    std::vector<float> data(static_cast<size_t>(frames + 4), 0.0f);
    for (const auto& c : cases) {
        SCOPED_TRACE("step " + std::to_string(c.step));
        for (int32_t i = 0; i < frames; ++i)
            data[static_cast<size_t>(i)] = static_cast<float>(0.8 * std::sin(2 * kPi * c.f * i));
        OctaveCopies octaves;
        if (c.copies)
            octaves.build(data.data(), frames, 1);
        LoopingSampleReader reader;
        reader.octaves = octaves.view();
        reader.data = data.data();
        reader.frames = frames;
        reader.frameStride = 1;
        reader.loopStart = 0;
        reader.loopEnd = frames - 1;
        reader.step = c.step;
        reader.position = 1000.0;
        reader.bandLimited = true;
        const std::vector<float> take = renderWith(reader, 0, 8192);
        const double w = 2 * kPi * c.f * c.step;
        const SineFit fit = fitSine(take, w);
        double power = 0.0;
        for (size_t i = 0; i < take.size(); ++i) {
            const double e = take[i] - fit.at(static_cast<double>(i));
            power += e * e;
        }
        const double rest = std::sqrt(2.0 * power / static_cast<double>(take.size())) / 0.8;
        EXPECT_NEAR(std::hypot(fit.a, fit.b), 0.8, 0.8 * 0.012); // within 0.1 dB
        // About -67 dB where the partial is highest (0.25 cycles per frame), 1024 rows a frame.
        EXPECT_LT(20 * std::log10(rest), -64.0) << "the rest at " << 20 * std::log10(rest) << " dB";
    }
}

TEST(BandLimitedRead, StepsUpToOneReadAsTheLinearReaderToTheBit) {
    const std::vector<float> data = twoPartials(4000, 0.01, 0.3, 2);
    for (const double step : {0.25, 0.7937, 1.0}) {
        for (const int32_t loopMode : {0, 1, 2}) {
            LoopingSampleReader reader;
            reader.data = data.data();
            reader.frames = 4000;
            reader.stereo = true;
            reader.loopStart = 1000;
            reader.loopEnd = 2999;
            reader.step = step;
            reader.position = 10.5;
            reader.crossfadeLength = 100;
            reader.crossfadeInverse = 0.01f;
            const std::vector<float> linear = renderWith(reader, loopMode, 3000);
            reader.bandLimited = true;
            const std::vector<float> chosen = renderWith(reader, loopMode, 3000);
            EXPECT_EQ(linear, chosen) << "step " << step << ", mode " << loopMode;
        }
    }
    // Under 2 the copies are never read.
    OctaveCopies octaves;
    octaves.build(data.data(), 4000, 2);
    for (const double step : {1.0001, 1.5, 1.999}) {
        for (const int32_t loopMode : {0, 1, 2}) {
            LoopingSampleReader reader;
            reader.data = data.data();
            reader.frames = 4000;
            reader.stereo = true;
            reader.loopStart = 1000;
            reader.loopEnd = 2999;
            reader.step = step;
            reader.position = 10.5;
            reader.bandLimited = true;
            const std::vector<float> alone = renderWith(reader, loopMode, 1000);
            reader.octaves = octaves.view();
            EXPECT_EQ(alone, renderWith(reader, loopMode, 1000)) << "step " << step << ", mode " << loopMode;
        }
    }
}

// A block's runs (PolyphaseRun.h) read what the kernel reads at each position on its own, to the
// bit: from the sample below a step of 2, from the octave copy above, forwards and backwards,
// looped and one-shot, mono and stereo; and the AVX form of a run reads what the SSE2 form does.
TEST(BandLimitedRead, RunsReadAsTheKernelFrameByFrameToTheBit) {
    constexpr int32_t kFrames = 50000;
    for (const int channels : {1, 2}) {
        const std::vector<float> data = twoPartials(kFrames, 0.013, 0.31, channels);
        OctaveCopies octaves;
        octaves.build(data.data(), kFrames, channels);
        const OctaveView view = octaves.view();
        for (const double step : {1.37, 2.0, 2.71, 8.3, 17.3}) {
            for (const bool reverse : {false, true}) {
                for (const int32_t loopMode : {0, 2}) {
                    SCOPED_TRACE("step " + std::to_string(step) + ", channels " + std::to_string(channels) +
                                 (reverse ? ", reverse" : "") + ", mode " + std::to_string(loopMode));
                    LoopingSampleReader reader;
                    reader.octaves = view;
                    reader.data = data.data();
                    reader.frames = kFrames;
                    reader.stereo = channels == 2;
                    reader.frameStride = channels;
                    reader.loopStart = 0;
                    reader.loopEnd = kFrames - 1;
                    reader.step = step;
                    reader.reverse = reverse;
                    reader.position = 25000.25;
                    reader.bandLimited = true;
                    // Frames that stay 5000 frames clear of the data's ends, where every read takes the
                    // highest copy.
                    const int32_t count = std::min(1500, static_cast<int32_t>(20000.0 / step));
                    const std::vector<float> take = renderWith(reader, loopMode, count);
                    int32_t level = 0;
                    double scale = 1.0;
                    while (step * scale >= 2.0 && level < view.levels) {
                        ++level;
                        scale *= 0.5;
                    }
                    const float* base = level > 0 ? view.data[level - 1] : data.data();
                    const int64_t last = level > 0 ? view.frames[level - 1] - 1 : kFrames + 3;
                    auto at = [&](int64_t j) { return base + channels * std::clamp<int64_t>(j, 0, last); };
                    double p = reader.position;
                    bool same = true; // the first difference only
                    for (size_t i = 0; i < take.size() && same; ++i) {
                        float l = 0.0f, r = 0.0f;
                        if (channels == 2)
                            BandLimited::read<true>(p * scale, step * scale, base, 2, 0, last, at, l, r);
                        else
                            BandLimited::read<false>(p * scale, step * scale, base, 1, 0, last, at, l, r);
                        same = take[i] == l;
                        EXPECT_EQ(take[i], l) << "frame " << i;
                        p += reverse ? -step : step;
                    }
                }
            }
        }
    }
}

TEST(BandLimitedRead, WideRunsReadAsNarrowRunsToTheBit) {
    if (!hasAvx())
        GTEST_SKIP() << "no AVX here";
    constexpr int32_t kFrames = 4000;
    // The sample itself, and an octave copy's place (an origin, a quarter of the positions).
    const struct {
        double origin, scale, start;
    } places[] = {{0.0, 1.0, 200.123}, {37.0, 0.25, 1000.123}};
    for (const int channels : {1, 2}) {
      const std::vector<float> data = twoPartials(kFrames, 0.021, 0.43, channels);
      for (const auto& place : places) {
        for (const double step : {1.0, 1.03, 1.2, 1.5, 1.6, 1.8, 1.999}) { // every row length
            SCOPED_TRACE("step " + std::to_string(step) + ", channels " + std::to_string(channels) + ", origin " +
                         std::to_string(place.origin));
            BandLimited::RunSource source;
            source.base = data.data();
            source.stride = channels;
            source.band = &BandLimited::polyphaseBand(BandLimited::bandFor(step));
            source.origin = place.origin;
            source.scale = place.scale;
            source.wholeLo = 100;
            source.wholeHi = 3800;
            const BandLimited::RunLimits limits{-1e9, 1e9, -1e9, 1e9};
            std::vector<float> narrow[2], wide[2];
            for (auto* out : {narrow, wide})
                for (int c = 0; c < 2; ++c)
                    out[c].assign(1000, 0.0f);
            double pn = place.start, pw = place.start;
            const double delta = step * 1.7 / place.scale;
            const int32_t n = BandLimited::narrowRunReader(channels == 2)(source, limits, pn, delta, 1000,
                                                                        narrow[0].data(), narrow[1].data());
            const int32_t w = BandLimited::wideRunReader(channels == 2)(source, limits, pw, delta, 1000,
                                                                      wide[0].data(), wide[1].data());
            EXPECT_EQ(n, w);
            EXPECT_GT(n, 500); // up to the whole part's limit
            EXPECT_EQ(pn, pw);
            EXPECT_EQ(narrow[0], wide[0]);
            EXPECT_EQ(narrow[1], wide[1]);
        }
      }
    }
}

// The per-tap kernel's coefficient rows (steps above 2): the AVX2 form computes what the SSE2
// form does, to the bit, at ordinary and capped stretches, with the zeros past the last tap.
TEST(BandLimitedRead, WideCoefficientRowsAreTheNarrowOnesToTheBit) {
    if (!hasAvx2())
        GTEST_SKIP() << "no AVX2 here";
    for (const double step : {2.0001, 2.71, 5.5, 8.0, 8.3, 13.0, 40.0}) {
        for (const double p : {1000.0, 1000.37, 1000.999}) {
            SCOPED_TRACE("step " + std::to_string(step) + ", position " + std::to_string(p));
            const BandLimited::Shape shape = BandLimited::shapeFor(step);
            const auto first = static_cast<int64_t>(std::ceil(p - shape.reach));
            const auto count = static_cast<int32_t>(static_cast<int64_t>(std::floor(p + shape.reach)) - first + 1);
            const auto offset = static_cast<float>(p - static_cast<double>(first));
            std::vector<float> narrow(BandLimited::kCoefficientRowFloats, -1.0f);
            std::vector<float> wide(BandLimited::kCoefficientRowFloats, -1.0f);
            BandLimited::narrowCoefficientRow()(shape, offset, count, narrow.data());
            BandLimited::wideCoefficientRow()(shape, offset, count, wide.data());
            const auto filled = static_cast<size_t>((count + 7) / 8 * 8);
            ASSERT_LE(filled, narrow.size());
            narrow.resize(filled);
            wide.resize(filled);
            EXPECT_EQ(narrow, wide);
            EXPECT_GT(narrow[static_cast<size_t>(count / 2)], 0.0f);
            for (size_t i = static_cast<size_t>(count); i < filled; ++i)
                EXPECT_EQ(narrow[i], 0.0f) << "past the last tap, " << i;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
