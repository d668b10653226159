#include "tools/fxgen/ImpulseFormulas.h"

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "tools/common/SampleDescriptionFiles.h"

namespace Dvk::FxGen {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kRate = kImpulseSampleRate;

// A linear congruential generator: uniform values in [-1, 1), the same on every platform.
class Noise {
public:
    explicit Noise(uint32_t seed) : state(seed) {}
    double next() {
        state = state * 1664525u + 1013904223u;
        return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    }

private:
    uint32_t state;
};

// The amplitude of a tail that falls 60 dB in `rt60` seconds, at time t.
double decay(double t, double rt60) {
    return std::pow(10.0, -3.0 * t / rt60);
}

// The shortest impulse that is a space (the room) rather than a box (the cabinet), in seconds.
constexpr double kShortestSpace = 0.1;

// One-pole low-pass coefficient for a corner frequency.
double onePole(double hertz) {
    return std::exp(-2.0 * kPi * hertz / kRate);
}

std::vector<double> room(size_t frames, uint32_t seed, int channel) {
    Noise noise(seed);
    std::vector<double> y(frames, 0.0);
    const double lowpass = onePole(8000.0);
    double state = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double onset = std::min(1.0, t / 0.005);
        state = (1.0 - lowpass) * noise.next() * onset * decay(t, 0.4) + lowpass * state;
        y[i] = state;
    }
    // Early reflections (ms, gain), a little apart on the two sides.
    const double taps[][2] = {{2.9, 0.8}, {5.3, -0.6}, {7.7, 0.5}, {11.1, -0.4}, {13.9, 0.35}, {17.3, 0.3}};
    for (const auto& tap : taps) {
        const auto at = static_cast<size_t>((tap[0] + 0.7 * channel) * 0.001 * kRate);
        if (at < frames)
            y[at] += tap[1];
    }
    return y;
}

std::vector<double> hall(size_t frames, uint32_t seed) {
    Noise noise(seed);
    std::vector<double> y(frames, 0.0);
    const double dark = onePole(2500.0);
    double state = 0.0;
    const double preDelay = 0.020;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate - preDelay;
        if (t < 0.0)
            continue;
        const double n = noise.next();
        const double onset = std::min(1.0, t / 0.030);
        state = (1.0 - dark) * n + dark * state;
        y[i] = onset * (0.35 * n * decay(t, 1.2) + 2.0 * state * decay(t, 2.5));
    }
    return y;
}

std::vector<double> plate(size_t frames, uint32_t seed) {
    Noise noise(seed);
    std::vector<double> y(frames, 0.0);
    const double highpass = onePole(200.0);
    double low = 0.0;
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double n = noise.next() * decay(t, 1.2) * std::min(1.0, t / 0.001);
        low = (1.0 - highpass) * n + highpass * low;
        y[i] = n - low;
    }
    return y;
}

std::vector<double> cabinet(size_t frames) {
    // (hertz, seconds to fall to 1/e, gain)
    const double modes[][3] = {{110.0, 0.008, 1.0}, {1600.0, 0.003, 0.6}, {3100.0, 0.002, 0.4}};
    std::vector<double> y(frames, 0.0);
    for (size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        for (const auto& mode : modes)
            y[i] += mode[2] * std::exp(-t / mode[1]) * std::sin(2.0 * kPi * mode[0] * t);
    }
    return y;
}

// Takes what lies below 20 Hz out of a space's impulse: a room passes nothing that low, and an
// impulse that does (the room's early reflections sum to 0.95) smears a note's onset into an
// offset that lasts as long as the impulse. Two one-pole high-passes, then what is left of the
// sum (their own response cut off by the impulse's end) taken off in the shape of a raised
// cosine over its length, so that the frames sum to 0.
void removeSubAudio(std::vector<double>& y) {
    const double a = onePole(20.0);
    for (int stage = 0; stage < 2; ++stage) {
        double low = 0.0;
        for (double& v : y) {
            low = (1.0 - a) * v + a * low;
            v -= low;
        }
    }
    double sum = 0.0, shapeSum = 0.0;
    std::vector<double> shape(y.size());
    for (size_t i = 0; i < y.size(); ++i) {
        shape[i] = 0.5 - 0.5 * std::cos(2.0 * kPi * (static_cast<double>(i) + 0.5) / static_cast<double>(y.size()));
        sum += y[i];
        shapeSum += shape[i];
    }
    for (size_t i = 0; i < y.size(); ++i)
        y[i] -= sum / shapeSum * shape[i];
}

std::vector<double> channelOf(const ImpulseFormula& formula, size_t frames, uint32_t channel) {
    const std::string name = formula.name;
    const uint32_t seed = formula.seed + 7919u * channel;
    if (name == "room")
        return room(frames, seed, static_cast<int>(channel));
    if (name == "hall")
        return hall(frames, seed);
    if (name == "plate")
        return plate(frames, seed);
    return cabinet(frames);
}

} // namespace

const std::vector<ImpulseFormula>& impulseFormulas() {
    static const std::vector<ImpulseFormula> formulas = {
        {"room", "0.4 s stereo room: early reflections over a dense tail", 0.4, 2, 0x524F4F4Du},
        {"hall", "2.5 s stereo hall: pre-delay, bright and dark tails", 2.5, 2, 0x48414C4Cu},
        {"plate", "1.2 s stereo plate: dense and bright", 1.2, 2, 0x504C4154u},
        {"cabinet", "30 ms mono speaker cabinet: three damped resonances", 0.030, 1, 0x43414249u},
    };
    return formulas;
}

const ImpulseFormula* findImpulse(const std::string& name) {
    for (const ImpulseFormula& formula : impulseFormulas())
        if (name == formula.name)
            return &formula;
    return nullptr;
}

std::vector<float> renderImpulse(const ImpulseFormula& formula) {
    const auto frames = static_cast<size_t>(std::lround(formula.seconds * kRate));
    std::vector<std::vector<double>> channels;
    double peak = 0.0;
    for (uint32_t c = 0; c < formula.channels; ++c) {
        std::vector<double> y = channelOf(formula, frames, c);
        const size_t fade = std::max<size_t>(1, frames / 20);
        for (size_t i = frames - fade; i < frames; ++i)
            y[i] *= static_cast<double>(frames - i) / static_cast<double>(fade + 1);
        // The 30 ms cabinet keeps its low end: a 20 Hz high-pass needs longer than it lasts to
        // settle, and taking its sum off reshapes its 110 Hz resonance (louder peaks through it).
        if (formula.seconds >= kShortestSpace)
            removeSubAudio(y);
        for (double v : y)
            peak = std::max(peak, std::fabs(v));
        channels.push_back(std::move(y));
    }
    const double scale = peak > 0.0 ? kImpulsePeak / peak : 0.0;
    std::vector<float> out(frames * formula.channels);
    for (size_t i = 0; i < frames; ++i)
        for (uint32_t c = 0; c < formula.channels; ++c)
            out[i * formula.channels + c] = static_cast<float>(channels[c][i] * scale);
    return out;
}

std::string writeImpulseFile(const std::string& folder, const ImpulseFormula& formula) {
    const std::string path = (std::filesystem::path(folder) / (std::string(formula.name) + ".dvks")).string();
    return ToolFiles::writeSampleDescription(path, kImpulseFolder, renderImpulse(formula),
                                             ToolFiles::SampleFormat{kImpulseSampleRate, formula.channels, 60});
}

} // namespace Dvk::FxGen
