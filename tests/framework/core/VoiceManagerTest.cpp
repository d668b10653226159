#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <vector>

#include "framework/core/IVoiceManager.h"
#include "framework/core/VoiceManager.h"
#include "framework/core/VoiceManagerHolder.h"
#include "tests/support/AllocationCounter.h"
#include "tests/framework/core/VoiceTestSupport.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;
using zorv::test::TestVoice;

namespace {

// An owner with one installed manager of `voices` test voices and a block of output buffers.
struct VoiceFixture : ::testing::Test {
    static constexpr int kFrames = 16;

    void build(int channels, int voices, int voiceChannels = 1) {
        auto m = std::make_unique<VoiceManager<TestVoice>>(&owner, channels, voices, voiceChannels);
        manager = m.get();
        owner.replaceVoiceManager(std::move(m));
        buffers.assign(static_cast<size_t>(channels), std::vector<float>(kFrames, 0.0f));
        outputs.clear();
        for (auto& b : buffers)
            outputs.push_back(b.data());
        for (int i = 0; i < manager->getCapacity(); ++i)
            voice(manager->getPooledVoice(i))->noteOffs.reserve(64);
    }
    static TestVoice* voice(IVoice* v) { return static_cast<TestVoice*>(v); }
    TestVoice* start(int note, int velocity = 100, int channel = 0, IVoice* container = nullptr) {
        return voice(manager->noteOn(note, velocity, channel, container));
    }
    bool process(int offset = 0, int count = kFrames) {
        return manager->process(nullptr, outputs.data(), offset, count);
    }
    std::set<IVoice*> pooled() const {
        std::set<IVoice*> s;
        for (int i = 0; i < manager->getCapacity(); ++i)
            s.insert(manager->getPooledVoice(i));
        return s;
    }

    VoiceManagerHolder owner;
    VoiceManager<TestVoice>* manager = nullptr;
    std::vector<std::vector<float>> buffers;
    std::vector<float*> outputs;
};

} // namespace

TEST(VoiceManager, PolyphonyLimitIsHalfTheCapacityExceptForOneVoice) {
    VoiceManagerHolder owner;
    const std::pair<int, int> cases[] = {{8, 4}, {1, 1}, {3, 1}, {2, 1}, {256, 128}, {0, 0}};
    for (auto [capacity, limit] : cases) {
        VoiceManager<TestVoice> m(&owner, 2, capacity);
        EXPECT_EQ(m.getPolyphonyLimit(), limit) << capacity;
        EXPECT_EQ(m.getNumFreeVoices(), capacity);
    }
}

TEST_F(VoiceFixture, WholeNoteCycleUsesOnlyPreallocatedVoicesAndNeverAllocates) {
    build(2, 8);
    const std::set<IVoice*> all = pooled();
    ASSERT_EQ(all.size(), 8u);

    size_t allocations = 0;
    {
        zorv::test::ScopedAllocationCounter counter;
        for (int round = 0; round < 3; ++round) {
            for (int n = 0; n < 8; ++n) {
                IVoice* v = start(60 + n, 100, n % 2);
                ASSERT_NE(v, nullptr);
                ASSERT_TRUE(all.count(v));
            }
            // Pool exhausted, the base manager never steals: the note is dropped, nothing changes.
            EXPECT_EQ(start(90), nullptr);
            EXPECT_EQ(manager->getNumActiveVoices(), 8);
            EXPECT_EQ(manager->getNumFreeVoices(), 0);

            process();
            manager->pitchBend(0, 0.75f);
            manager->setSustain(1, true);
            manager->noteOff(61, 10, 1);
            manager->noteOff(60, 20, 0);
            manager->setSustain(1, false);
            manager->allNotesOff(-1);
            manager->handleParameterChange(3, 0.5f);
            manager->refreshVoices();
            manager->getActiveVoice(0)->release();
            manager->stopAllVoices(true);
            EXPECT_FALSE(process());
            EXPECT_EQ(manager->getNumFreeVoices(), 8);
        }
        allocations = counter.count();
    }
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(pooled(), all);
}

