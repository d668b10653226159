// The character effect on its own stream: the neutral chain, Intensity reaching every embedded
// depth offset, the width matrix, a high-pass change heard soon and without a click, the vinyl
// noise told of a distortion change first, the meters, idle and loadDefaults in their order, the
// pass-through rows, and all six effects at once.
#include "dsp/effects/multi/SaprielMKII.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "tests/dsp/effects/eq_tone_distortion/EqToneTestRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::eqtone::EffectRig;
using zorv::test::eqtone::sine;
using S = SaprielMKII::Slot;

namespace {

// Slots double as array indices further down (offsetRow[s], tags[s]), so those tables have to
// follow the enum's values, vibrato first and the EQ in kTimbre last.
constexpr S kAllSlots[] = {S::kVibrato, S::kDistortion, S::kDigital, S::kNoise, S::kVolume, S::kTimbre};

// Records the order of idle calls and what the vinyl noise's detector held when a parameter
// reached the observed effect.
struct Journal {
    // One tag is appended per idle call, so a single string comparison checks the order and also
    // that no effect was missed or reached twice.
    std::string idles;
    // Gets one entry per ParameterSet notice, so its size also tells how often the observed effect
    // was set.
    std::vector<float> thresholdAtChange;
};

// Watches one embedded effect and writes to a journal that several observers can share. The
// journal is held by reference, so it must exist for as long as notices or idle calls can arrive.
struct JournalObserver final : xrObserver {
    JournalObserver(Journal& j, char t, const VinylNoise* n) : journal(j), tag(t), noise(n) {}
    void notify(xrDSP*, int event, int64_t, const void*, int64_t, float) override {
        // The threshold is read inside the notice, at the moment the observed effect reports its
        // change; a read after setParameter has returned could not tell which of the two effects
        // was updated first. With a null noise only idle calls are recorded.
        if (event == ParameterSet && noise != nullptr)
            journal.thresholdAtChange.push_back(noise->getThresholdFactor());
    }
    void idle() override { journal.idles += tag; }
    Journal& journal;
    char tag;
    const VinylNoise* noise;
};

// Takes the largest magnitude in the half-open range [from, to); an empty range gives 0. The end
// is not checked against the vector, so `to` must not exceed its size.
float saprielPeak(const std::vector<float>& v, size_t from, size_t to) {
    float p = 0.0f;
    for (size_t i = from; i < to; ++i)
        p = std::max(p, std::fabs(v[i]));
    return p;
}

} // namespace

// The default gain row of 0.707 acts squared and doubled: 2 × 0.707² = 0.999698. The neutral chain
// thus lies slightly below unity, and a test that needs exact unity sets the row to the square
// root of 0.5.
TEST(SaprielMKIIChain, AllOffAtTheDefaultsScalesTheInputByTwiceTheSquaredGainRow) {
    EffectRig<SaprielMKII> rig;
    std::vector<float> left = sine(4096, 440.0, rig.rate), right = sine(4096, 97.0, rig.rate, 0.3f);
    // The rig renders in place, so the input has to be copied before the call.
    const std::vector<float> inL = left, inR = right;
    rig.render(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_NEAR(inL[i] * 0.999698f, left[i], 1e-6f) << i;
        ASSERT_NEAR(inR[i] * 0.999698f, right[i], 1e-6f) << i;
    }
}

TEST(SaprielMKIIChain, IntensitySetsEveryEmbeddedDepthOffsetToItsPowerPointSix) {
    const int64_t offsetRow[] = {DoubleVibrato::kDepthOffset,     ProfiledDistortion::kDepthOffset,
                                 DigitalDistortion::kDepthOffset, VinylNoise::kDepthOffset,
                                 VolumeMods::kDepthOffset,        ProfiledEQ::kDepthOffset};
    struct Case {
        float intensity, offset;
    };
    // 0 and 1 keep their value under any positive power, so only the middle case pins the
    // exponent: 0.5 to the power 0.6 is 0.659754.
    for (const Case c : {Case{0.0f, 0.0f}, Case{0.5f, 0.659754f}, Case{1.0f, 1.0f}}) {
        EffectRig<SaprielMKII> rig;
        rig.effect.setParameter(SaprielMKII::kGlobalDepth, c.intensity);
        for (const S s : kAllSlots)
            EXPECT_NEAR(c.offset, rig.effect.embedded(s).getParameter(offsetRow[s]), 1e-5f)
                << "intensity " << c.intensity << " slot " << s;
    }
}

