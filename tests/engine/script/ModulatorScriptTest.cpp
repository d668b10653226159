// Modulators as scripts see them: outputs and links, on top of the module face.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/script/ModuleScriptApi.h"
#include "engine/script/ModulatorScriptApi.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/engine/script/ScriptCaseTable.h"
#include "tests/engine/script/ScriptTestSupport.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using ScriptTest::expectScriptCases;
using namespace zorv::test;

// A modulator with built-in output names "Out<n>" and custom names.
class NamedModulator : public TestModulator {
public:
    using TestModulator::TestModulator;
    // With this on, a custom name wins where one is set and the default name fills the gaps. The
    // plain TestModulator serves as the contrast: its output name reads as empty.
    bool usesCustomOutputNames() const override { return true; }
    std::string getDefaultOutputName(int32_t output) const override { return "Out" + std::to_string(output); }
};

// Holds two modulators and a link target on an instrument double, with the modulators published to
// script as `mod` and `named`. Links run from `mod` to "Target" by unique id, so the target has to
// exist although script never gets it as a global.
class ModulatorScriptTest : public ScriptTest::ScriptFixture {
protected:
    void SetUp() override {
        ScriptFixture::SetUp();
        instrument.makePrimary();
        Dvk::registerModulatorScriptApi(ctx);
        Dvk::registerModuleScriptApi(ctx, nullptr);
        // Every module is started and given voices before the scripts run, the target included.
        for (Dvk::DvkPlugin* m : modules()) {
            m->start();
            m->setProcessingLevelRaw(1);
            m->rebuildVoices(false, true);
        }
        // Output 1 is left blank and outputs from 3 on have no entry, so both ways of falling back
        // to the default name can be tested.
        named->setCustomOutputNames({"Speed", "", "Depth"});
        rangeEvent = instrument.modulatorEvents.linkRangeChanged.subscribe(
            [this](Dvk::DvkModulator* source, int32_t index) { rangeEvents.push_back({source, index}); });
        setGlobal("mod", modulator.get());
        setGlobal("named", named.get());
    }
    // Links go first, while their target is still running. The script objects are cut off before
    // the context is torn down, and the modules themselves are freed later with the fixture's
    // members.
    void TearDown() override {
        modulator->removeAllLinks();
        for (Dvk::DvkPlugin* m : modules()) {
            Dvk::ScriptObjectRegistry::invalidateNativeObject(ctx, m);
            m->stop();
        }
        ScriptFixture::TearDown();
    }
    // Shared by SetUp and TearDown, so that each module started is also stopped and invalidated.
    std::vector<Dvk::DvkPlugin*> modules() const { return {modulator.get(), named.get(), target.get()}; }
    void setGlobal(const char* name, const Dvk::DvkPlugin* object) {
        Dvk::pushModuleScriptObject(ctx, object);
        duk_put_global_string(ctx, name);
    }

    ScopedMainThread mainThread;
    // Must stay above the modules: their initializers take its address, and members are destroyed
    // in reverse order, so the modules go before it.
    LinkInstrument instrument;
    std::unique_ptr<TestModulator> modulator = std::make_unique<TestModulator>(&instrument, "Lfo");
    std::unique_ptr<NamedModulator> named = std::make_unique<NamedModulator>(&instrument, "Named");
    std::unique_ptr<TestModule> target = std::make_unique<TestModule>(&instrument, "Target", testInfo("@TestShared"));
    Halvern::ScopedCallbackID rangeEvent;
    std::vector<std::pair<Dvk::DvkModulator*, int32_t>> rangeEvents;
};

