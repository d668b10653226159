// How the factory presets end, through the engine on the built pack: every preset's release
// decays smoothly into digital silence at a time that does not jump when the note moves by a
// sample; a short note into the delay keeps all its echoes at any mix and tempo; and a layer that
// went quiet keeps nothing of an old chord for the next note, controller or all-notes-off.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/script/EngineVst.h"
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/HannBinMagnitude.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/engine/FactorySpread.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr double kRate = 44100.0;
constexpr VstInt32 kBlock = 512;
// -90 dBFS: the level of the last 10 ms before digital silence.
constexpr float kFadeFloor = 3.1623e-5f;

std::vector<std::string> factoryPresets() {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(std::string(ZORV_CONTENT_SOURCE) + "/presets"))
        if (entry.path().extension() == ".dvkp")
            names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class TailRig : public FactoryRig {
public:
    TailRig(double rate, VstInt32 block) : FactoryRig(options(rate, block)), rate(rate), block(block) {}

    Dvk::DvkLayer* layer() { return engine->getInstrument()->getLayers().findChild("layer1"); }
    int64_t frames(double seconds) const { return static_cast<int64_t>(seconds * rate); }

    // Renders `count` frames in blocks, sending each message at its frame (counted from the
    // start of this call); appends the mid signal to `take`.
    void play(int64_t count, const std::vector<std::pair<int64_t, RigMidi>>& messages, std::vector<float>& take) {
        for (int64_t done = 0; done < count; done += block) {
            std::vector<RigMidi> now;
            for (const auto& [at, m] : messages)
                if (at >= done && at < done + block)
                    now.push_back({m.status, m.data1, m.data2, static_cast<int32_t>(at - done)});
            if (now.size() == 1)
                send({now[0]});
            else if (now.size() == 3)
                send({now[0], now[1], now[2]});
            else
                ASSERT_TRUE(now.empty()) << "one or three messages per block";
            renderBlock(block);
            for (size_t i = 0; i < left.size(); ++i)
                take.push_back(0.5f * (left[i] + right[i]));
        }
    }
    // Renders until the layer is idle, at most `limit` seconds; false when it never was.
    bool untilIdle(double limit, std::vector<float>* take = nullptr) {
        std::vector<float> scratch;
        for (int64_t done = 0; done < frames(limit); done += block) {
            play(block, {}, take != nullptr ? *take : scratch);
            scratch.clear();
            if (layer() != nullptr && layer()->isIdle())
                return true;
        }
        return false;
    }

    const double rate;
    const VstInt32 block;

private:
    static FactoryRigOptions options(double rate, VstInt32 block) {
        FactoryRigOptions o = FactoryRigOptions::at(rate, block);
        o.keepWavetableSets = true;
        // The delay's echoes follow the host's tempo (the short-note test plays at two).
        o.hostSendsTimeInfo = true;
        return o;
    }
};

// The index after the last sample that is not exactly 0.
size_t endOf(const std::vector<float>& take) {
    size_t end = take.size();
    while (end > 0 && take[end - 1] == 0.0f)
        --end;
    return end;
}

float peakOf(const std::vector<float>& take, size_t from, size_t to) {
    float peak = 0.0f;
    for (size_t i = from; i < std::min(to, take.size()); ++i)
        peak = std::max(peak, std::fabs(take[i]));
    return peak;
}

