#include "shell/AnalyticsSession.h"

#include <mutex>

namespace zorv::juce_host {

namespace {

std::mutex factoryMutex;
AnalyticsSessionFactory installedFactory;

// Reports nothing and opens no connection.
class SilentAnalyticsSession final : public AnalyticsSession {};

} // namespace

AnalyticsSessionFactory setAnalyticsSessionFactory(AnalyticsSessionFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    AnalyticsSessionFactory previous = std::move(installedFactory);
    installedFactory = std::move(factory);
    return previous;
}

std::unique_ptr<AnalyticsSession> startAnalyticsSession(const AnalyticsSessionInfo& info) {
    AnalyticsSessionFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory;
    }
    if (factory)
        if (auto session = factory(info))
            return session;
    return std::make_unique<SilentAnalyticsSession>();
}

std::string buildTypeText(int buildType) {
    switch (buildType) {
    case 0: return "debug";
    case 1: return "alpha";
    case 2: return "beta";
    case 3: return "release";
    default: return "unknown";
    }
}

} // namespace zorv::juce_host
