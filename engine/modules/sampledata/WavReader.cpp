/*
 * Parses a RIFF/WAVE source into chunk records, then decodes its sample data to floats. Opening
 * resets the reader, walks the chunks and keeps the source only when a format chunk, a data chunk
 * and a readable encoding were found. The source's own position serves as the play cursor: frame
 * numbers are derived from it and `dataOffset`, so there is no second counter to keep in step.
 * Frame reads need a successful open and give 0 without one. Repairs of float samples add up in
 * one counter until the next open resets it.
 */
#include "engine/modules/sampledata/WavReader.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Dvk {

namespace {

// Six 32-bit fields per loop in the file; the size is used to bound how many loops are allocated.
constexpr uint32_t kLoopBytes = 24;
constexpr uint32_t kCuePointBytes = 24;
constexpr double kTwoPowMinus31 = 1.0 / 2147483648.0;

// Stored 32- and 64-bit samples are copied straight into host values.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are read on a little-endian host");

// Little-endian field readers; false when the source ran out.
bool wavReaderReadU32(WavReaderSource& s, uint32_t& out) {
    uint8_t b[4];
    if (s.read(b, 4) != 4)
        return false;
    // The lowest byte comes first: 44 AC 00 00 (hex) gives 172 x 256 + 68 = 44100. After a short
    // read `out` keeps its old value.
    out = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    return true;
}

bool readU16(WavReaderSource& s, uint16_t& out) {
    uint8_t b[2];
    if (s.read(b, 2) != 2)
        return false;
    out = static_cast<uint16_t>(b[0] | b[1] << 8);
    return true;
}

bool readId(WavReaderSource& s, WavReader::ChunkId& out) {
    return s.read(out.data(), 4) == 4;
}

bool isId(const WavReader::ChunkId& id, const char* text) {
    return std::memcmp(id.data(), text, 4) == 0;
}

// Converts `count` stored samples at the front of `buffer` to floats in place. Walks from the
// last value backwards: every float is at least as wide as the bytes it comes from, so a
// value is never overwritten before it was converted.
void convertIntegerPcm(float* buffer, size_t count, int bits) {
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(buffer);
    switch (bits) {
    case 8:
        // 8-bit samples are unsigned with silence at 128: 128 gives 0, 255 gives about 1.0 and 0
        // gives about -1.008.
        for (size_t i = count; i-- > 0;)
            buffer[i] = static_cast<float>(int(bytes[i]) - 128) * 0.007874016f;
        break;
    case 16:
        for (size_t i = count; i-- > 0;) {
            const uint8_t* p = bytes + 2 * i;
            const int16_t v = static_cast<int16_t>(uint16_t(p[0] | p[1] << 8));
            buffer[i] = static_cast<float>(v) * 3.0518509e-5f;
        }
        break;
    case 24:
        for (size_t i = count; i-- > 0;) {
            const uint8_t* p = bytes + 3 * i;
            // The three bytes go to the top of a 32-bit word so that the sample's sign bit becomes
            // the word's sign bit. Bytes 00 00 40 give 0x40000000, which scales to about 0.5.
            const int32_t v = static_cast<int32_t>(uint32_t(p[2]) << 24 | uint32_t(p[1]) << 16 |
                                                   uint32_t(p[0]) << 8);
            buffer[i] = static_cast<float>((static_cast<double>(v) + 0.5) * kTwoPowMinus31);
        }
        break;
    case 32:
        // 32-bit integer PCM: full scale 2^31 maps to 1.0, the same scale as 24-bit samples
        // placed in the top bytes, so a 24-bit file widened to 32 bits reads the same.
        for (size_t i = 0; i < count; ++i) {
            // Source and float are both 4 bytes wide, so value i overwrites just its own bytes and
            // a forward walk is fine here. The copy through `v` avoids reading the float buffer as
            // integers.
            int32_t v;
            std::memcpy(&v, bytes + 4 * i, 4);
            buffer[i] = static_cast<float>(static_cast<double>(v) * kTwoPowMinus31);
        }
        break;
    default:
        break; // other sizes stay as read
    }
}

} // namespace

WavReader::WavReader() = default;

WavReader::WavReader(const std::string& path) {
    tryOpenFile(path);
}

WavReader::WavReader(std::unique_ptr<WavReaderSource> source) {
    tryOpenSource(std::move(source));
}

WavReader::~WavReader() = default;

// Returns to the state before any open, so that chunks, loops or repair counts of an earlier file
// cannot show through when the next one lacks them.
void WavReader::reset() {
    source.reset();
    dataOffset = 0;
    dataBytes = 0;
    header = FileHeader();
    format = FormatChunk();
    data = DataChunkHeader();
    sampler = SamplerChunk();
    cue = CueChunk();
    formatFound = samplerFound = cueFound = false;
    problem.clear();
    repairs = SampleRepairCount();
}

