/*
 * Lets a module be built, rendered, saved and loaded without a host or a real instrument.
 * FakeInstrument owns the instance, event hub, registry and project and hands out their addresses;
 * most getters just read a public field, so a test sets the input by assigning the field and
 * afterwards reads what was recorded. TestModule passes through the same templates as product
 * modules, because the ModuleKindFactory specialization at the end leads them to testFactory. The
 * instrument is passed around as a plain pointer and has to outlive the modules and layers built
 * on it.
 */
#pragma once
// Test doubles for the module model: a plug-in instance with a hand-driven timer, a project, an
// instrument, a layer and a script context that record what modules ask of them, and a small
// module kind (TestModule, with TestVoice) that is registered with a factory of its own in the
// tests only, never in the product's registry.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkPlugin.h"
#include "engine/model/InstrumentServices.h"
#include "engine/model/ModuleEvents.h"
#include "engine/model/ModuleRack.h"
#include "framework/core/EventHub.h"
#include "framework/core/MainTimer.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/UiThreadRunner.h"
#include "framework/core/VoiceManager.h"

namespace zorv::test {

// Hands out the addresses of its own members, so it has to stay in place while anything uses them;
// FakeInstrument keeps it on the heap.
class FakeInstance : public Halvern::IPluginInstance {
public:
    // The timer's clock. It stands still until a test assigns it, so adding 50 ms here is how 50
    // ms pass.
    Halvern::MainTimer::TimePoint time{std::chrono::seconds(1000)};
    // The clock callback captures `this` and reads `time` at each call, so a copied or moved
    // instance would leave the timer reading the old one.
    Halvern::MainTimer timer{100, [this] { return time; }};
    Halvern::UiThreadRunner runner{nullptr};  // drained by hand (runAllNow)
    // Nothing in this class empties the two queues; messages stay until a test or another user
    // takes them out.
    MainQueue toMain;
    AudioQueue toAudio;
    // Must not be zero, since the inverse is computed from it: 120 gives 1/120.
    float tempo = 120.0f;
    // Independent of `tempo`: a test that assigns a new tempo also sets this flag to report the
    // change, and clears it again for the following blocks.
    bool changed = false;

    Halvern::MainTimer* getMainTimer() override { return &timer; }
    Halvern::UiThreadRunner* getUiThreadRunner() override { return &runner; }
    MainQueue* getToMainThreadQueue() override { return &toMain; }
    AudioQueue* getToAudioThreadQueue() override { return &toAudio; }
    // The sample period follows from this at each call, so the two cannot disagree; it must not be
    // zero.
    float sampleRate = 48000.0f;

    float getSampleRate() const override { return sampleRate; }
    float getSamplePeriod() const override { return 1.0f / sampleRate; }
    float getTempo() const override { return tempo; }
    float getInverseTempo() const override { return 1.0f / tempo; }
    bool tempoChanged() const override { return changed; }
    // No configuration exists here, so callers get null and have to cope with it.
    Halvern::Configuration* getConfiguration() override { return nullptr; }
    bool offline = false;
    bool isOfflineRender() const override { return offline; }
};

// Settings are plain fields read at each call, so a change takes effect at the next query, even in
// the middle of a test.
class FakeProject : public Dvk::ProjectServices {
public:
    FakeProject();

    // Must not be zero: the inverse is derived from it at each call, 32 giving 0.03125.
    int32_t controlBlockSize = 32;
    int32_t maxPolyphony = 4;
    int32_t maxLinuxPolyphony = 4;
    // Differs from 1 by default, so code that leaves the scaling out gives a visibly different
    // voice count.
    int32_t polyphonyScaling = 2;
    float panCompensation = 1.0f;
    int32_t noteOffset = -1;
    // The default time divisions are the short list inside this same object, so one change here
    // reaches both getters.
    Dvk::ProjectTempoSyncDivisionsManagers divisions;
    // Keyed by module type id. getOverrideSettings hands out pointers into this map, so an entry
    // must stay while a caller holds one; adding others does not move it.
    std::map<std::string, picojson::value> overrides;
    // The packs as sample contents (the data pack first); none by default.
    std::vector<Dvk::SampleFileContent*> contents;

