// The LFO parameter block and voice: the default shape as ramps and steps, key trigger modes,
// delay, fade and "on", tempo changes while synced, times and rates at another tick rate, and the
// shape record: round trip, byte-swapped records, records taken as they stand and the broken
// ones that restore the default.
#include "dsp/parts/mod/ModulatorParams.h"
#include "dsp/parts/mod/ModulatorVoice.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// One cycle every 100 ticks: 1000 ticks per second, 10 Hz.
struct LfoRig {
    xrStreamInfo stream;
    ModulatorParams params;
    ModulatorVoice voice;
    LfoRig() {
        stream.setSampleRate(44100.0f);
        stream.setTempo(120.0);
        params.prepare(&stream, 1000.0f);
        params.setParameter(ModulatorParams::kRate, ModulatorParams::hertzType().textToNormalised("10", 0.5f));
    }
    std::vector<float> run(int ticks) {
        std::vector<float> out;
        for (int i = 0; i < ticks; ++i)
            out.push_back(voice.advance());
        return out;
    }
};

std::vector<uint8_t> record(int count, int loopStart, int loopEnd, const std::vector<std::pair<float, float>>& points,
                            bool swapped = false) {
    std::vector<uint8_t> bytes(8 + 8 * points.size());
    bytes[0] = 1;
    bytes[1] = swapped ? 1 : 0;
    bytes[2] = 33;
    bytes[3] = static_cast<uint8_t>(static_cast<int8_t>(count));
    bytes[4] = static_cast<uint8_t>(static_cast<int8_t>(loopStart));
    bytes[5] = static_cast<uint8_t>(static_cast<int8_t>(loopEnd));
    for (size_t i = 0; i < points.size(); ++i) {
        float xy[2] = {points[i].first, points[i].second};
        for (int k = 0; k < 2; ++k) {
            uint8_t b[4];
            std::memcpy(b, &xy[k], 4);
            if (swapped)
                std::swap(b[0], b[3]), std::swap(b[1], b[2]);
            std::memcpy(&bytes[8 + 8 * i + 4 * static_cast<size_t>(k)], b, 4);
        }
    }
    return bytes;
}

bool isDefaultShape(const ModulatorParams& p) {
    return p.pointCount() == 4 && p.loopStart() == 0 && p.loopEnd() == 3 && p.pointX(1) == 0.25f &&
           p.pointY(1) == 1.0f && p.pointY(2) == -1.0f && p.pointX(3) == 1.0f;
}

} // namespace

TEST(LfoBlock, TheDefaultShapeRepeatsAsRampsAndAsSteps) {
    LfoRig rig;
    ASSERT_NEAR(0.01, rig.params.ratePerTick(), 1e-4);
    rig.voice.start(rig.params, true);
    const std::vector<float> ramp = rig.run(400);
    for (const int cycle : {0, 1, 2}) {
        const size_t base = static_cast<size_t>(cycle) * 100;
        EXPECT_NEAR(1.0f, ramp[base + 24], 0.05f);
        EXPECT_NEAR(0.0f, ramp[base + 49], 0.05f);
        EXPECT_NEAR(-1.0f, ramp[base + 74], 0.05f);
        EXPECT_NEAR(0.0f, ramp[base + 99], 0.05f);
    }
    LfoRig steps;
    steps.params.setParameter(ModulatorParams::kMode, 1.0f);
    steps.voice.start(steps.params, true);
    const std::vector<float> held = steps.run(300);
    int zeros = 0, ones = 0, minusOnes = 0;
    for (size_t i = 100; i < 200; ++i) {
        zeros += held[i] == 0.0f;
        ones += held[i] == 1.0f;
        minusOnes += held[i] == -1.0f;
    }
    EXPECT_NEAR(25, zeros, 2);
    EXPECT_NEAR(50, ones, 2);
    EXPECT_NEAR(25, minusOnes, 2);
}

TEST(LfoBlock, KeyTriggerOnRestartsEveryNoteAndFirstOnlyThePhrasesFirst) {
    LfoRig rig;
    rig.params.setParameter(ModulatorParams::kKeyTrigger, 1.0f); // "On"
    rig.params.advancePosition(0.0, 100);
    rig.params.advancePosition(0.0, 100);
    EXPECT_GT(rig.params.freePhase(), 0.0);
    EXPECT_EQ(0.0, rig.params.startPhase(false));
    rig.params.setParameter(ModulatorParams::kKeyTrigger, 0.5f); // "1st"
    const double running = rig.params.freePhase();
    EXPECT_EQ(running, rig.params.startPhase(false));
    EXPECT_EQ(0.0, rig.params.startPhase(true));
    EXPECT_EQ(0.0, rig.params.freePhase());
    rig.params.setParameter(ModulatorParams::kKeyTrigger, 0.0f); // "Off": the song's phase when synced
    rig.params.setParameter(ModulatorParams::kSync, 1.0f);
    rig.params.advancePosition(1.5, 100);
    EXPECT_EQ(rig.params.syncedPhase(), rig.params.startPhase(false));
}

