// The granular synth across threads (run under ThreadSanitizer with the other concurrency tests):
// the "Sample" option list is shared by every instance and filled from the first content folder
// set. One instance's main thread fills it while another instance's audio thread chooses a
// "Sample" option (which reads the list's option count) and formats the row as a display does.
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

} // namespace ZORV_TEST_FILE
