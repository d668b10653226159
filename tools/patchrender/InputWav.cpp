/*
 * Turns a WAV file held whole in memory into one float array per channel. The reader checks the
 * 12-byte header, then steps from chunk to chunk: a format chunk fills the sample layout, and the
 * first data chunk after it is decoded with that layout and ends the walk. Failures return false
 * with a text fragment in `error`, and `wav` is written only once a data chunk is ready to decode,
 * so a failed read leaves it as it was.
 */
#include "tools/patchrender/InputWav.h"

#include "tools/patchrender/PatchRenderMessages.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace zorv::patchrender {

namespace {

// Input files up to 2 GiB: an hour of 8 channels of 32-bit float at 48 kHz fits.
constexpr uint64_t kMaxInputBytes = uint64_t{1} << 31;
constexpr int kFormatPcm = 1;
constexpr int kFormatFloat = 3;
constexpr int kFormatExtensible = 0xFFFE;
constexpr int kMaxInputChannels = 64;

// Builds the value from the last byte down, so the result doesn't depend on the host's byte order:
// bytes 34 12 (hex) give 0x1234. `bytes` may be at most 4, the width of the result.
uint32_t readLittle(const unsigned char* at, int bytes) noexcept {
    uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i)
        value = value << 8 | at[i];
    return value;
}

float sampleAt(const unsigned char* at, int format, int bits) noexcept {
    if (format == kFormatFloat && bits == 32) {
        const uint32_t raw = readLittle(at, 4);
        float x = 0.0f;
        std::memcpy(&x, &raw, sizeof x);
        return x;
    }
    if (format == kFormatFloat) {
        const uint64_t raw = uint64_t{readLittle(at, 4)} | uint64_t{readLittle(at + 4, 4)} << 32;
        double x = 0.0;
        std::memcpy(&x, &raw, sizeof x);
        return static_cast<float>(x);
    }
    // 8-bit PCM is unsigned with its middle at 128: 0 gives -1, 128 gives 0 and 255 gives about
    // 0.992.
    if (bits == 8)
        return (static_cast<float>(at[0]) - 128.0f) / 128.0f;
    // Shifting the sample to the top of 32 bits puts its sign bit in bit 31, so one divisor serves
    // 16, 24 and 32 bits: 16-bit 0x4000 becomes 0x40000000, which is 0.5.
    const uint32_t raw = readLittle(at, bits / 8) << (32 - bits);
    return static_cast<float>(static_cast<int32_t>(raw)) / 2147483648.0f;
}

struct Format {
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
};

bool readFormat(const unsigned char* body, uint32_t size, Format& f, std::string& error) {
    if (size < 16) {
        error = "its format chunk is too short";
        return false;
    }
    f.format = static_cast<int>(readLittle(body, 2));
    f.channels = static_cast<int>(readLittle(body + 2, 2));
    f.rate = static_cast<int>(readLittle(body + 4, 4));
    // The byte rate and block size between the rate and the bits are passed over; the reader works
    // out the frame size from bits and channels.
    f.bits = static_cast<int>(readLittle(body + 14, 2));
    if (f.format == kFormatExtensible) {
        if (size < 26) {
            error = "its extensible format chunk is too short";
            return false;
        }
        // In the extensible form the real format code is the first two bytes of the sub-format at
        // offset 24, hence the 26 bytes required above.
        f.format = static_cast<int>(readLittle(body + 24, 2));
    }
    const bool pcm = f.format == kFormatPcm && (f.bits == 8 || f.bits == 16 || f.bits == 24 || f.bits == 32);
    const bool floating = f.format == kFormatFloat && (f.bits == 32 || f.bits == 64);
    if (!pcm && !floating) {
        error = "its sample format (" + std::to_string(f.format) + ", " + std::to_string(f.bits) +
                " bits) is not integer PCM or float";
        return false;
    }
    if (f.channels < 1 || f.channels > kMaxInputChannels || f.rate < 1) {
        error = "it has " + std::to_string(f.channels) + " channels at " + std::to_string(f.rate) + " Hz";
        return false;
    }
    return true;
}

} // namespace

bool readInputWav(const std::string& path, InputWav& wav, std::string& error) {
    std::string bytes;
    if (std::string why; !readFileWithReason(path, bytes, kMaxInputBytes, why)) {
        error = "cannot be read: " + why;
        return false;
    }
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    // The length test comes first so that neither comparison reads past a short file.
    if (bytes.size() < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0) {
        error = "is no WAV file";
        return false;
    }
    Format format;
    bool haveFormat = false;
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = readLittle(data + at + 4, 4);
        const std::size_t body = at + 8;
        // The loop condition guarantees `body` is within the file, so this subtraction can't wrap
        // below zero.
        if (size > bytes.size() - body) {
            error = "a chunk runs past the end of the file";
            return false;
        }
        if (std::memcmp(data + at, "fmt ", 4) == 0) {
            if (!readFormat(data + body, size, format, error))
                return false;
            haveFormat = true;
        } else if (std::memcmp(data + at, "data", 4) == 0) {
            // Without a format, `frameBytes` would be zero and the division below would divide by
            // it.
            if (!haveFormat) {
                error = "its data comes before its format";
                return false;
            }
            const std::size_t width = static_cast<std::size_t>(format.bits / 8);
            const std::size_t frameBytes = width * static_cast<std::size_t>(format.channels);
            // Rounds down, so an incomplete last frame is dropped: 10 bytes of 16-bit stereo (4
            // per frame) give 2 frames.
            const std::size_t frames = size / frameBytes;
            wav.sampleRate = format.rate;
            wav.channels.assign(static_cast<std::size_t>(format.channels), std::vector<float>(frames, 0.0f));
            for (std::size_t f = 0; f < frames; ++f)
                for (std::size_t c = 0; c < wav.channels.size(); ++c) {
                    // A damaged float file's NaN or infinity would stay in every effect's state.
                    const float x = sampleAt(data + body + f * frameBytes + c * width, format.format, format.bits);
                    wav.channels[c][f] = std::isfinite(x) ? x : 0.0f;
                }
            return true;
        }
        // Chunks start on even offsets, so an odd size is followed by one pad byte: a 5-byte chunk
        // moves `at` by 8 + 5 + 1 = 14.
        at = body + size + (size & 1);
    }
    error = haveFormat ? "it has no data chunk" : "it has no format chunk";
    return false;
}

} // namespace zorv::patchrender
