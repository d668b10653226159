#include "shell/DVKVSTPluginFormat.h"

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

} // namespace zorv::juce_host
