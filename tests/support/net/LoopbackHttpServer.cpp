/*
 * Accepts loopback connections on one background thread and turns each into a parsed request, a
 * handler call and a written reply. The constructor has the socket listening and the port known
 * before the thread starts in serve(). From there handle() wraps each socket in a Connection,
 * which bounds waiting and cleans up, and readRequest() fills the request that is recorded and
 * passed to the handler. The mutex guards the recorded requests, while two atomics let the
 * destructor stop the thread and wake a connection in progress. makeSelfSignedCertificate()
 * produces PEM text the constructor can load.
 */
#include "tests/support/net/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <stdexcept>

namespace zorv::test {

namespace {

// Tested before each read of up to 4096 bytes, so a buffer of exactly 65536 bytes gets one more
// read and can reach 69632.
constexpr size_t kMaxHead = 64 * 1024;
constexpr size_t kMaxBody = 1024 * 1024;
// Counted from the Connection's construction: handshake, reading and writing draw on one
// allowance.
constexpr auto kConnectionLimit = std::chrono::seconds(5);

std::string lowerCase(std::string text) {
    // The unsigned char parameter matters: std::tolower is undefined for the negative values a
    // signed char can hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

const char* reasonOf(int status) {
    switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

} // namespace

// One accepted connection, plain or TLS, with a deadline.
struct LoopbackHttpServer::Connection {
    int socket = -1;
    SSL* tls = nullptr;
    std::chrono::steady_clock::time_point deadline = std::chrono::steady_clock::now() + kConnectionLimit;

    // The order matters: SSL_shutdown sends its closing alert through the socket, so the socket
    // must still be open. SSL_set_fd leaves the descriptor's ownership here, so SSL_free does not
    // close it.
    ~Connection() {
        if (tls != nullptr) {
            SSL_shutdown(tls);
            SSL_free(tls);
        }
        ::close(socket);
    }
    bool timeLeft() const { return std::chrono::steady_clock::now() < deadline; }
    // Waits for data (or room) until the deadline.
    bool ready(short events) const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // A negative timeout would make poll wait forever. The cast truncates, so less than a
        // millisecond left already counts as expired.
        if (left.count() <= 0)
            return false;
        pollfd one{socket, events, 0};
        // Hang-ups and socket errors also make poll return a positive count; the read or write
        // that follows then reports them.
        return ::poll(&one, 1, static_cast<int>(left.count())) > 0;
    }
    long read(char* data, size_t size) {
        // Bytes OpenSSL has already decrypted no longer make the socket readable. Polling first
        // would wait for data that has already arrived, for instance the rest of a record larger
        // than the caller's buffer.
        if (tls != nullptr && SSL_pending(tls) > 0)
            return SSL_read(tls, data, static_cast<int>(size));
        if (!ready(POLLIN))
            return -1;
        return tls != nullptr ? SSL_read(tls, data, static_cast<int>(size)) : ::recv(socket, data, size, 0);
    }
    bool write(const std::string& data) {
        size_t sent = 0;
        // One call may take just part of the data, so the loop resumes at the first unsent byte
        // and checks the deadline again each time.
        while (sent < data.size()) {
            if (!ready(POLLOUT))
                return false;
            const long n = tls != nullptr ? SSL_write(tls, data.data() + sent, static_cast<int>(data.size() - sent))
                                          : ::send(socket, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            sent += static_cast<size_t>(n);
        }
        return true;
    }
};

LoopbackHttpServer::LoopbackHttpServer(Handler handler, std::optional<Tls> tls) : handler(std::move(handler)) {
    if (tls) {
        SSL_CTX* context = SSL_CTX_new(TLS_server_method());
        // The memory BIO reads the PEM text in place without copying, so the strings must live
        // until parsing is done.
        BIO* certificateBio = BIO_new_mem_buf(tls->certificatePem.data(), static_cast<int>(tls->certificatePem.size()));
        BIO* keyBio = BIO_new_mem_buf(tls->keyPem.data(), static_cast<int>(tls->keyPem.size()));
        X509* certificate = PEM_read_bio_X509(certificateBio, nullptr, nullptr, nullptr);
        EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
        // The certificate goes in before the key, so that loading the key also checks that the two
        // belong together.
        const bool ok = context != nullptr && certificate != nullptr && key != nullptr &&
                        SSL_CTX_use_certificate(context, certificate) == 1 && SSL_CTX_use_PrivateKey(context, key) == 1;
        // The context holds its own references, so these are released on success and failure
        // alike; the free functions accept null.
        X509_free(certificate);
        EVP_PKEY_free(key);
        BIO_free(certificateBio);
        BIO_free(keyBio);
        if (!ok) {
            SSL_CTX_free(context);
            throw std::runtime_error("LoopbackHttpServer: unusable certificate or key");
        }
        tlsContext = context;
    }
    listenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (listenSocket < 0 || ::bind(listenSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listenSocket, 8) != 0 ||
        ::getsockname(listenSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        throw std::runtime_error("LoopbackHttpServer: cannot listen on 127.0.0.1");
    boundPort = ntohs(address.sin_port);
    // Started last, because serve() uses the socket and the TLS context at once. A client
    // connecting before the thread runs waits in the listen backlog.
    thread = std::thread([this] { serve(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
    // Set before the shutdowns, so the accept or read they wake finds the flag raised.
    stopping.store(true);
    ::shutdown(listenSocket, SHUT_RDWR);
    const int active = activeSocket.load();
    if (active >= 0)
        ::shutdown(active, SHUT_RDWR);
    // The thread uses the listening socket and the context until it ends, so both are released
    // after the join. A handler still running is waited for.
    thread.join();
    ::close(listenSocket);
    SSL_CTX_free(static_cast<SSL_CTX*>(tlsContext));
}

std::string LoopbackHttpServer::url(const std::string& path, const std::string& host) const {
    return std::string(tlsContext != nullptr ? "https" : "http") + "://" + host + ":" + std::to_string(boundPort) + path;
}

std::vector<LoopbackHttpServer::Request> LoopbackHttpServer::requests() const {
    // Returns a copy taken under the lock, so the caller can walk it while the server keeps
    // recording.
    std::lock_guard<std::mutex> guard(mutex);
    return recorded;
}

void LoopbackHttpServer::serve() {
    // Writing to a connection the client has dropped (a refused certificate, an abandoned
    // endless answer) raises SIGPIPE in the writing thread: blocked here, the write fails instead.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    // The mask applies to this thread alone; the rest of the process keeps its SIGPIPE handling.
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
    while (!stopping.load()) {
        const int socket = ::accept4(listenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (socket < 0) {
            if (stopping.load())
                return;
            continue;
        }
        activeSocket.store(socket);
        // The destructor may have read activeSocket as -1 just before the store above. It set
        // stopping first, so this second look catches that case and the connection does not hold
        // up the join.
        if (stopping.load())
            ::shutdown(socket, SHUT_RDWR);
        handle(socket);
        activeSocket.store(-1);
    }
}

bool LoopbackHttpServer::readRequest(Connection& connection, Request& request) {
    std::string data;
    char buffer[4096];
    size_t headEnd = std::string::npos;
    // The search covers all the data so far, so a blank line split between two reads is still
    // found.
    while ((headEnd = data.find("\r\n\r\n")) == std::string::npos) {
        if (data.size() > kMaxHead)
            return false;
        const long n = connection.read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        data.append(buffer, static_cast<size_t>(n));
    }
    const std::string head = data.substr(0, headEnd);
    const size_t firstSpace = head.find(' ');
    const size_t secondSpace = head.find(' ', firstSpace + 1);
    // For "GET /a HTTP/1.1" the spaces are at 3 and 6, giving a path of 2 characters from index 4.
    // Without any space, firstSpace + 1 wraps to 0 and the second search fails too.
    if (firstSpace == std::string::npos || secondSpace == std::string::npos)
        return false;
    request.path = head.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    size_t contentLength = 0;
    const std::string lowerHead = lowerCase(head);
    // The leading line break ties the match to the start of a header line. Lower-casing keeps
    // offsets, so the number starts 17 characters later in the original head. Without the field
    // the length stays 0.
    const size_t field = lowerHead.find("\r\ncontent-length:");
    if (field != std::string::npos)
        contentLength = std::stoul(head.substr(field + 17));
    if (contentLength > kMaxBody)
        return false;
    // The last head read may already have brought part of the body.
    request.body = data.substr(headEnd + 4);
    while (request.body.size() < contentLength) {
        const long n = connection.read(buffer, sizeof buffer);
        if (n <= 0)
            return false;
        request.body.append(buffer, static_cast<size_t>(n));
    }
    // Drops anything received beyond the declared length.
    request.body.resize(contentLength);
    return true;
}

void LoopbackHttpServer::handle(int socket) {
    Connection connection;
    connection.socket = socket;
    if (tlsContext != nullptr) {
        connection.tls = SSL_new(static_cast<SSL_CTX*>(tlsContext));
        SSL_set_fd(connection.tls, socket);
        if (SSL_accept(connection.tls) != 1) {
            ERR_clear_error();
            return; // a client that refused the certificate
        }
    }
    Request request;
    if (!readRequest(connection, request))
        return;
    {
        std::lock_guard<std::mutex> guard(mutex);
        // Recorded before the handler runs, so a client holding its answer finds its request
        // listed. The lock ends with this block, which lets a handler call requests().
        recorded.push_back(request);
    }
    const HttpReply reply = handler(request.path, request.body);
    if (reply.kind == HttpReply::Kind::silent) {
        // Incoming bytes are discarded. The destructor's shutdown makes the socket readable with
        // end of stream, which ends the wait early.
        while (!stopping.load() && connection.timeLeft())
            if (connection.ready(POLLIN)) {
                char ignored[256];
                if (connection.read(ignored, sizeof ignored) <= 0)
                    return; // the client gave up
            }
        return;
    }
    std::string head = "HTTP/1.1 " + std::to_string(reply.status) + " " + reasonOf(reply.status) + "\r\n";
    if (!reply.location.empty())
        head += "Location: " + reply.location + "\r\n";
    head += "Connection: close\r\n";
    if (reply.kind == HttpReply::Kind::endless) {
        // No Content-Length is sent, so the client sees the body as running until the connection
        // closes.
        head += "Content-Type: text/plain\r\n\r\n";
        const std::string chunk(16 * 1024, 'x');
        if (!connection.write(head))
            return;
        while (!stopping.load() && connection.write(chunk)) {
        }
        return;
    }
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n\r\n";
    connection.write(head + reply.body);
}

LoopbackHttpServer::Tls makeSelfSignedCertificate(const std::string& dnsName) {
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* certificate = X509_new();
    // The field counts from zero: 2 means X.509 version 3, which extensions require.
    X509_set_version(certificate, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
    // Valid from an hour ago, so a slightly slow clock still accepts it.
    X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate), 24 * 3600);
    X509_set_pubkey(certificate, key);
    X509_NAME* name = X509_get_subject_name(certificate);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(dnsName.c_str()), -1,
                               -1, 0);
    X509_set_issuer_name(certificate, name);
    X509V3_CTX context;
    X509V3_set_ctx_nodb(&context);
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    const std::string alternative = "DNS:" + dnsName;
    // CA:TRUE with keyCertSign lets a client install this certificate as its own trust anchor; the
    // alternative name is what host name checks compare.
    for (const auto& [nid, value] : {std::pair<int, const char*>{NID_basic_constraints, "critical,CA:TRUE"},
                                     {NID_key_usage, "critical,digitalSignature,keyCertSign"},
                                     {NID_subject_alt_name, alternative.c_str()}}) {
        X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
        X509_add_ext(certificate, extension, -1);
        X509_EXTENSION_free(extension);
    }
    // Signed last, because the signature covers the fields and extensions set above.
    X509_sign(certificate, key, EVP_sha256());

    auto toText = [](BIO* bio) {
        char* data = nullptr;
        const long size = BIO_get_mem_data(bio, &data);
        // Copied before BIO_free, since data points into the BIO's own buffer.
        std::string text(data, static_cast<size_t>(size));
        BIO_free(bio);
        return text;
    };
    BIO* certificateBio = BIO_new(BIO_s_mem());
    PEM_write_bio_X509(certificateBio, certificate);
    BIO* keyBio = BIO_new(BIO_s_mem());
    // No cipher is given, so the key is plain PEM that the constructor can read without a
    // password.
    PEM_write_bio_PrivateKey(keyBio, key, nullptr, nullptr, 0, nullptr, nullptr);
    LoopbackHttpServer::Tls made{toText(certificateBio), toText(keyBio)};
    X509_free(certificate);
    EVP_PKEY_free(key);
    return made;
}

} // namespace zorv::test
