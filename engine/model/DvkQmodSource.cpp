/*
 * Holds named float outputs in two parallel arrays, where one index selects both a value and its
 * name. Reads and writes check the index first, so a bad one gives 0, an empty name or no write.
 */
#include "engine/model/DvkQmodSource.h"

#include <cmath>

namespace Dvk {

DvkQmodSource::~DvkQmodSource() = default;

int64_t DvkQmodSource::addOutput(const std::string& name, float initial) {
    // The value goes in before the name: inRange counts names, so an accepted index always has its
    // value.
    values.push_back(std::make_unique<std::atomic<float>>(initial));
    names.push_back(name);
    return static_cast<int64_t>(names.size()) - 1;
}

float DvkQmodSource::getQmodValue(int32_t index) const noexcept {
    return inRange(index) ? values[static_cast<size_t>(index)]->load(std::memory_order_relaxed) : 0.0f;
}

void DvkQmodSource::setQmodValue(int32_t index, float value) noexcept {
    if (!inRange(index))
        return;
    // NaN counts as below the range.
    const float clamped = value > 0.0f ? (value < 1.0f ? value : 1.0f) : 0.0f;
    values[static_cast<size_t>(index)]->store(clamped, std::memory_order_relaxed);
}

void DvkQmodSource::writeQmodValue(int32_t index, float value) noexcept {
    if (inRange(index))
        values[static_cast<size_t>(index)]->store(value, std::memory_order_relaxed);
}

const std::string& DvkQmodSource::getQmodName(int32_t index) const {
    static const std::string none;
    return inRange(index) ? names[static_cast<size_t>(index)] : none;
}

} // namespace Dvk
