/*
 * Splits the list at each bar and writes one bar out for each bar read, blanking refused entries,
 * so that an option's position equals its entry's position in the file.
 */
#include "dsp/parts/common/ContentNameList.h"

namespace Vantor::Q6Z::ContentNameList {

namespace {

bool isListBlank(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view trimListEntry(std::string_view entry) noexcept {
    while (!entry.empty() && isListBlank(entry.front()))
        entry.remove_prefix(1);
    while (!entry.empty() && isListBlank(entry.back()))
        entry.remove_suffix(1);
    return entry;
}

} // namespace

// The explicit length 3 keeps the NUL in the searched set. Two dots are refused anywhere, even
// inside "a..b", and an empty name passes.
bool isPlainName(std::string_view name) noexcept {
    return name.find_first_of(std::string_view("/\\\0", 3)) == std::string_view::npos &&
           name.find("..") == std::string_view::npos;
}

std::string parse(const char* bytes, std::size_t size, Entries entries) {
    std::string options;
    if (bytes == nullptr || size == 0)
        return options;
    const std::string_view text(bytes, size);
    // Enough for the whole result, since entries only shrink.
    options.reserve(size);
    std::size_t at = 0;
    for (;;) {
        const std::size_t bar = text.find('|', at);
        const std::string_view written = text.substr(at, bar == std::string_view::npos ? text.npos : bar - at);
        const std::string_view entry = entries == Entries::trimmed ? trimListEntry(written) : written;
        if (isPlainName(entry))
            options.append(entry);
        // Tested after the entry is added, so the text behind the last bar counts too: "a|b/c|d"
        // gives "a||d".
        if (bar == std::string_view::npos)
            break;
        options.push_back('|');
        at = bar + 1;
    }
    return options;
}

} // namespace Vantor::Q6Z::ContentNameList
