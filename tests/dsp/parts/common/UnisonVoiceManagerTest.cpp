/*
 * Drives unison groups over a small pool of counting voices and checks what the groups take,
 * forward and give back. getFreeVoice hands out a group that has already drawn its members from
 * the inner pool; start, legato, release and stop calls on the group then reach those members, and
 * finished or killed members go back. The inner pool's count is the number of voices in use, so
 * the tests read it to follow each loan and return.
 */
#include "dsp/parts/common/UnisonVoiceManager.h"

#include "tests/support/TestFileNamespace.h"

#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

// A real voice that records what its group forwards and ends after `life` rendered blocks.
class UnisonProbeVoice final : public Q6KrxSynthVoiceBase {
public:
    // The group passes each member its index in spare, which is how a voice knows its place in the
    // unison.
    void start(const Q6NoteOn& e) noexcept override {
        startedWith = e.spare;
        ++starts;
    }
    void retrigger(const Q6NoteOn&) noexcept override { ++retriggers; }
    void legato(const Q6NoteOn& e) noexcept override { legatoNote = e.note; }
    void glideTo(const Q6NoteOn& e) noexcept override { legatoNote = e.note; }
    void noteOff(const Q6NoteOn&) noexcept override { ++releases; }
    void stopFast() noexcept override { ++stops; }
    void kill() noexcept override { ++kills; }
    // The counter drops before the test, so a voice with life = 1 already reports its end on the
    // first render.
    bool render(float*, float*, int) noexcept override { return --life > 0; }
    float getLevel() const noexcept override { return level; }
    // The overrides in this class never set these two flags; they only read them, so a change seen
    // by a test was made outside the probe.
    bool isSounding() const noexcept override { return !stopped && !released; }
    // As a real voice: lifting the pedal releases a voice whose key is up.
    void setSustain(bool on) noexcept override {
        sustained = on;
        // The released check keeps a voice that is already in its release from being released
        // again.
        if (!on && !held && !released)
            noteOff(event);
    }

    int startedWith = -1, starts = 0, retriggers = 0, releases = 0, stops = 0, kills = 0, legatoNote = -1;
    int life = 1000;
    float level = 0.0f;
};

// Builds a pool in which only the wanted number of voices is free. With 5 real voices, count is 7,
// slots 0 to 6 hold the spare and slots 7 to 11 hold the probes.
struct UnisonPoolFixture {
    explicit UnisonPoolFixture(std::size_t realVoices) : probes(realVoices) {
        for (std::size_t i = 0; i < realVoices; ++i)
            inner.voices[i] = &probes[i];
        // Entries past the real voices stay taken, so the pool holds exactly `realVoices`.
        inner.count = 12 - realVoices;
        // One spare voice stands in all the taken slots, which works as long as nobody returns or
        // plays them.
        for (std::size_t i = realVoices; i < 12; ++i)
            inner.voices[i] = &spare;
        // The free voices are those from index count upwards, so the probes move to the end. The
        // two swapped ranges do not overlap for up to six real voices; the tests use 4, 5 and 6.
        for (std::size_t i = 0; i < realVoices; ++i)
            std::swap(inner.voices[i], inner.voices[12 - realVoices + i]);
    }
    VoiceManager<12> inner;
    // The pool holds pointers into this vector, so it must not be resized, nor the fixture copied,
    // after construction.
    std::vector<UnisonProbeVoice> probes;
    UnisonProbeVoice spare;
};

