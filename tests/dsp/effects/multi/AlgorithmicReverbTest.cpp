#include "dsp/effects/multi/AlgorithmicReverb.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

#include "tests/dsp/effects/reverbs/ReverbDecayMeasure.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using R = AlgorithmicReverb;
using zorv::test::LibraryEffectRig;
using zorv::test::peakOf;
using zorv::test::StereoSignal;

// A reverb whose wet output is the early reflections of the pre-delayed input alone.
struct ReflectionsOnlyReverb : LibraryEffectRig<R> {
    explicit ReflectionsOnlyReverb(float rate = 48000.0f, int block = 128) : LibraryEffectRig<R>(rate, block) {
        set(R::kERInputDirect, 0.0f);
        set(R::kERInputPreDelayed, 1.0f);
        set(R::kTailMix, 0.0f);
        set(R::kMix, 1.0f);
        prepare();
    }
    // Renders `in` in blocks of `block` and gathers the pre-delayed input of each block.
    StereoSignal preDelayed(const StereoSignal& in, int block) {
        StereoSignal pre(in.frames());
        for (size_t done = 0; done < in.frames(); done += static_cast<size_t>(block)) {
            StereoSignal piece(static_cast<size_t>(block));
            std::copy_n(in.left.begin() + static_cast<long>(done), block, piece.left.begin());
            std::copy_n(in.right.begin() + static_cast<long>(done), block, piece.right.begin());
            run(piece, block);
            for (int i = 0; i < block; ++i) {
                pre.left[done + static_cast<size_t>(i)] = effect.preDelayedSample(0, i);
                pre.right[done + static_cast<size_t>(i)] = effect.preDelayedSample(1, i);
            }
        }
        return pre;
    }
};

size_t firstAbove(const std::vector<float>& x, float threshold) {
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > threshold)
            return i;
    return SIZE_MAX;
}

float readProperty(R& reverb, const char (&id)[5]) {
    int64_t size = 0;
    const auto* value = static_cast<const float*>(reverb.getProperty(static_cast<uint64_t>(fourCharCode(id)), size));
    return value != nullptr && size == 4 ? *value : NAN;
}

TEST(AlgorithmicReverbMix, MixZeroIsTheInputExactlyAndTheLawAtItsPoints) {
    LibraryEffectRig<R> rig(48000.0f, 128);
    rig.set(R::kMix, 0.0f);
    rig.run(StereoSignal::noise(48000, 0.5f, 2)); // the ramps settle
    const StereoSignal in = StereoSignal::noise(4096, 0.5f, 5);
    const StereoSignal out = rig.run(in, 128, 7);
    // Dry 1 and wet 0: the input sample for sample, with no trim on the output.
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);

    const struct { float mix, dry, wet; } cases[] = {{0.0f, 1.0f, 0.0f}, {0.5f, 0.75f, 0.75f}, {1.0f, 0.0f, 1.0f}};
    for (const auto& c : cases) {
        rig.set(R::kMix, c.mix);
        EXPECT_FLOAT_EQ(c.dry, rig.effect.getDry()) << c.mix;
        EXPECT_FLOAT_EQ(c.wet, rig.effect.getWet()) << c.mix;
    }
}

TEST(AlgorithmicReverbPreDelay, SyncedQuarterAt120BpmIsHalfASecondAndLongNotesStopAtTheLine) {
    // The first reflection of a click comes 24,000 samples later with the synced quarter.
    ReflectionsOnlyReverb rig;
    const size_t direct = firstAbove(rig.run(StereoSignal::click(30000, 1.0f, 1.0f)).left, 1e-3f);
    rig.set(R::kSync, 1.0f);
    rig.set(R::kPreDelay, 1.0f); // "1/4"
    rig.prepare();
    EXPECT_EQ(24000, rig.effect.getPreDelayTarget());
    const size_t delayed = firstAbove(rig.run(StereoSignal::click(30000, 1.0f, 1.0f)).left, 1e-3f);
    ASSERT_LT(direct, 6000u);
    EXPECT_EQ(direct + 24000, delayed);

    // At 20 bpm a quarter is 144,000 samples: past the line of int(1.01 × 48000).
    rig.setTempo(20.0);
    EXPECT_EQ(48479, rig.effect.getPreDelayTarget());
    EXPECT_EQ(48480, rig.effect.getPreDelayLength());
    // Without sync the milliseconds apply: 250 ms.
    rig.set(R::kSync, 0.0f);
    EXPECT_EQ(12000, rig.effect.getPreDelayTarget());
}

