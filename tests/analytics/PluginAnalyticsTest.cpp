// The plug-in reporter over the scripted transport with fixed facts: what creation and deletion
// queue, every property of the two description events and the context, build types, displays,
// and two reporters side by side; the Linux facts from fixture files; the settings file.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <map>
#include <nlohmann/json.hpp>
#include <string>

#include "analytics/PluginAnalytics.h"
#include "tests/analytics/FakeHttpSession.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Analytics;

// The reporter owns its transport: this one hands every call to a fake the test keeps.
class ForwardingHttp : public HttpSession {
public:
    explicit ForwardingHttp(FakeHttpSession& target) : target(target) {}
    bool post(const std::string& url, const std::string& headers, const std::string& body) override {
        return target.post(url, headers, body);
    }
    void cancel() noexcept override { target.cancel(); }

private:
    // Only borrowed: the fake must outlive the reporter that owns this object. As the fake stays
    // with the test, its recorded posts can still be read once the reporter and its transport are
    // deleted.
    FakeHttpSession& target;
};

PlatformFacts fixedPlatform() {
    PlatformFacts facts;
    facts.osVersion = "6.1.0.0";
    facts.cpuArch = "x86_64";
    facts.cpuVendor = "GenuineIntel";
    facts.cpuModel = "Test CPU @ 3.00GHz";
    facts.cpuMhz = 2995;
    facts.logicalCpus = 8;
    facts.physicalCpus = 4;
    facts.memoryMb = 16000;
    facts.language = "en-GB";
    facts.timezone = "GMT";
    return facts;
}

AnalyticsSettings enabledSettings() {
    return {true, "https://capture.invalid/batch", "key-1"};
}

struct Reporter {
    explicit Reporter(int buildType = 3, HostFacts host = {"Test Host 1.0", {"size='0 0 1920 1080' scale=1.0 dpi=96.0"}},
                      PlatformFacts platform = fixedPlatform()) {
        PluginAnalyticsInfo info{"VST3", "RWD37", "Zorv Synth", "1.2.5", buildType};
        analytics = createPluginAnalytics(&properties, info, enabledSettings(), host, platform,
                                          std::make_unique<ForwardingHttp>(http));
    }
    // Deletes the reporter (everything is sent by then) and answers the posted bodies.
    std::vector<nlohmann::json> finish() {
        // Deletion has to come first: it queues session.ended and lets the queue drain, so a list
        // read earlier could lack events.
        destroyPluginAnalytics(analytics);
        std::vector<nlohmann::json> bodies;
        for (const auto& call : http.getCalls())
            bodies.push_back(nlohmann::json::parse(call.body));
        return bodies;
    }
    // The order of these three matters: analytics is declared last and so destroyed first, because
    // it was given a pointer to properties and, through its transport, a reference to http. This
    // also covers a test that stops at a failed assertion before finish().
    PropertySet properties;
    FakeHttpSession http;
    std::unique_ptr<PluginAnalytics> analytics;
};

