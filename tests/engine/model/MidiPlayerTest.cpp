// MIDI players and their rack: passing, swallowing and merging scheduled events.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/model/DvkMidiPlayer.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "framework/core/Realtime.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace zorv::test;

namespace {

// Runs a rack of three recording MIDI players and checks which player sees an event, which one
// stops it and in what order scheduled events come out. The player's voice notes the number of
// each event it is handed and lets it continue unless its owner's swallows flag is set, so tests
// steer the chain through that flag and read the outcome from seen. The fixture owns the players
// while the rack gets plain pointers, so players are started and given voices before they are
// added, and the rack is destroyed before they stop.
const Dvk::DvkPluginInfo& playerInfo() {
    static const Dvk::DvkPluginInfo record{"@TestPlayer", "Test Player", "Tests", Dvk::DvkPluginFlags::kSharedLevel, 0,
                                           0.1f};
    return record;
}

class TestPlayer : public Dvk::DvkMidiPlayer {
public:
    class PlayerVoice : public Voice {
    public:
        explicit PlayerVoice(TestPlayer* owner) : Voice(owner), owner(owner) {}
        TestPlayer* owner;
        // Returning true lets the event go on to later players, false ends its path here. The
        // number is recorded in both cases, so a swallowing player still lists the event it
        // stopped.
        bool processMidiEvent(const VstMidiEvent& event) noexcept override {
            const Halvern::RealtimeCheckPause recording;  // the double records (allocating)
            owner->seen.push_back(Halvern::midiByte(event, 1));
            return !owner->swallows;
        }
    };

    using DvkMidiPlayer::DvkMidiPlayer;
    bool swallows = false;
    std::vector<int> seen;

    const Dvk::DvkPluginInfo& getPluginInfo() const override { return playerInfo(); }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override {
        return std::make_unique<Halvern::VoiceManager<PlayerVoice>>(this, 1, 1);
    }
};

VstMidiEvent note(int number, int32_t frame = 0) {
    return Halvern::makeVstMidiEvent(0x90, static_cast<uint8_t>(number), 100, 0, frame);
}

struct PlayersFixture : ::testing::Test {
    FakeInstrument instrument;
    std::vector<std::unique_ptr<TestPlayer>> players;
    std::unique_ptr<Dvk::DvkMidiPlayersStack> rack = std::make_unique<Dvk::DvkMidiPlayersStack>(&instrument, nullptr);

    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            players.push_back(std::make_unique<TestPlayer>(&instrument, "P" + std::to_string(i)));
            TestPlayer& player = *players.back();
            player.start();
            player.rebuildVoices(false, true);
            rack->addPlugin(&player, false);
        }
    }
    void TearDown() override {
        rack.reset();
        for (auto& player : players)
            player->stop();
    }
    // Parameter 0 works as an "on" value: 0 bypasses the player and 1 lets it run, hence the
    // inverted choice.
    void bypass(int i, bool on) { players[i]->setParameter(0, on ? 0.0f : 1.0f); }
};

TEST_F(PlayersFixture, KindParametersAndLevel) {
    TestPlayer fresh(&instrument, "Fresh");
    EXPECT_EQ(fresh.getProcessingLevel(), 1);
    EXPECT_EQ(fresh.getNumParameters(), 5);
    EXPECT_EQ(fresh.getParameterName(3), "unused");
    EXPECT_EQ(fresh.getParameterName(4), "unused");
    EXPECT_EQ(fresh.getNumInputs(), 0);
    EXPECT_EQ(fresh.getNumOutputs(), 0);
    EXPECT_EQ(fresh.getCapacity(), 64);
}

