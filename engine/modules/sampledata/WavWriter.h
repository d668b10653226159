#pragma once
// Writes 16-bit integer PCM WAV files of one or two channels, with an optional forward loop
// (a "cue " chunk and a "smpl" chunk written after the sample data).
//
// The 44-byte header is written when the file is opened (with 0 frames) and rewritten with
// the final sizes by close() or the destructor. addLoop() appends its chunks after what has
// been written so far, so it belongs after the last frame.
//
// Threading: one writer is used by one thread at a time.

#include <cstdint>
#include <cstdio>

namespace Dvk {

class WavWriter {
public:
    // Fills the header; opens `path` when it is not null.
    WavWriter(const char* path, uint32_t sampleRate, uint16_t channels);
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Closes an open file first, then creates or truncates `path` and writes the header.
    // False when the file cannot be created.
    bool open(const char* path);
    bool isOpen() const { return file != nullptr; }
    // Rewrites the header with the final sizes and closes the file.
    void close();

    void setSampleRate(uint32_t rate);
    // Writes `frames` frames, one float array per channel. Each value becomes the nearest
    // 16-bit integer to value x 32767, held to -32768..32767 (NaN writes 0). Ignored while no
    // file is open.
    void writeFrames(const float* const* channelData, uint32_t frames);
    // Writes a cue chunk with one cue point at `start` and a sampler chunk with one forward
    // loop from `start` to `end`.
    void addLoop(int start, int end);

    uint32_t getFramesWritten() const { return framesWritten; }
    uint16_t getNumChannels() const { return channels; }
    uint16_t getBlockAlign() const { return blockAlign; }
    uint32_t getByteRate() const { return byteRate; }

private:
    void writeHeader();

    uint32_t riffSize = 36;
    uint16_t channels;
    uint32_t sampleRate;
    uint32_t byteRate;
    uint16_t blockAlign;
    uint32_t dataSize = 0;
    uint32_t framesWritten = 0;
    uint32_t extraChunkBytes = 0;
    std::FILE* file = nullptr;
};

} // namespace Dvk