// The input is a ramp, so each pre-delayed sample tells which delay it was read at.
TEST(AlgorithmicReverbPreDelay, AChangeIsHeardFromTheNextCrossfadeAndOnlyTheLatest) {
    ReflectionsOnlyReverb rig(48000.0f, 100);
    StereoSignal in(4000);
    for (size_t i = 0; i < in.frames(); ++i)
        in.left[i] = in.right[i] = 1.0f + 1e-5f * static_cast<float>(i);
    StereoSignal first(100), rest(3900);
    std::copy_n(in.left.begin(), 100, first.left.begin());
    std::copy_n(in.right.begin(), 100, first.right.begin());
    std::copy(in.left.begin() + 100, in.left.end(), rest.left.begin());
    std::copy(in.right.begin() + 100, in.right.end(), rest.right.begin());
    const StereoSignal a = rig.preDelayed(first, 100);
    rig.set(R::kPreDelay, R::preDelayType().plainToNormalised(100.0f));
    rig.set(R::kPreDelay, R::preDelayType().plainToNormalised(50.0f));
    EXPECT_EQ(2400, rig.effect.getPreDelayTarget());
    const StereoSignal b = rig.preDelayed(rest, 100);
    std::vector<float> out(a.left);
    out.insert(out.end(), b.left.begin(), b.left.end());
    // Until the first 10 ms crossfade ends the delay stays 0.
    for (size_t i = 0; i < 480; ++i)
        ASSERT_NEAR(in.left[i], out[i], 1e-6f) << i;
    // The next crossfade fades toward 2400 samples (50 ms; the line is still empty there) ...
    EXPECT_NEAR(0.5f * in.left[721], out[721], 0.01f);
    // ... and from its end the delay is 2400; 4800 (100 ms) is never read.
    for (size_t i = 970; i < 2400; ++i)
        ASSERT_EQ(0.0f, out[i]) << i;
    for (size_t i = 2400; i < 4000; ++i)
        ASSERT_NEAR(in.left[i - 2400], out[i], 1e-6f) << i;
}

TEST(AlgorithmicReverbSize, SmallSizesShareTheirChainsAndDifferInScale) {
    LibraryEffectRig<R> rig(48000.0f);
    auto& observer = rig.observe();
    const float scales[] = {0.35f, 0.5f, 0.7f};
    for (int size = 0; size < 3; ++size) {
        observer.events.clear();
        rig.set(R::kSize, static_cast<float>(size) / 8.0f);
        EXPECT_FLOAT_EQ(scales[size], rig.effect.getSizeScale());
        const float distances[] = {38.7f, 64.5f, 66.8f, 54.8f};
        const float spreads[] = {0.0327f, 0.0243f, 0.0285f, 0.0243f};
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(distances[k] / R::kMetresPerSecond, rig.effect.getChainDistance(k), 1e-5f);
            EXPECT_NEAR(spreads[k], rig.effect.getChainSpread(k), 1e-6f);
        }
        // The size row, then each of the twelve chain rows twice.
        ASSERT_EQ(25u, observer.count(xrObserver::ParameterSet));
        for (int64_t row = R::kChainFirst; row < R::kNumValues; ++row) {
            int seen = 0;
            for (const auto& e : observer.events)
                seen += e.index == row ? 1 : 0;
            EXPECT_EQ(2, seen) << row;
        }
    }
    // "M" has distances of its own; the spread row of chain 1 reads back its table value.
    rig.set(R::kSize, 0.5f);
    EXPECT_NEAR(73.8f / R::kMetresPerSecond, rig.effect.getChainDistance(2), 1e-5f);
    EXPECT_NEAR(0.0873f, R::chainSpreadType().normalisedToPlain(rig.effect.getParameter(R::kChainFirst + 1)), 1e-6f);
}