TEST(LfoBlock, DelayFadeAndOn) {
    LfoRig rig;
    rig.params.setParameter(ModulatorParams::kDelay, 0.0f);
    rig.params.setParameter(ModulatorParams::kFade, 0.0f);
    rig.voice.start(rig.params, true);
    EXPECT_EQ(1.0f, rig.voice.fadeLevel);
    rig.params.setParameter(ModulatorParams::kFade, 0.5f); // 1 s
    rig.voice.start(rig.params, true);
    EXPECT_LT(rig.voice.fadeLevel, 0.01f);
    rig.params.setParameter(ModulatorParams::kOn, 0.0f);
    rig.voice.start(rig.params, true);
    for (const float v : rig.run(200))
        ASSERT_EQ(0.0f, v);
}

TEST(LfoBlock, WhileSyncedATempoChangeActsOnlyThroughUpdate) {
    LfoRig rig;
    rig.params.setParameter(ModulatorParams::kSync, 1.0f);
    rig.params.setParameter(ModulatorParams::kRate, 9.0f / 15.0f); // "4": one cycle a beat
    EXPECT_NEAR(2.0 / 1000.0, rig.params.ratePerTick(), 1e-9);
    rig.stream.setTempo(60.0);
    EXPECT_NEAR(2.0 / 1000.0, rig.params.ratePerTick(), 1e-9);
    rig.params.update(0x01);
    EXPECT_NEAR(2.0 / 1000.0, rig.params.ratePerTick(), 1e-9);
    rig.params.update(0x20);
    EXPECT_NEAR(1.0 / 1000.0, rig.params.ratePerTick(), 1e-7);
    EXPECT_EQ(&ModulatorParams::divisionType(), &rig.params.getRateParameterType());
}

TEST(LfoBlock, StateRoundTripsIncludingByteSwappedRecords) {
    ModulatorParams source;
    const std::vector<uint8_t> five = record(5, 1, 3, {{0, 0}, {0.2f, 0.5f}, {0.4f, -0.5f}, {0.8f, 1}, {1, 0}});
    source.setState(five.data(), static_cast<int>(five.size()));
    int size = 0;
    const uint8_t* state = source.getState(size);
    EXPECT_EQ(8 + 8 * 5, size);
    ModulatorParams copy;
    copy.setState(state, size);
    int copySize = 0;
    EXPECT_EQ(0, std::memcmp(state, copy.getState(copySize), static_cast<size_t>(size)));
    const std::vector<uint8_t> swapped =
        record(5, 1, 3, {{0, 0}, {0.2f, 0.5f}, {0.4f, -0.5f}, {0.8f, 1}, {1, 0}}, true);
    ModulatorParams fromSwapped;
    fromSwapped.setState(swapped.data(), static_cast<int>(swapped.size()));
    EXPECT_EQ(0.4f, fromSwapped.pointX(2));
    EXPECT_EQ(-0.5f, fromSwapped.pointY(2));
    // A shorter shape marks the slots it no longer uses as x = 1.
    const std::vector<uint8_t> three = record(3, 0, 2, {{0, 0}, {0.5f, 1}, {1, 0}});
    fromSwapped.setState(three.data(), static_cast<int>(three.size()));
    EXPECT_EQ(3, fromSwapped.pointCount());
    EXPECT_EQ(1.0f, fromSwapped.pointX(3));
    EXPECT_EQ(1.0f, fromSwapped.pointX(4));
}

