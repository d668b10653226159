#include "dsp/registry/PatchHost.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6StreamManager.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "tests/dsp/parts/patch/Q6PatchTestModules.h"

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

namespace {

// Audio side of the switching test: renders blocks with notes, bend and pressure until `done`
// holds for the slot's state (at most `limit` blocks); false when it never did.
template <typename Done>
bool renderUntil(PatchHost& host, const Q6PartSlot* slot, int limit, Done done) {
    for (int block = 0; block < limit; ++block) {
        const uint8_t note[3] = {0x90, static_cast<uint8_t>(48 + block % 12), 90};
        const uint8_t bend[6] = {0x70, 0xE0, 0, static_cast<uint8_t>(block % 128), 0, 7};
        const uint8_t off[3] = {0x80, static_cast<uint8_t>(48 + (block + 6) % 12), 0};
        host.midi(note, sizeof note);
        host.midi(bend, sizeof bend);
        host.midi(off, sizeof off);
        host.renderBlock(64);
        if (done(slot->state.load()))
            return true;
    }
    return false;
}

} // namespace

// Part edits on the editing thread, rendering with MIDI and mute switching on the audio thread,
// idle on a third: the synth is muted until it has faded out, kept rendering (its bend events
// skip it) until the idle thread has reset it, then unmuted until it plays again.
TEST(ConcurrencyQ6PatchProcess, IdleResetsFadedPartsWhileTheAudioThreadRendersAndSendsEvents) {
    PatchHost host(44100.0f, 64, 2);
    ASSERT_TRUE(host.addPart(0, "KrxSynthDemo", "Synth"));
    ASSERT_TRUE(host.addPart(1, "Compressor", "Comp"));
    host.prepare();
    Q6Patch& patch = host.getPatch();
    std::atomic<bool> rendering{true};
    std::atomic<int> rounds{0};
    std::atomic<bool> stuck{false};

    std::thread audio([&] {
        host.renderBlock(64);
        Q6PartSlot* synth = (*patch.getInstalledParts())[0].slot;
        for (int round = 0; round < 12 && !stuck.load(); ++round) {
            patch.setPartParameter(synth, Q6Assignment::kMuteRow, 1.0f);
            // The idle thread may reset the part as soon as it has faded.
            const bool faded = renderUntil(host, synth, 200, [](int s) { return s >= kQ6PartFaded; });
            const bool reset = faded && renderUntil(host, synth, 1000000, [](int s) { return s == kQ6PartOff; });
            patch.setPartParameter(synth, Q6Assignment::kMuteRow, 0.0f);
            const bool playing = reset && renderUntil(host, synth, 200, [](int s) { return s == kQ6PartPlaying; });
            if (!playing)
                stuck.store(true);
            ++rounds;
        }
        rendering.store(false);
    });
    std::thread idle([&] {
        while (rendering.load())
            host.idle();
    });
    for (int edit = 0; rendering.load(); ++edit) {
        if (patch.getPartCount() < 4)
            patch.insertPart(patch.getPartCount(), edit % 2 == 0 ? "Gate" : "Q6Part", "Extra");
        else
            patch.removePart(patch.getPartCount() - 1);
        const int seen = rounds.load();
        while (rendering.load() && rounds.load() == seen && edit % 4 == 3)
            std::this_thread::yield();
    }
    audio.join();
    idle.join();
    EXPECT_FALSE(stuck.load());
    EXPECT_EQ(12, rounds.load());
}

} // namespace ZORV_TEST_FILE
