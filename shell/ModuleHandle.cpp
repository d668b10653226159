#include "shell/ModuleHandle.h"

#include <juce_events/juce_events.h>

#include "shell/HostCallback.h"
#include "shell/HostText.h"

namespace zorv::juce_host {

namespace {

// The process-wide list of live handles (main thread only). juce::Array grows to
// (n + 1) + (n + 1) / 2 + 8 slots (rounded down to a multiple of 8) and shrinks when less than
// half of it is used.
juce::Array<ModuleHandle*>& liveModules() {
    static juce::Array<ModuleHandle*> modules;
    return modules;
}

} // namespace

ModuleHandle::ModuleHandle(const juce::File& moduleFile, VstPluginMainProc mainFunction)
    : file(moduleFile), moduleMain(mainFunction) {
    liveModules().add(this);
    // An in-process module has no file: its folder record stays all zero.
    if (file != juce::File())
        copyUtf8Bounded(parentDirRecord.path, sizeof(parentDirRecord.path),
                        file.getParentDirectory().getFullPathName().toStdString());
}

ModuleHandle::~ModuleHandle() {
    liveModules().removeFirstMatchingValue(this);  // shrinks its storage when less than half is used
}

bool ModuleHandle::open() {
    // Nothing is loaded from disk on this platform: only a module with a main function opens.
    return moduleMain != nullptr;
}

ModuleHandle::Ptr ModuleHandle::findOrLoadModule(const juce::File& file) {
    for (auto* module : liveModules())
        if (module->file == file)
            return module;

    ScopedEffectCallNesting nesting;
    currentShellId.store(0);
    juce::Logger::writeToLog("Attempting to load VST: " + file.getFullPathName());
    Ptr module = new ModuleHandle(file, nullptr);
    if (!module->open())
        return nullptr;
    return module;
}

int ModuleHandle::numLiveModules() {
    return liveModules().size();
}

} // namespace zorv::juce_host
