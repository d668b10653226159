// The product's bundle under a host written on the bare VST3 interfaces (the bundle's own
// factory, component and controller connected as a host connects them) whose component handler
// serialises its work with one non-recursive lock, as Ardour 7.3 does:
// - a restore (IComponent::setState, then IEditController::setComponentState, inside the host's
//   lock) never calls the host back, neither from inside (a callback on the restoring thread
//   would wait for itself) nor after it: the host set the state and reads its values itself;
// - every call reaches the host on its UI thread (the test's thread), none from a thread of the
//   plug-in's and none after the host terminated the controller, also when the host unloads
//   right after a state load; a host that offers no run loop and makes no further call hears
//   nothing, and reads the right values;
// - a preset loaded inside the plug-in (by a script of the pack) reaches the host: the changed
//   values as a values-changed notice (no edit gestures, which a host in Touch or Latch mode
//   would record), and the new program name through the program list, from the host's run loop
//   or with its next action.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/shell/ProductTestPack.h"
#include "tools/testhost/HostSession.h"

#define JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY 1
#include <juce_audio_processors/format_types/juce_VST3Headers.h>

#include "tests/shell/Vst3PointChanges.h"

namespace {

using namespace Steinberg;

template <typename T>
struct Released {
    T* object = nullptr;
    Released() = default;
    explicit Released(T* o) : object(o) {}
    Released(const Released&) = delete;
    Released& operator=(const Released&) = delete;
    ~Released() { reset(); }
    void reset() {
        if (object != nullptr)
            object->release();
        object = nullptr;
    }
    T* operator->() const { return object; }
};

// The host's component handler (owned by the test, so its reference count is not used). Made
// with `withRunLoop`, it also offers its run loop (IRunLoop), whose timers turn when the test
// calls `turnRunLoop` (on the host's UI thread, as the host's loop would). Without a run loop
// it takes the notices from any thread; edits (gestures) only ever on its UI thread.
class LockingHost final : public Vst::IComponentHandler, public Vst::IUnitHandler, public Linux::IRunLoop {
public:
    explicit LockingHost(bool withRunLoop = false) : offersRunLoop(withRunLoop) {}

    struct Call {
        std::string what;
        double value = 0.0;
        bool onUiThread = true;
    };

