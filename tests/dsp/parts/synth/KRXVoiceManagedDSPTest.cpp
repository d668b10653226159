// The voice-managed instrument base: sample-accurate delivery of timed events, the voice-number
// rotation and cost notices, the level-limited steal, the declick decay, the pending voice
// records and the voice look-ups.
#include "dsp/parts/synth/KRXVoiceManagedDSP.h"

#include "dsp/parts/voice/Q6VoiceManager.h"
#include "tests/dsp/parts/synth/KrxSynthTestRig.h"
#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::KrxCountingObserver;
using zorv::test::krxRecord;

// Records each rendered piece and the sample position at which each event arrives.
class KrxBaseProbe : public KRXVoiceManagedDSP {
public:
    explicit KrxBaseProbe(Q6VoiceManager* pool) : KRXVoiceManagedDSP(nullptr, nullptr) { attachManager(pool); }
    void render(float**, float**, int frames, uint64_t*, int offset) noexcept override {
        pieces.push_back({frames, offset});
        // The position moves on only after the piece is logged, so an event delivered between two
        // pieces reads the number of frames rendered before it in this block.
        position += frames;
    }
    bool processEvent(const void* event) override {
        MidiEventRecord record;
        std::memcpy(static_cast<void*>(&record), event, sizeof record);
        events.push_back({record.data1, position});
        // This field lies past the 20 bytes the fixture queues, so it shows whether more than
        // those were copied.
        tails.push_back(record.noteBendUp);
        return true;
    }
    void handleVoiceRecord(VoiceRecord* record) noexcept override { handled.push_back(record->id); }
    void block(int frames) {
        // Starting again at 0 makes the logged positions relative to the block; null buffers will
        // do because render() above never touches them.
        position = 0;
        process(nullptr, nullptr, frames, nullptr, 0);
    }

    struct Pair {
        int a, b;
        bool operator==(const Pair& o) const { return a == o.a && b == o.b; }
    };
    std::vector<Pair> pieces, events;
    std::vector<int> handled, tails;
    int position = 0;
};

struct KrxBaseFixture : ::testing::Test {
    // Declared before the probe, whose constructor takes its address: members are built in this
    // order and destroyed in reverse.
    Q6VoiceManager pool{512, 64};
    KrxBaseProbe probe{&pool};
    KrxCountingObserver* observer = new KrxCountingObserver();
    void SetUp() override { probe.setObserver(observer); }
    void queue(int note, int time, bool sorted = true) {
        const MidiEventRecord record = krxRecord(0x10, note, 100, 0);
        if (sorted)
            probe.queueMidiEventSorted(time, &record, 20);
        else
            probe.queueMidiEvent(time, &record, 20);
    }
};

TEST_F(KrxBaseFixture, TimedEventsArriveAtTheirSampleInQueueOrder) {
    queue(1, 30);
    queue(2, 5);
    queue(3, 5);
    // Times 5, 5 and 30 against 16 frames: the block splits at 5 into pieces of 5 and 11, and the
    // event at 30 is not reached.
    probe.block(16);
    EXPECT_EQ((std::vector<KrxBaseProbe::Pair>{{2, 5}, {3, 5}}), probe.events);
    EXPECT_EQ((std::vector<KrxBaseProbe::Pair>{{5, 0}, {11, 5}}), probe.pieces);
    probe.events.clear();
    probe.pieces.clear();
    // The event left over has its time moved back by the length of the block before: 30 - 16 = 14.
    probe.block(16);
    EXPECT_EQ((std::vector<KrxBaseProbe::Pair>{{1, 14}}), probe.events);
    probe.pieces.clear();
    probe.block(64);
    EXPECT_EQ((std::vector<KrxBaseProbe::Pair>{{64, 0}}), probe.pieces) << "a block without events is one render";
}

TEST_F(KrxBaseFixture, TheHundredAndFirstEventOfABlockIsLost) {
    // The times run from 0 to 6, all inside the 16-frame block, so every event that was kept must
    // also be delivered by it.
    for (int i = 0; i < 101; ++i)
        queue(i % 100, i % 7, false);
    EXPECT_EQ(100, probe.getTimedEventCount());
    probe.block(16);
    EXPECT_EQ(100u, probe.events.size());
}

TEST_F(KrxBaseFixture, AnOversizedEventFillsOnlyItsOwnSlot) {
    unsigned char wide[64];
    // A non-zero filler makes any byte copied past the common length show up in the record's tail.
    std::memset(wide, 0x7F, sizeof wide);
    wide[0] = 0x10;
    queue(9, 10);
    probe.queueMidiEventSorted(5, wide, static_cast<int>(sizeof wide)); // lands before the first
    EXPECT_EQ(5, probe.nextTimedEventTime());
    probe.block(16);
    ASSERT_EQ(2u, probe.events.size());
    // The neighbouring slot must still hold note 9 at sample 10; a copy of all 64 bytes could have
    // run into it.
    EXPECT_EQ((KrxBaseProbe::Pair{9, 10}), probe.events[1]);
    EXPECT_EQ(0, probe.tails[0]) << "bytes past the common 20 are not copied";
}

