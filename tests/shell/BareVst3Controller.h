#pragma once
// A component and an edit controller of a loaded VST3 module, made from the module's own factory
// and connected as a host connects them (no host context, no processing), for tests that ask
// the controller what a host asks it. Include after <juce_audio_processors/format_types/
// juce_VST3Headers.h> with JUCE_VST3HEADERS_INCLUDE_HEADERS_ONLY set (see tests/shell/CMakeLists.txt).

#include <dlfcn.h>

#include <cstring>

namespace zorv::test {

// Releases a COM object at the end of a scope.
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

// The class ids of the factory's audio component and edit controller (left as they are when the
// factory has no such class).
inline void findClassIds(Steinberg::IPluginFactory& factory, Steinberg::TUID componentId,
                         Steinberg::TUID controllerId) {
    using namespace Steinberg;
    for (int32 i = 0; i < factory.countClasses(); ++i) {
        PClassInfo info{};
        factory.getClassInfo(i, &info);
        if (std::strcmp(info.category, kVstAudioEffectClass) == 0)
            std::memcpy(componentId, info.cid, sizeof(TUID));
        if (std::strcmp(info.category, kVstComponentControllerClass) == 0)
            std::memcpy(controllerId, info.cid, sizeof(TUID));
    }
}

class BareVst3Controller {
public:
    // `module`: the dlopen handle of the bundle's shared object. ok() tells whether it worked.
    explicit BareVst3Controller(void* module) {
        using namespace Steinberg;
        using GetFactory = IPluginFactory* (*)();
        auto getFactory = reinterpret_cast<GetFactory>(dlsym(module, "GetPluginFactory"));
        if (getFactory == nullptr)
            return;
        factory.object = getFactory();
        if (factory.object == nullptr)
            return;
        TUID componentId{}, controllerId{};
        findClassIds(*factory.object, componentId, controllerId);
        if (factory->createInstance(componentId, Vst::IComponent::iid, reinterpret_cast<void**>(&component.object)) !=
                kResultOk ||
            factory->createInstance(controllerId, Vst::IEditController::iid,
                                    reinterpret_cast<void**>(&controller.object)) != kResultOk ||
            component->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&componentPoint.object)) !=
                kResultOk ||
            controller->queryInterface(Vst::IConnectionPoint::iid, reinterpret_cast<void**>(&controllerPoint.object)) !=
                kResultOk ||
            controllerPoint->connect(componentPoint.object) != kResultOk)
            return;
        componentPoint->connect(controllerPoint.object);
        connected = true;
    }
    ~BareVst3Controller() {
        if (connected) {
            controllerPoint->disconnect(componentPoint.object);
            componentPoint->disconnect(controllerPoint.object);
        }
    }
    BareVst3Controller(const BareVst3Controller&) = delete;
    BareVst3Controller& operator=(const BareVst3Controller&) = delete;

    bool ok() const { return connected; }

    Released<Steinberg::IPluginFactory> factory;
    Released<Steinberg::Vst::IComponent> component;
    Released<Steinberg::Vst::IEditController> controller;
    Released<Steinberg::Vst::IConnectionPoint> componentPoint, controllerPoint;

private:
    bool connected = false;
};

} // namespace zorv::test
