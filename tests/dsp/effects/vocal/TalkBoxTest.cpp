// The talk box on its own stream: vowel names, the fixed vowel at centred depths, the LFO rate
// row under sync and its doubled random shapes, the control period and formant scale per rate,
// Mix 0, and the vowel table (stable rows, the vowel centres' resonances, a voiced source
// through each centre).
#include "dsp/effects/vocal/TalkBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>

#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::StereoSignal;

namespace {

using TalkRig = zorv::test::LibraryEffectRig<TalkBox>;

constexpr double kLatticeRate = 14700.0;

struct VowelCentre {
    int row;
    const char* name;
    double peaks[3];
};

const VowelCentre kVowelCentres[] = {
    {1, "OO", {200, 720, 2310}},   {5, "OU", {210, 2400, 3570}},  {8, "AU", {360, 830, 2540}},
    {11, "AH", {620, 1100, 2610}}, {15, "AA", {740, 1480, 2770}}, {18, "AE", {670, 1730, 2740}},
    {21, "EA", {480, 2170, 2670}}, {24, "EE", {370, 2310, 3010}}, {28, "EH", {500, 1800, 2750}},
    {31, "ER", {580, 1440, 2890}}, {34, "UH", {540, 1200, 2720}}, {37, "OH", {400, 1000, 2500}},
    {41, "OO", {250, 750, 2450}},
};

std::string textOf(const TalkBox& box, int64_t index, float x) {
    char text[64];
    box.getParameterInfo(index)->type->valueText(text, sizeof text, x);
    return text;
}

// Direct-form a1..a20 of the row's all-pole model, from its reflection coefficients.
std::vector<double> directForm(const float* row) {
    std::vector<double> a;
    for (int m = 0; m < kTalkBoxOrder; ++m) {
        const double k = row[1 + m];
        std::vector<double> next(a.size() + 1);
        for (size_t i = 0; i < a.size(); ++i)
            next[i] = a[i] + k * a[a.size() - 1 - i];
        next[a.size()] = k;
        a = next;
    }
    return a;
}

double responseAt(const std::vector<double>& a, double hz) {
    const double w = 2.0 * M_PI * hz / kLatticeRate;
    std::complex<double> s = 1.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * std::polar(1.0, -w * static_cast<double>(i + 1));
    return 1.0 / std::abs(s);
}

// The frequencies (1 Hz steps) of the response's local maxima below 4 kHz.
std::vector<double> peaksOf(const float* row) {
    const std::vector<double> a = directForm(row);
    std::vector<double> found;
    double before = responseAt(a, 0.0), now = responseAt(a, 1.0);
    for (double hz = 2.0; hz <= 4000.0; hz += 1.0) {
        const double after = responseAt(a, hz);
        if (now > before && now >= after)
            found.push_back(hz - 1.0);
        before = now;
        now = after;
    }
    return found;
}

} // namespace

TEST(TalkBoxEffect, VowelNamesAlongThePath) {
    TalkRig rig;
    struct Case {
        float x;
        const char* name;
    };
    for (const Case c : {Case{0.0f, "OO"}, Case{0.3f, "AH"}, Case{0.5f, "EA"}, Case{0.9f, "OH"}, Case{0.9303f, "OO"},
                         Case{1.0f, "OO"}})
        EXPECT_EQ(textOf(rig.effect, TalkBox::kVowel, c.x), c.name) << c.x;
    EXPECT_EQ(textOf(rig.effect, TalkBox::kVowel, rig.effect.getParameter(TalkBox::kVowel)), "AH");
    int64_t size = 0;
    EXPECT_NE(rig.effect.getProperty(TalkBox::kVowelPositionProperty, size), nullptr);
    EXPECT_EQ(size, 4);
}

