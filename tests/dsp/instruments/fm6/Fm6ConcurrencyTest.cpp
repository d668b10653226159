// The FM synth across threads (run under ThreadSanitizer with the other concurrency tests):
// - a setting thread switches the rows whose description follows a setting (LFO sync, "Sample
//   Looped") and chooses, switches and swaps effects (setParameter, idle) while the audio thread
//   renders and a display thread reads and formats those rows and the mirror rows: every answer
//   is a whole description of one of the forms the row can take;
// - the state-load bracket 'opbs'/'opas' asked for on another thread while the audio thread plays
//   notes: the call returns only once no render or event is inside the voices, so the rows the
//   load writes meet no reader, and no voice starts between the two calls.
// - the attack-sample list, shared by every instance, filled from one instance's content folder on
//   its main thread while another instance's audio thread chooses a "Sample" option and a display
//   thread formats the row.
// No sleeps: the threads hand over through atomics.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "dsp/core/base/Q6Processor.h"
#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::fourCharCode;
using Vantor::Q6Z::FM6::FM6;
using Rig = zorv::test::InstrumentRig<FM6>;

// Grants every voice and counts the grants; safe to call from any thread.
class Fm6ThreadedObserver : public Vantor::Q6Z::xrObserver {
public:
    void notify(Vantor::Q6Z::xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
            grants.fetch_add(1);
            if (loadWindowOpen.load())
                grantsDuringLoad.fetch_add(1);
        }
    }
    std::atomic<int> grants{0};
    std::atomic<int> grantsDuringLoad{0};
    std::atomic<bool> loadWindowOpen{false};
};

float fm6Option(FM6& synth, int row, int option) {
    return synth.getParameterInfo(row)->type->indexToNormalised(option);
}

// Renders one 64-frame block; false when the output is not finite.
bool fm6RenderBlock(FM6& synth, std::vector<float>& left, std::vector<float>& right) {
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    float* out[2] = {left.data(), right.data()};
    uint64_t status = 0;
    synth.process(out, out, 64, &status, 0);
    return std::isfinite(left[0]) && std::isfinite(right[63]);
}

// The number of options a row's shown type offers (0 for a continuous type).
int fm6OptionCount(const Vantor::Q6Z::xrParameterEntry* row) {
    int count = 0;
    row->type->getOptions(count);
    return count;
}

TEST(ConcurrencyFm6Rows, DescriptionsAndSlotsChangeWhileRenderingAndDisplaying) {
    Rig rig(44100.0f, false);
    FM6& synth = *rig.instrument;
    auto* observer = new Fm6ThreadedObserver();
    synth.setObserver(observer);
    // Effects each slot list offers at the same positions: Chorus, Delay, Highpass, Phaser.
    const int effects[] = {0, 1, 5, 8, 11};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<int> unfinite{0};
    std::thread setting([&] {
        for (int i = 0; i < 400; ++i) {
            synth.setParameter(429, (i & 1) != 0 ? 1.0f : 0.0f);       // LFO 1 sync: row 78's form
            synth.setParameter(432, (i & 2) != 0 ? 1.0f : 0.0f);       // LFO 2 sync: row 83's form
            synth.setParameter(437, (i & 4) != 0 ? 1.0f : 0.0f);       // "Sample Looped": row 220's form
            const int slot = i % 5;
            synth.setParameter(438 + slot, fm6Option(synth, 438 + slot, effects[(i / 5) % 5]));
            synth.setParameter(697 + (i + 2) % 5, (i & 8) != 0 ? 0.0f : 1.0f); // FX enable
            synth.idle();                                                    // the swaps
        }
        done.store(true);
    });
    std::thread display([&] {
        char text[96];
        while (!done.load()) {
            for (int row : {78, 83}) {
                const int n = fm6OptionCount(synth.getParameterInfo(row));
                if (n != 0 && n != 17) // Hz or the 17 divisions
                    wrong.fetch_add(1);
            }
            const Vantor::Q6Z::xrParameterEntry* decay = synth.getParameterInfo(220);
            decay->type->valueWithUnit(text, sizeof text, 1.0f);
            if (decay->index != 220)
                wrong.fetch_add(1);
            for (int row = 443; row <= 622; ++row) {
                const Vantor::Q6Z::xrParameterEntry* mirror = synth.getParameterInfo(row);
                if (mirror == nullptr || mirror->name == nullptr || mirror->type == nullptr || mirror->index != row ||
                    mirror->group != 48 + (row - 443) / 36) {
                    wrong.fetch_add(1);
                    continue;
                }
                mirror->type->valueWithUnit(text, sizeof text, 0.5f);
                (void)synth.isParameterHidden(row);
            }
        }
    });
    std::vector<float> left(64), right(64);
    while (!done.load())
        if (!fm6RenderBlock(synth, left, right))
            unfinite.fetch_add(1);
    setting.join();
    display.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(unfinite.load(), 0);
    // The last choices are in place once the setting thread's last idle has run.
    for (int slot = 0; slot < 5; ++slot)
        EXPECT_FALSE(synth.getEffectSlot(slot).swapPending()) << slot;
}