namespace {
// What a layer's manager does with the hooks: steal the oldest voice, count polyphony overflows.
struct StealingManager : VoiceManager<TestVoice> {
    using VoiceManager<TestVoice>::VoiceManager;
    IVoice* stealVoice(int32_t, int32_t, int32_t, IVoice*) noexcept override {
        IVoice* oldest = nullptr;
        for (int32_t i = 0; i < getNumActiveVoices(); ++i) {
            IVoice* v = getActiveVoice(i);
            if (oldest == nullptr || v->startStamp < oldest->startStamp)
                oldest = v;
        }
        return oldest; // stays listed; noteOn restarts it
    }
    void onPolyphonyExceeded(IVoice*) noexcept override { ++exceeded; }
    int exceeded = 0;
};
} // namespace

TEST(VoiceManager, SubclassHooksStealTheOldestVoiceWithoutAllocating) {
    VoiceManagerHolder owner;
    auto created = std::make_unique<StealingManager>(&owner, 1, 4);
    StealingManager* m = created.get();
    owner.replaceVoiceManager(std::move(created));
    for (int i = 0; i < m->getCapacity(); ++i)
        static_cast<TestVoice*>(m->getPooledVoice(i))->noteOffs.reserve(8);

    zorv::test::ScopedAllocationCounter counter;
    IVoice* first = m->noteOn(60, 100, 0, nullptr);
    for (int n = 61; n < 64; ++n)
        m->noteOn(n, 100, 0, nullptr);
    EXPECT_EQ(m->exceeded, 2); // the third and fourth note start at or above the limit of 2
    IVoice* stolen = m->noteOn(64, 80, 0, nullptr);
    EXPECT_EQ(stolen, first);
    EXPECT_EQ(stolen->note, 64);
    EXPECT_EQ(stolen->velocity, 80);
    EXPECT_EQ(m->exceeded, 3);
    EXPECT_EQ(m->getNumActiveVoices(), 4); // listed once
    EXPECT_EQ(m->getNumFreeVoices(), 0);
    EXPECT_EQ(static_cast<TestVoice*>(stolen)->starts, 2);
    // The next steal takes the now oldest voice (note 61), not the restarted one.
    EXPECT_EQ(m->noteOn(65, 80, 0, nullptr)->note, 65);
    int64_t notes = 0;
    for (int32_t i = 0; i < 4; ++i)
        notes += m->getActiveVoice(i)->note;
    EXPECT_EQ(notes, 62 + 63 + 64 + 65);
    EXPECT_EQ(counter.count(), 0u);
}

TEST(AllocationCounter, SeesAllocationsOfThisThread) {
    zorv::test::ScopedAllocationCounter counter;
    auto p = std::make_unique<int>(3);
    EXPECT_EQ(counter.count(), 1u);
}

TEST_F(VoiceFixture, NoteOnSetsUpTheVoiceAndVelocityZeroReleasesAtOnce) {
    build(1, 4);
    TestVoice* a = start(64, 90, 3);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->note, 64);
    EXPECT_EQ(a->velocity, 90);
    EXPECT_EQ(a->channel, 3);
    EXPECT_TRUE(a->gate);
    EXPECT_EQ(a->starts, 1);
    EXPECT_TRUE(a->noteOffs.empty());

    TestVoice* b = start(65, 0, 3);
    ASSERT_NE(b, nullptr);
    EXPECT_FALSE(b->gate);
    EXPECT_EQ(b->noteOffs, std::vector<int>{0});
    EXPECT_EQ(manager->getNumActiveVoices(), 2); // still started and listed

    // A velocity above 127 reads as a negative signed byte: the voice is released with its size.
    TestVoice* c = start(66, 200, 3);
    EXPECT_EQ(c->noteOffs, std::vector<int>{56});

    // Start stamps grow; a note-off takes a later release stamp.
    EXPECT_LT(a->startStamp, b->startStamp);
    EXPECT_GT(b->releaseStamp, b->startStamp);
    EXPECT_LT(b->releaseStamp, c->startStamp);
    EXPECT_EQ(manager->getStampCounter(), c->releaseStamp);
}