// LFO and envelope depths at their centres keep the vowel where it is set, loud or quiet; with
// depth the position moves.
TEST(TalkBoxEffect, CentredDepthsKeepTheVowelFixed) {
    TalkRig fixed;
    TalkRig moving;
    moving.set(TalkBox::kLfoDepth, 1.0f);
    moving.set(TalkBox::kLfoRate, 1.0f);
    float low = 1.0f, high = 0.0f, movingLow = 1.0f, movingHigh = 0.0f;
    for (int pass = 0; pass < 40; ++pass) {
        const float level = pass % 2 == 0 ? 0.8f : 0.0001f;
        fixed.run(StereoSignal::noise(1024, level, static_cast<uint32_t>(pass + 1)), 64);
        moving.run(StereoSignal::noise(1024, level, static_cast<uint32_t>(pass + 1)), 64);
        low = std::min(low, fixed.effect.vowelPosition());
        high = std::max(high, fixed.effect.vowelPosition());
        movingLow = std::min(movingLow, moving.effect.vowelPosition());
        movingHigh = std::max(movingHigh, moving.effect.vowelPosition());
    }
    EXPECT_NEAR(low, 0.3f, 1e-5f);
    EXPECT_NEAR(high, 0.3f, 1e-5f);
    EXPECT_GT(movingHigh - movingLow, 0.3f);
}

// "LFO Sync" changes the text of "LFO Rate" (1 Hz free, "2T" synced at 0.5) without touching
// its value; "S&H" and "Random" run at twice the set rate.
TEST(TalkBoxEffect, SyncSwitchesTheRateRowAndRandomShapesRunTwiceAsFast) {
    TalkRig rig;
    EXPECT_EQ(textOf(rig.effect, TalkBox::kLfoRate, 0.5f), "1.00");
    const xrParameterType* freeType = rig.effect.getParameterInfo(TalkBox::kLfoRate)->type;
    rig.set(TalkBox::kLfoSync, 1.0f);
    EXPECT_EQ(textOf(rig.effect, TalkBox::kLfoRate, 0.5f), "2T");
    EXPECT_EQ(rig.effect.getParameter(TalkBox::kLfoRate), 0.5f);
    TalkRig other;
    EXPECT_EQ(other.effect.getParameterInfo(TalkBox::kLfoRate)->type, freeType);
    rig.set(TalkBox::kLfoSync, 0.0f);
    EXPECT_EQ(rig.effect.getParameterInfo(TalkBox::kLfoRate)->type, freeType);

    const float sine = rig.effect.lfoIncrement();
    EXPECT_NEAR(sine, 32.0f / 44100.0f, 1e-7f);
    for (const float wave : {0.8f, 1.0f}) {
        rig.set(TalkBox::kLfoWave, wave);
        EXPECT_FLOAT_EQ(rig.effect.lfoIncrement(), 2.0f * sine) << wave;
    }
}

// A stream tempo that is no finite number above 0 stops the synced LFO (rate 0), never giving
// a NaN phase; update picks up a usable tempo again.
TEST(TalkBoxEffect, SyncedLfoSurvivesAnUnusableTempo) {
    for (const double bad : {std::nan(""), -1.0, 0.0, HUGE_VAL}) {
        TalkRig rig;
        rig.set(TalkBox::kLfoSync, 1.0f);
        rig.stream.beatsPerSample = bad;
        rig.effect.update(0x20, 0.0);
        EXPECT_EQ(rig.effect.lfoIncrement(), 0.0f) << bad;
        rig.run(StereoSignal::noise(4096, 0.3f));
        EXPECT_TRUE(std::isfinite(rig.effect.lfoPhase())) << bad;
        EXPECT_TRUE(std::isfinite(rig.effect.vowelPosition())) << bad;
        rig.setTempo(90.0);
        EXPECT_NEAR(rig.effect.lfoIncrement(), 0.75f * 1.5f / 44100.0f * 32.0f, 1e-8f) << bad; // "2T"
    }
}

// The control period is ⌊rate × 0.00073⌋; the 48 kHz family scales the formant stride by
// 44100/48000.
TEST(TalkBoxEffect, ControlPeriodAndFormantScalePerRate) {
    struct Case {
        float rate;
        int period;
        float family;
    };
    for (const Case c : {Case{44100.0f, 32, 1.0f}, Case{48000.0f, 35, 0.91875f}, Case{88200.0f, 64, 1.0f},
                         Case{96000.0f, 70, 0.91875f}}) {
        TalkRig rig(c.rate);
        EXPECT_EQ(rig.effect.controlPeriod(), c.period) << c.rate;
        for (const float x : {0.0f, 0.5f, 1.0f}) {
            rig.set(TalkBox::kFormant, x);
            EXPECT_FLOAT_EQ(rig.effect.formantScale(), c.family * (0.66f * x + 0.67f)) << c.rate << " " << x;
        }
    }
}

