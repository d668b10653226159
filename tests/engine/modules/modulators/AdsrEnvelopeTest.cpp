// The ADSR envelope module and voice: times in samples read once per control tick (the same
// timing at every sample rate and block size), the kernel's whole-block advance, the segment
// machine and its edge cases (delay, one-shot, looping, retiming, legato, contextual triggering), outputs, texts,
// settings and the display.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/modules/modulators/AdsrVoice.h"
#include "framework/core/EnvelopeSampleProvider.h"
#include "framework/core/FrameworkHelpers.h"
#include "tests/engine/modules/modulators/EnvelopeTestFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Mod::DvkADSR;
using F = EnvelopeFixture<DvkADSR>;

// The value whose time is `ms` with the default range of that parameter.
float valueFor(F& f, int32_t index, float ms) {
    return f.module.normalizeDisplayValue(index, ms);
}

TEST(AdsrEnvelope, RecordParametersAndTexts) {
    F f;
    EXPECT_EQ(f.module.getTypeId(), "@ADSR");
    EXPECT_EQ(f.module.getDisplayName(), "Envelope");
    EXPECT_EQ(f.module.getNumParameters(), 19);
    EXPECT_TRUE(f.module.isEnvelope());
    EXPECT_EQ(f.module.getNumModulationOutputs(), 3);
    EXPECT_EQ(f.module.getDefaultOutputName(0), "Env");
    EXPECT_EQ(f.module.getDefaultOutputName(1), "Stage");
    EXPECT_EQ(f.module.getDefaultOutputName(2), "Inverted");
    EXPECT_EQ(f.module.getParameterName(18), "TrueLegato Retrigger");
    EXPECT_NEAR(valueFor(f, DvkADSR::kAttack, 1000.0f), 0.4054f, 1e-4f);
    EXPECT_EQ(f.module.normalizeDisplayValue(DvkADSR::kAttack, -5.0f), 0.0f);
    EXPECT_EQ(f.module.getParameterRange(DvkADSR::kDelay), std::make_pair(0.0f, 5000.0f));
    struct Text { int32_t index; float value; const char* text; };
    const Text texts[] = {
        {DvkADSR::kAttack, 0.0f, "0.0 ms"},  // forceZeroDisplay
        {DvkADSR::kHold, 1.0f, "15.00 s"},
        {DvkADSR::kRetrigger, 1.0f, "ON"},
        {DvkADSR::kTrueLegatoRetrigger, 0.5f, "Note On"},
        {DvkADSR::kTrueLegatoRetrigger, 1.0f, "Note On/Restore"},
        {DvkADSR::kTrueLegatoRetrigger, 7.0f, "Note On/Restore"}, // out of range: clamped
        {DvkADSR::kTrueLegatoRetrigger, -3.0f, "OFF"},
    };
    for (const Text& t : texts)
        EXPECT_EQ(f.module.getParameterDisplay(t.index, t.value), t.text) << t.index << " " << t.value;
    f.module.getAdsrSettings().forceZeroDisplay = false;
    EXPECT_EQ(f.module.getParameterDisplay(DvkADSR::kAttack, 0.0f), Halvern::formatTime(0.00025f));
}

TEST(AdsrEnvelope, AttackOfOneSecondReachesOneAfter44100Samples) {
    F f;
    f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
    F::Voice* v = f.noteOn();
    EXPECT_EQ(v->getKernel().lengths[1], 44100);
    EXPECT_EQ(v->getOutput(0), 0.0f); // an attack longer than a tick starts at its foot
    // Each tick gives the envelope at the end of the block that follows it: tick i, (i + 1) x 128
    // samples.
    float last = 0.0f;
    for (int i = 1; i <= 343; ++i) { // 344 x 128 = 44032 samples: still rising
        const float now = F::tick(*v);
        EXPECT_GE(now, last) << i;
        EXPECT_LT(now, 1.0f) << i;
        last = now;
    }
    EXPECT_EQ(F::tick(*v), 1.0f);               // 44160 samples: 60 samples into the hold
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.4f);
}

