/*
 * Reads typed values out of picojson trees and parses or checks JSON text with a limit on nesting
 * depth. The readers answer false, null or a fallback on a kind mismatch, and the shared member
 * lookup makes a non-object behave like an object without the key. Both parse paths hand picojson
 * a context of callbacks: one builds the value, the other only checks the grammar. Each parse has
 * a single depth count shared by its nested contexts. An empty error string means success, so
 * every failure path must leave some text there.
 */
#include "framework/core/JsonHelpers.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>

namespace Halvern {

JsonKind jsonKind(const picojson::value& value) {
    if (value.is<picojson::null>())
        return JsonKind::Null;
    if (value.is<bool>())
        return JsonKind::Boolean;
    if (value.is<int64_t>())
        return JsonKind::Integer; // checked before double: is<double>() is true for both
    if (value.is<double>())
        return JsonKind::Number;
    if (value.is<std::string>())
        return JsonKind::String;
    if (value.is<picojson::array>())
        return JsonKind::Array;
    // Every other kind has been ruled out by now, so an object needs no test of its own.
    return JsonKind::Object;
}

bool jsonHasString(const picojson::value& object, const std::string& key) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && member->is<std::string>();
}

bool jsonHasInteger(const picojson::value& object, const std::string& key) {
    const picojson::value* member = jsonMember(object, key);
    return member != nullptr && member->is<int64_t>();
}

