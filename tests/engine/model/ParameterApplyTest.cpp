// Engine parameters driving module parameters and modulation-link fields.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/model/ParameterApplier.h"
#include "engine/project/ParametersDefinition.h"
#include "framework/core/ModulationLinksModel.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using Dvk::ParameterApplier;
using Dvk::ParametersDefinition;
using zorv::test::FakeInstrument;
using zorv::test::TestModule;

namespace {

constexpr int32_t kOwn = Dvk::DvkPlugin::kFirstKindParameter; // first own parameter of TestModule

// A module with modulation links (as the modulator kind offers them).
class LinkModule : public TestModule, public Dvk::ModulationLinkFields {
public:
    LinkModule(FakeInstrument* instrument, const std::string& uid) : TestModule(instrument, uid) {
        links.addLink();
        links.addLink();
    }
    const Halvern::ModulationLinksModel& getLinksModel() const override { return links; }
    void setLinkEnabled(int32_t l, bool on) override { links.setLinkEnabled(l, on); }
    void setLinkMin(int32_t l, float v) override { links.setLinkMin(l, v); }
    void setLinkMax(int32_t l, float v) override { links.setLinkMax(l, v); }
    void setLinkAmount(int32_t l, float v) override { links.setLinkAmount(l, v); }
    void setLinkMode(int32_t l, int32_t m) override { links.setLinkMappingMode(l, static_cast<uint32_t>(m)); }
    void setLinkShape(int32_t l, int32_t s) override { links.setLinkShape(l, s); }
    void setLinkShapeAmount(int32_t l, float v) override { links.setLinkShapeAmount(l, v); }
    Halvern::ModulationLinksModel links;
};

// Exposes the run-time signals.
class Definition : public ParametersDefinition {
public:
    Definition() : ParametersDefinition(nullptr) {}
    bool reported(size_t i) const { return toReport.test(i) && toReportPending.load(); }
    bool isTriggered(size_t i) const { return triggered.test(i); }
    Dvk::EngineRelationSlots::Slot relation(size_t i) const { return pendingRelations.load(i); }
    bool relationsWait() const { return relationsPending.load(); }
};

class ParameterApplyTest : public ::testing::Test {
protected:
    void SetUp() override {
        module->start();
        modulator->start();
    }
    void load(const std::string& text) {
        definition.init(text);
        values.assign(static_cast<size_t>(definition.getNumParameters()), 0.0f);
        applier.bindTargets(instrument.registry);
    }
    float own(int32_t i = 0) const { return module->getParameter(kOwn + i); }
    std::string target(const std::string& extra, int32_t p = kOwn) const {
        return R"({"t": "M", "p": )" + std::to_string(p) + (extra.empty() ? "" : ", " + extra) + "}";
    }