TEST(AlgorithmicReverbDamping, ThirtyKilohertzIsUnityAndIdleRenormalises) {
    LibraryEffectRig<R> rig(48000.0f);
    const SmoothedBiquad& late = rig.effect.lateDampingSection(0);
    for (const float f : {0.01f, 0.2f, 0.45f})
        EXPECT_NEAR(1.0f, late.magnitudeAt(f), 1e-4f) << f;
    rig.set(R::kTailLateDamping, 0.0f); // 500 Hz
    EXPECT_LT(late.magnitudeAt(0.2f), 0.2f);
    // 20 kHz exactly is the plain low-pass, below unity near the top.
    const float x20k = std::sqrt((20000.0f - 500.0f) / 29500.0f);
    rig.set(R::kTailLateDamping, x20k);
    EXPECT_LT(late.magnitudeAt(0.45f), 0.9f);

    // The normalisation follows at the next idle: 1 over the largest damping magnitude.
    const float before = rig.effect.getNormalisationGain();
    rig.set(R::kTailEarlyDamping, 1.0f);
    rig.set(R::kTailLateDamping, 1.0f);
    EXPECT_EQ(before, rig.effect.getNormalisationGain());
    rig.idle();
    EXPECT_NEAR(1.0f, rig.effect.getNormalisationGain(), 0.02f);
}

TEST(AlgorithmicReverbWidth, InputWidthZeroFeedsMidAndOutputWidthZeroIsMono) {
    ReflectionsOnlyReverb rig;
    rig.set(R::kInputWidth, 0.0f);
    rig.prepare();
    const StereoSignal mid = rig.preDelayed(StereoSignal::click(256, 1.0f, 0.0f), 128);
    EXPECT_FLOAT_EQ(0.5f, mid.left[0]);
    EXPECT_FLOAT_EQ(0.5f, mid.right[0]);

    LibraryEffectRig<R> full(48000.0f);
    full.set(R::kMix, 1.0f);
    full.set(R::kWidth, 0.0f);
    full.prepare();
    const StereoSignal out = full.run(StereoSignal::noise(9600, 0.5f, 4));
    EXPECT_GT(peakOf(out.left), 0.01f);
    for (size_t i = 0; i < out.frames(); ++i)
        ASSERT_EQ(out.left[i], out.right[i]) << i;
}

TEST(AlgorithmicReverbModulation, OffKeepsTheVibratosRunningFadedOutAndOnFadesThemIn) {
    LibraryEffectRig<R> rig(48000.0f, 128);
    rig.set(R::kMix, 1.0f);
    rig.prepare();
    std::set<float> delays;
    for (int block = 0; block < 40; ++block) {
        rig.run(StereoSignal::noise(128, 0.5f, static_cast<uint32_t>(block)));
        delays.insert(rig.effect.vibrato(0).delay(0));
    }
    EXPECT_EQ(0.0f, rig.effect.getModulation());
    EXPECT_GT(delays.size(), 10u);

    rig.set(R::kModOn, 1.0f);
    rig.run(StereoSignal::noise(128, 0.5f));
    EXPECT_GT(rig.effect.getModulation(), 0.0f);
    EXPECT_LT(rig.effect.getModulation(), 1.0f);
    rig.run(StereoSignal::noise(48000, 0.5f));
    EXPECT_EQ(1.0f, rig.effect.getModulation());
}

// At 8 kHz in blocks of 0.1 s: the hold of 100 s is 1000 blocks after the last audible one.
TEST(AlgorithmicReverbSilence, FlaggedSilenceRendersUntilTheOutputStayedQuietForTheHold) {
    LibraryEffectRig<R> rig(8000.0f, 800);
    rig.flagSilentInput = true;
    rig.set(R::kMix, 1.0f);
    rig.prepare();
    rig.run(StereoSignal::click(800, 1.0f, 1.0f), 800);
    int lastAudible = -1, firstSilent = -1;
    for (int block = 0; block < 1400 && firstSilent < 0; ++block) {
        const StereoSignal out = rig.run(StereoSignal(800), 800);
        ASSERT_TRUE(std::isfinite(peakOf(out.left)) && std::isfinite(out.left[0])) << block;
        if ((rig.lastStatus & kOutputSilent) != 0)
            firstSilent = block;
        else if (peakOf(out.left) > 1e-6f || peakOf(out.right) > 1e-6f)
            lastAudible = block;
    }
    ASSERT_GE(lastAudible, 0);
    EXPECT_EQ(lastAudible + 1001, firstSilent);
    EXPECT_EQ(0.0f, readProperty(rig.effect, "omtl"));
}