TEST(LfoBlock, BrokenRecordsRestoreTheDefaultShape) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<float, float>> four = {{0, 0}, {0.5f, 1}, {0.7f, -1}, {1, 0}};
    std::vector<std::vector<uint8_t>> broken = {
        record(4, 0, 3, four), // (a good one, then cut short below 24 bytes)
        record(4, 0, 3, four), // (a good one, then cut short of its fourth point)
        record(-3, 0, 3, four),
        record(40, 0, 3, four),
        // Fewer than two points: no segment, and saved as 16 bytes it could not be read back.
        record(0, 0, 0, four),
        record(1, 0, 0, four),
        record(4, -1, 3, four),
        record(4, 0, 33, four),
        record(4, 40, 3, four),
        record(4, 0, 3, {{0, 0}, {0.5f, nan}, {0.7f, 1}, {1, 0}}),
        record(4, 0, 3, {{0, 0}, {0.5f, 1}, {0.7f, -1}, {std::numeric_limits<float>::infinity(), 0}}),
    };
    broken[0].resize(16);
    broken[1].resize(8 + 8 * 3);
    std::vector<uint8_t> version2 = record(4, 0, 3, four);
    version2[0] = 2;
    broken.push_back(version2);
    for (size_t i = 0; i < broken.size(); ++i) {
        ModulatorParams params;
        const std::vector<uint8_t> good = record(4, 0, 3, four);
        params.setState(good.data(), static_cast<int>(good.size()));
        ASSERT_FALSE(isDefaultShape(params));
        const int32_t before = params.changes();
        params.setState(broken[i].data(), static_cast<int>(broken[i].size()));
        EXPECT_TRUE(isDefaultShape(params)) << i;
        EXPECT_EQ(before + 1, params.changes());
        ModulatorVoice voice;
        voice.start(params, true);
        for (int t = 0; t < 1000; ++t)
            ASSERT_TRUE(std::isfinite(voice.advance(50.0f)));
    }
}

// Records are taken as they stand when every point the voice reads lies in them: a loop start
// past the loop end (no loop), a loop end past the last point, points out of order
// or beyond 0..1, levels beyond -1..1, another capacity byte. The voice plays each of them with
// finite values.
TEST(LfoBlock, RecordsWithinTheSlotsAreTakenAsTheyStand) {
    struct Case {
        std::vector<uint8_t> bytes;
        int count, loopStart, loopEnd;
    };
    std::vector<Case> cases = {
        {record(4, 2, 1, {{0, 0}, {0.5f, 1}, {0.7f, -1}, {1, 0}}), 4, 2, 1},
        {record(4, 0, 6, {{0, 0}, {0.5f, 1}, {0.7f, -1}, {1, 0}}), 4, 0, 6},
        {record(4, 0, 3, {{0, 0}, {0.7f, 1}, {0.5f, -1}, {1, 0}}), 4, 0, 3},
        {record(4, 0, 3, {{0, 0}, {0.5f, 3}, {0.7f, -2}, {1.5f, 0}}), 4, 0, 3},
        {record(4, 0, 3, {{0, 0}, {0.5f, 1}, {0.7f, -1}, {1, 0}}), 4, 0, 3},
    };
    cases.back().bytes[2] = 40;
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        LfoRig rig;
        rig.params.setState(c.bytes.data(), static_cast<int>(c.bytes.size()));
        EXPECT_EQ(rig.params.pointCount(), c.count) << i;
        EXPECT_EQ(rig.params.loopStart(), c.loopStart) << i;
        EXPECT_EQ(rig.params.loopEnd(), c.loopEnd) << i;
        int size = 0;
        EXPECT_EQ(0, std::memcmp(rig.params.getState(size) + 2, c.bytes.data() + 2, 6)) << "header bytes 2..7, " << i;
        EXPECT_EQ(size, 8 + 8 * c.count) << i;
        // What is saved reads back as the same record.
        ModulatorParams again;
        again.setState(rig.params.getState(size), size);
        int againSize = 0;
        const uint8_t* back = again.getState(againSize);
        ASSERT_EQ(againSize, size) << i;
        EXPECT_EQ(0, std::memcmp(back, rig.params.getState(size), static_cast<size_t>(size))) << i;
        rig.voice.start(rig.params, true);
        for (int t = 0; t < 1000; ++t)
            ASSERT_TRUE(std::isfinite(rig.voice.advance(5.0f))) << i;
        rig.voice.release();
        ASSERT_TRUE(std::isfinite(rig.voice.advance())) << i;
    }
    LfoRig rig;
    rig.params.setState(cases[3].bytes.data(), static_cast<int>(cases[3].bytes.size()));
    EXPECT_EQ(rig.params.pointY(1), 3.0f) << "levels as they stand";
    EXPECT_EQ(rig.params.pointX(3), 1.5f);
}