TEST_F(ModulatorScriptTest, LinksAreCreatedReadChangedAndRemoved) {
    // The rows form one sequence. createLink returns 1 and then 2, matching the link count and not
    // the index, which starts at 0; an unknown target gives -1. After removeLink(1) the link with
    // parameter 3 remains at index 0. The setLinkRange row moves the minimum to 0.2, above the
    // previous maximum of 0.1, so both ends have to be set together. It prints with toFixed
    // because 0.2 and 0.8 have no exact float form, unlike 0.25, 0.5 and 0.75.
    expectScriptCases(ctx, {
        {"mod.numLinks", "0"},
        {"mod.createLink(0, 'Target', 3)", "1"},
        {"mod.createLink(0, 'Nobody', 3)", "-1"},
        {"mod.createLink(0, 'Target', 4)", "2"},
        {"[mod.numLinks, mod.getLinkTarget(0), mod.getLinkTargetParameter(0), mod.getLinkSource(0)].join()",
         "2,Target,3,0"},
        {"(mod.enableLink(0, false), mod.isLinkEnabled(0))", "false"},
        {"(mod.setLinkAmount(0, 0.5), mod.getLinkAmount(0))", "0.5"},
        {"(mod.setLinkMin(1, 0.25), mod.setLinkMax(1, 0.75), mod.getLinkMin(1) + ' ' + mod.getLinkMax(1))",
         "0.25 0.75"},
        {"(mod.setLinkMax(0, 0.1), mod.setLinkRange(0, 0.2, 0.8), "
         "mod.getLinkMin(0).toFixed(3) + ' ' + mod.getLinkMax(0).toFixed(3))", "0.200 0.800"},
        {"(mod.removeLink(1), mod.numLinks + ' ' + mod.getLinkTargetParameter(0))", "1 3"},
        {"mod.numLinks = 3", "TypeError: Property does not have getter or setter."},
    });
    // Four calls above changed bounds, yet there is one event, for link 0. The separate minimum
    // and maximum setters on link 1 raised none.
    ASSERT_EQ(rangeEvents.size(), 1u);
    EXPECT_EQ(rangeEvents[0].first, modulator.get());
    EXPECT_EQ(rangeEvents[0].second, 0);
    // A link whose "x" flag is off is not removed.
    modulator->getLinks().setLinkX(0, false);
    // The refusal is silent: the script sees no error and the count stays at 1.
    expectScriptCases(ctx, {{"(mod.removeLink(0), mod.numLinks)", "1"}});
}

TEST_F(ModulatorScriptTest, BadIndicesAndArguments) {
    // With a single link, index 0 is the only valid one and 1 is the first beyond the end.
    eval("mod.createLink(0, 'Target', 3)");
    const std::string outOfRange = "RangeError: Link index out of range";
    expectScriptCases(ctx, {
        {"mod.getLinkAmount(1)", outOfRange},
        {"mod.getLinkTarget(-1)", outOfRange},
        {"mod.enableLink(5, true)", outOfRange},
        {"mod.setLinkRange(1, 0, 1)", outOfRange},
        {"mod.removeLink(1)", outOfRange},
        {"mod.enableLink(0, 1)", "TypeError: Argument 1: expected bool, got number"},
        {"mod.createLink(0, 5, 3)", "TypeError: Argument 1: expected std::string, got number"},
        {"mod.setLinkAmount(0)", "TypeError: Argument 1: expected float, got undefined"},
        {"mod.getLinkAmount.call({}, 0)", "ReferenceError: Invalid native object for 'this'"},
        {"mod.numLinks", "1"},
    });
    // The setLinkRange call with a bad index must fail before it reports a range change.
    EXPECT_TRUE(rangeEvents.empty());
}

TEST_F(ModulatorScriptTest, OutputsAndTheirNames) {
    // Output 1 has a blank custom name and output 7 has none, so they read "Out1" and "Out7". The
    // brackets around the plain modulator's name make an empty result visible.
    expectScriptCases(ctx, {
        {"mod.getModulatorOutput(0)", "0"},
        {"[named.getOutputName(0), named.getOutputName(1), named.getOutputName(2), named.getOutputName(7)].join()",
         "Speed,Out1,Depth,Out7"},
        {"'[' + mod.getOutputName(0) + ']'", "[]"},
        {"named.getModulatorOutput('0')", "TypeError: Argument 0: expected int32_t, got string"},
    });
}

} // namespace

} // namespace ZORV_TEST_FILE
