// Module racks: walks and their reader count, adding/replacing/detaching by uid, restoring from
// a saved array (clones and their names, the clone limit), creation by type id, and the
// lock-free hand-over while an audio thread walks the rack.

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "tests/support/JsonText.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "framework/core/JsonHelpers.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Rack = Dvk::DvkPluginRack<TestModule>;

using zorv::test::json::parse;

// Lists the uids in walk order, so comparing the result checks the children's positions as well as
// which are present. It is a walk of its own and counts as a reader while it runs.
std::vector<std::string> uidsOf(const Rack& rack) {
    std::vector<std::string> uids;
    rack.forEachChild([&](TestModule* m) { uids.push_back(m->getUid()); });
    return uids;
}

// The instrument and the counter are declared before the rack, so they outlive it: members are
// destroyed in reverse order, and the rack was built with a pointer to the instrument.
struct RackFixture : ::testing::Test {
    FakeInstrument instrument;
    std::atomic<int32_t> disposed{0};
    std::unique_ptr<Rack> rack = std::make_unique<Rack>(&instrument, nullptr);

    // Only modules that come through here get the counter. Those built by setState or passed to
    // the rack ready-made are disposed without being counted, which the expected numbers in the
    // tests rely on.
    TestModule* add(const std::string& uid, const std::string& typeId = "@Test") {
        TestModule* m = rack->addPlugin(typeId, uid);
        // An unknown type id gives null, and some tests ask for exactly that.
        if (m != nullptr)
            m->disposedCounter = &disposed;
        return m;
    }
    // Deleting the rack does not dispose its children, so the fixture has to. It gathers them
    // first and detaches afterwards, so the rack does not change under its own walk. The rack is
    // null when a test has already deleted it.
    void TearDown() override {
        if (rack == nullptr)
            return;
        std::vector<TestModule*> all;
        rack->forEachChild([&](TestModule* child) { all.push_back(child); });
        for (TestModule* m : all)
            rack->detachPlugin(m->getUid())->dispose();
    }
};

TEST_F(RackFixture, EmptyRackWalksAndSavesNothing) {
    rack->suspendAll();
    rack->resumeAll();
    rack->startAll();
    rack->stopAll();
    rack->applyEngineFlagToAll(1);
    picojson::value state;
    rack->getState(state);
    // An empty rack saves as an empty array, not as null, which keeps it in the form that setState
    // accepts.
    EXPECT_EQ(state.serialize(), "[]");
    EXPECT_EQ(rack->getReaderCount(), 0u);
    EXPECT_EQ(rack->detachPlugin(""), nullptr);
}

// The count must fall even when the walk is left by an exception. A reader left over would look
// like a walk still in progress, and destroying the rack waits for those.
TEST_F(RackFixture, ReaderCountDropsWhenAChildOperationThrows) {
    add("A");
    EXPECT_THROW(rack->forEachChild([](TestModule*) { throw std::runtime_error("child"); }), std::runtime_error);
    EXPECT_EQ(rack->getReaderCount(), 0u);
}

TEST_F(RackFixture, CreatesByTypeIdStartedAtTheDefaultLevel) {
    TestModule* a = add("A");
    ASSERT_NE(a, nullptr);
    // A module comes unstarted from its creator, so it is the rack that starts it.
    EXPECT_TRUE(a->isStarted());
    EXPECT_EQ(a->getProcessingLevel(), 1);
    EXPECT_EQ(a->getInstanceName(), "Test Module");
    EXPECT_EQ(add("B", "@Unknown"), nullptr);
    EXPECT_EQ(uidsOf(*rack), std::vector<std::string>{"A"});
    EXPECT_EQ(testFactory().getLastDiagnostic(),
              "InternalPluginFactory::createPlugin - plugin not registered: @Unknown");
}