TEST(TalkBoxEffect, MixZeroPassesTheInputPlusTheDenormalGuard) {
    TalkRig rig;
    rig.set(TalkBox::kMix, 0.0f);
    rig.prepare();
    const StereoSignal in = StereoSignal::noise(4096, 0.5f);
    const StereoSignal out = rig.run(in, 100);
    for (size_t i = 0; i < in.frames(); ++i) {
        ASSERT_EQ(out.left[i], in.left[i] + 1e-8f) << i;
        ASSERT_EQ(out.right[i], in.right[i] + 1e-8f) << i;
    }
}

// Every row is a stable model with a gain of 0.10 .. 0.81; at each vowel centre the three
// lowest resonances sit within 20 Hz of the vowel's.
TEST(TalkBoxVowelTable, RowsAreStableAndCentresResonateAtTheirVowels) {
    for (int row = 0; row < kTalkBoxRows; ++row) {
        EXPECT_GE(kTalkBoxVowelTable[row][0], 0.10f) << row;
        EXPECT_LE(kTalkBoxVowelTable[row][0], 0.81f) << row;
        for (int j = 1; j <= kTalkBoxOrder; ++j) {
            EXPECT_LT(std::fabs(kTalkBoxVowelTable[row][j]), 1.0f) << row << " k" << j;
        }
    }
    for (const VowelCentre& centre : kVowelCentres) {
        const std::vector<double> found = peaksOf(kTalkBoxVowelTable[centre.row]);
        ASSERT_GE(found.size(), 3u) << centre.row;
        for (int p = 0; p < 3; ++p) {
            EXPECT_NEAR(found[static_cast<size_t>(p)], centre.peaks[p], 20.0) << centre.name << " row " << centre.row;
        }
    }
}

// A 110 Hz pulse train through each centre row's lattice at 14.7 kHz: the harmonics peak next
// to each of the vowel's three resonances.
TEST(TalkBoxVowelTable, PulseTrainThroughEachCentreShowsItsResonances) {
    for (const VowelCentre& centre : kVowelCentres) {
        const float* row = kTalkBoxVowelTable[centre.row];
        StateMatrix lattice;
        lattice.setup(row + 1, kTalkBoxOrder, row, 1);
        lattice.clear();
        std::vector<float> x(static_cast<size_t>(kLatticeRate));
        for (size_t i = 0; i < x.size(); i += 1)
            x[i] = std::fmod(static_cast<double>(i) * 110.0, kLatticeRate) < 110.0 ? 1.0f : 0.0f;
        lattice.synthesize(x.data(), static_cast<int>(x.size()), 1);
        // Harmonic amplitudes from the second half second (settled).
        const size_t from = x.size() / 2;
        std::vector<double> amplitude;
        for (int h = 1; 110.0 * h < 4000.0; ++h) {
            std::complex<double> sum = 0.0;
            for (size_t i = from; i < x.size(); ++i)
                sum += static_cast<double>(x[i]) *
                       std::polar(1.0, -2.0 * M_PI * 110.0 * h * static_cast<double>(i) / kLatticeRate);
            amplitude.push_back(std::abs(sum));
        }
        for (const double peak : centre.peaks) {
            bool shown = false;
            for (size_t h = 1; h + 1 < amplitude.size(); ++h) {
                const double hz = 110.0 * static_cast<double>(h + 1);
                if (std::fabs(hz - peak) <= 110.0 && amplitude[h] > amplitude[h - 1] && amplitude[h] > amplitude[h + 1])
                    shown = true;
            }
            EXPECT_TRUE(shown) << centre.name << " row " << centre.row << " at " << peak << " Hz";
        }
    }
}

} // namespace ZORV_TEST_FILE