TEST_F(VoiceFixture, SustainDefersNoteOffsUntilThePedalGoesUp) {
    build(1, 8);
    TestVoice* a = start(60, 100, 0);
    TestVoice* b = start(62, 100, 0);
    TestVoice* other = start(60, 100, 1);

    manager->setSustain(0, true);
    manager->noteOff(60, 0, 0);
    manager->noteOff(62, 45, 0);
    EXPECT_FALSE(a->gate);
    EXPECT_EQ(a->deferredReleaseVelocity, 1); // velocity 0 is held back as 1
    EXPECT_EQ(b->deferredReleaseVelocity, 45);
    EXPECT_TRUE(a->noteOffs.empty());
    EXPECT_TRUE(other->gate); // other channel untouched

    manager->setSustain(0, true); // already down: nothing happens
    EXPECT_TRUE(a->noteOffs.empty());

    manager->setSustain(0, false);
    EXPECT_EQ(a->noteOffs, std::vector<int>{1});
    EXPECT_EQ(b->noteOffs, std::vector<int>{45});
    EXPECT_EQ(a->deferredReleaseVelocity, 0);
    manager->setSustain(0, false);
    EXPECT_EQ(a->noteOffs.size(), 1u);

    // Without the pedal only voices with the gate on get the note-off.
    manager->noteOff(60, 30, 0);
    EXPECT_EQ(a->noteOffs.size(), 1u);
    manager->noteOff(60, 30, 1);
    EXPECT_EQ(other->noteOffs, std::vector<int>{30});
    EXPECT_FALSE(manager->isSustained(0));
    manager->setSustain(16, true); // out of range: ignored
    manager->setSustain(-1, true);
}

TEST_F(VoiceFixture, AllNotesOffPerChannelAndForEveryChannel) {
    build(1, 8);
    TestVoice* a = start(60, 100, 0);
    TestVoice* b = start(61, 100, 5);
    manager->allNotesOff(5);
    EXPECT_TRUE(a->noteOffs.empty());
    EXPECT_EQ(b->noteOffs, std::vector<int>{127});
    EXPECT_EQ(b->lastNoteOffChannel, 5);
    manager->allNotesOff(-1);
    EXPECT_EQ(a->noteOffs, std::vector<int>{127});
    EXPECT_EQ(a->lastNoteOffChannel, -1);
    EXPECT_EQ(b->noteOffs, (std::vector<int>{127, 127}));

    manager->pitchBend(0, 0.25f);
    EXPECT_EQ(a->bend, 0.25f);
    EXPECT_EQ(b->bend, -1.0f);
}

TEST_F(VoiceFixture, RenderLoopFreesEndedVoicesAndStillRendersTheMovedOne) {
    build(1, 8);
    TestVoice* a = start(60);
    TestVoice* b = start(61);
    TestVoice* c = start(62);
    a->rendersLeft = 1; // ends in its first block: c moves into its place
    EXPECT_TRUE(process());
    EXPECT_EQ(a->renders, 1);
    EXPECT_EQ(b->renders, 1);
    EXPECT_EQ(c->renders, 1);
    EXPECT_EQ(manager->getNumActiveVoices(), 2);
    EXPECT_EQ(manager->getNumFreeVoices(), 6);
    EXPECT_FLOAT_EQ(buffers[0][0], 3.0f); // all three rendered into the block

    // A stop request frees the voice at the next render without rendering it.
    b->stopRequested = true;
    EXPECT_TRUE(process());
    EXPECT_EQ(b->renders, 1);
    EXPECT_EQ(c->renders, 2);
    EXPECT_EQ(manager->getLastActiveVoice(), c);

    // A voice that releases itself while rendering leaves the loop in a sound state.
    c->releaseSelfOnRender = true;
    TestVoice* d = start(63);
    EXPECT_TRUE(process());
    EXPECT_EQ(d->renders, 1);
    EXPECT_EQ(manager->getNumActiveVoices(), 1);
    EXPECT_EQ(manager->getActiveVoice(0), d);
    EXPECT_EQ(manager->getNumFreeVoices(), 7);
}