    FakeInstrument instrument;
    std::unique_ptr<TestModule> module = std::make_unique<TestModule>(&instrument, "M");
    std::unique_ptr<LinkModule> modulator = std::make_unique<LinkModule>(&instrument, "L");
    Definition definition;
    ParameterApplier applier{definition};
    ParameterApplier::Values values;
};

TEST_F(ParameterApplyTest, TargetRangesMapBothWays) {
    struct Case {
        const char* range;
        float in;
        float out;
    };
    const Case cases[] = {
        {R"("x1": 0.2, "x2": 0.8, "l": 0, "h": 1)", 0.1f, 0.0f},
        {R"("x1": 0.2, "x2": 0.8, "l": 0, "h": 1)", 0.5f, 0.5f},
        {R"("x1": 0.2, "x2": 0.8, "l": 0, "h": 1)", 0.9f, 1.0f},
        {R"("l": 1, "h": 0)", 0.25f, 0.75f},                    // inverted
        {R"("x1": 0.8, "x2": 0.2, "l": 0.1, "h": 0.9)", 0.5f, 0.1f}, // a step
        {R"("x1": 0.8, "x2": 0.2, "l": 0.1, "h": 0.9)", 0.8f, 0.9f},
        {R"("x1": 0.5, "x2": 0.5, "l": 0.1, "h": 0.9)", 0.4f, 0.1f},
        {R"("x1": 0.5, "x2": 0.5, "l": 0.1, "h": 0.9)", 0.5f, 0.1f},
        {R"("x1": 0.5, "x2": 0.5, "l": 0.1, "h": 0.9)", 0.6f, 0.9f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.range) + " @ " + std::to_string(c.in));
        load(R"([{"id": "a", "m": [)" + target(c.range) + "]}]");
        applier.setValue(instrument.registry, values, 0, c.in);
        EXPECT_NEAR(own(), c.out, 1e-6f);
        EXPECT_FLOAT_EQ(values[0], c.in);
    }
    load(R"([{"id": "a", "m": [)" + target(R"("x1": 0.2, "x2": 0.8)") + "]}]");
    module->setParameter(kOwn, 0.25f);
    EXPECT_NEAR(applier.getValue(instrument.registry, values, 0), 0.35f, 1e-6f);
    applier.refreshAllValues(instrument.registry, values);
    EXPECT_NEAR(values[0], 0.35f, 1e-6f);
    // A ranged parameter shows the module value: the current one as the module holds it (not
    // mapped a second time), an engine value after its mapping.
    load(R"([{"id": "a", "m": [)" + target(R"("h": 0.8)") + "]}]");
    applier.setValue(instrument.registry, values, 0, 0.5f);
    EXPECT_NEAR(own(), 0.4f, 1e-6f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, -1.0f), module->getParameterDisplay(kOwn, 0.4f));
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, 0.5f), module->getParameterDisplay(kOwn, 0.4f));
    EXPECT_NE(module->getParameterDisplay(kOwn, 0.4f), module->getParameterDisplay(kOwn, 0.32f));
    // A parameter over several modules is shown by the first one present when the first it
    // names is missing.
    load(R"([{"id": "a", "m": {"t": ["absent", "M"], "p": )" + std::to_string(kOwn) + "}}]");
    applier.setValue(instrument.registry, values, 0, 0.25f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, -1.0f), module->getParameterDisplay(kOwn, 0.25f));
    // Out-of-range indices are ignored.
    applier.setValue(instrument.registry, values, 5, 1.0f);
    applier.setValue(instrument.registry, values, -1, 1.0f);
}

TEST_F(ParameterApplyTest, LinkFieldsAreSetReadAndShown) {
    struct Case {
        int32_t field;
        float v;
        std::string display;
    };
    const Case cases[] = {
        // The enable switch is on above 0.5: 0.5 itself disables the link.
        {0, 0.49f, "OFF"}, {0, 0.5f, "OFF"}, {0, 0.6f, "ON"}, {3, 0.42f, "42 %"}, {6, 0.3f, "30 %"}, {9, 0.3f, "??"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        load(R"([{"id": "a", "m": [{"t": "L", "ml": 1, "p": )" + std::to_string(c.field) + "}]}]");
        EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, c.v), c.display);
    }
    load(R"([{"id": "mode", "m": [{"t": "L", "ml": 1, "p": 4}]}, {"id": "shape", "m": [{"t": "L", "ml": 1, "p": 5}]},
             {"id": "on", "m": [{"t": "L", "ml": 0, "p": 0}]}, {"id": "far", "m": [{"t": "L", "ml": 2, "p": 3, "l": 0.2, "h": 0.6}]},
             {"id": "amt", "m": [{"t": "L", "ml": 1, "p": 3}]}])");
    applier.setValue(instrument.registry, values, 0, 0.5f);
    EXPECT_EQ(modulator->links.getLinkMappingMode(1), 3u);
    EXPECT_NEAR(applier.getValue(instrument.registry, values, 0), 0.6f, 1e-6f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, 0.5f),
              Halvern::ModulationLinkModel::getMappingModeName(3));
    applier.setValue(instrument.registry, values, 1, 0.5f);
    EXPECT_EQ(modulator->links.getLinkShape(1), 7);
    applier.setValue(instrument.registry, values, 2, 0.6f);
    EXPECT_TRUE(modulator->links.isLinkEnabled(0));
    applier.setValue(instrument.registry, values, 2, 0.5f);
    EXPECT_FALSE(modulator->links.isLinkEnabled(0));
    // A link that does not exist changes nothing and reads back 0, reverse-mapped.
    applier.setValue(instrument.registry, values, 3, 1.0f);
    EXPECT_NEAR(applier.getValue(instrument.registry, values, 3), 0.0f, 1e-6f);
    applier.setValue(instrument.registry, values, 4, 0.7f);
    EXPECT_FLOAT_EQ(modulator->links.getLinkAmount(1), 0.7f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 4, -1.0f), "70 %");
    // Typed text for a link field is read as a whole percentage: "70 %" reads back as shown,
    // a text without digits ("ON", a mapping mode's name) as 0.
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 4, "70 %"), 0.7f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 2, "100"), 1.0f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 2, "ON"), 0.0f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 0, Halvern::ModulationLinkModel::getMappingModeName(3)), 0.0f);
    // Defaults of link fields; a link target on a module without links sets nothing.
    EXPECT_FLOAT_EQ(applier.getDefault(instrument.registry, 2), 1.0f);
    load(R"([{"id": "x", "m": [{"t": "M", "ml": 0, "p": 1}]}])");
    applier.setValue(instrument.registry, values, 0, 0.0f);
    EXPECT_FLOAT_EQ(applier.getValue(instrument.registry, values, 0), 0.0f);
}

