#include "engine/modules/effects/shaping/ShaperCurve.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace Dvk::Fx {

namespace {

// The next line of `text` from `start` (without its LF); `start` moves past the LF.
std::string nextCurveLine(const std::string& text, size_t& start) {
    const size_t end = text.find('\n', start);
    const size_t stop = end == std::string::npos ? text.size() : end;
    std::string line = text.substr(start, stop - start);
    start = end == std::string::npos ? text.size() : end + 1;
    return line;
}

// "%f %f %d": two numbers and an integer; the integer in `count`.
bool readCurveHeader(const std::string& line, int64_t& count) {
    const char* p = line.c_str();
    for (int i = 0; i < 2; ++i) {
        char* end = nullptr;
        std::strtof(p, &end);
        if (end == p)
            return false;
        p = end;
    }
    char* end = nullptr;
    const long long parsed = std::strtoll(p, &end, 10);  // saturates beyond the 64-bit range
    if (end == p)
        return false;
    count = static_cast<int64_t>(parsed);
    return true;
}

} // namespace

std::optional<std::vector<float>> parseShaperCurveFile(const std::string& text) {
    if (text.empty())
        return std::nullopt;
    size_t start = 0;
    int64_t count = 0;
    // A negative count is a damaged header: nothing is loaded (no error reaches the state load).
    if (!readCurveHeader(nextCurveLine(text, start), count) || count < 0)
        return std::nullopt;
    std::vector<float> values;
    if (count > 0)
        values.reserve(static_cast<size_t>(count < kMaxReservedCurveValues ? count : kMaxReservedCurveValues));
    while (start < text.size()) {
        const std::string line = nextCurveLine(text, start);
        char* end = nullptr;
        const float value = std::strtof(line.c_str(), &end);
        if (end != line.c_str() && std::isfinite(value))
            values.push_back(value);
    }
    return values;
}

std::unique_ptr<ShaperCurveTable> buildShaperCurveTable(const std::vector<float>& values) {
    auto table = std::make_unique<ShaperCurveTable>();
    if (values.empty())
        return table;
    float peak = 0.0f;
    for (float v : values)
        peak = std::fmax(peak, std::fabs(v));
    const float k = peak > 0.0f ? 1.0f / peak : 1.0f;
    const auto m = static_cast<int64_t>(values.size());
    const float step = static_cast<float>(m - 1) / static_cast<float>(ShaperCurveTable::kSize - 1);
    float t = 0.0f;
    for (int64_t i = 0; i < ShaperCurveTable::kSize; ++i, t += step) {
        // The position adds up step by step in single precision; for long lists its rounding can
        // carry it past the last value, which is then the one taken.
        const int64_t j = std::min(static_cast<int64_t>(t), m - 1);
        const int64_t j2 = j + 1 == m ? j : j + 1;
        const float a = values[static_cast<size_t>(j)];
        const float b = values[static_cast<size_t>(j2)];
        table->entries[i] = (a + (b - a) * (t - static_cast<float>(j))) * k;
    }
    table->entries[ShaperCurveTable::kSize] = table->entries[0];
    return table;
}

// ---- slot -----------------------------------------------------------------------------------

ShaperCurveSlot::ShaperCurveSlot() : table(new ShaperCurveTable()) {}

ShaperCurveSlot::~ShaperCurveSlot() {
    readers.waitForReaders();
    delete table.exchange(nullptr);
}

void ShaperCurveSlot::publish(std::unique_ptr<ShaperCurveTable> next) {
    if (next == nullptr)
        return;
    std::unique_ptr<ShaperCurveTable> previous(table.exchange(next.release()));
    readers.waitForReaders();
}

} // namespace Dvk::Fx