TEST_F(PlayersFixture, PassEventGoesThroughPlayersInOrderUntilSwallowed) {
    // Starts as true so that the false below proves the call itself clears the flag.
    bool scheduled = true;
    Dvk::DvkMidiPlayersStack empty(&instrument, nullptr);
    EXPECT_TRUE(empty.passEvent(note(60), 0, &scheduled));
    EXPECT_FALSE(scheduled);
    // Start index 3 is one past the last player, so note 60 passes without being recorded; the
    // lists below hold just 62.
    EXPECT_TRUE(rack->passEvent(note(60), 3, &scheduled));
    EXPECT_FALSE(scheduled);

    players[1]->swallows = true;
    players[2]->schedule(0x90, 61, 1, 0, 10);
    EXPECT_FALSE(rack->passEvent(note(62), 0, &scheduled));
    // Player 2 has an event waiting, and the flag says so even though player 1 stopped note 62
    // before it got there.
    EXPECT_TRUE(scheduled);
    EXPECT_EQ(players[0]->seen, (std::vector<int>{62}));
    EXPECT_EQ(players[1]->seen, (std::vector<int>{62}));
    EXPECT_TRUE(players[2]->seen.empty());

    bypass(1, true);
    // Starting at 1 skips player 0. Player 1 still has swallows set, but a bypassed player neither
    // records nor stops the event, so 63 reaches player 2. The flag pointer may be null.
    EXPECT_TRUE(rack->passEvent(note(63), 1, nullptr));
    EXPECT_EQ(players[1]->seen, (std::vector<int>{62}));
    EXPECT_EQ(players[2]->seen, (std::vector<int>{63}));
}

// Notes 70 and 71 share frame 5, so the lower player index wins and 71 comes first although it was
// scheduled later; 72 at frame 9 follows.
TEST_F(PlayersFixture, ScheduledEventsMergeByFrameThenIndex) {
    players[2]->schedule(0x90, 70, 1, 0, 5);
    players[1]->schedule(0x90, 71, 1, 0, 5);
    players[0]->schedule(0x90, 72, 1, 0, 9);
    players[0]->schedule(0x90, 73, 1, 0, 32);  // exactly at the block length: next block
    std::vector<std::pair<int, int32_t>> taken;
    VstMidiEvent event{};
    int32_t owner = 7;
    while (rack->popNextScheduledEvent(event, owner, 32))
        taken.emplace_back(Halvern::midiByte(event, 1), owner);
    EXPECT_EQ(owner, -1);
    EXPECT_EQ(taken, (std::vector<std::pair<int, int32_t>>{{71, 1}, {70, 2}, {72, 0}}));
    // A player's own event is seen only by the players after it.
    EXPECT_EQ(players[0]->seen, std::vector<int>{});
    EXPECT_EQ(players[1]->seen, std::vector<int>{72});
    EXPECT_EQ(players[2]->seen, (std::vector<int>{71, 72}));

    rack->advanceSchedules(32);
    // Advancing by the 32 frames of the block moves the event from frame 32 to 32 - 32 = 0, inside
    // the next block.
    ASSERT_TRUE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(Halvern::midiByte(event, 1), 73);
    EXPECT_EQ(event.deltaFrames, 0);
}

TEST_F(PlayersFixture, SwallowingPlayerStopsEarlierPlayersEvents) {
    players[1]->swallows = true;
    players[0]->schedule(0x90, 80, 1, 0, 1);
    players[1]->schedule(0x90, 81, 1, 0, 2);
    players[2]->schedule(0x90, 82, 1, 0, 3);
    VstMidiEvent event{};
    int32_t owner = -1;
    // False has two meanings here: an owner of 0 or more says an event was taken but swallowed by
    // a later player, while -1 says nothing was due. A loop that stops at the first false would
    // miss notes 81 and 82.
    EXPECT_FALSE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(owner, 0);
    EXPECT_TRUE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(owner, 1);
    EXPECT_TRUE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(owner, 2);
}

TEST_F(PlayersFixture, BypassedPlayerKeepsItsScheduleUntilItRunsAgain) {
    players[0]->schedule(0x90, 90, 1, 0, 1);
    bypass(0, true);
    VstMidiEvent event{};
    int32_t owner = -1;
    EXPECT_FALSE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(owner, -1);
    EXPECT_EQ(players[0]->getNumEvents(), 1);
    bypass(0, false);
    // The event is not delivered late: after the bypass ends, the next pop returns nothing and the
    // schedule is empty.
    EXPECT_FALSE(rack->popNextScheduledEvent(event, owner, 32));
    EXPECT_EQ(players[0]->getNumEvents(), 0);
}

} // namespace

} // namespace ZORV_TEST_FILE
