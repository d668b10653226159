// The trance gate's pattern records: the input, whatever its size, written as the record of one
// of the 32 slots (the slot from the input's length) and as the current pattern's step count.
// Whether the gate takes it must follow the record rules (a one-byte or empty record resets the
// slot to 16 neutral steps; 2..161 bytes with a step count of 1..32 are copied; anything else
// changes nothing), and every record must read back whole with a step count of 1..32 (a trap
// otherwise). The gate then plays that pattern fast (960 bpm, "1/32 note": 375 samples a step)
// through every filter mode with every modulation at full depth; every sample must be finite.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "dsp/effects/rhythm/TranceGate.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;

std::vector<uint8_t> readRecord(TranceGate& gate, uint64_t id) {
    int64_t size = 0;
    const auto* data = static_cast<const uint8_t*>(gate.getProperty(id, size));
    if (data == nullptr || size != kTrancePatternSize || data[0] < 1 || data[0] > kTranceMaxSteps)
        std::abort();
    return std::vector<uint8_t>(data, data + size);
}

void render(TranceGate& gate, uint32_t& seed) {
    constexpr int kFrames = 256;
    static float left[kFrames], right[kFrames];
    float* io[2] = {left, right};
    for (int block = 0; block < 8; ++block) {
        for (int i = 0; i < kFrames; ++i) {
            seed = seed * 1664525u + 1013904223u;
            left[i] = static_cast<float>(static_cast<int32_t>(seed)) * 4.6566e-10f;
            right[i] = block == 3 ? 0.0f : left[i];
        }
        uint64_t status = 0;
        gate.process(io, io, kFrames, &status, 0);
        gate.getStream()->advance(kFrames);
        for (int i = 0; i < kFrames; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                std::abort();
    }
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    xrStreamInfo stream;
    stream.setSampleRate(48000.0f);
    stream.blockSize = 256;
    stream.setTempo(960.0);
    TranceGate gate(nullptr, &stream);
    gate.prepare(&stream);

    const int slot = static_cast<int>(size % kTrancePatternCount);
    const std::vector<uint8_t> before = readRecord(gate, 50 + static_cast<uint64_t>(slot));
    const bool counted = size >= 1 && data[0] >= 1 && data[0] <= kTranceMaxSteps;
    const bool valid = size < 2 || (size <= static_cast<size_t>(kTrancePatternSize) && counted);
    const auto length = static_cast<int64_t>(size);
    if (gate.setProperty(13 + static_cast<uint64_t>(slot), data, length) != valid)
        std::abort();
    std::vector<uint8_t> expected = before;
    if (size < 2) {
        const TrancePatternRecord neutral = neutralTrancePattern();
        expected.assign(neutral.begin(), neutral.end());
    } else if (valid) {
        std::memcpy(expected.data(), data, size);
    }
    if (readRecord(gate, 50 + static_cast<uint64_t>(slot)) != expected)
        std::abort();

    gate.setParameter(TranceGate::kPattern, static_cast<float>(slot) / 31.0f);
    if (gate.setProperty(48, data, length) != counted)
        std::abort();
    for (uint64_t id = 50; id < 50 + kTrancePatternCount; ++id)
        readRecord(gate, id);

    gate.setParameter(TranceGate::kRate, 9.0f / 14.0f);
    gate.setParameter(TranceGate::kEnvMod, 1.0f);
    gate.setParameter(TranceGate::kLfoMod, 1.0f);
    gate.setParameter(TranceGate::kSwing, 1.0f);
    gate.setParameter(TranceGate::kCutoff, size % 2 == 0 ? 1.0f : 0.0f);
    uint32_t seed = static_cast<uint32_t>(size) * 2654435761u;
    for (int mode = TranceGate::kOff; mode <= TranceGate::kPhaser; ++mode) {
        gate.setParameter(TranceGate::kFilterMode, static_cast<float>(mode) / 4.0f);
        render(gate, seed);
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"trance-pattern", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
