#pragma once

// The JSON body of one usage report: the project key, the distinct id, the event name and a
// "properties" object holding the ten context texts, the session id, the milliseconds since the
// previous attempt (the only number) and the event's own properties (which win over a context
// text of the same key, in that request only). Keys are sorted, four spaces indent each level,
// no line feed after the last brace; texts go out as raw UTF-8. An invalid byte sequence in a
// text is written as U+FFFD instead of failing the whole document: a throwing writer would end
// the reporting thread, and with it the host, on one bad event text; valid texts are unchanged.
// Threading: any thread.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "analytics/Event.h"

namespace Analytics {

// The ten context texts in their fixed order; the keys they are sent under follow. Index 6 is
// spelt "platform_verion" on the wire, as the capture project's reports have always read it.
constexpr size_t kNumContextTexts = 10;
using RequestContext = std::array<std::string, kNumContextTexts>;
extern const std::array<std::string_view, kNumContextTexts> kContextKeys;

enum ContextIndex : size_t {
    kContextLibrary = 0,
    kContextNamespace,
    kContextApplication,
    kContextApplicationVersion,
    kContextApplicationSku,
    kContextPlatform,
    kContextPlatformVersion,
    kContextDevice,
    kContextDeviceCode,
    kContextBuildType,
};

std::string makeRequestBody(const RequestContext& context, const std::string& apiKey, const std::string& distinctId,
                            const std::string& sessionId, const Event& event, int32_t elapsedMs);

} // namespace Analytics
