#pragma once

// What a usage-report session offers its owner: session start and end, events, errors, the
// user's identity and the engine mode. PostHog::Session is the one implementation.
// Threading: every operation may be called from any thread; none waits on the network.

#include <string>

#include "analytics/Event.h"

namespace Analytics {

class Session {
public:
    virtual ~Session() = default;

    virtual void trackSession(bool started) = 0;
    virtual void track(const Event& event) = 0;
    virtual void trackError(const std::string& description, bool isFatal) = 0;
    // A non-empty user id attributes this and later events to that user and reports the
    // identification ("$identify" with the opaque id and `email`); an empty one starts a fresh
    // anonymous identity and reports nothing.
    virtual void identify(const std::string& userId, const std::string& email) = 0;
    virtual void resetIdentity() { identify(std::string(), std::string()); }
    virtual std::string getOpaqueId() = 0;
    // The engine's mode ("" and "No Mode" are none): a change to a mode reports it and a page
    // view. Nothing in the product sets it today.
    virtual void setEngineMode(const std::string& mode) = 0;
};

} // namespace Analytics