// Below 40 kHz the default damping (30 kHz) lies past half the rate: its sections keep their
// corners below it, so the tank stays bounded (it grew to 1e36 at 32 kHz).
TEST(AlgorithmicReverbTail, DefaultsStayBoundedAtLowRates) {
    for (const float rate : {16000.0f, 22050.0f, 24000.0f, 32000.0f}) {
        LibraryEffectRig<R> rig(rate, 256);
        StereoSignal in(static_cast<size_t>(rate));
        const StereoSignal burst = StereoSignal::noise(static_cast<size_t>(0.05f * rate), 0.5f);
        std::copy(burst.left.begin(), burst.left.end(), in.left.begin());
        std::copy(burst.right.begin(), burst.right.end(), in.right.begin());
        const StereoSignal out = rig.run(in, 256);
        const float peak = std::max(peakOf(out.left), peakOf(out.right));
        EXPECT_TRUE(std::isfinite(peak)) << rate;
        EXPECT_LT(peak, 1.0f) << rate;
        // The tail still sounds after the burst.
        EXPECT_GT(peakOf(out.left, static_cast<size_t>(0.3f * rate)), 1e-3f) << rate;
    }
}

// The tail rings down to silence without passing through denormal values, at 8 kHz too (its
// filters' states decay slowest there relative to the rate).
TEST(AlgorithmicReverbTail, TheTailHoldsNoDenormals) {
    for (const float rate : {8000.0f, 44100.0f}) {
        LibraryEffectRig<R> rig(rate, 256);
        StereoSignal in(static_cast<size_t>(40.0f * rate));
        const StereoSignal burst = StereoSignal::noise(static_cast<size_t>(0.05f * rate), 0.5f);
        std::copy(burst.left.begin(), burst.left.end(), in.left.begin());
        const StereoSignal out = rig.run(in, 256);
        size_t denormals = 0;
        for (size_t i = 0; i < out.frames(); ++i)
            for (const float x : {out.left[i], out.right[i]})
                if (x != 0.0f && std::fabs(x) < FLT_MIN)
                    ++denormals;
        EXPECT_EQ(0u, denormals) << rate;
    }
}

TEST(AlgorithmicReverbTail, TheTailDecaysFasterAtLowerDecay) {
    double rates[2] = {};
    const float decays[2] = {0.3f, 0.8f};
    for (int d = 0; d < 2; ++d) {
        LibraryEffectRig<R> rig(48000.0f, 256);
        rig.set(R::kMix, 1.0f);
        rig.set(R::kDecay, decays[d]);
        rig.prepare();
        StereoSignal in(48000 * 3);
        for (size_t i = 0; i < 480; ++i)
            in.left[i] = in.right[i] = (i % 7 < 3) ? 0.5f : -0.5f;
        const StereoSignal out = rig.run(in, 256);
        rates[d] = zorv::test::reverb::decayDbPerSecond(out.left, 48000.0, 0.3, 1.5);
    }
    EXPECT_GT(rates[0], 0.0);
    EXPECT_GT(rates[1], 0.0);
    // −60 dB comes later with the higher decay.
    EXPECT_GT(60.0 / rates[1], 1.5 * (60.0 / rates[0]));
}

TEST(AlgorithmicReverbRows, SyncRowIsPerInstanceAndMetersHalveAtEachRead) {
    LibraryEffectRig<R> synced(48000.0f), plain(48000.0f);
    synced.set(R::kSync, 1.0f);
    char text[32] = {};
    const xrParameterEntry* row = synced.effect.getParameterInfo(R::kPreDelay);
    row->type->valueText(text, sizeof text, 1.0f);
    EXPECT_EQ(std::string("1/4"), text);
    plain.effect.getParameterInfo(R::kPreDelay)->type->valueText(text, sizeof text, 1.0f);
    EXPECT_EQ(std::string("250"), text);
    EXPECT_TRUE(synced.effect.isDependentParameter(R::kPreDelay));
    EXPECT_FALSE(synced.effect.isDependentParameter(R::kSync));
    EXPECT_EQ(R::kNumEntries, synced.effect.getCount(0));
    EXPECT_EQ(R::kNumValues, synced.effect.getCount(1));
    EXPECT_EQ(std::string("EQ Hig hCut"), synced.effect.getParameterInfo(R::kEQLast)->name);

    // Input 0.5 (−6 dB): 0.94, then the halved peak (−12 dB) 0.88; the output (Mix 0) the same.
    plain.set(R::kMix, 0.0f);
    plain.prepare();
    plain.run(StereoSignal::click(128, 0.5f, 0.25f));
    EXPECT_NEAR(1.0f - 0.0602f, readProperty(plain.effect, "imtl"), 1e-3f);
    EXPECT_NEAR(1.0f - 0.1204f, readProperty(plain.effect, "imtl"), 1e-3f);
    EXPECT_NEAR(1.0f - 0.1204f, readProperty(plain.effect, "imtr"), 1e-3f);
    EXPECT_NEAR(1.0f - 0.0602f, readProperty(plain.effect, "omtl"), 1e-3f);
    EXPECT_TRUE(std::isnan(readProperty(plain.effect, "xxxx")));
}