TEST(UnisonVoiceManagerGroups, GroupsTakeUpToTheGroupSizeAndStartShortWhenThePoolRunsOut) {
    UnisonPoolFixture pool(5);
    UnisonVoiceManager<12, 6> groups(&pool.inner);
    groups.setGroupSize(4);
    auto* first = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    auto* second = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    auto* third = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    // An exhausted pool still yields a group, only one without members.
    ASSERT_NE(nullptr, third);
    EXPECT_EQ(4u, first->size());
    EXPECT_EQ(1u, second->size());
    // Five voices at a group size of 4 are shared out as 4, 1 and 0.
    EXPECT_EQ(0u, third->size());

    Q6NoteOn note;
    note.status = 0x10;
    note.note = 40;
    note.velocity = 100;
    first->start(note);
    for (std::size_t i = 0; i < first->size(); ++i)
        EXPECT_EQ(static_cast<int>(i), static_cast<UnisonProbeVoice*>(first->member(i))->startedWith);
    // The short group sounds with what it got; the empty one ends at its first render.
    float l[4] = {}, r[4] = {};
    EXPECT_TRUE(second->render(l, r, 4));
    EXPECT_FALSE(third->render(l, r, 4));
    // Group sizes stay within 1..U.
    groups.setGroupSize(9);
    EXPECT_EQ(6u, groups.getGroupSize());
    groups.setGroupSize(0);
    EXPECT_EQ(1u, groups.getGroupSize());
}

TEST(UnisonVoiceManagerGroups, FinishedAndKilledVoicesReturnToThePool) {
    UnisonPoolFixture pool(6);
    UnisonVoiceManager<12, 6> groups(&pool.inner);
    groups.setGroupSize(3);
    auto* a = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    auto* b = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    ASSERT_EQ(3u, a->size());
    ASSERT_EQ(3u, b->size());
    // Six slots were taken from the start and two groups of three fill the other six.
    EXPECT_EQ(12u, pool.inner.count);

    // Only the middle member ends. The group drops it, gives it back and goes on sounding with
    // two, so count falls from 12 to 11.
    static_cast<UnisonProbeVoice*>(a->member(1))->life = 1;
    float l[4] = {}, r[4] = {};
    EXPECT_TRUE(a->render(l, r, 4));
    EXPECT_EQ(2u, a->size());
    EXPECT_EQ(11u, pool.inner.count);

    b->kill();
    EXPECT_EQ(0u, b->size());
    // Killing returns all three members at once, without waiting for a render: 11 - 3 = 8.
    EXPECT_EQ(8u, pool.inner.count);
    // Level: the loudest member; sounding follows the first member.
    static_cast<UnisonProbeVoice*>(a->member(0))->level = 0.25f;
    // After the middle member has left, the remaining ones are numbered 0 and 1 again.
    static_cast<UnisonProbeVoice*>(a->member(1))->level = 0.5f;
    EXPECT_FLOAT_EQ(0.5f, a->getLevel());
    EXPECT_TRUE(a->isSounding());
}

TEST(UnisonVoiceManagerGroups, ForwardsReleaseStopAndSustainToItsVoices) {
    UnisonPoolFixture pool(4);
    UnisonVoiceManager<12, 6> groups(&pool.inner);
    groups.setGroupSize(2);
    auto* group = static_cast<UnisonVoice<12, 6>*>(groups.getFreeVoice());
    Q6NoteOn note;
    note.status = 0x10;
    note.note = 50;
    note.velocity = 90;
    group->event = note;
    group->held = true;
    group->start(note);
    auto* v0 = static_cast<UnisonProbeVoice*>(group->member(0));
    auto* v1 = static_cast<UnisonProbeVoice*>(group->member(1));

    Q6NoteOn other = note;
    other.note = 57;
    group->legato(other);
    EXPECT_EQ(57, v0->legatoNote);
    // The test never writes spare, so the 1 shows that the member's stored event still carries its
    // own index after the legato.
    EXPECT_EQ(1, v1->event.spare);

    // The pedal holds the voices; lifting it with the key up releases them once.
    group->setSustain(true);
    group->held = false;
    group->noteOff(note);
    EXPECT_EQ(0, v0->releases);
    // The probe can release itself when the pedal lifts, so a further noteOff from the group would
    // raise these counts to 2.
    group->setSustain(false);
    EXPECT_EQ(1, v0->releases);
    EXPECT_EQ(1, v1->releases);

    group->stopFast();
    // The second stop must not reach the members again, as a repeated call could restart their
    // fade.
    group->stopFast();
    EXPECT_EQ(1, v0->stops);
    EXPECT_TRUE(v1->released);
}

} // namespace ZORV_TEST_FILE