    int32_t getControlBlockSize() const noexcept override { return controlBlockSize; }
    float getInverseControlBlockSize() const noexcept override { return 1.0f / static_cast<float>(controlBlockSize); }
    int32_t getMaxPolyphony() const noexcept override { return maxPolyphony; }
    int32_t getMaxLinuxPolyphony() const noexcept override { return maxLinuxPolyphony; }
    int32_t getVoiceManagerPolyphonyScaling() const noexcept override { return polyphonyScaling; }
    float getPanCenterGainCompensation() const noexcept override { return panCompensation; }
    int32_t getMidiNoteDisplayOffset() const noexcept override { return noteOffset; }
    const Dvk::TempoSyncDivisionsManager& getDefaultTimeDivisions() const noexcept override { return divisions.shortList; }
    const picojson::value* getOverrideSettings(const std::string& typeId) const override;
    bool flipTempoSyncTimes() const override { return false; }
    bool flipTempoSyncDelays() const override { return false; }
    const Dvk::ProjectTempoSyncDivisionsManagers& tempoSyncDivisions() const override { return divisions; }
    // A reference to the list itself, so packs added later are seen at once. The pointers are not
    // owned: the test keeps the contents alive.
    const std::vector<Dvk::SampleFileContent*>& getSampleContents() const override { return contents; }
};

// Keeps the texts in call order and runs none of them, so a script has no effect on the modules.
class FakeScriptContext : public Dvk::ModuleScriptContext {
public:
    std::vector<std::string> evaluated;
    // For comparing addresses only: a module may already be destroyed when the test looks, so
    // these are not to be dereferenced.
    std::vector<Dvk::DvkPlugin*> forgotten;
    void evaluate(const std::string& text) override { evaluated.push_back(text); }
    void forgetModule(Dvk::DvkPlugin* module) override { forgotten.push_back(module); }
};

// Apart from the script context and the registered modules, it owns what it hands out. Calls that
// would copy a module return null, so those paths need another double.
class FakeInstrument : public Dvk::InstrumentServices {
public:
    // With `withInstance`, the hub has a plug-in instance (tempo, main-thread runner).
    explicit FakeInstrument(bool withInstance = true);
    ~FakeInstrument() override;

    // Null when the constructor is told to do without one; the hub then has no instance either.
    std::unique_ptr<FakeInstance> instance;
    // Has to stay declared after `instance`: it is built from that pointer and, members going in
    // reverse order, is destroyed before the instance.
    std::unique_ptr<Halvern::LocalEvents> events;
    Dvk::ModuleEvents moduleEvents;
    Halvern::UidRegistry registry;
    FakeProject project;
    // When false, getProject answers null although `project` still exists, so a test can take the
    // project away and give it back.
    bool hasProject = true;
    // Not owned; a test that sets it keeps the context alive as long as the modules may call it.
    FakeScriptContext* scriptContext = nullptr;
    // Raised before it is returned, so the first number handed out is 1; setting it to 41 makes
    // the next one 42.
    int64_t uidCounter = 0;
    // Also the number of uids made so far: after "fresh1" and "fresh2" it is 2, and 0 proves that
    // none was asked for.
    int32_t freshUids = 0;
    // In order of registration, with no check for duplicates: a module registered twice is listed
    // twice until it is unregistered.
    std::vector<Dvk::DvkPlugin*> registered;
    std::vector<int32_t> changedReasons;
    // Left empty, effect creation returns null; the check in createEffectModule matters because
    // calling an empty std::function throws.
    std::function<Dvk::DvkPlugin*(const std::string&, const std::string&)> effectCreator;
    int32_t bendUp = 0;
    int32_t bendDown = 0;