    tresult PLUGIN_API beginEdit(Vst::ParamID) override { return record("beginEdit"); }
    tresult PLUGIN_API performEdit(Vst::ParamID id, Vst::ParamValue value) override {
        return record("performEdit " + std::to_string(id), value);
    }
    tresult PLUGIN_API endEdit(Vst::ParamID) override { return record("endEdit"); }
    tresult PLUGIN_API restartComponent(int32 flags) override {
        return record("restartComponent", static_cast<double>(flags));
    }
    tresult PLUGIN_API notifyUnitSelection(Vst::UnitID) override { return record("notifyUnitSelection"); }
    tresult PLUGIN_API notifyProgramListChange(Vst::ProgramListID, int32) override {
        return record("notifyProgramListChange");
    }
    tresult PLUGIN_API queryInterface(const TUID iid, void** object) override {
        if (FUnknownPrivate::iidEqual(iid, Vst::IComponentHandler::iid) ||
            FUnknownPrivate::iidEqual(iid, FUnknown::iid)) {
            *object = static_cast<Vst::IComponentHandler*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, Vst::IUnitHandler::iid)) {
            *object = static_cast<Vst::IUnitHandler*>(this);
            return kResultOk;
        }
        if (offersRunLoop && FUnknownPrivate::iidEqual(iid, Linux::IRunLoop::iid)) {
            *object = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        *object = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler*, Linux::FileDescriptor) override {
        return kResultFalse;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler*) override { return kResultFalse; }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval) override {
        handler->addRef();
        timers.push_back(handler);
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override {
        const auto found = std::find(timers.begin(), timers.end(), handler);
        if (found == timers.end())
            return kResultFalse;
        timers.erase(found);
        handler->release();
        return kResultOk;
    }
    // One turn of the host's run loop: every timer registered on it fires once.
    void turnRunLoop() {
        for (auto* timer : std::vector<Linux::ITimerHandler*>(timers))
            timer->onTimer();
    }
    size_t timerCount() const { return timers.size(); }

    // The host terminates the controller from now on: no call may come after this.
    void terminating() { terminated.store(true); }

    // Runs `work` inside the host's lock.
    template <typename Work>
    void locked(Work&& work) {
        const std::lock_guard<std::timed_mutex> lock(hostLock);
        holder.store(std::this_thread::get_id());
        work();
        holder.store(std::thread::id());
    }

    // Waits (bounded) until `count` calls named `what` have come.
    bool waitFor(const std::string& what, size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return arrived.wait_for(lock, std::chrono::seconds(30), [&] { return countLocked(what) >= count; });
    }
    size_t count(const std::string& what) {
        const std::lock_guard<std::mutex> lock(mutex);
        return countLocked(what);
    }
    std::vector<Call> calls() {
        const std::lock_guard<std::mutex> lock(mutex);
        return recorded;
    }
    // Callbacks that came on the thread holding the host's lock, or that waited for it longer
    // than any restore takes (the restorer was waiting for them).
    std::vector<std::string> blocked() {
        const std::lock_guard<std::mutex> lock(mutex);
        return problems;
    }

private:
    size_t countLocked(const std::string& what) const {
        size_t n = 0;
        for (const auto& call : recorded)
            n += call.what == what ? 1 : 0;
        return n;
    }

    tresult record(const std::string& what, double value = 0.0) {
        std::string problem;
        const bool onUiThread = std::this_thread::get_id() == uiThread;
        if (!onUiThread) {
            problem = what + " came off the host's UI thread";
        } else if (terminated.load()) {
            problem = what + " came after the host terminated the controller";
        } else if (holder.load() == std::this_thread::get_id()) {
            problem = what + " came from inside the host's lock, on its own thread";
        } else if (hostLock.try_lock_for(std::chrono::seconds(5))) {
            hostLock.unlock();
        } else {
            problem = what + " waited for the host's lock while the host waited for the plug-in";
        }
        {
            const std::lock_guard<std::mutex> lock(mutex);
            recorded.push_back({what, value, onUiThread});
            if (!problem.empty())
                problems.push_back(problem);
        }
        arrived.notify_all();
        return kResultOk;
    }

    const bool offersRunLoop;
    std::vector<Linux::ITimerHandler*> timers; // the UI thread's only
    const std::thread::id uiThread = std::this_thread::get_id();
    std::atomic<bool> terminated{false};
    std::timed_mutex hostLock;
    std::atomic<std::thread::id> holder{};
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Call> recorded;
    std::vector<std::string> problems;
};

// A component and controller of the bundle's factory, connected with the host's handler and the
// controller given the component's state, as a host opens them; closed as a host unloading the
// plug-in closes them: disconnected, terminated and released.
struct BareInstance {
    bool open(IPluginFactory& factory, const TUID componentId, const TUID controllerId,
              Vst::IComponentHandler& handler) {
        if (factory.createInstance(componentId, Vst::IComponent::iid, reinterpret_cast<void**>(&component.object)) !=
                kResultOk ||
            factory.createInstance(controllerId, Vst::IEditController::iid,
                                   reinterpret_cast<void**>(&controller.object)) != kResultOk ||
            component->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint.object)) !=
                kResultOk ||
            controller->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint.object)) !=
                kResultOk)
            return false;
        controllerPoint->connect(componentPoint.object);
        componentPoint->connect(controllerPoint.object);
        if (controller->setComponentHandler(&handler) != kResultOk)
            return false;
        // As hosts do: the controller learns the component's state (its values) before the first
        // read.
        Released<MemoryStream> state(new MemoryStream());
        if (component->getState(state.object) != kResultOk)
            return false;
        state->seek(0, IBStream::kIBSeekSet, nullptr);
        controller->setComponentState(state.object); // JUCE's controller answers kNotImplemented
        return true;
    }
    // `terminated` (when given) learns that terminate has returned.
    void close(LockingHost* terminated = nullptr) {
        if (controllerPoint.object != nullptr && componentPoint.object != nullptr) {
            controllerPoint->disconnect(componentPoint.object);
            componentPoint->disconnect(controllerPoint.object);
        }
        if (controller.object != nullptr)
            controller->terminate();
        if (terminated != nullptr)
            terminated->terminating();
        controllerPoint.reset();
        componentPoint.reset();
        controller.reset();
        component.reset();
    }
    ~BareInstance() { close(); }

    Released<Vst::IComponent> component;
    Released<Vst::IEditController> controller;
    Released<Vst::IConnectionPoint> componentPoint, controllerPoint;
};

