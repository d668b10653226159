// The panel-preset control: the preset list of its target, the "Preset" texts, applying on the
// main thread (at once there, handed over from other threads), unresolved and removed targets.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "engine/model/PanelPresets.h"
#include "engine/modules/utilities/PanelPresetControl.h"
#include "engine/project/FileSystem.h"
#include "tests/engine/model/ModulatorTestDoubles.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using Dvk::Util::DvkPanelPresetControl;
using namespace zorv::test;
using Control = DvkPanelPresetControl;

// The pack pointer is only borrowed: whoever sets it keeps the FileSystem alive for as long as the
// project may be asked for it.
class PackProject : public FakeProject {
public:
    Dvk::FileSystem* pack = nullptr;
    Dvk::FileSystem* getMainPackFileSystem() override { return pack; }
};

// A load is seen here through suspendProcessing(): each call counts as one load and records
// whether it ran on the main thread. The host itself offers no pack; that comes from PackProject.
class CountingHost : public Dvk::PanelPresetHost {
public:
    int32_t loads = 0;
    std::vector<bool> onMainThread;
    bool wantsPanelPresetNotifications() const override { return false; }
    bool hasScriptListeners() const override { return false; }
    void callScriptFunction(const std::string&, const std::vector<std::string>&) override {}
    void suspendProcessing() override {
        ++loads;
        onMainThread.push_back(Halvern::isMainThread());
    }
    void resumeProcessing() override {}
    Dvk::FileSystem* getMainPackFileSystem() override { return nullptr; }
};

class PresetInstrument : public FakeInstrument {
public:
    PackProject packProject;
    CountingHost host;
    Dvk::ProjectServices* getProject() noexcept override { return &packProject; }
    Dvk::PanelPresetHost* getPanelPresetHost() noexcept override { return &host; }
};

// The member order matters. The main-thread scope is built first and destroyed last, and the
// control is destroyed before its target, the target before the instrument and the instrument
// before the pack it points to.
struct PanelPresetControlTest : ::testing::Test {
    ScopedMainThread mainThread;
    TempFolder folder;
    std::unique_ptr<Dvk::FileSystem> pack;
    PresetInstrument instrument;
    TestModulator target{&instrument, "Target"};
    std::unique_ptr<Control> control = std::make_unique<Control>(&instrument, "Presets");

    void SetUp() override {
        target.start();
        // Three presets; each sets the target's "Mod amount" to its own value.
        const char* names[] = {"A First", "B Second", "C Third"};
        // The target writes its own preset files: for i = 0, 1, 2 the amount is 0.1, 0.2, 0.3 when
        // the state is saved, so the amount read back later tells which preset was applied.
        for (int i = 0; i < 3; ++i) {
            target.setParameter(Dvk::DvkModulator::kModAmount, 0.1f * static_cast<float>(i + 1));
            picojson::value state;
            target.getState(state);
            // Without the uid the file holds settings only, not the identity of the module that
            // wrote them.
            state.get<picojson::object>().erase("uid");
            folder.write(std::string("data/panelPresets/@TestMod/") + names[i] + ".json", state.serialize());
        }
        // Back to 0, a value none of the presets holds, so that 0 later means nothing was applied.
        target.setParameter(Dvk::DvkModulator::kModAmount, 0.0f);
        // Opened after the files are written, and handed to the project before the control starts.
        pack = Dvk::FileSystem::open(folder.file("data"));
        instrument.packProject.pack = pack.get();
        control->start();
        control->rebuildVoices(false, true);
    }
    void TearDown() override {
        // A test may already have stopped and released the control.
        if (control)
            control->stop();
        target.stop();
    }
    // Lays the members of the JSON object over the control's current state, so a test names only
    // what it changes, and then restores the result.
    void load(const std::string& json) {
        picojson::value state;
        control->getState(state);
        picojson::value extra;
        std::string error;
        ASSERT_TRUE(Halvern::parseJson(json, extra, error));
        for (const auto& [key, member] : extra.get<picojson::object>())
            state.get<picojson::object>()[key] = member;
        ASSERT_TRUE(control->setState(state));
        // setState() alone leaves the target unresolved; it is found in these passes that follow
        // it.
        control->syncModulatedValues(false);
        control->syncModulatedValues(true);
    }
    // Looks at a freshly written state: a control without a resolved target leaves the member out
    // altogether.
    bool savesTarget() {
        picojson::value state;
        control->getState(state);
        return state.get<picojson::object>().count("targetPlugin") != 0;
    }
    float level() const { return target.getParameter(Dvk::DvkModulator::kModAmount); }
};

TEST_F(PanelPresetControlTest, IdentityAndUnresolvedControl) {
    EXPECT_EQ(control->getTypeId(), "lppres");
    EXPECT_EQ(control->getDisplayName(), "Panel Preset");
    EXPECT_EQ(control->getNumParameters(), 4);
    EXPECT_EQ(control->getParameterName(Control::kPreset), "Preset");
    EXPECT_EQ(control->getParameterDisplay(Control::kPreset, 0.5f), "");
    control->setParameter(Control::kPreset, 0.75f);  // no target: the value is only stored
    EXPECT_EQ(control->getParameter(Control::kPreset), 0.75f);
    EXPECT_EQ(instrument.host.loads, 0);
    EXPECT_FALSE(savesTarget());
}

