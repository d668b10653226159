// The granulator's voice: triggers and their draws of the shared generator, the grain limit and
// stealing, the reserved grain room, zero-length grains, the feedback path's DC blocker and soft
// clipper, pitch, freeze, wrapped reads, Dry/Wet 0, ignored note-offs and allocation-free
// rendering.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/effects/time/GrainKernels.h"
#include "engine/modules/effects/time/GranulatorEffect.h"
#include "engine/modules/effects/time/GranulatorSettings.h"
#include "engine/modules/effects/time/GranulatorVoice.h"
#include "tests/engine/modules/effects/shaping/ShapingRig.h"
#include "tests/engine/modules/effects/time/TimeEffectsRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::Fx::DvkGranulator;
using Dvk::Fx::granulatorSoftClip;
using Voice = DvkGranulator::Voice;
using Rig = ShapingRig<DvkGranulator>;

// Drives one granulator voice directly and looks at its grains, buffers and filter values besides
// its output. The fixture seeds the process-wide random generator before each test, which makes
// the number of draws and their effect predictable. A test calls start first, which applies
// settings and parameters and then starts the voice, because buffer sizes and grain room depend on
// them; later changes go straight to the voice. Grains start from a rise of Trigger, read the
// recording, and leave the list when their length or their fade has run out.
constexpr uint64_t kSeed = 123456789;

// Repeats the generator's step in plain arithmetic, so a test can tell how many draws a render
// took by comparing states. The product wraps modulo 2^64, which unsigned arithmetic defines; with
// 0 draws the state comes back unchanged.
uint64_t stepped(uint64_t state, int32_t draws) {
    for (int32_t i = 0; i < draws; ++i)
        state = state * 1664525u + 1013904223u;
    return state;
}

struct GranulatorVoice : ::testing::Test {
    Rig rig{44100.0f};
    Voice* voice = nullptr;

    void SetUp() override { Halvern::Dsp::setRandomState(kSeed); }
    // The generator is shared by the whole process, so its start value is put back and later tests
    // do not depend on this fixture having run.
    void TearDown() override { Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue); }

    // Settings (JSON) and parameter values, then the shared voice.
    void start(const std::string& settings, std::initializer_list<std::pair<int32_t, float>> values = {}) {
        // Settings and parameters come before startVoice. A test may call start again: the voice
        // then takes the module's values, and what set wrote to the voice before is gone, as the
        // second rate of the stealing test needs for Steal to be off again.
        ASSERT_TRUE(rig.module->getSettings()->setState(parsedJson(settings)));
        for (const auto& [index, value] : values)
            rig.module->setParameter(index, value);
        voice = rig.startVoice();
        ASSERT_NE(voice, nullptr);
    }
    void set(int32_t index, float value) { voice->setParameterValue(index, value); }
    // A rise of Trigger, then one block of `frames`.
    std::vector<float> trigger(int32_t frames = 1, float input = 0.0f) {
        set(DvkGranulator::kTrigger, 0.0f);
        set(DvkGranulator::kTrigger, 1.0f);
        // The fall and the rise are both written before this render, so the voice has to notice
        // the edge when the parameter is written, not by comparing blocks. Trigger stays at 1
        // afterwards.
        return renderMono(*voice, std::vector<float>(static_cast<size_t>(frames), input));
    }
    void render(int32_t frames, float input = 0.0f) {
        renderMono(*voice, std::vector<float>(static_cast<size_t>(frames), input));
    }
};

TEST(GranulatorKernels, SoftClipAndEnvelope) {
    // The values fit x - 4x^3/27: at 1 this gives 0.85185, and at 1.5 it gives 1.5 - 0.5 = 1 with
    // a slope of 0, so the curve runs smoothly into the limit of 1 beyond.
    EXPECT_NEAR(granulatorSoftClip(1.0f), 1.0f - 4.0f / 27.0f, 1e-6f);
    EXPECT_NEAR(granulatorSoftClip(1.0f), 0.85185f, 1e-5f);
    EXPECT_EQ(granulatorSoftClip(2.0f), 1.0f);
    EXPECT_EQ(granulatorSoftClip(-2.0f), -1.0f);
    EXPECT_NEAR(granulatorSoftClip(1.5f), 1.0f, 1e-7f);
    EXPECT_EQ(granulatorSoftClip(0.0f), 0.0f);
}

