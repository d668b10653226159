#include "tools/patchrender/ReferenceContent.h"

#include "dsp/parts/content/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace zorv::patchrender {

namespace {

constexpr int kRate = 44100;

bool writeMono16(const std::string& path, const std::vector<int16_t>& frames) {
    Vantor::Q6Z::WavWriter writer(path.c_str(), kRate, 16, 1);
    return writer.isOpen() && writer.writeData16(frames.data(), static_cast<int>(frames.size()));
}

int16_t toPcm(double x) {
    return static_cast<int16_t>(std::lrint(std::clamp(x, -1.0, 1.0) * 32767.0));
}

double noteHz(double note) {
    return 440.0 * std::pow(2.0, (note - 69.0) / 12.0);
}

bool writePluck(const std::string& path) {
    constexpr int kFrames = kRate * 15 / 1000;
    std::vector<int16_t> frames(kFrames);
    uint32_t state = 0x2545F491u;
    for (int i = 0; i < kFrames; ++i) {
        state = state * 1664525u + 1013904223u;
        const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
        frames[static_cast<std::size_t>(i)] = toPcm(0.8 * noise * std::exp(-5.0 * i / kFrames));
    }
    return writeMono16(path, frames);
}

void putInt32(std::vector<int16_t>& values, std::size_t at, int32_t value) {
    const auto bits = static_cast<uint32_t>(value);
    values[at] = static_cast<int16_t>(static_cast<uint16_t>(bits & 0xFFFFu));
    values[at + 1] = static_cast<int16_t>(static_cast<uint16_t>(bits >> 16));
}

// The file's layout: a 112-byte header (byte 4: ln(rate / 44100) as a float; bytes 16..63 each
// pitch class's start, 64..111 its length, in 16-bit values from the file's start), then per
// pitch class frames of 8 values, value k the wheel of octave k (note 24 + 12k + class).
bool writeWheels(const std::string& path) {
    constexpr int kClasses = 12;
    constexpr int kOctaves = 8;
    constexpr int kHeaderValues = 56;
    constexpr int kLowestCycles = 8;
    std::vector<int16_t> values(kHeaderValues, 0);
    putInt32(values, 2, 0); // ln(44100 / 44100) = 0.0f, whose bits are 0
    for (int c = 0; c < kClasses; ++c) {
        const auto loopFrames = static_cast<int>(std::lrint(kLowestCycles * kRate / noteHz(24 + c)));
        putInt32(values, static_cast<std::size_t>(8 + 2 * c), static_cast<int32_t>(values.size()));
        putInt32(values, static_cast<std::size_t>(32 + 2 * c), loopFrames * kOctaves);
        for (int f = 0; f < loopFrames; ++f)
            for (int k = 0; k < kOctaves; ++k) {
                const double cycles = static_cast<double>(kLowestCycles << k);
                values.push_back(toPcm(0.9 * std::sin(2.0 * M_PI * cycles * f / loopFrames)));
            }
    }
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    // Little-endian values, as this system's targets store them.
    const bool written = std::fwrite(values.data(), sizeof(int16_t), values.size(), file) == values.size();
    return std::fclose(file) == 0 && written;
}

bool writeRecord(const std::string& path) {
    constexpr int kFrames = 4 * kRate;
    constexpr int kBeat = kRate / 2;
    std::vector<int16_t> frames(kFrames);
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        const double sinceBeat = static_cast<double>(i % kBeat) / kRate;
        const double bass = 0.3 * std::sin(2.0 * M_PI * noteHz(45) * t);
        double chord = 0.0;
        for (const int note : {57, 60, 64})
            chord += std::sin(2.0 * M_PI * noteHz(note) * t);
        const double fadeIn = std::min(1.0, static_cast<double>(i) / 220.0);
        const double fadeOut = std::min(1.0, static_cast<double>(kFrames - 1 - i) / 220.0);
        frames[static_cast<std::size_t>(i)] =
            toPcm(fadeIn * fadeOut * (bass + 0.15 * chord * std::exp(-8.0 * sinceBeat)));
    }
    return writeMono16(path, frames);
}

