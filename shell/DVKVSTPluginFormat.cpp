/*
 * Creates plug-in adapters from a main function already in the process or from a .vst bundle on
 * disk, and finds and describes such bundles. Both ways keep one order: module, adapter, check for
 * an effect, back pointer in `resvd2`, then `initialise`. The functions taking a generic JUCE
 * plug-in cast it to the adapter and forward the call; another kind of plug-in gets false, null, 0
 * or no action. Describing a bundle creates a real instance of it, so a scan runs the plug-in's
 * code.
 */
#include "shell/DVKVSTPluginFormat.h"

#include <algorithm>
#include <functional>
#include <limits>

#include "shell/DeferredAlerts.h"
#include "shell/HostCallback.h"
#include "shell/HostText.h"
#include "shell/MessageThreadCall.h"

namespace zorv::juce_host {

namespace {

std::unique_ptr<DVKVSTPluginInstance> createOnThisThread(VstPluginMainProc mainFunction, int blockSize,
                                                         const juce::Array<int32_t>& metaParameterIndices,
                                                         const juce::String& productCode, double sampleRate) {
    // Declared first, so it is destroyed after the module reference and after an adapter given up
    // on an early return.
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
    // A plain pointer that owns nothing. It is set before `initialise` so that a lookup by effect
    // made during that call already finds the adapter.
    instance->getEffect()->resvd2 = reinterpret_cast<VstIntPtr>(instance.get());
    instance->initialise(sampleRate, blockSize);
    return instance;
}

} // namespace

std::unique_ptr<DVKVSTPluginInstance> DVKVSTPluginFormat::createFromMainCall(
    VstPluginMainProc mainFunction, int blockSize, const juce::Array<int32_t>& metaParameterIndices,
    const juce::String& productCode, double sampleRate) {
    std::unique_ptr<DVKVSTPluginInstance> result;
    // The work holds this function's locals by reference, so it must not begin after the return;
    // hence work not started within the wait limit is to be cancelled. `result` stays null if it
    // never ran.
    runOnMessageThread([&] { result = createOnThisThread(mainFunction, blockSize, metaParameterIndices, productCode,
                                                         sampleRate); },
                       DVKVSTPluginInstance::getMessageThreadWaitLimit(), MessageThreadLateWork::CancelIfNotStarted);
    return result;
}

// Null for a null processor as well as for another kind, so callers need a single test.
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
    // The container reader takes an int: 2147483647 bytes still pass, while one more would not fit
    // and is refused.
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

// The inverse of storing the adapter in `resvd2`. The pointer must lead to a readable AEffect,
// since its magic number is read first; an effect whose `resvd2` is still 0 gives null.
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

// ---- Finding and describing bundles --------------------------------------------------------------

bool DVKVSTPluginFormat::fileMightContainThisPluginType(const juce::String& fileOrIdentifier) {
    if (!juce::File::isAbsolutePath(fileOrIdentifier))
        return false;
    const juce::File file(fileOrIdentifier);
    // A bundle is a folder here, so a plain file named Synth.vst is refused.
    return file.isDirectory() && file.hasFileExtension(".vst");
}

juce::FileSearchPath DVKVSTPluginFormat::getDefaultLocationsToSearch() {
    // Linux's folders of VST 2.4 plug-ins: the user's, then the system's.
    return juce::FileSearchPath("~/.vst;/usr/lib/vst;/usr/local/lib/vst");
}

juce::StringArray DVKVSTPluginFormat::searchPathsForPlugins(const juce::FileSearchPath& searchPath, bool recursive,
                                                            bool) {
    juce::StringArray found;
    // A std::function because the lambda calls itself by name. The iterator stays on one level and
    // the recursion is done by hand, so that a folder recognised as a bundle is listed and never
    // searched inside. Duplicates are kept: overlapping search paths list a bundle twice.
    std::function<void(const juce::File&)> search = [&](const juce::File& folder) {
        for (const auto& entry : juce::RangedDirectoryIterator(folder, false, "*",
                                                                juce::File::findFilesAndDirectories)) {
            const juce::File item = entry.getFile();
            if (fileMightContainThisPluginType(item.getFullPathName()))
                found.add(item.getFullPathName());
            else if (recursive && entry.isDirectory())
                search(item);
        }
    };
    for (int i = 0; i < searchPath.getNumPaths(); ++i)
        search(searchPath[i]);
    return found;
}

std::unique_ptr<juce::AudioPluginInstance> DVKVSTPluginFormat::createAndDescribe(juce::PluginDescription& description) {
    juce::String error;
    // On failure the description is left as it was, and callers see only the null instance.
    auto instance = createInstanceFromDescription(description, 44100.0, 512, error);
    // (Linux has no resource maps to make current before the effect is asked.)
    if (instance != nullptr)
        instance->fillInPluginDescription(description);
    return instance;
}

void DVKVSTPluginFormat::findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                                             const juce::String& fileOrIdentifier) {
    if (!fileMightContainThisPluginType(fileOrIdentifier))
        return;
    juce::PluginDescription description;
    description.fileOrIdentifier = fileOrIdentifier;
    // Id 0 asks for the bundle itself and not for a particular member of a shell.
    description.uniqueId = description.deprecatedUid = 0;
    auto instance = createAndDescribe(description);
    auto* adapter = dynamic_cast<DVKVSTPluginInstance*>(instance.get());
    if (adapter == nullptr)
        return;
    // Anything but a shell holds one plug-in, already described by the creation above.
    if (adapter->dispatch(effGetPlugCategory) != kPlugCategShell) {
        results.add(new juce::PluginDescription(description));
        adapter->dispatch(effOpen);
        return;
    }
    // Each call to the shell gives the id and name of its next member, and id 0 ends the list.
    // `instance` has to stay alive throughout, because the shell itself keeps the place in the
    // list.
    for (;;) {
        // Zeroed anew each round, so a member whose name is not written gets an empty one, not its
        // predecessor's.
        char memberName[256] = {};
        const auto uid = static_cast<int>(adapter->dispatch(effShellGetNextPlugin, 0, 0, memberName));
        if (uid == 0)
            break;
        const juce::String name = readBufferText(memberName, sizeof(memberName));
        // The one description is reused, and the id set here is what creation hands on to the
        // shell to pick the member.
        description.uniqueId = description.deprecatedUid = uid;
        description.name = name;
        aboutToScanVSTShellPlugin(description);
        // A member that cannot be created has nothing to describe and is left out.
        if (createAndDescribe(description) == nullptr)
            continue;
        // The member keeps its own name (describing it put the bundle's name there).
        description.name = name;
        description.hasSharedContainer = true;
        // Compares file and ids, so a shell that reports the same id twice is listed once.
        const bool listed = std::any_of(results.begin(), results.end(), [&](const juce::PluginDescription* listedOne) {
            return listedOne->isDuplicateOf(description);
        });
        if (!listed)
            results.add(new juce::PluginDescription(description));
    }
}

