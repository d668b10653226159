#pragma once

// Turns one queued event into one POST to the capture endpoint: the distinct id of the
// identity at that moment, the milliseconds since the previous attempt (the clock restarts
// before the request, so a failed attempt restarts it too) and the session id made at
// construction.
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

// What became of an event after one attempt.
enum class SendOutcome {
    sent,    // 2xx
    dropped, // refused for good: a 4xx other than 408 (time-out) and 429 (too many requests),
             // which no retry would change and which would otherwise hold every later event back
    kept,    // no answer, 1xx/3xx, 408, 429 or 5xx: stays at the front and is tried again
};
SendOutcome outcomeOfStatus(int status) noexcept;

class EventSender {
public:
    using Clock = std::function<uint32_t()>;

    EventSender(const RequestContext& context, const UserIdentity* identity, HttpSession* http, std::string endpoint,
                std::string apiKey, Clock clock = &millisecondCounter);

    SendOutcome send(const Event& event);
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