TEST_F(KrxBaseFixture, VoiceNumbersRotateAndCostsAreReported) {
    std::vector<int> numbers;
    for (int i = 0; i < 65; ++i) {
        Q6Voice* voice = probe.startVoice(25);
        ASSERT_NE(nullptr, voice);
        numbers.push_back(voice->voiceNumber);
    }
    EXPECT_EQ(0, numbers[0]);
    EXPECT_EQ(63, numbers[63]);
    // There are 64 numbers, 0 to 63, so the 65th start is given 0 again although the test has
    // stopped no voice.
    EXPECT_EQ(0, numbers[64]);
    EXPECT_EQ(65 * 25, observer->costTaken.load());
    EXPECT_EQ(1.0f, probe.findVoiceByNumber(5)->gain);
}

TEST_F(KrxBaseFixture, StealRespectsTheModeThreshold) {
    Q6Voice* voice = probe.startVoice(10);
    // Half gain lies between the two thresholds tried here: mode 0 leaves the voice alone, mode 3
    // takes it and hands back the 10 it cost at its start.
    voice->gain = 0.5f;
    probe.stealVoice(0, false);
    EXPECT_EQ(1, probe.getNumVoices());
    probe.stealVoice(3, false);
    EXPECT_EQ(0, probe.getNumVoices());
    EXPECT_EQ(10, observer->costReturned.load());
}

TEST_F(KrxBaseFixture, QuietestVoiceKeepsTheNewerOnTies) {
    Q6Voice* older = probe.startVoice(1);
    Q6Voice* newer = probe.startVoice(1);
    older->gain = 0.3f;
    newer->gain = 0.3f;
    float level = 0.0f;
    EXPECT_EQ(newer, probe.findQuietestVoice(&level));
    EXPECT_EQ(0.3f, level);
    older->gain = 0.2f;
    // The level pointer is optional; null asks for the voice alone.
    EXPECT_EQ(older, probe.findQuietestVoice(nullptr));
}

TEST_F(KrxBaseFixture, DeclickDecaysToExactlyZero) {
    probe.getDeclickPair()[0] = 1.0f;
    std::vector<float> left(200, 0.0f), right(200, 0.0f);
    probe.addDeclick(left.data(), right.data(), 3, 0.9f);
    EXPECT_FLOAT_EQ(1.0f, left[0]);
    EXPECT_FLOAT_EQ(0.9f, left[1]);
    EXPECT_FLOAT_EQ(0.81f, left[2]);
    EXPECT_EQ(0.0f, right[0]);
    // After three samples 0.729 is left, and 200 more steps of 0.9 would still leave about 5e-10,
    // which a float can hold. The exact zero expected below therefore needs a cut-off, not just
    // the decay.
    probe.addDeclick(left.data(), right.data(), 200, 0.9f);
    EXPECT_EQ(0.0f, probe.getDeclick()[0]);
}

TEST_F(KrxBaseFixture, VoiceRecordsKeepOrRenewIdsAndAreHandedOverInOrder) {
    Q6Voice* voice = probe.startVoice(1);
    KRXVoiceManagedDSP::VoiceRecord record;
    record.voice = voice;
    probe.queueVoiceEvent(&record, false);
    EXPECT_EQ(1, voice->eventId);
    EXPECT_TRUE(voice->pending);
    // True keeps the voice's current id, false moves it on by one, hence 1, 1, 2. The same record
    // object is queued each time, so the queue has to store its own copy for the ids to differ.
    probe.queueVoiceEvent(&record, true);
    probe.queueVoiceEvent(&record, false);
    probe.updateVoices();
    EXPECT_EQ((std::vector<int>{1, 1, 2}), probe.handled);
    // Around the 64-record ring.
    probe.handled.clear();
    // Three records have already passed through, so these 64 run over the end of the ring and on
    // from its start. Each takes a new id, from 3 to 3 + 63 = 66.
    for (int i = 0; i < 64; ++i) {
        ASSERT_TRUE(probe.canQueueVoiceEvent());
        probe.queueVoiceEvent(&record, false);
    }
    EXPECT_FALSE(probe.canQueueVoiceEvent());
    probe.updateVoices();
    ASSERT_EQ(64u, probe.handled.size());
    EXPECT_EQ(3, probe.handled.front());
    EXPECT_EQ(66, probe.handled.back());
}

TEST_F(KrxBaseFixture, PendingNoteOffIsSeenAtOrBeforeItsTime) {
    const MidiEventRecord off = krxRecord(0x20, 60, 0, 0);
    probe.queueMidiEvent(40, &off, 20);
    EXPECT_TRUE(probe.hasPendingEvent(40, 60));
    EXPECT_TRUE(probe.hasPendingEvent(100, 60));
    // The time asked for is an inclusive upper limit: an event at 40 counts for 40 and 100 but not
    // for 39, and the note has to match as well.
    EXPECT_FALSE(probe.hasPendingEvent(39, 60));
    EXPECT_FALSE(probe.hasPendingEvent(40, 61));
}

} // namespace ZORV_TEST_FILE
