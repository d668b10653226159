// The libcurl transport against a server on 127.0.0.1 (plain http through the tests' option;
// the transport refuses any other address when it opens a socket): answers, redirects and where
// they may point, a silent server, an endless answer, the endpoint rule, one HTTPS exchange with
// a certificate made here, and a cancel while a request hangs.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "analytics/CurlHttpSession.h"
#include "analytics/Endpoint.h"
#include "analytics/PostHogSession.h"
#include "tests/support/Latch.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/net/LoopbackHttpServer.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using Analytics::CurlHttpOptions;
using Analytics::CurlHttpSession;

// Shared by the tests that talk plain http to a local server: the first flag admits such a URL,
// the second limits the addresses a socket may be opened to. A test that needs another time limit
// changes its own copy.
CurlHttpOptions loopbackOptions() {
    CurlHttpOptions options;
    options.allowLoopbackHttp = true;
    options.loopbackSocketsOnly = true;
    options.requestLimitMs = 2000;
    return options;
}

const std::string kHeaders = "Content-Type: application/json\n";

TEST(AnalyticsEndpoint, OnlyHttpsOrLoopbackHttpWithAHostAndNoUser) {
    const struct {
        const char* url;
        bool strict, loopback;
    } table[] = {
        {"https://capture.example.org/batch", true, true},
        {"https://user@capture.example.org/", false, false},
        {"https://user:pw@capture.example.org/", false, false},
        {"http://capture.example.org/", false, false},
        {"http://127.0.0.1:8080/x", false, true},
        {"http://[::1]:8080/x", false, true},
        {"http://localhost/x", false, true},
        {"http://192.0.2.1/", false, false},
        {"file:///etc/passwd", false, false},
        {"ftp://127.0.0.1/", false, false},
        {"https://", false, false},
        {"https://:443/", false, false},
        {"not a url", false, false},
        {"", false, false},
    };
    for (const auto& row : table) {
        EXPECT_EQ(Analytics::isAllowedEndpoint(row.url, false), row.strict) << row.url;
        EXPECT_EQ(Analytics::isAllowedEndpoint(row.url, true), row.loopback) << row.url;
    }
}

