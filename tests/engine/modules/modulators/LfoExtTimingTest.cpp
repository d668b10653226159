// The extended LFO's ticks against its exact-time values. A target takes a tick's value over the
// following control block (it glides there), so at the end of that block it stands at the
// tick's value: tick t of a note (t control blocks after its start) must give the LFO's value
// (t + 1) blocks after the start, at every sample rate and block size. A retrigger between
// ticks (a legato key, a note-on of the global voice) is timed as a note's start; one within a
// tick (the "Retrigger" parameter handed over by the module's tick) restarts at that tick's
// time, so that tick gives the value one block after it. The fade-in and the one-shot's end
// follow the same times.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/modulators/LfoExt.h"
#include "tests/engine/modules/modulators/ModulatorFixture.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Mod::DvkLFOExt;
using F = zorv::test::ModulatorFixture<DvkLFOExt>;

struct Timing {
    float rate;
    int32_t block;
};
constexpr Timing kTimings[] = {{44100.0f, 32}, {44100.0f, 128}, {96000.0f, 32}, {96000.0f, 128}};

constexpr float kSine = 0.5f;
constexpr float kRampUp = 1.0f / 6.0f;

// The "Speed" value of a free rate in hertz (0.1 + 19.9 s^4).
float speedFor(double hz) {
    return static_cast<float>(std::pow((hz - 0.1) / 19.9, 0.25));
}

// The parabolic sine at phase p (one cycle is 2.0 phase units, wrapped into -1 .. 1).
double sineAt(double p) {
    p -= 2.0 * std::floor((p + 1.0) * 0.5);
    return 2.0 * p * (1.0 - std::fabs(p)) + 0.5;
}

void useTiming(F& f, const Timing& t) {
    f.instrument.instance->sampleRate = t.rate;
    f.instrument.project.controlBlockSize = t.block;
}

// Seconds of `blocks` control blocks.
double secondsOf(const Timing& t, int64_t blocks) {
    return static_cast<double>(blocks * t.block) / t.rate;
}

// Ticks `count` times; tick j (1-based) must give sineAt(p0 + 2 hz (j + lead) blocks), lead being
// the blocks from the restart to the first of these ticks.
void expectSineTicks(F& f, DvkLFOExt::Voice& v, const Timing& t, double p0, double hz, int64_t lead, int64_t count) {
    for (int64_t j = 1; j <= count; ++j) {
        f.tick();
        const double expected = sineAt(p0 + 2.0 * hz * secondsOf(t, j + lead));
        ASSERT_NEAR(v.getOutput(0), expected, 5e-4) << "tick " << j;
    }
}

TEST(LfoExtTiming, TargetsMeetEachValueAtItsTime) {
    struct Start {
        const char* name;
        bool random;
        double phase;
    };
    // The sine's own start phase, and a Random Phase drawn from the shared state's start value.
    const Start starts[] = {{"fixed", false, -0.5}, {"random", true, 0.29827880859375}};
    const double hz = 5.0;
    for (const Timing& t : kTimings)
        for (const Start& s : starts)
            for (const bool layers : {false, true}) {
                SCOPED_TRACE(testing::Message() << t.rate << " Hz, block " << t.block << ", " << s.name
                                                << (layers ? ", the layer's" : ""));
                F f;
                useTiming(f, t);
                f.set(DvkLFOExt::kShape, kSine);
                f.set(DvkLFOExt::kSpeed, speedFor(hz));
                f.set(DvkLFOExt::kRandomPhase, s.random ? 1.0f : 0.0f);
                const uint64_t saved = Halvern::Dsp::getRandomState();
                Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
                DvkLFOExt::Voice* v = f.startVoice();
                Halvern::Dsp::setRandomState(saved);
                // The value the targets take at once is the start phase's.
                EXPECT_NEAR(v->getOutput(0), sineAt(s.phase), 1e-6);
                if (layers) {
                    // As the layer's envelope: the layer ticks the voice at once as the note starts,
                    // and its gain glides over the note's first block.
                    EXPECT_FALSE(v->startAmplitude());
                    v->controlTick();
                    EXPECT_NEAR(v->getOutput(0), sineAt(s.phase + 2.0 * hz * secondsOf(t, 1)), 5e-4);
                }
                expectSineTicks(f, *v, t, s.phase, hz, 1, static_cast<int64_t>(0.45 * t.rate / t.block));
            }
}