// An attack shorter than a tick is not rounded away or up to a tick: the note starts at the
// envelope's value a block in, part-way down the decay (its targets take it at once), not at the
// attack's foot, which it has left before the first tick; each tick then gives the value at the
// end of the block that follows it (tick t, (t + 1) blocks in); an attack of no time is no
// different.
TEST(AdsrEnvelope, AttackShorterThanATickIsTimedInSamples) {
    F f;
    f.set(DvkADSR::kAttack, 0.0f); // 0.25 ms: 11 samples
    f.set(DvkADSR::kHold, 0.0f);
    f.set(DvkADSR::kDecay, valueFor(f, DvkADSR::kDecay, 100.0f));
    F::Voice* v = f.noteOn();
    ASSERT_EQ(v->getKernel().lengths[1], 11);
    const int decay = v->getKernel().lengths[3];
    const float sustain = f.module.getParameter(DvkADSR::kSustain);
    const float curve = f.module.getParameter(DvkADSR::kCurve2);
    const auto decayAt = [&](int samples) {
        const float into = static_cast<float>(samples - 11) / static_cast<float>(decay);
        return 1.0f + (sustain - 1.0f) * DvkADSR::variableShaper(into, curve);
    };
    EXPECT_NEAR(v->getOutput(0), decayAt(128), 1e-5f);
    for (int tick = 1; tick <= 3; ++tick) {
        EXPECT_NEAR(F::tick(*v), decayAt((tick + 1) * 128), 1e-5f) << tick;
        EXPECT_EQ(v->getKernel().segment, 3);
    }

    F g;
    picojson::object o;
    o["minAttackTime"] = picojson::value(0.0);
    g.module.getAdsrSettings().setState(picojson::value(o));
    g.set(DvkADSR::kAttack, 0.0f);
    g.set(DvkADSR::kHold, 0.0f);
    F::Voice* w = g.noteOn();
    ASSERT_EQ(w->getKernel().lengths[1], 0);
    const float into = 128.0f / static_cast<float>(w->getKernel().lengths[3]);
    const float expected = 1.0f + (g.module.getParameter(DvkADSR::kSustain) - 1.0f) *
                                      DvkADSR::variableShaper(into, g.module.getParameter(DvkADSR::kCurve2));
    EXPECT_NEAR(w->getOutput(0), expected, 1e-5f);
    const float second = 1.0f + (g.module.getParameter(DvkADSR::kSustain) - 1.0f) *
                                    DvkADSR::variableShaper(2.0f * into, g.module.getParameter(DvkADSR::kCurve2));
    EXPECT_NEAR(F::tick(*w), second, 1e-5f);
    EXPECT_EQ(w->getKernel().segment, 3);
}

