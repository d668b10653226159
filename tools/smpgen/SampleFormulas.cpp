#include "tools/smpgen/SampleFormulas.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <system_error>

#include "tools/common/SampleDescriptionFiles.h"

namespace Dvk::SmpGen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kSampleRate;
// The baked loop crossfade: a quarter of a second, long enough that the detuned voices and the
// breath noise, which do not repeat with the loop, blend rather than jump.
constexpr size_t kLoopCrossfadeFrames = kSampleRate / 4;

// A linear congruential generator: uniform values in [-1, 1), the same on every platform.
class SampleNoise {
public:
    explicit SampleNoise(uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state;
};

double keyHz(int key) {
    return 440.0 * std::pow(2.0, (key - 69) / 12.0);
}

// Adds a sine partial of `hz` (skipped at or above 0.45 x the rate: no aliasing) to `y`.
void addPartial(std::vector<double>& y, double hz, double amplitude, double t60, double phase = 0.0) {
    if (hz >= 0.45 * kRate || amplitude == 0.0)
        return;
    const double step = 2.0 * kPi * hz / kRate;
    // The decay as a per-sample factor (exact for an exponential).
    const double factor = std::pow(10.0, -3.0 / (t60 * kRate));
    double level = amplitude;
    for (size_t i = 0; i < y.size(); ++i) {
        y[i] += level * std::sin(step * static_cast<double>(i) + phase);
        level *= factor;
    }
}

// A band-pass over seeded noise, scaled by `envelope(t)`: a two-pole resonator with zeros at 0 Hz
// and at the Nyquist frequency. Without the zeros the resonator passes the noise's lowest
// frequencies (at a sixth of its peak gain for the breath around twice a low key), which a held
// note carries as a wandering offset; with them the gain at the centre is what the bare
// resonator's was, and it falls to nothing at 0 Hz.
template <typename Envelope>
void addNoise(std::vector<double>& y, uint32_t seed, double centreHz, double q, double gain, Envelope envelope) {
    SampleNoise noise(seed);
    const double w = 2.0 * kPi * centreHz / kRate;
    const double r = std::exp(-w / (2.0 * q));
    const double a1 = 2.0 * r * std::cos(w), a2 = -r * r;
    // |1 - e^(-2jw)| = 2 sin w: dividing by it keeps the centre's gain.
    const double b = (1.0 - r) / (2.0 * std::sin(w));
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    for (size_t i = 0; i < y.size(); ++i) {
        const double x = noise.next();
        const double out = b * (x - x2) + a1 * y1 + a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = out;
        y[i] += gain * envelope(static_cast<double>(i) / kRate) * out;
    }
}

std::vector<double> mallet(size_t frames, int root) {
    std::vector<double> y(frames, 0.0);
    const double f = keyHz(root);
    // Lower notes ring longer, as longer bars do.
    const double ring = std::clamp(1.4 * std::pow(2.0, (60 - root) / 24.0), 0.5, 2.4);
    addPartial(y, f, 1.0, ring);
    addPartial(y, 4.0 * f, 0.35, 0.3 * ring);
    addPartial(y, 10.0 * f, 0.12, 0.1 * ring);
    // The felt's contact: a few milliseconds of soft noise around the third mode.
    addNoise(y, 0x4d41u + static_cast<uint32_t>(root), std::min(6.0 * f, 8000.0), 2.0, 0.6,
             [](double t) { return t < 0.004 ? std::sin(kPi * t / 0.004) : 0.0; });
    return y;
}

std::vector<double> pluck(size_t frames, int root) {
    std::vector<double> y(frames, 0.0);
    const double f = keyHz(root);
    const double body = std::clamp(2.5 * std::pow(2.0, (60 - root) / 24.0), 0.8, 4.0);
    const double point = 1.0 / 7.0;
    for (int k = 1; k <= 60; ++k) {
        const double weight = std::sin(kPi * k * point) / (k * std::sqrt(double(k)));
        addPartial(y, k * f, weight, body / (1.0 + 0.35 * (k - 1)), 0.0);
    }
    addNoise(y, 0x504cu + static_cast<uint32_t>(root), std::min(5.0 * f, 7000.0), 1.5, 0.25,
             [](double t) { return t < 0.006 ? 1.0 - t / 0.006 : 0.0; });
    return y;
}

std::vector<double> breathPad(size_t frames, int root) {
    std::vector<double> y(frames, 0.0);
    const double f = keyHz(root);
    // Three voices at -5, 0 and +5 cents: their mean is the key.
    const double detune[] = {-5.0, 0.0, 5.0};
    for (int v = 0; v < 3; ++v) {
        const double hz = f * std::pow(2.0, detune[v] / 1200.0);
        // Steady partials (no decay), so the loop's end meets its start at the same level.
        for (int k = 1; k <= 12; ++k)
            addPartial(y, k * hz, (v == 1 ? 1.0 : 0.7) / (k * k), std::numeric_limits<double>::infinity(), 0.7 * v * k);
    }
    // Breath: noise around twice the key and around 1.2 kHz, steady after the swell.
    const auto steady = [](double) { return 1.0; };
    addNoise(y, 0x4250u + static_cast<uint32_t>(root), 2.0 * f, 6.0, 0.5, steady);
    addNoise(y, 0x4251u + static_cast<uint32_t>(root), 1200.0, 2.0, 0.25, steady);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        y[i] *= t < 0.3 ? 0.5 - 0.5 * std::cos(kPi * t / 0.3) : 1.0;
    }
    return y;
}