TEST_F(GranulatorVoice, DcPoleFollowsTheRate) {
    start("{}");
    EXPECT_NEAR(1.0f - voice->getDcCoefficient(), 0.997159f, 1e-6f);
    rig.instrument.instance->sampleRate = 48000.0f;
    rig.module->setSampleRate(48000.0f);
    EXPECT_NEAR(1.0f - voice->getDcCoefficient(), 0.997389f, 1e-6f);
    EXPECT_EQ(voice->getRecordBuffer().size(), 48000u);  // resized with the rate
}

TEST_F(GranulatorVoice, TriggerStartsOnceAtARiseAboveHalf) {
    start("{}");
    set(DvkGranulator::kTrigger, 0.5f);
    render(1);
    EXPECT_EQ(voice->getNumGrains(), 0);  // exactly 0.5 is no rise
    set(DvkGranulator::kTrigger, 0.75f);
    render(1);
    EXPECT_EQ(voice->getNumGrains(), 1);
    set(DvkGranulator::kTrigger, 0.9f);  // held above 0.5
    render(1);
    set(DvkGranulator::kTrigger, 1.0f);
    render(1);
    // Going from 0.75 to 0.9 and 1.0 is no new rise. Falling to exactly 0.5 is enough to arm the
    // trigger again, so the 0.6 that follows starts the second grain.
    EXPECT_EQ(voice->getNumGrains(), 1);
    set(DvkGranulator::kTrigger, 0.5f);
    set(DvkGranulator::kTrigger, 0.6f);
    render(1);
    EXPECT_EQ(voice->getNumGrains(), 2);
}

TEST_F(GranulatorVoice, SimultSetsTheCountAndEachGrainTakesTwoDraws) {
    start("{}");
    struct Case {
        float simult;
        int32_t low;
        int32_t high;
    };
    for (const Case& c : {Case{0.0f, 1, 1}, Case{1.0f, 8, 8}, Case{0.5f, 4, 5}}) {
        // Removes the grains of the previous case, so the count below belongs to this trigger
        // alone.
        voice->updateVoice();
        set(DvkGranulator::kSimult, c.simult);
        const uint64_t before = Halvern::Dsp::getRandomState();
        trigger();
        const int32_t n = voice->getNumGrains();
        EXPECT_GE(n, c.low) << c.simult;
        EXPECT_LE(n, c.high) << c.simult;
        // One draw decides the count, even where Simult leaves no choice, and each started grain
        // takes two more: 3 draws for one grain, 17 for eight.
        EXPECT_EQ(Halvern::Dsp::getRandomState(), stepped(before, 1 + 2 * n)) << c.simult;
        if (c.simult == 0.5f) {
            // The count draw decides the fifth grain: 4.5 - 4 > r.
            const float r = static_cast<float>((stepped(before, 1) & 0xFFFFFFFFu) >> 16) / 65536.0f;
            EXPECT_EQ(n, 0.5f > r ? 5 : 4);
        }
    }
}

