// The usage reports' settings file ("analytics.json"), read as the product reads it and as the
// tests' hook reads it (plain http to a loopback server allowed). Whatever the text, the reader
// answers off, or on with an endpoint the transport accepts and a usable key.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "analytics/AnalyticsSettings.h"
#include "analytics/Endpoint.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    for (const bool loopback : {false, true}) {
        const Analytics::AnalyticsSettings settings = Analytics::readAnalyticsSettings(text, loopback);
        if (!settings.enabled)
            continue;
        if (!Analytics::isAllowedEndpoint(settings.endpoint, loopback) || settings.apiKey.empty() ||
            settings.apiKey.size() > 256)
            __builtin_trap();
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"analytics-settings", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
