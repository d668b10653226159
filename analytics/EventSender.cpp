#include "analytics/EventSender.h"

#include <chrono>

#include "analytics/Uuid.h"

namespace Analytics {

uint32_t millisecondCounter() noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace PostHog {

EventSender::EventSender(const RequestContext& context, const UserIdentity* identity, HttpSession* http,
                         std::string endpoint, std::string apiKey, Clock clock)
    : context(context), identity(identity), http(http), endpoint(std::move(endpoint)), apiKey(std::move(apiKey)),
      clock(std::move(clock)), sessionId(makeRandomUuid()), lastSendTime(this->clock()) {}

bool EventSender::send(const Event& event) {
    const std::string distinctId = identity->distinctId();
    const uint32_t now = clock();
    // Unsigned difference, read as signed: a counter that wrapped between two attempts still
    // gives the short time between them.
    const auto elapsed = static_cast<int32_t>(now - lastSendTime);
    lastSendTime = now;
    const std::string body = makeRequestBody(context, apiKey, distinctId, sessionId, event, elapsed);
    return http->post(endpoint, headers, body);
}

} // namespace PostHog
} // namespace Analytics