// A record's far-out levels stay in the record as they stand, but the LFO plays them within its
// output range, -1 .. 1, as ramps and as steps, through a release too.
TEST(LfoBlock, FarOutLevelsPlayWithinTheOutputRange) {
    const std::vector<uint8_t> loud = record(4, 0, 3, {{0, 0}, {0.3f, 1e30f}, {0.6f, -1e30f}, {1, 3}});
    for (const float mode : {0.0f, 1.0f}) {
        LfoRig rig;
        rig.params.setParameter(ModulatorParams::kMode, mode);
        rig.params.setState(loud.data(), static_cast<int>(loud.size()));
        ASSERT_EQ(rig.params.pointY(1), 1e30f) << "levels kept as they stand";
        rig.voice.start(rig.params, true);
        float lowest = 0.0f;
        float highest = 0.0f;
        for (int t = 0; t < 300; ++t) {
            if (t == 250)
                rig.voice.release();
            const float v = rig.voice.advance();
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
        EXPECT_GE(lowest, -1.0f) << "mode " << mode;
        EXPECT_LE(highest, 1.0f) << "mode " << mode;
        EXPECT_LT(lowest, -0.9f) << "mode " << mode; // the held levels are reached
        EXPECT_GT(highest, 0.9f) << "mode " << mode;
    }
}

// The LFO's delay, fade and rate are counted in ticks: prepared again at another tick rate (a
// new sample rate), they last and run as long as before, also when set before the first prepare.
TEST(LfoBlock, TimesAndRateFollowTheTickRate) {
    ModulatorParams params;
    params.setParameter(ModulatorParams::kRate, ModulatorParams::hertzType().textToNormalised("10", 0.5f));
    params.setParameter(ModulatorParams::kDelay, 0.5f); // 1 s
    params.setParameter(ModulatorParams::kFade, 0.5f);  // 1 s
    xrStreamInfo stream;
    for (const float ticks : {1000.0f, 2000.0f, 689.0625f}) {
        stream.setSampleRate(ticks * 32.0f);
        params.prepare(&stream, ticks);
        EXPECT_NEAR(params.delayTicks() / ticks, 1.0, 1e-4) << ticks;
        EXPECT_NEAR((1.0f / params.fadeStep() - 1.0f) / ticks, 1.0, 1e-4) << ticks;
        EXPECT_NEAR(params.ratePerTick() * ticks, 10.0, 1e-3) << ticks;
        EXPECT_NEAR(params.ratePerSample() * stream.sampleRate, 10.0, 1e-3) << ticks;
    }
}

TEST(LfoBlock, OptionLists) {
    struct Case {
        const xrParameterType& type;
        std::vector<std::string> options;
    };
    const Case cases[] = {
        {ModulatorParams::modeType(), {"Ramp", "Step"}},
        {ModulatorParams::keyTriggerType(), {"Off", "1st", "On"}},
        {ModulatorParams::divisionType(),
         {"8/4", "6/4", "5/4", "4/4", "3/4", "1T", "2", "4D", "2T", "4", "8D", "4T", "8", "16D", "8T", "16"}},
        {ModulatorParams::shapeType(),
         {"Sine", "Cosine", "Fret", "Triangle", "Saw", "Square", "S&&H", "S&&H Alt", "Random", "8-Step", "16-Step",
          "Envelope"}},
    };
    for (const Case& c : cases) {
        int count = 0;
        const char* const* options = c.type.getOptions(count);
        ASSERT_EQ(count, static_cast<int>(c.options.size()));
        for (int i = 0; i < count; ++i)
            EXPECT_EQ(std::string(options[i]), c.options[static_cast<size_t>(i)]);
    }
}

// The division and the key trigger are the option index of the value on their lists (nearest
// option); values outside 0..1 take the nearer end instead of a place outside the tables.
TEST(LfoBlock, DivisionAndKeyTriggerFollowTheirOptionLists) {
    LfoRig rig;
    rig.params.setParameter(ModulatorParams::kSync, 1.0f);
    struct Division {
        float x;
        double cyclesPerBeat;
    };
    for (const Division& d : {Division{0.0f, 0.125}, Division{0.5f, 0.75}, Division{9.0f / 15.0f, 1.0},
                              Division{1.0f, 4.0}, Division{-3.0f, 0.125}, Division{7.0f, 4.0},
                              Division{std::numeric_limits<float>::quiet_NaN(), 0.125}}) {
        rig.params.setParameter(ModulatorParams::kRate, d.x);
        // 120 bpm, 1000 ticks per second.
        EXPECT_NEAR(rig.params.ratePerTick(), d.cyclesPerBeat * 2.0 / 1000.0, 1e-9) << d.x;
    }
    struct Trigger {
        float x;
        int mode;
    };
    for (const Trigger& t : {Trigger{0.0f, ModulatorParams::kTriggerOff}, Trigger{0.24f, ModulatorParams::kTriggerOff},
                             Trigger{0.25f, ModulatorParams::kTriggerFirst}, Trigger{0.74f, ModulatorParams::kTriggerFirst},
                             Trigger{0.75f, ModulatorParams::kTriggerOn}, Trigger{-5.0f, ModulatorParams::kTriggerOff},
                             Trigger{9.0f, ModulatorParams::kTriggerOn}}) {
        rig.params.setParameter(ModulatorParams::kKeyTrigger, t.x);
        EXPECT_EQ(rig.params.keyTrigger(), t.mode) << t.x;
    }
}

TEST(LfoBlock, ZeroWidthLoopsHoldInsteadOfSpinning) {
    LfoRig rig;
    const std::vector<uint8_t> flat = record(4, 1, 3, {{0, 0}, {0.5f, 1}, {0.5f, -1}, {0.5f, 0.5f}});
    rig.params.setState(flat.data(), static_cast<int>(flat.size()));
    rig.voice.start(rig.params, true);
    for (const float v : rig.run(500))
        ASSERT_TRUE(std::isfinite(v));
}

// Segments a few denormals wide between values far outside -1..1 (a damaged or hostile shape
// record): their slopes would overflow to infinity, so they are jumps, and every value stays
// finite, in ramp and in step mode.
TEST(LfoBlock, DenormalWidthSegmentsStayFinite) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<uint8_t> hostile =
        record(4, 0, 3, {{0, 0.5f}, {16 * tiny, -1e38f}, {32 * tiny, 1e38f}, {48 * tiny, 0.25f}});
    for (const float mode : {0.0f, 1.0f}) {
        LfoRig rig;
        rig.params.setParameter(ModulatorParams::kMode, mode);
        rig.params.setState(hostile.data(), static_cast<int>(hostile.size()));
        ASSERT_EQ(rig.params.pointCount(), 4);
        EXPECT_EQ(rig.params.pointY(1), -1e38f);
        EXPECT_EQ(rig.params.pointY(2), 1e38f);
        rig.voice.start(rig.params, true);
        for (int segment = 0; segment < 200; ++segment) {
            rig.voice.nextSegment();
            ASSERT_TRUE(std::isfinite(rig.voice.value())) << "mode " << mode << ", segment " << segment;
        }
    }
}

