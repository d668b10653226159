#pragma once
// Vantor::Q6Z::SampleFile: reads one audio file (WAV, Wave64, AIFF, AIFF-C, Core Audio Format)
// into a Sample: format, sound data (as 16-bit integers or 32-bit floats), root key and tuning,
// loops, markers, tempo, slices and the library's private chunk. SampleFileReadDataLater reads
// the same headers but only records where the sound data lies, for callers that read it
// themselves.
//
// Every field read from a chunk is checked against the chunk's size: a chunk too short for what
// it should carry is ignored (or, for the format chunks, fails the load), so damaged files give
// an error text or a partial sample, never a read outside the file.
//
// Threading: one load at a time, on a non-real-time thread.

#include "dsp/parts/content/ChunkParser.h"
#include "dsp/parts/content/Sample.h"

namespace Vantor::Q6Z {

class SampleFile : public ChunkParser {
public:
    ~SampleFile() override;

    // Parses `file` into `sample`; true when the sample has sound data, frames, a bit depth and
    // channels. 32- and 64-bit data needs `allowFloat`; `maxSeconds` > 0 cuts longer files.
    bool load(Sample* sample, Q6File* file, int memoryLimitMegabytes, int size, bool allowFloat, float maxSeconds);

    bool handleChunk(int container, int id, int size, int position) override;
    // Reads `size` bytes of sound data at the current position.
    virtual bool readData(int size);

protected:
    // Bytes of one sample value and the byte-order flags of the data about to be read; false
    // (with the text) when the format is unknown or not allowed.
    bool prepareData(int size, bool& swap);

    Sample* sample = nullptr;
    uint8_t* markChunk = nullptr; // owned
    int markChunkSize = 0;
    int16_t loopStartMarker = 0;
    int16_t loopEndMarker = 0;
    float beats = 0.0f;
    bool allowFloat = false;
    float maxSeconds = 0.0f;

private:
    bool readFormat(const uint8_t* chunk, int size);
    bool readCommon(const uint8_t* chunk, int size, bool compressed);
    bool readDescription(const uint8_t* chunk, int size);
    void readSampler(const uint8_t* chunk, int size);
    void readTempo(const uint8_t* chunk, int size);
    void readInstrument(const uint8_t* chunk, int size);
    void readBeats(const uint8_t* chunk, int size);
    void readTransients(const uint8_t* chunk, int size);
    void readCafInstrument(const uint8_t* chunk, int size);
    void readCafMarkers(const uint8_t* chunk, int size);
    void readPrivateChunk(const uint8_t* chunk, int size);
    void applyMarkers();
    void finishSlices();
    void freeMarkChunk() noexcept;

    // The layout of the sound data as it was read: format chunks after the data do not change
    // how it is interpreted.
    int readChannels = 0;
    int readFrames = 0;
    int8_t readBits = 0;
};

class SampleFileReadDataLater : public SampleFile {
public:
    // Records where the data lies instead of reading it.
    bool readData(int size) override;

    int dataPosition = 0;
    int dataSize = 0;
    // 24-bit data: whether it is big-endian; other widths: whether it needs swapping.
    bool dataSwap = false;
};

} // namespace Vantor::Q6Z
