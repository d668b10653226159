/*
 * Moves an object's state between its JSON value and text or files, leaving the content to the
 * getState and setState(value) of the derived class. Saving fills an empty object through getState
 * and writes it as text, deflated on request. Restoring from text inflates if needed, parses, lets
 * an optional fixup edit the value and then applies it. Restoring from a file skips the inflating
 * and the fixup.
 */
#include "framework/core/JsonSerializable.h"

#include "framework/core/JsonHelpers.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/JsonWriter.h"
#include "framework/core/RegularFile.h"

#include <algorithm>
#include <cstdio>
#include <memory>

namespace Halvern {

Serializable::~Serializable() = default;

void Serializable::saveToFile(const std::string& path, bool compressed) {
    std::string text;
    if (compressed) {
        text = getStateText(true);
    } else {
        picojson::value value{picojson::object()};
        getState(value);
        Halvern::writeJsonValue(value, text, 0);
    }
    // The text is complete before the file is opened, because "wb" truncates: if getState throws,
    // the old file is still intact. The pointer closes the file on leaving the scope and does not
    // call fclose on null.
    std::unique_ptr<FILE, int (*)(FILE*)> file(openRegularStream(path, "wb"), &std::fclose);
    if (!file)
        return;
    std::fwrite(text.data(), 1, text.size(), file.get());
}

bool Serializable::loadFromFile(const std::string& path) {
    std::string text;
    if (!readRegularFile(path, text))
        return false;
    setJsonLastError(std::string());
    picojson::value value;
    std::string error;
    if (!parseJson(text, value, error)) {
        setJsonLastError(error);
        return false;
    }
    return setState(value);
}

std::string Serializable::getStateText(bool compressed) {
    picojson::value value{picojson::object()};
    getState(value);
    return toText(value, compressed);
}

bool Serializable::setState(const std::string& text) {
    return setStateWithFixup(text, Fixup());
}

bool Serializable::setStateWithFixup(const std::string& text, const Fixup& fixup) {
    if (text.empty())
        return false;
    // Plain text is parsed where it lies; only compressed text is inflated into a copy.
    std::string inflated;
    std::string error;
    const std::string* plain = &text;
    // A failed inflation returns without calling jonParseError; that hook is for JSON syntax
    // errors only.
    if (isCompressedStateText(text)) {
        if (!unpackStateText(text, inflated, error))
            return false;
        plain = &inflated;
    }
    picojson::value value;
    if (!parseJson(*plain, value, error)) {
        jonParseError(error);
        return false;
    }
    // An empty std::function throws when called, and setState(text) passes exactly such a fixup.
    if (fixup)
        fixup(value);
    return setState(value);
}

void Serializable::jonParseError(const std::string& message) {
    // The base only composes the text; objects that want to show the reason override this.
    const std::string text = "Serializable::jonParseError: " + message;
    (void)text;
}

std::string Serializable::toText(const picojson::value& value, bool compressed) {
    std::string text;
    Halvern::writeJsonValue(value, text, 0);
    if (!compressed)
        return text;
    std::string packed;
    // Falling back to plain text keeps the state restorable, since the reading side tells the two
    // forms apart by their first byte.
    if (!deflateStateText(text, packed))
        return text;
    return packed;
}

// With keys {"path"} and the value {"path":"a","sub":[{"path":5}]}, the callback gets "a" once;
// the 5 is reached but not offered because it is no string. Strings are edited in place and keys
// stay const, so the map's order holds during the walk.
void Serializable::updateValueForKeys(picojson::value& value, const std::vector<std::string>& keys,
                                      const KeyCallback& callback) {
    if (value.is<picojson::array>()) {
        for (auto& element : value.get<picojson::array>())
            updateValueForKeys(element, keys, callback);
    } else if (value.is<picojson::object>()) {
        for (auto& [key, member] : value.get<picojson::object>()) {
            if (member.is<std::string>() && callback && std::find(keys.begin(), keys.end(), key) != keys.end())
                callback(member.get<std::string>());
            updateValueForKeys(member, keys, callback);
        }
    }
}

} // namespace Halvern
