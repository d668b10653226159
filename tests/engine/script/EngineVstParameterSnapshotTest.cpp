// The published snapshot of the modules that the engine parameters drive: a replaced snapshot
// lives until its readers have left (a deterministic interleaving of a reader thread and the
// publisher), a state read waits for a parameter application that still uses the old modules,
// and a deleted module is never reached again.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/instrument/DvkInstrument.h"
#include "engine/instrument/DvkLayer.h"
#include "engine/model/PluginEvents.h"
#include "engine/model/ParameterApplier.h"
#include "engine/project/ParametersDefinition.h"
#include "engine/script/EngineVstParameterSnapshot.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/engine/script/fixtures/EngineTestProduct.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Dvk::EngineVstParameterSnapshot;
using Dvk::ParameterTargetSnapshot;

constexpr int32_t kOwn = Dvk::DvkPlugin::kFirstKindParameter;

// Waits (yielding) until `flag` holds `value`: the threads below hand the turn to each other.
void awaitStep(const std::atomic<int>& flag, int value) {
    while (flag.load() != value)
        std::this_thread::yield();
}

TEST(EngineVstParameterSnapshot, ReplacedSnapshotLivesUntilItsReaderLeaves) {
    FakeInstrument instrument;
    TestModule module(&instrument, "M");
    module.start();
    module.setParameter(kOwn, 0.25f);
    Dvk::ParametersDefinition definition(nullptr);
    definition.init(R"({"p": [{"id": "a", "m": {"t": "M", "p": )" + std::to_string(kOwn) + "}}]}");
    Dvk::ParameterApplier applier(definition);

    EngineVstParameterSnapshot published;
    published.publish(applier.buildSnapshot(instrument.registry));
    const ParameterTargetSnapshot* first = published.published();
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(first->refersTo(&module));

    std::atomic<int> step{0};
    float readBack = -1.0f;
    const ParameterTargetSnapshot* held = nullptr;
    std::thread reader([&] {
        {
            EngineVstParameterSnapshot::Reader scope(published);
            held = scope.get();
            step = 1;
            awaitStep(step, 2);
            // The publisher has replaced the snapshot meanwhile: the one held is still whole.
            size_t count = 0;
            const ParameterTargetSnapshot::Resolved* targets = held->targetsOf(0, count);
            if (count == 1 && targets[0].module != nullptr)
                readBack = targets[0].module->getParameter(kOwn);
        }
        step = 3;
    });

    awaitStep(step, 1);
    // The module is about to go: the next snapshot leaves it out.
    published.exchange(applier.buildSnapshot(instrument.registry, &module));
    ASSERT_NE(published.published(), first);
    EXPECT_FALSE(published.published()->refersTo(&module));
    {
        // A reader arriving now reads the new snapshot and does not hold the publisher up.
        EngineVstParameterSnapshot::Reader late(published);
        EXPECT_EQ(late.get(), published.published());
    }
    EXPECT_FALSE(published.tryRetire());
    EXPECT_FALSE(published.tryRetire());
    step = 2;
    awaitStep(step, 3);
    EXPECT_TRUE(published.tryRetire());
    reader.join();
    EXPECT_EQ(held, first);
    EXPECT_FLOAT_EQ(readBack, 0.25f);

    // Nothing published: readers see none.
    published.publish(nullptr);
    EngineVstParameterSnapshot::Reader none(published);
    EXPECT_EQ(none.get(), nullptr);
}