// The new module takes over index 0 and B stays at 1. It must also be registered under plain "A",
// not under a changed uid as happens when a ready-made module with a taken uid is added.
TEST_F(RackFixture, AddingATakenUidReplacesTheChildInPlace) {
    TestModule* a = add("A");
    add("B");
    TestModule* a2 = add("A", "@TestShared");
    ASSERT_NE(a2, nullptr);
    EXPECT_NE(a2, a);
    EXPECT_EQ(uidsOf(*rack), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(rack->getChild(0), a2);
    EXPECT_EQ(disposed.load(), 1);  // the old module went
    EXPECT_EQ(instrument.freshUids, 1);
    EXPECT_EQ(instrument.registry.find("A"), a2);
}

TEST_F(RackFixture, DetachRemovesTheFirstMatchAndHandsItOver) {
    TestModule* a = add("A");
    TestModule* b = add("B");
    rack->addPlugin(new TestModule(&instrument, "A"), false);  // the registry renames it "A+"
    // An empty uid matches no child, also when the rack is filled.
    EXPECT_EQ(rack->detachPlugin(""), nullptr);
    EXPECT_EQ(rack->detachPlugin("A"), a);
    EXPECT_EQ(uidsOf(*rack), (std::vector<std::string>{"B", "A+"}));
    // Detaching does not dispose: the caller now owns the module and has to dispose it, as the
    // next line does.
    EXPECT_EQ(disposed.load(), 0);
    a->dispose();
    rack->addPluginToFront(new TestModule(&instrument, "F"), false);
    EXPECT_EQ(uidsOf(*rack), (std::vector<std::string>{"F", "B", "A+"}));
    // B moved to index 0 when A left and back to 1 when F was put in front, so an index is good
    // only until the next change.
    EXPECT_EQ(rack->getChild(1), b);
}

TEST_F(RackFixture, SetStateReplacesAllChildrenAndSkipsWhatCannotLoad) {
    add("Old");
    // State that is not an array is refused before anything is touched, so the old child survives.
    // An array succeeds even when some of its entries cannot be loaded.
    EXPECT_FALSE(rack->setState(parse(R"({"path":"@Test"})")));
    EXPECT_EQ(uidsOf(*rack), std::vector<std::string>{"Old"});
    ASSERT_TRUE(rack->setState(parse(R"([
        {"path":"@Test","uid":"A","parameters":[1.0,0.0,0.0,0.5,0.5]},
        {"uid":"NoPath"},
        {"path":"@Unknown","uid":"U"},
        {"path":"@Test"},
        {"path":"@TestShared","uid":"S","processingLevel":2}])")));
    // "@Test" without uid is refused by the module (a full state needs a uid) and dropped.
    EXPECT_EQ(uidsOf(*rack), (std::vector<std::string>{"A", "S"}));
    // This is "Old", the only module here that carries the counter; the refused one does not show.
    EXPECT_EQ(disposed.load(), 1);
    EXPECT_EQ(rack->getChild(0)->getParameter(3), 0.5f);
    EXPECT_EQ(rack->getChild(1)->getProcessingLevel(), 2);
    EXPECT_FALSE(instrument.registry.contains("Old"));

    picojson::value saved;
    rack->getState(saved);
    ASSERT_TRUE(saved.is<picojson::array>());
    EXPECT_EQ(saved.get<picojson::array>().size(), 2u);
}

// numClones counts the copies beside the original, so 2 gives three modules. The original counts
// as number 1 whether or not its uid says so, and the copies start at [2].
TEST_F(RackFixture, ClonesAreNumbered) {
    ASSERT_TRUE(rack->setState(parse(R"([
        {"path":"@Test","uid":"Osc","instanceName":"Osc","numClones":2},
        {"path":"@Test","uid":"W[1]","instanceName":"Wave","numClones":2}])")));
    EXPECT_EQ(uidsOf(*rack), (std::vector<std::string>{"Osc", "Osc[2]", "Osc[3]", "W[1]", "W[2]", "W[3]"}));
    std::vector<std::string> names;
    rack->forEachChild([&](TestModule* m) { names.push_back(m->getInstanceName()); });
    EXPECT_EQ(names, (std::vector<std::string>{"Osc", "Osc[2]", "Osc[3]", "Wave", "Wave[2]", "Wave[3]"}));
    // The old tag is replaced where the name has it, as in the next case; "Osc" has no "[1]", so
    // the new tag is appended.
    EXPECT_EQ(Dvk::cloneName("Osc", "[1]", "[2]"), "Osc[2]");
    EXPECT_EQ(Dvk::cloneName("Osc[2]", "[2]", "[3]"), "Osc[3]");
}

TEST_F(RackFixture, CloneCountIsCappedBeforeAnythingIsCreated) {
    ASSERT_TRUE(rack->setState(parse(R"([{"path":"@TestPlain","uid":"C","numClones":1000000000}])")));
    // "@TestPlain" is not registered with the test factory: nothing at all is created.
    EXPECT_EQ(rack->size(), 0u);
    ASSERT_TRUE(rack->setState(parse(R"([{"path":"@Test","uid":"C","numClones":1000000000},
                                          {"path":"@Test","uid":"N","numClones":-5}])")));
    // The sum is C with its capped clones, plus N alone, since a negative count makes no clones.
    EXPECT_EQ(rack->size(), static_cast<size_t>(Rack::kMaxClones + 1 + 1));
    // The original is at index 0 and clone k at index k with number k + 1, so the last clone, at
    // index 128, is "C[129]".
    EXPECT_EQ(rack->getChild(static_cast<size_t>(Rack::kMaxClones))->getUid(), "C[129]");
}

TEST_F(RackFixture, DestructionWaitsForAWalkInProgress) {
    add("A");
    std::atomic<bool> inside{false}, release{false}, left{false}, destroying{false}, destroyed{false};
    std::atomic<bool> leftWhenDestroyed{false};
    std::thread reader([&] {
        rack->forEachChild([&](TestModule*) {
            inside = true;
            // Spinning here holds the walk open, and with it the reader count, until the main
            // thread lets go.
            while (!release.load()) {
            }
            left = true;  // still inside the walk
        });
    });
    while (!inside.load()) {
    }
    // The other thread deletes through this plain pointer while the unique_ptr still holds the
    // rack. The release() after the joins drops it without a second delete and leaves null for
    // TearDown.
    Rack* raw = rack.get();
    std::vector<TestModule*> children;
    // The children outlive the rack, so their pointers are kept for disposal at the end. This
    // second walk overlaps the one being held.
    raw->forEachChild([&](TestModule* m) { children.push_back(m); });
    std::thread destroyer([&] {
        destroying = true;
        delete raw;
        leftWhenDestroyed = left.load();
        destroyed = true;
    });
    while (!destroying.load()) {
    }
    // The flag is set just before the delete, so these yields give a destructor that does not wait
    // the time to finish and be noticed.
    for (int i = 0; i < 2000; ++i)
        std::this_thread::yield();
    // This must not be an ASSERT: returning early would destroy threads that are still joinable,
    // which ends the whole program.
    EXPECT_FALSE(destroyed.load());
    release = true;
    destroyer.join();
    reader.join();
    rack.release();
    EXPECT_TRUE(leftWhenDestroyed.load());
    for (TestModule* m : children)
        m->dispose();
}

// The audio thread walks the rack (rendering and reading every child) while the main thread
// adds, detaches, replaces and restores modules; freed lists and disposed modules are never
// touched (ASan), and the walk never waits.
TEST_F(RackFixture, AudioThreadWalksWhileTheMainThreadChangesTheRack) {
    std::atomic<bool> done{false};
    std::atomic<int64_t> walks{0};
    std::thread audio([&] {
        float buffer[32] = {};
        float* outputs[] = {buffer};
        while (!done.load()) {
            rack->forEachChild([&](TestModule* m) {
                m->processVoices(nullptr, outputs, 0, 32);
                (void)m->getParameter(3);
            });
            walks.fetch_add(1);
        }
    });
    const picojson::value restore = parse(R"([{"path":"@Test","uid":"R1"},{"path":"@Test","uid":"R2","numClones":1}])");
    // The detach aims two names ahead, so the first turns find nothing; at i = 3, (3 + 2) % 5
    // takes out A0. The restore runs at i = 49, 99, 149 and 199, so the loop ends with R1, R2 and
    // R2's clone.
    for (int i = 0; i < 200; ++i) {
        add("A" + std::to_string(i % 5));  // replaces after the first five
        if (TestModule* m = rack->detachPlugin("A" + std::to_string((i + 2) % 5)))
            m->dispose();
        if (i % 50 == 49) {
            ASSERT_TRUE(rack->setState(restore));
        }
    }
    // The first walk to finish may have begun before the last change; the second began after it
    // and so covers the final rack.
    const int64_t seen = walks.load();
    while (walks.load() < seen + 2) {
    }
    done = true;
    audio.join();
    EXPECT_EQ(rack->getReaderCount(), 0u);
}

} // namespace
} // namespace zorv::test