TEST(LfoExtTiming, EveryRetriggerRestartsTheTimelineAtItsTime) {
    enum class Path { parameter, legato, globalNoteOn };
    struct Case {
        const char* name;
        Path path;
        int64_t lead; // blocks from the retrigger to the first tick after it
    };
    const Case cases[] = {
        {"Retrigger within a tick", Path::parameter, 0},
        {"a legato key between ticks", Path::legato, 1},
        {"a note-on of the global voice between ticks", Path::globalNoteOn, 1},
    };
    const double hz = 3.0;
    const double fadeSeconds = 0.05;
    for (const Timing& t : kTimings)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << t.rate << " Hz, block " << t.block << ", " << c.name);
            F f(c.path == Path::globalNoteOn ? 1 : 0);
            useTiming(f, t);
            f.set(DvkLFOExt::kShape, kSine);
            f.set(DvkLFOExt::kSpeed, speedFor(hz));
            f.set(DvkLFOExt::kFadeIn, static_cast<float>(std::sqrt(fadeSeconds / 10.0)));
            f.set(DvkLFOExt::kTrueLegatoRetrig, 0.5f);
            f.set(DvkLFOExt::kNoteOnRetrig, 1.0f);
            DvkLFOExt::Voice* v = nullptr;
            if (c.path == Path::globalNoteOn) {
                f.module.rebuildVoices(false, false);
                f.module.updateContextualState();
                v = f.voice();
            } else {
                v = f.startVoice();
            }
            ASSERT_NE(v, nullptr);
            f.tick(37);
            switch (c.path) {
            case Path::parameter: f.module.setParameter(DvkLFOExt::kRetrigger, 1.0f); break;
            case Path::legato: v->setLegatoNote(64, 100, false); break;
            case Path::globalNoteOn: f.module.noteOn(0, 60, 100); break;
            }
            for (int64_t j = 1; j <= static_cast<int64_t>(0.3 * t.rate / t.block); ++j) {
                f.tick();
                const double seconds = secondsOf(t, j + c.lead);
                ASSERT_NEAR(v->getOutput(0), sineAt(-0.5 + 2.0 * hz * seconds), 5e-4) << "tick " << j;
                ASSERT_NEAR(v->getFadeGain(), std::min(1.0, seconds / fadeSeconds), 1e-4) << "tick " << j;
            }
        }
}

TEST(LfoExtTiming, AOneShotCycleLastsItsPeriod) {
    const double hz = 10.4879;
    for (const Timing& t : kTimings) {
        SCOPED_TRACE(testing::Message() << t.rate << " Hz, block " << t.block);
        F f;
        useTiming(f, t);
        f.set(DvkLFOExt::kShape, kRampUp); // 0 .. 1 from the start phase -1: hz x the time
        f.set(DvkLFOExt::kSpeed, speedFor(hz));
        f.set(DvkLFOExt::kOneShot, 1.0f);
        f.set(DvkLFOExt::kNoteOnRetrig, 1.0f);
        DvkLFOExt::Voice* v = f.startVoice();
        ASSERT_TRUE(v->isOneShotActive());
        // The cycle ends between two block ends; the last block end within it holds.
        const double periodBlocks = t.rate / hz / t.block;
        ASSERT_GT(std::fabs(periodBlocks - std::round(periodBlocks)), 0.02) << periodBlocks;
        const auto lastWithin = static_cast<int64_t>(std::floor(periodBlocks));
        const double held = hz * secondsOf(t, lastWithin);
        for (int64_t j = 1; j <= lastWithin + 20; ++j) {
            f.tick();
            const double expected = j + 1 <= lastWithin ? hz * secondsOf(t, j + 1) : held;
            ASSERT_NEAR(v->getOutput(0), expected, 1e-4) << "tick " << j << " of " << periodBlocks;
        }
    }
}

// A tempo-synchronised LFO started on a beat is back at its start phase on every later beat
// (the beat here is a whole number of control blocks at each rate: 140.625 bpm).
TEST(LfoExtTiming, ASyncedLfoIsOnTheBeat) {
    const float bpm = 140.625f;
    const double beat = 60.0 / bpm;
    for (const Timing& t : kTimings) {
        SCOPED_TRACE(testing::Message() << t.rate << " Hz, block " << t.block);
        F f;
        useTiming(f, t);
        f.instrument.instance->tempo = bpm;
        f.applySettings(R"({"startPhases": [-1, -1, 0, 0, -1, -1, 0]})"); // the sine from its steepest point
        f.set(DvkLFOExt::kShape, kSine);
        f.set(1, 1.0f); // Tempo sync
        // A division of one to four whole cycles per beat.
        float speed = -1.0f;
        for (int i = 0; i <= 100 && speed < 0.0f; ++i) {
            const double cycles = f.module.tempoSyncValue(static_cast<float>(i) / 100.0f) * beat;
            if (cycles >= 1.0 && cycles <= 4.0 && std::fabs(cycles - std::round(cycles)) < 1e-4)
                speed = static_cast<float>(i) / 100.0f;
        }
        ASSERT_GE(speed, 0.0f);
        f.set(DvkLFOExt::kSpeed, speed);
        const double hz = f.module.tempoSyncValue(speed);
        DvkLFOExt::Voice* v = f.startVoice();
        const auto beatBlocks = static_cast<int64_t>(std::llround(beat * t.rate / t.block));
        ASSERT_NEAR(static_cast<double>(beatBlocks * t.block), beat * t.rate, 1e-3);
        for (int64_t j = 1; j + 1 <= 3 * beatBlocks; ++j) {
            f.tick();
            ASSERT_NEAR(v->getOutput(0), sineAt(2.0 * hz * secondsOf(t, j + 1)), 5e-4) << "tick " << j;
            if ((j + 1) % beatBlocks == 0) {
                EXPECT_NEAR(v->getOutput(0), 0.5, 5e-4) << "beat " << (j + 1) / beatBlocks;
            }
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
