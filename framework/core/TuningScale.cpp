#include "framework/core/TuningScale.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

#include "framework/core/JsonHelpers.h"
#include "framework/core/RegularFile.h"

namespace Halvern {

namespace {

// Number readers that behave like sscanf's "%f" and "%d" (leading white space, an optional
// sign, anything after the number ignored) but never depend on the process locale.
const char* skipSpace(const char* p, const char* end) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r' || *p == '\v' || *p == '\f'))
        ++p;
    return p;
}

bool readDouble(const char*& p, const char* end, double& out) {
    p = skipSpace(p, end);
    if (p < end && *p == '+')
        ++p;
    const auto result = std::from_chars(p, end, out, std::chars_format::general);
    if (result.ec != std::errc())
        return false;
    p = result.ptr;
    return true;
}

bool tuningScaleReadInt(const char*& p, const char* end, int64_t& out) {
    p = skipSpace(p, end);
    if (p < end && *p == '+')
        ++p;
    const auto result = std::from_chars(p, end, out);
    if (result.ec != std::errc())
        return false;
    p = result.ptr;
    return true;
}

bool readCount(const std::string& line, int64_t& count) {
    const char* p = line.data();
    return tuningScaleReadInt(p, line.data() + line.size(), count);
}

// One pitch line as a frequency ratio.
bool readPitch(const std::string& line, double& ratio) {
    if (line.empty())
        return false;
    const char* p = line.data();
    const char* end = p + line.size();
    if (line.find('.') != std::string::npos) {
        double cents = 0;
        if (!readDouble(p, end, cents))
            return false;
        ratio = std::exp2(cents / 1200.0);
        return true;
    }
    if (line.find('/') != std::string::npos) {
        int64_t numerator = 0, denominator = 0;
        if (!tuningScaleReadInt(p, end, numerator) || p >= end || *p != '/')
            return false;
        ++p;
        if (!tuningScaleReadInt(p, end, denominator))
            return false;
        if (numerator <= 0 || denominator <= 0)
            return false;
        ratio = static_cast<double>(numerator) / static_cast<double>(denominator);
        return true;
    }
    int64_t whole = 0;
    if (!tuningScaleReadInt(p, end, whole))
        return false;
    ratio = static_cast<double>(whole);
    return true;
}

float clampFrequency(double f) {
    if (std::isnan(f))
        return TuningScale::maxFrequency;
    return static_cast<float>(std::clamp(f, double(TuningScale::minFrequency), double(TuningScale::maxFrequency)));
}

} // namespace

TuningScale::TuningScale() {
    setEqualTemperament();
}

const TuningScale& TuningScale::getDefault() {
    static const TuningScale scale;
    return scale;
}

namespace {
// The default scale is built (it allocates) when the program starts, not at its first use:
// that is an oscillator voice's first note, on the audio thread.
[[maybe_unused]] const TuningScale& defaultScaleBuiltAtStart = TuningScale::getDefault();
} // namespace

bool TuningScale::isUsable(const std::vector<float>& list) {
    if (list.size() < 2)
        return false;  // no degree per period
    for (float r : list) {
        if (!std::isfinite(r) || r <= 0.0f)
            return false;
    }
    return list.back() > 1.0f;
}

void TuningScale::setEqualTemperament() {
    intervals.resize(13);
    for (int i = 0; i <= 12; ++i)
        intervals[static_cast<size_t>(i)] = static_cast<float>(std::exp2(i * 100.0 / 1200.0));
    name = "Equal Temperament";
    description = "A440";
    baseNote = 69;
    baseFrequency = 440.0f;
    rebuild();
}

void TuningScale::rebuild() {
    if (intervals.size() < 2)
        return;  // never the case: every way of setting intervals checks isUsable
    periodRatio = intervals.back();
    inversePeriodRatio = 1.0f / periodRatio;
    degreesPerPeriod = static_cast<int32_t>(intervals.size() - 1);
    inverseDegrees = degreesPerPeriod != 0 ? 1.0f / static_cast<float>(degreesPerPeriod) : 1.0f / 12.0f;
    const int64_t n = degreesPerPeriod;
    for (int i = 0; i < numNotes; ++i) {
        const int64_t k = static_cast<int64_t>(i) - baseNote;
        int64_t q = k / n;
        if (k % n != 0 && k < 0)
            --q;  // floor division, also below the base note
        const int64_t r = k - q * n;
        const double f = std::pow(double(periodRatio), double(q)) * double(baseFrequency) *
                         double(intervals[static_cast<size_t>(r)]);
        noteFrequencies[static_cast<size_t>(i)] = clampFrequency(f);
    }
}

void TuningScale::setBaseNote(int32_t note) {
    baseNote = note;
    rebuild();
}

void TuningScale::setBaseFrequency(float hz) {
    baseFrequency = hz;
    rebuild();
}

void TuningScale::setBase(int32_t note, float hz) {
    baseNote = note;
    baseFrequency = hz;
    rebuild();
}

float TuningScale::getFrequency(float note) const {
    if (std::isnan(note))
        return 0.0f;
    // Whole periods down or up until the note lies in the table, computed at once rather than
    // one period per step. A period wider than the table cannot land inside it: the note is
    // then taken at the nearer end.
    // Notes this far out give 0 or infinity anyway; the limit keeps the arithmetic exact.
    double x = std::clamp(double(note), -1.0e6, 1.0e6);
    double factor = 1.0;
    const double n = degreesPerPeriod;
    if (x < 0.0) {
        const double k = std::ceil(-x / n);
        x += k * n;
        factor = std::pow(double(inversePeriodRatio), k);
        x = std::min(x, double(numNotes - 1));
    } else if (x > numNotes - 1) {
        const double k = std::ceil((x - (numNotes - 1)) / n);
        x -= k * n;
        factor = std::pow(double(periodRatio), k);
        x = std::max(x, 0.0);
    }
    x = std::clamp(x, 0.0, double(numNotes - 1));
    const int i = static_cast<int>(x);
    const double a = noteFrequencies[static_cast<size_t>(i)];
    const double b = i < numNotes - 1 ? noteFrequencies[static_cast<size_t>(i + 1)] : a;
    return static_cast<float>((a + (b - a) * (x - i)) * factor);
}