TEST_F(ParameterApplyTest, LinkedReappliedAndRelations) {
    load(R"({"p": [{"id": "both", "M": ["a", "b"]},
                   {"id": "a", "n": "Alpha", "m": [)" + target("") + R"(]},
                   {"id": "b", "m": [)" + target(R"("l": 1, "h": 0)", kOwn + 1) + R"(]},
                   {"id": "c", "pa": [4], "m": [)" + target("") + R"(]},
                   {"id": "d", "pa": [3], "m": [)" + target("", kOwn + 1) + R"(]}],
             "pr": [{"src": "a", "dst": "b", "mode": 2, "delay": 3}]})");
    applier.setValue(instrument.registry, values, 0, 0.3f);
    EXPECT_TRUE(definition.relationsWait());
    EXPECT_EQ(definition.relation(2).mode, 2);
    EXPECT_EQ(definition.relation(2).delay, 3);
    EXPECT_FLOAT_EQ(own(0), 0.3f);
    EXPECT_FLOAT_EQ(own(1), 0.7f);
    EXPECT_FLOAT_EQ(applier.getValue(instrument.registry, values, 0), values[1]);
    EXPECT_EQ(applier.getResolvedName(instrument.registry, 0), "Alpha");
    EXPECT_EQ(applier.getResolvedName(instrument.registry, 2), "Own 1");
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, -1.0f),
              applier.getDisplayText(instrument.registry, values, 1, -1.0f));
    applier.clearPendingRelations();
    EXPECT_FALSE(definition.relationsWait());
    EXPECT_EQ(definition.relation(2).mode, 0);

    // "pa": c re-applies d with its stored value; d lists c, which is applied again once with
    // the value stored before the outer call.
    values[3] = 0.1f;
    values[4] = 0.9f;
    applier.setValue(instrument.registry, values, 3, 0.6f);
    EXPECT_FLOAT_EQ(own(1), 0.9f);
    EXPECT_FLOAT_EQ(own(0), 0.1f); // the nested call applied c's old value last
    EXPECT_FLOAT_EQ(values[3], 0.6f);
}

