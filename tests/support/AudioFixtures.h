#pragma once
// Builds the bytes of the other audio containers the library reads, for tests: AIFF and AIFF-C
// (big-endian "FORM" files), Core Audio Format ("caff") and Wave64 ("riff" with GUID chunk ids),
// the RF64 size marker and the library's private "Xrno" chunk. Each returns a byte string; the
// chunk builders pad as their container does. WAV files come from WavFixtures.
#include <cstdint>
#include <string>
#include <vector>

namespace zorv::test::audio {

void putBig16(std::string& out, uint32_t value);
void putBig32(std::string& out, uint32_t value);
void putBig64(std::string& out, uint64_t value);
void putBigFloat(std::string& out, float value);
void putBigDouble(std::string& out, double value);
// The 80-bit extended float AIFF keeps its sample rate in.
std::string extended80(double value);

// Big-endian sample bytes: 16 or 24 bits (or 32-bit floats) of values in -1..1.
std::string bigEndianSamples(int bits, const std::vector<double>& values, bool floats = false);

namespace aiff {
// A big-endian chunk with a pad byte after an odd body.
std::string chunk(const std::string& id, const std::string& body);
// "FORM", size, `formType` ("AIFF" or "AIFC"), the chunks.
std::string form(const std::string& formType, const std::string& chunks);
// "COMM": with a non-empty `compression` the AIFF-C layout (type and an empty name).
std::string comm(int channels, uint32_t frames, int bits, double rate, const std::string& compression = "");
// "SSND" with offset 0 and block size 0.
std::string ssnd(const std::string& sampleBytes, uint32_t offset = 0);
// "INST": base note, detune, and the sustain loop (play mode, begin and end marker ids).
std::string inst(int baseNote, int detune, int playMode, int beginMarker, int endMarker);
struct Marker {
    int id;
    uint32_t position;
    std::string name;
};
std::string mark(const std::vector<Marker>& markers);
// "basc": beat count, root note and time-signature denominator at their offsets.
std::string basc(int beatCount, int rootNote, int denominator);
// "trns": slice frame positions at 80 + 24 i, their count at 74.
std::string trns(const std::vector<uint32_t>& positions);
} // namespace aiff

namespace caf {
// A CAF chunk: code, 64-bit big-endian size, the body (never padded).
std::string chunk(const std::string& id, const std::string& body);
std::string file(const std::string& chunks);
// "desc": rate, format id, flags (1 float, 2 little-endian), channels and bits.
std::string desc(double rate, const std::string& formatId, uint32_t flags, int channels, int bits);
// "data" with its 4-byte edit count.
std::string data(const std::string& sampleBytes);
std::string inst(float baseNote);
struct Marker {
    std::string type;
    double position;
};
std::string mark(const std::vector<Marker>& markers);
} // namespace caf

namespace w64 {
// A Wave64 chunk: the code and 12 GUID bytes, the 64-bit size (with its 24 header bytes), the
// body, and padding to a multiple of 8.
std::string chunk(const std::string& id, const std::string& body);
std::string file(const std::string& chunks);
} // namespace w64

// A WAV file whose RIFF header is "RF64" with the 0xFFFFFFFF size marker.
std::string rf64Marker(const std::string& chunks);

struct PrivateRecord {
    std::string id;
    std::string data;
};
// The body of an "Xrno" chunk: id, 32-bit little-endian length and data per record, then a 0 id.
std::string privateRecords(const std::vector<PrivateRecord>& records);
// A "PitA" record body of `entries` pairs {period, confidence} as little-endian floats.
std::string pitchRecord(const std::vector<std::pair<float, float>>& entries);

} // namespace zorv::test::audio