    Dvk::DvkInstrument* getDvkInstrument() noexcept override { return nullptr; }
    Halvern::LocalEvents* getEvents() noexcept override { return events.get(); }
    Dvk::ModuleEvents* getModuleEvents() noexcept override { return &moduleEvents; }
    Halvern::UidRegistry* getUidRegistry() noexcept override { return &registry; }
    Dvk::ProjectServices* getProject() noexcept override { return hasProject ? &project : nullptr; }
    Dvk::ModuleScriptContext* getScriptContext() noexcept override { return scriptContext; }
    int64_t nextUidCounter() override { return ++uidCounter; }
    std::string makeUid() override { return "fresh" + std::to_string(++freshUids); }
    void registerModule(Dvk::DvkPlugin* module) override { registered.push_back(module); }
    void unregisterModule(Dvk::DvkPlugin* module) override;
    void postInstrumentChanged(int32_t reason) override { changedReasons.push_back(reason); }
    Dvk::DvkPlugin* duplicateGlobalModule(Dvk::DvkPlugin*) override { return nullptr; }
    Dvk::DvkPlugin* createEffectModule(const std::string& typeId, const std::string& uid) override {
        return effectCreator ? effectCreator(typeId, uid) : nullptr;
    }
    Halvern::IBlockSizeBuffers* getScratchBuffers() noexcept override { return nullptr; }
    const Halvern::TuningScale* getTuningScale() const noexcept override { return nullptr; }
    int32_t getPitchBendRangeUp() const noexcept override { return bendUp; }
    int32_t getPitchBendRangeDown() const noexcept override { return bendDown; }
};

// Stands for the layer that holds modules. It keeps only a plain pointer to the instrument, which
// therefore has to live longer.
class FakeLayer : public Dvk::LayerServices {
public:
    explicit FakeLayer(Dvk::InstrumentServices* instrument, std::string uid = "_3_Layer")
        : instrument(instrument), uid(std::move(uid)) {}
    Dvk::InstrumentServices* instrument;
    std::string uid;
    std::string clonedFrom;
    int32_t polyphony = 8;
    // Atomic so that marks may come from any thread; relaxed order is enough because it only
    // counts and guards no other data.
    std::atomic<int32_t> changedMarks{0};
    float smoothedBends[16] = {};

    const std::string& getLayerUid() const noexcept override { return uid; }
    Dvk::InstrumentServices* getLayerInstrument() noexcept override { return instrument; }
    int32_t getPolyphony() const noexcept override { return polyphony; }
    void markParametersChanged() noexcept override { changedMarks.fetch_add(1, std::memory_order_relaxed); }
    const std::string& getClonedFrom() const noexcept override { return clonedFrom; }
    Dvk::DvkPlugin* duplicateChild(Dvk::DvkPlugin*) override { return nullptr; }
    // Channels outside 0 to 15 answer 0 instead of reading past the array: 15 is its last entry,
    // 16 gives 0.
    float getSmoothedPitchBend(int32_t channel) const noexcept override {
        return channel >= 0 && channel < 16 ? smoothedBends[channel] : 0.0f;
    }
};

// ---- a module kind for tests ----------------------------------------------------------------

// Registration records of test module types (flags and costs as the tests need them).
const Dvk::DvkPluginInfo& testInfo(const std::string& typeId);

// A module with no inputs and one output, whose own parameters follow the shared ones. Its hooks
// only count, so a test can tell how often the framework called each.
class TestModule : public Dvk::DvkPlugin {
public:
    class TestVoice;

    TestModule(Dvk::InstrumentServices* instrument, const std::string& uid,
               const Dvk::DvkPluginInfo& info = testInfo("@Test"), int32_t ownParameters = 2);

