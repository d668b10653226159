/*
 * Builds small audio files in memory as byte strings, for tests that need exact control over
 * headers and metadata. The `putBig` functions append numbers to a string, the chunk builders put
 * a body together from them and wrap it with an id and a length, and the caller joins chunks and
 * hands them to `form` or `file`. AIFF, CAF and W64 have their own namespaces because their length
 * fields differ in width, in padding and in what they count. Nothing is validated, so a test can
 * also describe files that contradict themselves.
 */
#include "tests/support/AudioFixtures.h"

#include "tests/support/WavFixtures.h"

#include <cmath>
#include <cstring>

namespace zorv::test::audio {

// Takes the low 16 bits and ignores the rest, so a negative int cast to unsigned comes out in
// two's complement: -1 gives FF FF.
void putBig16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>((v >> 8) & 0xff));
    out.push_back(static_cast<char>(v & 0xff));
}

void putBig32(std::string& out, uint32_t v) {
    putBig16(out, v >> 16);
    putBig16(out, v & 0xffff);
}

void putBig64(std::string& out, uint64_t v) {
    putBig32(out, static_cast<uint32_t>(v >> 32));
    putBig32(out, static_cast<uint32_t>(v));
}

// memcpy takes the bit pattern of the float; a cast would convert the number instead.
void putBigFloat(std::string& out, float value) {
    uint32_t bits = 0;
    std::memcpy(&bits, &value, 4);
    putBig32(out, bits);
}

void putBigDouble(std::string& out, double value) {
    uint64_t bits = 0;
    std::memcpy(&bits, &value, 8);
    putBig64(out, bits);
}

// The 80-bit number in which AIFF stores the sample rate. 44100 gives 40 0E AC 44 and six zero
// bytes; zero and negative values give ten zero bytes.
std::string extended80(double value) {
    std::string out;
    if (value <= 0.0) {
        out.assign(10, '\0');
        return out;
    }
    int exponent = 0;
    const double mantissa = std::frexp(value, &exponent); // value = mantissa × 2^exponent, 0.5 ≤ m < 1
    // The format expects a leading 1 before the binary point, while frexp returns a mantissa below
    // 1, hence the -1. For 44100 frexp gives exponent 16, and 16383 + 15 is 0x400E.
    putBig16(out, static_cast<uint32_t>(16383 + exponent - 1));
    // The mantissa is at least 0.5 and below 1, so the scaled value fits 64 bits with the top bit
    // set, as this format stores its leading 1 explicitly.
    putBig64(out, static_cast<uint64_t>(std::ldexp(mantissa, 64)));
    return out;
}

// `bits` is ignored for floats, and a width other than 16 is written as 24 bits. Integer samples
// are not clamped, so values should lie between -1 and 1.
std::string bigEndianSamples(int bits, const std::vector<double>& values, bool floats) {
    std::string out;
    for (double v : values) {
        if (floats) {
            putBigFloat(out, static_cast<float>(v));
        } else if (bits == 16) {
            // 1.0 becomes 7F FF and -1.0 becomes 80 01.
            putBig16(out, static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 32767.0))) & 0xffff);
        } else {
            // The top byte of the 32-bit value is dropped: -1.0 is FF800001 and is written as 80
            // 00 01.
            const auto s = static_cast<uint32_t>(static_cast<int32_t>(std::lround(v * 8388607.0)));
            out.push_back(static_cast<char>((s >> 16) & 0xff));
            out.push_back(static_cast<char>((s >> 8) & 0xff));
            out.push_back(static_cast<char>(s & 0xff));
        }
    }
    return out;
}

namespace aiff {

// The length leaves out the padding byte: a body of 3 bytes is stored with length 3 but takes 4.
// The id must have at least four characters, as a shorter one is not filled up.
std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id.substr(0, 4);
    putBig32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 == 1)
        out.push_back('\0');
    return out;
}

std::string form(const std::string& formType, const std::string& chunks) {
    std::string out = "FORM";
    // The form type counts towards the length, hence the 4.
    putBig32(out, static_cast<uint32_t>(4 + chunks.size()));
    return out + formType + chunks;
}

// The body has 18 bytes without a compression type and 24 with one.
std::string comm(int channels, uint32_t frames, int bits, double rate, const std::string& compression) {
    std::string body;
    putBig16(body, static_cast<uint32_t>(channels));
    putBig32(body, frames);
    putBig16(body, static_cast<uint32_t>(bits));
    body += extended80(rate);
    if (!compression.empty())
        body += compression.substr(0, 4) + std::string(2, '\0'); // type and an empty (padded) name
    return chunk("COMM", body);
}

// The offset is written into the chunk and the same number of zero bytes follows, so the samples
// really start where the field says.
std::string ssnd(const std::string& sampleBytes, uint32_t offset) {
    std::string body;
    putBig32(body, offset);
    putBig32(body, 0);
    body += std::string(offset, '\0');
    return chunk("SSND", body + sampleBytes);
}

std::string inst(int baseNote, int detune, int playMode, int beginMarker, int endMarker) {
    std::string body;
    body.push_back(static_cast<char>(baseNote));
    // A negative detune is stored as a signed byte: -5 becomes FB.
    body.push_back(static_cast<char>(detune));
    body += std::string(6, '\0'); // key and velocity ranges, gain
    putBig16(body, static_cast<uint32_t>(playMode));
    putBig16(body, static_cast<uint32_t>(beginMarker));
    putBig16(body, static_cast<uint32_t>(endMarker));
    body += std::string(6, '\0'); // release loop
    return chunk("INST", body);
}

