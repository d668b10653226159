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

// The "CFBundleName" of a property list: the string that follows its key in the top
// dictionary; empty when there is none or it is not a string.
juce::String bundleNameFromPropertyList(const juce::File& propertyList) {
    const std::unique_ptr<juce::XmlElement> root = juce::parseXML(propertyList);
    const juce::XmlElement* dictionary = root != nullptr ? root->getChildByName("dict") : nullptr;
    if (dictionary == nullptr)
        return {};
    for (const auto* entry : dictionary->getChildIterator()) {
        if (!entry->hasTagName("key") || entry->getAllSubText() != "CFBundleName")
            continue;
        const juce::XmlElement* value = entry->getNextElement();
        return value != nullptr && value->hasTagName("string") ? value->getAllSubText() : juce::String();
    }
    return {};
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
    // The bundle's executable is unloaded (its last hold released) before the description goes.
    bundle.reset();
}

const char* ModuleHandle::machineName() noexcept {
#if defined(__x86_64__)
    return "x86_64";
#elif defined(__aarch64__)
    return "aarch64";
#elif defined(__i386__)
    return "i386";
#elif defined(__arm__)
    return "armv7l";
#else
    return "unknown";
#endif
}

juce::File ModuleHandle::executableOfBundle(const juce::File& bundleFolder) {
    return bundleFolder.getChildFile("Contents")
        .getChildFile(juce::String(machineName()) + "-linux")
        .getChildFile(bundleFolder.getFileNameWithoutExtension() + ".so");
}

bool ModuleHandle::open() {
    if (moduleMain != nullptr)
        return true;
    return openBundle();
}

bool ModuleHandle::openBundle() {
    // A bundle is a folder with the ".vst" extension (a plain file is no bundle).
    if (!file.hasFileExtension(".vst") || !file.isDirectory())
        return false;
    auto loaded = std::make_unique<juce::DynamicLibrary>();
    if (!loaded->open(executableOfBundle(file).getFullPathName()))
        return false;
    auto* main = reinterpret_cast<VstPluginMainProc>(loaded->getFunction("main_macho"));
    if (main == nullptr)
        main = reinterpret_cast<VstPluginMainProc>(loaded->getFunction("VSTPluginMain"));
    if (main == nullptr)
        return false;  // the executable is unloaded with `loaded`
    bundle = std::move(loaded);
    moduleMain = main;
    readBundleName();
    // Linux has no resource maps: resFileId stays 0.
    readBundleXml();
    return true;
}

void ModuleHandle::readBundleName() {
    pluginName = bundleNameFromPropertyList(file.getChildFile("Contents").getChildFile("Info.plist"));
    if (pluginName.isEmpty())
        pluginName = file.getFileNameWithoutExtension();
}

void ModuleHandle::readBundleXml() {
    const juce::File contents = file.getChildFile("Contents");
    for (const juce::File& folder : {contents, contents.getChildFile("Resources")}) {
        juce::Array<juce::File> found = folder.findChildFiles(juce::File::findFiles, false, "*.vstxml");
        if (found.isEmpty())
            continue;
        // The first by name, so that a bundle with several reads the same one every time.
        found.sort();
        // A file that is not valid XML leaves the module without a description.
        vstXml = juce::parseXML(found.getReference(0));
        return;
    }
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
