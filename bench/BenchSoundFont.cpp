/*
 * Builds a SoundFont file in memory from the inside out: little-endian records are appended to
 * strings, which are wrapped in sized chunks, grouped into lists and put into one RIFF chunk. The
 * tables are linked by index: preset header to bag to generator to instrument, then through that
 * instrument's bag and generators to the sample header. A record's range ends where the next
 * record's begins, so the tables close with a terminal record.
 */
#include "bench/BenchSoundFont.h"

namespace zorv::bench {

namespace {

// Low byte first, whatever the host's byte order: 0x1234 becomes 34 12. Bits above the lower 16
// are dropped.
void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>((v >> 8) & 0xFF));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A 20-byte, zero-padded name field.
void putName(std::string& out, const std::string& name) {
    // Cutting at 19 characters leaves at least one terminating zero in the 20-byte field.
    std::string field = name.substr(0, 19);
    field.resize(20, '\0');
    out += field;
}

std::string chunk(const std::string& id, const std::string& body) {
    std::string out = id;
    // The size leaves out the eight header bytes and the pad byte: a 5-byte body stores 5 but
    // takes 4 + 4 + 5 + 1 = 14 bytes.
    put32(out, static_cast<uint32_t>(body.size()));
    out += body;
    if (body.size() % 2 != 0)
        out.push_back('\0');
    return out;
}

std::string list(const std::string& type, const std::string& body) {
    return chunk("LIST", type + body);
}

void generator(std::string& out, uint16_t op, uint16_t amount) {
    put16(out, op);
    put16(out, amount);
}

// A preset header: name, program, bank, first bag, then library, genre and morphology (0).
void presetHeader(std::string& out, const std::string& name, uint16_t firstBag) {
    putName(out, name);
    put16(out, 0);
    put16(out, 0);
    put16(out, firstBag);
    put32(out, 0);
    put32(out, 0);
    put32(out, 0);
}

// A bag (zone): its first generator and first modulator.
void bag(std::string& out, uint16_t firstGenerator) {
    put16(out, firstGenerator);
    put16(out, 0);
}

constexpr uint16_t kInstrument = 41;
constexpr uint16_t kSampleId = 53;
constexpr uint16_t kSampleModes = 54;
constexpr uint16_t kOverridingRootKey = 58;
constexpr uint16_t kContinuousLoop = 1;
constexpr uint16_t kMonoSample = 1;
constexpr int kGuardFrames = 46;

} // namespace

std::string loopedSoundFont(const std::vector<int16_t>& frames, int32_t rootKey, int32_t sampleRate) {
    const auto count = static_cast<uint32_t>(frames.size());
    // The explicit lengths keep the embedded zero bytes; a plain C string would end at the first
    // one.
    const std::string info = chunk("ifil", std::string("\x02\x00\x01\x00", 4)) +
                             chunk("isng", std::string("EMU8000\0", 8)) + chunk("INAM", std::string("bench\0", 6));
    std::string samples;
    for (const int16_t f : frames)
        put16(samples, static_cast<uint16_t>(f));
    for (int i = 0; i < kGuardFrames; ++i)
        put16(samples, 0);

    std::string phdr, pbag, pgen, inst, ibag, igen, shdr;
    presetHeader(phdr, "Sample", 0);
    // Its first bag, 1, ends the range of the preset above, which therefore owns bag 0 alone.
    presetHeader(phdr, "EOP", 1);
    bag(pbag, 0);
    bag(pbag, 1);
    generator(pgen, kInstrument, 0);
    generator(pgen, 0, 0);
    putName(inst, "Sample");
    put16(inst, 0);
    putName(inst, "EOI");
    put16(inst, 1);
    bag(ibag, 0);
    // The terminal bag starts at generator 3, giving the instrument's zone generators 0 to 2.
    bag(ibag, 3);
    generator(igen, kSampleModes, kContinuousLoop);
    generator(igen, kOverridingRootKey, static_cast<uint16_t>(rootKey));
    // The sample reference has to be the last generator of its zone, so new ones belong above it.
    generator(igen, kSampleId, 0);
    generator(igen, 0, 0);
    putName(shdr, "sample");
    put32(shdr, 0);      // start
    put32(shdr, count);  // end
    put32(shdr, 0);      // loop start
    put32(shdr, count);  // loop end
    put32(shdr, static_cast<uint32_t>(sampleRate));
    shdr.push_back(static_cast<char>(rootKey));
    shdr.push_back(0);  // pitch correction
    put16(shdr, 0);     // sample link
    put16(shdr, kMonoSample);
    putName(shdr, "EOS");
    // Fills the terminal record to the full 46 bytes: 20 for the name and 26 zeros.
    shdr.append(26, '\0');
    const std::string empty(10, '\0');  // one terminal modulator record
    const std::string pdta = chunk("phdr", phdr) + chunk("pbag", pbag) + chunk("pmod", empty) + chunk("pgen", pgen) +
                             chunk("inst", inst) + chunk("ibag", ibag) + chunk("imod", empty) + chunk("igen", igen) +
                             chunk("shdr", shdr);
    return chunk("RIFF", "sfbk" + list("INFO", info) + list("sdta", chunk("smpl", samples)) + list("pdta", pdta));
}

} // namespace zorv::bench