std::string mark(const std::vector<Marker>& markers) {
    std::string body;
    putBig16(body, static_cast<uint32_t>(markers.size()));
    for (const Marker& m : markers) {
        putBig16(body, static_cast<uint32_t>(m.id));
        putBig32(body, m.position);
        // The length is a single byte, so names must stay within 255 characters.
        body.push_back(static_cast<char>(m.name.size()));
        body += m.name;
        // Length byte and name together must be even, so a name of even length gets the extra
        // zero: "ab" is stored as 02 61 62 00.
        if (m.name.size() % 2 == 0)
            body.push_back('\0');
    }
    return chunk("MARK", body);
}

// The fields lie at fixed offsets in a body of 84 bytes: beat count at 6, root note at 8,
// denominator at 14.
std::string basc(int beatCount, int rootNote, int denominator) {
    std::string body(6, '\0');
    putBig16(body, static_cast<uint32_t>(beatCount));
    putBig16(body, static_cast<uint32_t>(rootNote));
    putBig16(body, 0);
    putBig16(body, 4);
    putBig16(body, static_cast<uint32_t>(denominator));
    body += std::string(68, '\0');
    return chunk("basc", body);
}

// The count is at offset 74 and the entries start at 80, 24 bytes apart with the position first.
std::string trns(const std::vector<uint32_t>& positions) {
    std::string body(74, '\0');
    putBig16(body, static_cast<uint32_t>(positions.size()));
    body += std::string(4, '\0');
    for (uint32_t p : positions) {
        putBig32(body, p);
        body += std::string(20, '\0');
    }
    return chunk("trns", body);
}

} // namespace aiff

namespace caf {

// Unlike AIFF, the length has 64 bits and an odd body gets no padding.
std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id.substr(0, 4);
    putBig64(out, body.size());
    return out + body;
}

std::string file(const std::string& chunks) {
    std::string out = "caff";
    putBig16(out, 1);
    putBig16(out, 0);
    return out + chunks;
}

std::string desc(double rate, const std::string& formatId, uint32_t flags, int channels, int bits) {
    std::string body;
    putBigDouble(body, rate);
    body += formatId.substr(0, 4);
    putBig32(body, flags);
    // Stereo at 24 bits gives 2 * 24 / 8 = 6 bytes.
    putBig32(body, static_cast<uint32_t>(channels * bits / 8)); // bytes per packet
    putBig32(body, 1);                                          // frames per packet
    putBig32(body, static_cast<uint32_t>(channels));
    putBig32(body, static_cast<uint32_t>(bits));
    return chunk("desc", body);
}

std::string data(const std::string& sampleBytes) {
    std::string body;
    // The edit count that precedes the samples; its four bytes are part of the chunk's length.
    putBig32(body, 0);
    return chunk("data", body + sampleBytes);
}

std::string inst(float baseNote) {
    std::string body;
    putBigFloat(body, baseNote);
    body += std::string(24, '\0');
    return chunk("inst", body);
}

std::string mark(const std::vector<Marker>& markers) {
    std::string body;
    putBig32(body, 0); // SMPTE time type
    putBig32(body, static_cast<uint32_t>(markers.size()));
    // An entry takes 4 + 8 + 16 = 28 bytes.
    for (const Marker& m : markers) {
        body += m.type.substr(0, 4);
        putBigDouble(body, m.position);
        body += std::string(16, '\0'); // id, time, channel
    }
    return chunk("mark", body);
}

} // namespace caf

namespace w64 {

// The length covers the 16-byte id and the 8-byte length field too, but not the padding to a
// multiple of 8. A body of 5 bytes is stored with length 29 and takes 32.
std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id.substr(0, 4) + std::string(12, '\x11');
    wav::put64(out, 24 + body.size());
    out += body;
    out += std::string((8 - body.size() % 8) % 8, '\0');
    return out;
}

std::string file(const std::string& chunks) {
    std::string out = "riff" + std::string(12, '\x22');
    // 40 is the file's own header: two ids of 16 bytes and this length field of 8.
    wav::put64(out, 40 + chunks.size());
    out += "wave" + std::string(12, '\x33');
    return out + chunks;
}

} // namespace w64

std::string rf64Marker(const std::string& chunks) {
    std::string out = "RF64";
    // In RF64 this value says that the real size is in a ds64 chunk, which the caller has to
    // supply in `chunks`.
    wav::put32(out, 0xFFFFFFFFu);
    return out + "WAVE" + chunks;
}

std::string privateRecords(const std::vector<PrivateRecord>& records) {
    std::string out;
    for (const PrivateRecord& r : records) {
        out += r.id.substr(0, 4);
        wav::put32(out, static_cast<uint32_t>(r.data.size()));
        out += r.data;
    }
    // A zero word where the next id would stand closes the list; with no records it is the whole
    // result. Odd data is not padded.
    wav::put32(out, 0);
    return out;
}

// Eight bytes per entry, period before confidence, each as the bit pattern of its float.
std::string pitchRecord(const std::vector<std::pair<float, float>>& entries) {
    std::string out;
    for (const auto& [period, confidence] : entries) {
        uint32_t bits = 0;
        std::memcpy(&bits, &period, 4);
        wav::put32(out, bits);
        std::memcpy(&bits, &confidence, 4);
        wav::put32(out, bits);
    }
    return out;
}

} // namespace zorv::test::audio