// Every rate and block size reads the same envelope: its attack peak, its sustain and the end
// of its release fall at the tick whose following block ends at or first after their time, and
// every tick's value is the closed form at the end of the block that follows it (the block its
// targets glide over to it), both for an envelope that modulates and for the layer's own (ticked
// once more as the note starts).
TEST(AdsrEnvelope, SegmentsEndAtTheSameTimeAtEveryRate) {
    struct Times {
        float attack, hold, decay, release; // ms
    };
    const Times times[] = {{1.0f, 0.0f, 40.0f, 60.0f}, {7.3f, 2.0f, 123.4f, 333.0f}, {150.0f, 0.0f, 3.1f, 12.5f}};
    for (const float rate : {44100.0f, 48000.0f, 96000.0f, 192000.0f})
        for (const int32_t block : {32, 128})
            for (const Times& t : times)
                for (const bool layers : {false, true}) {
                SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block << ", attack " << t.attack
                                                << (layers ? ", the layer's envelope" : ""));
                F f;
                f.instrument.instance->sampleRate = rate;
                f.instrument.project.controlBlockSize = block;
                f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, t.attack));
                f.set(DvkADSR::kHold, valueFor(f, DvkADSR::kHold, t.hold));
                f.set(DvkADSR::kDecay, valueFor(f, DvkADSR::kDecay, t.decay));
                f.set(DvkADSR::kRelease, valueFor(f, DvkADSR::kRelease, t.release));
                f.set(DvkADSR::kSustain, 0.4f);
                f.set(DvkADSR::kCurve1, 0.3f);
                f.set(DvkADSR::kCurve2, 0.8f);
                F::Voice* v = f.noteOn();
                if (layers) {
                    v->startAmplitude();
                    v->controlTick();
                }
                const auto& k = v->getKernel();
                const double a = k.lengths[1], h = k.lengths[2], d = k.lengths[3], r = k.lengths[5];
                EXPECT_NEAR(a / rate, t.attack * 1e-3, 1.0 / rate);
                // The closed form of the held note at sample s.
                auto held = [&](double s) {
                    if (s < a)
                        return DvkADSR::variableShaper(static_cast<float>(s / a), 0.3f);
                    if (s < a + h)
                        return 1.0f;
                    if (s < a + h + d)
                        return 1.0f - 0.6f * DvkADSR::variableShaper(static_cast<float>((s - a - h) / d), 0.8f);
                    return 0.4f;
                };
                // The kernel stands where the note's first block ends (tick 0) before any tick.
                double peakAt = -1.0, sustainAt = -1.0;
                const int ticks = static_cast<int>((a + h + d) / block) + 3;
                for (int i = 0; i <= ticks; ++i) {
                    const double s = static_cast<double>(i + 1) * block;
                    if (i > 0) {
                        ASSERT_NEAR(F::tick(*v), held(s), 2e-5) << "tick " << i;
                    }
                    if (peakAt < 0.0 && k.segment >= 2)
                        peakAt = s;
                    if (sustainAt < 0.0 && k.segment == 4)
                        sustainAt = s;
                }
                const double tickSeconds = block / rate;
                EXPECT_GE(peakAt, a);
                EXPECT_LT(peakAt / rate, t.attack * 1e-3 + tickSeconds);
                EXPECT_GE(sustainAt, a + h + d);
                EXPECT_LT(sustainAt / rate, (t.attack + t.hold + t.decay) * 1e-3 + tickSeconds);
                // The release from the sustain: 0.4 down to 0 and finished at its end (the layer's
                // envelope also ends with its amplitude, rendered sample by sample, not here).
                if (layers)
                    continue;
                v->noteOff(0, 60, 64);
                int released = 0;
                while (!v->isFinished() && released < 100000) {
                    const double s = static_cast<double>(++released) * block;
                    const float expected =
                        s < r ? 0.4f - 0.4f * DvkADSR::variableShaper(static_cast<float>(s / r), 0.8f) : 0.0f;
                    ASSERT_NEAR(F::tick(*v), expected, 2e-5) << "release tick " << released;
                }
                EXPECT_GE(static_cast<double>(released) * block, r);
                EXPECT_LT(released * tickSeconds, t.release * 1e-3 + tickSeconds);
            }
}

// Short times for the scenario table: delay 1764 samples (13.8 ticks), attack 1323 (10.3),
// hold 0, decay 2646 (20.7), release 3968 (31).
void shortTimes(F& f) {
    f.set(DvkADSR::kDelay, std::cbrt(40.0f / 5000.0f));
    f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 30.0f));
    f.set(DvkADSR::kHold, 0.0f);
    f.set(DvkADSR::kDecay, valueFor(f, DvkADSR::kDecay, 60.0f));
    f.set(DvkADSR::kRelease, valueFor(f, DvkADSR::kRelease, 90.0f));
    f.set(DvkADSR::kSustain, 0.5f);
}

struct Scenario {
    const char* name;
    std::function<void(F&)> run;
};

