#pragma once
// Measures the fundamental frequency of a steady periodic signal (a held note) to a small
// fraction of a cent.
//
// Two stages: a coarse period from the cumulative mean normalised difference function (the
// first dip below a threshold, so a harmonic-rich tone is not taken an octave low), then a
// refinement that compares the signal with itself across many periods: the difference function
// is searched near m x period for m = 2, 4, 8, ... up to half the window, and the minimum is
// refined by a parabola. The lag error stays a fraction of a sample while the lag grows to
// thousands of samples, so the period's error shrinks with the window length. Give it the
// steady part of a note (no attack or release) of at least a few dozen periods; 0.5-1 s
// gives errors far below 0.01 cent for clean tones.
#include <cstddef>
#include <vector>

namespace zorv::test {

class PitchMeter {
public:
    struct Options {
        double minHz = 20.0;
        double maxHz = 5000.0;
        // Largest normalised difference accepted as periodic (0 = perfectly periodic).
        double threshold = 0.2;
    };

    struct Result {
        bool valid = false;       // a periodic signal was found in [minHz, maxHz]
        double hz = 0.0;
        double periodSamples = 0.0;
        double periodicity = 0.0; // 1 - normalised difference at the period; 1 = perfect
    };

    explicit PitchMeter(double sampleRate);
    PitchMeter(double sampleRate, Options options);

    Result measure(const float* samples, std::size_t count) const;
    Result measure(const double* samples, std::size_t count) const;
    Result measure(const std::vector<float>& samples) const { return measure(samples.data(), samples.size()); }
    Result measure(const std::vector<double>& samples) const { return measure(samples.data(), samples.size()); }

    // 1200 x log2(hz / referenceHz).
    static double cents(double hz, double referenceHz);
    // Equal-tempered frequency of a MIDI key (69 = A4).
    static double keyToHz(double key, double a4Hz = 440.0);

private:
    Result measureCentred(std::vector<double> x) const;

    double sampleRate;
    Options options;
};

} // namespace zorv::test
