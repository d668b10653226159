#pragma once

// One usage event: a name and text properties. Keys compare without regard to case: setting a
// key that is present (in any case) replaces its value where it stands; a new key goes last, so
// the list keeps the order in which keys first came.
// Threading: a value type; copies travel from the producing threads to the reporting thread.

#include <string>
#include <utility>
#include <vector>

namespace Analytics {

class EventProperties {
public:
    using Pair = std::pair<std::string, std::string>;

    EventProperties() = default;
    EventProperties(std::initializer_list<Pair> pairs);

    void set(const std::string& key, const std::string& value);
    // The value under `key` (any case), or nullptr.
    const std::string* find(const std::string& key) const;
    const std::vector<Pair>& pairs() const noexcept { return entries; }
    size_t size() const noexcept { return entries.size(); }

private:
    std::vector<Pair> entries;
};

struct Event {
    std::string name;
    EventProperties properties;
};

// A one-line view for logs: {  "name": "x",  "params": [    "k": "v",  ]} (texts unescaped).
std::string toDebugText(const Event& event);

} // namespace Analytics
