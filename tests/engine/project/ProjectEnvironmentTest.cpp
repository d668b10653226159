// The project's environment reached through the instance's event hub.
#include <gtest/gtest.h>

#include "engine/project/DvkProjectInstanceEnvironment.h"
#include "framework/core/Alerts.h"
#include "framework/core/EventHub.h"
#include "framework/core/VuMetersRefresh.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

TEST(ProjectEnvironment, ReachesTheInstanceThroughItsHubAndStopsWithoutDescription) {
    zorv::test::FakeInstance instance;
    Halvern::LocalEvents events(&instance);
    Dvk::DvkProjectInstanceEnvironment environment(&events);
    EXPECT_EQ(environment.getMainThreadRunner(), &instance.runner);
    EXPECT_EQ(environment.getConfiguration(), nullptr);
    EXPECT_EQ(environment.getPluginDescription(), nullptr); // not a framework plug-in object

    Dvk::DvkProjectInstanceEnvironment none(nullptr);
    EXPECT_EQ(none.getMainThreadRunner(), nullptr);
    EXPECT_EQ(none.getDataFolder(), "");

    // Without a description the data folder is empty: the project alerts and keeps the main pack.
    Halvern::ScopedAlertCapture alerts;
    Dvk::DvkProject project(&none);
    project.loadProject("/nonexistent/data.dvkz");
    EXPECT_EQ(project.numExpansions(), 1);
    EXPECT_EQ(project.getExpansion(0)->getFileSystem(), nullptr);
    EXPECT_EQ(project.getMainPackFileSystem(), nullptr);
    EXPECT_EQ(project.getControlBlockSize(), 128);
    EXPECT_EQ(project.getUserFileSystem(), nullptr);
    EXPECT_EQ(alerts.count(), 1u);
}

// The meter interval the settings ask for goes to the process's meter refresher, which the
// editor's updater reads when it is made or while it exists.
TEST(ProjectEnvironment, MeterIntervalGoesToTheMeterRefresher) {
    struct Refresher : Halvern::VuMetersRefresh::Target {
        std::vector<int32_t> told;
        void setRefreshInterval(int32_t milliseconds) override { told.push_back(milliseconds); }
    } refresher;
    Dvk::DvkProjectInstanceEnvironment environment(nullptr);
    environment.setVuMetersInterval(40); // asked before the refresher exists
    Halvern::VuMetersRefresh::attach(&refresher);
    environment.setVuMetersInterval(33);
    environment.setVuMetersInterval(0); // a rate above 1000 per second asks for nothing
    EXPECT_EQ(refresher.told, (std::vector<int32_t>{40, 33}));
    EXPECT_EQ(Halvern::VuMetersRefresh::requested(), 0);
    Halvern::VuMetersRefresh::detach(&refresher);
    environment.setVuMetersInterval(25);
    EXPECT_EQ(refresher.told.size(), 2u);
    EXPECT_EQ(Halvern::VuMetersRefresh::requested(), 25);
    Halvern::VuMetersRefresh::request(0);
}

} // namespace ZORV_TEST_FILE
