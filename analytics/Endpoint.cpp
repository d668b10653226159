/*
 * Decides whether a URL may be posted to by letting libcurl's own URL parser split it and then
 * judging the parts. A URL that cannot be parsed, or a failure on the way, counts as refused.
 */
#include "analytics/Endpoint.h"

#include <curl/curl.h>

#include <memory>

namespace Analytics {

namespace {

struct UrlDeleter {
    void operator()(CURLU* url) const noexcept { curl_url_cleanup(url); }
};

// A part of the parsed URL, or the empty text when it is absent.
std::string urlPart(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr)
        return std::string();
    std::string copy(text);
    curl_free(text);
    return copy;
}

bool isLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "[::1]" || host == "::1" || host == "localhost";
}

} // namespace

bool isAllowedEndpoint(const std::string& url, bool allowLoopbackHttp) noexcept {
    // Building the strings can throw, and an exception leaving a noexcept function would end the
    // process.
    try {
        std::unique_ptr<CURLU, UrlDeleter> parsed(curl_url());
        // No flags are passed, so no scheme is guessed: "example.com/x" is refused.
        if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
            return false;
        const std::string scheme = urlPart(parsed.get(), CURLUPART_SCHEME);
        const std::string host = urlPart(parsed.get(), CURLUPART_HOST);
        if (host.empty() || !urlPart(parsed.get(), CURLUPART_USER).empty() ||
            !urlPart(parsed.get(), CURLUPART_PASSWORD).empty())
            return false;
        if (scheme == "https")
            return true;
        return scheme == "http" && allowLoopbackHttp && isLoopbackHost(host);
    } catch (...) {
        return false;
    }
}

} // namespace Analytics