// Whether the take fades into the digital silence that starts at `end`: its last 10 ms are below
// -90 dBFS, or they are the end of an envelope that reaches 0 in a finite time (a dry preset, whose
// release curve ends at 0): each 2.5 ms window then peaks lower than the one before (the A4 played
// has a period of 2.3 ms), and the last one 10 dB under the first and below -60 dBFS. A cut
// decay (a reverb's loses well under a decibel in 10 ms) does neither.
::testing::AssertionResult fadesIntoSilence(const std::vector<float>& take, size_t end, double rate) {
    const auto tenMs = static_cast<size_t>(0.01 * rate);
    if (end < tenMs)
        return ::testing::AssertionFailure() << "shorter than 10 ms";
    const float last10 = peakOf(take, end - tenMs, end);
    if (last10 < kFadeFloor)
        return ::testing::AssertionSuccess();
    const size_t quarter = tenMs / 4;
    const float first = peakOf(take, end - tenMs, end - 3 * quarter);
    float before = first;
    for (size_t k = 1; k < 4; ++k) {
        const float now = peakOf(take, end - tenMs + k * quarter, end - tenMs + (k + 1) * quarter);
        if (!(now < before))
            return ::testing::AssertionFailure() << "the sound stops at " << 20.0 * std::log10(last10) << " dBFS";
        before = now;
    }
    if (!(before < 1e-3f) || !(before < 0.316f * first))
        return ::testing::AssertionFailure() << "the sound stops at " << 20.0 * std::log10(before) << " dBFS";
    return ::testing::AssertionSuccess();
}

class FactoryTails : public ::testing::TestWithParam<std::string> {
protected:
    static void SetUpTestSuite() { shared = new TailRig(kRate, kBlock); }
    static void TearDownTestSuite() {
        delete shared;
        shared = nullptr;
    }
    static TailRig* shared;
};
TailRig* FactoryTails::shared = nullptr;

// An A4 held for 0.3 s from `at`, then released: the take from the note's block until the layer
// is idle (with one block after).
std::vector<float> releaseTake(TailRig& rig, int64_t at) {
    std::vector<float> take;
    const int64_t off = at + rig.frames(0.3);
    rig.play(off + 1, {{at, RigMidi{0x90, 69, 100}}, {off, RigMidi{0x80, 69, 0}}}, take);
    EXPECT_TRUE(rig.untilIdle(40.0, &take)) << "the layer never went idle";
    rig.play(rig.block, {}, take);
    return take;
}

// The release ends in digital silence only after the sound has faded below -90 dBFS for its last
// 10 ms, and the end moves with the note, not by whole stretches when the note moves by a sample.
TEST_P(FactoryTails, TheReleaseFadesIntoSilenceAtAStableTime) {
    TailRig& rig = *shared;
    rig.loadPreset(GetParam());
    ASSERT_TRUE(rig.untilIdle(40.0));
    const std::vector<float> first = releaseTake(rig, 37);
    const std::vector<float> moved = releaseTake(rig, 38);
    const size_t end = endOf(first);
    ASSERT_GT(end, static_cast<size_t>(rig.frames(0.3)));
    EXPECT_TRUE(fadesIntoSilence(first, end, rig.rate));
    const double seconds = (double(endOf(moved)) - 1.0 - double(end)) / rig.rate;
    EXPECT_LT(std::fabs(seconds), 0.05) << "the end moves by " << seconds << " s with the note moved by a sample";
}

INSTANTIATE_TEST_SUITE_P(Presets, FactoryTails, ::testing::ValuesIn(factoryPresetsToPlay(factoryPresets(), 3)),
                         presetTestName);

// The same at other rates and block sizes, for a pad with a long release and the plain preset.
TEST(FactoryTailsAtRates, TheReleaseFadesIntoSilenceAtEveryRateAndBlockSize) {
    struct Case {
        double rate;
        VstInt32 block;
        const char* preset;
    };
    for (const Case& c : {Case{48000.0, 64, "Breath Pad.dvkp"}, Case{96000.0, 512, "Init.dvkp"},
                          Case{96000.0, 64, "Breath Pad.dvkp"}}) {
        SCOPED_TRACE(std::string(c.preset) + " at " + std::to_string(c.rate) + " Hz, block " + std::to_string(c.block));
        TailRig rig(c.rate, c.block);
        rig.loadPreset(c.preset);
        ASSERT_TRUE(rig.untilIdle(40.0));
        const std::vector<float> take = releaseTake(rig, 5);
        EXPECT_TRUE(fadesIntoSilence(take, endOf(take), rig.rate));
    }
}