TEST(PluginAnalytics, CreationAndDeletionQueueTheFourEvents) {
    Reporter reporter;
    ASSERT_NE(getSession(reporter.analytics), nullptr);
    const auto bodies = reporter.finish();
    ASSERT_EQ(bodies.size(), 4u);
    const char* const names[] = {"session.started", "session.software_info", "session.platform_info", "session.ended"};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(bodies[i]["event"], names[i]);
        EXPECT_EQ(bodies[i]["properties"]["$session_id"], bodies[0]["properties"]["$session_id"]);
    }
    // Ten of the twelve are the context keys listed first in the map below; the other two are
    // $session_id and one whose value is not a string.
    EXPECT_EQ(bodies[0]["properties"].size(), 12u) << "the context and the session's own";

    const std::map<std::string, std::string> expected = {
        // the context, in every request
        {"$lib", "desktop"}, {"namespace", "plugins"}, {"application", "Zorv Synth"},
        {"application_version", "1.2.5"}, {"application_sku", "RWD37"}, {"platform", "Linux"},
        {"platform_verion", "6.1.0.0"}, {"device", ""}, {"device_code", ""}, {"build_type", "release"},
        // software
        {"host_name", "Test Host 1.0"}, {"wrapper_type", "VST3"}, {"bit_depth", "64"}, {"app_version", "1.2.5"},
        {"app_type", "release"},
        // platform
        {"os", "Linux"}, {"os_version", "6.1.0.0"}, {"os_nameversion", "Linux 6.1.0.0"}, {"cpu_arch", "x86_64"},
        {"num_displays", "1"}, {"displays", "size='0 0 1920 1080' scale=1.0 dpi=96.0"}, {"language", "en-GB"},
        {"timezone", "GMT"}, {"logical_cpus", "8"}, {"physical_cpus", "4"}, {"cpu_speed", "2995 MHz"},
        {"cpu_vendor", "GenuineIntel"}, {"cpu_model", "Test CPU @ 3.00GHz"}, {"total_memory", "16000 MB"},
    };
    // Both description events are merged, the repeated context landing on the same keys. Comparing
    // whole maps catches an unexpected property as well as a missing one. Values that are not
    // strings are left out here, but the counts below include them: 12 + 5 = 17 for software, 12 +
    // 14 = 26 for platform.
    std::map<std::string, std::string> sent;
    for (size_t i : {1u, 2u})
        for (const auto& [key, value] : bodies[i]["properties"].items())
            if (value.is_string() && key != "$session_id")
                sent[key] = value.get<std::string>();
    EXPECT_EQ(sent, expected);
    EXPECT_EQ(bodies[1]["properties"].size(), 12u + 5u);
    EXPECT_EQ(bodies[2]["properties"].size(), 12u + 14u);
}

TEST(PluginAnalytics, BuildTypesDisplaysAndTwoReporters) {
    for (const auto& [type, text] : std::map<int, std::string>{
             {0, "debug"}, {1, "alpha"}, {2, "beta"}, {3, "release"}, {7, "unknown"}}) {
        // Type 7 has no name of its own and yields "unknown". Only build_type follows the number;
        // app_type is "release" for each of the five.
        Reporter reporter(type);
        const auto bodies = reporter.finish();
        ASSERT_EQ(bodies.size(), 4u);
        EXPECT_EQ(bodies[1]["properties"]["build_type"], text);
        EXPECT_EQ(bodies[1]["properties"]["app_type"], "release");
    }

    Reporter none(3, HostFacts{"standalone", {}});
    auto bodies = none.finish();
    EXPECT_EQ(bodies[2]["properties"]["num_displays"], "0");
    EXPECT_EQ(bodies[2]["properties"]["displays"], "");
    Reporter two(3, HostFacts{"standalone", {"size='0 0 800 600' scale=1.0 dpi=96.0", "size='800 0 800 600' scale=2.0 dpi=192.0"}});
    bodies = two.finish();
    EXPECT_EQ(bodies[2]["properties"]["num_displays"], "2");
    const std::string displays = bodies[2]["properties"]["displays"];
    // First and last separator at the same place means at most one; the next check rules out none
    // at all, where both searches give npos. Two displays are thus joined by exactly one.
    EXPECT_EQ(displays.find(", "), displays.rfind(", "));
    EXPECT_NE(displays.find(", "), std::string::npos);

    // Both live at once, each with its own PropertySet. The first is deleted while the second
    // still exists, and the second must then send its events under ids of its own.
    Reporter first, second;
    const auto a = first.finish(), b = second.finish();
    EXPECT_NE(a[0]["distinct_id"], b[0]["distinct_id"]);
    EXPECT_NE(a[0]["properties"]["$session_id"], b[0]["properties"]["$session_id"]);
}

TEST(PluginAnalytics, OffSettingsMakeNoReporter) {
    PropertySet properties;
    FakeHttpSession http;
    // Default settings are off. Besides returning no reporter, the call must leave the property
    // set untouched, so no identity is stored while analytics is off.
    EXPECT_EQ(createPluginAnalytics(&properties, {}, AnalyticsSettings{}, {}, fixedPlatform(),
                                    std::make_unique<ForwardingHttp>(http)),
              nullptr);
    EXPECT_TRUE(properties.all().empty());
}

