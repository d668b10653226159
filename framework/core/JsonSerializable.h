#pragma once
// Halvern::Serializable: the interface of every engine object that is saved and restored as a
// JSON value (modules, racks, settings, link lists, tuning scales, descriptions, the
// configuration file).
//
// Implementers override only getState(value) and setState(value) (and, where they want the
// parser's message, jonParseError). NOTE for implementers: overriding setState(value) hides
// setState(text) in the derived class, and picojson::value converts implicitly from
// std::string and const char*; add `using Halvern::Serializable::setState;` to the derived
// class so that setState("...") still means state text.
//
// State text is plain JSON text, or a zlib stream of it (see JsonStateText.h); JSON text is
// written with the system's own writer (see JsonWriter.h).
//
// Threading: these operations run on whichever thread asks (the main thread for presets,
// files and configuration; the host's thread for state chunks) and take no locks. File loads
// use picojson's process-wide last-error text.

#include <picojson.h>

#include <functional>
#include <string>
#include <vector>

namespace Halvern {

class Serializable {
public:
    using Fixup = std::function<void(picojson::value&)>;
    using KeyCallback = std::function<void(std::string&)>;

    virtual ~Serializable();

    // Writes the state to a file ("wb", truncating): compressed as getStateText(true), else
    // as indented JSON text. A file that cannot be opened is silently left alone.
    virtual void saveToFile(const std::string& path, bool compressed);
    // Reads plain JSON text from a file and applies it with setState(value). False when the
    // file cannot be opened or parsed (the parser's message is then picojson's last-error
    // text) or when setState(value) refuses it. Compressed files fail to parse.
    virtual bool loadFromFile(const std::string& path);
    // The JSON text of getState, deflated when `compressed`.
    virtual std::string getStateText(bool compressed);
    // setStateWithFixup with a fixup that changes nothing.
    virtual bool setState(const std::string& text);
    // Empty text: false. Compressed text is inflated (bounded, see JsonStateText.h; failure
    // gives false), then parsed; a parse error calls jonParseError and gives false. Otherwise
    // `fixup` (when set) may rewrite the parsed value before setState(value) applies it.
    virtual bool setStateWithFixup(const std::string& text, const Fixup& fixup);
    // Fills `value`, an empty JSON object, with the object's state.
    virtual void getState(picojson::value& value) = 0;
    // Applies a JSON value; false when it is refused.
    virtual bool setState(const picojson::value& value) = 0;
    // Called with the parser's message when state text does not parse. The default composes
    // "Serializable::jonParseError: " + message and does nothing further with it.
    virtual void jonParseError(const std::string& message);

    // The JSON text of `value` at depth 0; when `compressed`, a zlib stream of it (or the
    // plain text when compression fails).
    static std::string toText(const picojson::value& value, bool compressed);

    // Walks `value` depth first: arrays element by element; for objects each member in key
    // order is first offered to `callback` when its key is one of `keys` and holds a string
    // (the callback may rewrite the string), then walked in turn. Listed keys that hold
    // anything else are not offered but are still walked.
    static void updateValueForKeys(picojson::value& value, const std::vector<std::string>& keys,
                                   const KeyCallback& callback);
};

} // namespace Halvern
