#pragma once

// The usage reports' transport over libcurl. It stands where a plain URL stream would do: such a
// stream follows redirects on its own to any address, plain http included, and every report
// carries the capture project's key, so this transport checks each hop before it connects.
// Each post is one request, or a few when the
// endpoint redirects: the session follows redirects itself (at most 5), checks each target with
// the endpoint rule (Endpoint.h) before connecting and sends the same POST and body again.
// Peer and host-name checks are always on; the connection may take 1 s and the whole request
// 5 s; the answer's body is read and dropped, at most 64 KiB of it (a longer one ends the
// request); no "Expect: 100-continue" wait; no signals.
//
// Threading: `post` on one thread at a time (the session's reporting thread); `cancel` from any
// thread wakes a post in flight, which then answers 0, as does every later post.

#include <curl/curl.h>

#include <atomic>
#include <cstddef>
#include <string>

#include "analytics/HttpSession.h"

namespace Analytics {

struct CurlHttpOptions {
    // Set in code by tests only: plain http to a loopback address, a CA file (PEM) to trust in
    // place of the system's, and a transport that refuses any address but a loopback one when
    // it opens a socket (so a test can never reach the network).
    bool allowLoopbackHttp = false;
    std::string trustedCaFile;
    bool loopbackSocketsOnly = false;

    long connectTimeoutMs = 1000;
    long requestLimitMs = 5000;
    size_t maxResponseBytes = 64 * 1024;
    int maxRedirects = 5;
};

class CurlHttpSession final : public HttpSession {
public:
    explicit CurlHttpSession(CurlHttpOptions options = {});
    ~CurlHttpSession() override;
    CurlHttpSession(const CurlHttpSession&) = delete;
    CurlHttpSession& operator=(const CurlHttpSession&) = delete;

    bool post(const std::string& url, const std::string& headers, const std::string& body) override;
    void cancel() noexcept override;

    // The final HTTP status of the last post, 0 when no answer came (for tests and logs).
    int getLastStatus() const noexcept { return lastStatus.load(); }

    // Sockets the transport tried to open (refused ones included).
    int getConnectionAttempts() const noexcept { return attempts.load(); }

private:
    struct Answer {
        int status = 0;
        std::string location; // where a redirect points (absolute), else empty
    };
    int postForStatus(const std::string& url, const std::string& headers, const std::string& body);
    Answer performOnce(const std::string& url, curl_slist* headerList, const std::string& body);

    static size_t discardBody(char* data, size_t size, size_t count, void* self) noexcept;
    static curl_socket_t openSocket(void* self, curlsocktype purpose, curl_sockaddr* address) noexcept;

    const CurlHttpOptions options;
    CURLM* multi = nullptr;
    CURL* easy = nullptr; // kept between requests, so a connection can be reused
    size_t bodyBytes = 0;
    std::atomic<bool> cancelled{false};
    std::atomic<int> attempts{0};
    std::atomic<int> lastStatus{0};
};

} // namespace Analytics