    // A reference, not a copy: a record passed in has to outlive the module, as those of testInfo
    // do.
    const Dvk::DvkPluginInfo& info;
    int32_t ownParameters;
    // Records (audio-path records use atomics; vectors only on the main thread).
    std::atomic<int64_t> renders{0};
    int32_t tempoSyncChanges = 0;
    int32_t reloads = 0;
    // Optional and not owned. It lives outside the module because the test reads it after the
    // module is gone, so it has to outlive the module.
    std::atomic<int32_t>* disposedCounter = nullptr;

    int32_t getNumInputs() const override { return 0; }
    int32_t getNumOutputs() const override { return 1; }
    // With the default of 2, the own parameters are kFirstKindParameter and the index after it.
    int32_t getNumParameters() const override { return kFirstKindParameter + ownParameters; }
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    const Dvk::DvkPluginInfo& getPluginInfo() const override { return info; }
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;
    void onTempoSyncChanged() override { ++tempoSyncChanges; }
    void reloadData() override { ++reloads; }
    void detach() override;
};

class TestModule::TestVoice : public Dvk::DvkPlugin::DvkVoice {
public:
    explicit TestVoice(TestModule* owner) : DvkVoice(owner), module(owner) {}
    // The owner under its own type, so that render can reach the `renders` counter, which the base
    // class does not know.
    TestModule* module;
    // These counters belong to one voice, unlike the module's `renders`, which sums over all its
    // voices. They are not atomic, so read them when no other thread is using the voice.
    int32_t parameterChanges = 0;
    int32_t tempoSyncCalls = 0;
    int32_t bypassCalls = 0;
    int32_t updates = 0;
    int32_t settingsChanges = 0;

    // Matches the module's single output, the one channel that render writes.
    int32_t getNumChannels() const noexcept override { return 1; }
    bool render(float**, float** outputs, int32_t offset, int32_t count) noexcept override;
    void handleParameterChange(int32_t, float) noexcept override { ++parameterChanges; }
    void setTempoSync(bool) noexcept override { ++tempoSyncCalls; }
    void updateVoice() noexcept override { ++updates; }
    void onSettingsChanged() noexcept override { ++settingsChanges; }
};

// A settings object with one member "mode" (integer, default 0) and "name" (text).
class TestSettings : public Dvk::DvkPlugin::Settings {
public:
    int64_t mode = 0;
    std::string name;
    // Only reset() raises this; setState also clears both fields but leaves the count alone, so a
    // test can tell the two apart.
    int32_t resets = 0;
    void getState(picojson::value& value) override;
    bool setState(const picojson::value& value) override;
    void reset() override {
        ++resets;
        mode = 0;
        name.clear();
    }
};

class SettingsModule : public TestModule {
public:
    using TestModule::TestModule;
    TestSettings ownSettings;
    // Hands over the address of a member, so the settings live exactly as long as the module. As a
    // separate call, it lets a test see the module without these settings first.
    void useSettings() { setSettings(&ownSettings); }
};

// The test kind's own factory (same machinery as the product's kind factories).
using TestGlobalFactory = Halvern::GlobalFactory<TestModule, const Dvk::DvkPluginInfo*, std::string,
                                                 Dvk::InstrumentServices*, const std::string&>;
using TestPluginFactory = Halvern::InternalPluginFactory<TestModule, const Dvk::DvkPluginInfo*, std::string,
                                                         Dvk::InstrumentServices*, const std::string&>;
// The factory with the test types "@Test", "@TestShared", "@TestFx" registered.
TestPluginFactory& testFactory();

} // namespace zorv::test

namespace Dvk {
// Has to be visible before anything uses ModuleKindFactory with TestModule, since a specialization
// may not follow its first implicit use; code that racks test modules therefore includes this
// header.
template <>
struct ModuleKindFactory<zorv::test::TestModule> {
    static zorv::test::TestModule* create(std::string_view id, InstrumentServices* instrument, const std::string& uid) {
        return zorv::test::testFactory().createPlugin(id, instrument, uid);
    }
};
} // namespace Dvk