TEST(AnalyticsCurlTransport, AnswersAndRedirects) {
    LoopbackHttpServer server([](const std::string& path, const std::string&) {
        if (path == "/ok")
            return HttpReply::with(204);
        if (path == "/moved")
            return HttpReply::redirect(301, "/there");
        if (path == "/there")
            return HttpReply::with(200);
        // The digit at index 4 gives the next hop: for /hop2 it is 2 + 1, so the answer points to
        // /hop3. /hop0 to /hop5 make six redirects before /hop6 answers, one more than the
        // transport follows.
        if (path.rfind("/hop", 0) == 0) // /hop0 -> /hop1 -> ... -> /hop6 answers
            return path == "/hop6" ? HttpReply::with(200) : HttpReply::redirect(302, "/hop" + std::to_string(path[4] - '0' + 1));
        if (path == "/fail")
            return HttpReply::with(500);
        return HttpReply::with(404);
    });
    CurlHttpSession http(loopbackOptions());
    EXPECT_TRUE(http.post(server.url("/ok"), kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 204);
    EXPECT_TRUE(http.post(server.url("/moved"), kHeaders, "{\"a\":1}"));
    EXPECT_EQ(http.getLastStatus(), 200);
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[2].path, "/there");
    EXPECT_EQ(requests[2].body, "{\"a\":1}") << "the same body after the redirect";
    EXPECT_FALSE(http.post(server.url("/hop0"), kHeaders, "{}")) << "six redirects";
    // The status is 0 and not the last 302: a post that ends without a final answer also clears
    // the 200 left by the post before it.
    EXPECT_EQ(http.getLastStatus(), 0);
    // The six are /hop0 to /hop5. The redirect from /hop5 is the sixth and is not followed, so
    // /hop6 is never asked.
    EXPECT_EQ(server.requests().size(), 3u + 6u) << "the start and five redirects followed";
    // The status tells an HTTP error from a transport failure: post() is false for both, but here
    // the server's 404 or 500 stays readable.
    EXPECT_FALSE(http.post(server.url("/nothing"), kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 404);
    EXPECT_FALSE(http.post(server.url("/fail"), kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 500);
}

TEST(AnalyticsCurlTransport, RedirectsElsewhereFailWithoutConnecting) {
    // The ftp target is a loopback address, so a check of the address alone would let it pass; it
    // has to fail by its scheme. Server and session are new for each target, so the attempt count
    // covers one post.
    for (const char* target : {"http://192.0.2.1/", "file:///etc/passwd", "ftp://127.0.0.1/"}) {
        LoopbackHttpServer server([target](const std::string&, const std::string&) { return HttpReply::redirect(301, target); });
        CurlHttpSession http(loopbackOptions());
        EXPECT_FALSE(http.post(server.url("/"), kHeaders, "{}")) << target;
        EXPECT_EQ(http.getLastStatus(), 0);
        EXPECT_EQ(http.getConnectionAttempts(), 1) << target << ": only the server itself";
    }
}

TEST(AnalyticsCurlTransport, ClosedPortSilentServerAndEndlessAnswer) {
    int closedPort = 0;
    {
        // This server serves only to obtain a port number. It is gone at the end of the block, so
        // the post below meets a port where nothing listens.
        LoopbackHttpServer gone([](const std::string&, const std::string&) { return HttpReply::with(200); });
        closedPort = gone.port();
    }
    CurlHttpOptions options = loopbackOptions();
    options.requestLimitMs = 300;
    CurlHttpSession http(options);
    EXPECT_FALSE(http.post("http://127.0.0.1:" + std::to_string(closedPort) + "/", kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 0);

    LoopbackHttpServer silent([](const std::string&, const std::string&) { return HttpReply::of(HttpReply::Kind::silent); });
    EXPECT_FALSE(http.post(silent.url("/"), kHeaders, "{}")) << "ends at the request limit";
    EXPECT_EQ(http.getLastStatus(), 0);

    LoopbackHttpServer endless([](const std::string&, const std::string&) { return HttpReply::of(HttpReply::Kind::endless); });
    CurlHttpSession capped(loopbackOptions()); // a 2-s limit: the cap ends it first
    EXPECT_TRUE(capped.post(endless.url("/"), kHeaders, "{}")) << "the status stands; the body stops at the cap";
    EXPECT_EQ(capped.getLastStatus(), 200);
}

TEST(AnalyticsCurlTransport, CancelEndsARequestInFlightAndLaterOnes) {
    Latch arrived;
    LoopbackHttpServer silent([&arrived](const std::string&, const std::string&) {
        // Opened from the handler, so the cancel comes only after the request has reached the
        // server. An earlier cancel would stop the post before sending, and the count of one
        // request at the end would fail.
        arrived.open();
        return HttpReply::of(HttpReply::Kind::silent);
    });
    CurlHttpOptions options = loopbackOptions();
    options.requestLimitMs = 60000; // only the cancel can end it
    CurlHttpSession http(options);
    std::thread canceller([&] {
        arrived.wait();
        http.cancel();
    });
    EXPECT_FALSE(http.post(silent.url("/"), kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 0);
    canceller.join();
    // The cancel lasts: the same session fails again without sending, and the server's count stays
    // at one.
    EXPECT_FALSE(http.post(silent.url("/"), kHeaders, "{}"));
    EXPECT_EQ(http.getLastStatus(), 0);
    EXPECT_EQ(silent.requests().size(), 1u) << "nothing is sent once cancelled";
}

TEST(AnalyticsCurlTransport, HttpsChecksThePeerAndTheHostName) {
    const LoopbackHttpServer::Tls certificate = makeSelfSignedCertificate("localhost");
    LoopbackHttpServer server([](const std::string&, const std::string&) { return HttpReply::with(200); }, certificate);
    TempFolder folder;
    const std::string caFile = folder.write("ca.pem", certificate.certificatePem);

    // Starts from the default options, so plain http is not enabled. The certificate signs itself
    // and no CA file is named, so the peer check must fail.
    CurlHttpOptions untrusted;
    untrusted.loopbackSocketsOnly = true;
    EXPECT_FALSE(CurlHttpSession(untrusted).post(server.url("/", "localhost"), kHeaders, "{}"));

    CurlHttpOptions trusted = untrusted;
    trusted.trustedCaFile = caFile;
    // Each post uses a new temporary session, so no connection accepted earlier can be reused for
    // a host name that would not pass.
    EXPECT_TRUE(CurlHttpSession(trusted).post(server.url("/", "localhost"), kHeaders, "{}"));
    EXPECT_FALSE(CurlHttpSession(trusted).post(server.url("/", "127.0.0.1"), kHeaders, "{}"))
        << "the certificate names localhost only";
    // Only the accepted exchange reached the handler: the other two ended in the TLS handshake,
    // before a request was sent.
    ASSERT_EQ(server.requests().size(), 1u);
}

// A whole session over the transport: three events reach a prompt server by the time the
// destructor returns; with a server that never answers the destructor cancels the request
// (whose own limit is a minute) and returns.
TEST(AnalyticsCurlTransport, SessionShutdownSendsOrCancels) {
    Analytics::PostHog::UserIdentity identity;
    const Analytics::RequestContext context{"desktop", "plugins", "Zorv Synth", "1.2.5", "RWD37", "Linux", "6.1", "", "", "release"};
    auto optionsFor = [](const std::string& url) {
        Analytics::PostHog::SessionOptions options;
        options.endpoint = url;
        options.apiKey = "test-key";
        return options;
    };
    LoopbackHttpServer prompt([](const std::string&, const std::string&) { return HttpReply::with(204); });
    {
        CurlHttpSession http(loopbackOptions());
        // http is declared first and so destroyed last: the session's destructor still posts
        // through it, or cancels it.
        Analytics::PostHog::Session session(context, &identity, &http, optionsFor(prompt.url("/capture")));
        session.trackSession(true);
        session.track(Analytics::Event{"x", {}});
        session.trackSession(false);
    }
    const auto sent = prompt.requests();
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_NE(sent[2].body.find("\"session.ended\""), std::string::npos);

    LoopbackHttpServer silent([](const std::string&, const std::string&) { return HttpReply::of(HttpReply::Kind::silent); });
    CurlHttpOptions patient = loopbackOptions();
    patient.requestLimitMs = 60000;
    CurlHttpSession http(patient);
    const auto start = std::chrono::steady_clock::now();
    {
        Analytics::PostHog::Session session(context, &identity, &http, optionsFor(silent.url("/capture")));
        session.trackSession(false);
    }
    // Thirty seconds lies well below the 60 s the request could last, so a destructor that merely
    // waited for the request would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30)) << "not the request's own limit";
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
