/*
 * Builds a static table of noise recordings and turns its entries into 16-bit WAV files.
 * drumRecordingValues does the signal work in two passes: the first filters seeded noise and keeps
 * it as floats, the second applies the gain measured over that whole buffer, then the decay,
 * clipping and rounding. The write functions add the file handling and pass problems up as text,
 * where an empty string means success. Filter and generator state is local to each call, so a
 * recording does not depend on which ones were made before it.
 */
#include "tools/libgen/DrumRecordingFormulas.h"

#include "dsp/parts/content/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Dvk::LibGen {

namespace {

// Each recording's RMS level (about -15 dBFS); the rare peaks beyond full scale are clipped.
constexpr float kDrumRecordingRms = 0.18f;
constexpr float kDrumRecordingSqrt2 = 1.41421356f;
constexpr float kDrumRecordingPi = 3.14159265f;

// Pads to two digits, so 7 becomes "07" and names sort in number order. A name longer than 31
// characters would be cut.
std::string twoDigits(const char* prefix, int number) {
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d", prefix, number);
    return name;
}

// Table order is loading order, so new entries must not be slipped in between. Seeds differ
// between all entries (1, 10 to 45, 60 to 66); two entries sharing a seed would start from the
// same white noise.
std::vector<DrumRecordingFormula> makeDrumRecordingFormulas() {
    std::vector<DrumRecordingFormula> all;
    all.push_back({"NoiseBand100Hz", kDrumRecordingRate, 1, 1, 60.0f, 140.0f, 0.0f,
                   "noise band around 100 Hz (kick and ring engines)"});
    // The "Noise" set: bands an octave wide, their centres half an octave apart from 100 Hz up.
    for (int k = 0; k < 12; ++k) {
        // k = 2 gives a centre of 200 Hz with edges near 141 and 283 Hz; k = 11 gives about 4525
        // Hz with edges at 3200 and 6400 Hz.
        const float centre = 100.0f * std::exp2(0.5f * static_cast<float>(k));
        all.push_back({twoDigits("NoiseBand", k), 88200, 2, static_cast<uint32_t>(10 + k), centre / kDrumRecordingSqrt2,
                       centre * kDrumRecordingSqrt2, 0.0f, "noise band (909-kick, noise set \"Noise\")"});
    }
    // The open hats and the rides: bright noise whose lower edge rises with the number.
    for (int k = 0; k < 12; ++k)
        all.push_back({twoDigits("OP", k), 45061, 2, static_cast<uint32_t>(22 + k),
                       3000.0f + 400.0f * static_cast<float>(k), 16000.0f, 0.0f,
                       "open hat noise (noise set \"OH909\")"});
    for (int k = 0; k < 12; ++k)
        all.push_back({twoDigits("RD", k), 56623, 2, static_cast<uint32_t>(34 + k),
                       2000.0f + 300.0f * static_cast<float>(k), 12000.0f, 0.0f, "ride noise (noise set \"RD909\")"});
    // The cymbals: "808-1" .. "808-5", then "909-CL" and "909-CR".
    for (int k = 0; k < 5; ++k)
        all.push_back({twoDigits("CY", k), 44100 + 11025 * k, 2, static_cast<uint32_t>(60 + k),
                       2500.0f + 500.0f * static_cast<float>(k), 14000.0f, 0.3f + 0.15f * static_cast<float>(k),
                       "decaying cymbal noise (sample engines, \"808-" + std::to_string(k + 1) + "\")"});
    all.push_back({"CY05", 26460, 2, 65, 1200.0f, 8000.0f, 0.12f, "short decaying noise (sample engines, \"909-CL\")"});
    all.push_back(
        {"CY06", 88200, 2, 66, 3000.0f, 16000.0f, 0.8f, "long decaying cymbal noise (sample engines, \"909-CR\")"});
    return all;
}

// Share of the distance to the input that a one-pole filter covers per sample. It lies between 0
// and 1 for a positive corner, so the filter cannot overshoot: 100 Hz gives about 0.014, 16 kHz
// about 0.90.
float onePoleCoefficient(float cornerHz) {
    return 1.0f - std::exp(-2.0f * kDrumRecordingPi * cornerHz / static_cast<float>(kDrumRecordingRate));
}

} // namespace

// Built on first use and kept until exit, so the pointers findDrumRecording returns stay valid.
const std::vector<DrumRecordingFormula>& drumRecordingFormulas() {
    static const std::vector<DrumRecordingFormula> all = makeDrumRecordingFormulas();
    return all;
}

