#pragma once
// Fixtures of the organ, rotary speaker and scratcher tests, made at test time: tonewheel files
// (12 pitch classes × 8 octaves of looped 16-bit sine wheels, every loop a whole number of
// cycles of all its octaves) and damaged variants; rotary impulse sets (mono float WAV files of
// delayed unit impulses, the sampler loop one response long); and a parent whose patch loads
// content from in-memory files.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/LibraryTestParent.h"

namespace zorv::test {

// Little-endian byte builder.
struct ByteBuilder {
    std::vector<uint8_t> bytes;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void f32(float v) {
        uint32_t bits = 0;
        std::memcpy(&bits, &v, 4);
        u32(bits);
    }
    void i16(int16_t v) {
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xFF));
        bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    }
    void patch32(size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
};

// The frequency wheel (pitch class, octave) plays in a generated file: MIDI note
// 24 + 12·octave + class, the loop of each class holding a whole number of cycles at the file's
// rate (so the class's tuning is off by at most a few cents).
struct TonewheelSet {
    double fileRate = 44100.0;
    int loopFrames[12] = {};
    int cycles[12] = {};
    double frequency(int pitchClass, int octave) const {
        return cycles[pitchClass] * fileRate / loopFrames[pitchClass] * std::pow(2.0, octave);
    }
};

inline std::vector<uint8_t> makeTonewheelFile(TonewheelSet& set, double fileRate = 44100.0, int minFrames = 2000) {
    set.fileRate = fileRate;
    ByteBuilder b;
    b.u32(0x57484C53); // not read
    b.f32(static_cast<float>(std::log(fileRate / 44100.0)));
    b.u32(0);
    b.u32(0);
    int start = 56; // in 16-bit values: right after the 112-byte header
    for (int i = 0; i < 12; ++i) {
        const double f0 = 440.0 * std::pow(2.0, (24 + i - 69) / 12.0);
        const int c = static_cast<int>(std::ceil(minFrames * f0 / fileRate));
        set.cycles[i] = c;
        set.loopFrames[i] = static_cast<int>(std::lround(c * fileRate / f0));
    }
    for (int i = 0; i < 12; ++i) {
        b.i32(start);
        start += 8 * set.loopFrames[i];
    }
    for (int i = 0; i < 12; ++i)
        b.i32(8 * set.loopFrames[i]);
    for (int i = 0; i < 12; ++i)
        for (int n = 0; n < set.loopFrames[i]; ++n)
            for (int k = 0; k < 8; ++k) {
                const double phase = 2.0 * M_PI * set.cycles[i] * (1 << k) * n / set.loopFrames[i];
                b.i16(static_cast<int16_t>(std::lround(32000.0 * std::sin(phase))));
            }
    return b.bytes;
}

// Damaged tonewheel files, each refused by the loader.
inline std::vector<std::pair<std::string, std::vector<uint8_t>>>
damagedTonewheelFiles(const std::vector<uint8_t>& good) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> out;
    auto with = [&](const char* name, size_t at, uint32_t v) {
        std::vector<uint8_t> bytes = good;
        for (int i = 0; i < 4; ++i)
            bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
        out.emplace_back(name, bytes);
    };
    out.emplace_back("header only", std::vector<uint8_t>(good.begin(), good.begin() + 100));
    out.emplace_back("cut short",
                     std::vector<uint8_t>(good.begin(), good.begin() + static_cast<long>(good.size() / 2)));
    with("length 0", 64 + 4 * 5, 0);
    with("length not whole frames", 64 + 4 * 3, 12);
    with("negative length", 64, 0xFFFFFFF8u);
    with("start in header", 16 + 4 * 2, 8);
    with("start past end", 16 + 4 * 11, 0x7FFFFFF0u);
    with("rate not a number", 4, 0x7FC00000u);
    with("rate far too high", 4, 0x42C80000u); // 100
    return out;
}

// A mono float WAV of `responses` responses of `taps` samples, response n a unit impulse at
// delay `delay(n)`, the sampler loop one response long.
template <class Delay>
std::string makeRotaryImpulses(int taps, int responses, Delay delay, uint16_t bits = 32, uint16_t format = 3,
                               int loopLength = -1) {
    wav::WavSpec spec;
    spec.format = format;
    spec.bits = bits;
    spec.samples.assign(static_cast<size_t>(taps) * static_cast<size_t>(responses), 0.0);
    for (int n = 0; n < responses; ++n)
        spec.samples[static_cast<size_t>(n * taps + delay(n))] = 1.0;
    spec.sampler = true;
    const int loop = loopLength < 0 ? taps : loopLength;
    if (loop > 0)
        spec.loops.push_back({0, 0, 0, static_cast<uint32_t>(loop - 1), 0, 0});
    return wav::makeWav(spec);
}

// A library parent whose patch has a content cache over in-memory files (and the 64-voice
// pool). Instruments built over it must go before it does.
class ContentTestParent {
public:
    ContentTestParent() {
        parent.patch = std::make_unique<Vantor::Q6Z::Q6Patch>(&parent, nullptr, &cache, parent.voicePool.get(),
                                                              &parent.buses->streams);
    }
    void add(const std::string& path, std::vector<uint8_t> bytes) { files.add(path, std::move(bytes)); }
    void add(const std::string& path, const std::string& bytes) {
        files.add(path, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    }

    ScopedMemoryQ6Files files;
    Vantor::Q6Z::content cache;
    LibraryTestParent parent{LibraryTestParent::Patch::WithVoices};
};

} // namespace zorv::test
