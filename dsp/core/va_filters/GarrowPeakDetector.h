#pragma once
// Garrow::SimpleLPF, Garrow::LinPeakDetector, Garrow::LogPeakDetector: a one-pole low-pass and
// a peak detector built on it, for limiters and dynamics.
//
// The detector's envelope climbs by a fixed step per sample while the input magnitude is above
// it and is pulled toward 0 in proportion to its size by the release; a denormal envelope counts
// as 0. The smoother (coefficient 0.8) follows the envelope of the previous step; its output is
// the detected level (the log detector answers it in dB, -96 for 0 or less).
//
// Threading: plain values; each instance belongs to one voice (audio thread).

#include <algorithm>
#include <cmath>

namespace Garrow {

template <typename T>
class SimpleLPF {
public:
    virtual ~SimpleLPF() = default;
    virtual T process(T x) noexcept {
        y = c * y + (T(1) - c) * x;
        return y;
    }
    virtual void reset() noexcept { y = T(0); }

    T c = T(0);
    T y = T(0);
};

template <typename T>
class LinPeakDetector {
public:
    LinPeakDetector() { smoother.c = T(0.8); }
    virtual ~LinPeakDetector() = default;

    void init(T rate) noexcept {
        sampleRate = rate;
        samplePeriod = T(1) / rate;
        envelope = T(0);
        smoother.y = T(0);
    }
    // A new rate only (the envelope and the smoother keep their state); set the times again.
    void setSampleRate(T rate) noexcept {
        sampleRate = rate;
        samplePeriod = T(1) / rate;
    }
    // attackStep / releaseCoefficient = 1 - exp(-2.2 x period / seconds).
    void setAttackTime(T seconds) noexcept { attackStep = T(1) - std::exp(T(-2.2) * samplePeriod / seconds); }
    void setReleaseTime(T seconds) noexcept { releaseCoefficient = T(1) - std::exp(T(-2.2) * samplePeriod / seconds); }

    virtual T process(T x) noexcept { return step(x); }

    T getEnvelope() const noexcept { return envelope; }
    T getSampleRate() const noexcept { return sampleRate; }

    static constexpr T kDenormalHigh = T(1.1754944e-38);
    static constexpr T kDenormalLow = T(-1.1754944e-38);

    SimpleLPF<T> smoother;
    T attackStep = T(0);
    T releaseCoefficient = T(0);

protected:
    // One detector step: answers the smoothed level.
    T step(T x) noexcept {
        const T e = envelope;
        const T d = (e > kDenormalLow && e < kDenormalHigh && e != T(0)) ? T(0) : e;
        const T f = std::max(d, T(0));
        envelope = e + (std::fabs(x) - e > T(0) ? attackStep : T(0)) - releaseCoefficient * f;
        smoother.y = smoother.c * smoother.y + (T(1) - smoother.c) * f;
        return smoother.y;
    }

    T sampleRate = T(44100);
    T samplePeriod = T(1) / T(44100);
    T envelope = T(0);
};

template <typename T>
class LogPeakDetector : public LinPeakDetector<T> {
public:
    T process(T x) noexcept override {
        const T level = this->step(x);
        return level > T(0) ? T(20) * std::log10(level) : T(-96);
    }
};

} // namespace Garrow