// A release carries the rest of the segment it leaves into the next one, so a segment a few
// denormals wide can start with more time left than its width: its slope is a jump there too,
// or its value would overflow to infinity (the record a fuzzer found: one segment 1.5e-39 wide
// from -0 to 1 inside the loop, random depth and start on).
TEST(LfoBlock, AReleaseIntoADenormalWidthSegmentStaysFinite) {
    const float tiny = std::numeric_limits<float>::denorm_min();
    const std::vector<uint8_t> shape = record(4, 0, 3, {{0, -0.0f}, {1064448 * tiny, 1}, {0.75f, -1}, {1, 0}});
    for (const float mode : {0.0f, 1.0f}) {
        LfoRig rig;
        rig.params.setParameter(ModulatorParams::kMode, mode);
        rig.params.setParameter(ModulatorParams::kRandomStart, 0.5f);
        rig.params.setParameter(ModulatorParams::kRandomDepth, 0.3f);
        rig.params.setParameter(ModulatorParams::kRandomRate, 0.3f);
        rig.params.setState(shape.data(), static_cast<int>(shape.size()));
        ASSERT_EQ(rig.params.pointCount(), 4);
        for (int note = 0; note < 50; ++note) {
            rig.voice.start(rig.params, note == 0);
            for (int segment = 0; segment < 40; ++segment) {
                if (segment == 20)
                    rig.voice.release();
                rig.voice.nextSegment();
                ASSERT_TRUE(std::isfinite(rig.voice.value())) << "mode " << mode << ", note " << note;
            }
        }
    }
}

// Points far outside 0..1 (a damaged record): segments 1e38 wide, walked through again and
// again, add up to more time left than a float holds; the value stays a number, in ramp and in
// step mode.
TEST(LfoBlock, HugeSegmentWidthsStayFinite) {
    const std::vector<uint8_t> huge = record(4, 0, 3, {{0, 0.5f}, {1e38f, 1}, {2e38f, -1}, {3e38f, 0}});
    for (const float mode : {0.0f, 1.0f}) {
        LfoRig rig;
        rig.params.setParameter(ModulatorParams::kMode, mode);
        rig.params.setState(huge.data(), static_cast<int>(huge.size()));
        ASSERT_EQ(rig.params.pointCount(), 4);
        rig.voice.start(rig.params, true);
        for (int segment = 0; segment < 100; ++segment) {
            rig.voice.nextSegment();
            ASSERT_TRUE(std::isfinite(rig.voice.value())) << "mode " << mode << ", segment " << segment;
        }
    }
}

} // namespace ZORV_TEST_FILE