TEST(SaprielMKIIChain, WidthZeroIsMonoAndTwoHundredPercentDoublesTheSide) {
    struct Case {
        float row, sideFactor;
    };
    for (const Case c : {Case{0.0f, 0.0f}, Case{1.0f, 2.0f}}) {
        EffectRig<SaprielMKII> rig;
        rig.effect.setParameter(SaprielMKII::kGlobalGain, std::sqrt(0.5f)); // unity
        rig.effect.setParameter(SaprielMKII::kGlobalWidth, c.row);
        // The comparison starts at sample 0, so the new gain and width must already be in full
        // effect there; prepare therefore comes after the rows are set.
        rig.effect.prepare(&rig.stream);
        std::vector<float> left = sine(2048, 440.0, rig.rate), right = sine(2048, 300.0, rig.rate, 0.2f);
        const std::vector<float> inL = left, inR = right;
        rig.render(left, right);
        for (size_t i = 0; i < left.size(); ++i) {
            // With left 0.8 and right 0.2, mid is 0.5 and side 0.3. A side factor of 0 gives 0.5
            // on both channels, a factor of 2 gives 1.1 and −0.1.
            const float mid = (inL[i] + inR[i]) * 0.5f, side = (inL[i] - inR[i]) * 0.5f;
            ASSERT_NEAR(mid + c.sideFactor * side, left[i], 1e-5f) << i;
            ASSERT_NEAR(mid - c.sideFactor * side, right[i], 1e-5f) << i;
        }
    }
}

TEST(SaprielMKIIChain, AHighPassChangeIsHeardWithinTenMillisecondsWithoutAClick) {
    EffectRig<SaprielMKII> changed, steady;
    // Both instances start with the high-pass already on at the same corner, so they agree until
    // the change, and the test covers a moved corner rather than the section being switched on.
    for (auto* rig : {&changed, &steady}) {
        rig->effect.setParameter(SaprielMKII::kGlobalHP, 0.01f); // on, at 21 Hz
        rig->effect.prepare(&rig->stream);
    }
    // At 44.1 kHz this is 100 ms before the change and 200 ms after it.
    const size_t before = 4410, total = 4410 * 3;
    std::vector<float> left = sine(total, 100.0, 44100.0), right = left;
    std::vector<float> refL = left, refR = left;
    std::vector<float> headL(left.begin(), left.begin() + before), headR = headL;
    changed.render(headL, headR);
    changed.effect.setParameter(SaprielMKII::kGlobalHP, 1.0f); // 6 kHz
    std::vector<float> tailL(left.begin() + before, left.end()), tailR = tailL;
    changed.render(tailL, tailR);
    steady.render(refL, refR);
    // Heard: the next 10 ms step, which starts within 10 ms of the change, blends the new
    // section in from its first sample (11 ms allow for the rounding of the step count).
    size_t heard = tailL.size();
    // The second condition ends the search at the first difference. If none is found, `heard`
    // keeps the tail's length of 8820 and the expectation below fails.
    for (size_t i = 0; i < tailL.size() && heard == tailL.size(); ++i)
        if (std::fabs(tailL[i] - refL[before + i]) > 1e-3f)
            heard = i;
    EXPECT_LT(heard, 485u);
    // Settled within two steps of 10 ms: 100 Hz lies 70 dB under a 6 kHz high-pass.
    EXPECT_LT(saprielPeak(tailL, 882, tailL.size()), 0.01f);
    // No click: no jump larger than the sine's own steepest step.
    float largestStep = std::fabs(tailL[0] - headL.back());
    // The starting value covers the seam between the two render calls, where the row was changed;
    // the loop covers the steps inside the tail.
    for (size_t i = 1; i < tailL.size(); ++i)
        largestStep = std::max(largestStep, std::fabs(tailL[i] - tailL[i - 1]));
    // The factors 2.0 and 0.5 cancel, which leaves 2π × 100 / 44100 = 0.01425, the steepest step
    // per sample of a 100 Hz sine of amplitude 1.
    EXPECT_LT(largestStep, 2.0f * static_cast<float>(2.0 * M_PI * 100.0 / 44100.0) * 0.5f);
}

