// The engine idle of modules that reload data (flag 0x800): raised every 50 ms on a main-thread
// timer of that period whether or not the editor is open, and no more after the engine closed.

#include <gtest/gtest.h>

#include "engine/model/PluginEvents.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(EngineReloadData, RaisedEvery50MsWithoutAnEditor) {
    EngineTestRig rig;
    rig.openAndResume();
    Dvk::PluginEvents* hub = Dvk::PluginEvents::from(rig.engine->getEvents());
    ASSERT_NE(hub, nullptr);
    int raised = 0;
    Halvern::ScopedCallbackID id = hub->reloadDataRequested.subscribe([&] { ++raised; });
    Halvern::MainTimer* timer = rig.engine->getReloadDataTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(timer->getPeriodMs(), 50u);
    // Each 50 ms of driven time raises it once.
    for (int step = 1; step <= 4; ++step) {
        rig.advance(Dvk::EngineVst::kReloadDataIntervalMs);
        timer->fire();
        EXPECT_EQ(raised, step);
    }
    id.reset();
}

} // namespace
} // namespace zorv::test
