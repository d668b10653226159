/*
 * Keeps event properties as a list of pairs searched from the front, which suits short lists and
 * preserves their order.
 */
#include "analytics/Event.h"

#include <algorithm>
#include <cctype>

namespace Analytics {

namespace {

bool sameKey(const std::string& a, const std::string& b) {
    // The sizes are compared first because std::equal would otherwise read past a shorter second
    // key.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace

EventProperties::EventProperties(std::initializer_list<Pair> pairs) {
    // Going through set merges repeated keys: {"os", "a"}, {"OS", "b"} leaves one entry, "os" with
    // "b".
    for (const Pair& pair : pairs)
        set(pair.first, pair.second);
}

void EventProperties::set(const std::string& key, const std::string& value) {
    for (Pair& entry : entries)
        if (sameKey(entry.first, key)) {
            entry.second = value;
            return;
        }
    entries.emplace_back(key, value);
}

const std::string* EventProperties::find(const std::string& key) const {
    for (const Pair& entry : entries)
        if (sameKey(entry.first, key))
            return &entry.second;
    return nullptr;
}

std::string toDebugText(const Event& event) {
    std::string text = "{  \"name\": \"" + event.name + "\",  \"params\": [";
    for (const auto& [key, value] : event.properties.pairs())
        text += "    \"" + key + "\": \"" + value + "\",";
    text += "  ]}";
    return text;
}

} // namespace Analytics
