#pragma once

// Turns one queued event into one POST to the capture endpoint: the distinct id of the
// identity at that moment, the milliseconds since the previous attempt (the clock restarts
// before the request, so a failed attempt restarts it too) and the session id made at
// construction. The endpoint and the project key are the installation's settings
// (AnalyticsSettings.h), handed in by the session: none is built into the plug-in.
// Threading: `send` runs on the session's reporting thread only; the identity is read through
// its lock.

#include <cstdint>
#include <functional>
#include <string>

#include "analytics/Event.h"
#include "analytics/HttpSession.h"
#include "analytics/RequestBody.h"
#include "analytics/UserIdentity.h"

namespace Analytics {

// A wrapping millisecond counter (steady, from an arbitrary origin).
uint32_t millisecondCounter() noexcept;

namespace PostHog {

class EventSender {
public:
    using Clock = std::function<uint32_t()>;

    EventSender(const RequestContext& context, const UserIdentity* identity, HttpSession* http, std::string endpoint,
                std::string apiKey, Clock clock = &millisecondCounter);

    // One attempt: true when the endpoint took the event (a 2xx answer). Any other outcome
    // leaves the event to the session, which keeps it at the front and tries it again.
    bool send(const Event& event);
    const std::string& getSessionId() const noexcept { return sessionId; }

private:
    const RequestContext context;
    const UserIdentity* identity;
    HttpSession* http;
    const std::string endpoint;
    const std::string apiKey;
    const Clock clock;
    const std::string sessionId;
    const std::string headers = "Content-Type: application/json\n";
    uint32_t lastSendTime;
};

} // namespace PostHog
} // namespace Analytics
