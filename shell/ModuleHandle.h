#pragma once
// ModuleHandle: one VST 2.4 module, i.e. something that supplies a VST 2.4 main function.
//
// In this product a module is always in-process: the engine's entry function, handed over at
// construction. Such a module opens at once, loads nothing and keeps an empty plug-in name.
// On Linux no bundle is ever loaded from disk: a handle made for a file without a main
// function does not open (the in-process host has no use for loadable VST 2.4 modules here).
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
    // the module file's parent folder, NUL-terminated. All zero for an in-process module, which
    // has no file.
    struct FolderRecord {
        char path[kDvkPathBufferSize];
    };

    // `mainFunction` is null for a module to be loaded from `file` (see `open`).
    ModuleHandle(const juce::File& file, VstPluginMainProc mainFunction);
    ~ModuleHandle() override;
    ModuleHandle(const ModuleHandle&) = delete;
    ModuleHandle& operator=(const ModuleHandle&) = delete;

    // True when the module has a main function. Modules are never loaded from disk here, so a
    // handle without one stays closed.
    bool open();

    // The live handle for `file`, else a new handle for it that opened; none otherwise.
    static Ptr findOrLoadModule(const juce::File& file);
    // Number of live handles (for tests and diagnostics).
    static int numLiveModules();

    const juce::File file;
    VstPluginMainProc moduleMain = nullptr;
    juce::String pluginName;                   // stays empty for an in-process module
    std::unique_ptr<juce::XmlElement> vstXml;  // the ".vstxml" description of a bundle; none here
    int32_t resFileId = 0;                     // no resource maps on Linux: always 0
    FolderRecord parentDirRecord{};
};

} // namespace zorv::juce_host
