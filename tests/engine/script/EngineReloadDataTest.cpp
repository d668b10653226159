// The engine idle of modules that reload data (flag 0x800): raised every 50 ms on the main
// timer whether or not the editor is open, and no more after the engine closed.

#include <gtest/gtest.h>

#include "engine/model/PluginEvents.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"

namespace zorv::test {
namespace {

TEST(EngineReloadData, RaisedEvery50MsWithoutAnEditor) {
    EngineTestRig rig;
    rig.openAndResume();
    Dvk::PluginEvents* hub = Dvk::PluginEvents::from(rig.engine->getEvents());
    ASSERT_NE(hub, nullptr);
    int raised = 0;
    Halvern::ScopedCallbackID id = hub->reloadDataRequested.subscribe([&] { ++raised; });
    rig.advance(Dvk::EngineVst::kReloadDataIntervalMs);
    EXPECT_GE(raised, 1);
    const int before = raised;
    rig.advance(Dvk::EngineVst::kReloadDataIntervalMs);
    rig.advance(Dvk::EngineVst::kReloadDataIntervalMs);
    EXPECT_GE(raised, before + 1);
    id.reset();
}

} // namespace
} // namespace zorv::test