TEST_F(GranulatorVoice, AtTheLimitStealingFadesAVictim) {
    for (const float rate : {44100.0f, 48000.0f}) {
        SCOPED_TRACE(rate);
        rig.instrument.instance->sampleRate = rate;
        rig.module->setSampleRate(rate);
        start(R"({"maxGrains": 1})", {{DvkGranulator::kLength, 1.0f}});
        trigger();
        ASSERT_EQ(voice->getNumGrains(), 1);
        const uint64_t before = Halvern::Dsp::getRandomState();
        trigger();
        EXPECT_EQ(voice->getNumGrains(), 1);  // without Steal nothing starts, nothing is drawn
        // The single step is the draw for the count, taken before the limit is looked at. The two
        // draws of a grain are not made.
        EXPECT_EQ(Halvern::Dsp::getRandomState(), stepped(before, 1));

        set(DvkGranulator::kSteal, 1.0f);
        trigger();
        ASSERT_EQ(voice->getNumGrains(), 2);  // briefly above the limit
        // The fade keeps its duration across rates: 256 * 48000 / 44100 = 278.6, cut to 278
        // frames.
        const int32_t fade = rate == 44100.0f ? 256 : 278;
        const Dvk::Fx::Grain& victim = voice->getGrain(0);
        EXPECT_EQ(victim.fadeStep, -1.0f / static_cast<float>(fade));
        EXPECT_EQ(victim.fadeTarget, 0.0f);
        // The trigger has already rendered one frame, so at most one step of the fade may be gone.
        // A victim still waiting for its delay has used none.
        EXPECT_GE(victim.fadeRemaining, fade - 1);
        EXPECT_EQ(voice->getGrain(1).fadeStep, 0.0f);
        // The victim leaves once its fade has run (after its delay, at most one grain length).
        render(voice->getGrainLength() + fade + 1);
        ASSERT_GE(voice->getNumGrains(), 0);
        // The new grain may have ended by now as well, so the check asks that no grain left is
        // fading, not how many are left.
        for (int32_t i = 0; i < voice->getNumGrains(); ++i)
            EXPECT_EQ(voice->getGrain(i).fadeStep, 0.0f);
    }
}

