#pragma once
// The engine's WAV parser: walks the chunks of a RIFF "WAVE" file, keeps its format, where
// its sample data begins, its sampler loops ("smpl") and cue points ("cue "), and reads frames
// as 32-bit floats.
//
// Every header value that sizes something is checked against the bytes the file really holds:
// the data size is cut to what follows the data chunk's header, loop and cue-point lists never
// grow past what the rest of the file could hold, and a file whose format cannot be read
// (no "fmt " chunk, zero channels) is refused like one without a "data" chunk. So a caller that
// sizes a buffer of getNumFrames() x getNumChannels() floats is bounded by the file's size.
//
// The format tag and the bits per sample are honoured together: integer PCM (tag 1) of 8, 16,
// 24 or 32 bits and IEEE float (tag 3) of 32 or 64 bits are read; an extensible format (tag
// 0xFFFE) is read by the tag of its sub-format. Anything else (float samples of 16 bits,
// compressed formats, odd sizes) is refused, and getProblem() says why. Float samples are
// repaired as they are read (SampleValueRepair.h): non-finite values read as 0, values beyond
// ±1 are clamped; getRepairs() counts what was changed.
//
// Threading: one reader is used by one thread at a time (loader, streamer or main thread).

#include "engine/modules/sampledata/SampleValueRepair.h"
#include "engine/modules/sampledata/WavReaderSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Dvk {

class WavReader {
public:
    using ChunkId = std::array<char, 4>;

    enum Format : uint16_t { IntegerPcm = 1, FloatPcm = 3, Extensible = 0xFFFE };

    struct FileHeader {
        ChunkId riff{{'R', 'I', 'F', 'F'}};
        uint32_t size = 4;
        ChunkId wave{{'W', 'A', 'V', 'E'}};
    };

    struct FormatChunk {
        ChunkId id{{'f', 'm', 't', ' '}};
        uint32_t size = 16;
        uint16_t format = IntegerPcm;
        uint16_t channels = 0; // set only by a format chunk
        uint32_t sampleRate = 0;
        uint32_t byteRate = 0;
        uint16_t blockAlign = 4;
        uint16_t bitsPerSample = 16;
        // The tag the samples are encoded by: `format`, or an extensible format's sub-format
        // (0 when its extension is missing).
        uint16_t encoding = IntegerPcm;
    };

    struct DataChunkHeader {
        ChunkId id{{'d', 'a', 't', 'a'}};
        uint32_t size = 0; // as declared by the file
    };

    struct SampleLoop {
        uint32_t cuePointId = 0;
        uint32_t type = 0; // 0 = forward
        uint32_t start = 0;
        uint32_t end = 0;
        uint32_t fraction = 0;
        uint32_t playCount = 0;
    };

    struct SamplerChunk {
        ChunkId id{{'s', 'm', 'p', 'l'}};
        uint32_t size = 36;
        uint32_t manufacturer = 0;
        uint32_t product = 0;
        uint32_t samplePeriod = 22;
        uint32_t unityNote = 0;
        uint32_t pitchFraction = 0;
        uint32_t smpteFormat = 0;
        uint32_t smpteOffset = 0;
        uint32_t numLoops = 0; // as declared; `loops` holds the ones the file really has
        uint32_t samplerDataSize = 0;
        std::vector<SampleLoop> loops;
    };

    struct CuePoint {
        uint32_t id = 0;
        uint32_t position = 0;
        ChunkId chunkId{{'d', 'a', 't', 'a'}};
        uint32_t chunkStart = 0;
        uint32_t blockStart = 0;
        uint32_t sampleOffset = 0;
    };

    struct CueChunk {
        ChunkId id{{'c', 'u', 'e', ' '}};
        uint32_t size = 4;
        uint32_t numCuePoints = 0; // as declared; `points` holds the ones the file really has
        std::vector<CuePoint> points;
    };

