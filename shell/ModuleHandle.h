#pragma once
// ModuleHandle: one VST 2.4 module, i.e. something that supplies a VST 2.4 main function.
//
// In this product a module is the engine's entry function, handed over at construction: such a
// module opens at once, loads nothing and keeps an empty plug-in name. A module can also be a
// ".vst" bundle on disk, which `open` loads. On Linux a bundle is a folder named "<name>.vst"
// whose executable is the shared object "Contents/<machine>-linux/<name>.so" (the folder layout
// VST3 bundles use on Linux, <machine> being this process's: "x86_64", "aarch64", ...); its
// main function is the exported "main_macho", else "VSTPluginMain"; its plug-in name is the
// "CFBundleName" string of "Contents/Info.plist" when the bundle has one, else the folder's
// name without its extension; its parameter-structure description is the first "*.vstxml" file
// directly in "Contents", else in "Contents/Resources".
//
// Handles are reference counted (`Ptr`); every live handle is in one process-wide list, which
// `findOrLoadModule` searches by file.
//
// The in-process host's classes live in our own namespace rather than in `juce`: JUCE's VST
// hosting code defines classes of the same names, and keeping ours apart rules out any clash.
//
// Threading: main (message) thread only. The process-wide list has no lock of its own; handles
// are created and destroyed on the main thread.

#include <juce_core/juce_core.h>

#include <memory>

#include "framework/core/vst/Vst24.h"

namespace zorv::juce_host {

class ModuleHandle : public juce::ReferenceCountedObject {
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ModuleHandle>;

    // What the host callback's directory request (audioMasterGetDirectory) points at: the path of
    // the module file's parent folder, NUL-terminated (Linux has no file-specification records:
    // the path stands for one). All zero for an in-process module, which has no file.
    struct FolderRecord {
        char path[kDvkPathBufferSize];
    };

    // `mainFunction` is null for a module to be loaded from `file` (see `open`).
    ModuleHandle(const juce::File& file, VstPluginMainProc mainFunction);
    ~ModuleHandle() override;
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    // True when the module has a main function: at once for an in-process module; a bundle is
    // loaded first (false, with nothing left loaded, when the file is no ".vst" folder, its
    // executable does not load or exports neither main function).
    bool open();

    // The live handle for `file`, else a new handle for it that opened; none otherwise.
    static Ptr findOrLoadModule(const juce::File& file);
    // Number of live handles (for tests and diagnostics).
    static int numLiveModules();

    // The shared object a bundle's executable is loaded from (see the file comment).
    static juce::File executableOfBundle(const juce::File& bundle);
    // The machine part of the executable's folder name ("x86_64" in "x86_64-linux").
    static const char* machineName() noexcept;

    const juce::File file;
    VstPluginMainProc moduleMain = nullptr;
    juce::String pluginName;                   // stays empty for an in-process module
    std::unique_ptr<juce::XmlElement> vstXml;  // the bundle's ".vstxml" description, or none
    int32_t resFileId = 0;                     // no resource maps on Linux: always 0
    FolderRecord parentDirRecord{};

private:
    bool openBundle();
    void readBundleName();
    void readBundleXml();

    // The bundle's loaded executable; none for an in-process module or before `open`.
    std::unique_ptr<juce::DynamicLibrary> bundle;
};

} // namespace zorv::juce_host