// Applying through a snapshot does what applying through the registry does: ranges, several
// targets, linked parameters, re-applied parameters (a cycle of two), a trigger, a target whose
// module is missing, indices outside the list. Two instruments with the same modules, one driven
// each way, must end up alike.
TEST(EngineVstParameterSnapshot, SnapshotApplicationMatchesRegistryApplication) {
    auto own = [](int32_t i) { return std::to_string(kOwn + i); };
    const std::string list = R"({"p": [
        {"id": "a", "m": [{"t": "M", "p": )" + own(0) + R"(, "x1": 0, "x2": 0.5}, {"t": "M", "p": )" + own(1) +
                             R"(, "l": 0.2, "h": 0.8}], "pa": [2]},
        {"id": "b", "M": ["a"]},
        {"id": "c", "m": {"t": "M", "p": )" + own(2) + R"(}, "pa": [0]},
        {"id": "d", "fl": 1, "tr": true, "m": [{"t": "M", "p": )" + own(3) + R"(}, {"t": "Gone", "p": 3}]}
    ]})";
    struct Side {
        FakeInstrument instrument;
        TestModule module{&instrument, "M", testInfo("@Test"), 4};
        Dvk::ParametersDefinition definition{nullptr};
        Dvk::ParameterApplier applier{definition};
        Dvk::ParameterApplier::Values values;
        explicit Side(const std::string& text) {
            module.start();
            definition.init(text);
            values.assign(static_cast<size_t>(definition.getNumParameters()), 0.0f);
        }
    };
    Side byRegistry(list);
    Side bySnapshot(list);
    ASSERT_EQ(byRegistry.definition.getNumParameters(), 4);
    byRegistry.applier.bindTargets(byRegistry.instrument.registry);
    bySnapshot.applier.bindTargets(bySnapshot.instrument.registry);
    const std::unique_ptr<ParameterTargetSnapshot> snapshot =
        bySnapshot.applier.buildSnapshot(bySnapshot.instrument.registry);

    const std::pair<int32_t, float> steps[] = {{0, 0.25f}, {0, 0.75f}, {1, 0.1f}, {2, 0.6f},
                                               {3, 1.0f},  {3, 0.2f},  {-1, 0.5f}, {9, 0.5f}};
    for (const auto& [index, value] : steps) {
        byRegistry.applier.setValue(byRegistry.instrument.registry, byRegistry.values, index, value);
        bySnapshot.applier.setValue(snapshot.get(), bySnapshot.values, index, value);
        for (int32_t p = 0; p < 4; ++p)
            EXPECT_FLOAT_EQ(bySnapshot.module.getParameter(kOwn + p), byRegistry.module.getParameter(kOwn + p))
                << index << " " << value << " parameter " << p;
        EXPECT_EQ(bySnapshot.values, byRegistry.values) << index << " " << value;
        for (int32_t i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(bySnapshot.applier.getValue(snapshot.get(), bySnapshot.values, i),
                            byRegistry.applier.getValue(byRegistry.instrument.registry, byRegistry.values, i));
    }
    std::vector<int32_t> changedByRegistry, changedBySnapshot;
    byRegistry.applier.takeChanged([&](int32_t i) { changedByRegistry.push_back(i); });
    bySnapshot.applier.takeChanged([&](int32_t i) { changedBySnapshot.push_back(i); });
    EXPECT_EQ(changedBySnapshot, changedByRegistry);
    EXPECT_EQ(changedBySnapshot.size(), 4u);

    // Without a snapshot (modules being replaced) a value is stored and nothing is reached.
    const float before = bySnapshot.module.getParameter(kOwn + 2);
    bySnapshot.applier.setValue(nullptr, bySnapshot.values, 2, 0.9f);
    EXPECT_FLOAT_EQ(bySnapshot.values[2], 0.9f);
    EXPECT_FLOAT_EQ(bySnapshot.module.getParameter(kOwn + 2), before);
}

// A full state read replaces the layer. A host thread that is applying a parameter (inside a
// reader scope, the old layer in hand) when the read begins keeps the old layer alive: the read
// publishes no snapshot and waits for that reader before it disposes of the old modules.
TEST(EngineVstParameterSnapshot, StateReadWaitsForAParameterApplicationInProgress) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    rig.engine->setParameter(1, 0.3f);
    void* data = nullptr;
    const VstInt32 size = rig.engine->getChunk(&data);
    std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
    auto* oldLayer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(oldLayer, nullptr);

    const EngineVstParameterSnapshot& targets = rig.engine->getParameterTargets();
    std::atomic<int> step{0};
    bool sawNothingPublished = false;
    float oldPan = -1.0f;
    std::thread host([&] {
        EngineVstParameterSnapshot::Reader scope(targets);
        size_t count = 0;
        const ParameterTargetSnapshot::Resolved* resolved =
            scope.get() != nullptr ? scope.get()->targetsOf(1, count) : nullptr;
        Dvk::DvkPlugin* layer = count == 1 ? resolved[0].module : nullptr;
        step = 1;
        // The read has begun: it withdrew the snapshot and now waits for this reader.
        while (targets.published() != nullptr)
            std::this_thread::yield();
        sawNothingPublished = true;
        if (layer != nullptr)
            oldPan = layer->getParameter(4);
    });
    awaitStep(step, 1);
    EXPECT_EQ(rig.engine->setChunk(chunk.data(), static_cast<VstInt32>(chunk.size())), 0);
    host.join();
    EXPECT_TRUE(sawNothingPublished);
    EXPECT_FLOAT_EQ(oldPan, 0.3f);

    // The read's end published the new layer.
    auto* newLayer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(newLayer, nullptr);
    ASSERT_NE(targets.published(), nullptr);
    EXPECT_TRUE(targets.published()->refersTo(newLayer));
    rig.engine->setParameter(1, 0.9f);
    EXPECT_FLOAT_EQ(newLayer->getParameter(4), 0.9f);
}

