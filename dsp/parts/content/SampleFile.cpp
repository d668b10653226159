/*
 * Turns the chunks of an audio file into one Sample. load resets the per-file state and runs the
 * parser's walk; handleChunk passes each chunk it knows to the reader for its id, and the readers
 * write straight into the Sample. AIFF marker ids, the MARK bytes and the beat count need values
 * from other chunks, so they wait in members until applyMarkers and finishSlices run after the
 * walk. The format chunk must come before the sound data, because prepareData works from the
 * channels and depth already stored. A negative depth marks data whose byte order is opposite to
 * the container's.
 */
#include "dsp/parts/content/SampleFile.h"

#include "dsp/parts/content/SampleConversion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <new>

namespace Vantor::Q6Z {

namespace {

constexpr int kFileWave = fourCharCode("WAVE");
constexpr int kFileW64 = fourCharCode("wave");
constexpr int kFileAiff = fourCharCode("AIFF");
constexpr int kFileAifc = fourCharCode("AIFC");
constexpr int kFileCaff = fourCharCode("caff");

// Rounds up to whole bytes, since samples are stored byte-aligned: 12 bits become (12 + 7) / 8 * 8
// = 16, 20 become 24, and 0 stays 0, which prepareData later refuses.
int roundedBits(int bits) noexcept {
    return (bits + 7) / 8 * 8;
}

float bigEndianFloat(const uint8_t* bytes) noexcept {
    const uint32_t bits = readBigU32(bytes);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

float littleEndianFloat(const uint8_t* bytes) noexcept {
    const uint32_t bits = readLittleU32(bytes);
    float value = 0.0f;
    std::memcpy(&value, &bits, 4);
    return value;
}

double bigEndianDouble(const uint8_t* bytes) noexcept {
    const uint64_t bits = readBigU64(bytes);
    double value = 0.0;
    std::memcpy(&value, &bits, 8);
    return value;
}

// A file's position or rate as an int, when it is a finite number in range (else `fallback`).
bool sampleFileToInt(double value, int& out) noexcept {
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // Without it the cast below would be undefined for such values.
    if (!(value >= -2147483648.0 && value < 2147483647.0))
        return false;
    out = static_cast<int>(value);
    return true;
}

// Gives 0 for a rate that is NaN, infinite, not positive or 1e9 and above. finishSlices and
// prepareData both read 0 as "no rate" and then skip the tempo and the length limit.
float finiteRate(double rate) noexcept {
    return std::isfinite(rate) && rate > 0.0 && rate < 1.0e9 ? static_cast<float>(rate) : 0.0f;
}

} // namespace

SampleFile::~SampleFile() {
    freeMarkChunk();
}

void SampleFile::freeMarkChunk() noexcept {
    delete[] markChunk;
    markChunk = nullptr;
    markChunkSize = 0;
}

bool SampleFile::load(Sample* sample_, Q6File* file_, int memoryLimitMegabytes, int size, bool allowFloat_,
                      float maxSeconds_) {
    sample = sample_;
    // Marker state from an earlier load must go before parsing: handleChunk takes a MARK chunk
    // only while markChunk is null, and old marker ids would be looked up in the new file.
    freeMarkChunk();
    loopStartMarker = loopEndMarker = 0;
    beats = 0.0f;
    allowFloat = allowFloat_;
    maxSeconds = maxSeconds_;
    if (sample == nullptr)
        return false;
    readChannels = readFrames = 0;
    readBits = 0;
    const bool parsed = parse(file_, memoryLimitMegabytes, size);
    // readBits leaves 0 only once readData has stored a buffer. The layout of that buffer then
    // replaces whatever a later format chunk wrote into the sample.
    if (sample->data != nullptr && readBits != 0) {
        sample->channels = readChannels;
        sample->frames = readFrames;
        sample->storedBits = readBits;
    }
    // Runs before finishSlices, which gives a sliced file a whole-length loop only when no loop is
    // set by then.
    applyMarkers();
    // A walk that ended in exactly this text may still have delivered sound data, so the load goes
    // on and the checks below decide. The comparison is on the wording: changing the text where it
    // is set changes which files load.
    if (!parsed && std::strcmp(errorText, "File is corrupt") != 0)
        return false;
    finishSlices();
    // A reader that stores no buffer, such as SampleFileReadDataLater, gets false here when the
    // sample held no data before, even though its headers were read well.
    const bool result = sample->data != nullptr && sample->frames > 0 && sample->storedBits > 0 && sample->channels > 0;
    // The loop end is held first because the length is then held against it: with 1000 frames, an
    // end of 1200 and a length of 1100 both become 1000, a loop from frame 0. An error text set
    // earlier is kept.
    if (sample->loopEnd > sample->frames) {
        sample->loopEnd = sample->frames;
        if (errorText[0] == 0)
            setError("Invalid loop end");
    }
    if (sample->loopLength > sample->loopEnd) {
        sample->loopLength = sample->loopEnd;
        if (errorText[0] == 0)
            setError("Invalid loop length");
    }
    // A negative loop length (a damaged file) would let players jump past the loop end.
    if (sample->loopLength < 0)
        sample->loopLength = 0;
    return result;
}

// Looks up the two marker ids from the INST chunk in the MARK chunk. This waits until the walk is
// over because the two chunks may come in either order. Equal ids, such as the 0 and 0 set by
// load, mean no loop. The marker bytes are freed on both ways out.
void SampleFile::applyMarkers() {
    if (markChunk == nullptr || loopStartMarker == loopEndMarker) {
        freeMarkChunk();
        return;
    }
    const uint8_t* bytes = markChunk;
    const int size = markChunkSize;
    if (size >= 2) {
        const int count = readBigU16(bytes);
        int offset = 2;
        int64_t start = -1;
        bool endFound = false;
        // Seven bytes cover the id, the position and the name's length byte, which is as far as
        // one pass reads. The name itself is stepped over, and the next pass checks the new
        // offset.
        for (int i = 0; i < count && offset + 7 <= size; ++i) {
            const auto id = static_cast<int16_t>(readBigU16(bytes + offset));
            const int64_t markerPosition = readBigU32(bytes + offset + 2);
            const int nameLength = bytes[offset + 6];
            if (id == loopEndMarker) {
                sample->loopEnd = static_cast<int>(std::min<int64_t>(markerPosition, std::numeric_limits<int>::max()));
                endFound = true;
            }
            if (id == loopStartMarker)
                start = markerPosition;
            // The name is a length byte and its text, padded to an even total. A name of 3 takes
            // (3 + 2) & ~1 = 4 bytes, a step of 10; a name of 4 takes 6 with its pad byte, a step
            // of 12.
            offset += 6 + ((nameLength + 2) & ~1);
        }
        // Both markers are needed for a length: a start at 100 and an end at 500 give 400. start
        // stays −1 when its marker is missing. The cast holds because start lies below loopEnd,
        // itself an int.
        if (endFound && start >= 0 && start < sample->loopEnd)
            sample->loopLength = sample->loopEnd - static_cast<int>(start);
    }
    freeMarkChunk();
}

void SampleFile::finishSlices() {
    const double rate = sample->sampleRate;
    if (beats * rate > 0.0 && sample->frames > 0) {
        // Beats over seconds: 8 beats in 176400 frames at 44100 Hz last 4 seconds, which gives 60
        // * 8 * 44100 / 176400 = 120. The beat of a slice at frame 44100 is then 8 / 176400 *
        // 44100 = 2.
        sample->bpm = static_cast<float>(60.0 * beats * rate / sample->frames);
        if (sample->slices != nullptr) {
            for (int i = 0; i < sample->sliceCount; ++i)
                sample->slices[i].beat =
                    beats / static_cast<float>(sample->frames) * static_cast<float>(sample->slices[i].frame);
            // This writes one past sliceCount, into the extra entry readTransients allocates, so
            // the last slice also has an entry after it that marks its end.
            sample->slices[sample->sliceCount] = {sample->frames, beats};
        }
    }
    if (sample->slices != nullptr && sample->loopLength == 0)
        sample->loopEnd = sample->loopLength = sample->frames;
}

// The format and sound data readers decide the return value, and false reports a failure to the
// walk. The readers for loops, tuning, tempo and slices return nothing, so a damaged chunk of that
// kind costs only its own values.
bool SampleFile::handleChunk(int container, int id, int size, int at) {
    const bool wav = container == kFileWave || container == kFileW64;
    const bool aiff = container == kFileAiff || container == kFileAifc;
    const bool caf = container == kFileCaff;
    // Chunks not listed below, "LIST" among them, are skipped untouched: a reader has nothing
    // to take from a list's sub-chunks, and a damaged one must not stop the walk before the
    // sound data.
    if (!wav && !aiff && !caf)
        return true;

    // The whole chunk (for the small header chunks that are interpreted in place).
    auto whole = [&]() -> const uint8_t* { return readBlock(size, false, at); };

    switch (id) {
    case fourCharCode("fmt "):
        if (wav) {
            const uint8_t* chunk = whole();
            return chunk != nullptr && readFormat(chunk, size);
        }
        break;
    case fourCharCode("data"):
        if (!aiff) {
            if (caf) {
                // A CAF data chunk opens with a 4-byte edit count before the sound: a chunk of 100
                // bytes holds 96 bytes of samples.
                if (size < 4)
                    return true;
                position = int64_t{at} + 4;
                return readData(size - 4);
            }
            // readData takes no position argument. It reads from `position`, and the deferred
            // reader records it, so it has to be set before the call.
            position = at;
            return readData(size);
        }
        break;
    case fourCharCode("smpl"):
        if (wav)
            if (const uint8_t* chunk = whole())
                readSampler(chunk, size);
        break;
    case fourCharCode("acid"):
        if (wav)
            if (const uint8_t* chunk = whole())
                readTempo(chunk, size);
        break;
    case fourCharCode("COMM"):
        if (aiff) {
            const uint8_t* chunk = whole();
            return chunk != nullptr && readCommon(chunk, size, container == kFileAifc);
        }
        break;
    case fourCharCode("SSND"):
        if (aiff) {
            const uint8_t* chunk = readBlock(std::min(size, 8), false, at);
            if (chunk == nullptr || size < 8)
                return false;
            const uint32_t offset = readBigU32(chunk);
            // Compared in 64 bits, as the offset can be any 32-bit value and adding 8 could wrap.
            // With a size of 108 and an offset of 4, the sound starts 12 bytes in and is 96 bytes
            // long.
            if (int64_t{offset} + 8 > size)
                return false;
            position = int64_t{at} + 8 + offset;
            return readData(size - static_cast<int>(offset) - 8);
        }
        break;
    case fourCharCode("INST"):
        if (aiff)
            if (const uint8_t* chunk = whole())
                readInstrument(chunk, size);
        break;
    case fourCharCode("MARK"):
        if (aiff && markChunk == nullptr) {
            // Asks for a block of its own, unlike the other chunks, because the bytes must outlive
            // this call; freeMarkChunk deletes it. Only the first MARK chunk read is kept, so the
            // pointer is never overwritten.
            markChunk = readBlock(size, true, at);
            markChunkSize = markChunk != nullptr ? size : 0;
        }
        break;
    case fourCharCode("basc"):
        if (aiff)
            if (const uint8_t* chunk = whole())
                readBeats(chunk, size);
        break;
    case fourCharCode("trns"):
        if (aiff)
            if (const uint8_t* chunk = whole())
                readTransients(chunk, size);
        break;
    case fourCharCode("desc"):
        if (caf) {
            const uint8_t* chunk = whole();
            return chunk != nullptr && readDescription(chunk, size);
        }
        break;
    case fourCharCode("inst"):
        if (caf)
            if (const uint8_t* chunk = whole())
                readCafInstrument(chunk, size);
        break;
    case fourCharCode("mark"):
        if (caf)
            if (const uint8_t* chunk = whole())
                readCafMarkers(chunk, size);
        break;
    case fourCharCode("minf"): sample->hasMinf = true; break;
    case fourCharCode("Xrno"):
        if (const uint8_t* chunk = whole())
            readPrivateChunk(chunk, size);
        break;
    case fourCharCode("vnti"): setError("Unsupported Corvenna file"); return false;
    default: break;
    }
    return true;
}

bool SampleFile::readFormat(const uint8_t* chunk, int size) {
    if (size < 16)
        return false;
    int tag = readLittleU16(chunk);
    if (tag != 1 && tag != 3 && tag != 0xFFFE) {
        std::snprintf(errorText, sizeof(errorText), "Unsupported format (%d)", tag);
        return false;
    }
    sample->channels = readLittleU16(chunk + 2);
    sample->sampleRate = static_cast<float>(static_cast<int32_t>(readLittleU32(chunk + 4)));
    int bits = roundedBits(readLittleU16(chunk + 14) & 0xFF);
    // A 24-bit format whose frames hold four bytes a channel is taken as 32-bit float. For stereo
    // that is a block align of 8; packed 24-bit stereo has 6 and stays as it is.
    if (bits == 24 && readLittleU16(chunk + 12) == 4 * sample->channels) {
        bits = 32;
        tag = 3;
    }
    sample->storedBits = static_cast<int8_t>(bits);
    // readData treats 32- and 64-bit values as floating point, so these widths are refused when
    // the tag says integer PCM (1).
    const bool accepted = bits == 8 || bits == 16 || bits == 24 || ((bits == 32 || bits == 64) && tag != 1);
    if (!accepted) {
        std::snprintf(errorText, sizeof(errorText), "Unsupported bit depth (%d)", bits);
        return false;
    }
    return true;
}

bool SampleFile::readCommon(const uint8_t* chunk, int size, bool compressed) {
    if (size < 18)
        return true; // too short to describe anything: ignored
    sample->channels = static_cast<int16_t>(readBigU16(chunk));
    sample->frames = static_cast<int>(std::min<uint32_t>(readBigU32(chunk + 2), std::numeric_limits<int>::max()));
    int bits = roundedBits(readBigU16(chunk + 6) & 0xFF);
    // The rate is an 80-bit extended float, of which the top 24 mantissa bits are used; 16406 is
    // the exponent bias 16383 plus 23 for those bits. For 44100 the exponent field is 16398 and
    // the mantissa 0xAC4400, so 11289600 * 2^−8 = 44100. Huge exponents end as infinity, which
    // finiteRate turns into 0.
    const int exponent = (readBigU16(chunk + 8) & 0x7FFF) - 16406;
    const uint32_t mantissa = uint32_t{chunk[10]} << 16 | uint32_t{chunk[11]} << 8 | uint32_t{chunk[12]};
    sample->sampleRate = finiteRate(std::ldexp(static_cast<double>(mantissa), std::clamp(exponent, -2000, 2000)));
    sample->storedBits = static_cast<int8_t>(bits);
    // Plain AIFF, or an AIFF-C chunk too short to hold a compression type, keeps the depth stored
    // above and counts as big-endian integers or floats by width.
    if (!compressed || size < 22)
        return true;
    const uint8_t* type = chunk + 18;
    auto is = [type](const char* code) { return std::memcmp(type, code, 4) == 0; };
    if (is("FL32") || is("fl32")) {
        sample->storedBits = 32;
    } else if (is("FL64") || is("fl64")) {
        sample->storedBits = 64;
    } else if (is("sowt") || is("NONE") || is("in24") || is("raw ") || is("twos")) {
        // "sowt" is little-endian data in a big-endian container. The depth is stored negative,
        // −16 for 16 bits, and prepareData flips the swap and makes it positive again.
        if (is("sowt"))
            bits = -bits;
        sample->storedBits = static_cast<int8_t>(bits);
        if (bits != 16 && bits != 24 && bits != -16 && bits != -24) {
            std::snprintf(errorText, sizeof(errorText), "Unsupported bit depth (%d)", bits);
            return false;
        }
    } else {
        char code[5] = {static_cast<char>(type[0]), static_cast<char>(type[1]), static_cast<char>(type[2]),
                        static_cast<char>(type[3]), 0};
        std::snprintf(errorText, sizeof(errorText), "Unsupported data format (%4.4s)", code);
        return false;
    }
    return true;
}

bool SampleFile::readDescription(const uint8_t* chunk, int size) {
    if (size < 32)
        return false;
    if (std::memcmp(chunk + 8, "lpcm", 4) != 0) {
        char code[5] = {static_cast<char>(chunk[8]), static_cast<char>(chunk[9]), static_cast<char>(chunk[10]),
                        static_cast<char>(chunk[11]), 0};
        std::snprintf(errorText, sizeof(errorText), "Unsupported data format (%4.4s)", code);
        return false;
    }
    sample->sampleRate = finiteRate(bigEndianDouble(chunk));
    // Capped so that an absurd 32-bit count cannot turn negative as an int.
    sample->channels = static_cast<int>(std::min<uint32_t>(readBigU32(chunk + 24), 0xFFFF));
    int bits = static_cast<int>(readBigU32(chunk + 28) & 0xFF);
    const uint32_t flags = readBigU32(chunk + 12);
    const bool accepted = bits == 16 || bits == 24 || ((bits == 32 || bits == 64) && (flags & 1) != 0);
    if (!accepted) {
        std::snprintf(errorText, sizeof(errorText), "Unsupported bit depth (%d)", bits);
        return false;
    }
    // Flag 1 marks floating point and flag 2 little-endian data. The second is stored as a
    // negative depth, as for "sowt".
    if ((flags & 2) != 0)
        bits = -bits;
    sample->storedBits = static_cast<int8_t>(bits);
    return true;
}

void SampleFile::readSampler(const uint8_t* chunk, int size) {
    if (size < 32)
        return;
    sample->rootKey = static_cast<int32_t>(readLittleU32(chunk + 12));
    // The fraction counts 2^−32 of a semitone upwards, but is read as signed so that tuning stays
    // within half a semitone. 0x40000000 gives +0.25; 0xC0000000, three quarters up, gives −0.25,
    // and the root key rises by one to make up for it: 60.75 becomes 61 − 0.25.
    const auto fraction = static_cast<int32_t>(readLittleU32(chunk + 16));
    sample->fineTune = static_cast<float>(std::ldexp(static_cast<double>(fraction), -32));
    if (fraction < 0 && sample->rootKey < std::numeric_limits<int>::max())
        sample->rootKey += 1;
    if (readLittleU32(chunk + 28) == 0 || size < 56)
        return;
    const int64_t start = static_cast<int32_t>(readLittleU32(chunk + 44));
    const int64_t end = static_cast<int32_t>(readLittleU32(chunk + 48));
    if (start > end || start < 0)
        return; // a reversed loop has no length: no loop
    // The file's loop end is the last frame played, while loopEnd is one past it: start 100 and
    // end 199 give a loopEnd of 200 and a loopLength of 100. The sums are made in 64 bits because
    // end + 1 can overflow an int.
    sample->loopEnd = static_cast<int>(std::min<int64_t>(end + 1, std::numeric_limits<int>::max()));
    sample->loopLength = static_cast<int>(std::min<int64_t>(end - start + 1, std::numeric_limits<int>::max()));
    sample->loopFraction = static_cast<float>(std::ldexp(static_cast<double>(readLittleU32(chunk + 52)), -32));
}

void SampleFile::readTempo(const uint8_t* chunk, int size) {
    if (size < 24)
        return;
    const uint32_t flags = readLittleU32(chunk);
    const float tempo = littleEndianFloat(chunk + 20);
    // A NaN tempo fails both comparisons, so bpm keeps its earlier value.
    if (tempo < 1000.0f && (flags & 4) != 0 && tempo > 20.0f)
        sample->bpm = tempo;
    if ((flags & 2) != 0) {
        sample->rootKey = readLittleU16(chunk + 4) & 0x7F;
        sample->fineTune = littleEndianFloat(chunk + 8);
    }
}

void SampleFile::readInstrument(const uint8_t* chunk, int size) {
    if (size < 14)
        return;
    sample->rootKey = chunk[0];
    // Signed cents to semitones: the byte 0xCE is −50 and gives −0.5.
    sample->fineTune = static_cast<float>(static_cast<int8_t>(chunk[1])) * 0.01f;
    // Only play mode 1, the forward loop, is taken. In other modes the marker ids stay equal and
    // applyMarkers sets no loop.
    if (readBigU16(chunk + 8) == 1) {
        loopStartMarker = static_cast<int16_t>(readBigU16(chunk + 10));
        loopEndMarker = static_cast<int16_t>(readBigU16(chunk + 12));
    }
}

void SampleFile::readBeats(const uint8_t* chunk, int size) {
    if (size < 16)
        return;
    const int rootNote = readBigU16(chunk + 8);
    // A root key of 0 counts as not set yet, so a key from an INST chunk read earlier wins.
    if (rootNote != 0 && sample->rootKey == 0)
        sample->rootKey = rootNote + 12;
    const int denominator = readBigU16(chunk + 14);
    // Converts to quarter notes: 6 beats with a denominator of 8 count as 3. finishSlices derives
    // the tempo from this once the frame count is known.
    if (denominator != 0)
        beats = static_cast<float>(readBigU16(chunk + 6)) * 4.0f / static_cast<float>(denominator);
}

void SampleFile::readTransients(const uint8_t* chunk, int size) {
    if (sample->slices != nullptr || size < 76)
        return;
    const int count = readBigU16(chunk + 74);
    // Records are 24 bytes apart from byte 80, and the last needs only its 4-byte frame: three
    // slices need 80 + 48 + 4 = 132 bytes.
    if (count == 0 || int64_t{80} + int64_t{24} * (count - 1) + 4 > size)
        return; // the slice list does not fit the chunk
    // One entry more than sliceCount, for the end entry finishSlices fills in.
    sample->slices = new Sample::Slice[static_cast<std::size_t>(count) + 1];
    sample->sliceCount = count;
    for (int i = 0; i < count; ++i)
        sample->slices[i] = {static_cast<int>(readBigU32(chunk + 80 + 24 * i) & 0x7FFFFFFF), 0.0f};
    sample->slices[count] = {0, 0.0f};
}

void SampleFile::readCafInstrument(const uint8_t* chunk, int size) {
    if (size < 4)
        return;
    const float baseNote = bigEndianFloat(chunk);
    int key = 0;
    if (!sampleFileToInt(baseNote, key))
        return;
    float rest = baseNote - static_cast<float>(key);
    // Keeps the tuning within half a semitone of the key: 60.75 becomes key 61 with −0.25, while
    // 60.5 stays 60 with +0.5.
    if (rest > 0.5f) {
        ++key;
        rest -= 1.0f;
    }
    sample->rootKey = key;
    sample->fineTune = rest;
}

void SampleFile::readCafMarkers(const uint8_t* chunk, int size) {
    if (size < 8)
        return;
    // The stored count is not relied on: a chunk of 64 bytes has room for (64 − 8) / 28 = 2
    // markers, whatever it claims.
    const int64_t count = std::min<int64_t>(readBigU32(chunk + 4), (size - 8) / 28);
    int start = 0;
    bool endFound = false;
    for (int64_t i = 0; i < count; ++i) {
        const uint8_t* marker = chunk + 8 + 28 * i;
        int at = 0;
        if (!sampleFileToInt(bigEndianDouble(marker + 4), at))
            continue;
        if (std::memcmp(marker, "slen", 4) == 0) {
            sample->loopEnd = at;
            endFound = true;
        } else if (std::memcmp(marker, "slbg", 4) == 0) {
            start = at;
        }
    }
    // start defaults to 0, so an end marker alone makes a loop from the first frame.
    if (endFound && start >= 0 && start < sample->loopEnd)
        sample->loopLength = sample->loopEnd - start;
}

void SampleFile::readPrivateChunk(const uint8_t* chunk, int size) {
    delete[] sample->privateChunk;
    // One byte extra keeps the allocation from being empty when the chunk is.
    sample->privateChunk = new uint8_t[static_cast<std::size_t>(size) + 1];
    sample->privateChunkSize = size;
    std::memcpy(sample->privateChunk, chunk, static_cast<std::size_t>(size));
    const uint8_t* records = sample->privateChunk;
    int64_t offset = 0;
    // Records are a big-endian id, a little-endian length and that many bytes. Even an empty
    // record moves on by 8, so the loop ends.
    while (offset + 8 <= size) {
        const int32_t id = static_cast<int32_t>(readBigU32(records + offset));
        if (id == 0)
            break;
        const int64_t length = readLittleU32(records + offset + 4);
        if (length > size - offset - 8)
            break; // a record running past the chunk ends the list
        if (id == fourCharCode("PitA")) {
            // The record points into the copy, so it is handed on before the copy is deleted. The
            // raw chunk is thus kept only when no "PitA" record turns up.
            sample->addMetadata(id, static_cast<int>(length), records + offset + 8, hostBigEndian);
            delete[] sample->privateChunk;
            sample->privateChunk = nullptr;
            sample->privateChunkSize = 0;
            break;
        }
        offset += 8 + length;
    }
}

bool SampleFile::prepareData(int size, bool& swap) {
    if (int64_t{sample->channels} * sample->storedBits == 0 || sample->channels < 0 || size < 0) {
        setError("Unknown data format");
        return false;
    }
    // On a little-endian host, AIFF data starts with swap true; a "sowt" depth of −16 becomes 16
    // and turns swap back to false.
    swap = containerBigEndian != hostBigEndian;
    if (sample->storedBits < 0) {
        sample->storedBits = static_cast<int8_t>(-sample->storedBits);
        swap = !swap;
    }
    const int bytesPerValue = sample->storedBits / 8;
    // At least one byte a value, as a depth below 8 gives 0 here and the division below would
    // fail.
    const int64_t frameBytes = int64_t{sample->channels} * std::max(bytesPerValue, 1);
    if (sample->frames == 0)
        sample->frames = static_cast<int>(size / frameBytes);
    sample->fileBits = static_cast<uint8_t>(sample->storedBits);
    if (sample->storedBits >= 32 && !allowFloat) {
        std::snprintf(errorText, sizeof(errorText), "Unsupported bit depth (%d)", sample->storedBits);
        return false;
    }
    // Two seconds at 44100 Hz allow 88200 frames, so a file of 100000 is cut to that and
    // truncatedFrames records 11800. A limit that does not fit an int cuts nothing.
    if (maxSeconds > 0.0f && sample->sampleRate != 0.0f) {
        int limit = 0;
        if (sampleFileToInt(static_cast<double>(maxSeconds) * sample->sampleRate, limit) && limit >= 0 &&
            sample->frames > limit) {
            sample->truncatedFrames = sample->frames - limit;
            sample->frames = limit;
        }
    }
    return true;
}

bool SampleFile::readData(int size) {
    bool swap = false;
    if (!prepareData(size, swap))
        return false;
    const int bits = sample->storedBits;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32 && bits != 64)
        return true; // nothing read: the load fails for lack of data
    const int bytesPerValue = bits / 8;
    // 8-bit values widen to 16-bit integers, 24-bit ones to floats, and doubles shrink to floats.
    // The sizes here must match the branches below, which write through them.
    const int outBytes = bits == 8 ? 2 : bits == 16 ? 2 : 4;
    const int channels = sample->channels;
    // Never past the chunk, and never more than a payload of 2 GB.
    int64_t frames = std::min<int64_t>(sample->frames, size / (int64_t{channels} * bytesPerValue));
    frames = std::min<int64_t>(frames, std::numeric_limits<int>::max() / (int64_t{channels} * outBytes));
    frames = std::max<int64_t>(frames, 0);
    sample->frames = static_cast<int>(frames);
    const int64_t count = frames * channels;
    const uint8_t* in = readBlock(static_cast<int>(count * bytesPerValue), false, -1);
    // No failure is reported for an empty or unreadable block: nothing is stored, and load judges
    // the result by the sample's data.
    if (in == nullptr || count == 0)
        return true;
    auto* out = new (std::nothrow) char[static_cast<std::size_t>(count * outBytes)];
    if (out == nullptr)
        return true;
    if (bits == 8) {
        auto* values = reinterpret_cast<int16_t*>(out);
        for (int64_t i = 0; i < count; ++i)
            values[i] = static_cast<int16_t>(static_cast<uint16_t>((in[i] << 8) ^ 0x8000));
        sample->storedBits = 16;
    } else if (bits == 16) {
        auto* values = reinterpret_cast<uint8_t*>(out);
        std::memcpy(values, in, static_cast<std::size_t>(count * 2));
        if (swap)
            for (int64_t i = 0; i < count; ++i)
                std::swap(values[2 * i], values[2 * i + 1]);
    } else if (bits == 24) {
        // Recovers the data's own order from the swap flag, because int24ToFloat asks for the
        // order and not for a swap: on a little-endian host, swap true means big-endian data.
        const bool bigEndianData = swap != hostBigEndian;
        for (int64_t done = 0; done < count;) {
            const int piece = static_cast<int>(std::min<int64_t>(count - done, 1 << 20));
            int24ToFloat(reinterpret_cast<float*>(out) + done, in + done * 3, piece, bigEndianData, 1);
            done += piece;
        }
        sample->storedBits = 32;
    } else if (bits == 32) {
        auto* values = reinterpret_cast<uint8_t*>(out);
        std::memcpy(values, in, static_cast<std::size_t>(count * 4));
        if (swap)
            for (int64_t i = 0; i < count; ++i)
                std::reverse(values + 4 * i, values + 4 * i + 4);
        auto* floats = reinterpret_cast<float*>(out);
        const float last = floats[count - 1];
        // The last value alone is checked: NaN or a magnitude of 10 or more becomes 0.
        if (!(last > -10.0f && last < 10.0f))
            floats[count - 1] = 0.0f;
    } else {
        auto* floats = reinterpret_cast<float*>(out);
        for (int64_t i = 0; i < count; ++i) {
            uint8_t bytes[8];
            std::memcpy(bytes, in + 8 * i, 8);
            if (swap)
                std::reverse(bytes, bytes + 8);
            double value = 0.0;
            std::memcpy(&value, bytes, 8);
            // A double beyond the float range has no defined conversion, so 1e300 or infinity is
            // held at FLT_MAX. NaN is passed through, as clamp gives no useful answer for it.
            floats[i] = std::isnan(value) ? static_cast<float>(value)
                                          : static_cast<float>(std::clamp(value, -double{FLT_MAX}, double{FLT_MAX}));
        }
        sample->storedBits = 32;
    }
    sample->replaceData(out);
    sample->size = static_cast<int>(count * outBytes);
    // Noted after storedBits was changed to the output width, so load restores the layout of the
    // buffer and not that of the file.
    readChannels = sample->channels;
    readFrames = sample->frames;
    readBits = sample->storedBits;
    return true;
}

// The header is finished as readData finishes it (frame count, file bits, a depth made
// positive) and the byte order recorded is the data's own: little-endian data in a big-endian
// container (AIFF-C "sowt", little-endian CAF) is recorded as such. Recording only the
// container's order, with the depth still negative, made a reader of such a file take it for
// headerless big-endian audio and read noise.
bool SampleFileReadDataLater::readData(int size) {
    // Must be read first, since prepareData makes the depth positive and the sign is lost.
    const bool littleEndianData = sample->storedBits < 0;
    bool swap = false;
    if (!prepareData(size, swap))
        return false;
    dataSize = size;
    dataPosition = static_cast<int>(position);
    const bool bigEndianData = containerBigEndian != littleEndianData;
    dataSwap = sample->storedBits == 24 ? bigEndianData : swap;
    return true;
}

} // namespace Vantor::Q6Z