// The newest start stamp of the listed voices, kept between changes: it follows a start, a
// listed voice starting again, a voice ending and the list emptying, and a note-off's stamp
// leaves it.
TEST_F(VoiceFixture, NewestActiveStartStampFollowsTheListAndTheStarts) {
    build(1, 8);
    EXPECT_EQ(manager->getNewestActiveStartStamp(), 0u);
    TestVoice* a = start(60);
    TestVoice* b = start(61);
    TestVoice* c = start(62);
    EXPECT_EQ(manager->getNewestActiveStartStamp(), c->startStamp);
    manager->noteOff(62, 0, 0);
    EXPECT_GT(c->releaseStamp, c->startStamp);
    EXPECT_EQ(manager->getNewestActiveStartStamp(), c->startStamp);
    c->rendersLeft = 1;
    process();
    EXPECT_EQ(manager->getNewestActiveStartStamp(), b->startStamp);
    a->start(); // a listed voice starts again (a retrigger)
    EXPECT_GT(a->startStamp, b->startStamp);
    EXPECT_EQ(manager->getNewestActiveStartStamp(), a->startStamp);
    manager->stopAllVoices(false);
    EXPECT_EQ(manager->getNewestActiveStartStamp(), 0u);
}

TEST_F(VoiceFixture, ProcessZeroesItsRangeAndMonoVoicesFillEveryOutput) {
    build(3, 4, /*voiceChannels*/ 2);
    for (auto& b : buffers)
        std::fill(b.begin(), b.end(), 9.0f);
    start(60)->level = 1.0f;
    start(61)->level = 2.0f;
    EXPECT_TRUE(process(4, 8));
    // Frames outside the range keep what was there.
    EXPECT_EQ(buffers[0][3], 9.0f);
    EXPECT_EQ(buffers[2][12], 9.0f);
    // Channels 0 and 1 get both voices (levels 1+2, plus channel index), channel 2 copies 0.
    EXPECT_FLOAT_EQ(buffers[0][4], 3.0f);
    EXPECT_FLOAT_EQ(buffers[1][11], 5.0f);
    EXPECT_FLOAT_EQ(buffers[2][4], 3.0f);
    EXPECT_FLOAT_EQ(buffers[2][11], 3.0f);
}

TEST_F(VoiceFixture, FadingVoicesAreCountedAndFinishedOnesRemoved) {
    build(1, 8);
    TestVoice* a = start(60);
    TestVoice* b = start(61);
    start(62);
    a->startFadeOut(a->defaultFadeStep);
    b->startFadeIn(0.25f);
    process();
    EXPECT_EQ(manager->getNumFadingVoices(), 1);

    b->startFadeOut(0.0f);
    EXPECT_TRUE(b->isFinished());
    manager->removeFinishedVoices();
    EXPECT_EQ(manager->getNumActiveVoices(), 2);
    EXPECT_EQ(manager->getNumFreeVoices(), 6);

    // Refresh reaches active and free voices; parameter changes only active ones.
    manager->refreshVoices();
    manager->handleParameterChange(7, 1.0f);
    for (int i = 0; i < manager->getCapacity(); ++i) {
        TestVoice* v = manager->getPooledVoiceAs(i);
        EXPECT_EQ(v->refreshes, 1);
        const bool active = v == a || (v != b && v->starts > 0);
        EXPECT_EQ(v->lastParameter, active ? 7 : -1);
    }
}

TEST(VoiceFade, StepsAndEnds) {
    TestVoice v(nullptr);
    v.start();
    v.startFadeOut(1.0f / 128.0f);
    EXPECT_TRUE(v.isFadingOut());
    for (int i = 1; i <= 128; ++i) {
        v.nextFadeGain();
        ASSERT_FALSE(v.isFinished()) << i;
    }
    EXPECT_EQ(v.fadeGain, 0.0f);
    EXPECT_EQ(v.nextFadeGain(), 0.0f); // the 129th call ends the voice
    EXPECT_TRUE(v.isFinished());
    EXPECT_FALSE(v.isFadingOut());

    v.startFadeIn(0.5f);
    EXPECT_TRUE(v.isFadingIn());
    EXPECT_EQ(v.fadeGain, 0.0f);
    EXPECT_EQ(v.nextFadeGain(), 0.25f); // squared gain
    EXPECT_EQ(v.nextFadeGain(), 1.0f);
    EXPECT_EQ(v.nextFadeGain(), 1.0f); // above 1 settles
    EXPECT_FALSE(v.isFadingIn());

    v.fadeGain = 0.5f;
    v.startFadeOut(0.1f); // keeps the gain
    EXPECT_EQ(v.fadeGain, 0.5f);
    v.resetFade();
    EXPECT_EQ(v.fadeGain, 1.0f);
    EXPECT_EQ(v.fadeStep, 0.1f);
    EXPECT_FALSE(v.isFinished());

    // Starting clears everything a previous life left.
    v.startFadeOut(0.0f);
    v.stopRequested = true;
    v.start();
    EXPECT_FALSE(v.isFinished());
    EXPECT_FALSE(v.stopRequested);
    EXPECT_EQ(v.fadeGain, 1.0f);
    EXPECT_EQ(v.fadeStep, 0.0f);
    EXPECT_EQ(v.startStamp, 0u); // no owner, no stamp
}

