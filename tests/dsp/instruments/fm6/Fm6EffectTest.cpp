// The FM synth's effect slots: publishing an effect's rows as the slot's mirror rows, the "Mod"
// row and the mirror row following each other, the enable row clearing the effect, the bus list's
// empty entries, bus isolation, and swaps while notes play (no allocation on the audio thread).
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "dsp/instruments/fm6/FM6.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/dsp/InstrumentRig.h"

namespace ZORV_TEST_FILE {

using Vantor::Q6Z::FM6::FM6;
using Rig = zorv::test::InstrumentRig<FM6>;

constexpr int kTypeRow = 438;
constexpr int kModRow = 171;
constexpr int kMirrorRow = 443;
constexpr int kEnableRow = 697;
constexpr int kOptionDelay = 5;
constexpr int kOptionHighpass = 8;

void chooseEffect(FM6& synth, int slot, int option) {
    synth.setParameter(kTypeRow + slot, synth.getParameterInfo(kTypeRow + slot)->type->indexToNormalised(option));
    synth.idle();
}

std::string mirrorName(FM6& synth, int slot, int i) {
    return synth.getParameterInfo(kMirrorRow + 36 * slot + i)->name;
}

double fm6Rms(const std::vector<float>& x, size_t from) {
    double sum = 0.0;
    for (size_t i = from; i < x.size(); ++i)
        sum += static_cast<double>(x[i]) * x[i];
    return x.size() > from ? std::sqrt(sum / static_cast<double>(x.size() - from)) : 0.0;
}

// Every operator sends to bus `bus` (0..2) only.
void routeToBus(FM6& synth, int bus) {
    for (int op = 0; op < 4; ++op)
        for (int b = 0; b < 3; ++b)
            synth.setParameter(22 + 14 * op + 5 + b, b == bus ? 1.0f : 0.0f);
}

TEST(Fm6EffectRows, OffAndHighpassPublishTheirRowsAndHideTheRest) {
    Rig rig;
    FM6& synth = *rig.instrument;
    for (int slot = 0; slot < 5; ++slot)
        for (int i = 0; i < 36; ++i) {
            EXPECT_EQ(mirrorName(synth, slot, i), "--") << slot << " " << i;
            EXPECT_TRUE(synth.isParameterHidden(kMirrorRow + 36 * slot + i));
        }
    const size_t changes = rig.observer->count(3);
    chooseEffect(synth, 0, kOptionHighpass);
    EXPECT_EQ(synth.getEffectSlot(0).getCurrentType(), kOptionHighpass);
    EXPECT_EQ(mirrorName(synth, 0, 0), "Cutoff");
    EXPECT_EQ(mirrorName(synth, 0, 1), "Resonance");
    EXPECT_FALSE(synth.isParameterHidden(kMirrorRow));
    EXPECT_FALSE(synth.isParameterHidden(kMirrorRow + 1));
    for (int i = 2; i < 36; ++i) {
        EXPECT_EQ(mirrorName(synth, 0, i), "--");
        EXPECT_TRUE(synth.isParameterHidden(kMirrorRow + i));
    }
    EXPECT_EQ(synth.getParameterInfo(kMirrorRow + 1)->group, 48);
    EXPECT_EQ(synth.getParameterInfo(kMirrorRow + 1)->index, kMirrorRow + 1);
    EXPECT_EQ(rig.observer->count(3), changes + 36);
    // Back to "Off": all 36 rows are "--" again.
    chooseEffect(synth, 0, 0);
    EXPECT_EQ(mirrorName(synth, 0, 0), "--");
    EXPECT_TRUE(synth.isParameterHidden(kMirrorRow));
}

TEST(Fm6EffectRows, ModRowAndDesignatedMirrorRowFollowEachOther) {
    Rig rig;
    FM6& synth = *rig.instrument;
    chooseEffect(synth, 1, kOptionHighpass);
    const int cutoff = kMirrorRow + 36;
    EXPECT_FLOAT_EQ(synth.getParameter(kModRow + 1), synth.getParameter(cutoff));
    synth.setParameter(cutoff, 0.3f);
    EXPECT_FLOAT_EQ(synth.getParameter(kModRow + 1), 0.3f);
    synth.setParameter(kModRow + 1, 0.7f);
    EXPECT_FLOAT_EQ(synth.getParameter(cutoff), 0.7f);
    // The other mirror row leaves the "Mod" row alone.
    synth.setParameter(cutoff + 1, 0.9f);
    EXPECT_FLOAT_EQ(synth.getParameter(kModRow + 1), 0.7f);
    // Both rows that follow each other report it; the slot's other rows do not.
    EXPECT_TRUE(synth.isDependentParameter(kModRow + 1));
    EXPECT_TRUE(synth.isDependentParameter(cutoff));
    EXPECT_FALSE(synth.isDependentParameter(cutoff + 1));
    EXPECT_FALSE(synth.isDependentParameter(kMirrorRow));
}

TEST(Fm6EffectRows, SwapSetsTheModRowWithoutReportingIt) {
    Rig rig;
    FM6& synth = *rig.instrument;
    const auto countModReports = [&] {
        size_t n = 0;
        for (const auto& e : rig.observer->events)
            n += e.event == 1 && e.index == kModRow ? 1u : 0u;
        return n;
    };
    const size_t modReports = countModReports();
    synth.setParameter(kTypeRow, synth.getParameterInfo(kTypeRow)->type->indexToNormalised(kOptionHighpass));
    // Even on the constructing thread the swap waits for idle (that thread may render).
    EXPECT_TRUE(synth.getEffectSlot(0).swapPending());
    synth.idle();
    EXPECT_EQ(synth.getEffectSlot(0).getCurrentType(), kOptionHighpass);
    EXPECT_FLOAT_EQ(synth.getParameter(kModRow), synth.getParameter(kMirrorRow));
    EXPECT_EQ(countModReports(), modReports);
}

TEST(Fm6EffectRows, ValuesStoredBeforeTheSwapReachTheNewEffect) {
    // As a preset loads from a host thread: the type row, then the effect's values, and the swap
    // in the next idle.
    Rig rig;
    FM6& synth = *rig.instrument;
    std::thread host([&] {
        synth.setParameter(kTypeRow + 2,
                           synth.getParameterInfo(kTypeRow + 2)->type->indexToNormalised(kOptionDelay));
        synth.setParameter(kMirrorRow + 72 + 8, 0.35f); // "Mix", the designated parameter
        synth.setParameter(kMirrorRow + 72 + 0, 0.6f);
    });
    host.join();
    ASSERT_TRUE(synth.getEffectSlot(2).swapPending());
    synth.prepare(&rig.stream);
    synth.idle();
    ASSERT_EQ(synth.getEffectSlot(2).getCurrentType(), kOptionDelay);
    EXPECT_FLOAT_EQ(synth.getParameter(kMirrorRow + 72 + 8), 0.35f);
    EXPECT_FLOAT_EQ(synth.getParameter(kMirrorRow + 72 + 0), 0.6f);
    EXPECT_FLOAT_EQ(synth.getParameter(kModRow + 2), 0.35f);
    // Chosen afresh, an effect starts from its own defaults.
    chooseEffect(synth, 2, 0);
    chooseEffect(synth, 2, kOptionDelay);
    EXPECT_NE(synth.getParameter(kMirrorRow + 72 + 8), 0.35f);
}

TEST(Fm6EffectRows, EmptyBusListEntryStillSelectsItsEffect) {
    Rig rig;
    FM6& synth = *rig.instrument;
    int count = 0;
    const char* const* options = synth.getParameterInfo(kTypeRow)->type->getOptions(count);
    ASSERT_GT(count, 2);
    ASSERT_STREQ(options[2], "");
    chooseEffect(synth, 0, 2);
    EXPECT_EQ(synth.getEffectSlot(0).getCurrentType(), 2); // "MultiChorus"
    EXPECT_GT(synth.getEffectSlot(0).getParameterCount(), 0);
}

TEST(Fm6EffectAudio, ModRowMovesTheHighpassCorner) {
    // A low note through bus 1's high-pass: raising "Effect1 Mod" lifts the corner above it.
    auto levelAt = [](float mod) {
        Rig rig;
        FM6& synth = *rig.instrument;
        routeToBus(synth, 0);
        chooseEffect(synth, 0, kOptionHighpass);
        synth.setParameter(kModRow, mod);
        rig.noteOn(36);
        rig.render(8192);
        EXPECT_FLOAT_EQ(synth.getParameter(kMirrorRow), mod);
        return fm6Rms(rig.left, 4096);
    };
    const double open = levelAt(0.0f);
    const double closed = levelAt(0.9f);
    ASSERT_GT(open, 1e-3);
    EXPECT_LT(closed, 0.3 * open);
}

// Switching the slot off and on, or all sound off, clears a delay's echoes; all notes off ends
// the notes alone.
TEST(Fm6EffectAudio, SwitchingTheSlotOffAndOnOrAllSoundOffClearsADelaysEchoes) {
    enum Ending { kNotesOff, kToggle, kSoundOff };
    auto tailAfter = [](Ending ending) {
        Rig rig;
        FM6& synth = *rig.instrument;
        routeToBus(synth, 0);
        chooseEffect(synth, 0, kOptionDelay);
        synth.setParameter(kMirrorRow + 8, 0.5f); // "Mix"
        rig.noteOn(60);
        rig.render(4096);
        rig.controller(ending == kSoundOff ? 120 : 123, 0);
        rig.render(2048);
        if (ending == kToggle) {
            synth.setParameter(kEnableRow, 0.0f);
            synth.setParameter(kEnableRow, 1.0f);
        }
        rig.render(512); // off until idle has cleared it
        synth.idle();
        rig.clear();
        rig.render(44100);
        return fm6Rms(rig.left, 0);
    };
    const double kept = tailAfter(kNotesOff);
    ASSERT_GT(kept, 1e-4);
    EXPECT_LT(tailAfter(kToggle), 1e-6);
    EXPECT_LT(tailAfter(kSoundOff), 1e-6);
}

TEST(Fm6EffectAudio, SlotOnBusOneLeavesTheOtherBusesBitExact) {
    auto render = [](int bus, bool withEffect) {
        Rig rig;
        FM6& synth = *rig.instrument;
        routeToBus(synth, bus);
        if (withEffect)
            chooseEffect(synth, 0, kOptionDelay);
        rig.noteOn(64);
        rig.render(8192, 256);
        return rig.left;
    };
    for (int bus : {1, 2})
        EXPECT_EQ(render(bus, true), render(bus, false)) << bus;
    EXPECT_NE(render(0, true), render(0, false));
}

double fm6LargestStep(const std::vector<float>& x, size_t from, size_t to) {
    double largest = 0.0;
    for (size_t i = from + 1; i < to; ++i)
        largest = std::max(largest, static_cast<double>(std::fabs(x[i] - x[i - 1])));
    return largest;
}

TEST(Fm6EffectAudio, SwapsAndSwitchesWhilePlayingDoNotClick) {
    // A low tone through a high-pass that removes nearly all of it; taking the filter away (a
    // swap to "Off", or the enable row off) brings the full tone back in one block.
    for (const bool bySwitch : {false, true}) {
        Rig rig;
        FM6& synth = *rig.instrument;
        chooseEffect(synth, 3, kOptionHighpass);
        synth.setParameter(kModRow + 3, 1.0f);
        rig.noteOn(36);
        rig.render(8192, 64);
        if (bySwitch) {
            synth.setParameter(kEnableRow + 3, 0.0f);
        } else {
            chooseEffect(synth, 3, 0);
        }
        rig.render(8192, 64);
        const double steady = fm6LargestStep(rig.left, 12288, 16384);
        ASSERT_GT(steady, 1e-4);
        EXPECT_LT(fm6LargestStep(rig.left, 8000, 8400), 2.0 * steady) << bySwitch;
    }
}

TEST(Fm6EffectAudio, SwapsWhilePlayingAllocateOnlyOnTheMainThread) {
    Rig rig;
    FM6& synth = *rig.instrument;
    rig.noteOn(60);
    rig.noteOn(67);
    rig.render(1024);
    const int options[] = {kOptionDelay, 25, kOptionHighpass, 0, 13};
    std::vector<float> l(256), r(256);
    float* out[2] = {l.data(), r.data()};
    for (int option : options) {
        // Chosen from a host thread: the swap waits for the main thread's idle.
        std::thread host([&] {
            synth.setParameter(kTypeRow + 3, synth.getParameterInfo(kTypeRow + 3)->type->indexToNormalised(option));
        });
        host.join();
        EXPECT_TRUE(synth.getEffectSlot(3).swapPending()) << option;
        rig.idleOnSecondThread();
        EXPECT_EQ(synth.getEffectSlot(3).getCurrentType(), option);
        zorv::test::ScopedAllocationCounter counter;
        for (int block = 0; block < 8; ++block) {
            uint64_t status = 0;
            synth.process(out, out, 256, &status, 0);
        }
        EXPECT_EQ(counter.count(), 0u) << option;
    }
}

} // namespace ZORV_TEST_FILE
