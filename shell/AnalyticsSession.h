#pragma once
// The usage-analytics session of one in-process host instance, behind a narrow interface.
//
// The adapter opens one session per instance (session start at creation, session end when the
// session object is destroyed). Which factory makes it: one installed explicitly (tests), else
// the product's (shell/product/ProductAnalytics: usage reports when the user's settings file
// turns them on), else a reporter that does nothing: it never opens a socket and sends nothing.
//
// Threading: the factories are set on the main thread before adapters are created (or by tests
// between adapters); sessions are created and destroyed with their adapter.

#include <functional>
#include <memory>
#include <string>

namespace zorv::juce_host {

struct AnalyticsSessionInfo {
    std::string wrapperType;  // the processor's wrapper type text
    std::string productCode;  // e.g. "RWD37"
    std::string productName;  // "Zorv Synth"
    std::string version;      // "1.2.5"
    int buildType = 3;        // 0 debug, 1 alpha, 2 beta, 3 release
};

class AnalyticsSession {
public:
    virtual ~AnalyticsSession() = default;  // ends the session
};

using AnalyticsSessionFactory = std::function<std::unique_ptr<AnalyticsSession>(const AnalyticsSessionInfo&)>;

// Installs the factory (empty: the product's, else the do-nothing reporter) and returns the
// previous one.
AnalyticsSessionFactory setAnalyticsSessionFactory(AnalyticsSessionFactory factory);
// The product's factory, used while none is installed explicitly.
void setProductAnalyticsSessionFactory(AnalyticsSessionFactory factory);
// A new session from the installed factory (starts it).
std::unique_ptr<AnalyticsSession> startAnalyticsSession(const AnalyticsSessionInfo& info);

} // namespace zorv::juce_host
