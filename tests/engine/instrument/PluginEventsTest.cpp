/*
 * Checks that the engine's event hub offers module events under second names as the very same
 * objects, and that an event raised by one of its own listeners is delivered in full.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(PluginEvents, EngineNamesShareTheModuleEvents) {
    Dvk::PluginEvents hub(nullptr);
    EXPECT_EQ(&hub.moduleRenamed, &hub.moduleUidChanged);
    EXPECT_EQ(&hub.panelNeedsUpdate, &hub.panelUpdateRequired);
    EXPECT_EQ(&hub.addModulationLink, &hub.linkRequested);
    EXPECT_EQ(&hub.removeModulationLink, &hub.linkRemovalRequested);
    EXPECT_EQ(Dvk::PluginEvents::from(&hub), &hub);
    // A plain LocalEvents is not an engine hub, so from() answers null.
    Halvern::LocalEvents plain(nullptr);
    EXPECT_EQ(Dvk::PluginEvents::from(&plain), nullptr);
}

TEST(PluginEvents, ARaiseFromInsideItsOwnDispatchReachesEveryListener) {
    Dvk::PluginEvents hub(nullptr);
    std::vector<std::string> calls;
    auto first = hub.moduleRenamed.subscribe([&](const std::string& from, const std::string& to) {
        // Only "A" raises again; the nested "A.sub" does not match, which ends the recursion.
        calls.push_back("first " + from);
        if (from == "A")
            hub.moduleRenamed.raise("A.sub", to + ".sub");
    });
    auto second = hub.moduleRenamed.subscribe(
        [&](const std::string& from, const std::string&) { calls.push_back("second " + from); });
    auto third = hub.moduleRenamed.subscribe(
        [&](const std::string& from, const std::string&) { calls.push_back("third " + from); });

    hub.moduleRenamed.raise("A", "B");
    // The nested raise reaches all three listeners before the outer one moves on to the second.
    EXPECT_EQ(calls, (std::vector<std::string>{"first A", "first A.sub", "second A.sub", "third A.sub", "second A",
                                               "third A"}));
}

} // namespace
} // namespace zorv::test