// The bundle's first instance, with the host's handler (the bundle is loaded and initialised by
// the test host first; this reaches the same loaded module), and its factory for more.
class BareHost : public BareInstance {
public:
    bool open(LockingHost& handler) {
        session.load(zorv::test::synthBundle);
        const std::string object = zorv::test::synthBundle + "/Contents/x86_64-linux/Zorv Synth.so";
        module = dlopen(object.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
        if (module == nullptr)
            return false;
        using GetFactory = IPluginFactory* (*)();
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        if (getFactory == nullptr)
            return false;
        factory.object = getFactory();
        for (int32 i = 0; i < factory->countClasses(); ++i) {
            PClassInfo info{};
            factory->getClassInfo(i, &info);
            if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
                std::memcpy(componentId, info.cid, sizeof(TUID));
            if (std::strcmp(info.category, kVstComponentControllerClass) == 0)
                std::memcpy(controllerId, info.cid, sizeof(TUID));
        }
        return BareInstance::open(*factory.object, componentId, controllerId, handler);
    }

    // One more instance of the bundle.
    bool openAnother(BareInstance& instance, Vst::IComponentHandler& handler) {
        return instance.open(*factory.object, componentId, controllerId, handler);
    }

    ~BareHost() {
        close();
        factory.reset();
        if (module != nullptr)
            dlclose(module);
    }

    // The id of the parameter the controller titles `name`.
    Vst::ParamID parameterId(const std::string& name) const {
        for (int32 i = 0; i < controller->getParameterCount(); ++i) {
            Vst::ParameterInfo info{};
            if (controller->getParameterInfo(i, info) == kResultOk && title(info.title) == name)
                return info.id;
        }
        return Vst::kNoParamId;
    }

    static std::string title(const Vst::String128 text) {
        return juce::String(juce::CharPointer_UTF16(reinterpret_cast<const juce::CharPointer_UTF16::CharType*>(text)))
            .toStdString();
    }

    zorv::testhost::HostSession session;
    void* module = nullptr;
    Released<IPluginFactory> factory;
    TUID componentId{}, controllerId{};
};

// A stream over a copy of `bytes` (the SDK's memory stream, as a host reads a saved state).
IBStream* streamOf(const std::vector<char>& bytes) {
    auto* stream = new MemoryStream();
    int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// The component's state, as a host saves it (empty when the component gave none).
std::vector<char> savedStateOf(Vst::IComponent& component) {
    Released<MemoryStream> stream(new MemoryStream());
    if (component.getState(stream.object) != kResultOk)
        return {};
    return std::vector<char>(stream->getData(), stream->getData() + stream->getSize());
}

// A host's restore of `saved`: the component's state, then the controller's.
void restore(BareInstance& instance, const std::vector<char>& saved) {
    Released<IBStream> forComponent(streamOf(saved));
    Released<IBStream> forController(streamOf(saved));
    EXPECT_EQ(instance.component->setState(forComponent.object), kResultOk);
    instance.controller->setComponentState(forController.object);
}

// A restore never calls the host: not from inside (the host holds its lock across it), and not
// after it, at the host's next action or a turn of its run loop: the host set the state and
// reads the values itself.
TEST(SynthBundleHostCallbacks, ARestoreNeverCallsTheHost) {
    zorv::test::ProductTestPack pack;
    LockingHost host(true);
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);

    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());
    const Vst::ParamValue savedLevel = bare.controller->getParamNormalized(level);
    host.turnRunLoop();
    const size_t before = host.calls().size();