// The answer points into the object's own map, so it holds only while that member exists and the
// object is not reassigned. A non-object and an absent key both give null; a member holding JSON
// null gives a non-null pointer.
const picojson::value* jsonMember(const picojson::value& object, const std::string& key) {
    if (!object.is<picojson::object>())
        return nullptr;
    const auto& members = object.get<picojson::object>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

picojson::value* jsonMember(picojson::value& object, const std::string& key) {
    if (!object.is<picojson::object>())
        return nullptr;
    auto& members = object.get<picojson::object>();
    const auto found = members.find(key);
    return found == members.end() ? nullptr : &found->second;
}

bool jsonIsNumber(const picojson::value& value) {
    return value.is<double>(); // true for integers as well
}

bool jsonReadDouble(const picojson::value& value, double& out) {
    // The integer test must come first: picojson's get<double>() on an integer value rewrites it
    // in place as a double, even through a const reference, after which is<int64_t>() would be
    // false. Integers beyond 2^53 may be rounded by the cast.
    if (value.is<int64_t>()) {
        out = static_cast<double>(value.get<int64_t>());
        return true;
    }
    if (value.is<double>()) {
        out = value.get<double>(); // a number, not an integer: no conversion happens
        return true;
    }
    return false;
}

bool jsonReadFloat(const picojson::value& value, float& out) {
    double wide = 0.0;
    // Finiteness is tested after narrowing, because a finite double can be too large for a float:
    // 1e39 becomes infinity and is refused. On refusal `out` keeps its previous value.
    if (!jsonReadDouble(value, wide) || !std::isfinite(static_cast<float>(wide)))
        return false;
    out = static_cast<float>(wide);
    return true;
}

bool jsonReadInt64(const picojson::value& value, int64_t& out) {
    if (value.is<int64_t>()) {
        out = value.get<int64_t>();
        return true;
    }
    // Fractions are cut toward zero (2.9 gives 2, -2.9 gives -2). NaN and values outside the range
    // are handled before the cast, since converting them to int64_t is undefined.
    if (value.is<double>()) {
        const double d = value.get<double>();
        if (std::isnan(d))
            out = 0;
        else if (d >= 9.2233720368547758e18)
            out = std::numeric_limits<int64_t>::max();
        else if (d <= -9.2233720368547758e18)
            out = std::numeric_limits<int64_t>::min();
        else
            out = static_cast<int64_t>(d);
        return true;
    }
    return false;
}

double jsonToDouble(const picojson::value& value, double fallback) {
    double out = fallback;
    return jsonReadDouble(value, out) ? out : fallback;
}

int64_t jsonToInt64(const picojson::value& value, int64_t fallback) {
    int64_t out = fallback;
    return jsonReadInt64(value, out) ? out : fallback;
}

namespace {

// One array or object deeper on a parse's depth count (open, exceeded), unless that passes
// kMaxJsonNesting: then the count is marked exceeded and the value refused.
template <class Depth>
bool enterNesting(Depth& depth) {
    // Tested before counting, so exactly kMaxJsonNesting open levels are allowed and the next one
    // is refused. A refused level is not added to the count.
    if (depth.open >= kMaxJsonNesting) {
        depth.exceeded = true;
        return false;
    }
    ++depth.open;
    return true;
}

// picojson's building context with one depth count for arrays and objects together. The count
// is shared by the contexts of one parse (each nested value gets a context of its own).
class BoundedParseContext {
public:
    struct Depth {
        size_t open = 0;
        // picojson sees only a plain false from the callback, so this flag is what lets
        // finishError tell excessive depth from a syntax error.
        bool exceeded = false;
    };

    // Both pointers are borrowed and must outlive the context. `out` is the slot this context
    // fills, while `depth` is the same object for the whole parse.
    BoundedParseContext(picojson::value* out, Depth* depth) : out(out), depth(depth) {}
    BoundedParseContext(const BoundedParseContext&) = delete;
    BoundedParseContext& operator=(const BoundedParseContext&) = delete;

    bool set_null() {
        *out = picojson::value();
        return true;
    }
    bool set_bool(bool b) {
        *out = picojson::value(b);
        return true;
    }
    bool set_int64(int64_t i) {
        *out = picojson::value(i);
        return true;
    }
    // A literal such as 1e400 arrives here as infinity. The picojson::value constructor throws
    // std::overflow_error for it, which parseRange reports as a number out of range.
    bool set_number(double f) {
        *out = picojson::value(f);
        return true;
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        *out = picojson::value(picojson::string_type, false);
        return picojson::_parse_string(out->get<std::string>(), in);
    }
    bool parse_array_start() {
        if (!enter())
            return false;
        *out = picojson::value(picojson::array_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, size_t) {
        picojson::array& items = out->get<picojson::array>();
        // The empty element is added first and filled in place, so whatever was read before an
        // error stays in the tree for parseJsonKeepingPartial. The child's pointer into the vector
        // stays valid because the next push_back happens only after this child is done.
        items.push_back(picojson::value());
        BoundedParseContext child(&items.back(), depth);
        return picojson::_parse(child, in);
    }
    bool parse_array_stop(size_t) {
        // Reached only when the closing bracket was read. After a failure the count stays raised,
        // which does no harm because the whole parse is abandoned.
        --depth->open;
        return true;
    }
    bool parse_object_start() {
        if (!enter())
            return false;
        *out = picojson::value(picojson::object_type, false);
        return true;
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string& key) {
        picojson::object& members = out->get<picojson::object>();
        // A repeated key selects the same map entry, so the last value wins: {"a":1,"a":2} yields
        // 2.
        BoundedParseContext child(&members[key], depth);
        return picojson::_parse(child, in);
    }
    bool parse_object_stop() {
        --depth->open;
        return true;
    }

private:
    bool enter() { return enterNesting(*depth); }

    picojson::value* out;
    Depth* depth;
};

// The checking twin of BoundedParseContext: the same grammar, depth bound and number rule
// (a literal outside the double range fails as picojson's number value fails on it), but
// nothing is built. It notes whether the top value is an object.
class BoundedCheckContext {
public:
    struct Depth {
        size_t open = 0;
        bool exceeded = false;
        bool started = false;     // the top value has begun
        bool topIsObject = false;
    };

    explicit BoundedCheckContext(Depth* depth) : depth(depth) {}
    BoundedCheckContext(const BoundedCheckContext&) = delete;
    BoundedCheckContext& operator=(const BoundedCheckContext&) = delete;

    bool set_null() { return begin(false); }
    bool set_bool(bool) { return begin(false); }
    bool set_int64(int64_t) { return begin(false); }
    // Throwing rather than answering false gives the check the same error text as the building
    // parse for the same literal.
    bool set_number(double f) {
        if (!std::isfinite(f))
            throw std::overflow_error("");  // as picojson::value(double) refuses it
        return begin(false);
    }
    template <typename Iter>
    bool parse_string(picojson::input<Iter>& in) {
        begin(false);
        // The dummy string discards each character, so escapes and termination are still verified
        // without storing the text.
        picojson::null_parse_context::dummy_str ignored;
        return picojson::_parse_string(ignored, in);
    }
    bool parse_array_start() {
        begin(false);
        return enter();
    }
    template <typename Iter>
    bool parse_array_item(picojson::input<Iter>& in, size_t) {
        BoundedCheckContext child(depth);
        return picojson::_parse(child, in);
    }
    bool parse_array_stop(size_t) {
        --depth->open;
        return true;
    }
    bool parse_object_start() {
        // begin must run before enter so that the kind of the top value is noted before any nested
        // value starts.
        begin(true);
        return enter();
    }
    template <typename Iter>
    bool parse_object_item(picojson::input<Iter>& in, const std::string&) {
        BoundedCheckContext child(depth);
        return picojson::_parse(child, in);
    }
    bool parse_object_stop() {
        --depth->open;
        return true;
    }

private:
    bool begin(bool object) {
        // Nested contexts share this Depth, so only the first value of the parse passes the test.
        // For [{}] the array comes first and topIsObject stays false.
        if (!depth->started) {
            depth->started = true;
            depth->topIsObject = object;
        }
        return true;
    }
    bool enter() { return enterNesting(*depth); }

    Depth* depth;
};

// picojson's message quotes the rest of the line after the error, which in a one-line document
// is the whole remaining text: keep a readable start of it.
void shortenQuote(std::string& error) {
    const std::string marker = "near: ";
    const size_t at = error.find(marker);
    if (at == std::string::npos)
        return;
    const size_t quoteStart = at + marker.size();
    if (error.size() - quoteStart <= kMaxJsonErrorQuoteBytes)
        return;
    // The size test above guarantees that error[end] exists. If it is a UTF-8 continuation byte
    // (10xxxxxx), the cut moves back to the character's lead byte, dropping that character whole;
    // it never moves into the marker.
    size_t end = quoteStart + kMaxJsonErrorQuoteBytes;
    while (end > quoteStart && (static_cast<unsigned char>(error[end]) & 0xC0u) == 0x80u)
        --end;  // cut before a whole UTF-8 character
    error.resize(end);
    error += "...";
}

// The error text a failed parse reports.
void finishError(std::string& error, bool depthExceeded) {
    if (depthExceeded) {
        // "syntax error at line N near: ..." becomes "syntax error at line N: nesting deeper ...".
        const size_t near = error.find(" near: ");
        // Without the marker, near is npos and substr keeps the entire message.
        error = error.substr(0, near) + ": nesting deeper than " + std::to_string(kMaxJsonNesting) + " levels";
    } else {
        shortenQuote(error);
    }
}

template <typename Iter>
bool parseRange(Iter first, Iter last, picojson::value& out, std::string& error, bool keepPartial = false) {
    // Parsing goes into a local value, so a failed parse leaves the caller's `out` untouched
    // unless keepPartial is set.
    picojson::value parsed;
    BoundedParseContext::Depth depth;
    error.clear();
    try {
        BoundedParseContext context(&parsed, &depth);
        // picojson writes to error only when the parse fails, which is why it is cleared
        // beforehand and tested for emptiness afterwards.
        picojson::_parse(context, first, last, &error);
    } catch (const std::overflow_error&) {
        error = "number out of range";
    } catch (const std::exception& e) {
        // An exception with an empty message would otherwise leave error empty and pass for
        // success. The overflow handler has to stand first, as std::overflow_error is itself a
        // std::exception.
        error = e.what()[0] != 0 ? e.what() : "parse failure";
    }
    if (error.empty() || keepPartial)
        out.swap(parsed);
    if (error.empty())
        return true;
    finishError(error, depth.exceeded);
    return false;
}

} // namespace

bool checkJson(const std::string& text, std::string& error, bool* topIsObject) {
    BoundedCheckContext::Depth depth;
    error.clear();
    try {
        BoundedCheckContext context(&depth);
        picojson::_parse(context, text.begin(), text.end(), &error);
    } catch (const std::overflow_error&) {
        error = "number out of range";
    } catch (const std::exception& e) {
        error = e.what()[0] != 0 ? e.what() : "parse failure";
    }
    // The flag is false for any text that fails, even one that opens with a brace. Callers who do
    // not need it may pass null.
    if (topIsObject != nullptr)
        *topIsObject = error.empty() && depth.topIsObject;
    if (error.empty())
        return true;
    finishError(error, depth.exceeded);
    return false;
}

bool parseJson(const std::string& text, picojson::value& out, std::string& error) {
    return parseRange(text.begin(), text.end(), out, error);
}

// Still answers false with an error on bad text, but `out` then holds what was built. For "[1,2,"
// that is [1,2,null], the null being the slot added for the element that never came.
bool parseJsonKeepingPartial(const std::string& text, picojson::value& out, std::string& error) {
    return parseRange(text.begin(), text.end(), out, error, true);
}

bool parseJson(std::istream& stream, picojson::value& out, std::string& error) {
    // The iterators read the stream buffer directly, so no whitespace is skipped by the stream and
    // reaching the end does not set its state flags. The characters read are consumed.
    return parseRange(std::istreambuf_iterator<char>(stream.rdbuf()), std::istreambuf_iterator<char>(), out, error);
}

// This is picojson's own process-wide message. The parse and check functions here do not set it;
// they report through their error argument. The reference shows later changes, so copy the text to
// keep it.
const std::string& jsonLastError() {
    return picojson::get_last_error();
}

void setJsonLastError(const std::string& message) {
    picojson::set_last_error(message);
}

bool jsonGetBool(const picojson::value& object, const std::string& key, bool& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<bool>())
        return false;
    out = member->get<bool>();
    return true;
}

bool jsonGetString(const picojson::value& object, const std::string& key, std::string& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<std::string>())
        return false;
    out = member->get<std::string>();
    return true;
}

// Accepts only values stored as integers: 3 is read, while 3.0 is refused. jsonGetInt64 takes both
// and converts as jsonReadInt64 does.
bool jsonGetInteger(const picojson::value& object, const std::string& key, int64_t& out) {
    const picojson::value* member = jsonMember(object, key);
    if (member == nullptr || !member->is<int64_t>())
        return false;
    out = member->get<int64_t>();
    return true;
}

bool jsonGetInt64(const picojson::value& object, const std::string& key, int64_t& out) {
    const picojson::value* member = jsonMember(object, key);
    int64_t v = 0;
    if (member == nullptr || !jsonReadInt64(*member, v))
        return false;
    out = v;
    return true;
}

} // namespace Halvern
