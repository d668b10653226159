#include "analytics/EventSender.h"

#include <chrono>

#include "analytics/Uuid.h"

namespace Analytics {

uint32_t millisecondCounter() noexcept {
    const auto now = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

namespace PostHog {

SendOutcome outcomeOfStatus(int status) noexcept {
    if (isSuccessStatus(status))
        return SendOutcome::sent;
    if (status >= 400 && status <= 499 && status != 408 && status != 429)
        return SendOutcome::dropped;
    return SendOutcome::kept;
}

EventSender::EventSender(const RequestContext& context, const UserIdentity* identity, HttpSession* http,
                         std::string endpoint, std::string apiKey, Clock clock)
    : context(context), identity(identity), http(http), endpoint(std::move(endpoint)), apiKey(std::move(apiKey)),
      clock(std::move(clock)), sessionId(makeRandomUuid()), lastSendTime(this->clock()) {}

SendOutcome EventSender::send(const Event& event) {
    const std::string distinctId = identity->distinctId();
    const uint32_t now = clock();
    // Unsigned difference, read as signed: a counter that wrapped between two attempts still
    // gives the short time between them.
    const auto elapsed = static_cast<int32_t>(now - lastSendTime);
    lastSendTime = now;
    const std::string body = makeRequestBody(context, apiKey, distinctId, sessionId, event, elapsed);
    return outcomeOfStatus(http->post(endpoint, headers, body));
}

} // namespace PostHog
} // namespace Analytics