// The kernel's block of ticks (the layer gain's path) against single ticks, bit for bit, over a
// whole note: delay, attack, hold, decay, sustain, a release mid-block and the end, for blocks
// that end inside a ramp, exactly on a segment's end and across several short segments.
TEST(AdsrEnvelope, BlockOfTicksIsBitForBitSingleTicks) {
    using Kernel = DvkADSR::Voice::Kernel;
    struct Case {
        int block;
        float attackCurve;
        float decayCurve;
    };
    for (const Case c : {Case{64, 0.0f, 0.0f}, Case{64, 1.0f, 0.6f}, Case{7, 0.3f, 1.0f}, Case{1, 0.5f, 0.5f},
                         Case{200, -0.4f, 0.8f}}) {
        Kernel blocks;
        blocks.lengths[0] = 3;
        blocks.lengths[1] = 130;
        blocks.lengths[2] = 64;
        blocks.lengths[3] = 1000;
        blocks.lengths[4] = 1;
        blocks.lengths[5] = 517;
        const float levels[] = {0.0f, 1.0f, 1.0f, 0.35f, 0.35f, 0.0f};
        std::copy(std::begin(levels), std::end(levels), blocks.levels);
        blocks.curves[1] = c.attackCurve;
        blocks.curves[3] = c.decayCurve;
        blocks.curves[5] = c.decayCurve;
        blocks.sustainSegment = 4;
        Kernel single = blocks;
        blocks.start();
        single.start();
        std::vector<float> out(static_cast<size_t>(c.block));
        for (int tick = 0; tick < 2400; tick += c.block) {
            if (tick / c.block == 1500 / c.block + 1) {
                blocks.release();
                single.release();
            }
            blocks.tickBlock(out.data(), c.block);
            for (int i = 0; i < c.block; ++i)
                ASSERT_EQ(out[static_cast<size_t>(i)], single.tick()) << "block " << c.block << " tick " << tick + i;
            ASSERT_EQ(blocks.segment, single.segment);
            ASSERT_EQ(blocks.ticksLeft, single.ticksLeft);
            ASSERT_EQ(blocks.currentValue(), single.currentValue());
        }
        EXPECT_TRUE(blocks.finished) << "block " << c.block;
    }
}

// A kernel of the given segments, every one shaped by `curve`.
DvkADSR::Voice::Kernel kernelOf(const std::array<int, 6>& lengths, const std::array<float, 6>& levels, float curve,
                                int sustainSegment) {
    DvkADSR::Voice::Kernel k;
    std::copy(lengths.begin(), lengths.end(), k.lengths);
    std::copy(levels.begin(), levels.end(), k.levels);
    std::fill(std::begin(k.curves), std::end(k.curves), curve);
    k.sustainSegment = sustainSegment;
    return k;
}

// The kernel's whole-block advance (the control outputs' path) against as many single ticks,
// bit for bit, over whole notes whose segments all have a length: blocks that end inside a ramp,
// on a segment's end and across several segments, a held sustain, a release mid-note and the
// end, and a looping envelope that wraps while the gate is on.
TEST(AdsrEnvelope, AdvanceByIsBitForBitSingleTicks) {
    using Kernel = DvkADSR::Voice::Kernel;
    struct Case {
        int block;
        bool looped;
        float curve;
    };
    for (const Case c : {Case{1, false, 0.5f}, Case{7, false, 0.0f}, Case{64, false, 1.0f}, Case{200, false, -0.4f},
                         Case{517, false, 0.8f}, Case{5, true, 0.3f}, Case{64, true, 0.9f}, Case{900, true, 0.6f}}) {
        SCOPED_TRACE(testing::Message() << "block " << c.block << (c.looped ? " looped" : ""));
        Kernel whole = kernelOf({3, 130, 64, 1000, 1, 517}, {0.0f, 1.0f, 1.0f, 0.35f, 0.35f, 0.0f}, c.curve,
                                c.looped ? -1 : 4);
        whole.loopEnd = c.looped ? 6 : Kernel::kNoLoop;
        Kernel single = whole;
        whole.start();
        single.start();
        const int releaseAt = c.looped ? 5000 : 2500;
        bool sustained = false, wrapped = false;
        for (int tick = 0; tick < 8000 && !whole.finished; tick += c.block) {
            if (tick / c.block == releaseAt / c.block) {
                whole.release();
                single.release();
            }
            const int segmentBefore = whole.segment;
            float last = 0.0f;
            for (int i = 0; i < c.block; ++i)
                last = single.tick();
            ASSERT_EQ(whole.advanceBy(c.block), last) << "tick " << tick;
            ASSERT_EQ(whole.segment, single.segment) << "tick " << tick;
            ASSERT_EQ(whole.ticksLeft, single.ticksLeft) << "tick " << tick;
            ASSERT_EQ(whole.currentValue(), single.currentValue()) << "tick " << tick;
            ASSERT_EQ(whole.finished, single.finished) << "tick " << tick;
            sustained = sustained || (whole.segment == 4 && whole.gate && !c.looped);
            wrapped = wrapped || whole.segment < segmentBefore;
        }
        EXPECT_TRUE(whole.finished);
        EXPECT_EQ(sustained, !c.looped);
        EXPECT_EQ(wrapped, c.looped);
    }
}

