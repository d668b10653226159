/*
 * Builds one report's JSON text in memory, filling a single properties object from the context,
 * then the session fields, then the event's own pairs, so a later write to a key replaces an
 * earlier one.
 */
#include "analytics/RequestBody.h"

#include <nlohmann/json.hpp>

namespace Analytics {

// Matched to the context texts by position alone, so this order must stay that of ContextIndex.
const std::array<std::string_view, kNumContextTexts> kContextKeys = {
    "$lib",     "namespace",       "application", "application_version", "application_sku",
    "platform", "platform_verion", "device",      "device_code",         "build_type",
};

std::string makeRequestBody(const RequestContext& context, const std::string& apiKey, const std::string& distinctId,
                            const std::string& sessionId, const Event& event, int32_t elapsedMs) {
    nlohmann::json properties = nlohmann::json::object();
    for (size_t i = 0; i < kNumContextTexts; ++i)
        properties[std::string(kContextKeys[i])] = context[i];
    properties["$session_id"] = sessionId;
    properties["msecs_since_last_event"] = elapsedMs;
    // Written last, so an event pair can also replace "$session_id" or "msecs_since_last_event".
    for (const auto& [key, value] : event.properties.pairs())
        properties[key] = value;

    nlohmann::json body = nlohmann::json::object();
    body["api_key"] = apiKey;
    body["distinct_id"] = distinctId;
    body["event"] = event.name;
    body["properties"] = std::move(properties);
    return body.dump(4, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Analytics