TEST_F(ParameterApplyTest, SwitchTriggersDisplayTextsAndParsing) {
    load(R"([{"id": "s", "fl": 1, "tr": true, "st": 7, "sd0": "Off", "sd1": "On", "m": [)" + target("") + R"(]},
             {"id": "bare", "fl": 1, "sd0": "Off", "sd1": "On"},
             {"id": "pct"},
             {"id": "mapped", "u": "!", "m": [)" + target(R"("l": 0.5, "h": 1)") + R"(]}])");
    EXPECT_EQ(applier.getNumSteps(instrument.registry, 0), 2);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, 0.6f), "On");
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, 0.4f), "Off");
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 1, 0.6f), "");

    applier.setValue(instrument.registry, values, 0, 1.0f);
    EXPECT_TRUE(definition.isTriggered(0));
    EXPECT_FALSE(definition.reported(0));
    applier.processTriggers();
    EXPECT_FALSE(definition.isTriggered(0));
    EXPECT_TRUE(definition.reported(0)); // the engine's idle sets it back to 0 towards the host
    std::vector<int32_t> reported;
    applier.takeReported([&](int32_t i) { reported.push_back(i); });
    EXPECT_EQ(reported, std::vector<int32_t>{0});
    EXPECT_FALSE(definition.reported(0));
    EXPECT_FLOAT_EQ(values[0], 1.0f);

    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 2, "75"), 0.75f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 2, "150"), 1.0f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 2, "abc"), 0.0f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 9, "50"), 0.5f);

    // Current value of a mapped target: read from the module and shown as the module holds it
    // (it is a module value already: passing it through the range again showed 75 % for 50 %).
    module->setParameter(kOwn, 0.5f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 3, -1.0f),
              module->getParameterDisplay(kOwn, 0.5f) + "!");
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 3, 0.0f),
              module->getParameterDisplay(kOwn, 0.5f) + "!");
    EXPECT_FLOAT_EQ(applier.getDefault(instrument.registry, 3), module->getParameterDefault(kOwn));
}

// A parameter of three steps ("st") counts its steps for the editor, but a value is applied,
// shown and stored as given, through the main-thread path and through a snapshot alike: the
// module decides what a value between its steps means.
TEST_F(ParameterApplyTest, SteppedValuesAreAppliedAndShownAsGiven) {
    load(R"([{"id": "type", "st": 3, "m": [)" + target("") + R"(]}])");
    EXPECT_EQ(applier.getNumSteps(instrument.registry, 0), 3);
    const std::unique_ptr<Dvk::ParameterTargetSnapshot> snapshot = applier.buildSnapshot(instrument.registry);
    // The grid a state restore compares saved values on.
    ASSERT_EQ(snapshot->hostStepsOf(0), 3);
    EXPECT_FLOAT_EQ(ParameterApplier::nearestStep(0.7f, 0), 0.7f);
    EXPECT_FLOAT_EQ(ParameterApplier::nearestStep(0.5f, 2), 1.0f);
    EXPECT_FLOAT_EQ(ParameterApplier::nearestStep(0.49f, 2), 0.0f);
    EXPECT_FLOAT_EQ(ParameterApplier::nearestStep(0.3f, 3), 0.5f);
    EXPECT_FLOAT_EQ(ParameterApplier::nearestStep(1.5f, 3), 1.0f);
    for (float v : {0.0f, 0.25f, 0.334f, 0.5f, 0.667f, 1.0f}) {
        SCOPED_TRACE(v);
        applier.setValue(instrument.registry, values, 0, v);
        EXPECT_FLOAT_EQ(own(), v);
        EXPECT_FLOAT_EQ(values[0], v);
        module->setParameter(kOwn, 0.9f);
        applier.setValue(snapshot.get(), values, 0, v);
        EXPECT_FLOAT_EQ(own(), v);
        const std::string shown = module->getParameterDisplay(kOwn, v);
        EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, v), shown);
        EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, -1.0f), shown);
        // The module reads its own text back; the value is that reading, mapped back.
        EXPECT_NEAR(applier.parseText(instrument.registry, 0, shown), v, 0.01f);
    }
}

