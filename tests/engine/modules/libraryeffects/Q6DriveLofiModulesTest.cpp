// The amp simulator, decimator, digital distortion, distortion, vinyl and fuzz-wah through the
// engine's wrapper: created by id with their counts, names and default texts, saved and read
// back; the amp simulator's over-aligned module; rows that follow a switch of their own
// instance only; the synced LFOs over the wrapper's advancing song position; tempo changes.
// Rows, bounds, tails and allocation: LibraryEffectsTest.cpp.
#include "engine/modules/libraryeffects/Q6EqToneModules.h"

#include <gtest/gtest.h>

#include <picojson.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "dsp/core/base/Q6TempoDivisions.h"
#include "engine/instrument/DvkInstrument.h"
#include "engine/model/DvkEffect.h"
#include "tests/engine/instrument/LayerAudioFixture.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Vantor::Q6Z;

// Rows are counted over the whole module, where the wrapper's own rows come first and the effect's
// row 0 sits at index 5. `text` is compared after trimming, so it is written without a trailing
// blank.
struct DriveProbe {
    int32_t index;
    const char* name;
    const char* text; // the default's text
};

// `parameters` is the module's full count, wrapper rows included, so `parameters - 1` is the last
// row, which the save test writes and reads back.
struct DriveLofiCase {
    const char* id;
    int32_t parameters;
    std::vector<DriveProbe> probes;
};

// Later tests use some of these indices as bare numbers: 14 is the decimator's "LFO Rate" and 21
// the fuzz-wah's "Rate". If rows move, those tests must change along with this table.
const DriveLofiCase kDriveLofiCases[] = {
    {"@Q6AmpSimulator", 28, {{5, "Drive", "0.0"}, {14, "Cab Model", "Brit"}, {16, "Low Freq", "25 %"}}},
    {"@Q6Decimator",
     22,
     {{5, "Bit Depth", "16.0 bit"}, {9, "Sample Rate", "50.0 kHz"}, {14, "LFO Rate", "1.00 Hz"}, {21, "DC Bias", "0.13 lsb"}}},
    {"@Q6DigitalDistortion", 17, {{7, "Digital Bits", "6.00 bit"}, {16, "Digital Depth Offset", "100 %"}}},
    {"@Q6Distortion", 14, {{5, "Mode", "Hard"}, {8, "Threshold", "-10.0 dB FS"}}},
    {"@Q6Vinyl", 16, {{10, "Noise Level", "50 %"}, {14, "Hold", "100 ms"}}},
    {"@Q6FuzzWah", 23, {{21, "Rate", "4T"}, {9, "Drive", "20 dB"}}},
};

