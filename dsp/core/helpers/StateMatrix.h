#pragma once
// Vantor::Q6Z linear prediction in lattice form: reflection coefficients by the Levinson-Durbin
// recursion (from a block of samples or from an autocorrelation), and StateMatrix, the states of
// one or more lattice filters of one order with an all-pole synthesis and an all-zero analysis.
//
// Sign convention: the prediction-error filter is A(z) = 1 + a1 z^-1 + … + ap z^-p; the reflection
// coefficients k1..kp follow the same sign. Orders above kMaxLatticeOrder are clamped to it (the
// recursion works in fixed arrays).
//
// Threading: the functions are pure and allocation-free. StateMatrix::setup allocates when the
// shape changes (not on the audio thread); clear, synthesize and analyze run on the owner's audio
// thread and allocate nothing.

#include <cstdint>
#include <memory>

namespace Vantor::Q6Z {

inline constexpr int kMaxLatticeOrder = 127;

// Writes min(order, 127) coefficients; returns the root of the final prediction-error power (the
// synthesis gain), or 0 when the error vanishes (then coefficients from that order on are not
// valid; a block of zeros gives 0 at once).
float reflectionFromSignal(float* coefficients, int order, const float* samples, int count) noexcept;
float reflectionFromAutocorrelation(float* coefficients, int order, const float* autocorrelation) noexcept;

class StateMatrix {
public:
    StateMatrix() noexcept = default;
    StateMatrix(const StateMatrix&) = delete;
    StateMatrix& operator=(const StateMatrix&) = delete;

    // Stores the pointers (owned by the caller) and the row count; keeps the state when rows and
    // order are unchanged, else reallocates and clears it.
    void setup(const float* coefficients, int order, const float* gain, int rows);
    void clear() noexcept;
    // All-pole filter in place at samples[0], [stride], …; returns the gain used.
    float synthesize(float* samples, int count, int stride) noexcept;
    // All-zero filter in place (the inverse of synthesize at the same coefficients and gain 1).
    void analyze(float* samples, int count, int stride) noexcept;

    int64_t currentRow() const noexcept { return current; }

private:
    float* nextRow() noexcept;

    int64_t rows = 1;
    int64_t current = 0;
    int64_t order = 0;
    const float* gain = nullptr;
    const float* coefficients = nullptr;
    std::unique_ptr<float[]> storage;
    float* forwardErrors = nullptr;
    float* backwardErrors = nullptr;
};

} // namespace Vantor::Q6Z
