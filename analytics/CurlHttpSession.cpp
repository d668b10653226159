/*
 * Sends a POST through one libcurl easy handle driven by a multi handle, so that another thread
 * can interrupt the wait. A post splits its header text into a list, then loops over hops: check
 * the address, perform one request, and either return the status or take the redirect's target as
 * the next address. Status 0 stands for no usable answer throughout. The cancelled flag is shared
 * between threads and is never cleared, so a cancelled session stays finished.
 */
#include "analytics/CurlHttpSession.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <memory>
#include <mutex>
#include <sstream>

#include "analytics/Endpoint.h"

namespace Analytics {

namespace {

// libcurl's global set-up, once per process and never undone (other code in the host may use
// libcurl too; undoing it while they do is not safe).
void initialiseCurlOnce() {
    static std::once_flag once;
    // A second session built at the same moment waits here until the set-up has ended.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct HeaderListDeleter {
    void operator()(curl_slist* list) const noexcept { curl_slist_free_all(list); }
};

bool isLoopbackAddress(const curl_sockaddr& address) {
    if (address.family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(&address.addr);
        return (ntohl(in->sin_addr.s_addr) >> 24) == 127;
    }
    if (address.family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(&address.addr);
        return IN6_IS_ADDR_LOOPBACK(&in6->sin6_addr);
    }
    return false;
}

bool isRedirect(long status) {
    // Other 3xx codes, such as 304, are final answers and go back to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

} // namespace

CurlHttpSession::CurlHttpSession(CurlHttpOptions options) : options(std::move(options)) {
    initialiseCurlOnce();
    // Either handle may be null after a failure; postForStatus then answers 0 without touching
    // them.
    multi = curl_multi_init();
    easy = curl_easy_init();
}

CurlHttpSession::~CurlHttpSession() {
    if (easy != nullptr)
        curl_easy_cleanup(easy);
    if (multi != nullptr)
        curl_multi_cleanup(multi);
}

void CurlHttpSession::cancel() noexcept {
    // The flag is set before the wake-up, so the loop in performOnce finds it set when its poll
    // returns.
    cancelled.store(true);
    if (multi != nullptr)
        curl_multi_wakeup(multi);
}

bool CurlHttpSession::post(const std::string& url, const std::string& headers, const std::string& body) {
    const int status = postForStatus(url, headers, body);
    lastStatus.store(status);
    return isSuccessStatus(status);
}

int CurlHttpSession::postForStatus(const std::string& url, const std::string& headers, const std::string& body) {
    if (multi == nullptr || easy == nullptr)
        return 0;
    // The given header lines, and an empty "Expect:" so a body is sent without waiting for a
    // "100 Continue" first.
    std::unique_ptr<curl_slist, HeaderListDeleter> headerList;
    // The list has to outlive all the hops, since libcurl keeps the pointer to it and makes no
    // copy.
    std::istringstream lines(headers);
    for (std::string line; std::getline(lines, line);)
        if (!line.empty())
            headerList.reset(curl_slist_append(headerList.release(), line.c_str()));
    headerList.reset(curl_slist_append(headerList.release(), "Expect:"));

    std::string target = url;
    // The first request is hop 0, so a limit of 5 allows six requests; a redirect from the sixth
    // ends the loop with 0.
    for (int hop = 0; hop <= options.maxRedirects; ++hop) {
        if (cancelled.load() || !isAllowedEndpoint(target, options.allowLoopbackHttp))
            return 0;
        const Answer answer = performOnce(target, headerList.get(), body);
        if (!isRedirect(answer.status))
            return answer.status;
        if (answer.location.empty())
            return 0;
        target = answer.location;
    }
    return 0; // too many redirects
}

CurlHttpSession::Answer CurlHttpSession::performOnce(const std::string& url, curl_slist* headerList,
                                                     const std::string& body) {
    // Clears the options of the previous hop but keeps live connections, so everything needed must
    // be set again below.
    curl_easy_reset(easy);
    curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, options.allowLoopbackHttp ? "http,https" : "https");
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    // libcurl does not copy the body here; the caller's string must stay unchanged until the
    // transfer ends. The explicit size means the length is not found by looking for a zero byte.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headerList);
    // A 3xx answer must come back to postForStatus, which checks the target before the next
    // connection.
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, options.connectTimeoutMs);
    // Both time limits start afresh with each hop, so a post with several redirects can take
    // several times this long.
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, options.requestLimitMs);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options.trustedCaFile.empty())
        curl_easy_setopt(easy, CURLOPT_CAINFO, options.trustedCaFile.c_str());
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &CurlHttpSession::discardBody);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION, &CurlHttpSession::openSocket);
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    bodyBytes = 0;

    Answer answer;
    if (curl_multi_add_handle(multi, easy) != CURLM_OK)
        return answer;
    // Starts at 1 so that curl_multi_perform runs at least once; it then writes the real count.
    int running = 1;
    while (running > 0 && !cancelled.load()) {
        if (curl_multi_perform(multi, &running) != CURLM_OK)
            break;
        // Waits at most 100 ms at a time, so the cancelled flag is looked at regularly even
        // without a wake-up.
        if (running > 0 && curl_multi_poll(multi, nullptr, 0, 100, nullptr) != CURLM_OK)
            break;
    }
    bool completed = false;
    int queued = 0;
    // The result has to be read before the handle is removed, because removal invalidates the
    // message.
    while (CURLMsg* message = curl_multi_info_read(multi, &queued))
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy)
            // A body cut at the cap still carries the answer's status.
            completed = message->data.result == CURLE_OK || message->data.result == CURLE_WRITE_ERROR;
    curl_multi_remove_handle(multi, easy);
    if (!completed || cancelled.load())
        return answer;
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    answer.status = static_cast<int>(status);
    char* location = nullptr;
    // With following turned off, libcurl reports the target it would have gone to, already made
    // absolute. The text belongs to the handle, so it is copied before the next reset.
    if (isRedirect(status) && curl_easy_getinfo(easy, CURLINFO_REDIRECT_URL, &location) == CURLE_OK &&
        location != nullptr)
        answer.location = location;
    return answer;
}

size_t CurlHttpSession::discardBody(char* /*data*/, size_t size, size_t count, void* self) noexcept {
    auto* session = static_cast<CurlHttpSession*>(self);
    const size_t bytes = size * count;
    session->bodyBytes += bytes;
    // Returning less than given ends the transfer: an answer longer than the cap is not read on.
    return session->bodyBytes <= session->options.maxResponseBytes ? bytes : 0;
}

curl_socket_t CurlHttpSession::openSocket(void* self, curlsocktype /*purpose*/, curl_sockaddr* address) noexcept {
    auto* session = static_cast<CurlHttpSession*>(self);
    session->attempts.fetch_add(1);
    // This sees the resolved address, so a host name that leads outside loopback is refused too.
    // The attempt has already been counted.
    if (session->options.loopbackSocketsOnly && !isLoopbackAddress(*address))
        return CURL_SOCKET_BAD;
    return socket(address->family, address->socktype, address->protocol);
}

} // namespace Analytics