    // A reader holding nothing (isOpen() false).
    WavReader();
    // Opens a file of the host file system by path.
    explicit WavReader(const std::string& path);
    // Reads from any byte source (memory, a file system's handle); takes ownership.
    explicit WavReader(std::unique_ptr<WavReaderSource> source);
    ~WavReader();
    WavReader(const WavReader&) = delete;
    WavReader& operator=(const WavReader&) = delete;

    // Parses the file at path; afterwards the reader is usable when isOpen().
    void tryOpenFile(const std::string& path);
    // The same on a byte source (a null source leaves the reader closed).
    void tryOpenSource(std::unique_ptr<WavReaderSource> source);

    bool isOpen() const { return source != nullptr; }

    // Frames of sample data (0 when closed).
    uint32_t getNumFrames() const;
    // Positions the reader at a frame of the data (frames past the end read nothing).
    void seekToFrame(uint32_t frame);
    uint32_t getCurrentFrame() const;
    // Reads up to `frames` whole frames as stored (no further than the end of the data) into
    // a buffer of frames x getFrameBytes() bytes; returns the frames read.
    uint32_t readRawFrames(void* buffer, uint32_t frames);
    // Reads up to `frames` frames (no further than the end of the data) as interleaved floats
    // into a buffer of frames x getNumChannels() floats; returns the frames read. Integer PCM
    // of 8, 16, 24 and 32 bits and 64-bit float are converted; float samples are repaired
    // (non-finite to 0, beyond ±1 clamped, counted in getRepairs()).
    uint32_t readFrames(float* buffer, uint32_t frames);

    // Start and end frame of the first sampler loop of type 0 (forward).
    bool getFirstForwardLoop(int& start, int& end) const;
    // Sample offset of cue point `index`; 0 past the last cue point.
    int getCuePointOffset(size_t index) const;
    size_t getNumCuePoints() const { return cue.points.size(); }

    // The sampler chunk's pitch fraction as cents above the unity note: fraction x 100 / 2^32,
    // rounded down (0..99); 0 without a sampler chunk.
    int getFineTuneCents() const;

    int getNumChannels() const { return format.channels; }
    int getBitsPerSample() const { return format.bitsPerSample; }
    uint32_t getSampleRate() const { return format.sampleRate; }
    // The samples' encoding: the format tag (an extensible format's sub-format tag).
    uint16_t getFormatCode() const { return format.encoding; }
    // Why the last file could not be opened ("" when it was, or was not tried).
    const std::string& getProblem() const { return problem; }
    // Float sample values changed while reading (non-finite, beyond ±1) since the file opened.
    const SampleRepairCount& getRepairs() const { return repairs; }
    // Bytes of one stored frame: bits x channels / 8.
    uint32_t getFrameBytes() const;
    // File position of the first byte of sample data; 0 when no data chunk was found.
    uint64_t getDataOffset() const { return dataOffset; }
    // Bytes of sample data the file holds: the declared size cut to the end of the file.
    uint64_t getDataBytes() const { return dataBytes; }

    bool hasSamplerChunk() const { return samplerFound; }
    bool hasCueChunk() const { return cueFound; }
    const FileHeader& getFileHeader() const { return header; }
    const FormatChunk& getFormatChunk() const { return format; }
    const DataChunkHeader& getDataChunkHeader() const { return data; }
    const SamplerChunk& getSamplerChunk() const { return sampler; }
    const CueChunk& getCueChunk() const { return cue; }

private:
    void reset();
    void walkChunks();
    bool readFormatChunk();
    bool readSamplerChunk();
    bool readCueChunk();
    // "" when the format can be read, else why not.
    std::string formatProblem() const;
    uint32_t readDoubleFrames(float* buffer, uint32_t frames);
    uint64_t bytesLeft() const;

    std::unique_ptr<WavReaderSource> source;
    uint64_t dataOffset = 0;
    uint64_t dataBytes = 0;
    FileHeader header;
    FormatChunk format;
    DataChunkHeader data;
    SamplerChunk sampler;
    CueChunk cue;
    bool formatFound = false;
    bool samplerFound = false;
    bool cueFound = false;
    std::string problem;
    SampleRepairCount repairs;
};

} // namespace Dvk
