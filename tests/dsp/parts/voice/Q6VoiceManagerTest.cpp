/*
 * Checks how a fixed pool hands out voices and which one it gives up when none is free. Users
 * attach to a pool and allocate from it; each voice then sits in its owner's list and in the
 * pool's active count, and the tests compare the two. A voice changes hands in two ways: the pool
 * takes it straight out of its owner's list, or a user stops it through stopVoice. The recording
 * user tells these apart, since only a stop reaches its list. Pools are declared before their
 * users and so outlive them.
 */
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "dsp/parts/voice/Q6VoiceUser.h"

#include "tests/support/TestFileNamespace.h"
#include <algorithm>
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

namespace {

// A user of a pool without a patch, recording the voices it was asked to stop.
struct RecordingUser : Q6VoiceUser {
    // The user must be attached before its first allocation, because allocateVoice draws from the
    // attached pool.
    explicit RecordingUser(Q6VoiceManager& pool) { attachManager(&pool); }
    void stopVoice(Q6Voice* voice, float* declick) noexcept override {
        // The voice is recorded before the base class stops it, so the list shows the order of the
        // requests.
        stopped.push_back(voice);
        Q6VoiceUser::stopVoice(voice, declick);
    }
    // Level and state are set after the allocation, so the new voice's level plays no part in
    // choosing which voice had to make room for it. The default state of 2 counts as sounding.
    Q6Voice* take(float level, int state = 2) {
        Q6Voice* voice = allocateVoice(0, nullptr);
        if (voice != nullptr) {
            voice->level = level;
            voice->state = state;
        }
        return voice;
    }
    std::vector<Q6Voice*> stopped;
};

// Counts by walking the links, independently of the user's own counter, so a voice left in the
// list after a steal would show up.
int activeListLength(const Q6VoiceUser& user) {
    int n = 0;
    for (Q6Voice* v = user.getVoices(); v != nullptr; v = v->nextInUser)
        ++n;
    return n;
}

} // namespace

TEST(Q6VoicePool, AnExhaustedPoolTakesTheQuietestVoiceTiesTheNewest) {
    Q6VoiceManager pool(200, 4);
    RecordingUser a(pool);
    RecordingUser b(pool);
    Q6Voice* v0 = a.take(0.5f);
    Q6Voice* v1 = a.take(0.2f);
    Q6Voice* v2 = b.take(0.7f);
    Q6Voice* v3 = b.take(0.2f);
    EXPECT_EQ(4, pool.getNumActiveVoices());
    // All four voices are in use and two share the level 0.2, one from each user. The newer, v3,
    // already belongs to b, so b loses one and gains one and still has 2.
    Q6Voice* fifth = b.take(0.9f);
    EXPECT_EQ(v3, fifth); // 0.2 twice: the newer one
    EXPECT_EQ(&b, fifth->owner);
    EXPECT_EQ(2, b.getNumVoices());
    EXPECT_EQ(4, pool.getNumActiveVoices());
    // Taken from a: gone from a's list, not stopped.
    Q6Voice* sixth = b.take(0.3f);
    EXPECT_EQ(v1, sixth);
    EXPECT_EQ(1, a.getNumVoices());
    EXPECT_EQ(1, activeListLength(a));
    EXPECT_TRUE(a.stopped.empty());
    (void)v0;
    (void)v2;
}

TEST(Q6VoicePool, AFreshVoiceIsNeverTakenWhileARealLevelExists) {
    Q6VoiceManager pool(64, 2);
    RecordingUser user(pool);
    Q6Voice* fresh = user.allocateVoice(0, nullptr);
    EXPECT_EQ(Q6Voice::kFreshLevel, fresh->level);
    EXPECT_EQ(4, fresh->state);
    Q6Voice* loud = user.take(5000.0f);
    // Both voices are in use. The one at 5000 is taken before the fresh one, which has not yet
    // been given a level of its own.
    EXPECT_EQ(loud, user.allocateVoice(0, nullptr));
}

TEST(Q6VoicePool, AUserAtItsLimitStopsItsOwnQuietestSoundingVoice) {
    Q6VoiceManager pool(64, 8);
    RecordingUser user(pool);
    user.setMaxVoices(2);
    Q6Voice* older = user.take(0.3f);
    Q6Voice* newer = user.take(0.3f);
    // The limit acts although the pool still has six free voices. The choice is between the two
    // voices at 0.3, and the tie goes the opposite way from a steal by the pool: here the older
    // one goes.
    user.take(0.1f);
    ASSERT_EQ(1u, user.stopped.size());
    EXPECT_EQ(older, user.stopped[0]); // ties go to the older voice
    EXPECT_EQ(2, user.getNumVoices());
    EXPECT_EQ(2, pool.getNumActiveVoices());
    // A voice that no longer sounds is passed over (unless it is the head).
    Q6VoiceManager quiet(64, 8);
    RecordingUser second(quiet);
    second.setMaxVoices(2);
    Q6Voice* silentOld = second.take(0.0f, 0);
    Q6Voice* loud = second.take(0.9f, 2);
    // The voice with state 0 has the lowest level, but the sounding one at 0.9 is stopped instead:
    // state counts before level.
    second.take(0.5f);
    ASSERT_EQ(1u, second.stopped.size());
    EXPECT_EQ(loud, second.stopped[0]);
    (void)newer;
    (void)silentOld;
}

