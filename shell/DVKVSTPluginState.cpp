// The adapter's programs and saved state: program selection and names, the walk that stores
// the program names, the effect's chunks, and the effect as a StateContainerTarget for the
// fxb/fxp state container.
#include <cstring>
#include <vector>

#include "framework/core/Alerts.h"
#include "framework/core/LogLines.h"
#include "shell/DVKVSTPluginInstance.h"
#include "shell/HostText.h"
#include "shell/MessageThreadCall.h"
#include "shell/state/StateContainer.h"

namespace zorv::juce_host {

// Every effect request goes through `dispatch` (under `effectLock`); parameter values are read
// through the host parameters, which take the same lock, and written straight to the effect by
// callers that hold it (a restore, the bank writer), so host changes still queued stay queued.
class DVKVSTPluginInstance::StateTarget final : public StateContainerTarget {
public:
    explicit StateTarget(DVKVSTPluginInstance& owner) : owner(owner) {}

    int32_t stateEffectId() override { return owner.effect != nullptr ? owner.effect->uniqueID : 0; }
    int32_t stateEffectVersion() override { return owner.effect != nullptr ? owner.effect->version : 0; }
    bool stateKeepsChunks() override {
        return owner.effect != nullptr && (owner.effect->flags & effFlagsProgramChunks) != 0;
    }
    int32_t stateNumPrograms() override { return owner.effect != nullptr ? owner.effect->numPrograms : 0; }
    int32_t stateCurrentProgram() override { return static_cast<int32_t>(owner.dispatch(effGetProgram)); }
    void stateSwitchToProgram(int32_t index) override { owner.setCurrentProgram(static_cast<int>(index)); }
    std::string stateCurrentProgramName() override { return owner.getCurrentProgramName().toStdString(); }
    void stateRenameCurrentProgram(const std::string& name) override {
        owner.changeProgramName(owner.getCurrentProgram(), juce::String::fromUTF8(name.data(), int(name.size())));
    }
    int32_t stateNumParameters() override { return owner.getParameters().size(); }
    float stateParameterValue(int32_t index) override {
        auto* parameter = owner.getVstParameter(index);
        return parameter != nullptr ? parameter->getValue() : 0.0f;
    }
    void stateSetParameterValue(int32_t index, float value) override {
        if (owner.getVstParameter(index) != nullptr)
            owner.writeEffectParameter(index, value);
    }
    ChunkView stateGetChunk(bool program) override {
        void* data = nullptr;
        const auto size = owner.dispatch(effGetChunk, program ? 1 : 0, 0, &data);
        return {data, static_cast<int64_t>(size)};
    }
    void stateSetChunk(const void* data, int32_t size, bool program) override {
        const juce::ScopedLock lock(owner.effectLock);
        if (owner.stateLoadHook)
            owner.stateLoadHook();
        owner.dispatch(effSetChunk, program ? 1 : 0, size, const_cast<void*>(data));
    }
    void stateBankChunkApplied() override { owner.updateStoredProgramNames(); }

private:
    DVKVSTPluginInstance& owner;
};

int32_t DVKVSTPluginInstance::fallbackEffectId() const {
    // An effect without its own id is identified by its module's path (0 for an in-process
    // module, which has none).
    const auto path = module != nullptr ? module->file.getFullPathName() : juce::String();
    return path.isEmpty() ? 0 : path.hashCode();
}

bool DVKVSTPluginInstance::writeStateContainer(juce::MemoryBlock& dest, bool bank, int chunkLimitMiB) {
    // The chunk request and the copy of its data happen under one hold of the lock, so no other
    // request can invalidate the effect's chunk pointer in between. Host changes still queued (the
    // effect was busy when they came, and no block has taken them since) reach the effect first:
    // the state holds every value the host set, whether or not a block follows.
    const juce::ScopedLock lock(effectLock);
    applyQueuedChangesLocked();
    StateTarget target(*this);
    StateContainer container(target);
    container.setFallbackEffectId(fallbackEffectId());
    StateBytes bytes;
    container.writeStateContainer(bytes, bank, chunkLimitMiB);
    dest.replaceAll(bytes.data(), bytes.size());
    applyQueuedChangesLocked();
    return true;
}

// Marks the thread that restores a state while it does (see handleHostRequest).
class DVKVSTPluginInstance::ScopedRestore {
public:
    explicit ScopedRestore(DVKVSTPluginInstance& owner) : owner(owner) {
        owner.restoringThread.store(juce::Thread::getCurrentThreadId());
    }
    ~ScopedRestore() { owner.restoringThread.store(nullptr); }
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;

private:
    DVKVSTPluginInstance& owner;
};

bool DVKVSTPluginInstance::isRestoringOnThisThread() const noexcept {
    return restoringThread.load() == juce::Thread::getCurrentThreadId();
}

// The whole restore holds `effectLock`, and the lock decides the order of host changes against
// it: a change queued before the restore took the lock is older than the state, so it goes to
// the effect first and the state overwrites it; a change queued while the restore holds the
// lock (a host's audio thread never waits for it) is newer, so it goes to the effect after the
// state. Then the values the host reads back (JUCE's edit controller reads every parameter after
// a restore) and the last known ones are the effect's own. While the restore runs, the effect's
// notifications to the host are held back on this thread: a restore never calls the host, which
// may be waiting inside its own setState for it.
bool DVKVSTPluginInstance::readStateContainer(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    bool read = false;
    std::string refusal;
    {
        const juce::ScopedLock lock(effectLock);
        const ScopedStateReplacement replacing(*this);
        const ScopedRestore restoring(*this);
        applyQueuedChangesLocked();
        StateTarget target(*this);
        StateContainer container(target);
        container.setFallbackEffectId(fallbackEffectId());
        read = container.readStateContainer(data, static_cast<size_t>(sizeInBytes));
        applyQueuedChangesLocked();
        rememberEffectValuesLocked();
        if (!read)
            refusal = container.refusalReason();
    }
    if (read)
        return true;
    // The state the effect has stays; the user is told why the saved one was not loaded.
    const std::string why =
        "The saved plug-in state (" + std::to_string(sizeInBytes) + " bytes) was not loaded: " + refusal + ".";
    Halvern::logLine(why);
    Halvern::messageBox("Dravik Engine", why, 0, false);
    return false;
}

bool DVKVSTPluginInstance::getChunkData(juce::MemoryBlock& dest, bool isPreset, int limitMiB) {
    const juce::ScopedLock lock(effectLock);
    applyQueuedChangesLocked();
    StateTarget target(*this);
    StateContainer container(target);
    StateBytes bytes;
    const bool taken = container.takeEffectChunk(bytes, isPreset, limitMiB);
    dest.replaceAll(bytes.data(), bytes.size());
    return taken;
}

bool DVKVSTPluginInstance::setChunkData(const void* data, int sizeInBytes, bool isPreset) {
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    StateTarget target(*this);
    StateContainer container(target);
    return container.passEffectChunk(static_cast<const uint8_t*>(data), sizeInBytes, isPreset);
}

void DVKVSTPluginInstance::getStateInformation(juce::MemoryBlock& dest) {
    writeStateContainer(dest, true, kStateChunkLimitMiB);
}

void DVKVSTPluginInstance::getCurrentProgramStateInformation(juce::MemoryBlock& dest) {
    writeStateContainer(dest, false, kStateChunkLimitMiB);
}

// The effect's main thread is the message thread: a state that a host restores from another
// thread (a VST3 host calls from its own thread, the plug-in has a message thread of its own) is
// read there, so it is applied before the call returns and the host then reads the restored
// parameter values. When the message thread does not start it within the wait limit the state
// is read on the calling thread (the effect then keeps it and applies it on its main thread).
// The work is dropped when it has not started in time, so the answer is always the read's own.
bool DVKVSTPluginInstance::readStateOnMessageThread(const void* data, int sizeInBytes) {
    bool taken = false;
    const auto outcome = runOnMessageThread([&] { taken = readStateContainer(data, sizeInBytes); },
                                            getMessageThreadWaitLimit(), MessageThreadLateWork::CancelIfNotStarted);
    if (outcome == MessageThreadCallOutcome::Cancelled)
        taken = readStateContainer(data, sizeInBytes);
    return taken;
}

void DVKVSTPluginInstance::setStateInformation(const void* data, int sizeInBytes) {
    hostStateTaken = readStateOnMessageThread(data, sizeInBytes);
}

void DVKVSTPluginInstance::setCurrentProgramStateInformation(const void* data, int sizeInBytes) {
    hostStateTaken = readStateOnMessageThread(data, sizeInBytes);
}

// ---- Programs ---------------------------------------------------------------------------------------

int DVKVSTPluginInstance::getNumPrograms() {
    return effect != nullptr ? juce::jmax(0, effect->numPrograms) : 0;
}

int DVKVSTPluginInstance::getCurrentProgram() {
    return static_cast<int>(dispatch(effGetProgram));
}

void DVKVSTPluginInstance::setCurrentProgram(int index) {
    const juce::ScopedLock lock(effectLock);
    const int numPrograms = getNumPrograms();
    if (numPrograms < 1 || index == getCurrentProgram())
        return;
    const ScopedStateReplacement replacing(*this);
    dispatch(effSetProgram, 0, juce::jlimit(0, numPrograms - 1, index));
    // Host changes that arrived while the program was set are newer than it.
    applyQueuedParameterValues();
}

juce::String DVKVSTPluginInstance::getCurrentProgramName() {
    const juce::ScopedLock lock(effectLock);
    if (effect == nullptr)
        return {};
    char buffer[256] = {};
    dispatch(effGetProgramName, 0, 0, buffer);
    const auto name = readBufferText(buffer, sizeof(buffer));
    // Only indexes inside the program range are stored: an effect answering a wild current
    // program must not make the list grow without bound.
    const int index = getCurrentProgram();
    if (index >= 0 && index < getNumPrograms()) {
        while (storedProgramNames.size() <= index)
            storedProgramNames.add({});
        if (storedProgramNames[index].isEmpty())
            storedProgramNames.set(index, name);
    }
    return name;
}

juce::StringArray DVKVSTPluginInstance::getStoredProgramNames() const {
    const juce::ScopedLock lock(effectLock);
    return storedProgramNames;
}

const juce::String DVKVSTPluginInstance::getProgramName(int index) {
    if (index < 0)
        return {};
    const juce::ScopedLock lock(effectLock);
    if (index == getCurrentProgram())
        return getCurrentProgramName();
    if (effect == nullptr)
        return {};
    // 264 bytes: room for effects that write more than the 24 + 1 bytes VST 2.4 allows.
    char buffer[264] = {};
    const int asked = juce::jmin(index, effect->numPrograms - 1);
    if (dispatch(effGetProgramNameIndexed, asked, -1, buffer) == 0)
        return {};
    return readBufferText(buffer, sizeof(buffer));
}

void DVKVSTPluginInstance::changeProgramName(int index, const juce::String& name) {
    if (index < 0)
        return;
    const juce::ScopedLock lock(effectLock);
    if (index != getCurrentProgram() || getNumPrograms() < 1 || name == getCurrentProgramName())
        return;
    // The first 24 characters, and never more than the 24 bytes (plus the NUL) that a VST 2.4
    // effect reserves for a program name: a multi-byte text is cut at a character boundary.
    char buffer[kVstMaxProgNameLen + 1] = {};
    copyUtf8Bounded(buffer, sizeof(buffer), name.substring(0, kMaxProgramNameCharacters).toStdString());
    dispatch(effSetProgramName, 0, 0, buffer);
}

void DVKVSTPluginInstance::updateStoredProgramNames() {
    const juce::ScopedLock lock(effectLock);
    const int numPrograms = getNumPrograms();
    if (numPrograms < 1)
        return;
    // An effect that names its programs by index needs no walk.
    char probe[264] = {};
    if (dispatch(effGetProgramNameIndexed, 0, -1, probe) != 0)
        return;

    // The effect's own values are saved and put back (host changes still queued stay queued:
    // they are newer than the walk; so do those that arrive during it).
    const ScopedStateReplacement replacing(*this);
    const int remembered = getCurrentProgram();
    const juce::String savedName = getCurrentProgramName();
    const int numParameters = juce::jmin(getParameters().size(), effect->numParams);
    std::vector<float> savedValues(static_cast<size_t>(juce::jmax(0, numParameters)), 0.0f);
    for (int i = 0; i < numParameters; ++i)
        savedValues[static_cast<size_t>(i)] = effect->getParameter(effect, i);

    for (int program = 0; program < numPrograms; ++program) {
        if (getCurrentProgram() != program)
            dispatch(effSetProgram, 0, program);
        getCurrentProgramName();
    }
    const int back = juce::jlimit(0, numPrograms - 1, remembered);
    if (getCurrentProgram() != back)
        dispatch(effSetProgram, 0, back);

    changeProgramName(getCurrentProgram(), savedName);
    for (int i = 0; i < numParameters; ++i)
        writeEffectParameter(i, savedValues[static_cast<size_t>(i)]);
}

void DVKVSTPluginInstance::setTempoAndAutomationProvider(std::unique_ptr<TempoAndAutomationProvider> provider) {
    tempoAndAutomationProvider = std::move(provider);
}

} // namespace zorv::juce_host