    constexpr size_t kRounds = 8;
    for (size_t round = 1; round <= kRounds; ++round) {
        // The host changes the level, then restores the saved state inside its lock.
        bare.controller->setParamNormalized(level, round % 2 == 0 ? 0.1 : 0.9);
        host.locked([&] { restore(bare, saved); });
        // The host reads the values back and shows them; its loop turns.
        EXPECT_NEAR(bare.controller->getParamNormalized(level), savedLevel, 1e-6) << "round " << round;
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, savedLevel, text);
        host.turnRunLoop();
    }
    for (size_t i = before; i < host.calls().size(); ++i)
        ADD_FAILURE() << "the host was called: " << host.calls()[i].what;
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// Makes the pack's script load its "Quiet" preset inside the plug-in (on the plug-in's own
// thread), then runs `hostTurn` (an action of the host's own on its UI thread, or a turn of its
// run loop) until the program name's notice has come: true when it came.
template <typename Turn>
bool loadQuietInsideThePlugIn(BareHost& bare, LockingHost& host, Turn&& hostTurn) {
    const Vst::ParamID panSwitch = bare.parameterId("Pan Switch");
    if (panSwitch == Vst::kNoParamId || bare.component->setActive(true) != kResultOk)
        return false;
    bare.controller->setParamNormalized(panSwitch, 1.0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (host.count("notifyProgramListChange") == 0 && std::chrono::steady_clock::now() < deadline) {
        hostTurn();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    bare.component->setActive(false);
    return host.count("notifyProgramListChange") != 0;
}

// A host that offers its run loop gets what the plug-in tells of its own from a timer the
// controller keeps on that loop: on the host's UI thread, with no action of the host's own.
// terminate takes the timer off the loop.
TEST(SynthBundleHostCallbacks, AHostsRunLoopBringsThePlugInsNoticesUntilTerminate) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host(true);
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    ASSERT_EQ(host.timerCount(), 1u);

    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] { host.turnRunLoop(); }));
    EXPECT_GE(host.count("restartComponent"), 1u);

    host.terminating();
    bare.close();
    EXPECT_EQ(host.timerCount(), 0u);
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// A host that unloads the plug-in right after a state load (pluginval's state test, a session
// closed while loading): a hundred times, each instance restored and terminated at once, with
// the plug-in's own message thread running meanwhile, with and without a run loop. Nothing
// crashes, and no call comes at all: not off the host's UI thread, not after terminate, and no
// notice for the state the host set.
TEST(SynthBundleHostCallbacks, UnloadingRightAfterAStateLoadCallsTheHostNoMore) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());

    for (const bool withRunLoop : {true, false}) {
        // One handler per instance, kept until the end: a late call finds it and is reported.
        std::vector<std::unique_ptr<LockingHost>> handlers;
        for (int cycle = 0; cycle < (withRunLoop ? 20 : 100); ++cycle) {
            auto& handler = *handlers.emplace_back(std::make_unique<LockingHost>(withRunLoop));
            BareInstance instance;
            ASSERT_TRUE(bare.openAnother(instance, handler)) << "cycle " << cycle;
            restore(instance, saved);
            if (cycle % 2 == 0)
                instance.controller->setParamNormalized(0, 0.5); // a host action
            if (withRunLoop)
                handler.turnRunLoop();
            instance.close(&handler);
        }
        for (size_t cycle = 0; cycle < handlers.size(); ++cycle) {
            EXPECT_EQ(handlers[cycle]->blocked(), std::vector<std::string>{})
                << "cycle " << cycle << (withRunLoop ? " with" : " without") << " a run loop";
            EXPECT_EQ(handlers[cycle]->count("restartComponent"), 0u) << "cycle " << cycle;
        }
    }
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// Ardour 7.3 without an editor: no run loop, a recall inside its lock and no further call to the
// controller. It hears nothing and needs nothing: the values it reads are the recalled ones, and
// so is the state it saves. While the plug-in's own thread works (a preset the pack's script
// loads), what it tells reaches the host only with the host's next action, on its UI thread.
TEST(SynthBundleHostCallbacks, ANoRunLoopHostReadsARecallWithoutANotice) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);
    const std::vector<char> saved = savedStateOf(*bare.component.object);
    ASSERT_FALSE(saved.empty());
    const Vst::ParamValue savedLevel = bare.controller->getParamNormalized(level);

    for (size_t recall = 1; recall <= 3; ++recall) {
        bare.controller->setParamNormalized(level, 0.9);
        host.locked([&] { restore(bare, saved); });
        EXPECT_NEAR(bare.controller->getParamNormalized(level), savedLevel, 1e-6) << "recall " << recall;
        EXPECT_EQ(savedStateOf(*bare.component.object), saved) << "recall " << recall;
    }
    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] {
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, bare.controller->getParamNormalized(level), text);
    }));
    for (const auto& call : host.calls())
        EXPECT_TRUE(call.onUiThread) << call.what;

    bare.close(&host);
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