void WavReader::tryOpenFile(const std::string& path) {
    auto file = std::make_unique<WavFileSource>(path);
    if (!file->isOpen()) {
        // Whatever was open before is dropped too. The problem text stays empty in this case,
        // since no content was examined.
        reset();
        return;
    }
    tryOpenSource(std::move(file));
}

// Takes ownership of the source. A null source just leaves the reader reset.
void WavReader::tryOpenSource(std::unique_ptr<WavReaderSource> newSource) {
    reset();
    source = std::move(newSource);
    if (!source)
        return;
    source->seek(0);
    if (readId(*source, header.riff) && wavReaderReadU32(*source, header.size) &&
        readId(*source, header.wave) && isId(header.riff, "RIFF") && isId(header.wave, "WAVE"))
        walkChunks();

    // The order matters: `formatProblem` judges fields that mean something only once a format
    // chunk was read. A bad RIFF header skips the walk and so ends in the first message. Offset 0
    // can stand for "no data chunk" because sample data lies behind at least the 12-byte file
    // header.
    problem = !formatFound       ? std::string("not a WAV file with a format chunk")
              : dataOffset == 0 ? std::string("no data chunk")
                                : formatProblem();
    if (problem.empty()) {
        // The walk ended somewhere behind the data, so go back to frame 0 for the first read.
        source->seek(dataOffset);
        return;
    }
    // Without a source the frame functions return 0, while the problem text and the parsed chunk
    // fields stay readable.
    source.reset();
}

uint64_t WavReader::bytesLeft() const {
    const uint64_t size = source->size();
    const uint64_t at = source->tell();
    // Guards the unsigned subtraction: a position at or past the end gives 0 instead of a huge
    // count.
    return at < size ? size - at : 0;
}

// Visits chunks in file order and accepts them in any order, since the format is judged after the
// walk. The end is taken from the source's size, not from the size in the RIFF header.
void WavReader::walkChunks() {
    WavReaderSource& s = *source;
    const uint64_t end = s.size();
    for (;;) {
        const uint64_t chunkStart = s.tell();
        if (chunkStart >= end)
            return;
        ChunkId id;
        if (!readId(s, id))
            return;
        uint32_t size = 0;
        bool ok = true;
        if (isId(id, "fmt ")) {
            // The chunk readers read the id themselves, so step back over the one just read.
            s.seek(chunkStart);
            ok = readFormatChunk();
            size = format.size;
        } else if (isId(id, "data")) {
            s.seek(chunkStart);
            ok = readId(s, data.id) && wavReaderReadU32(s, data.size);
            if (ok) {
                dataOffset = s.tell();
                // A declared size larger than the file is cut to what is there: 1000 declared with
                // 600 bytes left gives 600. If there are several data chunks, the last one read
                // wins.
                dataBytes = std::min<uint64_t>(data.size, bytesLeft());
            }
            size = data.size;
        } else if (isId(id, "smpl")) {
            s.seek(chunkStart);
            ok = readSamplerChunk();
            size = sampler.size;
        } else if (isId(id, "cue ")) {
            s.seek(chunkStart);
            ok = readCueChunk();
            size = cue.size;
        } else {
            ok = wavReaderReadU32(s, size);
        }
        // Ends the walk but keeps what was found so far, so a file cut off inside a late sampler
        // chunk can still open and play.
        if (!ok)
            return;
        // Chunks are padded to an even size. Positions are 64-bit, so no size wraps around.
        const uint64_t next = chunkStart + 8 + uint64_t(size) + (size & 1u);
        if (!s.seek(next))
            return;
    }
}

bool WavReader::readFormatChunk() {
    WavReaderSource& s = *source;
    // The && chain reads the fields in their file order, so reordering the terms would assign
    // bytes to the wrong fields.
    const bool ok = readId(s, format.id) && wavReaderReadU32(s, format.size) && readU16(s, format.format) &&
                    readU16(s, format.channels) && wavReaderReadU32(s, format.sampleRate) &&
                    wavReaderReadU32(s, format.byteRate) && readU16(s, format.blockAlign) &&
                    readU16(s, format.bitsPerSample);
    if (!ok)
        return false;
    formatFound = true;
    format.encoding = format.format;
    if (format.format == Extensible) {
        // The extension: its size, the valid bits, the channel mask, then the sub-format GUID,
        // whose first two bytes are the tag of the samples' encoding.
        uint16_t extensionSize = 0;
        uint16_t validBits = 0;
        uint32_t channelMask = 0;
        uint16_t subFormat = 0;
        // 40 is the 16 bytes of fixed fields, the 2-byte extension size and its 22 bytes. Valid
        // bits and channel mask are read just to reach the sub-format.
        const bool extended = format.size >= 40 && readU16(s, extensionSize) && extensionSize >= 22 &&
                              readU16(s, validBits) && wavReaderReadU32(s, channelMask) && readU16(s, subFormat);
        // Encoding 0 is one that `formatProblem` refuses, so an incomplete extension makes the
        // open fail.
        format.encoding = extended ? subFormat : 0;
    }
    return true;
}

