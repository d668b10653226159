#pragma once
// Vantor::Q6Z::WavWriter: writes a WAV file through Q6File::open (so a host's replaced open
// function receives it): the RIFF/"fmt " header at construction (36 bytes for format 1, PCM;
// for 32 bits format 3, IEEE float, whose "fmt " chunk ends with an empty extension's size, 38
// bytes), then data chunks and an "acid" tempo chunk as the caller writes
// them. The destructor writes the RIFF size (file length minus 8) and closes the file.
//
// Threading: one thread; writing does file I/O (never on the audio thread).

#include "dsp/parts/util/Q6File.h"

#include <cstdint>

namespace Vantor::Q6Z {

class WavWriter {
public:
    WavWriter(const char* path, int sampleRate, int bitsPerSample, int channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    bool isOpen() const noexcept { return file != nullptr; }

    // Each writes a "data" chunk: false when the file is not open or the chunk header cannot
    // be written. A negative count writes an empty chunk.
    // `count` × 2 bytes; the result of writing them.
    bool writeData16(const int16_t* data, int count);
    // `count` × 3 packed bytes and a zero pad byte when `count` is odd; true once the chunk
    // header was written.
    bool writeData24(const uint8_t* packed, int count);
    // `count` floats converted to packed 24-bit with dither, and the pad byte when `count` is
    // odd; the result of writing the sample bytes.
    bool writeFloatData24(const float* data, int count);
    // `count` × 4 bytes as they are (32-bit floats).
    bool writeData32(const void* data, int count);
    // The 32-byte "acid" chunk with `tempo` in beats per minute; returns whether the file is open.
    bool writeAcidChunk(float tempo);
    // Any further chunk (a sampler "smpl" chunk, for one): the four-character `id`, `size`
    // bytes of `body` and the pad byte an odd size needs; false when the file is not open or a
    // write fails.
    bool writeChunk(const char* id, const void* body, uint32_t size);

private:
    bool writeChunkHeader(const char* id, uint32_t size);
    void writePadByte();

    Q6File* file = nullptr;
};

} // namespace Vantor::Q6Z