const DrumRecordingFormula* findDrumRecording(const std::string& name) {
    for (const DrumRecordingFormula& formula : drumRecordingFormulas())
        if (formula.name == name)
            return &formula;
    return nullptr;
}

// The level is measured over the frames asked for, so a shorter rendering uses the same noise but
// may differ from the start of the full one by a constant gain.
std::vector<int16_t> drumRecordingValues(const DrumRecordingFormula& formula, int frames) {
    if (frames < 0)
        frames = formula.frames;
    // At least one channel, because the count is used as a divisor below. The filter state has
    // room for two, so a formula must not ask for more.
    const size_t channels = static_cast<size_t>(std::max(formula.channels, 1));
    const size_t count = static_cast<size_t>(frames) * channels;
    std::vector<float> shaped(count);
    const float low = onePoleCoefficient(formula.lowEdgeHz);
    const float high = onePoleCoefficient(formula.highEdgeHz);
    // Per channel: the high-pass's low-passed input, then the two low-passes.
    float below[2] = {}, first[2] = {}, second[2] = {};
    // Unsigned arithmetic wraps modulo 2^32 here and in the loop, which gives the same sequence on
    // each platform.
    uint32_t state = formula.seed * 2654435761u + 1u;
    for (size_t i = 0; i < count; ++i) {
        state = state * 1664525u + 1013904223u;
        // The upper 24 bits, 0 to 2^24 - 1, are shifted down by 2^23 and scaled into -1 to just
        // under 1. Integers of that size fit a float exactly.
        const float white =
            static_cast<float>(static_cast<int32_t>(state >> 8) - (1 << 23)) / static_cast<float>(1 << 23);
        // Samples are interleaved, so successive noise values go to alternating channels. Left and
        // right therefore differ although they share one generator.
        const size_t c = i % channels;
        below[c] += low * (white - below[c]);
        // Subtracting the slow average leaves the part above the low edge. The two low-passes in a
        // row then fall off more steeply above the high edge than one would.
        first[c] += high * ((white - below[c]) - first[c]);
        second[c] += high * (first[c] - second[c]);
        shaped[i] = second[c];
    }
    double sum = 0.0;
    for (float v : shaped)
        sum += static_cast<double>(v) * v;
    const double rms = count > 0 ? std::sqrt(sum / static_cast<double>(count)) : 0.0;
    // An empty or silent buffer gets gain 0 instead of a division by zero. The gain comes from the
    // noise before its decay, so a decaying recording starts at the common level and ends up
    // quieter overall.
    const float gain = rms > 0.0 ? static_cast<float>(kDrumRecordingRms / rms) : 0.0f;
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i) {
        float envelope = 1.0f;
        if (formula.decaySeconds > 0.0f) {
            // The integer division gives the frame number, so both channels of a frame get the
            // same envelope. With a decay of 0.3 s the level is down to about 0.37 after 0.3 s.
            const float t = static_cast<float>(i / channels) / static_cast<float>(kDrumRecordingRate);
            envelope = std::exp(-t / formula.decaySeconds);
        }
        // Clamping comes before the conversion because a larger value would not fit 16 bits. The
        // results range from -32767 to 32767.
        const float v = std::clamp(shaped[i] * gain * envelope, -1.0f, 1.0f);
        values[i] = static_cast<int16_t>(std::lround(v * 32767.0f));
    }
    return values;
}

std::string writeDrumRecording(const DrumRecordingFormula& formula, const std::string& path, int frames) {
    const std::vector<int16_t> values = drumRecordingValues(formula, frames);
    Vantor::Q6Z::WavWriter writer(path.c_str(), kDrumRecordingRate, 16, formula.channels);
    if (!writer.isOpen())
        return "cannot write " + path;
    // The count passed is of single values, not frames: 88,200 stereo frames are 176,400 values.
    if (!writer.writeData16(values.data(), static_cast<int>(values.size())))
        return "cannot write the samples of " + path;
    return {};
}

std::string writeDrumRecordings(const std::string& folder, const std::string& shortened) {
    std::error_code error;
    // The error_code form reports failure without throwing, and a folder that already exists is no
    // error.
    std::filesystem::create_directories(folder, error);
    if (error)
        return "cannot create the folder " + folder + ": " + error.message();
    for (const DrumRecordingFormula& formula : drumRecordingFormulas()) {
        const int frames = formula.name == shortened ? formula.frames - 1 : formula.frames;
        // The first failure ends the run; files written before it stay in the folder.
        if (std::string problem = writeDrumRecording(formula, folder + "/" + formula.name + ".wav", frames);
            !problem.empty())
            return problem;
    }
    return {};
}

} // namespace Dvk::LibGen