// The text without the blank an option list's empty unit leaves at its end.
std::string trimmed(std::string text) {
    // The empty check comes first because back() on an empty string is undefined; a text of blanks
    // alone ends up empty.
    while (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text;
}

// A wrapped effect on a fake instrument at a chosen control block size, its one voice started.
template <class T>
struct DriveModuleRig {
    // Declared before the module, which is given a pointer to it: members are destroyed in reverse
    // order, so the instrument outlives the module.
    FakeInstrument instrument;
    std::unique_ptr<Dvk::DvkQ6Effect<T>> module;
    // Borrowed from the module's voice manager and valid only while the module lives; the rig
    // never deletes it.
    Dvk::DvkPlugin::DvkVoice* voice = nullptr;

    // Sample rate and control block size are set before the module is built and started. The voice
    // is looked up last, since it takes the note on to make voice 0 active.
    explicit DriveModuleRig(int32_t controlBlock = 32) {
        instrument.instance->sampleRate = 44100.0f;
        instrument.project.controlBlockSize = controlBlock;
        module = std::make_unique<Dvk::DvkQ6Effect<T>>(&instrument, "Fx");
        module->start();
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        voice = static_cast<Dvk::DvkPlugin::DvkVoice*>(module->getCurrentVoiceManager()->getActiveVoice(0));
    }
    // Runs before the members are destroyed, so the module is stopped while it and its instrument
    // still exist.
    ~DriveModuleRig() { module->stop(); }
    T& effect() { return module->getLibraryEffect(); }
    // Renders in place: the same two buffers are input and output, so their contents are
    // overwritten and each must hold at least `frames` samples.
    void render(int frames, std::vector<float>& left, std::vector<float>& right) {
        float* io[2] = {left.data(), right.data()};
        voice->render(io, io, 0, frames);
    }
};

// Times (in samples) at which a phase that grows by `unitsPerSample` wrapped, estimated from its
// value at the end of each block; `read` answers the phase after a block.
template <class Rig, class Read>
std::vector<double> wrapTimes(Rig& rig, int block, int total, double unitsPerSample, double span, Read read) {
    std::vector<float> left(static_cast<size_t>(block), 0.1f), right(static_cast<size_t>(block), 0.1f);
    std::vector<double> wraps;
    double previous = read();
    for (int done = 0; done < total; done += block) {
        // The previous render left its output in these buffers, so the constant input is written
        // again for every block.
        std::fill(left.begin(), left.end(), 0.1f);
        std::fill(right.begin(), right.end(), 0.1f);
        rig.render(block, left, right);
        const double p = read();
        // Only a fall of more than half the span counts as a wrap, so a small step backwards is
        // ignored. Blocks must be short against a cycle, as at most one wrap is noted per block.
        // Example: a phase of 0.001 at 1/132300 per sample means the wrap lay about 132 samples
        // before the block's end.
        if (p < previous - 0.5 * span)
            wraps.push_back(static_cast<double>(done + block) - p / unitsPerSample);
        previous = p;
    }
    return wraps;
}

TEST(Q6DriveLofiModules, CreatedByIdWithTheirRowsTextsAndSavedState) {
    for (const DriveLofiCase& c : kDriveLofiCases) {
        SCOPED_TRACE(c.id);
        LayerAudioFixture audio;
        Dvk::DvkInstrument& instrument = audio.instrument();
        ASSERT_TRUE(audio.markPatchRead());
        Dvk::DvkEffect* effect = instrument.addEffect(c.id, "Global");
        ASSERT_NE(nullptr, effect);
        EXPECT_EQ(c.parameters, effect->getNumParameters());
        EXPECT_EQ("Dry/Wet", effect->getParameterName(3));
        for (const DriveProbe& p : c.probes) {
            EXPECT_EQ(p.name, effect->getParameterName(p.index)) << p.index;
            // The text is asked for the row's default value, not its current one.
            EXPECT_EQ(p.text, trimmed(effect->getParameterDisplay(p.index, effect->getParameterDefault(p.index))))
                << p.index;
        }
        // The uid is kept because the module is looked up again after the state is loaded; the old
        // pointer is not used past that point.
        const std::string uid = effect->getUid();
        // The effect's first row and the module's last row get different values, so a shifted or
        // shortened list of saved values would show up.
        effect->setParameter(5, 0.25f);
        effect->setParameter(c.parameters - 1, 0.75f);
        picojson::value state;
        instrument.writeDocument(state, false);
        instrument.setState(state);
        auto* read = dynamic_cast<Dvk::DvkEffect*>(instrument.getRegistry()->find(uid));
        ASSERT_NE(nullptr, read);
        EXPECT_EQ(c.id, read->getTypeId());
        EXPECT_FLOAT_EQ(0.25f, read->getParameter(5));
        EXPECT_FLOAT_EQ(0.75f, read->getParameter(c.parameters - 1));
    }
}

TEST(Q6DriveLofiModules, TheAmpSimulatorModuleIsOverAligned) {
    static_assert(alignof(Dvk::DvkQ6Effect<AmpSimulator>) >= 32);
    LayerAudioFixture audio;
    ASSERT_TRUE(audio.markPatchRead());
    // An address aligned to just 16 bytes is still a multiple of 32 about half the time, so a
    // single instance could pass by luck; several make that less likely.
    for (int i = 0; i < 4; ++i) {
        Dvk::DvkEffect* effect = audio.instrument().addEffect("@Q6AmpSimulator", "Amp" + std::to_string(i));
        ASSERT_NE(nullptr, effect);
        // The alignment belongs to the complete wrapper type, so its own address is tested; a base
        // class pointer may be offset from it.
        auto* module = dynamic_cast<Dvk::DvkQ6Effect<AmpSimulator>*>(effect);
        ASSERT_NE(nullptr, module);
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(module) % 32);
    }
}

