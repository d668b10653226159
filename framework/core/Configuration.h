#pragma once
// Per-product settings kept between sessions: "config.json" in the product's data folder.
//
// `Configuration` is that file held in memory as a JSON object; `ConfigurationRegistry` is the
// process-wide registry that hands out exactly one `Configuration` per file path, so every
// plug-in instance of a product shares one object and sees the others' changes at once.
// Configurations live until the process-wide cleanup list runs (when the last plug-in instance
// goes) and are saved when they are destroyed; callers also save after changing them.
//
// Damaged files: a "config.json" regular file that cannot be read, does not parse or is not a
// JSON object is moved aside to "config.json.damaged" (replacing an older one) and the
// configuration starts as an empty object, so the user's file is never overwritten unseen.
// Saving writes a temporary file next to the configuration and renames it over the file, so a
// crash or a full disk never leaves a half-written "config.json". A failed save shows the
// alert "Unable to save configuration <path>!" (title "Dravik Engine").
//
// Threading: main thread (editor, scripts), and plug-in construction, which hosts may run on
// several threads at once: a plug-in object creates and updates its configuration under the
// process-wide instance lock (VstInstancesTracker::lockInstances), as does the cleanup that
// destroys the configurations. The objects themselves take no lock.

#include <picojson.h>

#include <string>

#include "framework/core/JsonObject.h"
#include "framework/core/JsonSerializable.h"
#include "framework/core/Registry.h"

namespace Halvern {

class Configuration : public JsonObject, public Serializable {
public:
    using JsonObject::save;
    using Serializable::setState;

    static constexpr const char* fileName = "config.json";
    static constexpr const char* damagedSuffix = ".damaged";

    // Loads the file (see the file comment) and registers the object in the registry under
    // `path`; when the registry already holds that path, the existing entry stays and the
    // caller owns this object. Never throws for a bad file.
    explicit Configuration(const std::string& path);
    // Saves, then leaves the registry when it is the registered object of its path.
    ~Configuration() override;
    Configuration(const Configuration&) = delete;
    Configuration& operator=(const Configuration&) = delete;

    // Loads the given file into the object and remembers the path. False when the file was
    // missing or damaged (then moved aside); the object then stays as it was.
    bool reload(const std::string& path);
    // Writes the object to its path atomically; nothing for an empty path. On failure shows
    // the alert and returns false; never throws.
    bool save();

    const std::string& getPath() const { return path; }

    // String members ("scaling", "scalingFolder", script properties). The getter answers the
    // default when the member is missing or not a string.
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    void setString(const std::string& key, const std::string& value);

    // A copy of the object.
    void getState(picojson::value& value) override;
    // Replaces the object with a copy of `value`; a value that is not an object is refused
    // (false), so the file always holds an object.
    bool setState(const picojson::value& value) override;

private:
    std::string path;
};

class ConfigurationRegistry : public Registry<Configuration*> {
public:
    ConfigurationRegistry() = default;
    // Deletes (and so saves) every configuration.
    ~ConfigurationRegistry() override;

    // The configuration of "<folder>/config.json" (the folder joined with the file name by one
    // "/"), creating the registry on first use (registered in the cleanup list) and the file
    // with "{}" when nothing exists at that path. Null when anything fails.
    static Configuration* getConfiguration(const std::string& folder);

    // The registry, created on first use.
    static ConfigurationRegistry& get();
};

} // namespace Halvern