bool writeGranularList(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool written = std::fputs("Pad\n", file) >= 0;
    return std::fclose(file) == 0 && written;
}

// Two seconds of C4 (261.63 Hz) with its first eight harmonics falling as 1/n, a slow vibrato
// of a few cents and 20 ms fades: a tone grains can be taken from anywhere in.
bool writeGranularPad(const std::string& path) {
    constexpr int kFrames = 2 * kRate;
    constexpr int kFade = kRate / 50;
    std::vector<int16_t> frames(kFrames);
    double phase = 0.0;
    for (int i = 0; i < kFrames; ++i) {
        const double t = static_cast<double>(i) / kRate;
        phase += 2.0 * M_PI * noteHz(60) * std::pow(2.0, 0.04 * std::sin(2.0 * M_PI * 5.0 * t) / 12.0) / kRate;
        double x = 0.0;
        for (int n = 1; n <= 8; ++n)
            x += std::sin(n * phase) / n;
        const double fade =
            std::min({1.0, static_cast<double>(i) / kFade, static_cast<double>(kFrames - 1 - i) / kFade});
        frames[static_cast<std::size_t>(i)] = toPcm(0.4 * fade * x);
    }
    return writeMono16(path, frames);
}

void putLittleEndian(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The rotary speaker's responses, one per rotor angle (kRotorAngles of kResponseTaps taps): the
// horn's sound arriving through a delay that swings with the angle (the Doppler shift, a linear
// split between two taps for the fraction) and louder while it faces the listener, then a
// cabinet reflection louder while it faces away. A 'smpl' loop of one response's length tells
// the effect where each ends. Mono 32-bit float at 44.1 kHz.
bool writeRotaryResponses(const std::string& path) {
    constexpr int kRotorAngles = 64;
    constexpr int kResponseTaps = 256;
    std::vector<float> responses(static_cast<std::size_t>(kRotorAngles * kResponseTaps), 0.0f);
    const auto put = [&](int angle, double delay, double gain) {
        const auto whole = static_cast<int>(std::floor(delay));
        const double fraction = delay - whole;
        float* response = responses.data() + static_cast<std::ptrdiff_t>(angle) * kResponseTaps;
        response[whole] += static_cast<float>(gain * (1.0 - fraction));
        response[whole + 1] += static_cast<float>(gain * fraction);
    };
    for (int angle = 0; angle < kRotorAngles; ++angle) {
        const double theta = 2.0 * M_PI * angle / kRotorAngles;
        put(angle, 40.0 + 12.0 * std::sin(theta), 1.2 + 0.8 * std::cos(theta));
        put(angle, 150.0 + 12.0 * std::sin(theta + M_PI), 0.5 - 0.3 * std::cos(theta));
    }
    Vantor::Q6Z::WavWriter writer(path.c_str(), kRate, 32, 1);
    if (!writer.isOpen() || !writer.writeData32(responses.data(), static_cast<int>(responses.size())))
        return false;
    // The 'smpl' body: nine header fields (the unity note 60, one loop), then the loop: cue id,
    // type (forward), start, end (inclusive), fraction, play count.
    uint8_t smpl[36 + 24] = {};
    putLittleEndian(smpl + 8, static_cast<uint32_t>(1000000000 / kRate));
    putLittleEndian(smpl + 12, 60);
    putLittleEndian(smpl + 28, 1);
    putLittleEndian(smpl + 36 + 12, kResponseTaps - 1);
    return writer.writeChunk("smpl", smpl, sizeof smpl);
}

} // namespace

std::vector<std::pair<const char*, ContentWriter>> referenceContentWriters() {
    return {{"physicalmodel/pluck.wav", writePluck}, {"organ/wheels.tw", writeWheels},
            {"scratcher/record.wav", writeRecord},   {"granular/list.txt", writeGranularList},
            {"granular/Pad.wav", writeGranularPad},  {"tonewheels/leslie760.wav", writeRotaryResponses}};
}

} // namespace zorv::patchrender
