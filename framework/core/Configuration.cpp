#include "framework/core/Configuration.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>
#include <system_error>

#include "framework/core/Alerts.h"
#include "framework/core/Cleanup.h"
#include "framework/core/FrameworkHelpers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/RegularFile.h"

namespace Halvern {

namespace fs = std::filesystem;

namespace {

bool nothingExistsAt(const std::string& path) {
    std::error_code error;
    const fs::file_status status = fs::symlink_status(path, error);
    return status.type() == fs::file_type::not_found;
}

// Reads a configuration file into `out`; false leaves `out` untouched. A regular file that
// cannot be read, does not parse or holds no object is moved aside; anything else at the path
// (a folder, say) is left alone.
bool readConfigurationFile(const std::string& path, picojson::value& out) {
    if (nothingExistsAt(path))
        return false;
    std::error_code statusError;
    if (!fs::is_regular_file(path, statusError))
        return false;
    std::string error;
    picojson::value parsed;
    std::string text;
    const bool usable =
        readRegularFile(path, text) && parseJson(text, parsed, error) && parsed.is<picojson::object>();
    if (usable) {
        out.swap(parsed);
        return true;
    }
    // Keep the damaged file for the user instead of overwriting it at the next save.
    std::error_code ignored;
    fs::rename(path, path + Configuration::damagedSuffix, ignored);
    return false;
}

} // namespace

Configuration::Configuration(const std::string& filePath) {
    json = picojson::value(picojson::object());
    readConfigurationFile(filePath, json);
    path = filePath;
    std::string key = path;
    ConfigurationRegistry::get().add(key, this);
}

Configuration::~Configuration() {
    save();
    if (ConfigurationRegistry* registry = existingSingleton<ConfigurationRegistry>()) {
        if (registry->find(path) == this)
            registry->remove(path);
    }
}

bool Configuration::reload(const std::string& filePath) {
    const bool ok = readConfigurationFile(filePath, json);
    path = filePath;
    return ok;
}

bool Configuration::save() {
    if (path.empty())
        return true;
    std::string text;
    {
        std::ostringstream stream;
        writeIndented(json, stream);
        text = stream.str();
    }
    // A file that holds this very text already is left as it is: every instance saves its
    // configuration when it goes, mostly unchanged, and a rewrite would only touch the user's file.
    {
        std::string current;
        std::error_code statusError;
        if (fs::is_regular_file(path, statusError) && readRegularFile(path, current, text.size() + 1) && current == text)
            return true;
    }
    // A temporary file of this process next to the file, renamed over it when complete.
    const std::string temporary = fmt::format("{}.tmp.{}", path, static_cast<long>(::getpid()));
    bool written = false;
    if (std::FILE* stream = openRegularStream(temporary, "wb")) {
        written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
        written = std::fclose(stream) == 0 && written;
    }
    if (written) {
        std::error_code error;
        fs::rename(temporary, path, error);
        written = !error;
    }
    if (!written) {
        std::error_code ignored;
        fs::remove(temporary, ignored);
        try {
            messageBox("Dravik Engine", fmt::format("Unable to save configuration {}!", path), 0, false);
        } catch (...) {
            // Saving runs in destructors: nothing may escape.
        }
    }
    return written;
}

std::string Configuration::getString(const std::string& key, const std::string& defaultValue) const {
    const picojson::value* member = jsonMember(json, key);
    return member && member->is<std::string>() ? member->get<std::string>() : defaultValue;
}

void Configuration::setString(const std::string& key, const std::string& value) {
    objectForWriting()[key] = picojson::value(value);
}

void Configuration::getState(picojson::value& value) {
    value = json;
}

bool Configuration::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    json = value;
    return true;
}

ConfigurationRegistry::~ConfigurationRegistry() {
    // Each configuration leaves the registry as it goes; take the entries out first.
    std::map<std::string, Configuration*> owned;
    owned.swap(entries);
    for (auto& entry : owned)
        delete entry.second;
}

ConfigurationRegistry& ConfigurationRegistry::get() {
    return *singleton<ConfigurationRegistry>();
}

Configuration* ConfigurationRegistry::getConfiguration(const std::string& folder) {
    std::string path = folder;
    joinPath(path, Configuration::fileName);
    try {
        ConfigurationRegistry& registry = get();
        if (Configuration* existing = registry.find(path))
            return existing;
        if (nothingExistsAt(path)) {
            // A file that cannot be created is not reported here; saving reports later.
            if (std::FILE* file = openRegularStream(path, "w")) {
                std::fputs("{}", file);
                std::fclose(file);
            }
        }
        return new Configuration(path);
    } catch (...) {
        return nullptr;
    }
}

} // namespace Halvern
