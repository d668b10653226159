#include "dsp/parts/content/TuningFiles.h"

#include "dsp/core/base/DebugPrint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::Q6Z {

namespace {

struct TuningLine {
    int number; // counted from 1, the empty lines too
    std::string text;
};

// The lines of `data` (ending at a line feed, a carriage return before it dropped), without the
// empty ones.
std::vector<TuningLine> tuningLines(const char* data, std::size_t size) {
    std::vector<TuningLine> lines;
    std::size_t start = 0;
    int number = 0;
    for (std::size_t i = 0; i <= size; ++i) {
        if (i < size && data[i] != '\n')
            continue;
        std::string line(data + start, i - start);
        const std::size_t nul = line.find('\0');
        if (nul != std::string::npos)
            line.resize(nul);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        ++number;
        if (!line.empty())
            lines.push_back({number, std::move(line)});
        start = i + 1;
    }
    return lines;
}

// A decimal number with optional sign, fraction and exponent at text[at]; advances `at`.
bool tuningNumber(const std::string& text, std::size_t& at, double& value) {
    std::size_t i = at;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double v = 0.0;
    bool digits = false;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
        v = v * 10.0 + (text[i++] - '0');
        digits = true;
    }
    if (i < text.size() && text[i] == '.') {
        ++i;
        double weight = 0.1;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            v += weight * (text[i++] - '0');
            weight *= 0.1;
            digits = true;
        }
    }
    if (!digits)
        return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool expNegative = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+'))
            expNegative = text[j++] == '-';
        int exponent = 0;
        bool expDigits = false;
        while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
            exponent = std::min(exponent * 10 + (text[j++] - '0'), 400);
            expDigits = true;
        }
        if (expDigits) {
            if (v != 0.0)
                v *= std::pow(10.0, expNegative ? -exponent : exponent);
            i = j;
        }
    }
    // Beyond the range of a double (0e400, or 400 digits scaled by 1e-400) is no number: the
    // product of an overflow and an underflow would be NaN.
    if (!std::isfinite(v))
        return false;
    value = negative ? -v : v;
    at = i;
    return true;
}

bool tuningStartsWith(const std::string& text, const char* prefix) {
    return text.compare(0, std::strlen(prefix), prefix) == 0;
}

char* newTuningTable(TuningTable*& table) {
    auto* bytes = new char[kTuningTableSize]();
    table = reinterpret_cast<TuningTable*>(bytes);
    return bytes;
}

void setTuningDescription(TuningTable& table, const std::string& text, std::size_t limit) {
    const std::size_t n = std::min(text.size(), limit);
    std::memset(table.description, 0, sizeof table.description);
    std::memcpy(table.description, text.data(), n);
}

// An entry moved more than ten octaves from its key leaves the range of MIDI keys: no real
// tuning file reaches it, and the formats document no range of their own.
constexpr double kMaxTuningOffset = 128.0;

// Holds entries within kMaxTuningOffset: the first held one is reported (level 0, naming the
// file, the line and the value), the others counted in one closing line.
class TuningEntryBound {
public:
    explicit TuningEntryBound(const char* file) : name(file != nullptr ? file : "tuning file") {}
    ~TuningEntryBound() {
        if (held > 1)
            debugPrintf(0, "%s: %d more entries held", name, held - 1);
    }

    float entry(double semitones, int line, int index) {
        if (semitones >= -kMaxTuningOffset && semitones <= kMaxTuningOffset)
            return static_cast<float>(semitones);
        const double edge = semitones > 0.0 ? kMaxTuningOffset : -kMaxTuningOffset;
        if (++held == 1)
            debugPrintf(0, "%s line %d: entry %d of %g semitones is not within %g ... %g; held at %g", name, line,
                        index, semitones, -kMaxTuningOffset, kMaxTuningOffset, edge);
        return static_cast<float>(edge);
    }

private:
    const char* name;
    int held = 0;
};

} // namespace

