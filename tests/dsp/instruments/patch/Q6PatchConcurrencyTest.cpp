#include "dsp/instruments/patch/Q6Patch.h"
#include "dsp/instruments/patch/Q6StreamManager.h"
#include "dsp/instruments/voice/Q6VoiceManager.h"
#include "tests/dsp/instruments/patch/Q6PatchTestModules.h"

#include "tests/support/TestFileNamespace.h"
#include <atomic>
#include <gtest/gtest.h>
#include <thread>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::makeTestSlot;
using zorv::test::PatchTestModule;

namespace {

constexpr int kRounds = 150;

// What the audio thread checks of every array it installs: complete (every entry has a slot
// with a live module, the terminator none) and consistent child counts.
bool walkIsWhole(const Q6PartArray* parts) {
    if (parts == nullptr)
        return true;
    float sum = 0.0f;
    for (int i = 0; i < parts->size(); ++i) {
        const Q6PartListEntry& entry = (*parts)[i];
        if (entry.slot == nullptr || entry.slot->module == nullptr)
            return false;
        if (entry.childCount < 0 || i + entry.childCount >= parts->size())
            return false;
        sum += entry.slot->module->getParameter(0);
    }
    return (*parts)[parts->size()].slot == nullptr && sum >= 0.0f;
}

} // namespace

// The editing thread inserts, replaces and removes parts while the audio thread processes and
// walks what it installed and the idle thread frees what was retired. Each round publishes twice
// and then waits for a complete audio call, so every round also drops one array unseen.
TEST(ConcurrencyQ6PatchParts, EditsAudioAndIdleMeetWithoutLosingOrDoublingSlots) {
    const int createdBefore = PatchTestModule::created.load();
    const int releasedBefore = PatchTestModule::released.load();
    {
        xrStreamInfo stream;
        Q6StreamManager streams;
        Q6VoiceManager voices(64, 8);
        Q6Patch patch(nullptr, &stream, nullptr, &voices, &streams);
        std::atomic<bool> editing{true};
        std::atomic<int> audioCalls{0};
        std::atomic<bool> broken{false};

        std::thread audio([&] {
            while (editing.load()) {
                patch.process(nullptr, nullptr, 0, nullptr, 0);
                if (!walkIsWhole(patch.getInstalledParts()))
                    broken.store(true);
                ++audioCalls;
            }
        });
        std::thread idle([&] {
            while (editing.load())
                patch.idle();
        });
        for (int round = 0; round < kRounds; ++round) {
            const int n = patch.getPartCount();
            switch (round % 3) {
            case 0:
                patch.insertSlot(n / 2, makeTestSlot(&patch, kQ6CategoryInstrument), "In");
                patch.insertSlot(0, makeTestSlot(&patch, round % 2 == 0 ? kQ6CategoryMidiPart : kQ6CategoryPatch),
                                 nullptr);
                break;
            case 1:
                patch.replaceSlot(n - 1, makeTestSlot(&patch, kQ6CategoryEffect));
                patch.replaceSlot(0, makeTestSlot(&patch, kQ6CategoryInstrument));
                break;
            default:
                patch.removePart(n / 2);
                patch.insertSlot(n - 1, makeTestSlot(&patch, kQ6CategoryEffect), nullptr);
                break;
            }
            // Forced interleaving: the audio thread completes a whole call after both edits.
            const int seen = audioCalls.load();
            while (audioCalls.load() < seen + 2)
                std::this_thread::yield();
        }
        editing.store(false);
        audio.join();
        idle.join();
        EXPECT_FALSE(broken.load());
        patch.process(nullptr, nullptr, 0, nullptr, 0);
        patch.idle();
        EXPECT_GT(patch.getPartCount(), 0);
        // Everything replaced or removed is gone, once; what is listed is alive.
        const int live = PatchTestModule::created.load() - PatchTestModule::released.load();
        EXPECT_EQ(createdBefore - releasedBefore + patch.getPartCount(), live);
    }
    EXPECT_EQ(PatchTestModule::created.load() - createdBefore, PatchTestModule::released.load() - releasedBefore);
}

} // namespace ZORV_TEST_FILE
