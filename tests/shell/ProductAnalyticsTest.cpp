// The product's usage reports through the in-process host: off without the settings file (no
// "reporting" thread, nothing sent), on with it (the four events in order in one session, the
// processor's wrapper type), and an instance over a server that never answers is created as
// fast and deleted within the session's shutdown time (a second per queued event and one more).
// The loopback server and plain http come from the product factory's test hook; nothing in the
// product sets it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>

#include "shell/product/ProcessorFactory.h"
#include "shell/product/ProductAnalytics.h"
#include "tests/shell/ProductTestPack.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ThreadNames.h"
#include "tests/support/net/LoopbackHttpServer.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace zorv::juce_host;
using Clock = std::chrono::steady_clock;

bool hasReportingThread() {
    return hasThreadNamed("reporting");
}

void writeSettings(const ProductDataHome& home, const std::string& endpoint) {
    std::filesystem::create_directories(home.dataFolder());
    std::ofstream(home.dataFolder() + "/analytics.json")
        << R"({"enabled": true, "endpoint": ")" << endpoint << R"(", "apiKey": "test-key"})";
}

// The factory's test hook for the length of a test.
struct LoopbackTransport {
    explicit LoopbackTransport(long requestLimitMs = 2000) {
        Analytics::CurlHttpOptions options;
        options.allowLoopbackHttp = true;
        options.loopbackSocketsOnly = true;
        options.requestLimitMs = requestLimitMs;
        setProductAnalyticsTransportForTests(options);
    }
    ~LoopbackTransport() { setProductAnalyticsTransportForTests(std::nullopt); }
};

HttpReply answer(int status) {
    return HttpReply::with(status);
}

TEST(ProductAnalytics, OffWithoutTheSettingsFile) {
    ProductDataHome home;
    LoopbackTransport transport;
    LoopbackHttpServer server([](const std::string&, const std::string&) { return answer(204); });
    {
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        EXPECT_FALSE(hasReportingThread());
    }
    EXPECT_TRUE(server.requests().empty());
}

// A named pipe in the settings file's place: the instance is made (the open waited for a writer
// for ever) and reports nothing.
TEST(ProductAnalytics, OffWithANamedPipeForTheSettingsFile) {
    ProductDataHome home;
    LoopbackTransport transport;
    LoopbackHttpServer server([](const std::string&, const std::string&) { return answer(204); });
    std::filesystem::create_directories(home.dataFolder());
    ASSERT_EQ(0, ::mkfifo((home.dataFolder() + "/analytics.json").c_str(), 0600));
    {
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        EXPECT_FALSE(hasReportingThread());
    }
    EXPECT_TRUE(server.requests().empty());
}

TEST(ProductAnalytics, OnWithTheFileTheFourEventsInOneSession) {
    ProductDataHome home;
    LoopbackTransport transport;
    LoopbackHttpServer server([](const std::string&, const std::string&) { return answer(204); });
    writeSettings(home, server.url("/capture"));
    std::string wrapperType;
    {
        auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
        ASSERT_NE(adapter, nullptr);
        wrapperType = juce::AudioProcessor::getWrapperTypeDescription(adapter->wrapperType);
        EXPECT_TRUE(hasReportingThread());
    }
    EXPECT_TRUE(noThreadNamedAfterJoin("reporting"));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 4u);
    const char* const names[] = {"session.started", "session.software_info", "session.platform_info", "session.ended"};
    std::string session;
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(requests[i].path, "/capture");
        const nlohmann::json body = nlohmann::json::parse(requests[i].body);
        EXPECT_EQ(body["event"], names[i]);
        EXPECT_EQ(body["api_key"], "test-key");
        if (i == 0)
            session = body["properties"]["$session_id"];
        EXPECT_EQ(body["properties"]["$session_id"], session);
        if (i == 1) {
            EXPECT_EQ(body["properties"]["wrapper_type"], wrapperType);
        }
        if (i == 2) {
            EXPECT_EQ(body["properties"]["os"], "Linux");
        }
    }
}

// Creation never waits on the network, and deletion gives up after the session's one second per
// queued event plus one (four queued here: five seconds), although each request may take two
// minutes here. The bounds are far from both figures so that a loaded machine cannot cross them:
// waiting on the silent server costs the request's two minutes, giving up costs seconds.
TEST(ProductAnalytics, ASilentServerNeitherSlowsCreationNorHoldsDeletion) {
    ProductDataHome home;
    LoopbackTransport transport(120000);
    LoopbackHttpServer silent(
        [](const std::string&, const std::string&) { return HttpReply::of(HttpReply::Kind::silent); });
    writeSettings(home, silent.url("/capture"));
    const auto start = Clock::now();
    auto adapter = createEngineProcessor(kFactoryBlockSize, kFactorySampleRate);
    const auto created = Clock::now();
    adapter.reset();
    const auto deleted = Clock::now();
    const auto seconds = [](Clock::duration d) { return std::chrono::duration<double>(d).count(); };
    std::printf("creation %.3f s, deletion %.3f s\n", seconds(created - start), seconds(deleted - created));
    EXPECT_LT(created - start, std::chrono::seconds(40));
    EXPECT_LT(deleted - created, std::chrono::seconds(40));
    EXPECT_TRUE(noThreadNamedAfterJoin("reporting"));
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