TEST(LinuxPlatformFacts, CpuInfoKernelReleaseAndLocale) {
    // Two sockets, two cores each, two threads a core: 8 logical, 4 physical.
    std::string cpuInfo;
    // Socket is i / 4 and core (i / 2) % 2, so entry 5 is socket 1, core 0. Core ids 0 and 1
    // repeat on both sockets: counting distinct pairs gives 4, counting core ids alone would give
    // 2.
    for (int i = 0; i < 8; ++i)
        cpuInfo += "processor\t: " + std::to_string(i) + "\nvendor_id\t: GenuineIntel\nmodel name\t: Xeon Test\n" +
                   "cpu MHz\t\t: 2199.998\nphysical id\t: " + std::to_string(i / 4) + "\ncore id\t\t: " +
                   std::to_string((i / 2) % 2) + "\n\n";
    LinuxPlatformSources sources;
    sources.cpuInfo = cpuInfo;
    sources.kernelRelease = "6.1.0-18-amd64";
    sources.machine = "x86_64";
    sources.logicalCpus = 8;
    // The LL keeps the product in 64 bits, as 8 GiB is 2 to the power 33 and overflows a 32-bit
    // int. Divided by 1024 twice it gives the 8192 expected below.
    sources.memoryBytes = 8LL * 1024 * 1024 * 1024;
    sources.lang = "en_GB.UTF-8";
    sources.timezoneAtEpoch = "CET";
    const PlatformFacts facts = platformFactsFrom(sources);
    EXPECT_EQ(facts.physicalCpus, 4);
    EXPECT_EQ(facts.logicalCpus, 8);
    // 2199.998 is rounded to the nearest whole number; cutting off the fraction would give 2199.
    EXPECT_EQ(facts.cpuMhz, 2200);
    EXPECT_EQ(facts.cpuVendor, "GenuineIntel");
    EXPECT_EQ(facts.cpuModel, "Xeon Test");
    EXPECT_EQ(facts.memoryMb, 8192);
    EXPECT_EQ(facts.osNameVersion(), "Linux 6.1.0.0");
    EXPECT_EQ(facts.language, "en-GB");
    EXPECT_EQ(facts.timezone, "CET");

    // Without socket and core ids (some architectures) each entry is a core.
    sources.cpuInfo = "processor\t: 0\nBogoMIPS\t: 50.00\n\nprocessor\t: 1\nBogoMIPS\t: 50.00\n";
    // logicalCpus is still 8 here, so the 2 comes from counting the entries of the text.
    EXPECT_EQ(platformFactsFrom(sources).physicalCpus, 2);
    sources.cpuInfo.clear();
    EXPECT_EQ(platformFactsFrom(sources).physicalCpus, 8) << "nothing readable: the logical count";

    // The first two numbers are kept and the text ends in .0.0. A release without a second number,
    // with letters or with a number out of range gives zeros throughout, not a partly read version
    // such as 6.0.0.0.
    for (const auto& [release, text] : std::map<std::string, std::string>{
             {"6.1.0-18-amd64", "6.1.0.0"}, {"5.15.0", "5.15.0.0"}, {"4.19.0-rt", "4.19.0.0"},
             {"6", "0.0.0.0"}, {"", "0.0.0.0"}, {"x.y", "0.0.0.0"}, {"9999999.1", "0.0.0.0"}})
        EXPECT_EQ(osVersionText(release), text) << release;
    EXPECT_EQ(osVersionOf("6.1.0-18-amd64"), (OsVersion{6, 1, 0, 0}));

    // This machine's: the same numbers in the name-and-version text and the user agent.
    const OsVersion os = getOsVersion();
    const std::string version = std::to_string(os[0]) + "." + std::to_string(os[1]) + ".0.0";
    EXPECT_EQ(getOsNameVersion(), "Linux " + version);
    EXPECT_EQ(makeUserAgent("Zorv Synth", 1, 2),
              "Zorv Synth/1.2 (X11; U; Linux " + std::to_string(os[0]) + "_" + std::to_string(os[1]) + "_0)");

    // The codeset after the dot and the modifier after the @ are dropped, and the underscore
    // becomes a hyphen: de_DE.ISO-8859-1@euro gives de-DE. C and POSIX name no language and a text
    // with a space is refused; these give an empty tag.
    for (const auto& [locale, tag] : std::map<std::string, std::string>{
             {"en_GB.UTF-8", "en-GB"}, {"de_DE.ISO-8859-1@euro", "de-DE"}, {"fr", "fr"}, {"C", ""},
             {"C.UTF-8", ""}, {"POSIX", ""}, {"", ""}, {"a b", ""}})
        EXPECT_EQ(languageTag(locale), tag) << locale;

    // LC_ALL wins over LANG; unset everywhere gives no language.
    sources.lcAll = "de_AT.UTF-8";
    EXPECT_EQ(platformFactsFrom(sources).language, "de-AT");
    sources.lcAll.clear();
    sources.lang.clear();
    EXPECT_EQ(platformFactsFrom(sources).language, "");
}

