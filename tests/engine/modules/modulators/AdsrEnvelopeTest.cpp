// The ADSR envelope module and voice: times in control ticks, the segment machine and its edge
// cases (delay, one-shot, looping, retiming, legato, contextual triggering), outputs, texts,
// settings and the display.
#include <gtest/gtest.h>

#include <algorithm>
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

TEST(AdsrEnvelope, AttackOfOneSecondReachesOneAfter344Ticks) {
    F f;
    f.set(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
    F::Voice* v = f.noteOn();
    EXPECT_EQ(v->getKernel().lengths[1], 344);
    EXPECT_EQ(v->getOutput(0), 0.0f);
    float last = 0.0f;
    for (int i = 1; i < 344; ++i) {
        const float now = F::tick(*v);
        EXPECT_GE(now, last) << i;
        EXPECT_LT(now, 1.0f) << i;
        last = now;
    }
    EXPECT_EQ(F::tick(*v), 1.0f);
    EXPECT_FLOAT_EQ(v->getOutput(1), 0.4f); // the hold follows
}

TEST(AdsrEnvelope, ZeroTickAttackStartsAtOne) {
    F f;
    f.set(DvkADSR::kAttack, 0.0f); // 0.25 ms: 0 ticks
    f.set(DvkADSR::kHold, 0.0f);   // 0 ms
    F::Voice* v = f.noteOn();
    EXPECT_EQ(v->getOutput(0), 1.0f);
    EXPECT_EQ(F::tick(*v), 1.0f);
    EXPECT_EQ(v->getKernel().segment, 3); // the decay starts from 1
    EXPECT_LT(F::tick(*v), 1.0f);
}

// Short times for the scenario table: delay 13 ticks, attack 10, hold 0, decay 20, release 30.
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

TEST(AdsrEnvelope, EdgeCases) {
    const Scenario scenarios[] = {
        {"note-off in the delay releases from 0 and finishes after the release",
         [](F& f) {
             shortTimes(f);
             F::Voice* v = f.noteOn();
             ASSERT_EQ(v->getKernel().lengths[0], 13);
             ASSERT_EQ(v->getKernel().lengths[5], 31);
             F::tick(*v, 3);
             v->noteOff(0, 60, 64);
             for (int i = 0; i < 30; ++i)
                 EXPECT_EQ(F::tick(*v), 0.0f);
             EXPECT_FALSE(v->isFinished());
             EXPECT_EQ(F::tick(*v), 0.0f);
             EXPECT_TRUE(v->isFinished());
         }},
        {"one-shot ignores note-off and finishes with the key held after one sustain tick",
         [](F& f) {
             shortTimes(f);
             f.set(DvkADSR::kOneShot, 1.0f);
             F::Voice* v = f.noteOn();
             v->noteOff(0, 60, 64);
             EXPECT_TRUE(v->getKernel().gate);
             int sustainTicks = 0, ticks = 0;
             while (!v->isFinished() && ticks < 1000) {
                 F::tick(*v);
                 ++ticks;
                 sustainTicks += v->getKernel().segment == 4 ? 1 : 0;
             }
             EXPECT_TRUE(v->isFinished());
             EXPECT_EQ(sustainTicks, 1);
             // delay 13, attack 10, decay 20, sustain 1, release 31 ticks
             EXPECT_EQ(ticks, 13 + 10 + 20 + 1 + 31);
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
                 wrapped = reachedRelease && v->getKernel().segment == 0;
             }
             EXPECT_TRUE(wrapped);
             EXPECT_EQ(v->getOutput(0), 0.0f); // one tick at 0 in the empty delay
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
             EXPECT_EQ(v->getKernel().ticksLeft, 16);
             F::tick(*v, 15);
             EXPECT_LT(v->getOutput(0), 1.0f);
             EXPECT_EQ(F::tick(*v), 1.0f);
             // A longer time adds the difference to the remaining ticks.
             f.setQuietly(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 1000.0f));
             F::Voice* w = f.noteOn(62);
             F::tick(*w, 10);
             f.setQuietly(DvkADSR::kAttack, valueFor(f, DvkADSR::kAttack, 2000.0f));
             EXPECT_EQ(w->getKernel().ticksLeft, 334 + (689 - 344));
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
             EXPECT_EQ(v->getKernel().ticksLeft, 334);
             EXPECT_EQ(v->getKernel().levels[4], 0.5f);
             F::Voice* w = f.noteOn(62);
             EXPECT_EQ(w->getKernel().lengths[1], 0);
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
    EXPECT_EQ(F::tick(*v), 0.0f);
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