// Calls at an offset into longer buffers render what calls at 0 render (the block buffers are
// used from their start whatever the offset).
TEST(AlgorithmicReverbBuffers, AnOffsetIntoTheBuffersRendersTheSame) {
    LibraryEffectRig<R> atZero(48000.0f, 128), atOffset(48000.0f, 128);
    for (auto* rig : {&atZero, &atOffset}) {
        rig->set(R::kMix, 0.7f);
        rig->set(R::kModOn, 1.0f);
        rig->set(R::kEQOn, 1.0f);
        rig->prepare();
    }
    const StereoSignal in = StereoSignal::noise(9600, 0.5f, 8);
    const StereoSignal a = atZero.run(in, 128, 0), b = atOffset.run(in, 128, 13);
    EXPECT_EQ(a.left, b.left);
    EXPECT_EQ(a.right, b.right);
}

// Never given a stream: no buffers, and the input passes unchanged.
TEST(AlgorithmicReverbBuffers, WithoutAStreamTheInputPasses) {
    R reverb(nullptr, nullptr);
    EXPECT_TRUE(reverb.prepare(nullptr));
    const StereoSignal in = StereoSignal::noise(64, 0.5f);
    StereoSignal out(64);
    float* inputs[2] = {const_cast<float*>(in.left.data()), const_cast<float*>(in.right.data())};
    float* outputs[2] = {out.left.data(), out.right.data()};
    uint64_t status = 0;
    reverb.process(inputs, outputs, 64, &status, 0);
    EXPECT_EQ(in.left, out.left);
    EXPECT_EQ(in.right, out.right);
}

TEST(AlgorithmicReverbSlots, EqAndCompressorSwitchInAndReport) {
    LibraryEffectRig<R> rig(48000.0f, 128);
    EXPECT_TRUE(rig.effect.hasPropertyChanged(static_cast<uint64_t>(fourCharCode("eqcv"))));
    int64_t size = 0;
    EXPECT_NE(nullptr, rig.effect.getProperty(static_cast<uint64_t>(fourCharCode("eqcv")), size));
    EXPECT_FALSE(rig.effect.hasPropertyChanged(static_cast<uint64_t>(fourCharCode("eqcv"))));
    rig.set(R::kEQFirst, 1.0f); // low gain +15 dB
    EXPECT_TRUE(rig.effect.hasPropertyChanged(static_cast<uint64_t>(fourCharCode("eqcv"))));
    EXPECT_EQ(1.0f, rig.effect.equaliser().getParameter(0));

    // The EQ boosts the wet signal: a quiet low tone comes out louder once the slot is on.
    rig.set(R::kMix, 1.0f);
    rig.prepare();
    const StereoSignal tone = StereoSignal::sine(48000, 60.0, 0.1f, 48000.0);
    const float off = peakOf(rig.run(tone).left, 24000);
    rig.set(R::kEQOn, 1.0f);
    rig.run(tone);
    const float on = peakOf(rig.run(tone).left, 24000);
    EXPECT_GT(on, 2.0f * off);

    rig.set(R::kCompOn, 1.0f);
    rig.run(StereoSignal::noise(4800, 0.9f));
    EXPECT_FALSE(std::isnan(readProperty(rig.effect, "rmet")));
}

} // namespace ZORV_TEST_FILE