// The limit of 100000 is far above the room, so the room itself is what stops new grains here.
// Grains of 60 seconds cannot end within the 600 rendered frames, and 600 triggers of 8 grains ask
// for 4800, enough to fill it.
TEST_F(GranulatorVoice, GrainRoomIsReservedFromTheSettingsAndNeverGrows) {
    start(R"({"maxGrains": 100000, "minGrainLength": 60000, "maxGrainLength": 60000})",
          {{DvkGranulator::kSimult, 1.0f}});
    const size_t room = voice->getGrainRoom();
    EXPECT_EQ(room, static_cast<size_t>(Voice::kMaxGrainRoom + Voice::kStealRoom));
    float left = 0.0f;
    float right = 0.0f;
    float* io[2] = {&left, &right};
    ScopedAllocationCounter counter;
    for (int32_t i = 0; i < 600; ++i) {
        set(DvkGranulator::kTrigger, 0.0f);
        set(DvkGranulator::kTrigger, 1.0f);
        voice->render(io, io, 0, 1);
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_EQ(static_cast<size_t>(voice->getNumGrains()), room);  // grains that do not fit are not started
    EXPECT_EQ(voice->getGrainRoom(), room);

    // A new limit reserves its room where the settings change (processing held).
    ASSERT_TRUE(rig.module->getSettings()->setState(parsedJson(R"({"maxGrains": 500})")));
    rig.module->notifySettingsChanged();
    // The room has to hold at least 64 grains beyond the new limit of 500, for stolen grains that
    // are still fading. Applying the settings also drops the grains that were sounding.
    EXPECT_GE(voice->getGrainRoom(), 564u);
    EXPECT_EQ(voice->getNumGrains(), 0);
}

// A grain length of 0 is allowed by the settings. Such a grain must neither stay in the list nor
// add a sample to the output.
TEST_F(GranulatorVoice, AZeroLengthGrainLeavesAtItsFirstRender) {
    start(R"({"minGrainLength": 0, "maxGrainLength": 0})");
    const std::vector<float> out = trigger(4, 0.25f);
    EXPECT_EQ(voice->getNumGrains(), 0);
    for (float x : out)
        EXPECT_EQ(x, 0.0f);  // wet only, and no grain sounded
}

TEST_F(GranulatorVoice, FeedbackHalfWritesTheBlockedClippedInput) {
    start("{}");
    render(2, 0.5f);
    const float pole = 1.0f - voice->getDcCoefficient();
    // The blocker computes y = pole * (previous y + x - previous x). The first frame rises from 0
    // to 0.5 and gives about 0.49858; the second has no change in x and only decays, to about
    // 0.49716. The clipper comes after the blocker.
    const float y0 = pole * 0.5f;
    const float y1 = pole * y0;
    EXPECT_FLOAT_EQ(voice->getGrainBuffer().left[0], granulatorSoftClip(y0));
    EXPECT_FLOAT_EQ(voice->getGrainBuffer().left[1], granulatorSoftClip(y1));
    // A large input is clipped at 1.
    voice->updateVoice();
    // The write position is back at 0 after updateVoice, so this frame lands in sample 0 again.
    // The blocked value of about 2.99 is beyond the clipper's knee at 1.5.
    render(1, 3.0f);
    EXPECT_EQ(voice->getGrainBuffer().left[0], 1.0f);
}

TEST_F(GranulatorVoice, PitchOneDoublesTheMeasuredPitch) {
    const auto measured = [this](float pitch) {
        start(R"({"maxGrainLength": 200})",
              {{DvkGranulator::kRange, 0.0f}, {DvkGranulator::kLength, 1.0f}, {DvkGranulator::kSustain, 1.0f},
               {DvkGranulator::kPitch, pitch}});
        // One second of 441 Hz is exactly 441 periods of 100 samples and fills the default buffer
        // once, so the recording has no jump where it wraps.
        std::vector<float> sine(44100);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = 0.5f * std::sin(2.0f * 3.14159265f * 441.0f * static_cast<float>(i) / 44100.0f);
        renderMono(*voice, sine);
        set(DvkGranulator::kTrigger, 1.0f);
        std::vector<float> tail(20000, 0.0f);
        tail = renderMono(*voice, tail);
        // The grain begins after a delay, so the silence before it is skipped. From its 8820
        // samples the 7000 from 500 onwards are measured, clear of its start and end.
        size_t first = 0;
        while (first < tail.size() && tail[first] == 0.0f)
            ++first;
        EXPECT_LT(first + 8000, tail.size());
        std::vector<float> steady(tail.begin() + static_cast<std::ptrdiff_t>(first + 500),
                                  tail.begin() + static_cast<std::ptrdiff_t>(first + 7500));
        set(DvkGranulator::kTrigger, 0.0f);
        return PitchMeter(44100.0).measure(steady).hz;
    };
    const double unison = measured(0.5f);
    const double octave = measured(1.0f);
    EXPECT_NEAR(unison, 441.0, 0.5);
    EXPECT_NEAR(octave / unison, 2.0, 0.002);
}

// While Freeze is on, the recording stands still and is read round and round, so what goes into
// the grain buffer repeats after 4410 frames whatever the live input is.
TEST_F(GranulatorVoice, FreezeRepeatsTheRecordingWithTheBufferPeriod) {
    start(R"({"maxDelayTime": 100})");  // 4410 samples
    const int32_t n = 4410;
    std::vector<float> noise(5000);
    for (size_t i = 0; i < noise.size(); ++i)
        noise[i] = 0.4f * std::sin(static_cast<float>(i * 7919 % 10007));
    renderMono(*voice, noise);
    set(DvkGranulator::kFreeze, 1.0f);
    const std::vector<float> recorded = voice->getRecordBuffer().left;
    render(2 * n, 0.9f);  // the live input is no longer recorded
    EXPECT_EQ(voice->getRecordBuffer().left, recorded);
    EXPECT_EQ(voice->getGlitchPoint(), 5000 - n);
    // This has to be a copy, since the next render overwrites the buffer. The comparison starts
    // with the second pass because the DC blocker still remembers the live signal in the first;
    // after 4410 frames about 0.0000035 of that is left.
    const std::vector<float> period2 = voice->getGrainBuffer().left;
    render(n, -0.9f);
    const std::vector<float>& period3 = voice->getGrainBuffer().left;
    for (size_t i = 0; i < period2.size(); ++i)
        ASSERT_NEAR(period3[i], period2[i], 1e-4f) << i;
    // Released, recording resumes at the same write position.
    set(DvkGranulator::kFreeze, 0.0f);
    // Read before rendering, as the render moves the write position on.
    const int32_t at = voice->getRecordBuffer().writeIndex;
    render(1, 0.125f);
    EXPECT_EQ(voice->getRecordBuffer().left[static_cast<size_t>(at)], 0.125f);
}

TEST_F(GranulatorVoice, GrainsReadingFarOutsideTheBufferWrap) {
    // Grains of twice the buffer at double speed, reversed and forward, from everywhere.
    start(R"({"maxDelayTime": 100, "minGrainLength": 200, "maxGrainLength": 200})",
          {{DvkGranulator::kPitch, 1.0f}, {DvkGranulator::kFine, 1.0f}, {DvkGranulator::kSimult, 1.0f}});
    for (float reverse : {0.0f, 1.0f}) {
        set(DvkGranulator::kReverse, reverse);
        for (int32_t i = 0; i < 40; ++i) {
            const std::vector<float> out = trigger(512, 0.3f);
            for (float x : out)
                ASSERT_TRUE(std::isfinite(x));
            for (int32_t g = 0; g < voice->getNumGrains(); ++g) {
                const float p = voice->getGrain(g).position;
                // The upper end is excluded: a position of exactly 4410 would already be one past
                // the last sample.
                ASSERT_TRUE(p >= 0.0f && p < 4410.0f) << p;
            }
        }
    }
}

// Parameter 3 is Dry/Wet. The buffer is filled first and grains are running during the compared
// block, so the exact match shows that they are mixed out and not merely absent.
TEST_F(GranulatorVoice, DryWetZeroPassesTheInputExactly) {
    start("{}", {{3, 0.0f}, {DvkGranulator::kSimult, 1.0f}});
    std::vector<float> input(256);
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = std::sin(0.37f * static_cast<float>(i));
    renderMono(*voice, input);
    set(DvkGranulator::kTrigger, 1.0f);
    EXPECT_EQ(renderMono(*voice, input), input);
    EXPECT_GT(voice->getNumGrains(), 0);
}

// Tries the three ways a note-off can arrive: at the voice, deferred into a block, and through the
// module. None may close the gate, stamp a release or end the voice, whose grains sound on.
TEST_F(GranulatorVoice, NoteOffsLeaveTheVoiceAndItsGrainsAlone) {
    start("{}", {{DvkGranulator::kSimult, 1.0f}});
    render(512, 0.25f);
    trigger(16, 0.25f);
    const int32_t grains = voice->getNumGrains();
    ASSERT_GT(grains, 0);
    const uint32_t stamp = voice->releaseStamp;
    voice->noteOff(0, 60, 0);
    voice->deferNoteOff(64);
    rig.module->noteOff(0, voice->note, 0);
    EXPECT_TRUE(voice->gate);
    EXPECT_EQ(voice->releaseStamp, stamp);
    EXPECT_EQ(voice->getNumGrains(), grains);
    EXPECT_EQ(rig.module->getCurrentVoiceManager()->getNumActiveVoices(), 1);
}

TEST_F(GranulatorVoice, RendersWithoutAllocatingWhileStealingEveryBlock) {
    start("{}", {{DvkGranulator::kSteal, 1.0f}, {DvkGranulator::kSimult, 1.0f}});
    const size_t room = voice->getGrainRoom();
    std::vector<float> left(64, 0.2f);
    std::vector<float> right(64, -0.2f);
    size_t allocations = 0;
    for (int32_t frames : {64, 1}) {
        // The counter lives inside the loop and is read before it ends, so the allocations of the
        // test's own checks are not counted.
        ScopedAllocationCounter counter;
        // Trigger rises in every second block, 200 times for each block size, with 8 grains a
        // time. A fade of 256 frames spans 4 blocks of 64 frames but 256 blocks of one frame, so
        // in the second round far more stolen grains overlap and press on the reserved room.
        for (int32_t block = 0; block < 400; ++block) {
            set(DvkGranulator::kTrigger, block % 2 == 0 ? 1.0f : 0.0f);
            float* io[2] = {left.data(), right.data()};
            voice->render(io, io, 0, frames);
        }
        allocations += counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(voice->getGrainRoom(), room);
    EXPECT_GT(voice->getNumGrains(), 16);  // stolen grains still fading beside the limit
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