// A 30 ms note into the plain preset's delay, at half and full mix, at 60 and 120 BPM: every echo
// down to -100 dBFS is there, as a layer that never stops plays them.
TEST(FactoryTailsDelay, AShortNoteKeepsAllItsEchoes) {
    struct Case {
        float mix;
        double tempo;
    };
    TailRig played(kRate, kBlock);
    TailRig reference(kRate, kBlock);
    for (const Case& c : {Case{0.5f, 60.0}, Case{1.0f, 60.0}, Case{1.0f, 120.0}}) {
        SCOPED_TRACE("mix " + std::to_string(c.mix) + ", " + std::to_string(c.tempo) + " BPM");
        std::vector<float> takes[2];
        // Only the newest fake host answers the engines' calls (FakeVstHost.h): both carry the
        // case's tempo before either plays.
        played.host.timeInfo.tempo = reference.host.timeInfo.tempo = c.tempo;
        for (TailRig* rig : {&played, &reference}) {
            rig->loadPreset("Init.dvkp");
            Dvk::DvkPlugin* delay = rig->engine->findPluginByName("delay1");
            ASSERT_NE(delay, nullptr);
            delay->setParameter(13, c.mix);
            ASSERT_TRUE(rig->untilIdle(40.0));
            std::vector<float>& take = takes[rig == &reference ? 1 : 0];
            // The same random start phases for both notes.
            Halvern::Dsp::setRandomState(Halvern::Dsp::kRandomStartValue);
            // The reference layer never stops once the note has woken both.
            rig->play(rig->block, {{37, RigMidi{0x90, 69, 100}}}, take);
            rig->layer()->getLayerSettings().alwaysPlaying = rig == &reference;
            rig->play(rig->frames(12.0), {{37 + rig->frames(0.03) - rig->block, RigMidi{0x80, 69, 0}}}, take);
            rig->layer()->getLayerSettings().alwaysPlaying = false;
        }
        size_t audible = 0;
        for (size_t i = 0; i < takes[1].size(); ++i)
            if (std::fabs(takes[1][i]) >= 1e-5f)
                audible = i;
        ASSERT_GT(audible, static_cast<size_t>(played.frames(1.0))) << "no echo rings";
        ASSERT_LT(audible + 1, takes[1].size()) << "still sounding at the end of the take";
        for (size_t i = 0; i <= audible; ++i)
            ASSERT_NEAR(takes[0][i], takes[1][i], 1e-6f) << "an echo is cut at " << double(i) / kRate << " s";
    }
}

// A chord, its tail left to end, then each event that wakes the layer: no trace of the chord. A
// layer that went idle renders nothing until it is woken, so however long the silence, the event
// finds what the layer kept when it went idle; the test wakes it right after that.
TEST(FactoryTailsGhosts, NothingOfAnOldChordComesBack) {
    const std::vector<uint8_t> chord = {60, 64, 67};
    for (const double rate : {44100.0, 96000.0}) {
        SCOPED_TRACE(std::to_string(rate) + " Hz");
        TailRig rig(rate, kBlock);
        rig.loadPreset("Evolving Pad.dvkp");
        ASSERT_TRUE(rig.untilIdle(40.0));
        std::vector<float> take;
        const int64_t off = rig.frames(2.0);
        rig.play(off + 1,
                 {{0, RigMidi{0x90, chord[0], 100}}, {0, RigMidi{0x90, chord[1], 100}}, {0, RigMidi{0x90, chord[2], 100}},
                  {off, RigMidi{0x80, chord[0], 0}}, {off, RigMidi{0x80, chord[1], 0}}, {off, RigMidi{0x80, chord[2], 0}}},
                 take);
        ASSERT_TRUE(rig.untilIdle(40.0));
        struct Wake {
            const char* name;
            RigMidi message;
        };
        for (const Wake& w : {Wake{"a controller", {0xB0, 1, 64}}, Wake{"the sustain pedal", {0xB0, 64, 127}},
                              Wake{"all notes off", {0xB0, 123, 0}}, Wake{"all sound off", {0xB0, 120, 0}}}) {
            SCOPED_TRACE(w.name);
            take.clear();
            rig.play(rig.frames(1.0), {{0, w.message}}, take);
            EXPECT_LT(peakOf(take, 0, take.size()), 1e-7f) << "the chord's tail comes back";
            rig.play(rig.block, {{0, RigMidi{0xB0, 64, 0}}}, take);
            ASSERT_TRUE(rig.untilIdle(40.0));
        }
        // A C7: the chord's fundamentals 100 dB under the new note's.
        take.clear();
        rig.play(rig.frames(1.0), {{0, RigMidi{0x90, 96, 100}}}, take);
        const std::vector<float> window(take.begin() + rig.frames(0.2), take.end());
        const double note = hannBinMagnitude(window, 2093.0, rate);
        ASSERT_GT(note, 1e-4);
        for (const double partial : {261.63, 329.63, 392.0}) {
            const double level = hannBinMagnitude(window, partial, rate);
            EXPECT_LT(20.0 * std::log10(std::max(level, 1e-20) / note), -100.0) << partial << " Hz";
        }
    }
}

