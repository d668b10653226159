#pragma once
// Vantor::Q6Z::Q6EnvelopeTime and Q6EnvelopeTimeSync: envelope-time parameter kinds. A
// normalised x maps onto seconds with a square law below 0.5 (T × 0.04 x²) and an exponential
// law above (T × exp(12.42068 y² + 3y − 4.60517), y = x − 0.5), so that 0.5 is 0.01 T and 1 is T.
// Times print in ms below about a second, else in s; the synced kind prints sixteenths.
//
// Threading: immutable once built; readable from any thread.

#include "dsp/core/base/Q6ParameterType.h"

namespace Vantor::Q6Z {

// Seconds of a normalised time on a curve whose maximum is T.
float envelopeTimeCurve(float x, float T) noexcept;

class Q6EnvelopeTime : public xrParameterTypeFloat {
public:
    explicit Q6EnvelopeTime(float maximumSeconds) noexcept;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
    // Parses a number of seconds (the current value stays when none is found).
    float textToNormalised(const char* text, float current) const override;
    float normalisedToPlain(float x) const noexcept override;
};

class Q6EnvelopeTimeSync : public Q6EnvelopeTime {
public:
    using Q6EnvelopeTime::Q6EnvelopeTime;
    void valueText(char* buffer, std::size_t size, float x) const override;
    void unitText(char* buffer, std::size_t size, float x) const override;
};

// The shared kinds: 100, 30 and 5 seconds, and the synced kind of 800.
const Q6EnvelopeTime& envelopeTime100() noexcept;
const Q6EnvelopeTime& envelopeTime30() noexcept;
const Q6EnvelopeTime& envelopeTime5() noexcept;
const Q6EnvelopeTimeSync& envelopeTimeSync800() noexcept;

} // namespace Vantor::Q6Z
