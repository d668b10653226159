#pragma once

// The transport under the usage reports: one POST of a JSON body to the capture endpoint.
// Threading: `post` runs on the reporting thread only and blocks it for the request; `cancel`
// may come from any thread while a post runs.

#include <string>

namespace Analytics {

class HttpSession {
public:
    virtual ~HttpSession() = default;

    // Posts `body` to `url` with the extra header lines `headers` ("Name: value\n" each).
    // True exactly when the final answer's status is 200..299; false for any other status and
    // when no answer came (no connection, a time-out, a refused address or redirect, more than
    // five redirects, cancelled). Never throws.
    virtual bool post(const std::string& url, const std::string& headers, const std::string& body) = 0;

    // Ends a post in flight as soon as possible and makes every later post answer 0 at once:
    // the session's last word when it shuts down.
    virtual void cancel() noexcept {}
};

// A status that delivered the event (a transport's `post` answers true for these alone).
constexpr bool isSuccessStatus(int status) noexcept {
    return status >= 200 && status <= 299;
}

} // namespace Analytics