// Zero-length segments take no time in a whole-block advance, and a loop made only of them
// does not hang it.
TEST(AdsrEnvelope, AdvanceBySkipsZeroLengthSegments) {
    using Kernel = DvkADSR::Voice::Kernel;
    Kernel k = kernelOf({0, 0, 0, 100, 1, 50}, {0.0f, 1.0f, 1.0f, 0.5f, 0.5f, 0.0f}, 0.0f, 4); // straight lines
    k.start();
    EXPECT_FLOAT_EQ(k.advanceBy(30), 1.0f - 0.5f * 0.3f); // 30 samples down the decay
    EXPECT_EQ(k.segment, 3);
    EXPECT_EQ(k.advanceBy(200), 0.5f); // the sustain holds
    k.release();
    EXPECT_FLOAT_EQ(k.advanceBy(10), 0.5f - 0.5f * 0.2f);
    EXPECT_EQ(k.advanceBy(40), 0.0f);
    EXPECT_TRUE(k.finished);

    Kernel empty;
    empty.levels[1] = 1.0f;
    empty.sustainSegment = -1;
    empty.loopEnd = 6;
    empty.start();
    empty.advanceBy(64);
    EXPECT_TRUE(empty.running);
    EXPECT_FALSE(empty.finished);
    empty.release();
    empty.advanceBy(64);
    EXPECT_TRUE(empty.finished);
}

