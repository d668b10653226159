#pragma once
// DVKVSTPluginFormat: the in-process VST 2.4 host as a JUCE plug-in format, and the static
// entry points that create and drive adapters.
//
// This product creates its one effect from the engine's entry function in process
// (`createFromMainCall`) and never looks for VST 2.4 bundles on disk: the format's scanning
// side finds nothing (no identifier may contain a plug-in, no folder is searched, there are no
// default locations) and `createPluginInstance` always reports that it could not load the file.
//
// Creation runs on JUCE's message thread (the engine's main thread): called from another thread
// it is handed to the message thread, and the caller waits for it to start at most
// `DVKVSTPluginInstance::getMessageThreadWaitLimit()` (none is returned when it did not start).
// No alert raised during creation is modal: creation runs inside `ScopedDeferredAlerts`.
//
// The static helpers take any processor; when it is not an adapter they answer false, none or 0.
//
// Kept in namespace zorv::juce_host rather than `juce` (see ModuleHandle.h).
// Threading: the format's operations run on the host's main thread; the static helpers go
// through the adapter's `dispatch` (under its `effectLock`).

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>

#include "shell/DVKVSTPluginInstance.h"

namespace zorv::juce_host {

class DVKVSTPluginFormat final : public juce::AudioPluginFormat {
public:
    using ExtraFunctions = DVKVSTPluginInstance::TempoAndAutomationProvider;

    DVKVSTPluginFormat() = default;

    // ---- Creation from the entry function --------------------------------------------------
    // Module handle for the entry function, effect handshake, adapter, `resvd2`, `initialise`.
    // None when the entry function yields no effect.
    static std::unique_ptr<DVKVSTPluginInstance> createFromMainCall(VstPluginMainProc mainFunction, int blockSize,
                                                                    const juce::Array<int32_t>& metaParameterIndices,
                                                                    const juce::String& productCode,
                                                                    double sampleRate);

    // ---- Helpers for any processor -----------------------------------------------------------
    // The adapter behind a processor; none for any other processor.
    static DVKVSTPluginInstance* asAdapter(juce::AudioProcessor* processor);
    // The effect's bank (or program) chunk, at most 128 MiB.
    static bool getChunkData(juce::AudioPluginInstance* plugin, juce::MemoryBlock& result, bool isPreset);
    // Hands a chunk to the effect.
    static bool setChunkData(juce::AudioPluginInstance* plugin, const void* data, int size, bool isPreset);
    // Reads any state container form into the effect; false when refused.
    static bool loadFromFXBFile(juce::AudioPluginInstance* plugin, const void* data, size_t dataSize);
    // Writes the state as a bank (or program) container, chunk limit 128 MiB.
    static bool saveToFXBFile(juce::AudioPluginInstance* plugin, juce::MemoryBlock& result, bool asFXB);
    // The module's parameter-structure description (none for an in-process module).
    static const juce::XmlElement* getVSTXML(juce::AudioPluginInstance* plugin);
    // Gives the adapter its source of tempo and automation state.
    static void setExtraFunctions(juce::AudioPluginInstance* plugin, std::unique_ptr<ExtraFunctions> functions);
    // The adapter whose effect this is (through the effect's `resvd2`); none for null.
    static DVKVSTPluginInstance* getPluginInstanceFromVstEffectInterface(void* aEffect);
    // A raw request through the adapter's `dispatch`; 0 for any other processor.
    static VstIntPtr dispatcher(juce::AudioPluginInstance* plugin, VstInt32 opcode, VstInt32 index, VstIntPtr value,
                                void* ptr, float opt);

    // The error text of a failed creation.
    static juce::String unableToLoadMessage();

    // ---- juce::AudioPluginFormat (no scanning: see above) --------------------------------------
    juce::String getName() const override { return "VST"; }
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override {}
    bool fileMightContainThisPluginType(const juce::String&) override { return false; }
    juce::String getNameOfPluginFromIdentifier(const juce::String& fileOrIdentifier) override {
        return fileOrIdentifier;
    }
    bool pluginNeedsRescanning(const juce::PluginDescription& description) override {
        return juce::File::createFileWithoutCheckingPath(description.fileOrIdentifier).getLastModificationTime() !=
               description.lastFileModTime;
    }
    bool doesPluginStillExist(const juce::PluginDescription& description) override {
        return juce::File::isAbsolutePath(description.fileOrIdentifier) &&
               juce::File(description.fileOrIdentifier).exists();
    }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return false; }
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath&, bool, bool = false) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override {
        return false;
    }
    // Does nothing; called before each member of a shell is examined (none is, here).
    void aboutToScanVSTShellPlugin(const juce::PluginDescription&) {}

private:
    void createPluginInstance(const juce::PluginDescription&, double initialSampleRate, int initialBufferSize,
                              PluginCreationCallback callback) override;
};

} // namespace zorv::juce_host
