/*
 * Reads a sample's stored frames as interleaved floats and imports WAV files into a content as a
 * ".dvkr" frames file plus metadata. Metadata is bound first, `openStream` then picks the WAV
 * reader, the FLAC decoder or the bare handle, and `readFrames` and `seek` follow that choice. For
 * WAV the reader takes over the file handle; for FLAC and raw frames the handle stays in the
 * object. The import masks the samples it writes with an XOR word that the raw read applies again
 * to undo it.
 */
#include "engine/modules/sampledata/SampleFile.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <vector>

#include "dsp/core/kernels/EngineRandom.h"
#include "engine/modules/sampledata/FlacDecoder.h"
#include "engine/project/SampleFileContent.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampledata/WavReader.h"
#include "engine/modules/sampledata/WavReaderSource.h"
#include "framework/core/LogLines.h"
#include "framework/core/Alerts.h"

namespace Dvk {

namespace {

constexpr int kReadFlags = kOpenBinary | kOpenReadToo | kOpenWholeFile;              // 19: "rb"
constexpr int kWriteFlags = kOpenBinary | kOpenReadToo | kOpenCreate;                // 11: "w+b"
constexpr uint32_t kImportBlockFrames = 512;

float toFloat(uint32_t bits) {
    float f = 0.0f;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

} // namespace

SampleFile::SampleFile() = default;

// Binds the metadata only; reads give 0 frames until `openStream` has succeeded.
SampleFile::SampleFile(SampleMetaData* boundMetaData) : metaData(boundMetaData) {}

SampleFile::SampleFile(const SampleFileContent* content, const std::string& path) {
    open(content, path);
}

SampleFile::~SampleFile() {
    close();
}

// A non-empty path only looks up the metadata. A stream that is already open is not touched, so
// `openStream` has to follow before the next read, or the old stream would be read with the new
// description.
void SampleFile::open(const SampleFileContent* content, const std::string& path) {
    if (path.empty()) {
        metaData = nullptr;
        close();
        return;
    }
    metaData = SampleMetaData::getMetaDataForPath(content, path, true);
}

void SampleFile::setMetaData(SampleMetaData* newMetaData) {
    if (newMetaData == nullptr) {
        metaData = nullptr;
        close();
        return;
    }
    metaData = newMetaData;
}

// Closes first, so a failed reopening leaves no earlier stream behind and a successful one starts
// from a new handle.
bool SampleFile::openStream(FileSystem* fileSystem) {
    close();
    if (fileSystem == nullptr || metaData == nullptr || metaData->path.empty() ||
        !isContainedSamplePath(metaData->path))
        return false;
    handle = fileSystem->openHandle(metaData->path, kReadFlags);
    if (!handle)
        return false;
    if (metaData->format == SampleMetaData::kFormatFlac) {
        decoder = std::make_unique<FlacDecoder>();
        // The channel counts must agree because buffers are laid out by the metadata's count. On a
        // mismatch or a failed open only the decoder is dropped: the call still returns true, but
        // `readFrames` then gives 0 and `seek` false.
        if (!decoder->open(*handle) || decoder->getInfo().channels != metaData->channels)
            decoder.reset();
    } else if (isWavSample(*metaData)) {
        return openWav();
    }
    return true;
}

// Anything that is neither an expansion reference nor FLAC counts as WAV; what remains is read as
// raw frames through the handle.
bool SampleFile::isWavSample(const SampleMetaData& meta) {
    return !meta.isExpansionReference() && meta.format != SampleMetaData::kFormatFlac;
}

// The handle moves into the reader here, so `handle` is null afterwards. When the reader is
// rejected it is destroyed on return and takes the file with it, which leaves nothing open and
// makes later reads return 0.
bool SampleFile::openWav() {
    auto reader = std::make_unique<WavReader>(std::make_unique<WavHandleSource>(std::move(handle)));
    std::string problem;
    if (!reader->isOpen())
        problem = "not read as a sample: " +
                  (reader->getProblem().empty() ? std::string("not a readable WAV file") : reader->getProblem()) +
                  "; silence is used";
    else if (static_cast<uint32_t>(reader->getNumChannels()) != metaData->channels)
        problem = fmt::format("holds {} channel(s) where its description states {}; silence is used",
                              reader->getNumChannels(), metaData->channels);
    if (problem.empty()) {
        wavReader = std::move(reader);
        return true;
    }
    // Every note of a streamed sample opens it again: the reason is told once per sample.
    if (!metaData->framesProblemTold) {
        metaData->framesProblemTold = true;
        Halvern::logProblem(metaData->path, problem);
    }
    return false;
}

void SampleFile::close() {
    // The decoder was opened on `*handle`, so it has to go before the handle does.
    decoder.reset();
    wavReader.reset();
    handle.reset();
}

// Returns the frames obtained, which may be fewer than asked for. The early returns of 0 leave the
// buffer untouched, while the WAV and raw paths zero whatever they could not fill.
int64_t SampleFile::readFrames(float* buffer, int64_t frames) {
    if (metaData == nullptr || buffer == nullptr || frames <= 0)
        return 0;
    // Tested before the handle, because an open WAV stream has given its handle away and would
    // look closed below.
    if (wavReader)
        return readWavFrames(buffer, frames);
    if (!handle)
        return 0;
    if (metaData->format == SampleMetaData::kFormatFlac)
        return decoder ? static_cast<int64_t>(decoder->readFrames(buffer, static_cast<uint64_t>(frames))) : 0;
    return readRawFrames(buffer, frames);
}

int64_t SampleFile::readWavFrames(float* buffer, int64_t frames) {
    // The reader repairs float values as it converts them; its counts run from its opening.
    const SampleRepairCount before = wavReader->getRepairs();
    // The reader counts in 32 bits; a longer request is cut here and its remainder zeroed below.
    const auto n = static_cast<uint32_t>(std::min<int64_t>(frames, std::numeric_limits<uint32_t>::max()));
    const uint32_t got = wavReader->readFrames(buffer, n);
    const SampleRepairCount& after = wavReader->getRepairs();
    // Only the difference belongs to this read: a reader count going from 3 to 5 adds 2 to the
    // total kept here.
    repairs.nonFinite += after.nonFinite - before.nonFinite;
    repairs.clamped += after.clamped - before.clamped;
    const size_t channels = metaData->channels;
    // With 300 of 512 stereo frames read, values 600 to 1023 are zeroed.
    std::fill(buffer + static_cast<size_t>(got) * channels, buffer + static_cast<size_t>(frames) * channels, 0.0f);
    return got;
}

int64_t SampleFile::readRawFrames(float* buffer, int64_t frames) {
    const uint32_t bytesPerSample = metaData->rawBytesPerSample();
    if (!metaData->hasUsableLayout() || bytesPerSample == 0)
        return 0;
    const uint32_t channels = metaData->channels;
    const size_t bytesPerFrame = static_cast<size_t>(channels) * bytesPerSample;
    // Stored samples are never wider than the floats they become: read them into the start of
    // the buffer and widen from the last sample to the first.
    auto* bytes = reinterpret_cast<uint8_t*>(buffer);
    // One item is a whole frame, so `got` counts frames and a partial frame at the end of the file
    // is not counted.
    const size_t got = handle->read(bytes, bytesPerFrame, static_cast<size_t>(frames));
    const size_t count = got * channels;
    const uint32_t mask = metaData->getScrambleMask();

    if (metaData->format == SampleMetaData::kFormatPcm) {
        // Going upwards would destroy unread input: with 16-bit samples, float 1 covers bytes 4 to
        // 7, where samples 2 and 3 are still stored.
        for (size_t i = count; i-- > 0;) {
            const uint8_t* s = bytes + i * bytesPerSample;
            float value = 0.0f;
            switch (bytesPerSample) {
            case 1:
                // The mask is removed before the byte is taken as signed. The scale maps 127 to
                // about 1 and -128 to about -1.008.
                value = static_cast<float>(static_cast<int8_t>(s[0] ^ static_cast<uint8_t>(mask))) * (1.0f / 127.0f);
                break;
            case 2: {
                const uint16_t word = static_cast<uint16_t>((s[0] | (s[1] << 8)) ^ (mask & 0xFFFFu));
                value = static_cast<float>(static_cast<int16_t>(word)) * (1.0f / 32767.0f);
                break;
            }
            case 3: {
                uint32_t word = (static_cast<uint32_t>(s[0]) | (static_cast<uint32_t>(s[1]) << 8) |
                                 (static_cast<uint32_t>(s[2]) << 16)) ^
                                (mask & 0xFFFFFFu);
                // Shifting up and back down copies bit 23 into the top byte: 0xFFFFFF becomes
                // 0xFFFFFF00, then -1.
                const int32_t signedWord = static_cast<int32_t>(word << 8) >> 8;
                value = static_cast<float>(static_cast<double>(signedWord) * static_cast<double>(1.0f / 8388607.0f));
                break;
            }
            default: {
                // 32-bit integer samples (a 32-bit integer WAV file imported as format 1) are
                // converted too; read as floats they would be noise.
                uint32_t word = 0;
                std::memcpy(&word, s, 4);
                word ^= mask;
                value = static_cast<float>(static_cast<double>(static_cast<int32_t>(word)) / 2147483647.0);
                break;
            }
            }
            buffer[i] = value;
        }
    } else if (mask != 0) { // 32-bit floats
        // With a zero mask the floats already lie in place. Unmasking keeps each value in its own
        // four bytes, so the direction does not matter here.
        for (size_t i = 0; i < count; ++i) {
            uint32_t word = 0;
            std::memcpy(&word, bytes + i * 4, 4);
            buffer[i] = toFloat(word ^ mask);
        }
    }
    // Float frames are repaired as a WAV file's float samples are: full scale is ±1 here too
    // (the import copies them from WAV files, whose peak it takes from the clamped values), so a
    // damaged or hostile file cannot play louder than any other sample.
    if (metaData->format != SampleMetaData::kFormatPcm)
        repairSampleValues(buffer, count, true, repairs);
    std::fill(buffer + count, buffer + static_cast<size_t>(frames) * channels, 0.0f);
    return static_cast<int64_t>(got);
}

// `whence` 0 counts from the first frame and 1 from the current position; `frame` may be negative
// in the second case. A target before frame 0 returns false without moving.
bool SampleFile::seek(int64_t frame, int whence) {
    if (metaData == nullptr)
        return false;
    if (wavReader) {
        if (whence < 0 || whence > 1)
            return false;
        const int64_t target = whence == 1 ? static_cast<int64_t>(wavReader->getCurrentFrame()) + frame : frame;
        // The reader takes a 32-bit frame number, so a larger target is refused instead of
        // wrapping.
        if (target < 0 || target > std::numeric_limits<uint32_t>::max())
            return false;
        wavReader->seekToFrame(static_cast<uint32_t>(target));
        return true;
    }
    if (!handle)
        return false;
    if (decoder) {
        const int64_t target = whence == 1 ? static_cast<int64_t>(decoder->getCurrentFrame()) + frame : frame;
        if (target < 0)
            return false;
        return decoder->seekToFrame(static_cast<uint64_t>(target));
    }
    if (metaData->format == SampleMetaData::kFormatFlac)
        return false; // a FLAC file without a decoder has no frames to move to
    const uint32_t bytesPerSample = metaData->rawBytesPerSample();
    if (!metaData->hasUsableLayout() || bytesPerSample == 0)
        return false;
    // Raw frames are addressed in bytes: frame 100 of a 16-bit stereo sample lies at 100 x 2 x 2 =
    // 400.
    const int64_t offset = frame * static_cast<int64_t>(metaData->channels) * bytesPerSample;
    // `tell` gives bytes as well, so it adds directly to the offset; a negative result is treated
    // as a failure.
    const int64_t base = whence == 1 ? handle->tell() : 0;
    if (base < 0 || whence < 0 || whence > 1)
        return false;
    const int64_t target = base + offset;
    // The handle seeks with a 32-bit signed offset, which for 16-bit stereo ends at frame
    // 536870911.
    if (target < 0 || target > INT32_MAX)
        return false;
    return handle->seek(static_cast<int32_t>(target), 0);
}

// --- import ---

void SampleFile::maskSamples(uint8_t* bytes, size_t count, uint32_t bytesPerSample, uint32_t mask) {
    if (mask == 0 || bytesPerSample == 0 || bytesPerSample > 4)
        return;
    // The lowest mask byte goes to the first byte of each sample, matching the low-byte-first
    // reading in `readRawFrames`. Mask 0x1234 on 16-bit samples changes the first byte by 0x34 and
    // the second by 0x12; a second pass restores them.
    for (size_t i = 0; i < count; ++i)
        for (uint32_t k = 0; k < bytesPerSample; ++k)
            bytes[i * bytesPerSample + k] ^= static_cast<uint8_t>(mask >> (8 * k));
}

// Draws until both the seed and its derived word are non-zero, as a zero pair is what the import
// stores for unmasked samples.
uint32_t SampleFile::drawMaskSeed() {
    for (;;) {
        const uint32_t seed = Halvern::Dsp::nextRandom16();
        if (seed != 0 && SampleMetaData::deriveScrambleWord(seed) != 0)
            return seed;
    }
}

// Returns null for a path outside the content, a file that does not open and a file that is not
// readable as WAV; only the last is logged. The returned reader owns the file handle.
std::unique_ptr<WavReader> SampleFile::openWavReader(FileSystem& fileSystem, const std::string& path) {
    if (!isContainedSamplePath(path))
        return nullptr;
    std::unique_ptr<FileSystem::Handle> fileHandle = fileSystem.openHandle(path, kReadFlags);
    if (!fileHandle)
        return nullptr;
    auto reader = std::make_unique<WavReader>(std::make_unique<WavHandleSource>(std::move(fileHandle)));
    if (!reader->isOpen()) {
        // The file is there but cannot be read as samples: say why.
        if (!reader->getProblem().empty())
            Halvern::logProblem(path, "not read as a sample: " + reader->getProblem());
        return nullptr;
    }
    return reader;
}

// Binds this object to the sample of `folder` named after the source file, importing it when the
// content has no metadata file for it yet. The names are joined by plain concatenation, so
// `folder` needs its own trailing separator. An already imported sample succeeds even if the
// source file is gone.
bool SampleFile::openWithExpansionReference(SampleFileContent* content, const std::string& sourcePath,
                                            const std::string& folder, bool ignoreLoops, bool rescan) {
    if (content == nullptr)
        return false;
    const std::string stem = pathStem(sourcePath);
    SampleMetaDataRegistry& registry = SampleMetaDataRegistry::getInstance();

    // Imported before: only load the metadata. When another object already holds the key, that
    // one is used and the new one dropped.
    const std::string metaPath = folder + stem + ".dvks";
    if (content->holdsFile(metaPath)) {
        auto* loaded = new SampleMetaData(content);
        loaded->loadFromExpansion(content, metaPath);
        SampleMetaData* registered = registry.find(content->registryKey(content->resolvePath(metaPath)));
        if (registered != nullptr && registered != loaded) {
            delete loaded;
            loaded = registered;
        } else {
            registry.adopt(loaded);
        }
        setMetaData(loaded);
        return true;
    }

    // The message for a missing source ("Wav file doesn't exist at " + path) is not shown: the
    // caller (a drop of a file that vanished) has nothing to tell the user beyond the failure.
    std::error_code error;
    // The overload with an error code does not throw; a failed lookup counts as a missing file.
    if (!std::filesystem::exists(sourcePath, error))
        return false;
    WavReader reader(sourcePath);
    if (!reader.isOpen())
        return false;
    SampleMetaData* imported = SampleMetaData::getMetaDataForWavFile(content, sourcePath, ignoreLoops, &reader);
    setMetaData(imported);
    if (imported == nullptr)
        return false;
    // Stops before the path is changed or a file is written, so the other content's entry keeps
    // pointing at its own frames.
    if (imported->expansionName != content->getContentName()) {
        Halvern::messageBox("Error", "File already used in another expansion", 1, false);
        return false;
    }
    const std::string framesPath = folder + stem + ".dvkr";
    imported->setPath(framesPath, content->registryKey(framesPath));
    FileSystem* fs = content->getContentFileSystem();
    if (fs == nullptr || !isContainedSamplePath(framesPath))
        return false;
    // Only sample sizes the raw reader can read back are imported.
    const uint32_t bytesPerSample = imported->rawBytesPerSample();
    if (bytesPerSample == 0 || !imported->hasUsableLayout())
        return false;

    // The layout and path checks come before this first write, so a refused sample leaves no
    // folder or empty frames file.
    fs->createFolder(folder);
    // The write mode empties an existing file, so frames left without metadata are replaced, not
    // appended to.
    handle = fs->openHandle(framesPath, kWriteFlags);
    if (!handle)
        return false; // no frames file: the metadata is not saved either

    // Stays 0, meaning unmasked, when the expansion word is 0. Otherwise words 0x1200 and 0x0034
    // would give mask 0x1234. The frames read back correctly only if `getScrambleMask` yields this
    // same value from the saved metadata.
    uint32_t mask = 0;
    if (imported->expansionWord != 0) {
        imported->scrambleSeed = drawMaskSeed();
        imported->scrambleWord = SampleMetaData::deriveScrambleWord(imported->scrambleSeed);
        mask = imported->scrambleWord ^ imported->expansionWord;
    } else {
        imported->scrambleSeed = imported->scrambleWord = 0;
    }
    imported->modified = true;

    const uint32_t channels = imported->channels;
    std::vector<uint8_t> block(static_cast<size_t>(channels) * bytesPerSample * kImportBlockFrames, 0);
    // The reader was also handed to the metadata lookup, so its position is set explicitly before
    // copying.
    reader.seekToFrame(0);
    bool complete = true;
    // 1300 frames are copied in blocks of 512, 512 and 276.
    for (int64_t left = imported->frames; left > 0 && complete;) {
        const uint32_t n = static_cast<uint32_t>(std::min<int64_t>(kImportBlockFrames, left));
        const uint32_t got = reader.readRawFrames(block.data(), n);
        const size_t samples = static_cast<size_t>(n) * channels;
        // A short read fails the whole import, since the metadata would otherwise state more
        // frames than the file holds.
        if (got != n) {
            complete = false;
            break;
        }
        // Flipping the top bit moves the midpoint: 128 becomes 0, 255 becomes 127 and 0 becomes
        // -128.
        if (bytesPerSample == 1) // WAV stores 8-bit samples unsigned, ".dvkr" signed
            for (size_t i = 0; i < samples; ++i)
                block[i] ^= 0x80u;
        maskSamples(block.data(), samples, bytesPerSample, mask);
        // A short write, as on a full disk, ends the loop and fails the import too.
        complete = handle->write(block.data(), bytesPerSample, samples) == samples;
        left -= n;
    }
    // The frames file is closed before it is removed or described by saved metadata. The metadata
    // stays bound, but reading needs `openStream` first.
    close();
    if (!complete) {
        fs->remove(framesPath);
        return false;
    }
    // Saved last, because a metadata file in the content makes the next call skip the import and
    // rely on the frames being there.
    const bool result = imported->saveToExpansion(fs);
    if (rescan && result)
        content->rescanContent();
    return result;
}

} // namespace Dvk