TEST(AdsrEnvelope, EdgeCases) {
    const Scenario scenarios[] = {
        {"note-off in the delay releases from 0 and finishes after the release",
         [](F& f) {
             shortTimes(f);
             F::Voice* v = f.noteOn();
             ASSERT_EQ(v->getKernel().lengths[0], 1764);
             // 3968 samples (90 ms through the cubic mapping): 31 ticks
             const int releaseTicks = (v->getKernel().lengths[5] + 127) / 128;
             ASSERT_EQ(releaseTicks, 31);
             F::tick(*v, 3);
             v->noteOff(0, 60, 64);
             for (int i = 0; i < releaseTicks - 1; ++i)
                 EXPECT_EQ(F::tick(*v), 0.0f);
             EXPECT_FALSE(v->isFinished());
             EXPECT_EQ(F::tick(*v), 0.0f);
             EXPECT_TRUE(v->isFinished());
         }},
        {"one-shot ignores note-off and finishes with the key held after one sustain sample",
         [](F& f) {
             shortTimes(f);
             f.set(DvkADSR::kOneShot, 1.0f);
             F::Voice* v = f.noteOn();
             v->noteOff(0, 60, 64);
             EXPECT_TRUE(v->getKernel().gate);
             int ticks = 0;
             while (!v->isFinished() && ticks < 1000) {
                 F::tick(*v);
                 ++ticks;
                 EXPECT_TRUE(v->getKernel().gate);
             }
             EXPECT_TRUE(v->isFinished());
             // delay 1764, attack 1323, decay 2646, sustain 1, release 3968 samples: 9702, the
             // end of the block after the 75th tick
             const auto& k = v->getKernel();
             ASSERT_EQ(k.lengths[0] + k.lengths[1] + k.lengths[2] + k.lengths[3] + k.lengths[4] + k.lengths[5], 9702);
             EXPECT_EQ(ticks, 75);
         }},
        {"looped cycles with the key held and releases on note-off",
         [](F& f) {
             shortTimes(f);
             f.set(DvkADSR::kDelay, 0.0f);
             f.set(DvkADSR::kLooped, 1.0f);
             F::Voice* v = f.noteOn();
             bool reachedRelease = false, wrapped = false;
             for (int i = 0; i < 200 && !wrapped; ++i) {
                 F::tick(*v);
                 reachedRelease = reachedRelease || v->getKernel().segment == 5;
                 wrapped = reachedRelease && v->getKernel().segment == 1;
             }
             EXPECT_TRUE(wrapped);
             // One cycle is 1323 + 2646 + 1 + 3968 = 7938 samples: the 63rd tick (8064 samples)
             // is 126 samples into the second attack; the empty delay takes no time.
             const auto& k = v->getKernel();
             ASSERT_EQ(k.lengths[1] + k.lengths[3] + k.lengths[4] + k.lengths[5], 7938);
             const float curve = f.module.getParameter(DvkADSR::kCurve1);
             EXPECT_NEAR(v->getOutput(0), DvkADSR::variableShaper(126.0f / 1323.0f, curve), 1e-5f);
             EXPECT_FALSE(v->isFinished());
             F::tick(*v, 5);
             const float before = v->getOutput(0);
             EXPECT_GT(before, 0.0f);
             v->noteOff(0, 60, 64);
             EXPECT_LT(F::tick(*v, 30), before);
             F::tick(*v);
             EXPECT_TRUE(v->isFinished());
         }},
        {"an attack change with realtime changes keeps at least 16 ticks",
         [](F& f) {
             f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
             F::Voice* v = f.noteOn();
             F::tick(*v, 10);
             f.setQuietly(DvkADSR::kAttack, 0.0f);
             EXPECT_EQ(v->getKernel().ticksLeft, 16 * 128);
             F::tick(*v, 15);
             EXPECT_LT(v->getOutput(0), 1.0f);
             EXPECT_EQ(F::tick(*v), 1.0f);
             // A longer time adds the difference to the remaining ticks.
             f.setQuietly(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
             F::Voice* w = f.noteOn(62);
             F::tick(*w, 10);
             f.setQuietly(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 2000.0f));
             EXPECT_EQ(w->getKernel().ticksLeft, w->getKernel().lengths[1] - 11 * 128); // a block ahead
             EXPECT_NEAR(w->getKernel().lengths[1], 88200, 1);
         }},
        {"without realtime changes running voices keep their times and new voices take them",
         [](F& f) {
             picojson::object o;
             o["realtimeTimeChanges"] = picojson::value(false);
             f.module.getAdsrSettings().setState(picojson::value(o));
             f.module.notifySettingsChanged();
             f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
             F::Voice* v = f.noteOn();
             F::tick(*v, 10);
             f.setQuietly(DvkADSR::kAttack, 0.0f);
             f.setQuietly(DvkADSR::kSustain, 0.9f);
             EXPECT_EQ(v->getKernel().ticksLeft, 44100 - 11 * 128); // a block ahead
             EXPECT_EQ(v->getKernel().levels[4], 0.5f);
             F::Voice* w = f.noteOn(62);
             EXPECT_EQ(w->getKernel().lengths[1], 11); // 0.25 ms
             EXPECT_EQ(w->getKernel().levels[4], 0.9f);
         }},
        {"legato OFF never restarts",
         [](F& f) {
             f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 100.0f));
             F::Voice* v = f.noteOn();
             F::tick(*v, 20);
             const float before = v->getOutput(0);
             v->setLegatoNote(62, 90, false);
             v->setLegatoNote(60, 90, true);
             EXPECT_EQ(v->getOutput(0), before);
             EXPECT_EQ(v->note, 60);
         }},
        {"legato Note On restarts on a new key, not on a return",
         [](F& f) {
             f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 100.0f));
             f.set(DvkADSR::kTrueLegatoRetrigger, 0.5f);
             F::Voice* v = f.noteOn();
             F::tick(*v, 20);
             v->setLegatoNote(60, 90, true);
             EXPECT_GT(v->getOutput(0), 0.5f);
             v->setLegatoNote(62, 90, false);
             EXPECT_EQ(v->getOutput(0), 0.0f);
             EXPECT_EQ(v->getKernel().segment, 1);
         }},
        {"a legato restart runs a block ahead as a note's start does, at every rate and block size",
         [](F&) {
             for (const float rate : {44100.0f, 96000.0f})
                 for (const int32_t block : {32, 128}) {
                     SCOPED_TRACE(testing::Message() << rate << " Hz, block " << block);
                     F g;
                     g.instrument.instance->sampleRate = rate;
                     g.instrument.project.controlBlockSize = block;
                     g.set(DvkADSR::kAttack, valueFor(g, DvkADSR::kAttack, 30.0f));
                     g.set(DvkADSR::kTrueLegatoRetrigger, 0.5f);
                     F::Voice* v = g.noteOn();
                     std::vector<float> fresh;
                     for (int i = 0; i < 40; ++i)
                         fresh.push_back(F::tick(*v));
                     v->setLegatoNote(62, 90, false);
                     for (size_t i = 0; i < fresh.size(); ++i)
                         ASSERT_FLOAT_EQ(F::tick(*v), fresh[i]) << "tick " << i + 1;
                 }
         }},
        {"legato Note On/Restore restarts on both",
         [](F& f) {
             f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 100.0f));
             f.set(DvkADSR::kTrueLegatoRetrigger, 1.0f);
             F::Voice* v = f.noteOn();
             F::tick(*v, 20);
             v->setLegatoNote(60, 90, true);
             EXPECT_EQ(v->getOutput(0), 0.0f);
         }},
        {"a finished voice reads 0 / 1.0 / 1.0",
         [](F& f) {
             shortTimes(f);
             F::Voice* v = f.noteOn();
             F::tick(*v, 5);
             v->noteOff(0, 60, 0);
             F::tick(*v, 40);
             EXPECT_TRUE(v->isFinished());
             EXPECT_EQ(v->getOutput(0), 0.0f);
             EXPECT_EQ(v->getOutput(1), 1.0f);
             EXPECT_EQ(v->getOutput(2), 1.0f);
             EXPECT_EQ(v->getOutput(3), 0.0f);
         }},
        {"a sustain change is heard at once while sustaining",
         [](F& f) {
             shortTimes(f);
             F::Voice* v = f.noteOn();
             F::tick(*v, 100);
             EXPECT_EQ(v->getOutput(0), 0.5f);
             f.setQuietly(DvkADSR::kSustain, 0.7f);
             EXPECT_FLOAT_EQ(F::tick(*v), 0.7f);
         }},
    };
    for (const Scenario& s : scenarios) {
        SCOPED_TRACE(s.name);
        F f;
        s.run(f);
    }
}

