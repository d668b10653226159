// Test main shared by every test program: each process gets its own temporary data folder
// (XDG_DATA_HOME) and the alert hook records instead of printing, so tests never touch the
// user's files and never block on an alert.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "framework/core/Alerts.h"
#include "tests/support/TempFolder.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    static zorv::test::TempFolder dataHome("zorv-xdg");
    setenv("XDG_DATA_HOME", dataHome.path().c_str(), 1);
    Halvern::setDefaultAlertEcho(false);
    return RUN_ALL_TESTS();
}
