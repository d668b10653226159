#pragma once
// Builds WAV file bytes for tests: every integer and float sample size, mono or stereo,
// sampler ("smpl") and cue ("cue ") chunks, extra chunks, and the pieces (chunks with
// lying sizes, bare headers) that damaged and hostile files are made of.
//
// Everything is little-endian and returned as a byte string, ready for TempFolder::write or
// an in-memory reader.
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::test::wav {

void put16(std::string& out, uint32_t value);
void put32(std::string& out, uint32_t value);
void put64(std::string& out, uint64_t value);

// A chunk: id, size of body, body, and a pad byte when the body's size is odd.
std::string chunk(const std::string& id, const std::string& body);
// A chunk whose size field says `declaredSize` whatever the body holds (no pad byte).
std::string chunkWithSize(const std::string& id, uint32_t declaredSize, const std::string& body);
// "RIFF", size of the rest, "WAVE", then the chunks.
std::string riff(const std::string& chunks);

// The "fmt " chunk; `extraBytes` > 0 makes an extended chunk (size 16 + extraBytes) whose
// extra bytes are 0xEE.
std::string fmtChunk(uint16_t format, uint16_t channels, uint32_t sampleRate, uint16_t bits,
                     uint32_t extraBytes = 0);
std::string dataChunk(const std::string& sampleBytes);

struct Loop {
    uint32_t cuePointId = 0;
    uint32_t type = 0; // 0 forward
    uint32_t start = 0;
    uint32_t end = 0;
    uint32_t fraction = 0;
    uint32_t playCount = 0;
};
std::string smplChunk(uint32_t unityNote, uint32_t pitchFraction, const std::vector<Loop>& loops);
// One cue point per offset, ids from 1, chunk id "data".
std::string cueChunk(const std::vector<uint32_t>& sampleOffsets);

// Stored samples for values in -1..1: integer PCM of 8 (unsigned, 128 = 0), 16, 24 or 32 bits
// scaled by 2^(bits-1) - 1 and rounded, float of 32 or 64 bits.
std::string encodeSamples(uint16_t format, uint16_t bits, const std::vector<double>& values);

struct WavSpec {
    uint16_t format = 1; // 1 integer PCM, 3 float
    uint16_t channels = 1;
    uint32_t sampleRate = 44100;
    uint16_t bits = 16;
    std::vector<double> samples; // interleaved
    uint32_t fmtExtraBytes = 0;
    // Written between "fmt " and "data" when not empty (e.g. a "LIST" chunk).
    std::string chunksBeforeData;
    bool sampler = false;
    uint32_t unityNote = 60;
    uint32_t pitchFraction = 0;
    std::vector<Loop> loops;
    std::vector<uint32_t> cuePoints; // cue chunk written when not empty
};

// "fmt ", chunksBeforeData, "data", then "smpl" and "cue " as asked.
std::string makeWav(const WavSpec& spec);

// A deterministic test signal in -0.9..0.9: `frames` x `channels` interleaved values.
std::vector<double> testSignal(size_t frames, int channels);

} // namespace zorv::test::wav