bool WavReader::readSamplerChunk() {
    WavReaderSource& s = *source;
    SamplerChunk& c = sampler;
    if (!(readId(s, c.id) && wavReaderReadU32(s, c.size) && wavReaderReadU32(s, c.manufacturer) &&
          wavReaderReadU32(s, c.product) && wavReaderReadU32(s, c.samplePeriod) && wavReaderReadU32(s, c.unityNote) &&
          wavReaderReadU32(s, c.pitchFraction) && wavReaderReadU32(s, c.smpteFormat) &&
          wavReaderReadU32(s, c.smpteOffset) && wavReaderReadU32(s, c.numLoops) &&
          wavReaderReadU32(s, c.samplerDataSize)))
        return false;
    // Set before the loops are read: the fixed fields, such as the pitch fraction, are usable even
    // if the loop list breaks off.
    samplerFound = true;
    // The declared count sizes the list only as far as the rest of the file could hold loops:
    // a lying count cannot make the reader allocate more than the file's size.
    const uint64_t count = std::min<uint64_t>(c.numLoops, bytesLeft() / kLoopBytes);
    c.loops.assign(static_cast<size_t>(count), SampleLoop());
    for (SampleLoop& loop : c.loops) {
        if (!(wavReaderReadU32(s, loop.cuePointId) && wavReaderReadU32(s, loop.type) &&
              wavReaderReadU32(s, loop.start) && wavReaderReadU32(s, loop.end) && wavReaderReadU32(s, loop.fraction) &&
              wavReaderReadU32(s, loop.playCount)))
            return false;
    }
    return true;
}

bool WavReader::readCueChunk() {
    WavReaderSource& s = *source;
    CueChunk& c = cue;
    if (!(readId(s, c.id) && wavReaderReadU32(s, c.size) && wavReaderReadU32(s, c.numCuePoints)))
        return false;
    cueFound = true;
    // Bounded like the loop list: 1,000,000 declared points with 240 bytes left give 10.
    const uint64_t count = std::min<uint64_t>(c.numCuePoints, bytesLeft() / kCuePointBytes);
    c.points.assign(static_cast<size_t>(count), CuePoint());
    for (CuePoint& p : c.points) {
        if (!(wavReaderReadU32(s, p.id) && wavReaderReadU32(s, p.position) && readId(s, p.chunkId) &&
              wavReaderReadU32(s, p.chunkStart) && wavReaderReadU32(s, p.blockStart) &&
              wavReaderReadU32(s, p.sampleOffset)))
            return false;
    }
    return true;
}

uint32_t WavReader::getFrameBytes() const {
    // 16 bits x 2 channels / 8 = 4 bytes. The product is widened because two large 16-bit values
    // multiplied as int could overflow. With 0 channels the result is 0, which callers check
    // before dividing.
    return static_cast<uint32_t>(uint64_t(format.bitsPerSample) * format.channels / 8);
}

// An empty result means the samples can be decoded. Sizes accepted here must match the cases in
// `convertIntegerPcm` and `readFrames`; a size added here alone would come out unconverted.
std::string WavReader::formatProblem() const {
    if (format.channels == 0)
        return "no channels";
    // The sizes each encoding is converted from (readFrames writes one float per sample).
    const unsigned bits = format.bitsPerSample;
    if (format.encoding == IntegerPcm) {
        if (bits == 8 || bits == 16 || bits == 24 || bits == 32)
            return std::string();
        return fmt::format("integer samples of {} bits (8, 16, 24 or 32 are read)", bits);
    }
    if (format.encoding == FloatPcm) {
        if (bits == 32 || bits == 64)
            return std::string();
        return fmt::format("float samples of {} bits (32 or 64 are read)", bits);
    }
    return fmt::format("sample format {:#06x} (only integer PCM and float samples are read)", format.encoding);
}

uint32_t WavReader::getNumFrames() const {
    const uint32_t frameBytes = getFrameBytes();
    if (!source || frameBytes == 0)
        return 0;
    // A partial last frame is dropped: 10 bytes at 4 bytes per frame give 2 frames.
    return static_cast<uint32_t>(dataBytes / frameBytes);
}

void WavReader::seekToFrame(uint32_t frame) {
    if (!source)
        return;
    // The frame is not checked against the total; reads from beyond the end return 0. The 64-bit
    // product keeps large offsets from wrapping.
    source->seek(dataOffset + uint64_t(frame) * getFrameBytes());
}

