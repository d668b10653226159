// Dvk::EngineVst: engine parameters and edit gestures, state chunks and the editor idle.

#include "engine/script/EngineVst.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/instrument/DvkInstrument.h"
#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "framework/core/LogLines.h"
#include "framework/core/MainThread.h"

namespace Dvk {

// ---- parameters ------------------------------------------------------------------------------

float EngineVst::getParameter(VstInt32 index) {
    if (index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return 0.0f;
    return parameterValues[static_cast<size_t>(index)];
}

void EngineVst::setParameter(VstInt32 index, float value) {
    // A host may send any index and any bits: outside the list, or not a number, is ignored.
    if (index < 0 || static_cast<size_t>(index) >= parameterValues.size() || !std::isfinite(value))
        return;
    parameterValues[static_cast<size_t>(index)] = value;
    DvkInstrument* instrument = getInstrument();
    if (instrument != nullptr && instrument->isLoaded())
        VstPlugin::setParameter(index, value);
}

void EngineVst::setEngineParameter(int32_t index, float value) {
    setParameterValue(index, value);
}

void EngineVst::setParameterValue(int32_t index, float value) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr)
        return;
    {
        EngineVstParameterSnapshot::Reader targets(parameterTargets);
        parameterApplier->setValue(targets.get(), parameterValues, index, value);
    }
    notifyScript(index, value);
}

void EngineVst::notifyScript(int32_t index, float value) {
    if (!wantParametersNotifications || !std::isfinite(value))
        return;
    // The index and the value's bits travel in the message itself, through the instance's
    // lock-free ring towards the main thread rather than its mutex-guarded runnable queue:
    // posting neither allocates, locks nor waits, so host automation on the audio thread may
    // notify (a full ring drops its oldest message instead of making the audio thread wait).
    // The script text is built on the main thread, which runs the message at once when it is
    // the poster.
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof(bits));
    const uint64_t packed = (static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32) | bits;
    getEvents()->postToMainThread(&EngineVst::runParameterNotification, this,
                                  reinterpret_cast<void*>(static_cast<uintptr_t>(packed)));
}

void EngineVst::runParameterNotification(void* engine, void* packedArgument) {
    const auto packed = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(packedArgument));
    const auto index = static_cast<int32_t>(static_cast<uint32_t>(packed >> 32));
    const auto bits = static_cast<uint32_t>(packed);
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof(value));
    auto* self = static_cast<EngineVst*>(engine);
    // Handed to the instance's script-evaluation event, whose listener evaluates it and shows
    // a failing callback's error in its "Script Error" alert; a disabled event drops it.
    std::string text = fmt::format("plugin.whenParameterChanged({},{:.6f})", index, value);
    self->pluginEvents->evaluateScript.raise(text);
}

void EngineVst::refreshParameter(int32_t index) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr || index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return;
    ParameterApplier& applier = *parameterApplier;
    {
        EngineVstParameterSnapshot::Reader targets(parameterTargets);
        if (targets.get() != nullptr)
            parameterValues[static_cast<size_t>(index)] = applier.getValue(targets.get(), parameterValues, index);
    }
    applier.markChanged(index);
    notifyScript(index, getParameter(index));
}

std::string EngineVst::getParameterDisplayText(VstInt32 index, const float* value) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr || index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return {};
    // A value to show is clamped into the parameter range: -1 would ask for the current value.
    const float v = value != nullptr ? (std::isfinite(*value) ? std::clamp(*value, 0.0f, 1.0f) : 0.0f) : -1.0f;
    return parameterApplier->getDisplayText(instrument->getModuleRegistry(), parameterValues, index, v);
}

bool EngineVst::parseParameterText(VstInt32 index, const std::string& text, float& value) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr || index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return false;
    value = parameterApplier->parseText(instrument->getModuleRegistry(), index, text);
    return true;
}

int32_t EngineVst::getParameterStepCount(VstInt32 index) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr || index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return 0;
    return parameterApplier->getHostNumSteps(instrument->getModuleRegistry(), index);
}

bool EngineVst::canParameterBeAutomated(VstInt32 index) {
    if (!project)
        return VstPlugin::canParameterBeAutomated(index);
    return project->getParametersDefinition().canBeAutomated(index);
}