// Crossfades the loop's last frames into the frames just before its start (raised-cosine
// weights summing to 1): the loop's last frame becomes the one before its start, so playing on
// from the start is continuous.
void bakeLoopCrossfade(std::vector<double>& y, const SampleLoop& loop) {
    const size_t start = static_cast<size_t>(loop.start);
    const size_t end = start + static_cast<size_t>(loop.frames);
    const size_t length = std::min({kLoopCrossfadeFrames, start, static_cast<size_t>(loop.frames) / 2});
    for (size_t i = 0; i < length; ++i) {
        const double w = 0.5 - 0.5 * std::cos(kPi * static_cast<double>(i + 1) / static_cast<double>(length));
        const size_t at = end - length + i;
        y[at] = (1.0 - w) * y[at] + w * y[start - length + i];
    }
}

} // namespace

const std::vector<InstrumentFormula>& instrumentFormulas() {
    static const std::vector<InstrumentFormula> formulas{
        {"mallet", "a struck bar: modes 1, 4 and 10 with a felt contact", 2.5, false},
        {"pluck", "a plucked string: harmonics of a pluck at a seventh, higher ones fading first", 3.0, false},
        {"breathpad", "a breathy pad: three voices 5 cents apart with band-passed breath, looped", 4.0, true},
    };
    return formulas;
}

const InstrumentFormula* findInstrument(const std::string& name) {
    for (const InstrumentFormula& formula : instrumentFormulas())
        if (name == formula.name)
            return &formula;
    return nullptr;
}

SampleLoop sampleLoop(const InstrumentFormula& formula, int rootKey) {
    if (!formula.sustained)
        return {};
    const double period = kRate / keyHz(rootKey);
    // Whole periods spanning 2.3 .. 2.5 s: the count whose length lies nearest to whole frames.
    const auto first = static_cast<int64_t>(std::ceil(2.3 * kRate / period));
    const auto last = static_cast<int64_t>(std::floor(2.5 * kRate / period));
    int64_t best = first;
    double bestError = 1.0;
    for (int64_t n = first; n <= last; ++n) {
        const double frames = static_cast<double>(n) * period;
        const double error = std::fabs(frames - std::round(frames));
        if (error < bestError) {
            bestError = error;
            best = n;
        }
    }
    SampleLoop loop;
    loop.start = static_cast<int32_t>(kSampleRate);
    loop.frames = static_cast<int32_t>(std::lround(static_cast<double>(best) * period));
    return loop;
}

std::vector<float> renderSample(const InstrumentFormula& formula, int rootKey) {
    const auto frames = static_cast<size_t>(formula.seconds * kRate);
    const std::string name = formula.name;
    std::vector<double> y = name == "mallet"  ? mallet(frames, rootKey)
                            : name == "pluck" ? pluck(frames, rootKey)
                                              : breathPad(frames, rootKey);
    if (const SampleLoop loop = sampleLoop(formula, rootKey); loop.frames > 0)
        bakeLoopCrossfade(y, loop);
    // Starts at 0 (the partials start at phase 0 or are swelled in), fades out over the last 5 %.
    const size_t fade = frames / 20;
    for (size_t i = frames - fade; i < frames; ++i)
        y[i] *= static_cast<double>(frames - 1 - i) / static_cast<double>(fade);
    y[0] = 0.0;
    double peak = 0.0;
    for (double v : y)
        peak = std::max(peak, std::fabs(v));
    std::vector<float> out(frames);
    for (size_t i = 0; i < frames; ++i)
        out[i] = static_cast<float>(peak > 0.0 ? y[i] * kSamplePeak / peak : 0.0);
    return out;
}

std::string multisampleText(const InstrumentFormula& formula) {
    // The samples peak at 0.9; the map lifts them 6 dB to the level of the synth voices, whose
    // oscillators run hotter (a preset sets the rest with the sampler's "Level").
    std::string text = "{\"gainDB\": 6.0, \"r\": [";
    const size_t count = std::size(kRootKeys);
    for (size_t i = 0; i < count; ++i) {
        const int low = i == 0 ? 0 : (kRootKeys[i - 1] + kRootKeys[i]) / 2 + 1;
        const int high = i + 1 == count ? 127 : (kRootKeys[i] + kRootKeys[i + 1]) / 2;
        text += std::string(i == 0 ? "" : ", ") + "{\"P\": \"" + kSampleFolder + "/" + formula.name + "-" +
                std::to_string(kRootKeys[i]) + ".dvks\", \"l\": " + std::to_string(low) +
                ", \"L\": " + std::to_string(high) + ", \"v\": 0, \"V\": 127, \"rk\": " + std::to_string(kRootKeys[i]) +
                ", \"dB\": 0.0" + (formula.sustained ? ", \"li\": 0}" : "}");
    }
    return text + "]}\n";
}

std::string writeInstrument(const std::string& packFolder, const InstrumentFormula& formula) {
    const std::string samples = packFolder + "/" + kSampleFolder;
    const std::string maps = packFolder + "/" + kMultisampleFolder;
    std::error_code error;
    std::filesystem::create_directories(samples, error);
    std::filesystem::create_directories(maps, error);
    for (int root : kRootKeys) {
        ToolFiles::SampleFormat format;
        format.sampleRate = kSampleRate;
        format.channels = 1;
        format.rootNote = root;
        const SampleLoop loop = sampleLoop(formula, root);
        format.loopStart = loop.start;
        format.loopFrames = loop.frames;
        const std::string stem = std::string(formula.name) + "-" + std::to_string(root);
        if (std::string problem = ToolFiles::writeSampleDescription(samples + "/" + stem + ".dvks", kSampleFolder,
                                                                    renderSample(formula, root), format);
            !problem.empty())
            return problem;
    }
    return ToolFiles::writeWhole(maps + "/" + formula.name + ".dvkm", multisampleText(formula));
}

} // namespace Dvk::SmpGen
