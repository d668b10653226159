#include "tools/wtgen/WavetableFormulas.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "dsp/core/kernels/Fft.h"
#include "engine/modules/oscillators/WavetableSet.h"

namespace Dvk::WtGen {

namespace {

constexpr double kPi = 3.14159265358979323846;

bool isPowerOfTwo(int64_t value) {
    return value > 0 && (value & (value - 1)) == 0;
}

// a x (1 - t) + b x t, harmonic by harmonic.
Spectrum mix(const Spectrum& a, const Spectrum& b, double t) {
    Spectrum out(std::max(a.size(), b.size()));
    for (size_t k = 0; k < out.size(); ++k) {
        const Harmonic ha = k < a.size() ? a[k] : Harmonic{};
        const Harmonic hb = k < b.size() ? b[k] : Harmonic{};
        out[k].sine = ha.sine * (1.0 - t) + hb.sine * t;
        out[k].cosine = ha.cosine * (1.0 - t) + hb.cosine * t;
    }
    return out;
}

// Which pair of anchors row `row` lies between, and how far: shapes `count` anchored by
// anchorRow, the row between anchors i and i + 1 at fraction t.
void locate(int64_t row, int64_t rows, int64_t count, int64_t& index, double& t) {
    index = 0;
    while (index + 2 < count && row >= anchorRow(index + 1, count, rows))
        ++index;
    const int64_t from = anchorRow(index, count, rows);
    const int64_t to = anchorRow(index + 1, count, rows);
    t = to > from ? std::clamp(double(row - from) / double(to - from), 0.0, 1.0) : 0.0;
}

Spectrum basicShapesRow(int64_t row, int64_t rows, int32_t maxHarmonic) {
    using ShapeFunction = Spectrum (*)(int32_t);
    static constexpr std::array<ShapeFunction, 4> shapes{&sineSpectrum, &triangleSpectrum, &sawSpectrum,
                                                         &squareSpectrum};
    int64_t index = 0;
    double t = 0.0;
    locate(row, rows, static_cast<int64_t>(shapes.size()), index, t);
    return mix(shapes[size_t(index)](maxHarmonic), shapes[size_t(index) + 1](maxHarmonic), t);
}

// Pulse widths of the "pwm" set.
constexpr double kWidestPulse = 0.5;
constexpr double kNarrowestPulse = 0.04;

Spectrum pwmRow(int64_t row, int64_t rows, int32_t maxHarmonic) {
    const double t = rows > 1 ? double(row) / double(rows - 1) : 0.0;
    return pulseSpectrum(kWidestPulse + (kNarrowestPulse - kWidestPulse) * t, maxHarmonic);
}

// The "vowels" set: three formants (centre and bandwidth in Hz, gain) over a 1/k source whose
// fundamental is kVowelFundamental; harmonics above kVowelTopFrequency are left out (their
// level there is below the floor anyway and they only sharpen the cycle).
constexpr double kVowelFundamental = 110.0;
constexpr double kVowelTopFrequency = 8000.0;
constexpr double kFormantFloor = 0.02;
constexpr std::array<double, 3> kFormantGains{1.0, 0.5, 0.25};
constexpr std::array<double, 3> kFormantBandwidths{80.0, 100.0, 120.0};
// First three formants (Hz) of a, e, i, o, u.
constexpr std::array<std::array<double, 3>, 5> kVowelFormants{{
    {730.0, 1090.0, 2440.0},
    {530.0, 1840.0, 2480.0},
    {270.0, 2290.0, 3010.0},
    {570.0, 840.0, 2410.0},
    {300.0, 870.0, 2240.0},
}};

Spectrum vowelsRow(int64_t row, int64_t rows, int32_t maxHarmonic) {
    int64_t index = 0;
    double t = 0.0;
    locate(row, rows, static_cast<int64_t>(kVowelFormants.size()), index, t);
    // The formant frequencies move between the vowels (not the spectra), so the peaks glide.
    std::array<double, 3> formants{};
    for (size_t j = 0; j < formants.size(); ++j)
        formants[j] = kVowelFormants[size_t(index)][j] * (1.0 - t) + kVowelFormants[size_t(index) + 1][j] * t;

    const int32_t top = std::min<int32_t>(maxHarmonic, static_cast<int32_t>(kVowelTopFrequency / kVowelFundamental));
    Spectrum spectrum(size_t(std::max<int32_t>(top, 0)) + 1);
    for (int32_t k = 1; k <= top; ++k) {
        const double frequency = kVowelFundamental * k;
        double envelope = kFormantFloor;
        for (size_t j = 0; j < formants.size(); ++j) {
            const double x = (frequency - formants[j]) / (0.5 * kFormantBandwidths[j]);
            envelope += kFormantGains[j] / (1.0 + x * x);
        }
        spectrum[size_t(k)].sine = envelope / k;
    }
    return spectrum;
}

const std::vector<WavetableFormula> kFormulas{
    {"basic-shapes", "sine -> triangle -> saw -> square", &basicShapesRow},
    {"pwm", "pulse width 50 % -> 4 %", &pwmRow},
    {"vowels", "formant sweep a -> e -> i -> o -> u", &vowelsRow},
};

} // namespace

std::string WavetableLayout::validate() const {
    using Options = Osc::WavetableSetOptions;
    const int64_t maxRows = Options::kMinRows << Options::kMaxRowsIndex;
    const int64_t maxLength = Options::kMinLength << Options::kMaxLengthIndex;
    if (!isPowerOfTwo(rows) || rows < Options::kMinRows || rows > maxRows)
        return "rows must be 16, 32, 64, 128 or 256 (got " + std::to_string(rows) + ")";
    if (!isPowerOfTwo(length) || length < Options::kMinLength || length > maxLength)
        return "length must be 512, 1024, 2048, 4096 or 8192 (got " + std::to_string(length) + ")";
    return {};
}

const std::vector<WavetableFormula>& allFormulas() {
    return kFormulas;
}

const WavetableFormula* findFormula(const std::string& name) {
    for (const WavetableFormula& formula : kFormulas)
        if (name == formula.name)
            return &formula;
    return nullptr;
}

Spectrum sineSpectrum(int32_t maxHarmonic) {
    Spectrum spectrum(size_t(std::max<int32_t>(maxHarmonic, 1)) + 1);
    spectrum[1].sine = 1.0;
    return spectrum;
}

Spectrum triangleSpectrum(int32_t maxHarmonic) {
    Spectrum spectrum(size_t(std::max<int32_t>(maxHarmonic, 0)) + 1);
    for (int32_t k = 1; k <= maxHarmonic; k += 2) {
        const double sign = ((k - 1) / 2) % 2 == 0 ? 1.0 : -1.0;
        spectrum[size_t(k)].sine = sign * 8.0 / (kPi * kPi * double(k) * double(k));
    }
    return spectrum;
}

Spectrum sawSpectrum(int32_t maxHarmonic) {
    Spectrum spectrum(size_t(std::max<int32_t>(maxHarmonic, 0)) + 1);
    for (int32_t k = 1; k <= maxHarmonic; ++k)
        spectrum[size_t(k)].sine = (k % 2 == 1 ? 2.0 : -2.0) / (kPi * k);
    return spectrum;
}

Spectrum squareSpectrum(int32_t maxHarmonic) {
    Spectrum spectrum(size_t(std::max<int32_t>(maxHarmonic, 0)) + 1);
    for (int32_t k = 1; k <= maxHarmonic; k += 2)
        spectrum[size_t(k)].sine = 4.0 / (kPi * k);
    return spectrum;
}

Spectrum pulseSpectrum(double width, int32_t maxHarmonic) {
    // A saw minus the same saw delayed by the pulse width: the two jumps bound the pulse.
    const Spectrum saw = sawSpectrum(maxHarmonic);
    Spectrum spectrum(saw.size());
    const double shift = 2.0 * kPi * width;
    for (size_t k = 1; k < saw.size(); ++k) {
        const double c = saw[k].sine;
        spectrum[k].sine = c * (1.0 - std::cos(double(k) * shift));
        spectrum[k].cosine = c * std::sin(double(k) * shift);
    }
    return spectrum;
}

int64_t anchorRow(int64_t index, int64_t count, int64_t rows) {
    if (count < 2)
        return 0;
    return static_cast<int64_t>(std::llround(double(rows - 1) * double(index) / double(count - 1)));
}

std::vector<float> renderCycle(const Spectrum& spectrum, int64_t length) {
    std::vector<float> cycle(size_t(std::max<int64_t>(length, 0)), 0.0f);
    if (!isPowerOfTwo(length))
        return cycle;
    // Bins of the inverse transform: x[n] = sum over k of sine_k sin(2 pi k n / L) +
    // cosine_k cos(2 pi k n / L) needs X[k] = (cosine_k - i sine_k) and its mirror X[L - k]
    // = conj(X[k]); the common factor L / 2 goes with the normalisation.
    const size_t n = size_t(length);
    std::vector<float> real(n, 0.0f), imaginary(n, 0.0f), outReal(n), outImaginary(n);
    const size_t top = std::min(spectrum.size(), n / 2);
    for (size_t k = 1; k < top; ++k) {
        real[k] = static_cast<float>(spectrum[k].cosine);
        imaginary[k] = static_cast<float>(-spectrum[k].sine);
        real[n - k] = real[k];
        imaginary[n - k] = -imaginary[k];
    }
    Halvern::Dsp::Fft::transform(Halvern::Dsp::Fft::forSize(static_cast<uint32_t>(n)), real.data(), imaginary.data(), outReal.data(),
                        outImaginary.data(), true);
    // The inverse leaves its real part at a peak of 1 (all zeros stay zeros).
    for (size_t i = 0; i < n; ++i)
        cycle[i] = outReal[i] * kPeakLevel;
    return cycle;
}

std::vector<float> renderWavetable(const WavetableFormula& formula, const WavetableLayout& layout) {
    std::vector<float> frames;
    if (!layout.validate().empty())
        return frames;
    frames.reserve(size_t(layout.totalFrames()));
    for (int64_t row = 0; row < layout.rows; ++row) {
        const std::vector<float> cycle =
            renderCycle(formula.rowSpectrum(row, layout.rows, layout.maxHarmonic()), layout.length);
        frames.insert(frames.end(), cycle.begin(), cycle.end());
    }
    return frames;
}

} // namespace Dvk::WtGen