void DVKVSTPluginFormat::createPluginInstance(const juce::PluginDescription& description, double sampleRate,
                                              int blockSize, PluginCreationCallback callback) {
    std::unique_ptr<DVKVSTPluginInstance> instance;
    if (fileMightContainThisPluginType(description.fileOrIdentifier)) {
        const juce::File file(description.fileOrIdentifier);
        // The plug-in's folder is made current while it loads, for files it opens by relative
        // name. The working directory belongs to the whole process, so it is put back below
        // whether or not loading succeeds.
        const juce::File previousFolder = juce::File::getCurrentWorkingDirectory();
        file.getParentDirectory().setAsCurrentWorkingDirectory();
        if (ModuleHandle::Ptr module = ModuleHandle::findOrLoadModule(file)) {
            // Must be stored before the adapter is created, because a shell asks the host for the
            // wanted id while its main function runs. With `uniqueId` 0 and `deprecatedUid` 1234,
            // 1234 is stored.
            currentShellId.store(description.uniqueId != 0 ? description.uniqueId : description.deprecatedUid);
            instance = DVKVSTPluginInstance::createForModule(module, blockSize, {}, {}, sampleRate);
            if (instance != nullptr && instance->getEffect() != nullptr) {
                instance->getEffect()->resvd2 = reinterpret_cast<VstIntPtr>(instance.get());
                instance->initialise(sampleRate, blockSize);
            } else {
                // An adapter without an effect is dropped, so that the caller gets the error text
                // and not a hollow instance.
                instance.reset();
            }
        }
        previousFolder.setAsCurrentWorkingDirectory();
    }
    // Worked out before the move in the next statement empties `instance`. The callback runs
    // before this function returns, for failures and refused paths too.
    const juce::String error = instance == nullptr ? unableToLoadMessage() : juce::String();
    callback(std::move(instance), error);
}

} // namespace zorv::juce_host