// The component's processing as a host drives it: set up, active, and blocks of silence that
// carry parameter changes, each block on a thread of its own (the host's audio thread).
class BareProcessing {
public:
    static constexpr int32 kBlock = 256;

    explicit BareProcessing(Vst::IComponent& component) : component(component) {
        component.queryInterface(Vst::IAudioProcessor::iid, reinterpret_cast<void**>(&processor.object));
        if (processor.object == nullptr)
            return;
        for (int32 i = 0; i < component.getBusCount(Vst::kAudio, Vst::kOutput); ++i) {
            Vst::BusInfo info{};
            component.getBusInfo(Vst::kAudio, Vst::kOutput, i, info);
            channels.push_back(info.channelCount);
        }
        Vst::ProcessSetup setup{Vst::kRealtime, Vst::kSample32, kBlock, 44100.0};
        ready = !channels.empty() && processor->setupProcessing(setup) == kResultOk &&
                component.setActive(true) == kResultOk;
        if (ready)
            processor->setProcessing(true);
    }
    ~BareProcessing() {
        if (!ready)
            return;
        processor->setProcessing(false);
        component.setActive(false);
    }
    bool isReady() const { return ready; }

    // One block carrying `queues` (each parameter's points).
    bool block(std::vector<zorv::test::PointQueue> queues = {}) {
        tresult result = kResultFalse;
        std::thread audio([&] {
            std::vector<std::vector<float>> samples;
            std::vector<std::vector<float*>> pointers(channels.size());
            std::vector<Vst::AudioBusBuffers> buses(channels.size());
            for (size_t i = 0; i < channels.size(); ++i)
                for (int32 c = 0; c < channels[i]; ++c)
                    samples.emplace_back(static_cast<size_t>(kBlock), 0.0f);
            size_t next = 0;
            for (size_t i = 0; i < channels.size(); ++i) {
                for (int32 c = 0; c < channels[i]; ++c)
                    pointers[i].push_back(samples[next++].data());
                buses[i].numChannels = channels[i];
                buses[i].channelBuffers32 = pointers[i].data();
            }
            zorv::test::PointChanges changes(queues);
            Vst::ProcessData data{};
            data.processMode = Vst::kRealtime;
            data.symbolicSampleSize = Vst::kSample32;
            data.numSamples = kBlock;
            data.numOutputs = static_cast<int32>(buses.size());
            data.outputs = buses.data();
            data.inputParameterChanges = &changes;
            result = processor->process(data);
        });
        audio.join();
        return result == kResultOk;
    }

private:
    Vst::IComponent& component;
    Released<Vst::IAudioProcessor> processor;
    std::vector<int32> channels;
    bool ready = false;
};

