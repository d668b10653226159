// Round-robin turns as the sampler takes them: per note every matching region is offered, then
// the groups that sounded advance by their mode.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/RoundRobinState.h"
#include "framework/core/JsonHelpers.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Sampler::MultiSample;
using Dvk::Sampler::RoundRobinState;

// A multisample read from JSON text (no project, no samples).
std::unique_ptr<MultiSample> makeMultiSample(const std::string& text) {
    auto ms = std::make_unique<MultiSample>(nullptr);
    picojson::value value;
    std::string error;
    EXPECT_TRUE(Halvern::parseJson(text, value, error)) << error;
    EXPECT_TRUE(ms->setState(value));
    return ms;
}

// One note: the list positions of the regions that sound.
std::vector<int> playNote(RoundRobinState::Records& records, const MultiSample& ms, int note) {
    std::vector<int> sounding;
    {
        const MultiSample::RegionReader reader(ms);
        for (size_t i = 0; i < reader.regions().size(); ++i) {
            const Dvk::Sampler::Region& region = *reader.regions()[i];
            if (region.contains(note, 100) && RoundRobinState::acceptsRegion(records, region, ms))
                sounding.push_back(static_cast<int>(i));
        }
    }
    RoundRobinState::advanceTriggered(records, ms);
    return sounding;
}

std::string threeRegions(int mode) {
    return R"({"r":[{"rr":"G","L":127,"V":127},{"rr":"G","L":127,"V":127},{"rr":"G","L":127,"V":127}],)"
           R"("roundRobins":{"G":)" +
           std::to_string(mode) + "}}";
}

TEST(RoundRobinState, ModesTakeTurnsInTheirOrder) {
    const struct {
        int mode;
        std::vector<int> turns;
    } cases[] = {{1, {0, 1, 2, 0, 1}}, {2, {0, 2, 1, 0, 2}}, {3, {0, 1, 2, 1, 0, 1, 2}}};
    for (const auto& c : cases) {
        const auto ms = makeMultiSample(threeRegions(c.mode));
        RoundRobinState::Records records;
        RoundRobinState::countGroups(records, *ms);
        ASSERT_EQ(records.at("G").count, 3);
        for (size_t n = 0; n < c.turns.size(); ++n)
            EXPECT_EQ(playNote(records, *ms, 60), std::vector<int>{c.turns[n]}) << "mode " << c.mode << " note " << n;
    }

    const auto one = makeMultiSample(R"({"r":[{"rr":"G","L":127,"V":127}],"roundRobins":{"G":3}})");
    RoundRobinState::Records records;
    RoundRobinState::countGroups(records, *one);
    for (int n = 0; n < 5; ++n)
        EXPECT_EQ(playNote(records, *one, 60), std::vector<int>{0});
}

TEST(RoundRobinState, RegionsOutsideTurnTakingAlwaysSound) {
    // Group G in mode 0, group H not in the list, a region in "None" and one without a group.
    const auto ms = makeMultiSample(
        R"({"r":[{"rr":"G","L":127,"V":127},{"rr":"G","L":127,"V":127},{"rr":"H","L":127,"V":127},)"
        R"({"rr":"H","L":127,"V":127},{"rr":"None","L":127,"V":127},{"rr":"","L":127,"V":127}],"roundRobins":{"G":0}})");
    RoundRobinState::Records records;
    RoundRobinState::countGroups(records, *ms);
    for (int n = 0; n < 3; ++n)
        EXPECT_EQ(playNote(records, *ms, 60), (std::vector<int>{0, 1, 2, 3, 4, 5}));
    EXPECT_EQ(records.count("None"), 0u);
}

TEST(RoundRobinState, AGroupMovesOnlyWhenItSounded) {
    // Group L covers notes 0..59, group U notes 60..127; both forward with two regions.
    const auto ms = makeMultiSample(
        R"({"r":[{"rr":"L","L":59,"V":127},{"rr":"L","L":59,"V":127},{"rr":"U","l":60,"L":127,"V":127},)"
        R"({"rr":"U","l":60,"L":127,"V":127}],"roundRobins":{"L":1,"U":1}})");
    RoundRobinState::Records records;
    RoundRobinState::countGroups(records, *ms);
    EXPECT_EQ(playNote(records, *ms, 40), std::vector<int>{0});
    EXPECT_EQ(playNote(records, *ms, 70), std::vector<int>{2});
    EXPECT_EQ(playNote(records, *ms, 70), std::vector<int>{3});
    EXPECT_EQ(playNote(records, *ms, 70), std::vector<int>{2});
    EXPECT_EQ(playNote(records, *ms, 40), std::vector<int>{1}); // L kept its turn meanwhile
    EXPECT_EQ(playNote(records, *ms, 127 + 1), std::vector<int>{});
    EXPECT_EQ(playNote(records, *ms, 40), std::vector<int>{0});
}

TEST(RoundRobinState, RegionsSharingAPositionSoundTogetherAndTheGroupAdvancesOnce) {
    const auto ms = makeMultiSample(threeRegions(1));
    ms->getRegion(1)->setRoundRobinIndex(0); // positions 0, 0, 2 in a group of three
    RoundRobinState::Records records;
    RoundRobinState::countGroups(records, *ms);
    EXPECT_EQ(playNote(records, *ms, 60), (std::vector<int>{0, 1}));
    EXPECT_EQ(records.at("G").current, 1);
    EXPECT_EQ(playNote(records, *ms, 60), std::vector<int>{});
    EXPECT_EQ(records.at("G").current, 1); // nothing sounded: no advance
}

TEST(RoundRobinState, RandomTurnsStayInsideTheGroup) {
    const uint64_t saved = Halvern::Dsp::getRandomState();
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(Halvern::Dsp::randomIndex(1), 0u);
        const uint32_t n = 1 + static_cast<uint32_t>(i % 256);
        ASSERT_LT(Halvern::Dsp::randomIndex(n), n);
    }
    // The draw is bits 24..31 of the shared state's next value.
    Halvern::Dsp::setRandomState(0);
    const uint32_t r = static_cast<uint32_t>(1013904223u) >> 24;
    EXPECT_EQ(Halvern::Dsp::randomIndex(256), r);
    EXPECT_EQ(Halvern::Dsp::getRandomState(), 1013904223u); // one state advanced once

    const auto ms = makeMultiSample(threeRegions(4));
    RoundRobinState::Records records;
    RoundRobinState::countGroups(records, *ms);
    std::vector<int> seen(3, 0);
    for (int n = 0; n < 300; ++n) {
        const auto sounding = playNote(records, *ms, 60);
        ASSERT_EQ(sounding.size(), 1u);
        ++seen[static_cast<size_t>(sounding[0])];
    }
    for (int count : seen)
        EXPECT_GT(count, 0);
    Halvern::Dsp::setRandomState(saved);
}

} // namespace

} // namespace ZORV_TEST_FILE
