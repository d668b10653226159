/*
 * Lays the file down chunk by chunk, with header numbers stored byte by byte in little-endian
 * order. The constructor writes the format header with a placeholder for the overall size; each
 * write method then appends one chunk through the shared header helper or, for the tempo chunk,
 * from a ready-made block, and the destructor goes back to fill in the size. The file pointer is
 * the only state kept between calls: it is null after a failed open, and then each public write
 * returns false.
 */
#include "dsp/parts/content/WavWriter.h"

#include "dsp/parts/content/SampleConversion.h"

#include <algorithm>
#include <cstring>

namespace Vantor::Q6Z {

namespace {

void putWavUint16(uint8_t* p, uint32_t value) noexcept {
    p[0] = static_cast<uint8_t>(value);
    p[1] = static_cast<uint8_t>(value >> 8);
}

void putWavUint32(uint8_t* p, uint32_t value) noexcept {
    putWavUint16(p, value);
    putWavUint16(p + 2, value >> 16);
}

// A chunk's byte count, held within the 32-bit size field.
uint32_t wavChunkBytes(int count, int bytesPerValue) noexcept {
    // The product is taken in 64 bits: the largest int times 4 is about 8.6e9, which would wrap in
    // 32 bits and is held at UINT32_MAX instead.
    const int64_t bytes = static_cast<int64_t>(std::max(count, 0)) * bytesPerValue;
    return static_cast<uint32_t>(std::min<int64_t>(bytes, UINT32_MAX));
}

} // namespace

WavWriter::WavWriter(const char* path, int sampleRate, int bitsPerSample, int channels)
    : file(Q6File::open(path, true)) {
    if (file == nullptr)
        return;
    // A format other than PCM carries the size of its extension (none: 0), which readers of
    // float files expect; PCM keeps the plain 16-byte format.
    const bool isFloat = bitsPerSample == 32;
    uint8_t header[38] = {};
    // The four underscores hold the place of the RIFF size at offset 4, unknown until the
    // destructor patches it.
    std::memcpy(header, "RIFF____WAVEfmt ", 16);
    putWavUint32(header + 16, isFloat ? 18 : 16);
    putWavUint16(header + 20, isFloat ? 3 : 1);
    putWavUint16(header + 22, static_cast<uint32_t>(channels));
    putWavUint32(header + 24, static_cast<uint32_t>(sampleRate));
    // The byte rate is multiplied in 64 bits before the division: 48000 Hz, 24 bits and 2 channels
    // give 288000. The block size below is 24 * 2 / 8 = 6.
    putWavUint32(header + 28, static_cast<uint32_t>(static_cast<int64_t>(sampleRate) * bitsPerSample * channels / 8));
    putWavUint16(header + 32, static_cast<uint32_t>(bitsPerSample * channels / 8));
    putWavUint16(header + 34, static_cast<uint32_t>(bitsPerSample));
    file->write(header, isFloat ? 38 : 36);
}

WavWriter::~WavWriter() {
    if (file == nullptr)
        return;
    // The end position stands for the file length, so it must be read before the seek. A 36-byte
    // header with an 8-byte chunk header and 4 data bytes ends at 48 and stores 40.
    const int64_t end = file->getPosition();
    uint8_t riffSize[4];
    putWavUint32(riffSize, static_cast<uint32_t>(std::max<int64_t>(end - 8, 0)));
    if (file->seek(4))
        file->write(riffSize, sizeof riffSize);
    delete file;
}

bool WavWriter::writeChunkHeader(const char* id, uint32_t size) {
    if (file == nullptr)
        return false;
    uint8_t header[8];
    std::memcpy(header, id, 4);
    putWavUint32(header + 4, size);
    return file->write(header, sizeof header);
}

// Uses the file unchecked: call it only after writeChunkHeader has succeeded, which proves the
// file is open.
void WavWriter::writePadByte() {
    const uint8_t pad = 0;
    file->write(&pad, 1);
}

// Two bytes a value always make an even chunk, so no pad byte is needed.
bool WavWriter::writeData16(const int16_t* data, int count) {
    const uint32_t bytes = wavChunkBytes(count, 2);
    if (!writeChunkHeader("data", bytes))
        return false;
    return bytes == 0 || (data != nullptr && file->write(data, bytes));
}

bool WavWriter::writeData24(const uint8_t* packed, int count) {
    const uint32_t bytes = wavChunkBytes(count, 3);
    if (!writeChunkHeader("data", bytes))
        return false;
    if (bytes > 0 && packed != nullptr)
        file->write(packed, bytes);
    // The pad byte is not counted in the chunk's size: 5 values store 15 and occupy 16 bytes.
    if ((bytes & 1u) != 0)
        writePadByte();
    return true;
}

bool WavWriter::writeFloatData24(const float* data, int count) {
    const uint32_t bytes = wavChunkBytes(count, 3);
    if (!writeChunkHeader("data", bytes))
        return false;
    // Converted a block at a time on the stack, the dither carried from block to block.
    constexpr int kBlock = 512;
    uint8_t packed[kBlock * 3];
    float previousRandom = 0.0f;
    bool written = data != nullptr || bytes == 0;
    // Derived from the held byte count, not from count, so the samples written agree with the size
    // already in the header. UINT32_MAX divides by 3 exactly, so no part of a value is left over.
    const int total = static_cast<int>(bytes / 3);
    // 1300 values go out as 512, 512 and 276; the first failed write ends the loop.
    for (int done = 0; written && done < total; done += kBlock) {
        const int n = std::min(kBlock, total - done);
        floatToInt24(packed, data + done, n, true, previousRandom);
        written = file->write(packed, static_cast<int64_t>(n) * 3);
    }
    if ((bytes & 1u) != 0)
        writePadByte();
    return written;
}

bool WavWriter::writeData32(const void* data, int count) {
    const uint32_t bytes = wavChunkBytes(count, 4);
    if (!writeChunkHeader("data", bytes))
        return false;
    return bytes == 0 || (data != nullptr && file->write(data, bytes));
}

bool WavWriter::writeAcidChunk(float tempo) {
    if (file == nullptr)
        return false;
    uint8_t chunk[32] = {};
    std::memcpy(chunk, "acid", 4);
    // The body size leaves out the 8 header bytes: 32 - 8 = 24. Offsets 12 to 23 keep the zeros of
    // the initializer.
    putWavUint32(chunk + 4, 24);
    putWavUint32(chunk + 8, 5);  // flags
    putWavUint16(chunk + 24, 4); // meter denominator
    putWavUint16(chunk + 26, 4); // meter numerator
    std::memcpy(chunk + 28, &tempo, 4);
    file->write(chunk, sizeof chunk);
    return true;
}

bool WavWriter::writeChunk(const char* id, const void* body, uint32_t size) {
    // The arguments are checked before the header goes out, so a refused call adds nothing to the
    // file. A null body is accepted with size 0.
    if (id == nullptr || (body == nullptr && size != 0) || !writeChunkHeader(id, size))
        return false;
    const bool written = size == 0 || file->write(body, size);
    if ((size & 1u) != 0)
        writePadByte();
    return written;
}

} // namespace Vantor::Q6Z
