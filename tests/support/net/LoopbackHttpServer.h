#pragma once
// An HTTP(S) server on 127.0.0.1 for transport tests: an ephemeral port, one thread serving one
// connection at a time, every answer closing its connection. A handler chooses each answer from
// the request's path and body: a status with an optional Location and body, silence (the
// connection is held until the server stops or 5 s pass), or an endless body. Requests are
// bounded (64 KiB of head, 1 MiB of body, 5 s a connection) and recorded in order.
//
// Threading: the handler runs on the server's thread; the accessors from any thread.

#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorv::test {

struct HttpReply {
    enum class Kind { answer, silent, endless };
    int status = 200;
    std::string location;
    std::string body;
    Kind kind = Kind::answer;

    static HttpReply with(int status) {
        HttpReply reply;
        reply.status = status;
        return reply;
    }
    static HttpReply redirect(int status, std::string location) {
        HttpReply reply = with(status);
        reply.location = std::move(location);
        return reply;
    }
    static HttpReply of(Kind kind) {
        HttpReply reply;
        reply.kind = kind;
        return reply;
    }
};

class LoopbackHttpServer {
public:
    using Handler = std::function<HttpReply(const std::string& path, const std::string& body)>;
    struct Tls {
        std::string certificatePem, keyPem;
    };
    struct Request {
        std::string path, body;
    };

    explicit LoopbackHttpServer(Handler handler, std::optional<Tls> tls = std::nullopt);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    int port() const noexcept { return boundPort; }
    // "http(s)://<host>:<port><path>".
    std::string url(const std::string& path, const std::string& host = "127.0.0.1") const;
    std::vector<Request> requests() const;

private:
    struct Connection;
    void serve();
    void handle(int socket);
    bool readRequest(Connection& connection, Request& request);

    Handler handler;
    void* tlsContext = nullptr; // SSL_CTX*, kept out of this header
    int listenSocket = -1;
    int boundPort = 0;
    std::atomic<bool> stopping{false};
    std::atomic<int> activeSocket{-1};
    mutable std::mutex mutex;
    std::vector<Request> recorded;
    std::thread thread;
};

// A self-signed certificate (its own authority) for `dnsName` only, made at run time, in PEM.
LoopbackHttpServer::Tls makeSelfSignedCertificate(const std::string& dnsName);

} // namespace zorv::test