TEST(LinuxPlatformFacts, AModelWithAnInvalidByteReachesTheBodyAsReplacement) {
    PlatformFacts platform = fixedPlatform();
    // The byte 0xff occurs nowhere in valid UTF-8, so it cannot stand in a JSON body as it is. It
    // must arrive as U+FFFD, whose UTF-8 bytes are ef bf bd, without costing any of the four
    // events.
    platform.cpuModel = "Bad \xff Model";
    Reporter reporter(3, HostFacts{"standalone", {}}, platform);
    const auto bodies = reporter.finish();
    ASSERT_EQ(bodies.size(), 4u);
    EXPECT_EQ(bodies[2]["properties"]["cpu_model"], "Bad \xef\xbf\xbd Model");
}

TEST(AnalyticsSettingsFile, OnOnlyForAWholeValidFile) {
    // Refused for its length alone, as the rest of that row equals the valid one.
    const std::string key257(257, 'k');
    const struct {
        const char* label;
        std::string text;
        bool on;
    } table[] = {
        {"valid", R"({"enabled": true, "endpoint": "https://capture.example.org/b", "apiKey": "abc"})", true},
        {"bad JSON", R"({"enabled": true,)", false},
        {"not an object", R"([true])", false},
        {"enabled missing", R"({"endpoint": "https://capture.example.org/b", "apiKey": "abc"})", false},
        {"enabled false", R"({"enabled": false, "endpoint": "https://capture.example.org/b", "apiKey": "abc"})", false},
        {"enabled a string", R"({"enabled": "true", "endpoint": "https://capture.example.org/b", "apiKey": "abc"})", false},
        {"http endpoint", R"({"enabled": true, "endpoint": "http://capture.example.org/b", "apiKey": "abc"})", false},
        {"loopback http", R"({"enabled": true, "endpoint": "http://127.0.0.1:9/b", "apiKey": "abc"})", false},
        {"user info", R"({"enabled": true, "endpoint": "https://me@capture.example.org/b", "apiKey": "abc"})", false},
        {"empty key", R"({"enabled": true, "endpoint": "https://capture.example.org/b", "apiKey": ""})", false},
        {"257 characters", R"({"enabled": true, "endpoint": "https://capture.example.org/b", "apiKey": ")" + key257 + "\"}", false},
        {"control character", R"({"enabled": true, "endpoint": "https://capture.example.org/b", "apiKey": "a\tb"})", false},
        {"key a number", R"({"enabled": true, "endpoint": "https://capture.example.org/b", "apiKey": 5})", false},
        {"empty", "", false},
    };
    // A refused file must leave endpoint and key empty too, so nothing half read remains. The
    // loopback row shows that the file gets no exception for local servers. In the
    // control-character row JSON turns the backslash and t into a tab, so the check applies to the
    // decoded key.
    for (const auto& row : table) {
        const AnalyticsSettings settings = readAnalyticsSettings(row.text);
        EXPECT_EQ(settings.enabled, row.on) << row.label;
        if (!row.on) {
            EXPECT_TRUE(settings.apiKey.empty() && settings.endpoint.empty()) << row.label;
        }
    }
    EXPECT_EQ(readAnalyticsSettings(table[0].text).apiKey, "abc");

    TempFolder folder;
    EXPECT_FALSE(loadAnalyticsSettings(folder.path()).enabled) << "no file";
    folder.write(kAnalyticsSettingsFile, table[0].text);
    EXPECT_TRUE(loadAnalyticsSettings(folder.path()).enabled);

    // A named pipe in the file's place is refused at once (opening it would wait for a writer,
    // and the plug-in's loading with it).
    TempFolder piped;
    // Asserted, because without the pipe the check below would pass merely for a missing file.
    ASSERT_EQ(0, ::mkfifo(piped.file(kAnalyticsSettingsFile).c_str(), 0600));
    EXPECT_FALSE(loadAnalyticsSettings(piped.path()).enabled);
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