float TuningScale::getNote(float hz) const {
    if (!(hz >= minFrequency))
        return -512.0f;  // also NaN
    double f = hz;
    double shift = 0.0;
    const double first = noteFrequencies[0];
    const double last = noteFrequencies[numNotes - 1];
    // The period ratio is above 1 (isUsable), so these loops end; the bound only guards
    // against ratios so close to 1 that the walk would take very long.
    for (int guard = 0; f < first && guard < 100000; ++guard) {
        f *= periodRatio;
        shift -= degreesPerPeriod;
    }
    for (int guard = 0; f > last && guard < 100000; ++guard) {
        f *= inversePeriodRatio;
        shift += degreesPerPeriod;
    }
    if (f == last)
        return static_cast<float>(shift + (numNotes - 1));
    for (int j = 0; j < numNotes - 1; ++j) {
        const double a = noteFrequencies[static_cast<size_t>(j)];
        const double b = noteFrequencies[static_cast<size_t>(j + 1)];
        if (a <= f && f < b)
            return static_cast<float>(shift + j + (f - a) / (b - a));
    }
    return static_cast<float>(shift);  // no step contains f (a table that is not increasing)
}

float TuningScale::getPitchRatio(float semitones) const {
    if (semitones == 0.0f)
        return 1.0f;
    const float f = getFrequency(std::fabs(semitones));
    return semitones > 0.0f ? f / noteFrequencies[0] : noteFrequencies[0] / f;
}

void TuningScale::transposeNote(int32_t& note, float& cents, float ratio) const {
    const float f = getFrequency(static_cast<float>(note) + cents * 0.01f) * ratio;
    const float m = getNote(f);
    note = static_cast<int32_t>(m);
    cents = (m - static_cast<float>(note)) * 100.0f;
}

bool TuningScale::loadScaleFile(const std::string& path, bool rebuildTable) {
    std::string text;
    if (!readRegularFile(path, text))
        return false;
    std::istringstream file(text);
    std::vector<float> list{1.0f};
    std::string newDescription;
    bool haveDescription = false;
    bool haveCount = false;
    int64_t count = 0;
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty() && line[0] == '!')
            continue;
        if (!haveDescription) {
            if (line.empty())
                continue;
            newDescription = line;
            haveDescription = true;
            continue;
        }
        if (!haveCount) {
            if (!readCount(line, count) || count < 0)
                return false;
            haveCount = count != 0;  // a count of 0 lets the next line be read as the count
            continue;
        }
        double ratio = 0.0;
        if (!readPitch(line, ratio))
            return false;
        list.push_back(static_cast<float>(ratio));
    }
    // The count names the pitches after the unison; compared without adding to it (a count of
    // INT64_MAX would overflow).
    if (!haveDescription || list.empty() || static_cast<int64_t>(list.size() - 1) != count || !isUsable(list))
        return false;
    intervals = std::move(list);
    description = newDescription;
    const size_t slash = path.find_last_of('/');
    name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (rebuildTable)
        rebuild();
    return true;
}

void TuningScale::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    picojson::object& object = value.get<picojson::object>();
    object["name"] = picojson::value(name);
    object["description"] = picojson::value(description);
    object["baseNote"] = picojson::value(static_cast<int64_t>(baseNote));
    object["baseFrequency"] = picojson::value(static_cast<double>(baseFrequency));
    picojson::array tunings;
    tunings.reserve(intervals.size());
    for (float r : intervals)
        tunings.emplace_back(static_cast<double>(r));
    object["tunings"] = picojson::value(std::move(tunings));
}

bool TuningScale::setState(const picojson::value& value) {
    if (!value.is<picojson::object>())
        return false;
    // Check the intervals first, so that a refused state changes nothing.
    std::vector<float> newIntervals;
    const picojson::value* tunings = jsonMember(value, "tunings");
    if (tunings) {
        if (!tunings->is<picojson::array>())
            return false;
        const picojson::array& array = tunings->get<picojson::array>();
        if (array.size() < 3)
            return false;
        for (const picojson::value& entry : array) {
            double r = 0.0;
            if (!jsonReadDouble(entry, r))
                return false;
            newIntervals.push_back(static_cast<float>(r));
        }
        if (!isUsable(newIntervals))
            return false;
    }
    if (jsonHasString(value, "name"))
        name = jsonMember(value, "name")->get<std::string>();
    if (jsonHasString(value, "description"))
        description = jsonMember(value, "description")->get<std::string>();
    if (const picojson::value* note = jsonMember(value, "baseNote")) {
        int64_t v = 0;
        if (jsonReadInt64(*note, v))
            baseNote = static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
    }
    if (const picojson::value* frequency = jsonMember(value, "baseFrequency")) {
        // A base frequency is a positive float: a number beyond a float's range would become
        // infinite, the next save would then fail (JSON has no infinity) and every pitch would
        // be lost; such a value, and zero or less, keeps the one there is.
        double v = 0.0;
        if (jsonReadDouble(*frequency, v) && v > 0.0 && std::isfinite(static_cast<float>(v)))
            baseFrequency = static_cast<float>(v);
    }
    if (tunings)
        intervals = std::move(newIntervals);
    rebuild();
    return true;
}

} // namespace Halvern
