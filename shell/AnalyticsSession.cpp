/*
 * Chooses who makes an analytics session from two process-wide factories behind one mutex, with a
 * silent session as the last resort.
 */
#include "shell/AnalyticsSession.h"

#include <mutex>

namespace zorv::juce_host {

namespace {

std::mutex factoryMutex;
AnalyticsSessionFactory installedFactory;
AnalyticsSessionFactory productFactory;

// Reports nothing and opens no connection.
class SilentAnalyticsSession final : public AnalyticsSession {};

} // namespace

AnalyticsSessionFactory setAnalyticsSessionFactory(AnalyticsSessionFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    AnalyticsSessionFactory previous = std::move(installedFactory);
    installedFactory = std::move(factory);
    return previous;
}

void setProductAnalyticsSessionFactory(AnalyticsSessionFactory factory) {
    std::lock_guard<std::mutex> lock(factoryMutex);
    productFactory = std::move(factory);
}

std::unique_ptr<AnalyticsSession> startAnalyticsSession(const AnalyticsSessionInfo& info) {
    // The factory is copied under the lock but called after its release, so one that calls a
    // setter here does not deadlock on the mutex.
    AnalyticsSessionFactory factory;
    {
        std::lock_guard<std::mutex> lock(factoryMutex);
        factory = installedFactory ? installedFactory : productFactory;
    }
    // A factory that answers null leads straight to the silent session, without trying the other
    // factory, so callers get a session object either way.
    if (factory)
        if (auto session = factory(info))
            return session;
    return std::make_unique<SilentAnalyticsSession>();
}

} // namespace zorv::juce_host
