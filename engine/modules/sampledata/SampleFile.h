#pragma once
// Reads the frames of one sample, described by its `SampleMetaData`, through an engine file
// system, as interleaved 32-bit floats: a FLAC stream (native or Ogg-FLAC, `FlacDecoder`), a
// ".dvkr" raw-frames file, or a WAV file (any other path) parsed by `WavReader`, whose header
// says where the frames lie and how they are stored (the description's format and bits are not
// used for it). Every reader of sample frames (memory decoding, preloaded heads, disk streaming,
// whole-sample providers) goes through here, so a sample sounds the same whichever way it
// plays. It also carries the import that turns a WAV file on disk into a sample of a content.
//
// The ".dvkr" format: no header; the frames interleaved, each sample bitsPerSample / 8 bytes,
// little-endian: format 1 signed integers of 8, 16, 24 or 32 bits, format 3 32-bit IEEE floats.
// When the metadata's mask is not 0, every stored sample is the plain sample XOR the mask's low
// bytes (lowest byte first). Integer samples read as value / (2^(bits-1) - 1).
//
// Float values are repaired as they are read (SampleValueRepair.h), raw and WAV alike:
// non-finite ones read as 0 and values beyond ±1 are clamped; `getRepairs` counts them.
// A WAV file that does not parse, or whose channel count differs from the description's, does
// not open (`openStream` false); the log names it and why, once per sample.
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
    bool isStreamOpen() const { return handle != nullptr || wavReader != nullptr; }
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

    // Float values repaired by the reads so far (SampleValueRepair.h), over every stream the
    // file opened.
    const SampleRepairCount& getRepairs() const noexcept { return repairs; }
    // True when the frames of `metaData` lie in a WAV file (neither ".dvkr" frames nor FLAC).
    static bool isWavSample(const SampleMetaData& metaData);

private:
    int64_t readRawFrames(float* buffer, int64_t frames);
    int64_t readWavFrames(float* buffer, int64_t frames);
    // Parses the open handle as a WAV file; false (and the handle released) when it cannot
    // give the frames the description states.
    bool openWav();

    SampleMetaData* metaData = nullptr;
    std::unique_ptr<FileSystem::Handle> handle;
    std::unique_ptr<FlacDecoder> decoder;
    // Open only for WAV samples; it owns the handle then (`handle` is null).
    std::unique_ptr<WavReader> wavReader;
    SampleRepairCount repairs;
};

} // namespace Dvk
