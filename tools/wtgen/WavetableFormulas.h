#pragma once
// The factory wavetables, made from formulas: each set is a sweep of single cycles given by
// their harmonic spectra, so every row is band-limited by construction (only harmonics below
// half the row length, the row's own Nyquist limit) and the engine's analysis of a row finds
// exactly the partials the formula put there.
//
// A set has `rows` rows of `length` samples (the wavetable oscillator's layout: 128 x 2048 by
// default). Row r is the inverse transform of its spectrum, normalised to the peak kPeakLevel,
// so the rows of a sweep keep one level. The sets:
//   "basic-shapes"  sine -> triangle -> saw -> square, each shape pure at its anchor row
//                    (rows 0, 42, 85, 127 with 128 rows), crossfaded linearly in between
//   "pwm"            a pulse whose width goes from 50 % (a square) at row 0 to 4 % at the last row
//   "vowels"         a 1/k source through three formant peaks moving a -> e -> i -> o -> u
//                    (formants placed for a 110 Hz cycle, so they move with the played note)
//
// Threading: plain functions over their arguments; no shared state.

#include <cstdint>
#include <string>
#include <vector>

namespace Dvk::WtGen {

// Amplitudes of the sine and cosine parts of one harmonic.
struct Harmonic {
    double sine = 0.0;
    double cosine = 0.0;
};

// Harmonics 0 .. n of one cycle; entry 0 (the constant part) is never rendered.
using Spectrum = std::vector<Harmonic>;

// Rows and row length of a set. The engine's wavetable oscillator reads 16, 32, 64, 128 or 256
// rows of 512, 1024, 2048, 4096 or 8192 samples (its row and length choices); the tool writes
// only those.
struct WavetableLayout {
    int64_t rows = 128;
    int64_t length = 2048;

    // Empty when the layout is one the oscillator reads, else what is wrong with it.
    std::string validate() const;
    // The highest harmonic a row can hold: below half the row length.
    int32_t maxHarmonic() const { return static_cast<int32_t>(length / 2 - 1); }
    int64_t totalFrames() const { return rows * length; }
};

// Peak of every rendered row.
constexpr float kPeakLevel = 0.95f;

struct WavetableFormula {
    const char* name;
    const char* description;
    // The spectrum of row `row` of `rows`, with harmonics 1 .. maxHarmonic.
    Spectrum (*rowSpectrum)(int64_t row, int64_t rows, int32_t maxHarmonic);
};

// Every set the tool knows, in a fixed order.
const std::vector<WavetableFormula>& allFormulas();
// The set named `name`, or null.
const WavetableFormula* findFormula(const std::string& name);

// The single shapes the sets are made of, harmonics 1 .. maxHarmonic, peak about 1, each with
// a rising zero crossing at the start of the cycle (a positive fundamental sine part), so
// crossfades between them never cancel the fundamental.
Spectrum sineSpectrum(int32_t maxHarmonic);
Spectrum triangleSpectrum(int32_t maxHarmonic);
Spectrum sawSpectrum(int32_t maxHarmonic);
Spectrum squareSpectrum(int32_t maxHarmonic);
// A pulse of `width` (0 < width < 1, as a part of the cycle); 0.5 is the square.
Spectrum pulseSpectrum(double width, int32_t maxHarmonic);

// The anchor row of shape `index` of `count` shapes spread evenly over `rows` rows:
// round((rows - 1) x index / (count - 1)).
int64_t anchorRow(int64_t index, int64_t count, int64_t rows);

// One cycle of `length` samples (a power of two) from the spectrum (harmonics at or above
// length / 2 are left out), normalised to kPeakLevel; all zeros for a silent spectrum.
std::vector<float> renderCycle(const Spectrum& spectrum, int64_t length);
// Every row of the set, one after the other (rows x length frames). The layout must be valid.
std::vector<float> renderWavetable(const WavetableFormula& formula, const WavetableLayout& layout);

} // namespace Dvk::WtGen
