/*
 * Turns text into table entries. Every loader passes one string to the same parser, which moves a
 * single index forward; readValue advances that index too and leaves the line end for the main
 * loop to skip. Entries are added to what the table already holds, so sources loaded in turn
 * override earlier ones key by key.
 */
#include "framework/gui/PropertiesLoader.h"

#include "framework/core/RegularFile.h"

#include <iterator>

namespace Halvern {

namespace {

bool isLineBreak(char c) {
    return c == '\n' || c == '\r';
}

std::string trimmed(const std::string& text) {
    static const char* const blanks = " \t\n\v\f\r";
    const size_t first = text.find_first_not_of(blanks);
    if (first == std::string::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

// Reads the value that starts at `at`; leaves `at` at the line end (or the input's end).
std::string readValue(const std::string& text, size_t& at) {
    std::string value;
    while (at < text.size() && !isLineBreak(text[at]) && text[at] != '\0') {
        const char c = text[at++];
        if (c != '\\') {
            value += c;
            continue;
        }
        // A lone backslash at the very end of the input is dropped.
        if (at >= text.size())
            break;
        const char escaped = text[at++];
        switch (escaped) {
        case 'f': value += '\f'; break;
        case 'n': value += '\n'; break;
        case 'r': value += '\r'; break;
        case 't': value += '\t'; break;
        case '\r':
            if (at < text.size() && text[at] == '\n')
                ++at;  // CR LF is one line end
            break;
        case '\n': break;  // the next line continues the value
        default: value += escaped; break;
        }
    }
    return value;
}

void parse(const std::string& text, std::unordered_map<std::string, std::string>& table) {
    size_t at = 0;
    // Each pass that stores an entry consumes at least one character, a key character or the
    // separator, so the loop ends.
    for (;;) {
        while (at < text.size() && (text[at] == ' ' || text[at] == '\t' || isLineBreak(text[at])))
            ++at;
        if (at >= text.size())
            return;
        if (text[at] == '!' || text[at] == '#') {
            // A backslash at the end of a comment line does not extend it.
            while (at < text.size() && !isLineBreak(text[at]))
                ++at;
            continue;
        }
        const size_t keyStart = at;
        // Backslashes are not escapes in a key. Only the first separator splits: "size = 10:20"
        // gives "size" and "10:20".
        while (at < text.size() && !isLineBreak(text[at]) && text[at] != ':' && text[at] != '=')
            ++at;
        const std::string key = trimmed(text.substr(keyStart, at - keyStart));
        std::string value;
        if (at < text.size() && (text[at] == ':' || text[at] == '=')) {
            ++at;
            // Trimming follows unescaping, so an escaped tab or newline at either end of the value
            // is removed as well.
            value = trimmed(readValue(text, at));
        }
        // A line without a separator is stored with an empty value.
        table[key] = value;
    }
}

} // namespace

void PropertiesLoader::load(const std::string& path) {
    std::string text;
    if (readRegularFile(path, text))
        parse(text, properties);
}

void PropertiesLoader::loadString(const std::string& text) {
    parse(text, properties);
}

void PropertiesLoader::loadStream(std::istream& input) {
    const std::string text{std::istreambuf_iterator<char>(input), std::istreambuf_iterator<char>()};
    parse(text, properties);
}

} // namespace Halvern