uint32_t WavReader::getCurrentFrame() const {
    const uint32_t frameBytes = getFrameBytes();
    if (!source || frameBytes == 0)
        return 0;
    const uint64_t at = source->tell();
    if (at <= dataOffset)
        return 0;
    // A position inside a frame rounds down to that frame.
    return static_cast<uint32_t>(std::min<uint64_t>((at - dataOffset) / frameBytes, UINT32_MAX));
}

uint32_t WavReader::readRawFrames(void* buffer, uint32_t frames) {
    if (!source || buffer == nullptr)
        return 0;
    const uint32_t frameBytes = getFrameBytes();
    const uint32_t total = getNumFrames();
    const uint32_t current = getCurrentFrame();
    if (frameBytes == 0 || current >= total)
        return 0;
    // Stops at the end of the data chunk, so chunks behind it are not read as audio: with 100
    // frames, position 90 and 20 wanted, 10 are read.
    const uint32_t n = std::min(frames, total - current);
    const size_t got = source->read(buffer, size_t(n) * frameBytes);
    const uint32_t whole = static_cast<uint32_t>(got / frameBytes);
    // With 4-byte frames, 10 bytes read count as 2 frames and the source goes back by 2 bytes.
    // Otherwise later reads would start mid-frame and mix up the channels.
    if (got % frameBytes != 0) // stay on a frame boundary after a short read
        source->seek(dataOffset + uint64_t(current + whole) * frameBytes);
    return whole;
}

// The buffer needs room for frames x channels floats. Samples of up to 32 bits are read raw into
// its front and converted there; 64-bit ones would not fit and take their own path.
uint32_t WavReader::readFrames(float* buffer, uint32_t frames) {
    if (!source || buffer == nullptr)
        return 0;
    const uint32_t channels = format.channels;
    if (format.encoding == FloatPcm && format.bitsPerSample == 64)
        return readDoubleFrames(buffer, frames);
    const uint32_t got = readRawFrames(buffer, frames);
    if (format.encoding == IntegerPcm)
        convertIntegerPcm(buffer, size_t(got) * channels, format.bitsPerSample);
    else
        repairSampleValues(buffer, size_t(got) * channels, true, repairs);
    return got;
}

uint32_t WavReader::readDoubleFrames(float* buffer, uint32_t frames) {
    // Doubles are wider than the floats they become: convert through a small stack buffer.
    const uint32_t channels = format.channels;
    const uint32_t total = getNumFrames();
    const uint32_t current = getCurrentFrame();
    if (current >= total)
        return 0;
    // Counts single samples, not frames, so a block of 512 may end inside a frame (with 3
    // channels, for example) and the next block carries on from there.
    const uint64_t samples = uint64_t(std::min(frames, total - current)) * channels;
    double chunk[512];
    uint64_t done = 0;
    bool shortRead = false;
    while (done < samples) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(512, samples - done));
        const size_t bytes = source->read(chunk, want * sizeof(double));
        const size_t got = bytes / sizeof(double);
        // A double beyond the float range has no float value: it is narrowed to just beyond
        // full scale (the repair below clamps and counts it); infinities stay non-finite.
        for (size_t i = 0; i < got; ++i)
            buffer[done + i] = std::isfinite(chunk[i]) ? static_cast<float>(std::clamp(chunk[i], -2.0, 2.0))
                                                       : std::numeric_limits<float>::quiet_NaN();
        done += got;
        if (got < want) {
            shortRead = true;
            break;
        }
    }
    repairSampleValues(buffer, static_cast<size_t>(done), true, repairs);
    // With 2 channels, 7 samples count as 3 whole frames.
    const uint32_t whole = static_cast<uint32_t>(done / channels);
    if (shortRead) // stay on a frame boundary after a short read
        source->seek(dataOffset + uint64_t(current + whole) * getFrameBytes());
    return whole;
}

// Type 0 is a forward loop; other types are passed over. Start and end are handed out as stored,
// and stay untouched when the result is false.
bool WavReader::getFirstForwardLoop(int& start, int& end) const {
    for (const SampleLoop& loop : sampler.loops) {
        if (loop.type == 0) {
            start = static_cast<int>(loop.start);
            end = static_cast<int>(loop.end);
            return true;
        }
    }
    return false;
}

int WavReader::getCuePointOffset(size_t index) const {
    // An index out of range gives 0, which a real cue point may also hold, so callers who must
    // tell them apart need the number of points.
    if (index >= cue.points.size())
        return 0;
    return static_cast<int>(cue.points[index].sampleOffset);
}

int WavReader::getFineTuneCents() const {
    if (!samplerFound)
        return 0;
    // The fraction is in units of 1/2^32 semitone: 0x80000000 gives 50 cents and the largest value
    // gives 99. The product needs 64 bits before the shift.
    return static_cast<int>((uint64_t(sampler.pitchFraction) * 100) >> 32);
}

} // namespace Dvk
