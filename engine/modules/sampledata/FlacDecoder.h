#pragma once
// Decodes a FLAC stream (native "fLaC" or Ogg-FLAC "OggS", chosen by the stream's first bytes)
// read through an engine file-system handle, into interleaved 32-bit floats.
//
// Integer samples of b bits are scaled by 1 / 2^(b-1), so full scale maps to [-1, 1). The
// handle is not owned; it must stay open while the decoder is open, and its position is the
// decoder's. The stream may begin anywhere in the handle: the position at `open` is its start.
//
// A stream is refused unless its STREAMINFO gives 1..8 channels, 4..32 bits per sample, a
// sample rate above 0 and a maximum block size the decoder can buffer; a frame that disagrees
// with the STREAMINFO (channel count, block size) ends decoding.
//
// Threading: one decoder is used by one thread at a time (main thread, loader or streamer
// thread); never on the audio thread (it allocates when it opens and reads files).

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/project/FileSystem.h"

namespace Dvk {

class FlacDecoder {
public:
    struct StreamInfo {
        uint32_t sampleRate = 0;
        uint32_t channels = 0;
        uint32_t bitsPerSample = 0;
        uint64_t totalFrames = 0; // 0 when the stream does not say
    };

    FlacDecoder();
    ~FlacDecoder();
    FlacDecoder(const FlacDecoder&) = delete;
    FlacDecoder& operator=(const FlacDecoder&) = delete;

    // Opens the stream that begins at the handle's position; false (closed) when it is neither
    // native FLAC nor Ogg-FLAC or its stream information is refused.
    bool open(FileSystem::Handle& handle);
    void close();
    bool isOpen() const;

    const StreamInfo& getInfo() const { return info; }

    // Reads up to `frames` frames into `output` (frames x channels floats); returns the frames
    // read (fewer at the end of the stream or after a damaged frame).
    uint64_t readFrames(float* output, uint64_t frames);
    // Moves to a frame; a frame at or past the known end leaves the decoder at the end (reads
    // return 0). False when the stream cannot seek there (the position is then kept when it can
    // be restored, else the decoder is at the end).
    bool seekToFrame(uint64_t frame);
    uint64_t getCurrentFrame() const { return currentFrame; }

    // True when the stream of the handle begins with "fLaC" or "OggS" (the position is kept).
    static bool looksLikeFlac(FileSystem::Handle& handle);

private:
    struct Impl;
    struct SpareDecoder;
    bool refill();
    bool seekInternal(uint64_t frame);

    std::unique_ptr<Impl> impl;
    // The libFLAC decoder of the last closed stream, finished and kept for the next open.
    std::unique_ptr<SpareDecoder> spare;
    StreamInfo info;
    uint64_t currentFrame = 0;
};

} // namespace Dvk
