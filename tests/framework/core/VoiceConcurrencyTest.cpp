// The voice manager is swapped by the main thread while the audio thread renders and voices
// release themselves through their owner; the reader count must keep every manager alive for as
// long as anyone uses it. Run under the sanitizers this shows any use after free.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "framework/core/LockFreePtrPool.h"
#include "framework/core/VoiceManager.h"
#include "framework/core/VoiceManagerHolder.h"
#include "tests/framework/core/VoiceTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::TestVoice;

// The audio thread plays whole blocks under a reader while the main thread replaces the manager
// 1000 times. Each block starts, releases and ends voices, so a swap can land between any two of
// those calls.
TEST(VoiceManagerHandOver, SwappingWhileTheAudioThreadRendersNeverFreesAManagerInUse) {
    // The count is shared by every TestVoice in the process, so the checks below use the
    // difference from this reading.
    const int aliveBefore = TestVoice::alive.load();
    constexpr int kVoices = 8;
    constexpr int kSwaps = 1000;
    VoiceManagerHolder owner;
    owner.replaceVoiceManager(std::make_unique<VoiceManager<TestVoice>>(&owner, 2, kVoices));

    std::atomic<bool> audioRunning{false};
    std::atomic<bool> swapsDone{false};
    std::atomic<long> blocksWithManager{0};
    std::atomic<long> blocksAfterSwaps{0};

    std::thread audio([&] {
        std::vector<float> left(64), right(64);
        float* outputs[2] = {left.data(), right.data()};
        audioRunning = true;
        for (int note = 0;; note = (note + 1) % 128) {
            // Read before the block, so a block counted below began after the last swap. The loop
            // leaves at the 101st such block, which is why more than 100 blocks with a manager can
            // be expected.
            const bool last = swapsDone.load();
            {
                // Taken anew for each block and closed before the exit check, so the thread ends
                // with no reader count held.
                ScopedVoiceReader reader(owner);
                if (IVoiceManager* m = reader.manager()) {
                    IVoice* a = m->noteOn(note, 100, 0, nullptr);
                    IVoice* b = m->noteOn(note, 90, 1, nullptr);
                    m->process(nullptr, outputs, 0, 64);
                    if (a != nullptr)
                        a->release(); // takes the reader count again and re-reads the manager
                    m->noteOff(note, 0, 1);
                    m->setSustain(0, (note & 1) != 0);
                    // If still listed, b ends in the second process call and returns to the pool;
                    // without this the 8 voices would run out after a few blocks.
                    if (b != nullptr)
                        static_cast<TestVoice*>(b)->rendersLeft = 1;
                    m->process(nullptr, outputs, 0, 64);
                    ++blocksWithManager;
                }
            }
            if (last && ++blocksAfterSwaps > 100)
                break;
        }
    });

    while (!audioRunning.load())
        std::this_thread::yield();
    for (int i = 0; i < kSwaps; ++i)
        owner.replaceVoiceManager(std::make_unique<VoiceManager<TestVoice>>(&owner, 2, kVoices));
    swapsDone = true;
    audio.join();

    EXPECT_GT(blocksWithManager.load(), 100);
    EXPECT_EQ(owner.getVoiceReaders().total(), 0u);
    // Every replaced manager was deleted with its voices; only the current one's remain.
    EXPECT_EQ(TestVoice::alive.load() - aliveBefore, kVoices);
    owner.replaceVoiceManager(nullptr);
    EXPECT_EQ(TestVoice::alive.load(), aliveBefore);
}

// Four threads want two objects each, 8 in all against 6 in the pool, so take() may return null
// and the threads keep contending.
TEST(LockFreePtrPool, WithARealMutexThreadsNeverShareAnObject) {
    struct Slot {
        std::atomic<int> holders{0};
    };
    constexpr int kObjects = 6;
    constexpr int kThreads = 4;
    constexpr int kRounds = 20000;
    LockFreePtrPool<Slot, std::mutex> pool(kObjects);
    for (int i = 0; i < kObjects; ++i)
        ASSERT_TRUE(pool.add(new Slot));

    std::atomic<int> violations{0};
    std::atomic<int> ready{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads)
                std::this_thread::yield();
            Slot* held[2] = {nullptr, nullptr};
            for (int r = 0; r < kRounds; ++r) {
                for (Slot*& h : held) {
                    h = pool.take();
                    // fetch_add returns the count before the add: 0 for a sole holder, 1 or more
                    // when another thread has the same object.
                    if (h != nullptr && h->holders.fetch_add(1) != 0)
                        ++violations;
                }
                for (Slot*& h : held) {
                    if (h != nullptr) {
                        // Lowered before the object goes back; in the other order the next taker
                        // could still read 1 and count a false violation.
                        h->holders.fetch_sub(1);
                        if (!pool.giveBack(h))
                            ++violations;
                        h = nullptr;
                    }
                }
            }
        });
    }
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
    EXPECT_EQ(pool.getNumFree(), kObjects);
}

} // namespace ZORV_TEST_FILE
