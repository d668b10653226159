/*
 * Ties the reporting parts together for the lifetime of one object: it owns the transport and the
 * identity, and builds a session that works through pointers to both. Construction starts the
 * session and queues two events describing the software and the machine; destruction marks the end
 * and shuts the session down. The factory returns null when reporting is off, and getSession
 * passes that null on to its callers.
 */
#include "analytics/PluginAnalytics.h"

namespace Analytics {

namespace {

RequestContext contextFor(const PluginAnalyticsInfo& info, const PlatformFacts& platform) {
    // The values are matched by position, so their order has to follow the fields of
    // RequestContext.
    return {"desktop", "plugins", info.applicationName, info.version, info.sku, platform.os, platform.osVersion,
            "",        "",        buildTypeText(info.buildType)};
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (const std::string& part : parts) {
        // The separator goes in only after some text: "1920x1080" and "1280x720" give "1920x1080,
        // 1280x720".
        if (!text.empty())
            text += separator;
        text += part;
    }
    return text;
}

} // namespace

std::string buildTypeText(int buildType) {
    switch (buildType) {
    case 0: return "debug";
    case 1: return "alpha";
    case 2: return "beta";
    case 3: return "release";
    default: return "unknown";
    }
}

PluginAnalytics::PluginAnalytics(PropertySet* properties, const PluginAnalyticsInfo& info,
                                 const AnalyticsSettings& settings, const HostFacts& host,
                                 const PlatformFacts& platform, std::unique_ptr<HttpSession> http,
                                 PostHog::SessionOptions timing)
    : info(info), http(std::move(http)), identity(properties) {
    // The settings replace any endpoint and key already in the options. The parameter is a copy,
    // so the caller's options stay as they were.
    timing.endpoint = settings.endpoint;
    timing.apiKey = settings.apiKey;
    // The transport is reached through this->http because the parameter of the same name has been
    // moved from and is null.
    session = std::make_unique<PostHog::Session>(contextFor(info, platform), &identity, this->http.get(), timing);
    session->trackSession(true);
    session->track(Event{"session.software_info",
                         {{"host_name", host.hostName},
                          {"wrapper_type", info.wrapperType},
                          {"bit_depth", sizeof(void*) == 8 ? "64" : "32"},
                          {"app_version", info.version},
                          {"app_type", "release"}}});
    session->track(Event{"session.platform_info",
                         {{"os", platform.os},
                          {"os_version", platform.osVersion},
                          {"os_nameversion", platform.osNameVersion()},
                          {"cpu_arch", platform.cpuArch},
                          {"num_displays", std::to_string(host.displays.size())},
                          {"displays", joined(host.displays, ", ")},
                          {"language", platform.language},
                          {"timezone", platform.timezone},
                          {"logical_cpus", std::to_string(platform.logicalCpus)},
                          {"physical_cpus", std::to_string(platform.physicalCpus)},
                          {"cpu_speed", std::to_string(platform.cpuMhz) + " MHz"},
                          {"cpu_vendor", platform.cpuVendor},
                          {"cpu_model", platform.cpuModel},
                          {"total_memory", std::to_string(platform.memoryMb) + " MB"}}});
}

PluginAnalytics::~PluginAnalytics() {
    // The end mark must be handed over while the session still exists.
    session->trackSession(false);
    // An explicit reset finishes the session while the identity and the transport are still alive,
    // whatever order the members are declared in.
    session.reset(); // sends within its budget, then joins its thread
}

std::unique_ptr<PluginAnalytics> createPluginAnalytics(PropertySet* properties, const PluginAnalyticsInfo& info,
                                                       const AnalyticsSettings& settings, const HostFacts& host,
                                                       const PlatformFacts& platform,
                                                       std::unique_ptr<HttpSession> http,
                                                       PostHog::SessionOptions timing) {
    // Only the enabled flag is tested here; the endpoint and key are taken as already checked by
    // the settings reader. On a null return the transport passed in is destroyed with the
    // parameter.
    if (!settings.enabled || properties == nullptr || http == nullptr)
        return nullptr;
    return std::make_unique<PluginAnalytics>(properties, info, settings, host, platform, std::move(http), timing);
}

void destroyPluginAnalytics(std::unique_ptr<PluginAnalytics>& analytics) {
    // Runs the destructor, so the caller waits for the session to finish. The pointer is null
    // afterwards, and a second call does nothing.
    analytics.reset();
}

PostHog::Session* getSession(const std::unique_ptr<PluginAnalytics>& analytics) {
    // The session stays owned by the analytics object, so the pointer must not be used after
    // destroyPluginAnalytics.
    return analytics != nullptr ? analytics->getSession() : nullptr;
}

} // namespace Analytics