TEST(SaprielMKIIChain, TheVinylNoiseHearsOfADistortionDepthOrModelChangeFirst) {
    struct Case {
        int64_t row;
        float factor;
    };
    // Rows 21 and 23 are the distortion's own rows 0 and 2. Each case needs a new rig, because the
    // threshold factor has to start from 10 to show the change.
    for (const Case c : {Case{21, 20.0f}, Case{23, 50.0f}}) {
        EffectRig<SaprielMKII> rig;
        const auto& noise = static_cast<const VinylNoise&>(rig.effect.embedded(S::kNoise));
        Journal journal;
        // The observer sits on the distortion but reads the noise, so a factor still at 10 in the
        // journal would mean that the distortion was changed first.
        rig.effect.embedded(S::kDistortion).setObserver(new JournalObserver(journal, 'D', &noise));
        ASSERT_EQ(10.0f, noise.getThresholdFactor()); // after prepare
        rig.effect.setParameter(c.row, 0.6f);
        // Exactly one notice is required: none would make the read of entry 0 invalid, and a
        // second would mean that the row was applied twice.
        ASSERT_EQ(1u, journal.thresholdAtChange.size());
        EXPECT_EQ(c.factor, journal.thresholdAtChange[0]) << c.row;
        EXPECT_EQ(0.6f, rig.effect.getParameter(c.row));
        EXPECT_EQ(0.6f, rig.effect.embedded(S::kDistortion).getParameter(c.row - 21));
    }
}

TEST(SaprielMKIIChain, AMeterReadTwiceWithoutAudioFallsSixDecibels) {
    EffectRig<SaprielMKII> rig;
    std::vector<float> left(64, 0.0f), right(64, 0.0f);
    // The pulses differ in place, size and sign, so the right meters are tested on a peak below
    // zero.
    left[10] = 0.5f;
    right[20] = -0.25f;
    rig.render(left, right);
    for (const int32_t id : {fourCharCode("imtl"), fourCharCode("imtr"), fourCharCode("omtl"), fourCharCode("omtr")}) {
        const auto code = static_cast<uint64_t>(id);
        int64_t size = 0;
        const auto* first = static_cast<const float*>(rig.effect.getProperty(code, size));
        ASSERT_NE(nullptr, first);
        EXPECT_EQ(4, size);
        // Copied before the second read, which may write to the same storage that `first` points
        // to.
        const float a = *first;
        const float b = *static_cast<const float*>(rig.effect.getProperty(code, size));
        // Halving a level is 6.02 dB, and the meters count 0.01 per decibel, hence 0.0602.
        EXPECT_NEAR(0.0602f, a - b, 1e-4f) << id;
    }
    // Starts at a value other than 0, so the check below proves that the refused call wrote the
    // size itself.
    int64_t size = 7;
    EXPECT_EQ(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("plck")), size));
    EXPECT_EQ(0, size);
}

TEST(SaprielMKIIChain, IdleAndLoadDefaultsReachTheSixInTheirOrder) {
    EffectRig<SaprielMKII> rig;
    Journal journal;
    const char tags[] = "VPDNUE"; // chain order: vibrato, profiled distortion, digital, noise, volume, EQ
    for (const S s : kAllSlots)
        rig.effect.embedded(s).setObserver(new JournalObserver(journal, tags[s], nullptr));
    rig.effect.idle();
    // The idle order is not the chain order: EQ, vibrato, noise, digital distortion, profiled
    // distortion, volume.
    EXPECT_EQ("EVNDPU", journal.idles);

    rig.effect.setParameter(SaprielMKII::kGlobalGain, 0.3f);
    // Rows 11 to 63 belong to the embedded effects. The value set here has to differ from their
    // defaults, or the check after loadDefaults would prove nothing.
    for (int64_t row = 11; row < 64; ++row)
        rig.effect.setParameter(row, 0.123f);
    rig.effect.loadDefaults();
    // loadDefaults leaves the effect's own gain row as it was and resets only the embedded rows
    // checked below.
    EXPECT_EQ(0.3f, rig.effect.getParameter(SaprielMKII::kGlobalGain));
    for (int64_t row = 11; row < 64; ++row)
        EXPECT_EQ(rig.effect.getParameterInfo(row)->defaultValue, rig.effect.getParameter(row)) << row;
}

