// Test main shared by every test program: each process gets its own temporary data folder
// (XDG_DATA_HOME) and the alert hook records instead of printing, so tests never touch the
// user's files and never block on an alert. The process-wide uid generator waits on a virtual
// clock: a second uid asked for within the same second moves that clock on by a second
// instead of sleeping (the stamps keep their form and stay unique).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

#include "framework/core/Alerts.h"
#include "framework/core/Uid.h"
#include "tests/support/TempFolder.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    static zorv::test::TempFolder dataHome("zorv-xdg");
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    Halvern::setDefaultAlertEcho(false);
    static std::atomic<std::time_t> uidClockOffset{0};
    Halvern::UidGenerator::Sources uidSources;
    uidSources.stamp = [] { return Halvern::UidGenerator::localTimeStamp(std::time(nullptr) + uidClockOffset.load()); };
    uidSources.wait = [](std::chrono::milliseconds) {
        uidClockOffset.fetch_add(1);
        return true;
    };
    Halvern::processUidGenerator().setSources(std::move(uidSources));
    return RUN_ALL_TESTS();
}
