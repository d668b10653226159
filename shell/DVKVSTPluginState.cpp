// The adapter's side of the state container: the effect as a StateContainerTarget.
#include <cstring>

#include "shell/DVKVSTPluginInstance.h"
#include "shell/HostText.h"
#include "shell/state/StateContainer.h"

namespace zorv::juce_host {

// Every effect request goes through `dispatch` (under `effectLock`); parameter values go
// through the host parameters, which take the same lock.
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
    void stateSwitchToProgram(int32_t index) override {
        const int32_t numPrograms = stateNumPrograms();
        if (numPrograms < 1 || index == stateCurrentProgram())
            return;
        owner.dispatch(effSetProgram, 0, juce::jlimit(0, numPrograms - 1, static_cast<int>(index)));
    }
    std::string stateCurrentProgramName() override {
        if (owner.effect == nullptr)
            return {};
        char buffer[256] = {};
        owner.dispatch(effGetProgramName, 0, 0, buffer);
        return readBufferText(buffer, sizeof(buffer)).toStdString();
    }
    void stateRenameCurrentProgram(const std::string& name) override {
        owner.changeProgramName(owner.getCurrentProgram(), juce::String::fromUTF8(name.data(), int(name.size())));
    }
    int32_t stateNumParameters() override { return owner.getParameters().size(); }
    float stateParameterValue(int32_t index) override {
        auto* parameter = owner.getVstParameter(index);
        return parameter != nullptr ? parameter->getValue() : 0.0f;
    }
    void stateSetParameterValue(int32_t index, float value) override {
        if (auto* parameter = owner.getVstParameter(index))
            parameter->setValue(value);
    }
    ChunkView stateGetChunk(bool program) override {
        void* data = nullptr;
        const auto size = owner.dispatch(effGetChunk, program ? 1 : 0, 0, &data);
        return {data, static_cast<int64_t>(size)};
    }
    void stateSetChunk(const void* data, int32_t size, bool program) override {
        owner.dispatch(effSetChunk, program ? 1 : 0, size, const_cast<void*>(data));
    }
    void stateBankChunkApplied() override { owner.updateStoredProgramNames(); }

private:
    DVKVSTPluginInstance& owner;
};

bool DVKVSTPluginInstance::writeStateContainer(juce::MemoryBlock& dest, bool bank, int chunkLimitMiB) {
    // The chunk request and the copy of its data happen under one hold of the lock, so no other
    // request can invalidate the effect's chunk pointer in between.
    const juce::ScopedLock lock(effectLock);
    StateTarget target(*this);
    StateContainer container(target);
    // An effect without its own id is identified by its module's path (0 for an in-process
    // module, which has none).
    const auto path = module != nullptr ? module->file.getFullPathName() : juce::String();
    container.setFallbackEffectId(path.isEmpty() ? 0 : path.hashCode());
    StateBytes bytes;
    container.writeStateContainer(bytes, bank, chunkLimitMiB);
    dest.replaceAll(bytes.data(), bytes.size());
    return true;
}

bool DVKVSTPluginInstance::readStateContainer(const void* data, int sizeInBytes) {
    if (data == nullptr || sizeInBytes <= 0)
        return false;
    StateTarget target(*this);
    StateContainer container(target);
    return container.readStateContainer(data, static_cast<size_t>(sizeInBytes));
}

} // namespace zorv::juce_host
