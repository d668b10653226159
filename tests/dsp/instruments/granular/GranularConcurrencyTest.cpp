// The granular synth across threads (run under ThreadSanitizer with the other concurrency tests):
// the "Sample" option list is shared by every instance and filled from the first content folder
// set. One instance's main thread fills it while another instance's audio thread chooses a
// "Sample" option (which reads the list's option count) and formats the row as a display does;
// and the rows whose description follows a sync switch ("Grain Interval", the LFO "Speed" rows),
// switched on the audio thread while a display thread reads them.
// No sleeps: the threads meet through atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "dsp/instruments/granular/GranularSynth.h"
#include "tests/dsp/instruments/granular/GranularTestRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::Granular::GranularSynth;
namespace Rows = Vantor::Q6Z::Granular::GranularRows;

TEST(ConcurrencyGranularSampleList, FilledOnOneMainThreadWhileAnotherInstanceChooses) {
    constexpr int kChoicesAfterFill = 300;
    zorv::test::InstrumentRig<GranularSynth> filling(44100.0f, false);
    zorv::test::InstrumentRig<GranularSynth> playing(44100.0f, false);
    GranularSynth& player = *playing.instrument;
    // Relaxed on purpose: the flag only keeps the other thread going until after the fill and
    // must not order anything itself.
    std::atomic<bool> filled{false};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        char text[96];
        int after = 0;
        for (int i = 0; after < kChoicesAfterFill; ++i) {
            player.setParameter(Rows::kSampleFile, static_cast<float>(i % 3) / 2.0f);
            const Vantor::Q6Z::xrParameterEntry* row = player.getParameterInfo(Rows::kSampleFile);
            row->type->valueWithUnit(text, sizeof text, 1.0f);
            int count = 0;
            const char* const* options = row->type->getOptions(count);
            if ((count > 0) != (options != nullptr) || (count > 0 && options[count - 1] == nullptr))
                wrong.fetch_add(1, std::memory_order_relaxed);
            if (filled.load(std::memory_order_relaxed))
                ++after;
        }
    });
    // The granular tests' own folder: whichever test of the program fills the list, it is theirs.
    filling.setTextProperty(GranularSynth::kContentFolderProperty, zorv::test::granular::granularContent());
    filled.store(true, std::memory_order_relaxed);
    audio.join();

    EXPECT_EQ(wrong.load(), 0);
    // The list was filled here, or by an earlier test of this process: the instances share it.
    int count = 0;
    EXPECT_NE(player.getParameterInfo(Rows::kSampleFile)->type->getOptions(count), nullptr);
    EXPECT_GT(count, 0);
}

TEST(ConcurrencyGranularRows, SyncedFormsSwitchWhileADisplayReads) {
    constexpr int kSwitches = 2000;
    const int speedRows[2] = {Rows::lfoRow(1, Rows::kLfoSpeed), Rows::lfoRow(2, Rows::kLfoSpeed)};
    const int lfoSyncRows[2] = {Rows::kLfoExtraBase, Rows::kLfoExtraBase + Rows::kLfoExtraStride};
    const auto& types = Vantor::Q6Z::Granular::granularTypes();
    zorv::test::InstrumentRig<GranularSynth> rig(44100.0f, false);
    GranularSynth& synth = *rig.instrument;
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread display([&] {
        char text[96];
        while (!done.load(std::memory_order_acquire)) {
            const Vantor::Q6Z::xrParameterEntry* interval = synth.getParameterInfo(Rows::kGrainInterval);
            if (interval->index != Rows::kGrainInterval ||
                (interval->type != &types.interval && interval->type != &types.syncDivision))
                wrong.fetch_add(1, std::memory_order_relaxed);
            interval->type->valueWithUnit(text, sizeof text, 0.5f);
            for (const int row : speedRows) {
                const Vantor::Q6Z::xrParameterEntry* speed = synth.getParameterInfo(row);
                if (speed->index != row || (speed->type != &types.lfoRate && speed->type != &types.syncDivision))
                    wrong.fetch_add(1, std::memory_order_relaxed);
                speed->type->valueWithUnit(text, sizeof text, 0.5f);
            }
        }
    });
    for (int n = 0; n < kSwitches; ++n) {
        synth.setParameter(Rows::kGrainSync, (n & 1) != 0 ? 1.0f : 0.0f);
        synth.setParameter(lfoSyncRows[0], (n & 2) != 0 ? 1.0f : 0.0f);
        synth.setParameter(lfoSyncRows[1], (n & 4) != 0 ? 1.0f : 0.0f);
    }
    done.store(true, std::memory_order_release);
    display.join();

    EXPECT_EQ(wrong.load(), 0);
    constexpr int kLast = kSwitches - 1;
    EXPECT_EQ(synth.getParameterInfo(Rows::kGrainInterval)->type,
              (kLast & 1) != 0 ? &types.syncDivision
                               : static_cast<const Vantor::Q6Z::xrParameterType*>(&types.interval));
    EXPECT_EQ(synth.getParameterInfo(speedRows[0])->type,
              (kLast & 2) != 0 ? &types.syncDivision
                               : static_cast<const Vantor::Q6Z::xrParameterType*>(&types.lfoRate));
    EXPECT_EQ(synth.getParameterInfo(speedRows[1])->type,
              (kLast & 4) != 0 ? &types.syncDivision
                               : static_cast<const Vantor::Q6Z::xrParameterType*>(&types.lfoRate));
}

} // namespace ZORV_TEST_FILE
