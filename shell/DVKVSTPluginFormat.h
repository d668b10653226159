#pragma once
// DVKVSTPluginFormat: the in-process VST 2.4 host as a JUCE plug-in format, and the static
// entry points that create and drive adapters.
//
// This product creates its one effect from the engine's entry function in process
// (`createFromMainCall`) and constructs no object of the format class. The format itself finds,
// describes and creates VST 2.4 bundles on disk through module handles (ModuleHandle.h: on
// Linux a "<name>.vst" folder holding a shared object): an identifier may contain a plug-in when
// it names such a folder; scanning lists those folders below the search path (the default
// locations are Linux's VST 2.4 folders, "~/.vst", "/usr/lib/vst" and "/usr/local/lib/vst", in
// place of the macOS ones); a shell bundle is described member by member.
//
// Creation from the entry function runs on JUCE's message thread (the engine's main thread):
// called from another thread it is handed to the message thread, and the caller waits for it to
// start at most `DVKVSTPluginInstance::getMessageThreadWaitLimit()` (none is returned when it did
// not start). No alert raised during it is modal: it runs inside `ScopedDeferredAlerts`.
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

    // ---- juce::AudioPluginFormat ---------------------------------------------------------------
    juce::String getName() const override { return "VST"; }
    // Describes the bundle's plug-in (or every member of a shell bundle) into `results`.
    void findAllTypesForFile(juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override;
    // True when the identifier names an existing folder with the extension ".vst".
    bool fileMightContainThisPluginType(const juce::String& fileOrIdentifier) override;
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
    bool canScanForPlugins() const override { return true; }
    bool isTrivialToScan() const override { return false; }
    // Every entry below the search path's folders that may contain a plug-in; other folders
    // are searched too when `recursive`.
    juce::StringArray searchPathsForPlugins(const juce::FileSearchPath& searchPath, bool recursive,
                                            bool = false) override;
    juce::FileSearchPath getDefaultLocationsToSearch() override;
    bool requiresUnblockedMessageThreadDuringCreation(const juce::PluginDescription&) const override {
        return false;
    }
    // Called before each member of a shell bundle is examined; does nothing (a plain member: the
    // class is final, so nothing could override it).
    void aboutToScanVSTShellPlugin(const juce::PluginDescription&) {}

private:
    // A new adapter for the description's module (at 44,100 Hz and 512 frames) that has filled
    // the description; none when it could not be created.
    std::unique_ptr<juce::AudioPluginInstance> createAndDescribe(juce::PluginDescription& description);
    void createPluginInstance(const juce::PluginDescription&, double initialSampleRate, int initialBufferSize,
                              PluginCreationCallback callback) override;
};

} // namespace zorv::juce_host