TEST_F(VoiceFixture, ContainerHearsOfStartFreeAndDestruction) {
    build(1, 4);
    TestVoice parent(nullptr);
    TestVoice* child = start(60, 100, 0, &parent);
    ASSERT_EQ(parent.childEvents.size(), 1u);
    EXPECT_EQ(parent.childEvents[0].kind, 's');
    EXPECT_EQ(child->container, &parent);
    child->release();
    ASSERT_EQ(parent.childEvents.size(), 2u);
    EXPECT_EQ(parent.childEvents[1].kind, 'f');
    EXPECT_EQ(child->container, nullptr);

    // A voice with a container that is destroyed tells it.
    start(61, 100, 0, &parent);
    IVoice* taken = manager->takeFreeVoice();
    taken->container = &parent;
    owner.replaceVoiceManager(nullptr); // frees the active voice ('f'), deletes all ('d')
    manager = nullptr;
    ASSERT_EQ(parent.childEvents.size(), 5u);
    EXPECT_EQ(parent.childEvents[3].kind, 'f');
    EXPECT_EQ(parent.childEvents[4].kind, 'd');
    EXPECT_EQ(parent.childEvents[4].child, taken);
}

TEST_F(VoiceFixture, ReleaseGoesThroughTheOwnersCurrentManagerOnly) {
    build(1, 4);
    TestVoice* v = start(60);
    start(61);
    v->release();
    EXPECT_EQ(manager->getNumActiveVoices(), 1);
    EXPECT_EQ(manager->getNumFreeVoices(), 3);
    v->release(); // already free: nothing
    EXPECT_EQ(manager->getNumFreeVoices(), 3);

    // A voice of a manager that is not the owner's current one is left alone.
    VoiceManager<TestVoice> detached(&owner, 1, 2);
    IVoice* stray = detached.noteOn(60, 100, 0, nullptr);
    stray->release();
    EXPECT_EQ(detached.getNumActiveVoices(), 1);
    EXPECT_EQ(manager->getNumActiveVoices(), 1);
    EXPECT_EQ(owner.getVoiceReaders().total(), 0u);
}

TEST(LockFreePtrPool, TakeGiveBackAndIgnoreFreeOnes) {
    LockFreePtrPool<int> pool(3);
    int* items[3] = {new int(1), new int(2), new int(3)}; // owned by the pool once added
    for (int* p : items)
        ASSERT_TRUE(pool.add(p));
    auto extra = std::make_unique<int>(4);
    EXPECT_FALSE(pool.add(extra.get())); // full
    EXPECT_EQ(pool.getNumFree(), 3);

    int* t1 = pool.take();
    int* t2 = pool.take();
    EXPECT_EQ(t1, items[2]); // the free entry just below top
    EXPECT_EQ(t2, items[1]);

    EXPECT_FALSE(pool.giveBack(items[0])); // already free: unchanged
    EXPECT_EQ(pool.getNumFree(), 1);
    int stranger = 0;
    EXPECT_FALSE(pool.giveBack(&stranger));
    EXPECT_TRUE(pool.giveBack(t1));
    EXPECT_FALSE(pool.giveBack(t1));
    EXPECT_EQ(pool.getNumFree(), 2);
    EXPECT_EQ(pool.take(), t1);
    EXPECT_EQ(pool.take(), items[0]);
    EXPECT_EQ(pool.take(), nullptr);
    // Given back in another order than taken: every object is found.
    EXPECT_TRUE(pool.giveBack(t2));
    EXPECT_TRUE(pool.giveBack(items[0]));
    EXPECT_TRUE(pool.giveBack(t1));
    EXPECT_EQ(pool.getNumFree(), 3);
}

} // namespace ZORV_TEST_FILE