// Ardour 7.3 recalling a preset: its values go to the processor in blocks, and to the controller
// only when it next reads them, which the recall does after its restore. Values set twice before
// the recall and never told to the controller, the recall inside the host's lock, then the host
// hands the controller the values it sent: the parameter reads the recalled value in the
// processor and in the controller, and the host hears at the end of that call, on its UI thread,
// that the values changed (it then reads them again). A value set after the recall wins.
TEST(SynthBundleHostCallbacks, ARecallKeepsItsValuesWhenTheHostHandsOverOlderOnesAfterIt) {
    zorv::test::ProductTestPack pack;
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    ASSERT_NE(level, Vst::kNoParamId);
    BareProcessing play(*bare.component.object);
    ASSERT_TRUE(play.isReady());

    ASSERT_TRUE(play.block({zorv::test::PointQueue(level, {{0, 0.3}})}));
    const std::vector<char> preset = savedStateOf(*bare.component.object);
    ASSERT_FALSE(preset.empty());
    for (const double value : {0.5, 0.9})
        ASSERT_TRUE(play.block({zorv::test::PointQueue(level, {{0, value}})}));
    ASSERT_NE(savedStateOf(*bare.component.object), preset);

    host.locked([&] { restore(bare, preset); });
    EXPECT_EQ(host.calls().size(), 0u);
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.3, 1e-6);

    bare.controller->setParamNormalized(level, 0.9); // the host hands over what it sent before
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.3, 1e-6);
    EXPECT_EQ(savedStateOf(*bare.component.object), preset);
    ASSERT_EQ(host.count("restartComponent"), 1u);
    EXPECT_EQ(static_cast<int32>(host.calls().back().value) & Vst::kParamValuesChanged, Vst::kParamValuesChanged);
    ASSERT_TRUE(play.block());
    EXPECT_EQ(savedStateOf(*bare.component.object), preset);

    bare.controller->setParamNormalized(level, 0.6); // the host's own value after the recall
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.6, 1e-6);
    BareInstance check;
    ASSERT_TRUE(bare.openAnother(check, host));
    restore(check, savedStateOf(*bare.component.object));
    EXPECT_NEAR(check.controller->getParamNormalized(level), 0.6, 1e-6);
    check.close();
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

TEST(SynthBundleHostCallbacks, APresetLoadedInsideThePlugInTellsTheHostItsValuesAndName) {
    zorv::test::ProductTestPack pack;
    pack.writeQuietPresetLoadedByAScript();
    LockingHost host;
    BareHost bare;
    ASSERT_TRUE(bare.open(host)) << dlerror();
    const Vst::ParamID level = bare.parameterId("Level");
    const Vst::ParamID panSwitch = bare.parameterId("Pan Switch");
    ASSERT_NE(level, Vst::kNoParamId);
    ASSERT_NE(panSwitch, Vst::kNoParamId);
    Released<Vst::IUnitInfo> units;
    ASSERT_EQ(bare.controller->queryInterface(Vst::IUnitInfo::iid, reinterpret_cast<void**>(&units.object)), kResultOk);
    Vst::ProgramListInfo list{};
    ASSERT_EQ(units->getProgramListInfo(0, list), kResultOk);
    auto programName = [&] {
        Vst::String128 name{};
        units->getProgramName(list.id, 0, name);
        return BareHost::title(name);
    };
    EXPECT_EQ(programName(), "Init");

    // The load runs on the plug-in's own thread; the controller takes its values there and
    // tells the host nothing until the host's next action on its UI thread: a host refreshing
    // the level it shows, here every few milliseconds.
    EXPECT_TRUE(loadQuietInsideThePlugIn(bare, host, [&] {
        Vst::String128 text{};
        bare.controller->getParamStringByValue(level, bare.controller->getParamNormalized(level), text);
    }));
    EXPECT_EQ(host.count("notifyProgramListChange"), 1u);

    EXPECT_EQ(programName(), "Quiet");
    EXPECT_NEAR(bare.controller->getParamNormalized(level), 0.2, 1e-6);
    bool valuesChanged = false;
    for (const auto& call : host.calls())
        valuesChanged = valuesChanged || (call.what == "restartComponent" &&
                                          (static_cast<int32>(call.value) & Vst::kParamValuesChanged) != 0);
    EXPECT_TRUE(valuesChanged) << "the host was not told that the values changed";
    // No gesture: the user moved nothing, and a host in Touch or Latch mode would record one.
    EXPECT_EQ(host.count("beginEdit"), 0u);
    EXPECT_EQ(host.count("endEdit"), 0u);
    for (const auto& call : host.calls())
        EXPECT_NE(call.what.rfind("performEdit", 0), 0u) << call.what;
    EXPECT_EQ(host.blocked(), std::vector<std::string>{});
}

} // namespace