// Typed text goes through the first target's module and back through the target's range; a
// parameter whose module is missing reads the text as a percentage.
TEST_F(ParameterApplyTest, TypedTextIsTheModulesReadingMappedBack) {
    load(R"([{"id": "half", "m": [)" + target(R"("l": 0, "h": 0.5)") + R"(]}, {"id": "gone", "m": [{"t": "absent", "p": 3}]},
             {"id": "follow", "M": ["half"]}])");
    const std::string quarter = module->getParameterDisplay(kOwn, 0.25f);
    EXPECT_NEAR(applier.parseText(instrument.registry, 0, quarter), 0.5f, 0.01f);
    EXPECT_NEAR(applier.parseText(instrument.registry, 2, quarter), 0.5f, 0.01f); // through its link
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 1, "40"), 0.4f);
    EXPECT_FLOAT_EQ(applier.parseText(instrument.registry, 1, "fast"), 0.0f);
}

TEST_F(ParameterApplyTest, ForgottenAndRemovedModulesAreNotUsed) {
    load(R"([{"id": "a", "m": [)" + target("") + "]}]");
    applier.forgetModule(module.get());
    module.reset(); // leaves the registry
    applier.setValue(instrument.registry, values, 0, 0.5f);
    EXPECT_FLOAT_EQ(applier.getValue(instrument.registry, values, 0), 0.0f);
    EXPECT_EQ(applier.getDisplayText(instrument.registry, values, 0, 0.5f), "");
    EXPECT_EQ(applier.getNumSteps(instrument.registry, 0), -1);
}

class RecordingActions : public Dvk::RelationActions {
public:
    void refreshParameter(int32_t i) override { log.push_back("refresh " + std::to_string(i)); }
    void notifyHostParameter(int32_t i) override { log.push_back("notify " + std::to_string(i)); }
    void beginEndEditTowardsHost(int32_t i) override { log.push_back("edit " + std::to_string(i)); }
    void requestDisplayUpdate() override { log.push_back("display"); }
    std::vector<std::string> log;
};

TEST_F(ParameterApplyTest, RelationsActAfterTheirDelayAndIdleTakesSignals) {
    load(R"({"p": [{"id": "a", "m": [)" + target("") + R"(]}, {"id": "b"}, {"id": "c"}],
             "pr": [{"src": "a", "dst": "b", "mode": 258, "delay": 2},
                    {"src": "a", "dst": "c", "mode": 3, "endEdit": true}]})");
    RecordingActions actions;
    applier.setValue(instrument.registry, values, 0, 0.5f);
    applier.processRelations(actions);
    applier.processRelations(actions);
    EXPECT_TRUE(actions.log.empty());
    applier.processRelations(actions);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"refresh 1", "notify 1", "display"}));
    applier.processRelations(actions);
    EXPECT_EQ(actions.log.size(), 3u);

    applier.beginEdit(instrument.registry, 0);
    applier.endEdit(instrument.registry, 0);
    applier.processRelations(actions);
    EXPECT_EQ(actions.log.back(), "edit 2");

    std::vector<int32_t> changed;
    applier.takeChanged([&](int32_t i) { changed.push_back(i); });
    EXPECT_EQ(changed, std::vector<int32_t>{0});
    applier.takeChanged([&](int32_t i) { changed.push_back(i); });
    EXPECT_EQ(changed.size(), 1u);
}

// Binding the targets after a preset read starts the pending flags again and keeps the bits: a
// change from before the read is reported with the next change.
TEST_F(ParameterApplyTest, BindingClearsThePendingFlagsOnly) {
    load(R"([{"id": "a", "m": [)" + target("") + R"(]}, {"id": "b", "m": [)" + target("", kOwn + 1) + R"(]}])");
    applier.setValue(instrument.registry, values, 0, 0.5f);
    applier.bindTargets(instrument.registry);
    std::vector<int32_t> changed;
    applier.takeChanged([&](int32_t i) { changed.push_back(i); });
    EXPECT_TRUE(changed.empty());
    applier.setValue(instrument.registry, values, 1, 0.5f);
    applier.takeChanged([&](int32_t i) { changed.push_back(i); });
    EXPECT_EQ(changed, (std::vector<int32_t>{0, 1}));
}

} // namespace

} // namespace ZORV_TEST_FILE
