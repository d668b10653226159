/*
 * Checks how lazily created singletons are registered on creation and deleted again, newest first,
 * by IExecutionner::cleanup. The probe types append a name to one shared log when they are
 * destroyed, so a test reads the deletion order from that log. A null argument empties the whole
 * list, while a pointer removes just that object. The last test reaches the same cleanup through
 * the plug-in instance tracker, which sits in the list as well. The list and the log outlive a
 * single test, so the fixture resets them around each one.
 */
#include <gtest/gtest.h>

#include "framework/core/Cleanup.h"
#include "framework/core/VstInstancesTracker.h"

#include <string>
#include <vector>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Halvern;

namespace {

std::vector<std::string>& deleted() {
    static std::vector<std::string> names;
    return names;
}

// Each N makes a distinct type and therefore a distinct singleton, and N also identifies the
// object in the log.
template <int N>
struct Probe {
    ~Probe() { deleted().push_back("P" + std::to_string(N)); }
};

// Creates Probe<10> in its constructor, so Probe<10> is registered first.
struct Outer {
    Outer() { singleton<Probe<10>>(); }
    ~Outer() { deleted().push_back("Outer"); }
};

// Uses Probe<20> while it is being deleted.
struct Reviver {
    ~Reviver() {
        // Probe<20> does not exist yet, so this call adds to the list while cleanup is still
        // walking it.
        singleton<Probe<20>>();
        deleted().push_back("Reviver");
    }
};

// Without a default constructor it has to be built by the factory given to singletonWith. The
// value reaches the log, so 7 is logged as "NeedsArgument7".
struct NeedsArgument {
    explicit NeedsArgument(int v) : value(v) {}
    ~NeedsArgument() { deleted().push_back("NeedsArgument" + std::to_string(value)); }
    int value;
};

class CleanupTest : public ::testing::Test {
protected:
    void SetUp() override {
        IExecutionner::cleanup(nullptr); // start from an empty list
        // Cleared after the cleanup, because destructors of leftover singletons write to the log
        // too.
        deleted().clear();
    }
    // Runs even when an ASSERT ends a test early, so no singleton is carried over to the next
    // test.
    void TearDown() override { IExecutionner::cleanup(nullptr); }
};

} // namespace

TEST_F(CleanupTest, DeletesNewestFirstAndRecreatesAfterwards) {
    Probe<1>* first = singleton<Probe<1>>();
    singleton<Probe<2>>();
    singleton<Probe<3>>();
    EXPECT_EQ(singleton<Probe<1>>(), first); // one object per type
    // The repeated request for Probe<1> returned the existing object and registered nothing, so
    // the count is 3 and not 4.
    EXPECT_EQ(IExecutionner::registeredCount(), 3u);
    IExecutionner::cleanup(nullptr);
    EXPECT_EQ(deleted(), (std::vector<std::string>{"P3", "P2", "P1"}));
    EXPECT_EQ(IExecutionner::registeredCount(), 0u);
    EXPECT_EQ(existingSingleton<Probe<1>>(), nullptr);
    EXPECT_EQ(existingSingleton<Probe<4>>(), nullptr); // never used, never created

    // A new generation registers again and is cleaned up again.
    singleton<Probe<1>>();
    EXPECT_EQ(IExecutionner::registeredCount(), 1u);
    IExecutionner::cleanup(nullptr);
    EXPECT_EQ(deleted().back(), "P1");
    // The log was not cleared in between: three names from the first cleanup plus one from the
    // second.
    EXPECT_EQ(deleted().size(), 4u);
}

TEST_F(CleanupTest, SingletonIsDeletedBeforeThoseItsConstructorCreated) {
    singleton<Outer>();
    IExecutionner::cleanup(nullptr);
    // Probe<10> was registered while Outer's constructor was still running, so Outer counts as the
    // newer one and goes first. Its destructor could therefore still use Probe<10>.
    EXPECT_EQ(deleted(), (std::vector<std::string>{"Outer", "P10"}));
}

TEST_F(CleanupTest, CleanupOfOneInstanceKeepsTheOthersInOrder) {
    singleton<Probe<1>>();
    Probe<2>* second = singleton<Probe<2>>();
    singletonWith<NeedsArgument>([] { return new NeedsArgument(7); });
    IExecutionner::cleanup(second);
    EXPECT_EQ(deleted(), (std::vector<std::string>{"P2"}));
    EXPECT_EQ(existingSingleton<Probe<2>>(), nullptr);
    int unrelated = 0;
    IExecutionner::cleanup(&unrelated); // not registered: nothing happens
    EXPECT_EQ(IExecutionner::registeredCount(), 2u);
    IExecutionner::cleanup(nullptr);
    // P2 is left from the targeted cleanup. The two survivors then go newest first, so removing
    // from the middle did not disturb their order.
    EXPECT_EQ(deleted(), (std::vector<std::string>{"P2", "NeedsArgument7", "P1"}));
}

TEST_F(CleanupTest, SingletonCreatedDuringCleanupIsKeptForTheNextOne) {
    singleton<Probe<1>>();
    singleton<Reviver>();
    IExecutionner::cleanup(nullptr);
    EXPECT_EQ(deleted(), (std::vector<std::string>{"Reviver", "P1"}));
    // Probe<20> came to life during the walk: it is still registered, not lost.
    ASSERT_NE(existingSingleton<Probe<20>>(), nullptr);
    EXPECT_EQ(IExecutionner::registeredCount(), 1u);
    IExecutionner::cleanup(nullptr);
    EXPECT_EQ(deleted().back(), "P20");
    EXPECT_EQ(existingSingleton<Probe<20>>(), nullptr);
}

TEST_F(CleanupTest, LastPluginInstanceRunsTheCleanup) {
    // Plain ints stand in for plug-ins, since the test needs nothing but three distinct addresses.
    int pluginA = 0, pluginB = 0, pluginC = 0;
    EXPECT_TRUE(VstInstancesTracker::addInstance(&pluginA));
    singleton<Probe<1>>();
    EXPECT_FALSE(VstInstancesTracker::addInstance(&pluginB));
    singleton<Probe<2>>();
    EXPECT_EQ(VstInstancesTracker::liveCount(), 2u);

    // False because B is still live. Singletons belong to no particular instance, so those made
    // while A was the only one stay until B goes too.
    EXPECT_FALSE(VstInstancesTracker::removeInstance(&pluginA));
    EXPECT_TRUE(deleted().empty());
    EXPECT_TRUE(VstInstancesTracker::removeInstance(&pluginB));
    EXPECT_EQ(deleted(), (std::vector<std::string>{"P2", "P1"}));
    EXPECT_EQ(VstInstancesTracker::liveCount(), 0u);
    EXPECT_EQ(IExecutionner::registeredCount(), 0u); // the tracker went as well

    // A third instance starts a new generation.
    EXPECT_TRUE(VstInstancesTracker::addInstance(&pluginC));
    Probe<1>* again = singleton<Probe<1>>();
    EXPECT_NE(again, nullptr);
    EXPECT_EQ(IExecutionner::registeredCount(), 2u); // tracker + probe
    EXPECT_TRUE(VstInstancesTracker::removeInstance(&pluginC));
    EXPECT_EQ(deleted().back(), "P1");
}

} // namespace ZORV_TEST_FILE