TEST(EngineVstParameterSnapshot, DeletedModuleIsNeverReachedAgain) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    auto* layer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(layer, nullptr);
    ASSERT_TRUE(rig.engine->getParameterTargets().published()->refersTo(layer));

    rig.engine->getPluginEvents()->deleteModule.raise("layer1");
    ASSERT_EQ(rig.engine->findPluginByName("layer1"), nullptr);
    EXPECT_FALSE(rig.engine->getParameterTargets().published()->refersTo(layer));
    // Host automation after the deletion only stores the value (under the sanitizers a stale
    // module pointer would be a use after free here).
    rig.engine->setParameter(1, 0.4f);
    rig.engine->refreshParameter(1);
    char text[Dvk::EngineVst::kDisplayBufferSize] = {};
    rig.engine->getParameterDisplay(1, text);
    EXPECT_STREQ(text, "");

    // A layer added afterwards under the same id is driven again.
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    Dvk::DvkLayer* added = instrument->addLayer("layer1");
    ASSERT_NE(added, nullptr);
    ASSERT_EQ(added->getUid(), "layer1");
    rig.engine->setParameter(1, 0.7f);
    EXPECT_FLOAT_EQ(added->getParameter(4), 0.7f);
}

// A handler subscribed after the engine's announces an instrument change while a module is being
// removed (the engine republishes at once): the module, still registered, must not come back
// into the published snapshot just before it is disposed.
TEST(EngineVstParameterSnapshot, ALateHandlerDuringARemovalNeverPublishesTheLeavingModule) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    auto* layer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(layer, nullptr);
    Dvk::PluginEvents* events = rig.engine->getPluginEvents();
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    bool announced = false, referredAfterAnnouncing = true;
    Halvern::ScopedCallbacksHolder late;
    late.addCallback(events->moduleRemoved, [&](const std::string& uid) {
        if (uid != "layer1")
            return;
        events->instrumentChanged.raise(instrument);
        announced = true;
        const ParameterTargetSnapshot* published = rig.engine->getParameterTargets().published();
        referredAfterAnnouncing = published != nullptr && published->refersTo(layer);
    });

    events->deleteModule.raise("layer1");
    ASSERT_TRUE(announced);
    EXPECT_FALSE(referredAfterAnnouncing);
    EXPECT_FALSE(rig.engine->getParameterTargets().published()->refersTo(layer));
    rig.engine->setParameter(1, 0.4f);
}

// Host automation on its own thread while the main thread adds and deletes modules (each edit
// changes the uid registry and publishes a new snapshot): the host thread never looks a uid up
// in the registry, it applies values through the published snapshot only.
TEST(EngineVstParameterSnapshot, HostAutomationWhileTheMainThreadEditsTheRegistry) {
    EngineTestRig rig;
    rig.dispatch(effOpen);
    Dvk::DvkInstrument* instrument = rig.engine->getInstrument();
    std::atomic<bool> stop{false};
    std::atomic<int> applied{0};
    std::thread host([&] {
        for (int i = 0; !stop.load(); ++i) {
            rig.engine->setParameter(i % 2, static_cast<float>(i % 10) * 0.1f);
            applied.fetch_add(1);
        }
    });
    for (int i = 0; i < 20; ++i) {
        const std::string name = "extra" + std::to_string(i);
        ASSERT_NE(instrument->addLayer(name), nullptr);
        rig.engine->getPluginEvents()->deleteModule.raise(i % 2 == 0 ? name : std::string("layer1"));
        if (i % 2 == 1) {
            ASSERT_NE(instrument->addLayer("layer1"), nullptr);
        }
        const int seen = applied.load();
        while (applied.load() < seen + 2)
            std::this_thread::yield();
    }
    stop = true;
    host.join();
    auto* layer = dynamic_cast<Dvk::DvkLayer*>(rig.engine->findPluginByName("layer1"));
    ASSERT_NE(layer, nullptr);
    rig.engine->setParameter(1, 0.7f);
    EXPECT_FLOAT_EQ(layer->getParameter(4), 0.7f);
}

} // namespace
} // namespace zorv::test
