/*
 * Turns the text lines of a step modulator's shape file into a fixed array of values and back. The
 * read path goes from cached file bytes to lines to single numbers, and a line must pass its
 * prefix, number and range checks before it touches the result, so a bad line leaves what earlier
 * lines set. The write path prints all 36 rows in the form the line parser accepts and replaces
 * the target by way of a temporary file. Nothing here keeps state between calls.
 */
#include "dsp/instruments/modernanalog/ModernAnalogShapeFiles.h"

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/util/Q6File.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace Vantor::Q6Z::ModernAnalog::ModernAnalogShapeFiles {

namespace {

constexpr int64_t kShapeFileLimit = 65536;

// Reads a decimal number with '.' whatever the C locale: sign, digits, fraction, exponent.
bool shapeFileNumber(const char*& p, const char* end, double& out) noexcept {
    // Works on a copy of the position, so a failed read leaves p and out untouched.
    const char* q = p;
    bool negative = false;
    if (q < end && (*q == '+' || *q == '-'))
        negative = *q++ == '-';
    double value = 0.0;
    bool digits = false;
    while (q < end && *q >= '0' && *q <= '9') {
        value = value * 10.0 + (*q++ - '0');
        digits = true;
    }
    if (q < end && *q == '.') {
        ++q;
        double scale = 0.1;
        while (q < end && *q >= '0' && *q <= '9') {
            value += (*q++ - '0') * scale;
            scale *= 0.1;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (q < end && (*q == 'e' || *q == 'E')) {
        const char* e = q + 1;
        bool expNegative = false;
        if (e < end && (*e == '+' || *e == '-'))
            expNegative = *e++ == '-';
        int exponent = 0;
        bool expDigits = false;
        while (e < end && *e >= '0' && *e <= '9') {
            // Capped so a long run of digits can't overflow the int. Ten to the power 400 is
            // already infinity in a double, and to the power -400 it is 0.
            exponent = std::min(exponent * 10 + (*e++ - '0'), 400);
            expDigits = true;
        }
        // An 'e' without digits isn't part of the number: "2e+" gives 2 and leaves p on the 'e'.
        if (expDigits) {
            value *= std::pow(10.0, expNegative ? -exponent : exponent);
            q = e;
        }
    }
    out = negative ? -value : value;
    p = q;
    return true;
}

void skipShapeFileBlanks(const char*& p, const char* end) noexcept {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
}

// One line: "Param" blanks? integer ':' blanks? value?
void parseShapeFileLine(const char* p, const char* end, Values& values) noexcept {
    skipShapeFileBlanks(p, end);
    if (end - p < 5 || std::memcmp(p, "Param", 5) != 0)
        return;
    p += 5;
    skipShapeFileBlanks(p, end);
    double number = 0.0;
    const char* numberStart = p;
    if (!shapeFileNumber(p, end, number))
        return;
    // The number is an integer: no fraction or exponent.
    for (const char* c = numberStart; c < p; ++c)
        if (*c == '.' || *c == 'e' || *c == 'E')
            return;
    // Tested as a double before the cast, because converting a number beyond int range is
    // undefined.
    if (!(number >= 0.0 && number < kParameterCount))
        return;
    const int n = static_cast<int>(number);
    double value = 0.0;
    if (p < end && *p == ':') {
        ++p;
        skipShapeFileBlanks(p, end);
        if (!shapeFileNumber(p, end, value))
            value = 0.0;
    }
    // Above −1 and within float range (a larger number has no float value).
    if (!(value > -1.0) || !(value <= 3.4e38))
        return;
    // The negated tests above also refuse NaN, which "0e400" yields as 0 times infinity. A refused
    // line leaves an earlier value for the same n in place.
    values.value[n] = static_cast<float>(value);
    values.present[n] = true;
}

} // namespace

bool isPlainName(const char* name) noexcept {
    if (name == nullptr || *name == '\0')
        return false;
    if (std::strstr(name, "..") != nullptr)
        return false;
    // The cast matters where char is signed: bytes from 0x80 up, as in UTF-8 names, would be
    // negative and pass for control characters.
    for (const char* c = name; *c != '\0'; ++c)
        if (*c == '/' || *c == '\\' || static_cast<unsigned char>(*c) < 0x20)
            return false;
    return true;
}

Values parse(const char* text, std::size_t size) noexcept {
    Values values;
    const char* p = text;
    const char* const end = text + size;
    while (p < end) {
        const char* lineEnd = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        if (lineEnd == nullptr)
            lineEnd = end;
        parseShapeFileLine(p, lineEnd, values);
        p = lineEnd + (lineEnd < end ? 1 : 0);
    }
    return values;
}

bool read(content& cache, const char* path, Values& values) {
    Q6ContentItem* item = cache.load(path, false, false);
    if (item == nullptr)
        return false;
    const int64_t size = std::min<int64_t>(item->size, kShapeFileLimit);
    values = size > 0 && item->data != nullptr ? parse(item->data, static_cast<std::size_t>(size)) : Values{};
    // Released only after parse has returned, since parse reads the item's bytes; values holds
    // copies and doesn't need them.
    item->release();
    return true;
}

bool write(const char* path, const float (&values)[kParameterCount]) {
    const std::string target(path);
    const std::string temporary = target + ".tmp";
    std::string text;
    for (int n = 0; n < kParameterCount; ++n) {
        // Fixed six decimals, '.' whatever the locale: the integer and fraction printed apart.
        const float v = std::isfinite(values[n]) ? values[n] : 0.0f;
        // Rounding to whole millionths first lets a carry reach the integer part: 0.9999997 gives
        // 1000000 and prints as 1.000000. The sign is printed apart because -0.41 has the whole
        // part 0, which can't carry it.
        const long long micro = std::llround(static_cast<double>(v) * 1e6);
        const long long whole = (micro < 0 ? -micro : micro) / 1000000;
        const long long fraction = (micro < 0 ? -micro : micro) % 1000000;
        char line[64];
        std::snprintf(line, sizeof line, "Param %d: %s%lld.%06lld\n", n, micro < 0 ? "-" : "", whole, fraction);
        text += line;
    }
    bool written = false;
    {
        // The inner block destroys the file object before the rename, so the file isn't renamed
        // while this function still holds it.
        std::unique_ptr<Q6File> file(Q6File::open(temporary.c_str(), true));
        if (file == nullptr)
            return false;
        written = file->write(text.data(), static_cast<int64_t>(text.size()));
    }
    if (!written || std::rename(temporary.c_str(), target.c_str()) != 0) {
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

} // namespace Vantor::Q6Z::ModernAnalog::ModernAnalogShapeFiles
