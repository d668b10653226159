// Producers on four threads, identify and engine-mode changes while the reporting thread sends,
// then shutdown: every event sent once, in each producer's order (ThreadSanitizer program).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/analytics/AnalyticsSessionRig.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

TEST(ConcurrencyAnalyticsSession, ProducersIdentifyAndModesWhileSending) {
    AnalyticsSessionRig rig;
    constexpr int kPerThread = 20; // 4 x 20 + the identify and mode events stay under 100
    std::vector<std::thread> producers;
    for (int t = 0; t < 4; ++t)
        producers.emplace_back([&rig, t] {
            for (int i = 0; i < kPerThread; ++i)
                rig.session->track(Analytics::Event{"t" + std::to_string(t), {{"i", std::to_string(i)}}});
        });
    std::thread other([&rig] {
        for (int i = 0; i < 3; ++i) {
            rig.session->identify("user-" + std::to_string(i), "");
            rig.session->setEngineMode(i % 2 == 0 ? "Synth" : "Sampler");
            (void)rig.session->getOpaqueId();
        }
        rig.session->resetIdentity();
    });
    for (std::thread& producer : producers)
        producer.join();
    other.join();
    rig.session.reset();

    std::map<std::string, int> next;
    for (const auto& call : rig.http.getCalls()) {
        const nlohmann::json body = AnalyticsSessionRig::parse(call);
        const std::string name = body["event"];
        if (name.size() == 2 && name[0] == 't') {
            EXPECT_EQ(body["properties"]["i"], std::to_string(next[name])) << name;
            ++next[name];
        }
    }
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(next["t" + std::to_string(t)], kPerThread);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
