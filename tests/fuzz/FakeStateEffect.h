#pragma once
// A hosted effect as the preset-container code sees it, with a few programs and parameters and
// either opaque chunks or parameter values; it checks what the reader hands over. Used by the
// container fuzzer and the seed maker.
//
// Threading: one thread.
#include <cstdint>
#include <string>
#include <vector>

#include "shell/state/StateContainer.h"

namespace zorv::fuzz {

class FakeStateEffect : public zorv::juce_host::StateContainerTarget {
public:
    explicit FakeStateEffect(bool chunks) : chunks(chunks), values(kParameters, 0.5f) {}

    int32_t stateEffectId() override { return 0x5A6F7276; }
    int32_t stateEffectVersion() override { return 1; }
    bool stateKeepsChunks() override { return chunks; }
    int32_t stateNumPrograms() override { return kPrograms; }
    int32_t stateCurrentProgram() override { return program; }
    void stateSwitchToProgram(int32_t index) override {
        if (index < 0 || index >= kPrograms)
            __builtin_trap(); // the reader must keep program switches in range
        program = index;
    }
    std::string stateCurrentProgramName() override { return names[size_t(program)]; }
    void stateRenameCurrentProgram(const std::string& name) override { names[size_t(program)] = name; }
    int32_t stateNumParameters() override { return kParameters; }
    float stateParameterValue(int32_t index) override { return values.at(size_t(index)); }
    void stateSetParameterValue(int32_t index, float value) override { values.at(size_t(index)) = value; }
    ChunkView stateGetChunk(bool) override { return {chunk.data(), int64_t(chunk.size())}; }
    void stateSetChunk(const void* data, int32_t size, bool) override {
        // Touches every byte, so a chunk handed over past the end of the data is caught.
        const auto* bytes = static_cast<const uint8_t*>(data);
        chunk.assign(bytes, bytes + size);
    }
    void stateBankChunkApplied() override {}

    // The chunk the effect answers when asked (the seed maker sets it).
    std::vector<uint8_t> chunk;

private:
    static constexpr int32_t kPrograms = 4;
    static constexpr int32_t kParameters = 9;
    bool chunks;
    int32_t program = 0;
    std::string names[kPrograms];
    std::vector<float> values;
};

} // namespace zorv::fuzz
