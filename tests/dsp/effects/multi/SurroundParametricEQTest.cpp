#include "dsp/effects/multi/SurroundParametricEQ.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

#include "tests/dsp/effects/surround/SurroundMatrix.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::ChannelSignal;
using zorv::test::LibraryEffectRig;
using zorv::test::toneLevel;
using Eq = ParametricEQ; // the rows' names

// The noise of `channels` channels from a fixed seed, each channel its own.
ChannelSignal surroundNoise(size_t channels, size_t frames) {
    ChannelSignal s(channels, frames);
    uint32_t seed = 7;
    for (auto& c : s.channels)
        for (float& x : c) {
            seed = seed * 1664525u + 1013904223u;
            x = 0.5f * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
    return s;
}

std::string rowText(const SurroundParametricEQ& eq, int row, float x) {
    char text[64] = {};
    eq.getParameterInfo(row)->type->valueText(text, sizeof text, x);
    return text;
}

// The LFE has no bands: it passes unchanged, written to its own output buffer too.
TEST(SurroundParametricEQResponse, DefaultsPassTheMainChannelsAndTheLfe) {
    LibraryEffectRig<SurroundParametricEQ> rig;
    const ChannelSignal in = surroundNoise(6, 2048);
    const ChannelSignal out = rig.runChannels(in, 6, 128, kRearPairPresent);
    for (size_t c = 0; c < 5; ++c)
        EXPECT_EQ(in[c], out[c]) << c;
    EXPECT_EQ(in[kSurroundLfe], out[kSurroundLfe]);
    EXPECT_EQ(kRearPairPresent, rig.lastStatus);
}

// Level in dB of a sine of `hz` through channel `channel` (the others silent).
double gainDb(LibraryEffectRig<SurroundParametricEQ>& rig, size_t channel, double hz) {
    const size_t frames = 16384;
    ChannelSignal in(6, frames);
    for (size_t i = 0; i < frames; ++i)
        in[channel][i] = 0.5f * static_cast<float>(std::sin(2.0 * M_PI * hz * static_cast<double>(i) / 44100.0));
    rig.prepare();
    const ChannelSignal out = rig.runChannels(in, 6, 256);
    return 20.0 * std::log10(toneLevel(out[channel], 8192, 8192, hz, 44100.0) / 0.5);
}

// The cut slopes, measured two and three octaves beyond the corner (2 kHz low cut, 250 Hz high
// cut, away from the Nyquist frequency) on the main channels: 6, 12, 18 and 24 dB per octave.
TEST(SurroundParametricEQResponse, CutSlopesPerOctave) {
    for (const bool low : {true, false})
        for (int slope = 0; slope < 4; ++slope) {
            LibraryEffectRig<SurroundParametricEQ> rig;
            const int freq = low ? Eq::kLowCutFreq : Eq::kHighCutFreq;
            const auto* type = static_cast<const xrParameterTypeExp*>(rig.effect.getParameterInfo(freq)->type);
            rig.set(freq, type->plainToNormalised(low ? 2000.0f : 250.0f));
            rig.set(low ? Eq::kLowCutType : Eq::kHighCutType, static_cast<float>(slope) / 3.0f);
            rig.set(low ? Eq::kLowCutIn : Eq::kHighCutIn, 1.0f);
            const double near = low ? 250.0 : 1000.0, far = low ? 125.0 : 2000.0;
            for (const size_t channel : {size_t{kSurroundL}, size_t{kSurroundRs}, size_t{kSurroundC}}) {
                const double octave = gainDb(rig, channel, near) - gainDb(rig, channel, far);
                EXPECT_NEAR(6.0 * (slope + 1), octave, 1.0)
                    << (low ? "low" : "high") << " cut, slope " << slope << ", channel " << channel;
            }
        }
}

// "Low Type" Bell reads the same gain and Q values through the bell ranges; the sections'
// switches read "Out" and "In".
TEST(SurroundParametricEQResponse, BandTypeSwitchesTheGainAndQRanges) {
    LibraryEffectRig<SurroundParametricEQ> rig;
    for (const int row : {Eq::kLowCutIn, Eq::kLowIn, Eq::kLowMidIn, Eq::kHighMidIn, Eq::kHighIn, Eq::kHighCutIn}) {
        EXPECT_EQ("Out", rowText(rig.effect, row, 0.0f)) << row;
        EXPECT_EQ("In", rowText(rig.effect, row, 1.0f)) << row;
    }
    EXPECT_EQ("+12.0", rowText(rig.effect, Eq::kLowGain, 1.0f));
    EXPECT_EQ("2.00", rowText(rig.effect, Eq::kLowQ, 1.0f));
    rig.set(Eq::kLowType, 1.0f);
    EXPECT_EQ("+18.0", rowText(rig.effect, Eq::kLowGain, 1.0f));
    EXPECT_EQ("10.00", rowText(rig.effect, Eq::kLowQ, 1.0f));
    EXPECT_TRUE(rig.effect.isDependentParameter(Eq::kLowGain));
    // The bell at 100 Hz, full boost: +18 dB at its centre on every main channel.
    rig.set(Eq::kLowGain, 1.0f);
    for (const size_t channel : {size_t{kSurroundR}, size_t{kSurroundLs}, size_t{kSurroundC}})
        EXPECT_NEAR(18.0, gainDb(rig, channel, 100.0), 0.3) << channel;
}

TEST(SurroundParametricEQCurve, PointCountAndCurve) {
    SurroundParametricEQ eq(nullptr, nullptr);
    xrStreamInfo stream;
    eq.prepare(&stream);
    for (const int32_t refused : {0, 513, -4}) {
        EXPECT_FALSE(eq.setProperty(26, &refused, 4)) << refused;
    }
    const int32_t five = 5;
    EXPECT_FALSE(eq.setProperty(28, &five, 4));
    EXPECT_TRUE(eq.setProperty(26, &five, 4));
    int64_t size = 0;
    EXPECT_EQ(5, *static_cast<const int32_t*>(eq.getProperty(26, size)));
    EXPECT_EQ(4, size);
    eq.setParameter(Eq::kLowGain, 1.0f); // +12 dB shelf
    const auto* curve = static_cast<const float*>(eq.getProperty(27, size));
    ASSERT_NE(nullptr, curve);
    EXPECT_EQ(16, size);
    // At least 11 values: from +12 dB at 20 Hz down towards 0 dB at 20 kHz.
    EXPECT_NEAR(12.0f, curve[0], 0.5f);
    EXPECT_NEAR(0.0f, curve[10], 0.1f);
    EXPECT_GT(curve[1], curve[3]);
    EXPECT_EQ(nullptr, eq.getProperty(fourCharCode("omtl"), size));
    EXPECT_EQ(0, size);
}

// Through a silent stretch the sections' crossfades run on; once they end, blocks are skipped.
TEST(SurroundParametricEQSilence, CrossfadesOutlastTheTail) {
    LibraryEffectRig<SurroundParametricEQ> rig;
    rig.flagSilentInput = true;
    rig.runChannels(ChannelSignal(6, 22050), 6);
    EXPECT_EQ(kOutputSilent | kInputSilent, rig.lastStatus);
    rig.set(Eq::kHighMidGain, 0.9f);
    ChannelSignal out = rig.runChannels(ChannelSignal(6, 256), 6);
    EXPECT_EQ(0.0f, out[kSurroundC].back());
    EXPECT_EQ(kInputSilent | kRearPairPresent | kCentrePresent, rig.lastStatus);
    out = rig.runChannels(ChannelSignal(6, 22050), 6);
    EXPECT_TRUE(rig.effect.isIdle());
    EXPECT_EQ(7.0f, out[kSurroundC].back());
}

TEST(SurroundParametricEQStreams, AnyChannelCount) {
    for (const size_t n : zorv::test::kSurroundStreamSizes) {
        LibraryEffectRig<SurroundParametricEQ> rig, full;
        for (auto* r : {&rig, &full}) {
            r->set(Eq::kHighMidGain, 0.9f);
            r->set(Eq::kLowCutIn, 1.0f);
            r->prepare();
        }
        const ChannelSignal in = surroundNoise(n, 1024);
        ChannelSignal six(6, 1024);
        for (size_t c = 0; c < std::min<size_t>(n, 6); ++c)
            six[c] = in[c];
        const ChannelSignal out = rig.runChannels(in, n);
        const ChannelSignal reference = full.runChannels(six, 6);
        for (size_t c = 0; c < n; ++c) {
            if (c < 5)
                EXPECT_EQ(reference[c], out[c]) << n << " channels, channel " << c;
            else // the LFE and channels 6 and 7 pass unchanged
                EXPECT_EQ(in[c], out[c]) << n << " channels, channel " << c;
        }
    }
}

} // namespace ZORV_TEST_FILE
