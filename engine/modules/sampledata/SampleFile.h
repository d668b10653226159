#pragma once
// Reads the frames of one sample, described by its `SampleMetaData`, through an engine file
// system, as interleaved 32-bit floats: a FLAC stream (native or Ogg-FLAC, `FlacDecoder`) or a
// ".dvkr" raw-frames file. It also carries the import that turns a WAV file on disk into a
// sample of a content.
//
// The ".dvkr" format: no header; the frames interleaved, each sample bitsPerSample / 8 bytes,
// little-endian: format 1 signed integers of 8, 16, 24 or 32 bits, format 3 32-bit IEEE floats.
// When the metadata's mask is not 0, every stored sample is the plain sample XOR the mask's low
// bytes (lowest byte first). Integer samples read as value / (2^(bits-1) - 1).
//
// Paths: the metadata's path is opened only in the file system given to `openStream`, and only
// when it stays inside it (`isContainedSamplePath`). Sizes: a metadata layout that cannot size a
// buffer (see `SampleMetaData::hasUsableLayout`, `rawBytesPerSample`) reads nothing, and a FLAC
// stream whose channel count differs from the metadata's is not decoded, so a read never
// writes more than frames x the metadata's channels floats.
//
// A sample file is unbound (no metadata), bound (metadata, no handle) or open (handle, plus a
// decoder for FLAC). Binding other metadata while open keeps the handle until the next
// `openStream` or `close`.
//
// Threading: no lock; one thread uses a sample file at a time (main, loader or streamer
// thread, never the audio thread). The import runs on the main thread (it may show an alert).

#include <cstdint>
#include <memory>
#include <string>

#include "engine/modules/sampledata/SampleValueRepair.h"
#include "engine/project/FileSystem.h"

namespace Dvk {

class FlacDecoder;
class SampleFileContent;
class SampleMetaData;
class WavReader;

class SampleFile {
public:
    SampleFile();
    explicit SampleFile(SampleMetaData* metaData);
    // open(content, path).
    SampleFile(const SampleFileContent* content, const std::string& path);
    virtual ~SampleFile();
    SampleFile(const SampleFile&) = delete;
    SampleFile& operator=(const SampleFile&) = delete;

    // A non-empty path binds the metadata of `SampleMetaData::getMetaDataForPath` (content,
    // path, create); an empty path unbinds and closes.
    void open(const SampleFileContent* content, const std::string& path);
    // Non-null binds (handle untouched); null unbinds and closes.
    void setMetaData(SampleMetaData* metaData);
    SampleMetaData* getMetaData() const { return metaData; }

    // Closes, then opens the bound sample's frames file in the file system. True when a handle
    // is open (a FLAC stream that does not decode leaves no decoder: reads give 0 frames).
    bool openStream(FileSystem* fileSystem);
    bool isStreamOpen() const { return handle != nullptr; }
    bool hasDecoder() const { return decoder != nullptr; }

    // Reads up to `frames` frames from the current position into `buffer` (frames x channels
    // floats); returns the frames read. Raw frames: the rest of the buffer is set to 0.0.
    int64_t readFrames(float* buffer, int64_t frames);
    // whence 0: from the first frame; 1: from the current frame. A target before the first
    // frame (or beyond what the file system can address) is refused: false, position kept.
    bool seek(int64_t frame, int whence);
    // Closes the decoder and the handle; the metadata stays bound.
    void close();

    // The import: writes the WAV file at `sourcePath` (a file on the local disk the user chose)
    // as folder + stem + ".dvkr" (masked with the content's key) and its metadata as
    // folder + stem + ".dvks" in the content, then binds the metadata. A sample imported before
    // is only loaded. False when nothing usable was written (missing or unreadable source, a
    // sample of another content, no file system, a frames file that could not be created or
    // was written short).
    bool openWithExpansionReference(SampleFileContent* content, const std::string& sourcePath,
                                    const std::string& folder, bool ignoreLoops, bool rescan);

    // A WAV reader over a file of a file system (none when the path is not contained, does not
    // open or is not a readable WAV file).
    static std::unique_ptr<WavReader> openWavReader(FileSystem& fileSystem, const std::string& path);
    // XORs `count` little-endian samples of `bytesPerSample` bytes with the mask's low bytes.
    static void maskSamples(uint8_t* bytes, size_t count, uint32_t bytesPerSample, uint32_t mask);
    // Draws a frame-mask seed (1..65535) with a non-zero derived word from the engine's one
    // process-wide pseudo-random state (EngineRandom.h): seed = bits 16-31 of its low 32 bits.
    static uint32_t drawMaskSeed();

    // Values of raw float frames that were not finite and read as 0 (SampleValueRepair.h).
    const SampleRepairCount& getRepairs() const noexcept { return repairs; }

private:
    int64_t readRawFrames(float* buffer, int64_t frames);

    SampleMetaData* metaData = nullptr;
    std::unique_ptr<FileSystem::Handle> handle;
    std::unique_ptr<FlacDecoder> decoder;
    SampleRepairCount repairs;
};

} // namespace Dvk
