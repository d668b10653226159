#pragma once
// A key/value table read from Java-style ".properties" text, one logical line at a time:
// blank characters between lines are skipped; "!" or "#" starts a comment line; the key runs
// up to the first ":" or "=" (or the line end) and may hold spaces; the value runs to the next
// unescaped line end, where a backslash escapes the next character ("\f", "\n", "\r", "\t"
// give control characters) and a backslash at a line end joins the next line (its leading
// spaces kept). Key and value are trimmed of blanks at both ends; a later line for a key
// replaces the value. Keys are case-sensitive.
//
// Threading: no shared state; one table is used by one thread at a time.

#include <istream>
#include <string>
#include <unordered_map>

namespace Halvern {

class PropertiesLoader {
public:
    PropertiesLoader() = default;
    PropertiesLoader(const PropertiesLoader&) = delete;
    PropertiesLoader& operator=(const PropertiesLoader&) = delete;
    virtual ~PropertiesLoader() = default;

    // Parses the file (binary); a file that cannot be opened leaves the table unchanged.
    void load(const std::string& path);
    void loadString(const std::string& text);
    void loadStream(std::istream& input);

    std::unordered_map<std::string, std::string> properties;
};

} // namespace Halvern
