#pragma once
// A host written on the bare VST3 interfaces, for tests of the product's bundle as hosts drive
// it: the bundle's own factory, component and controller connected as a host connects them, a
// component handler that serialises its work with one non-recursive lock (as Ardour 7.3 does)
// and records every call the plug-in makes, and the component's processing in blocks on a
// thread of their own. Include after <juce_audio_processors/format_types/juce_VST3Headers.h>
// with JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY set (see tests/shell/CMakeLists.txt).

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

#include "tests/shell/BareVst3Controller.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/shell/Vst3PointChanges.h"
#include "tools/testhost/HostSession.h"

namespace zorv::test {

using namespace Steinberg;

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
        openingAnswer = controller->setComponentState(state.object);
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
    // What the controller answered when it learnt the component's state at the opening.
    tresult openingAnswer = kResultFalse;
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
        findClassIds(*factory.object, componentId, controllerId);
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
inline Steinberg::IBStream* streamOf(const std::vector<char>& bytes) {
    auto* stream = new MemoryStream();
    int32 written = 0;
    stream->write(const_cast<char*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream->seek(0, IBStream::kIBSeekSet, nullptr);
    return stream;
}

// The component's state, as a host saves it (empty when the component gave none).
inline std::vector<char> savedStateOf(Steinberg::Vst::IComponent& component) {
    Released<MemoryStream> stream(new MemoryStream());
    if (component.getState(stream.object) != kResultOk)
        return {};
    return std::vector<char>(stream->getData(), stream->getData() + stream->getSize());
}

// A host's restore of `saved`: the component's state, then the controller's.
inline void restore(BareInstance& instance, const std::vector<char>& saved) {
    Released<IBStream> forComponent(streamOf(saved));
    Released<IBStream> forController(streamOf(saved));
    EXPECT_EQ(instance.component->setState(forComponent.object), kResultOk);
    EXPECT_EQ(instance.controller->setComponentState(forController.object), kResultOk);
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

} // namespace zorv::test
