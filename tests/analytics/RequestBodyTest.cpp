// The request body: the whole text for a fixed context (sorted keys, indent, the one number),
// event properties over the context, and texts that are not plain ASCII.
#include <gtest/gtest.h>

#include <string>

#include "analytics/RequestBody.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

using namespace Analytics;

RequestContext fixedContext() {
    return {"desktop", "plugins", "Zorv Synth", "1.2.5", "RWD37", "Linux", "6.1.0.0", "", "", "release"};
}

TEST(RequestBody, WholeTextForAFixedContext) {
    const Event event{"session.started", {{"zeta", "1"}, {"alpha", "2"}}};
    const std::string body = makeRequestBody(fixedContext(), "key-123", "user-9", "sess-1", event, 42);
    EXPECT_EQ(body, R"({
    "api_key": "key-123",
    "distinct_id": "user-9",
    "event": "session.started",
    "properties": {
        "$lib": "desktop",
        "$session_id": "sess-1",
        "alpha": "2",
        "application": "Zorv Synth",
        "application_sku": "RWD37",
        "application_version": "1.2.5",
        "build_type": "release",
        "device": "",
        "device_code": "",
        "msecs_since_last_event": 42,
        "namespace": "plugins",
        "platform": "Linux",
        "platform_verion": "6.1.0.0",
        "zeta": "1"
    }
})");
}

TEST(RequestBody, EventPropertyReplacesTheContextValueInThatRequestOnly) {
    const RequestContext context = fixedContext();
    const std::string overridden =
        makeRequestBody(context, "k", "d", "s", Event{"x", {{"build_type", "beta"}}}, 0);
    EXPECT_NE(overridden.find(R"("build_type": "beta")"), std::string::npos);
    EXPECT_EQ(overridden.find(R"("build_type": "release")"), std::string::npos);
    const std::string plain = makeRequestBody(context, "k", "d", "s", Event{"x", {}}, 0);
    EXPECT_NE(plain.find(R"("build_type": "release")"), std::string::npos);
}

TEST(RequestBody, TextsGoOutAsUtf8WithInvalidBytesReplaced) {
    struct Case {
        std::string text, written;
    } cases[] = {
        {"caf\xc3\xa9 \xe2\x99\xaa", "caf\xc3\xa9 \xe2\x99\xaa"}, // raw UTF-8, not \u escapes
        {"a\xff" "b", "a\xef\xbf\xbd" "b"},                   // a stray byte: U+FFFD
        {"\xc3", "\xef\xbf\xbd"},                             // a cut sequence at the end
        {"q\"\\\n", "q\\\"\\\\\\n"},                          // JSON escapes
    };
    for (const Case& c : cases) {
        const std::string body =
            makeRequestBody(fixedContext(), "k", "d", "s", Event{"error", {{"description", c.text}}}, 0);
        EXPECT_NE(body.find("\"description\": \"" + c.written + "\""), std::string::npos) << body;
    }
}

} // namespace
} // namespace zorv::test::ZORV_TEST_FILE
