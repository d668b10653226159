#pragma once
// Halvern::JsonObject: one JSON value (an object once loaded) with typed members and file
// load and save. Base of the configuration file object; used on its own for settings records.
//
// The value starts as null. The setters turn a value that is not an object into an empty
// object first. The getters convert between integer and number members (an integer read as
// float, a number read as int truncated toward zero and clamped to the int range); a boolean
// getter also takes a number (non-zero is true); any other kind gives the default.
// A failed parse or load leaves the held value unchanged.
//
// Threading: not thread-safe; one owner thread (the main thread for configuration).
// load and save use picojson's process-wide last-error text.

#include <picojson.h>

#include <ostream>
#include <string>

namespace Halvern {

class JsonObject {
public:
    JsonObject();
    virtual ~JsonObject();

    // Parses text into the value; true when the parser reported no error (the kind of the
    // result is not tested).
    bool parse(const std::string& text);
    // Loads a file. False with last-error "File not found" when it cannot be opened, the
    // parser's message when it does not parse, "File is not a json object" when its top level
    // is no object.
    bool load(const std::string& path);
    // Writes the value with writeIndented ("wb"); false with last-error "File not found" when
    // the file cannot be opened. Write errors after opening are not reported.
    bool save(const std::string& path) const;

    int getInt(const std::string& key, int defaultValue) const;
    float getFloat(const std::string& key, float defaultValue) const;
    bool getBool(const std::string& key, bool defaultValue) const;
    void setInt(const std::string& key, int value);     // stores an integer (kind 3)
    void setFloat(const std::string& key, float value); // stores a number (kind 2)
    void setBool(const std::string& key, bool value);   // stores a boolean

    picojson::value& getValue() { return json; }
    const picojson::value& getValue() const { return json; }

    // Writes a value to a stream in exactly the layout of Halvern::writeJsonValue.
    static void writeIndented(const picojson::value& value, std::ostream& stream);

protected:
    picojson::object& objectForWriting();

    picojson::value json;
};

} // namespace Halvern