TEST(Q6DriveLofiModules, SwitchedRowsFollowTheirOwnInstanceOnly) {
    DriveModuleRig<Decimator> synced, free;
    DriveModuleRig<FuzzWah> envelope, lfo;
    // With sync on, row 14 changes from a frequency to a list of 15 steps: the same 0.5 reads "2T"
    // here and "1.00 Hz" in `free`.
    synced.voice->handleParameterChange(5 + Decimator::kLfoSync, 1.0f);
    // After this call row 21 of `envelope` shows a percentage, while `lfo`, left at its defaults,
    // still shows a tempo division.
    envelope.effect().setProperty(fourCharCode("PTCC"), nullptr, 0);
    EXPECT_EQ("2T", trimmed(synced.module->getParameterDisplay(14, 0.5f)));
    EXPECT_EQ(15, synced.module->getParameterNumSteps(14));
    EXPECT_EQ("1.00 Hz", free.module->getParameterDisplay(14, 0.5f));
    EXPECT_EQ("75 %", envelope.module->getParameterDisplay(21, 0.75f));
    EXPECT_EQ("4T", trimmed(lfo.module->getParameterDisplay(21, 0.75f)));

    // One instance switching on another thread never changes what the other one shows.
    std::atomic<bool> stop{false};
    // The thread touches only `synced` and `envelope`, and the loop below reads only `free` and
    // `lfo`, so a mismatch would point to state shared between instances.
    std::thread switcher([&] {
        for (int i = 0; i < 2000; ++i) {
            synced.voice->handleParameterChange(5 + Decimator::kLfoSync, static_cast<float>(i & 1));
            envelope.voice->handleParameterChange(5 + FuzzWah::kModMode, static_cast<float>(i & 1));
        }
        stop = true;
    });
    // Counted here and checked once after the join. An early return before the join would destroy
    // a running std::thread, which ends the program.
    int mismatches = 0;
    while (!stop) {
        mismatches += free.module->getParameterDisplay(14, 0.5f) != "1.00 Hz";
        mismatches += trimmed(lfo.module->getParameterDisplay(21, 0.75f)) != "4T";
    }
    switcher.join();
    EXPECT_EQ(0, mismatches);
}

// Ten seconds hold 441000 samples, a little over three cycles of 132300, so the two wraps needed
// for one distance are sure to occur if the rate is right.
TEST(Q6DriveLofiModules, DecimatorSyncedSixFourRunsOneCyclePerSixBeats) {
    for (const int block : {64, 512}) {
        SCOPED_TRACE(block);
        DriveModuleRig<Decimator> rig;
        rig.voice->handleParameterChange(5 + Decimator::kLfoSync, 1.0f);
        rig.voice->handleParameterChange(5 + Decimator::kLfoRate, sharedTempoDivisionType().indexToNormalised(1));
        rig.voice->handleParameterChange(5 + Decimator::kLfoDepth, 1.0f);
        // Six beats at 120 BPM: 132300 samples per cycle (phase 0 .. 1).
        const auto wraps = wrapTimes(rig, block, 44100 * 10, 1.0 / 132300.0, 1.0,
                                     [&] { return static_cast<double>(rig.effect().getLfoPhase()); });
        ASSERT_GE(wraps.size(), 2u);
        // Only distances between neighbouring wraps are compared, so the phase at which the LFO
        // started does not matter.
        for (size_t k = 1; k < wraps.size(); ++k)
            EXPECT_NEAR(132300.0, wraps[k] - wraps[k - 1], 40.0);
    }
}

TEST(Q6DriveLofiModules, TempoChangesReachTheDecimatorIncrement) {
    DriveModuleRig<Decimator> rig;
    rig.voice->handleParameterChange(5 + Decimator::kLfoSync, 1.0f);
    const float at120 = rig.effect().getLfoIncrement();
    // Without this check an increment stuck at 0 would pass the comparison below, as half of 0 is
    // 0.
    EXPECT_GT(at120, 0.0f);
    rig.instrument.instance->tempo = 60.0f;
    rig.instrument.instance->changed = true;
    // No render follows, so the refresh alone must bring the new tempo to the effect. Half the
    // tempo doubles the cycle's length and so halves the increment per sample.
    rig.module->refresh();
    EXPECT_FLOAT_EQ(0.5f * at120, rig.effect().getLfoIncrement());
}

TEST(Q6DriveLofiModules, FuzzWahSyncedSweepRepeatsEveryBeat) {
    for (const int block : {64, 512}) {
        SCOPED_TRACE(block);
        DriveModuleRig<FuzzWah> rig;
        rig.voice->handleParameterChange(5 + FuzzWah::kModRate, sharedTempoDivisionType().indexToNormalised(9)); // "4"
        rig.voice->handleParameterChange(5 + FuzzWah::kModDepth, 1.0f);
        // "4" at 120 BPM: two phase units per 22050 samples; the phase runs 0.65 ahead of the beat.
        const auto wraps = wrapTimes(rig, block, 44100 * 4, 2.0 / 22050.0, 2.0, [&] {
            // Shifts the phase so that its wrap falls on the beat. Adding 4, two whole spans,
            // keeps the dividend positive, because fmod takes the dividend's sign: phase 0.1 gives
            // 3.45 and then 1.45, and phase 0.65 gives 4.0 and then 0.
            return std::fmod(static_cast<double>(rig.effect().getLfoPhase()) - 0.65 + 4.0, 2.0);
        });
        // Four seconds at 120 BPM are eight beats, so four wraps leave room for the start. The
        // tolerance below is one control block of 32 frames plus one sample.
        ASSERT_GE(wraps.size(), 4u);
        for (size_t k = 1; k < wraps.size(); ++k)
            EXPECT_NEAR(22050.0, wraps[k] - wraps[k - 1], 33.0);
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