TEST(ConcurrencyFm6StateLoad, BracketWaitsForTheAudioThreadAndNoVoiceStartsInside) {
    Rig rig(44100.0f, false);
    FM6& synth = *rig.instrument;
    auto* observer = new Fm6ThreadedObserver();
    synth.setObserver(observer);
    const auto opbs = static_cast<uint64_t>(fourCharCode("opbs"));
    const auto opas = static_cast<uint64_t>(fourCharCode("opas"));
    std::atomic<bool> done{false};
    std::atomic<int> refused{0};
    std::thread loader([&] {
        for (int round = 0; round < 60; ++round) {
            if (!synth.setProperty(opbs, reinterpret_cast<const void*>(intptr_t{3}), 0))
                refused.fetch_add(1);
            observer->loadWindowOpen.store(true);
            // What a state load writes: rows the voices and the global pass read.
            for (int row = 0; row < 222; ++row)
                synth.setParameter(row, static_cast<float>((row + round) % 7) / 6.0f);
            synth.setParameter(428, static_cast<float>(round % 7) / 6.0f);
            synth.setParameter(430, (round & 1) != 0 ? 1.0f : 0.0f); // global LFO 1
            observer->loadWindowOpen.store(false);
            if (!synth.setProperty(opas, nullptr, 0))
                refused.fetch_add(1);
        }
        done.store(true);
    });
    std::vector<float> left(64), right(64);
    int block = 0;
    while (!done.load()) {
        // Events arrive on the audio thread between blocks, as the host delivers them.
        const int note = 48 + block % 24;
        rig.send(zorv::test::EventRecordBuilder::note(0x10, note, 100));
        if (block >= 3)
            rig.send(zorv::test::EventRecordBuilder::note(0x80, note - 3, 0));
        EXPECT_TRUE(fm6RenderBlock(synth, left, right));
        ++block;
    }
    loader.join();
    EXPECT_EQ(refused.load(), 0);
    EXPECT_EQ(observer->grantsDuringLoad.load(), 0);
    EXPECT_FALSE(synth.isLoadingState());
    // Voices start again once the load has ended.
    const int before = observer->grants.load();
    rig.noteOn(60, 100);
    ASSERT_TRUE(fm6RenderBlock(synth, left, right));
    EXPECT_GT(observer->grants.load(), before);
}

TEST(ConcurrencyFm6AttackList, FilledOnOneMainThreadWhileAnotherInstanceChooses) {
    constexpr int kSampleRow = 436;
    constexpr int kChoicesAfterFill = 300;
    zorv::test::TempFolder folder("fm6-attack-list");
    // The list the attack-sample tests write: whichever test of the program fills the shared
    // list first, the others find the options they expect.
    folder.write("Attacks/list.txt", "None|Loop|Click|Pitched|../Click|Missing\r\n");
    Rig filling(44100.0f, false);
    Rig playing(44100.0f, false);
    FM6& player = *playing.instrument;
    // Relaxed on purpose: the flag only keeps the other thread going until after the fill and
    // must not order anything itself.
    std::atomic<bool> filled{false};
    std::atomic<int> wrong{0};
    std::thread audio([&] {
        char text[96];
        int after = 0;
        for (int i = 0; after < kChoicesAfterFill; ++i) {
            player.setParameter(kSampleRow, static_cast<float>(i % 3) / 2.0f);
            const Vantor::Q6Z::xrParameterEntry* row = player.getParameterInfo(kSampleRow);
            row->type->valueWithUnit(text, sizeof text, 1.0f);
            int count = 0;
            const char* const* options = row->type->getOptions(count);
            if ((count > 0) != (options != nullptr) || (count > 0 && options[count - 1] == nullptr))
                wrong.fetch_add(1, std::memory_order_relaxed);
            if (filled.load(std::memory_order_relaxed))
                ++after;
        }
    });
    filling.setTextProperty(703, folder.path());
    filled.store(true, std::memory_order_relaxed);
    audio.join();

    EXPECT_EQ(wrong.load(), 0);
    // The list was filled here, or by an earlier test of this process: the instances share it.
    int count = 0;
    EXPECT_NE(player.getParameterInfo(kSampleRow)->type->getOptions(count), nullptr);
    EXPECT_GT(count, 0);
}

} // namespace ZORV_TEST_FILE
