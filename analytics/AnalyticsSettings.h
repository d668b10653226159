#pragma once

// Whether this installation sends usage reports, and where. Nothing is built in: reports go out
// only when "analytics.json" in the product's data folder (a file the plug-in never writes)
// holds {"enabled": true, "endpoint": "https://...", "apiKey": "..."} with "enabled" the boolean
// true, an endpoint that passes the endpoint rule (Endpoint.h) and a key of 1 to 256 printable
// ASCII characters. Anything else, a missing or unreadable file included, means off.
// docs/analytics.md describes the file and what is sent.
// Threading: any thread.

#include <string>
#include <string_view>

namespace Analytics {

constexpr const char* kAnalyticsSettingsFile = "analytics.json";

struct AnalyticsSettings {
    bool enabled = false;
    std::string endpoint;
    std::string apiKey;
};

// The settings a file's text holds (off for any fault). `allowLoopbackHttp`: tests only (the
// endpoint rule's option), for a file naming their loopback server.
AnalyticsSettings readAnalyticsSettings(std::string_view text, bool allowLoopbackHttp = false);
// The settings of `dataFolder`'s "analytics.json" (off when there is none or it is unreadable).
AnalyticsSettings loadAnalyticsSettings(const std::string& dataFolder, bool allowLoopbackHttp = false);

} // namespace Analytics
