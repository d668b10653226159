#pragma once
// The usage-analytics session of one in-process host instance, behind a narrow interface.
//
// The adapter opens one session per instance (session start at creation, session end when the
// session object is destroyed). The default factory makes a reporter that does nothing: it never
// opens a socket and sends nothing. A product that ships analytics installs its own factory.
//
// Threading: the factory is set before any adapter exists (or by tests on the main thread);
// sessions are created and destroyed with their adapter.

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

// Installs the factory (empty: the do-nothing reporter) and returns the previous one.
AnalyticsSessionFactory setAnalyticsSessionFactory(AnalyticsSessionFactory factory);
// A new session from the installed factory (starts it).
std::unique_ptr<AnalyticsSession> startAnalyticsSession(const AnalyticsSessionInfo& info);

// "debug", "alpha", "beta", "release"; "unknown" for other numbers.
std::string buildTypeText(int buildType);

} // namespace zorv::juce_host
