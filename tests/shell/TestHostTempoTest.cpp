// The test host's tempo: the map the transport reports (tempo and musical position across
// changes), its command-line options and the blocks a render splits at a change.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/shell/ShellTestSupport.h"
#include "tests/support/TestFileNamespace.h"
#include "tools/testhost/CommandLine.h"
#include "tools/testhost/HostSession.h"
#include "tools/testhost/TempoMap.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::testhost;

TEST(TestHostTempo, PositionSumsTheStretchesOfEachTempo) {
    TempoMap map;
    EXPECT_DOUBLE_EQ(map.bpmAt(3.0), 120.0);
    EXPECT_DOUBLE_EQ(map.quartersAt(3.0), 6.0);
    EXPECT_LT(map.nextChangeAfter(0.0), 0.0);

    map.setInitialBpm(60.0);
    map.addChange(4.0, 90.0);
    map.addChange(2.0, 240.0); // out of order: kept sorted
    map.addChange(4.0, 30.0);  // the same time again: replaces
    ASSERT_EQ(map.changes().size(), 2u);
    struct Case {
        double seconds, bpm, quarters;
    };
    for (const Case& c : {Case{0.0, 60.0, 0.0}, Case{1.0, 60.0, 1.0}, Case{2.0, 240.0, 2.0}, Case{3.0, 240.0, 6.0},
                          Case{4.0, 30.0, 10.0}, Case{6.0, 30.0, 11.0}}) {
        EXPECT_DOUBLE_EQ(map.bpmAt(c.seconds), c.bpm) << c.seconds;
        EXPECT_DOUBLE_EQ(map.quartersAt(c.seconds), c.quarters) << c.seconds;
    }
    EXPECT_DOUBLE_EQ(map.nextChangeAfter(0.0), 2.0);
    EXPECT_DOUBLE_EQ(map.nextChangeAfter(2.0), 4.0);
    EXPECT_LT(map.nextChangeAfter(4.0), 0.0);

    EXPECT_THROW(map.setInitialBpm(0.0), std::invalid_argument);
    EXPECT_THROW(map.addChange(-1.0, 100.0), std::invalid_argument);
    EXPECT_THROW(map.addChange(1.0, 1000.0), std::invalid_argument);
    EXPECT_DOUBLE_EQ(map.initialBpm(), 60.0); // a refused value changes nothing
}

TEST(TestHostTempo, CommandLineTakesATempoAndChanges) {
    const auto r = parseCommandLine({"Synth.vst3", "--tempo", "90", "--tempo-at", "1.5:140", "--tempo-at", "0.5:60"});
    ASSERT_TRUE(r.ok) << r.error;
    const TempoMap& map = r.options.settings.tempo;
    EXPECT_DOUBLE_EQ(map.initialBpm(), 90.0);
    ASSERT_EQ(map.changes().size(), 2u);
    EXPECT_DOUBLE_EQ(map.changes()[0].seconds, 0.5);
    EXPECT_DOUBLE_EQ(map.changes()[1].bpm, 140.0);
    EXPECT_DOUBLE_EQ(parseCommandLine({"Synth.vst3"}).options.settings.tempo.bpmAt(10.0), 120.0);

    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{"S.vst3", "--tempo"}, {"S.vst3", "--tempo", "fast"}, {"S.vst3", "--tempo", "0"},
          {"S.vst3", "--tempo", "1200"}, {"S.vst3", "--tempo", "nan"}, {"S.vst3", "--tempo-at", "1"},
          {"S.vst3", "--tempo-at", "1:2:3"}, {"S.vst3", "--tempo-at", "-1:100"}, {"S.vst3", "--tempo-at", "1:0"},
          {"S.vst3", "--tempo-at", "x:100"}}) {
        const auto refused = parseCommandLine(bad);
        EXPECT_FALSE(refused.ok) << bad.back();
        EXPECT_NE(refused.error.find("--tempo"), std::string::npos) << refused.error;
    }
}

// A block never spans a tempo change: with one change inside a fixed-size render, one block
// more, and the change falls on a block start.
TEST(TestHostTempo, RenderSplitsTheBlockAtATempoChange) {
    HostSession session;
    session.load(zorv::test::fixtureSineBundle);
    RenderScore score;
    score.addNote({69, 100, 0.0, 0.5, 1});
    RenderSettings settings;
    settings.blockSize = 512;
    settings.lengthSeconds = 512.0 * 10 / 44100.0;
    const int plain = session.render(score, settings).blocks;
    EXPECT_EQ(plain, 10);
    settings.tempo.addChange(700.0 / 44100.0, 90.0);
    EXPECT_EQ(session.render(score, settings).blocks, plain + 1);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
