// Decoding speed of the WAV reader: 16- and 24-bit stereo PCM and 32-bit float, read from
// memory in blocks of 4096 frames (the size the sample loader reads).
#include "engine/modules/sampledata/WavReader.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

namespace zorv::bench::wav_reader {
namespace {

void put32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// A stereo file of `frames` frames of a pseudo-random pattern.
std::string makeFile(uint16_t format, uint16_t bits, uint32_t frames) {
    const uint32_t blockAlign = 2 * bits / 8;
    const uint32_t dataSize = frames * blockAlign;
    std::string out = "RIFF";
    put32(out, 36 + dataSize);
    out += "WAVEfmt ";
    put32(out, 16);
    put16(out, format);
    put16(out, 2);
    put32(out, 44100);
    put32(out, 44100 * blockAlign);
    put16(out, blockAlign);
    put16(out, bits);
    out += "data";
    put32(out, dataSize);
    uint32_t x = 12345;
    for (uint32_t i = 0; i < dataSize; ++i) {
        x = x * 1664525u + 1013904223u;
        out.push_back(static_cast<char>(x >> 24));
    }
    if (format == 3) // keep the float file's values finite: clear every exponent's top bits
        for (size_t i = 44 + 3; i < out.size(); i += 4)
            out[i] = static_cast<char>(out[i] & 0x3f);
    return out;
}

void readWhole(benchmark::State& state, uint16_t format, uint16_t bits) {
    constexpr uint32_t kFrames = 1 << 18;
    const std::string file = makeFile(format, bits, kFrames);
    std::vector<float> block(4096 * 2);
    for (auto _ : state) {
        Dvk::WavReader reader(std::make_unique<Dvk::WavMemorySource>(file.data(), file.size()));
        uint32_t total = 0;
        while (const uint32_t got = reader.readFrames(block.data(), 4096))
            total += got;
        benchmark::DoNotOptimize(block.data());
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * kFrames);
}

void BM_WavRead16(benchmark::State& state) { readWhole(state, 1, 16); }
void BM_WavRead24(benchmark::State& state) { readWhole(state, 1, 24); }
void BM_WavReadFloat(benchmark::State& state) { readWhole(state, 3, 32); }

BENCHMARK(BM_WavRead16);
BENCHMARK(BM_WavRead24);
BENCHMARK(BM_WavReadFloat);

} // namespace
} // namespace zorv::bench::wav_reader