double largestStep(const std::vector<float>& take, size_t from, size_t to) {
    double step = 0.0;
    for (size_t i = std::max<size_t>(from, 1); i < std::min(to, take.size()); ++i)
        step = std::max(step, std::fabs(double(take[i]) - double(take[i - 1])));
    return step;
}

// A stolen voice (the plain preset, a 17th note over its 16 voices) and a mono voice taken over
// by an overlapping note (the mono bass) fade out without a click: once the fade has ended, up to
// 20 ms after the new note, no sample steps further than elsewhere (a voice that played on after
// its fade stepped by its whole level, twice).
TEST(FactoryTailsSteals, StolenAndRetriggeredVoicesLeaveNoStep) {
    struct Case {
        const char* preset;
        std::vector<uint8_t> notes;
    };
    std::vector<uint8_t> seventeen;
    for (uint8_t key = 48; key <= 64; ++key)
        seventeen.push_back(key);
    TailRig rig(kRate, 64);
    for (const Case& c : {Case{"Init.dvkp", seventeen}, Case{"Sub Bass.dvkp", {36, 43, 38, 41}}}) {
        SCOPED_TRACE(c.preset);
        rig.loadPreset(c.preset);
        ASSERT_TRUE(rig.untilIdle(40.0));
        const int64_t apart = rig.frames(0.25) + 7;
        const auto fadeEnd = static_cast<size_t>(rig.frames(0.003)) - 8;
        std::vector<std::pair<int64_t, RigMidi>> messages;
        for (size_t k = 0; k < c.notes.size(); ++k)
            messages.push_back({static_cast<int64_t>(k) * apart + 3, RigMidi{0x90, c.notes[k], 100}});
        std::vector<float> take;
        rig.play(static_cast<int64_t>(c.notes.size()) * apart, messages, take);
        for (uint8_t key : c.notes)
            rig.play(rig.block, {{0, RigMidi{0x80, key, 0}}}, take);
        ASSERT_TRUE(rig.untilIdle(40.0));
        // The notes that take a voice over: the 17th of the plain preset, every later one of the
        // bass. From a little before the 3 ms fade-out ends (its own slope is steeper than a bass
        // wave's), the steps stay within those of the notes held before and of the new note played
        // alone (its filter envelope opens it brighter than the held notes).
        for (size_t k = c.notes.size() > 16 ? 16 : 1; k < c.notes.size(); ++k) {
            const auto at = static_cast<size_t>(static_cast<int64_t>(k) * apart + 3);
            const auto twentyMs = static_cast<size_t>(rig.frames(0.02));
            std::vector<float> alone;
            rig.play(twentyMs, {{3, RigMidi{0x90, c.notes[k], 100}}}, alone);
            rig.play(rig.block, {{0, RigMidi{0x80, c.notes[k], 0}}}, alone);
            ASSERT_TRUE(rig.untilIdle(40.0));
            const double before = std::max(largestStep(take, at - static_cast<size_t>(rig.frames(0.2)), at),
                                           largestStep(alone, 3 + fadeEnd, 3 + twentyMs));
            const double after = largestStep(take, at + fadeEnd, at + twentyMs);
            EXPECT_LE(after, 1.5 * before) << "a step of " << after << " after note " << k << " (" << before
                                           << " elsewhere)";
        }
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
