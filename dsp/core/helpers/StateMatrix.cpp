#include "dsp/core/helpers/StateMatrix.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

float levinson(float* coefficients, int order, const float* r) noexcept {
    // The small boost of the zero lag conditions the recursion.
    float error = 1.001f * r[0];
    std::array<float, kMaxLatticeOrder + 1> a{};
    std::array<float, kMaxLatticeOrder + 1> previous{};
    for (int m = 0; m < order; ++m) {
        if (std::fabs(error) < 1e-20f)
            return 0.0f;
        float acc = r[m + 1];
        for (int i = 0; i < m; ++i)
            acc += a[static_cast<size_t>(i)] * r[m - i];
        const float k = -acc / error;
        coefficients[m] = k;
        std::copy(a.begin(), a.begin() + m, previous.begin());
        for (int i = 0; i < m; ++i)
            a[static_cast<size_t>(i)] = previous[static_cast<size_t>(i)] + k * previous[static_cast<size_t>(m - 1 - i)];
        a[static_cast<size_t>(m)] = k;
        error *= 1.0f - k * k;
    }
    return error < 1e-20f ? 0.0f : std::sqrt(error);
}

} // namespace

float reflectionFromSignal(float* coefficients, int order, const float* samples, int count) noexcept {
    const int p = std::clamp(order, 0, kMaxLatticeOrder);
    std::array<float, kMaxLatticeOrder + 1> r{};
    for (int i = 0; i <= p; ++i) {
        float sum = 0.0f;
        for (int j = 0; j < count - i; ++j)
            sum += samples[j] * samples[j + i];
        r[static_cast<size_t>(i)] = sum;
    }
    return levinson(coefficients, p, r.data());
}

float reflectionFromAutocorrelation(float* coefficients, int order, const float* autocorrelation) noexcept {
    return levinson(coefficients, std::clamp(order, 0, kMaxLatticeOrder), autocorrelation);
}

void StateMatrix::setup(const float* newCoefficients, int newOrder, const float* newGain, int newRows) {
    const int64_t p = std::max(newOrder, 0);
    const int64_t r = std::max(newRows, 1);
    coefficients = newCoefficients;
    gain = newGain;
    // The shape a fresh matrix starts with (1 row, order 0) still needs its storage on the first
    // set-up, so "unchanged" also asks for storage to be there.
    if (storage != nullptr && r == rows && p == order)
        return;
    rows = r;
    order = p;
    // The row counter starts again at 0: every row is cleared below, so which one comes first
    // changes nothing, and a counter from a taller matrix would point past the new storage.
    current = 0;
    const size_t width = static_cast<size_t>(p + 1);
    storage = std::make_unique<float[]>(static_cast<size_t>(r + 2) * width);
    forwardErrors = storage.get() + static_cast<size_t>(r) * width;
    backwardErrors = forwardErrors + width;
}

void StateMatrix::clear() noexcept {
    if (storage != nullptr)
        std::fill(storage.get(), storage.get() + static_cast<size_t>(rows * (order + 1)), 0.0f);
}

float* StateMatrix::nextRow() noexcept {
    if (rows > 1 && ++current >= rows)
        current = 0;
    return storage.get() + static_cast<size_t>(current * (order + 1));
}

// Without a gain pointer the gain is 1; before the first set-up (no storage) the samples pass
// untouched.
float StateMatrix::synthesize(float* samples, int count, int stride) noexcept {
    const float g = gain != nullptr ? *gain : 1.0f;
    if (storage == nullptr)
        return g;
    const float* k = coefficients;
    for (int n = 0; n < count; ++n) {
        float* b = nextRow();
        float& x = samples[static_cast<ptrdiff_t>(n) * stride];
        float f = x * g;
        for (int64_t m = order; m >= 1; --m) {
            f -= k[m - 1] * b[m - 1];
            b[m] = k[m - 1] * f + b[m - 1];
        }
        b[0] = f;
        x = f;
    }
    return g;
}

void StateMatrix::analyze(float* samples, int count, int stride) noexcept {
    const float g = gain != nullptr ? *gain : 1.0f;
    if (storage == nullptr)
        return;
    const float* k = coefficients;
    for (int n = 0; n < count; ++n) {
        // The state row keeps the backward errors of the previous sample.
        float* previousBackward = nextRow();
        float& x = samples[static_cast<ptrdiff_t>(n) * stride];
        forwardErrors[0] = backwardErrors[0] = x;
        for (int64_t m = 0; m < order; ++m) {
            forwardErrors[m + 1] = forwardErrors[m] + k[m] * previousBackward[m];
            backwardErrors[m + 1] = k[m] * forwardErrors[m] + previousBackward[m];
            previousBackward[m] = backwardErrors[m];
        }
        x = g * forwardErrors[order];
    }
}

} // namespace Vantor::Q6Z
