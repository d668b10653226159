#include "shell/DVKVSTPluginFormat.h"

#include <limits>

#include "shell/DeferredAlerts.h"
#include "shell/MessageThreadCall.h"

namespace zorv::juce_host {

namespace {

std::unique_ptr<DVKVSTPluginInstance> createOnThisThread(VstPluginMainProc mainFunction, int blockSize,
                                                         const juce::Array<int32_t>& metaParameterIndices,
                                                         const juce::String& productCode, double sampleRate) {
    ScopedDeferredAlerts deferAlerts;
    ModuleHandle::Ptr module = new ModuleHandle(juce::File(), mainFunction);
    if (!module->open())
        return nullptr;
    auto instance = DVKVSTPluginInstance::createForModule(module, blockSize, juce::Array<int32_t>(metaParameterIndices),
                                                          juce::String(productCode), sampleRate);
    if (instance == nullptr)
        return nullptr;
    if (instance->getEffect() == nullptr)
        return nullptr;
    instance->getEffect()->resvd2 = reinterpret_cast<VstIntPtr>(instance.get());
    instance->initialise(sampleRate, blockSize);
    return instance;
}

} // namespace

std::unique_ptr<DVKVSTPluginInstance> DVKVSTPluginFormat::createFromMainCall(
    VstPluginMainProc mainFunction, int blockSize, const juce::Array<int32_t>& metaParameterIndices,
    const juce::String& productCode, double sampleRate) {
    std::unique_ptr<DVKVSTPluginInstance> result;
    runOnMessageThread([&] { result = createOnThisThread(mainFunction, blockSize, metaParameterIndices, productCode,
                                                         sampleRate); },
                       DVKVSTPluginInstance::getMessageThreadWaitLimit(), MessageThreadLateWork::CancelIfNotStarted);
    return result;
}

DVKVSTPluginInstance* DVKVSTPluginFormat::asAdapter(juce::AudioProcessor* processor) {
    return dynamic_cast<DVKVSTPluginInstance*>(processor);
}

bool DVKVSTPluginFormat::getChunkData(juce::AudioPluginInstance* plugin, juce::MemoryBlock& result, bool isPreset) {
    auto* adapter = asAdapter(plugin);
    return adapter != nullptr && adapter->getChunkData(result, isPreset, DVKVSTPluginInstance::kStateChunkLimitMiB);
}

bool DVKVSTPluginFormat::setChunkData(juce::AudioPluginInstance* plugin, const void* data, int size, bool isPreset) {
    auto* adapter = asAdapter(plugin);
    return adapter != nullptr && adapter->setChunkData(data, size, isPreset);
}

bool DVKVSTPluginFormat::loadFromFXBFile(juce::AudioPluginInstance* plugin, const void* data, size_t dataSize) {
    auto* adapter = asAdapter(plugin);
    if (adapter == nullptr || dataSize > static_cast<size_t>(std::numeric_limits<int>::max()))
        return false;
    return adapter->readStateContainer(data, static_cast<int>(dataSize));
}

bool DVKVSTPluginFormat::saveToFXBFile(juce::AudioPluginInstance* plugin, juce::MemoryBlock& result, bool asFXB) {
    auto* adapter = asAdapter(plugin);
    return adapter != nullptr && adapter->writeStateContainer(result, asFXB, DVKVSTPluginInstance::kStateChunkLimitMiB);
}

const juce::XmlElement* DVKVSTPluginFormat::getVSTXML(juce::AudioPluginInstance* plugin) {
    auto* adapter = asAdapter(plugin);
    return adapter != nullptr ? adapter->getModuleXml() : nullptr;
}

void DVKVSTPluginFormat::setExtraFunctions(juce::AudioPluginInstance* plugin, std::unique_ptr<ExtraFunctions> functions) {
    if (auto* adapter = asAdapter(plugin))
        adapter->setTempoAndAutomationProvider(std::move(functions));
}

DVKVSTPluginInstance* DVKVSTPluginFormat::getPluginInstanceFromVstEffectInterface(void* aEffect) {
    if (aEffect == nullptr)
        return nullptr;
    auto* effect = static_cast<AEffect*>(aEffect);
    return effect->magic == kEffectMagic ? reinterpret_cast<DVKVSTPluginInstance*>(effect->resvd2) : nullptr;
}

VstIntPtr DVKVSTPluginFormat::dispatcher(juce::AudioPluginInstance* plugin, VstInt32 opcode, VstInt32 index,
                                         VstIntPtr value, void* ptr, float opt) {
    auto* adapter = asAdapter(plugin);
    return adapter != nullptr ? adapter->dispatch(opcode, index, value, ptr, opt) : 0;
}

juce::String DVKVSTPluginFormat::unableToLoadMessage() {
    return TRANS("Unable to load XXX plug-in file").replace("XXX", "VST-2");
}

void DVKVSTPluginFormat::createPluginInstance(const juce::PluginDescription&, double, int,
                                              PluginCreationCallback callback) {
    // No identifier may contain a VST 2.4 plug-in here, so there is never a module to load.
    callback(nullptr, unableToLoadMessage());
}

} // namespace zorv::juce_host
