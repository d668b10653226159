/*
 * Builds WAV bytes from the bottom up: the put functions append little-endian integers, the chunk
 * builders wrap bodies made of them, and makeWav joins the chunks under one RIFF header. Sizes are
 * taken from the finished bodies, so each body is complete before its header is written. Nothing
 * checks that the fields agree, which lets tests describe odd files.
 */
#include "tests/support/WavFixtures.h"

#include <cmath>
#include <cstring>

namespace zorv::test::wav {

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

// Low half first: 0x12345678 becomes 78 56 34 12.
void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

void put64(std::string& out, uint64_t v) {
    put32(out, static_cast<uint32_t>(v));
    put32(out, static_cast<uint32_t>(v >> 32));
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string out = chunkWithSize(id, static_cast<uint32_t>(body.size()), body);
    // The pad byte is not counted in the size field: a 3-byte body declares 3 but takes 12 bytes
    // with its header.
    if (body.size() % 2 == 1)
        out.push_back('\0');
    return out;
}

std::string chunkWithSize(const std::string& id, uint32_t declaredSize, const std::string& body) {
    // The id always fills four bytes: longer ones are cut, shorter ones padded with spaces.
    std::string out = id.substr(0, 4);
    out.resize(4, ' ');
    put32(out, declaredSize);
    return out + body;
}

std::string riff(const std::string& chunks) {
    std::string out = "RIFF";
    // The 4 counts "WAVE"; the eight bytes of "RIFF" and the size itself are left out.
    put32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + "WAVE" + chunks;
}

std::string fmtChunk(uint16_t format, uint16_t channels, uint32_t sampleRate, uint16_t bits,
                     uint32_t extraBytes) {
    std::string body;
    // Bytes per frame: 2 channels of 24 bits give 6, and at 44100 Hz a byte rate of 264600.
    const uint32_t blockAlign = channels * bits / 8;
    put16(body, format);
    put16(body, channels);
    put32(body, sampleRate);
    put32(body, sampleRate * blockAlign);
    put16(body, blockAlign);
    put16(body, bits);
    body.append(extraBytes, '\xEE');
    return chunk("fmt ", body);
}

std::string dataChunk(const std::string& sampleBytes) {
    return chunk("data", sampleBytes);
}

std::string smplChunk(uint32_t unityNote, uint32_t pitchFraction, const std::vector<Loop>& loops) {
    std::string body;
    put32(body, 0);  // manufacturer
    put32(body, 0);  // product
    // Stays the same whatever rate the "fmt " chunk declares.
    put32(body, 22675); // sample period (ns) of 44.1 kHz
    put32(body, unityNote);
    put32(body, pitchFraction);
    put32(body, 0); // SMPTE format
    put32(body, 0); // SMPTE offset
    put32(body, static_cast<uint32_t>(loops.size()));
    put32(body, 0); // sampler data
    // Each loop adds 24 bytes to the 36 written above, so two loops make a body of 84.
    for (const Loop& l : loops) {
        put32(body, l.cuePointId);
        put32(body, l.type);
        put32(body, l.start);
        put32(body, l.end);
        put32(body, l.fraction);
        put32(body, l.playCount);
    }
    return chunk("smpl", body);
}

std::string cueChunk(const std::vector<uint32_t>& sampleOffsets) {
    std::string body;
    put32(body, static_cast<uint32_t>(sampleOffsets.size()));
    uint32_t id = 1;
    for (uint32_t offset : sampleOffsets) {
        put32(body, id++);
        put32(body, offset); // position
        body += "data";
        put32(body, 0); // chunk start
        put32(body, 0); // block start
        // The offset within the data chunk, given the same value as the position.
        put32(body, offset);
    }
    return chunk("cue ", body);
}

std::string encodeSamples(uint16_t format, uint16_t bits, const std::vector<double>& values) {
    std::string out;
    for (double x : values) {
        if (format == 3 && bits == 32) {
            const float f = static_cast<float>(x);
            uint32_t u;
            // Copies the bit pattern, so the float's exact bits reach the file.
            std::memcpy(&u, &f, 4);
            put32(out, u);
        } else if (format == 3 && bits == 64) {
            uint64_t u;
            std::memcpy(&u, &x, 8);
            put64(out, u);
        } else if (bits == 8) {
            // Unsigned storage centred on 128: -1 gives 1, 0 gives 128 and 1 gives 255.
            out.push_back(static_cast<char>(128 + std::lround(x * 127.0)));
        } else {
            // For 16 bits this is 32767, so 0.5 scales to 16383.5, rounds away from zero to 16384
            // and is stored as 00 40.
            const double full = std::ldexp(1.0, bits - 1) - 1.0;
            const int64_t v = std::llround(x * full);
            // The unsigned conversion gives two's complement, so the low bytes are right for
            // negatives too: -1 at 24 bits is FF FF FF.
            const uint64_t u = static_cast<uint64_t>(v);
            for (int b = 0; b < bits / 8; ++b)
                out.push_back(static_cast<char>((u >> (8 * b)) & 0xff));
        }
    }
    return out;
}

std::string makeWav(const WavSpec& spec) {
    std::string chunks = fmtChunk(spec.format, spec.channels, spec.sampleRate, spec.bits,
                                  spec.fmtExtraBytes);
    chunks += spec.chunksBeforeData;
    chunks += dataChunk(encodeSamples(spec.format, spec.bits, spec.samples));
    if (spec.sampler)
        chunks += smplChunk(spec.unityNote, spec.pitchFraction, spec.loops);
    if (!spec.cuePoints.empty())
        chunks += cueChunk(spec.cuePoints);
    return riff(chunks);
}

// Each channel has its own frequency and phase, so swapped or mixed channels show: frame 0 is 0 on
// the first and about 0.266 on the second.
std::vector<double> testSignal(size_t frames, int channels) {
    std::vector<double> out;
    out.reserve(frames * channels);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            out.push_back(0.9 * std::sin(0.05 * double(f) * (c + 1) + 0.3 * c));
    return out;
}

} // namespace zorv::test::wav
