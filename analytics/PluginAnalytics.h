#pragma once

// The usage reporter of one plug-in instance: the transport, the identity (over a property set
// the caller keeps for the reporter's life) and the session, with the product's and the
// machine's facts as the request context. Creating it queues "session.started",
// "session.software_info" and "session.platform_info"; deleting it queues "session.ended" and
// ends the session, which sends what it can within one second and never longer.
//
// The in-process host creates one per instance when the settings file turns reports on
// (AnalyticsSettings.h); with reports off there is no reporter at all.
//
// Threading: created and destroyed on the thread that creates and destroys the host adapter;
// the session's own thread does the sending.

#include <memory>
#include <string>
#include <vector>

#include "analytics/AnalyticsSettings.h"
#include "analytics/HttpSession.h"
#include "analytics/PlatformFacts.h"
#include "analytics/PostHogSession.h"
#include "analytics/UserIdentity.h"

namespace Analytics {

struct PluginAnalyticsInfo {
    std::string wrapperType;     // the processor's wrapper type text ("VST3")
    std::string sku;             // "RWD37"
    std::string applicationName; // "Zorv Synth"
    std::string version;         // "1.2.5"
    int buildType = 3;           // 0 debug, 1 alpha, 2 beta, 3 release
};

// What the host tells: its description ("standalone" outside a plug-in host) and one text per
// display, made by the shell: "size='x y w h' scale=s dpi=d".
struct HostFacts {
    std::string hostName;
    std::vector<std::string> displays;
};

// "debug", "alpha", "beta", "release"; "unknown" for other numbers.
std::string buildTypeText(int buildType);

class PluginAnalytics {
public:
    PluginAnalytics(PropertySet* properties, const PluginAnalyticsInfo& info, const AnalyticsSettings& settings,
                    const HostFacts& host, const PlatformFacts& platform, std::unique_ptr<HttpSession> http,
                    PostHog::SessionOptions timing = {});
    ~PluginAnalytics();
    PluginAnalytics(const PluginAnalytics&) = delete;
    PluginAnalytics& operator=(const PluginAnalytics&) = delete;

    PostHog::Session* getSession() noexcept { return session.get(); }

private:
    const PluginAnalyticsInfo info;
    std::unique_ptr<HttpSession> http;
    PostHog::UserIdentityStorage identity;
    std::unique_ptr<PostHog::Session> session;
};

// The reporter for enabled settings over `http`; nullptr when `settings` are off.
std::unique_ptr<PluginAnalytics> createPluginAnalytics(PropertySet* properties, const PluginAnalyticsInfo& info,
                                                       const AnalyticsSettings& settings, const HostFacts& host,
                                                       const PlatformFacts& platform,
                                                       std::unique_ptr<HttpSession> http,
                                                       PostHog::SessionOptions timing = {});
void destroyPluginAnalytics(std::unique_ptr<PluginAnalytics>& analytics);
PostHog::Session* getSession(const std::unique_ptr<PluginAnalytics>& analytics);

} // namespace Analytics