TEST(Q6VoicePool, LimitsStayWithinTheVoiceCount) {
    Q6VoiceManager pool(64, 4);
    pool.setMaxVoices(10);
    EXPECT_EQ(4, pool.getMaxVoices());
    pool.setMaxVoices(3);
    EXPECT_EQ(3, pool.getMaxVoices());
    Q6VoiceManager big(64, 100);
    EXPECT_EQ(64u, big.getCount());
}

// A pool limited to no voice answers null: the caller drops the note and nothing is counted.
TEST(Q6VoicePool, APoolLimitedToNoVoiceAnswersNull) {
    Q6VoiceManager pool(64, 4);
    pool.setMaxVoices(0);
    RecordingUser user(pool);
    EXPECT_EQ(nullptr, user.allocateVoice(0, nullptr));
    EXPECT_EQ(0, user.getNumVoices());
    EXPECT_EQ(0, pool.getNumActiveVoices());
}

TEST(Q6VoicePool, AStopAddsTheLastOutputPairToTheDeclickOnce) {
    Q6VoiceManager pool(64, 4);
    RecordingUser user(pool);
    Q6Voice* voice = user.take(0.5f);
    voice->lastOutputLeft = 0.25f;
    voice->lastOutputRight = -0.5f;
    float declick[2] = {1.0f, 1.0f};
    user.stopVoice(voice, declick);
    // The last output is added to what the pair already holds: 1.0 + 0.25 = 1.25 and 1.0 - 0.5 =
    // 0.5.
    EXPECT_EQ(1.25f, declick[0]);
    EXPECT_EQ(0.5f, declick[1]);
    EXPECT_EQ(0, pool.getNumActiveVoices());
    EXPECT_EQ(nullptr, voice->owner);
    // A second stop finds it in no list: only the declick step.
    user.stopVoice(voice, nullptr);
    // The counters must stay at 0; counting the same voice out twice would make them negative.
    EXPECT_EQ(0, pool.getNumActiveVoices());
    EXPECT_EQ(0, user.getNumVoices());
}

TEST(Q6VoicePool, PatchListStealAddsABonusForOlderVoices) {
    Q6VoiceManager pool(64, 4);
    Q6Voice* a = pool.getVoice(0);
    Q6Voice* b = pool.getVoice(1);
    Q6Voice* c = pool.getVoice(2);
    Q6Voice* d = pool.getVoice(3);
    // The patch list is linked by hand, since the search follows nextInPatch and needs no user or
    // patch.
    a->nextInPatch = b;
    b->nextInPatch = c;
    c->nextInPatch = d;
    for (Q6Voice* v : {a, b, c, d})
        v->state = 1;
    // Scores: a 2.0; b 1.0 + 1 = 2.0; c 1.1 + 0.9 = 2.0; d 1.2 + 0.81 = 2.01.
    a->level = 2.0f;
    b->level = 1.0f;
    c->level = 1.1f;
    d->level = 1.2f;
    // The head gets no bonus, the second voice gets 1, and each later one 0.9 times the one
    // before, hence 0.81 for d. Among the three at 2.0 the last in the list wins, and d at 2.01
    // stays just above them.
    EXPECT_EQ(c, pool.findVoiceToSteal(a, true));
    d->level = 1.18f; // 1.99
    EXPECT_EQ(d, pool.findVoiceToSteal(a, true));
    EXPECT_EQ(nullptr, pool.findVoiceToSteal(nullptr, true));
    // Links set by hand are also cleared by hand, so no voice still points to another when the
    // pool is destroyed.
    a->nextInPatch = b->nextInPatch = c->nextInPatch = nullptr;
}

TEST(Q6VoicePool, VoicesAreConstructedWithAZeroPayload) {
    Q6VoiceManager pool(300, 3);
    EXPECT_EQ(0u, pool.getVoiceSize() % 32);
    for (std::size_t i = 0; i < 3; ++i) {
        Q6Voice* voice = pool.getVoice(i);
        EXPECT_EQ(static_cast<int32_t>(i), voice->index);
        EXPECT_EQ(0.0f, voice->getLastOutputLeft());
        const unsigned char* bytes = voice->payload();
        const std::size_t payload = pool.getVoiceSize() - Q6Voice::kHeaderSize;
        // The number of zero bytes equals the payload size only if the whole payload is zero.
        EXPECT_EQ(payload, static_cast<std::size_t>(std::count(bytes, bytes + payload, 0)));
    }
    // Stealing from the pool directly: the quietest voice is given back to the free list.
    RecordingUser user(pool);
    user.take(0.4f);
    Q6Voice* quiet = user.take(0.1f);
    pool.stealQuietestVoice(false);
    EXPECT_EQ(1, pool.getNumActiveVoices());
    EXPECT_FALSE(user.holds(quiet));
    pool.stealQuietestVoice(true);
    EXPECT_EQ(0, pool.getNumActiveVoices());
    // Two voices were stolen but one stop was recorded: passing false takes the voice straight
    // from its user, while passing true goes through the user's stopVoice.
    EXPECT_EQ(1u, user.stopped.size());
}

} // namespace ZORV_TEST_FILE