char* readTuningFile(char* data, std::size_t* size, const char* name) {
    std::unique_ptr<char[]> owned(data);
    const std::vector<TuningLine> lines = tuningLines(data, data != nullptr && size != nullptr ? *size : 0);
    TuningTable* table = nullptr;
    char* bytes = newTuningTable(table);
    double base = 0.0;
    int highest = 0;
    bool descriptionOpen = true;
    bool reopened = false;
    TuningEntryBound bound(name);
    for (const TuningLine& numbered : lines) {
        const std::string& line = numbered.text;
        if (tuningStartsWith(line, "basefreq")) {
            std::size_t at = 8;
            double frequency = 0.0;
            if (at < line.size() && line[at] == '=' && tuningNumber(line, ++at, frequency) && frequency > 0.0 &&
                std::isfinite(frequency))
                base = 12.0 * std::log2(frequency / 8.175799);
        } else if (line[0] == ';') {
            if (line.size() >= 4) {
                if (descriptionOpen) {
                    setTuningDescription(*table, line.substr(1), 126);
                    descriptionOpen = false;
                }
            } else if (!reopened) {
                descriptionOpen = true;
                reopened = true;
            }
        } else if (tuningStartsWith(line, "note ")) {
            std::size_t at = 5;
            double index = 0.0;
            double cents = 0.0;
            if (!tuningNumber(line, at, index) || index != std::floor(index) || at >= line.size() || line[at] != '=' ||
                !tuningNumber(line, ++at, cents))
                continue;
            if (!(index >= 0.0 && index < 128.0))
                continue;
            const int n = static_cast<int>(index);
            const double x = cents * 0.01 - n;
            if (x > -100.0 && x < 100.0) {
                table->offsets[n] = bound.entry(x + base, numbered.number, n);
                highest = std::max(highest, n);
            }
        }
    }
    if (highest > 0 && highest <= 126)
        for (int i = highest; i < 128; ++i)
            table->offsets[i] = table->offsets[i - highest];
    table->count = highest;
    if (size != nullptr)
        *size = kTuningTableSize;
    return bytes;
}

char* readScalaFile(char* data, std::size_t* size, const char* name) {
    std::unique_ptr<char[]> owned(data);
    const std::vector<TuningLine> lines = tuningLines(data, data != nullptr && size != nullptr ? *size : 0);
    TuningTable* table = nullptr;
    char* bytes = newTuningTable(table);
    int stage = 0; // 0 description, 1 degree count, 2 degrees
    int degree = 0;
    TuningEntryBound bound(name);
    for (const TuningLine& numbered : lines) {
        const std::string& line = numbered.text;
        if (line[0] == '!')
            continue;
        if (stage == 0) {
            setTuningDescription(*table, line, 127);
            stage = 1;
            continue;
        }
        if (stage == 1) {
            std::size_t at = 0;
            double count = 0.0;
            if (tuningNumber(line, at, count))
                table->count = static_cast<int32_t>(std::clamp(count, -2147483648.0, 2147483647.0));
            stage = 2;
            if (table->count <= 0)
                break;
            continue;
        }
        ++degree;
        std::size_t at = 0;
        double a = 0.0;
        double value = 0.0;
        bool known = tuningNumber(line, at, a);
        if (known) {
            double b = 0.0;
            if (at < line.size() && line[at] == '/' && tuningNumber(line, ++at, b)) {
                known = a > 0.0 && b > 0.0; // a ratio of nothing has no pitch
                if (known)
                    value = 12.0 * std::log2(a / b);
            } else {
                value = a * 0.01;
            }
        }
        // Only a value a float holds is stored (a degree of 1e40 cents leaves its entry at 0, as a
        // line of no number does), held within the entries' bound.
        const double entry = value - degree;
        if (known && degree <= 127 && std::fabs(entry) <= FLT_MAX)
            table->offsets[degree] = bound.entry(entry, numbered.number, degree);
        if (degree >= table->count)
            break;
    }
    if (size != nullptr)
        *size = kTuningTableSize;
    return bytes;
}

} // namespace Vantor::Q6Z