TEST(SaprielMKIIChain, PassThroughRowsAreTheEmbeddedEffectsRows) {
    EffectRig<SaprielMKII> rig;
    EXPECT_EQ(64, rig.effect.getCount(0));
    EXPECT_EQ(64, rig.effect.getCount(1));
    struct Case {
        int64_t row;
        S slot;
        int64_t embeddedRow;
    };
    // The first and last row of each embedded effect, which fixes the blocks 11–20, 21–27, 28–38,
    // 39–51, 52–60 and 61–63. One more row in any effect moves every block after it.
    for (const Case c :
         {Case{11, S::kVibrato, 0}, Case{20, S::kVibrato, 9}, Case{21, S::kDistortion, 0}, Case{27, S::kDistortion, 6},
          Case{28, S::kDigital, 0}, Case{38, S::kDigital, 10}, Case{39, S::kNoise, 0}, Case{51, S::kNoise, 12},
          Case{52, S::kVolume, 0}, Case{60, S::kVolume, 8}, Case{61, S::kTimbre, 0}, Case{63, S::kTimbre, 2}}) {
        // Compares pointers: the outer row must hand out the embedded effect's own entry, not a
        // copy with equal contents.
        EXPECT_EQ(rig.effect.embedded(c.slot).getParameterInfo(c.embeddedRow), rig.effect.getParameterInfo(c.row))
            << c.row;
    }
    // Row 64 is one past the last: it has no entry, and its value reads 0.
    EXPECT_EQ(nullptr, rig.effect.getParameterInfo(64));
    EXPECT_EQ(0.0f, rig.effect.getParameter(64));
    EXPECT_STREQ("GloablLP", rig.effect.getParameterInfo(SaprielMKII::kGlobalLP)->id);
    char text[72];
    rig.effect.getParameterInfo(SaprielMKII::kGlobalHP)->type->valueWithUnit(text, sizeof text, 0.0f);
    EXPECT_STREQ("Off ", text);
    rig.effect.getParameterInfo(SaprielMKII::kGlobalLP)->type->valueWithUnit(text, sizeof text, 0.5f);
    EXPECT_STREQ("2000 Hz", text);
}

// Slots fading in inside one call longer than the scratch (one stream block of 64) fade as in
// calls of one block, within the scratch (the random drifts of the embedded effects differ from
// instance to instance, so the fades themselves are compared).
TEST(SaprielMKIIChain, ACallLongerThanTheScratchSoundsAsCallsOfOneBlock) {
    EffectRig<SaprielMKII> whole, pieces;
    // The slots are switched on after the rigs are built and without another prepare, so their
    // fades run during the audio compared below.
    for (auto* rig : {&whole, &pieces})
        for (int64_t row = SaprielMKII::kVibOn; row <= SaprielMKII::kEQOn; ++row)
            rig->effect.setParameter(row, 1.0f);
    std::vector<float> left = sine(512, 440.0, 44100.0), right = sine(512, 220.0, 44100.0);
    std::vector<float> left0 = left, right0 = right;
    // The same pointers serve as input and output, so this long call also runs in place.
    float* io[2] = {left.data(), right.data()};
    uint64_t status = 0;
    whole.effect.process(io, io, 512, &status, 0);
    pieces.render(left0, right0, 64);
    for (const S s : kAllSlots) {
        // Exact equality is intended: 512 frames in one call must advance the fade just as eight
        // calls of 64 do.
        EXPECT_EQ(pieces.effect.slot(s).position, whole.effect.slot(s).position) << s;
        // Without this check two fades that never started would compare equal at 0.
        EXPECT_GT(whole.effect.slot(s).position, 0.5f) << s;
    }
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    }
}

TEST(SaprielMKIIChain, AllSixOnStayFiniteAndPrepareWithAnUnchangedStreamAllocatesNothing) {
    EffectRig<SaprielMKII> rig;
    for (int64_t row = SaprielMKII::kVibOn; row <= SaprielMKII::kEQOn; ++row)
        rig.effect.setParameter(row, 1.0f);
    for (int64_t row = 11; row < 64; ++row)
        rig.effect.setParameter(row, 0.7f);
    std::vector<float> left = sine(44100, 220.0, rig.rate, 0.8f), right = sine(44100, 330.0, rig.rate, 0.8f);
    rig.render(left, right);
    for (size_t i = 0; i < left.size(); ++i) {
        ASSERT_TRUE(std::isfinite(left[i]) && std::isfinite(right[i])) << i;
    }
    // Counting starts after a full render with everything on, so allocations made while the effect
    // is first set up and run are not included.
    zorv::test::ScopedAllocationCounter counter;
    rig.effect.prepare(&rig.stream);
    rig.effect.prepare(nullptr);
    for (const S s : kAllSlots)
        rig.effect.embedded(s).prepare(nullptr);
    // Still inside the counted scope, so rendering after the repeated prepares must not allocate
    // either.
    rig.render(left, right);
    EXPECT_EQ(0u, counter.count());
}

} // namespace ZORV_TEST_FILE
