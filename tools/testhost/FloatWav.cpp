/*
 * Writes an audio buffer as a 32-bit float WAV. writeFloatWav first asks floatWavFitsInRiff
 * whether the sizes can be held in 32-bit fields, then empties the target, writes the block that
 * header() builds and streams the samples in interleaved chunks. Bytes are put in little-endian
 * order by shifting, so the result does not depend on the machine. A failed stream operation
 * becomes a std::runtime_error through streamError.
 */
#include "tools/testhost/FloatWav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorv::testhost {

namespace {

constexpr std::uint16_t kIeeeFloat = 3; // WAVE_FORMAT_IEEE_FLOAT

// Low byte first; bits above the lowest 16 are dropped.
void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v & 0xff));
    out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// Reads exactly four characters, so a tag must be at least that long: "fmt " needs its trailing
// space.
void putTag(std::vector<std::uint8_t>& out, const char* tag) {
    out.insert(out.end(), tag, tag + 4);
}

// RIFF, "fmt " with its extension size, "fact" and the "data" chunk's header.
constexpr std::uint64_t kHeaderBytes = 12 + 8 + 18 + 12 + 8;

// The 32-bit products here hold only for sizes floatWavFitsInRiff has accepted. 100 stereo frames
// give 8 bytes a frame, 800 data bytes and a RIFF size of 850, which leaves out the first 8 bytes
// of the 858-byte file.
std::vector<std::uint8_t> header(int channels, double sampleRate, std::uint32_t frames) {
    const std::uint32_t rate = static_cast<std::uint32_t>(std::llround(sampleRate));
    const std::uint32_t frameBytes = 4u * static_cast<std::uint32_t>(channels);
    const std::uint32_t dataBytes = frames * frameBytes;
    std::vector<std::uint8_t> out;
    putTag(out, "RIFF");
    put32(out, static_cast<std::uint32_t>(kHeaderBytes - 8 + dataBytes));
    putTag(out, "WAVE");
    putTag(out, "fmt ");
    put32(out, 18);
    put16(out, kIeeeFloat);
    put16(out, static_cast<std::uint32_t>(channels));
    put32(out, rate);
    put32(out, rate * frameBytes);
    put16(out, frameBytes);
    put16(out, 32);
    put16(out, 0); // cbSize: no extension beyond the field itself
    putTag(out, "fact");
    put32(out, 4);
    put32(out, frames);
    putTag(out, "data");
    put32(out, dataBytes);
    return out;
}

std::runtime_error streamError(const juce::FileOutputStream& stream) {
    const juce::String why = stream.getStatus().getErrorMessage();
    return std::runtime_error(why.isEmpty() ? std::string("the file cannot be written") : why.toStdString());
}

void writeBytes(juce::FileOutputStream& stream, const void* data, std::size_t size) {
    if (!stream.write(data, size))
        throw streamError(stream);
}

} // namespace

bool floatWavFitsInRiff(int channels, std::int64_t frames) {
    if (channels < 1 || frames < 0)
        return false;
    // Multiplied in 64 bits so that the product can exceed the limit it is tested against. In
    // stereo the last length that fits is 536870905 frames.
    const std::uint64_t data = static_cast<std::uint64_t>(frames) * 4u * static_cast<std::uint64_t>(channels);
    return kHeaderBytes - 8 + data <= 0xffffffffull;
}

void writeFloatWav(const juce::File& file, const juce::AudioBuffer<double>& audio, double sampleRate) {
    const int channels = audio.getNumChannels();
    const int frames = audio.getNumSamples();
    if (!floatWavFitsInRiff(channels, frames))
        throw std::runtime_error("the audio does not fit in a WAV file");
    juce::FileOutputStream stream(file);
    // JUCE opens an existing file positioned at its end, so without the rewind and the truncation
    // the new audio would follow the old.
    if (!stream.openedOk() || !stream.setPosition(0) || !stream.truncate().wasOk())
        throw streamError(stream);
    const std::vector<std::uint8_t> head = header(channels, sampleRate, static_cast<std::uint32_t>(frames));
    writeBytes(stream, head.data(), head.size());
    constexpr int kChunkFrames = 4096;
    std::vector<std::uint8_t> bytes;
    for (int start = 0; start < frames; start += kChunkFrames) {
        // The last chunk takes what is left: 10000 frames go out as 4096, 4096 and 1808.
        const int n = std::min(kChunkFrames, frames - start);
        bytes.resize(static_cast<std::size_t>(n) * static_cast<std::size_t>(channels) * 4u);
        std::uint8_t* to = bytes.data();
        for (int i = start; i < start + n; ++i)
            for (int c = 0; c < channels; ++c) {
                const float sample = static_cast<float>(audio.getSample(c, i));
                std::uint32_t bits = 0;
                std::memcpy(&bits, &sample, 4);
                for (int b = 0; b < 4; ++b)
                    *to++ = static_cast<std::uint8_t>(bits >> (8 * b)); // little-endian
            }
        writeBytes(stream, bytes.data(), bytes.size());
    }
    // The stream buffers its writes, so a full disk may show up only here.
    stream.flush();
    if (stream.getStatus().failed())
        throw streamError(stream);
}

} // namespace zorv::testhost