TEST(AdsrEnvelope, RetriggerGateStartsAndReleasesAContextualVoice) {
    F f(1);
    F::Voice* v = f.voice();
    ASSERT_NE(v, nullptr);
    shortTimes(f);
    EXPECT_EQ(F::tick(*v, 5), 0.0f); // at rest until triggered
    f.setQuietly(DvkADSR::kRetrigger, 0.6f);
    EXPECT_TRUE(v->getKernel().gate);
    F::tick(*v, 60);
    EXPECT_EQ(v->getOutput(0), 0.5f);
    f.setQuietly(DvkADSR::kRetrigger, 0.7f); // stays above: nothing
    EXPECT_EQ(v->getKernel().segment, 4);
    f.setQuietly(DvkADSR::kRetrigger, 0.4f);
    EXPECT_FALSE(v->getKernel().gate);
    EXPECT_EQ(v->getKernel().segment, 5);
}

TEST(AdsrEnvelope, ContextualTriggeringModes) {
    struct Case {
        int64_t mode;
        bool legacy;
        // triggers expected for a first key (held 1) and a second key (held 2)
        bool first, second;
        bool noteOffReleases;
    };
    const Case cases[] = {
        {0, false, false, false, false}, {1, false, true, false, true}, {2, false, false, true, true},
        {3, false, true, true, true},    {3, true, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        F f(1);
        picojson::object o;
        o["globalTriggeringMode"] = picojson::value(c.mode);
        o["legacyGlobalTriggeringMode"] = picojson::value(c.legacy);
        f.module.getAdsrSettings().setState(picojson::value(o));
        shortTimes(f);
        F::Voice* v = f.voice();
        ASSERT_NE(v, nullptr);
        f.layer.held = 1;
        f.midi(0x90, 60, 100);
        EXPECT_EQ(v->getKernel().running && v->getKernel().gate, c.first);
        F::tick(*v, 40); // in the decay when the first key triggered
        const int32_t segmentBefore = v->getKernel().segment;
        f.layer.held = 2;
        f.midi(0x90, 62, 100);
        const bool restarted = v->getKernel().running && v->getKernel().segment <= 1 && segmentBefore > 1;
        EXPECT_EQ(restarted || (c.second && !c.first && v->getKernel().running), c.second);
        f.midi(0x80, 62, 0);
        const bool released = v->getKernel().running && !v->getKernel().gate;
        EXPECT_EQ(released, c.noteOffReleases && (c.first || c.second));
    }
}

TEST(AdsrEnvelope, SettingsRoundTripInOrderWithIntegersAndDefaults) {
    F f;
    picojson::object o;
    o["maxAttackTime"] = picojson::value(2000.0);
    o["globalTriggeringMode"] = picojson::value(int64_t{2});
    o["legacyGlobalTriggeringMode"] = picojson::value(true);
    o["minHoldTime"] = picojson::value("bad"); // wrong kind: the default
    auto& settings = f.module.getAdsrSettings();
    settings.setState(picojson::value(o));
    EXPECT_EQ(settings.maxAttackTime, 2000.0f);
    EXPECT_EQ(settings.minHoldTime, 0.0f);
    EXPECT_EQ(settings.globalTriggeringMode, 2);
    picojson::value out;
    settings.getState(out);
    EXPECT_TRUE(out.get("globalTriggeringMode").is<int64_t>());
    EXPECT_TRUE(out.get("legacyGlobalTriggeringMode").get<bool>());
    EXPECT_EQ(out.get<picojson::object>().size(), 13u);
    // Reading resets what the object leaves out.
    settings.setState(picojson::value(picojson::object()));
    EXPECT_EQ(settings.maxAttackTime, 15000.0f);
    EXPECT_EQ(settings.globalTriggeringMode, 0);
    // An extreme range saturates the tick count instead of overflowing it.
    picojson::object extreme;
    extreme["maxAttackTime"] = picojson::value(1e12);
    settings.setState(picojson::value(extreme));
    f.set(DvkADSR::kAttack, 1.0f);
    F::Voice* v = f.noteOn();
    EXPECT_EQ(v->getKernel().lengths[1], INT32_MAX);
    EXPECT_LT(F::tick(*v), 1e-6f);
}

TEST(AdsrEnvelope, DisplayComputedAtCreationAndOnVersionChange) {
    F f;
    f.set(DvkADSR::kDelay, 0.0f);
    auto provider = f.module.getWaveformProvider(0, 101, 1);
    auto* display = dynamic_cast<Halvern::EnvelopeSampleProvider*>(provider.get());
    ASSERT_NE(display, nullptr);
    const auto positions = display->getStagePositions();
    EXPECT_EQ(positions[0], 0.0f);
    EXPECT_GT(positions[1], 0.0f);
    EXPECT_EQ(provider->getSample(0), 0.0f);
    EXPECT_EQ(provider->getPolarity(), 0);
    EXPECT_FLOAT_EQ(provider->getSample(100), 0.0f); // end of the release
    const int32_t version = f.module.waveformVersion;
    f.set(DvkADSR::kRelease, 1.0f);
    EXPECT_GT(f.module.waveformVersion, version);
    EXPECT_EQ(display->getStagePositions(), positions); // not before the display hands the version over
    EXPECT_TRUE(provider->setVersion(f.module.waveformVersion));
    EXPECT_LT(display->getStagePositions()[4], positions[4]);
    f.set(DvkADSR::kRetrigger, 1.0f); // not drawn: no new version
    EXPECT_FALSE(provider->setVersion(f.module.waveformVersion));
}

} // namespace
} // namespace zorv::test