bool EngineVst::beginEdit(VstInt32 index) {
    if (index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return true;
    if (editNotifications)
        evaluate(fmt::format("beginEdit({})", index));
    if (DvkInstrument* instrument = getInstrument())
        parameterApplier->beginEdit(instrument->getModuleRegistry(), index);
    return VstPlugin::beginEdit(index);
}

bool EngineVst::endEdit(VstInt32 index) {
    if (index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return true;
    if (DvkInstrument* instrument = getInstrument())
        parameterApplier->endEdit(instrument->getModuleRegistry(), index);
    return VstPlugin::endEdit(index);
}

// ---- the instrument's view of the engine parameters --------------------------------------------

float EngineVst::getEngineParameter(int32_t index) const {
    if (index < 0 || static_cast<size_t>(index) >= parameterValues.size())
        return 0.0f;
    return parameterValues[static_cast<size_t>(index)];
}

float EngineVst::getSavedEngineParameter(int32_t index) const {
    const float value = getEngineParameter(index);
    if (!project || parameterApplier == nullptr)
        return value;
    EngineVstParameterSnapshot::Reader targets(parameterTargets);
    return targets.get() != nullptr ? parameterApplier->restoredValue(targets.get(), parameterValues, index, value)
                                    : value;
}

float EngineVst::getEngineParameterDefault(int32_t index) const {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr)
        return 0.0f;
    return parameterApplier->getDefault(instrument->getModuleRegistry(), index);
}


// Before the instrument replaces its modules: no snapshot is published (the wait lets every
// parameter application that still uses the old modules finish), and the main-thread caches
// forget the old modules.
void EngineVst::dropParameterTargets() {
    parameterTargets.publish(nullptr);
    if (project)
        parameterApplier->clearTargetCaches();
}

void EngineVst::rebindParameterTargets() {
    DvkInstrument* instrument = getInstrument();
    if (project && instrument != nullptr) {
        // The run-time signals start afresh with the new modules.
        ParameterApplier& applier = *parameterApplier;
        applier.clearTargetCaches();
        applier.bindTargets(instrument->getModuleRegistry());
    }
    publishParameterTargets();
}

void EngineVst::publishParameterTargets(const DvkPlugin* leaving) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr) {
        parameterTargets.publish(nullptr);
        return;
    }
    parameterTargets.publish(parameterApplier->buildSnapshot(instrument->getModuleRegistry(), leaving));
}

void EngineVst::clearParameterChanges() {
    if (project)
        parameterApplier->takeChanged([](int32_t) {});
}

int32_t EngineVst::getParameterNumSteps(int32_t index) {
    DvkInstrument* instrument = getInstrument();
    if (!project || instrument == nullptr)
        return -1;
    return parameterApplier->getNumSteps(instrument->getModuleRegistry(), index);
}

// ---- editor ----------------------------------------------------------------------------------

bool EngineVst::openEditor(void* window) {
    if (isHostAax()) {
        getUiThreadRunner()->runAllNow();
    }
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    DvkInstrument* instrument = getInstrument();
    if (instrument != nullptr && !instrument->isLoaded())
        loadDefaultState();
    return VstPlugin::openEditor(window);
}

void EngineVst::onControlTick() noexcept {
    if (!project || parameterApplier == nullptr)
        return;
    // What a relation due does, towards the host through the plug-in base (an edit pair sent
    // here reaches no relation of its own).
    class Actions : public RelationActions {
    public:
        explicit Actions(EngineVst& engine) : engine(engine) {}
        void refreshParameter(int32_t index) override { engine.refreshParameter(index); }
        void notifyHostParameter(int32_t index) override {
            engine.VstPlugin::notifyHostParameter(index, engine.getParameter(index), false);
        }
        void beginEndEditTowardsHost(int32_t index) override {
            engine.AudioEffectX::beginEdit(index);
            engine.AudioEffectX::endEdit(index);
        }
        void requestDisplayUpdate() override { engine.hostDisplayUpdateWanted.store(true, std::memory_order_relaxed); }

    private:
        EngineVst& engine;
    } actions(*this);
    try {
        parameterApplier->processRelations(actions);
        parameterApplier->processTriggers();
    } catch (...) {
        // Nothing on the audio thread reports errors.
    }
}

bool EngineVst::onUiIdle(void*& userData) {
    if (hostDisplayUpdateWanted.exchange(false, std::memory_order_relaxed))
        updateDisplay();
    if (project && editor != nullptr) {
        parameterApplier->takeChanged(
            [this](int32_t index) { getEvents()->parameterChanged.raise(index, getParameter(index)); });
    }
    getEvents()->idle.raise();
    return VstPlugin::onUiIdle(userData);
}

bool EngineVst::reloadDataTick(void*& /*userData*/) {
    pluginEvents->reloadDataRequested.raise();
    return true;
}

bool EngineVst::applyPendingStateTick(void*& /*userData*/) {
    // Besides the next main-thread setChunk and the editor idle, this 100 ms main-timer call
    // applies a chunk that a host set off the main thread: without it a session restored on a
    // host's worker thread while the editor is closed would go on playing the old sound until
    // the editor opened.
    if (hasPendingChunk()) {
        applyPendingChunk();
        updateDisplay();
    }
    return true;
}

// ---- state chunks ----------------------------------------------------------------------------

VstInt32 EngineVst::setChunk(void* data, VstInt32 byteSize, bool isPreset) {
    getMainTimer()->cancelCall(deferredCall, false);
    return VstPlugin::setChunk(data, byteSize, isPreset);
}

bool EngineVst::setStateFromText(const std::string& text) {
    std::lock_guard<std::recursive_mutex> lock(engineMutex);
    bool applied = false;
    try {
        applied = VstPlugin::setStateFromText(text);
    } catch (const std::exception& error) {
        // A damaged state is refused like one the reader declines: the engine keeps running and
        // the exception never reaches the host's call.
        Halvern::logProblem("state chunk", std::string("not applied: ") + error.what());
    }
    return applied;
}

bool EngineVst::loadDefaultState() {
    getMainTimer()->cancelCall(deferredCall, false);
    if (DvkInstrument* instrument = getInstrument())
        instrument->loadInitialPreset();
    return true;
}

} // namespace Dvk