TEST_F(PanelPresetControlTest, ChoosesAmongTheTargetsPresets) {
    load(R"({"targetPlugin": "Target"})");
    ASSERT_EQ(control->getTarget(), &target);
    EXPECT_EQ(control->getPresetNames(), (std::vector<std::string>{"A First", "B Second", "C Third"}));
    EXPECT_TRUE(savesTarget());
    struct Case {
        float value;
        const char* name;
    };
    // The results agree with rounding value * 2 to the nearest index, halves upwards: 0.25 gives
    // 0.5 and so index 1, 0.75 gives 1.5 and so index 2. Values outside 0..1 take the first or
    // last preset.
    for (const Case& c : {Case{0.0f, "A First"}, Case{0.25f, "B Second"}, Case{0.75f, "C Third"},
                          Case{1.0f, "C Third"}, Case{1.5f, "C Third"}, Case{-1.0f, "A First"}}) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(control->getParameterDisplay(Control::kPreset, c.value), c.name);
    }
    // On the main thread a change applies at once.
    control->setParameter(Control::kPreset, 0.25f);
    // 0.25 selects "B Second", whose file holds 0.2. No queue is drained before this check.
    EXPECT_FLOAT_EQ(level(), 0.2f);
    EXPECT_EQ(instrument.host.loads, 1);
}

TEST_F(PanelPresetControlTest, AutomationFromAnotherThreadAppliesOnTheMainThread) {
    load(R"({"targetPlugin": "Target"})");
    std::thread([&] {
        // The counter lives on the worker, around the call alone: handing the change over must not
        // allocate on the calling thread.
        ScopedAllocationCounter counter;
        control->setParameter(Control::kPreset, 1.0f);
        EXPECT_EQ(counter.count(), 0u);
    }).join();
    // The parameter value is stored at once, but the target keeps its 0 until this thread drains
    // the queue; then the third preset brings 0.3.
    EXPECT_EQ(control->getParameter(Control::kPreset), 1.0f);
    EXPECT_EQ(level(), 0.0f);
    instrument.instance->toMain.drain();
    EXPECT_FLOAT_EQ(level(), 0.3f);
    EXPECT_EQ(instrument.host.onMainThread, (std::vector<bool>{true}));

    // Work queued for a control removed meanwhile never touches it.
    std::thread([&] { control->setParameter(Control::kPreset, 0.0f); }).join();
    // The control goes while its work is still queued, so the entry has to notice that when it is
    // run.
    control->stop();
    control.reset();
    instrument.instance->toMain.drain();
    // The first preset would have set 0.1; the 0.3 of the earlier load is still there.
    EXPECT_FLOAT_EQ(level(), 0.3f);
}

TEST_F(PanelPresetControlTest, AChangeWithoutATargetHandsNothingOn) {
    // Automation while the target is still unresolved (a state just read) is only stored: the
    // target that resolves before the main thread drains does not receive it.
    picojson::value state;
    // load() does not fit here, as its sync passes would resolve the target: the change has to
    // fall between setState() and those passes.
    control->getState(state);
    state.get<picojson::object>()["targetPlugin"] = picojson::value("Target");
    ASSERT_TRUE(control->setState(state));
    std::thread([&] { control->setParameter(Control::kPreset, 1.0f); }).join();
    control->syncModulatedValues(false);
    control->syncModulatedValues(true);
    ASSERT_EQ(control->getTarget(), &target);
    // A queued change would now reach the resolved target, so no load and a level of 0 show that
    // nothing was queued.
    instrument.instance->toMain.drain();
    EXPECT_EQ(instrument.host.loads, 0);
    EXPECT_EQ(level(), 0.0f);
    EXPECT_EQ(control->getParameter(Control::kPreset), 1.0f);
}

TEST_F(PanelPresetControlTest, RenamesAreFollowedAndRemovalOrAMissingTargetClears) {
    load(R"({"targetPlugin": "Target"})");
    // The events are raised by hand with the old and the new uid. The removal below uses the new
    // one, which matches only if the rename was followed.
    instrument.moduleEvents.moduleUidChanged.raise("Target", "Renamed");
    EXPECT_EQ(control->getTargetUid(), "Renamed");
    instrument.moduleEvents.moduleRemoved.raise("Renamed");
    EXPECT_EQ(control->getTarget(), nullptr);
    EXPECT_EQ(control->getParameterDisplay(Control::kPreset, 0.5f), "");
    EXPECT_FALSE(savesTarget());

    load(R"({"targetPlugin": "Nowhere"})");
    // A uid that no module has is dropped, not kept for a later attempt.
    EXPECT_EQ(control->getTargetUid(), "");
    EXPECT_FALSE(savesTarget());
}

TEST_F(PanelPresetControlTest, OnePresetIsShownForEveryValue) {
    TempFolder single;
    // Only the file name matters for the text, so an empty object is enough.
    single.write("data/panelPresets/@TestMod/Only.json", "{}");
    std::unique_ptr<Dvk::FileSystem> onlyPack = Dvk::FileSystem::open(single.file("data"));
    // Swapped before load(), so the names are read from this pack.
    instrument.packProject.pack = onlyPack.get();
    load(R"({"targetPlugin": "Target"})");
    for (float v : {0.0f, 0.4f, 1.0f})
        EXPECT_EQ(control->getParameterDisplay(Control::kPreset, v), "Only");
    // onlyPack is destroyed when the test body ends, before TearDown() stops the control, so the
    // project must not keep pointing to it.
    instrument.packProject.pack = pack.get();
}

} // namespace

} // namespace ZORV_TEST_FILE
