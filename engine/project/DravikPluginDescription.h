#pragma once
// The engine's plug-in description, loaded from the data pack: "pluginDescription.json", with
// "pluginDescription.json.mac" (when present) merged over it key by key. A missing pack, a pack
// that opens as no file system and a missing or empty description are shown in a message box
// titled "Dravik Engine" (through the framework's alert hook, which never blocks) and leave the
// description empty, so every getter gives its default and the plug-in stays inert. A
// description that does not parse is logged. Sizes outside what the engine supports (channel
// counts, control rate, voice counts ...) are limited after loading, with one alert.
//
// Threading: loaded on the thread that builds the product (main thread), then only read.

#include "framework/core/PluginDescription.h"

namespace Dvk {

class FileSystem;

class DravikPluginDescription : public Halvern::JsonPluginDescription {
public:
    DravikPluginDescription() = default;
    // Loads from the data pack at `path` (a folder or a packed data file).
    explicit DravikPluginDescription(const std::string& path);

    bool loadFromPath(const std::string& path);
    bool loadFromFileSystem(FileSystem& fileSystem);

    // A description that does not parse leaves a log line naming the file (and stays empty).
    void jonParseError(const std::string& message) override;

    // Limits the sizes the description asks for (DescriptionLimits.h); one alert lists what
    // was changed. The loaders call it; a description set from text directly (setState) is
    // limited by whoever sets it.
    void limitSizes();
};

} // namespace Dvk
