#pragma once
// Vantor::Q6Z::ModMatrixRow: the parameter block of the library synthesizer's 16-row
// modulation matrix. Each row routes a source (optionally scaled by a second source, or passed
// through one of 18 operators) to a destination with a signed amount; five parameters per row
// (source, modifier, parameter, destination, amount). Setting them keeps the amount after the
// destination's law, the row mode that chooses the row's kernel (ModMatrixKernels.h), the count
// of active rows and a change counter. Indices and list values outside their ranges, and values
// that are not numbers, are ignored: an index past the 80 parameters would write outside the
// rows, and a list index outside its list would have the synthesizer read or write past its
// source and destination values. The destination list is the common 19 entries unless the
// owning synthesizer extends it with destinations of its own (setDestinationCount).
//
// Threading: owned by one synthesizer and changed on its processing thread; the control rate
// behind the time helpers is process-wide (atomics, relaxed).

#include <cstdint>

#include "dsp/core/base/Q6ParameterTypeExp.h"

namespace Vantor::Q6Z {

class ModMatrixRow {
public:
    static constexpr int kRows = 16;
    static constexpr int kFieldsPerRow = 5;
    static constexpr int kParameters = kRows * kFieldsPerRow;
    static constexpr int kSources = 33;
    static constexpr int kModifiers = 51;
    static constexpr int kFirstOperator = 33;
    static constexpr int kDestinations = 19;
    // The most destinations an owner may add to the common list.
    static constexpr int kMaxExtraDestinations = 16;
    enum Field { kSource, kModifier, kParameter, kDestination, kAmount };
    enum Destination { kNoDestination = 0, kDelay, kPitch, kCutoff, kReso, kAmp, kPan, kLfo3Rate = 15, kLfo4Rate = 16 };

    struct Row {
        int32_t source;
        int32_t modifier;
        float parameter;
        int32_t destination;
        float amountValue;
        int32_t mode;
        float amount;
    };

    // Shows "inf" (and no unit) from 0.99 on; otherwise exponential 0.01 .. 100 s.
    class xrParameterTypeExpInf : public xrParameterTypeExp {
    public:
        xrParameterTypeExpInf() noexcept;
        void valueText(char* buffer, std::size_t size, float x) const override;
        void unitText(char* buffer, std::size_t size, float x) const override;
    };

    ModMatrixRow() noexcept { reset(); }
    virtual ~ModMatrixRow();

    void reset() noexcept;
    // The length of the owner's destination list: the common kDestinations entries, then the
    // owner's own (at most kMaxExtraDestinations), which it resolves itself. Other counts are
    // ignored.
    void setDestinationCount(int count) noexcept;
    int destinationCount() const noexcept { return destinations; }
    // index = row × 5 + field; list fields take the option index as a value, parameter and
    // amount a normalised float.
    void setParameter(int index, float value) noexcept;
    // The type of matrix parameter `index` for display (null for an index out of range).
    const xrParameterType* getParameterType(int index) const noexcept;

    const Row& row(int r) const noexcept { return rows[r]; }
    int activeCount() const noexcept { return active; }
    int32_t changes() const noexcept { return changeCounter; }

    // Polarity of a source: 0 unipolar, 1 bipolar, 2 centred (pitch bend, key, pitch).
    static int polarityOf(int source) noexcept;

private:
    Row rows[kRows];
    int32_t active = 0;
    int32_t changeCounter = 0;
    int32_t destinations = kDestinations;
};

// Amount laws, natural-log ratios: pitch ±ln 2 (±12 semitones), cutoff ±ln 2000, bipolar ±1.
float modPitchLaw(float x) noexcept;
float modCutoffLaw(float x) noexcept;
float modBipolarLaw(float x) noexcept;

// Control ticks per second shared by every matrix (1378.125 until set). A rate that is not a
// positive number is ignored: its logarithm would make every time step NaN.
void setControlRate(float ticksPerSecond) noexcept;
float controlRate() noexcept;
// Per-tick step of a ramp lasting 0.01 × 10^(4x) s; 0 ("inf") above 0.99.
float tickStep(float x) noexcept;
// As tickStep, with times below 0.25 mapped down to 1 ms.
float tickStepFast(float x) noexcept;

} // namespace Vantor::Q6Z
