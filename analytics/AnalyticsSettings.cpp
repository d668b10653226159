/*
 * Turns a small JSON text into settings that are either complete and on, or default and off.
 * Loading reads the file and passes its text to the parsing function, where the first check that
 * fails returns a default object, so callers never get half-filled settings.
 */
#include "analytics/AnalyticsSettings.h"

#include <nlohmann/json.hpp>


#include "analytics/Endpoint.h"
#include "framework/core/RegularFile.h"

namespace Analytics {

namespace {

// The file is three short members; a larger one is not ours.
constexpr size_t kMaxFileBytes = 16 * 1024;
constexpr size_t kMaxKeyLength = 256;

bool isUsableKey(const std::string& key) {
    if (key.empty() || key.size() > kMaxKeyLength)
        return false;
    // Where char is signed, bytes from 0x80 up are negative and fail the first test; where it is
    // unsigned, they fail the second.
    for (const char c : key)
        if (c < 0x20 || c > 0x7e)
            return false;
    return true;
}

} // namespace

AnalyticsSettings readAnalyticsSettings(std::string_view text, bool allowLoopbackHttp) {
    if (text.size() > kMaxFileBytes)
        return {};
    // With exceptions off, malformed text gives a discarded value, which is not an object and so
    // ends at the next test.
    const nlohmann::json document = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!document.is_object())
        return {};
    const auto enabled = document.find("enabled");
    const auto endpoint = document.find("endpoint");
    const auto key = document.find("apiKey");
    // The type tests come before get, which throws on a mismatch: "enabled": 1 means off.
    if (enabled == document.end() || !enabled->is_boolean() || !enabled->get<bool>() || endpoint == document.end() ||
        !endpoint->is_string() || key == document.end() || !key->is_string())
        return {};
    AnalyticsSettings settings;
    settings.endpoint = endpoint->get<std::string>();
    settings.apiKey = key->get<std::string>();
    if (!isAllowedEndpoint(settings.endpoint, allowLoopbackHttp) || !isUsableKey(settings.apiKey))
        return {};
    settings.enabled = true;
    return settings;
}

AnalyticsSettings loadAnalyticsSettings(const std::string& dataFolder, bool allowLoopbackHttp) {
    // A regular file only: a named pipe in its place would hold the plug-in's loading for ever.
    std::string text;
    if (!Halvern::readRegularFile(dataFolder + "/" + kAnalyticsSettingsFile, text, kMaxFileBytes + 1))
        return {};
    return readAnalyticsSettings(text, allowLoopbackHttp);
}

} // namespace Analytics
