/*
 * Holds one decoded audio file and converts, resamples, shortens, describes and saves it. The
 * processing methods work on the interleaved payload in data and keep storedBits, channels, frames
 * and sampleRate in step with it. resample, truncate and toMono's stereo mix need 32-bit floats,
 * so convertToFloat has to run first on integer data; otherwise they leave the sample unchanged.
 * The methods that build a new buffer read from the old one until replaceData frees it.
 */
#include "dsp/parts/content/Sample.h"

#include "dsp/parts/content/ChunkParser.h"
#include "dsp/parts/content/PitchAnalysis.h"
#include "dsp/parts/content/WavWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

namespace Vantor::Q6Z {

namespace {

constexpr int kSampleMetadataPitch = fourCharCode("PitA");
constexpr int kSampleMetadataTempo = fourCharCode("B3ta");

} // namespace

Sample::Metadata::~Metadata() {
    // Free the successors one by one (each is unlinked before it goes), not by recursion.
    Metadata* rest = next;
    next = nullptr;
    while (rest != nullptr) {
        Metadata* following = rest->next;
        rest->next = nullptr;
        delete rest;
        rest = following;
    }
}

const void* Sample::Metadata::serialize(int* keyOut, int* sizeOut) const {
    if (keyOut != nullptr)
        *keyOut = key;
    if (sizeOut != nullptr)
        *sizeOut = 0;
    return nullptr;
}

Sample::Sample(const char* path_, char* data_, int size_, ContentItemOwner* owner_)
    : SampleMap(path_, data_, size_, owner_) {
    isSample = true;
    // The zone points back at its own sample without taking a reference, since a reference to
    // itself would keep the count from reaching zero.
    zone.sample = this;
}

Sample::~Sample() {
    delete[] slices;
    delete[] privateChunk;
    delete metadata;
}

// Frees the old payload at once, so pointers into it are dead after the call. The caller must
// update the format fields to match the new data.
void Sample::replaceData(char* newData) noexcept {
    delete[] data;
    data = newData;
}

Sample::Metadata* Sample::findMetadata(int key) const noexcept {
    for (Metadata* entry = metadata; entry != nullptr; entry = entry->next)
        if (entry->key == key)
            return entry;
    return nullptr;
}

void Sample::addMetadata(int key, int recordSize, const void* recordData, bool swap) {
    if (recordData == nullptr || recordSize <= 0)
        return;
    if (key == kSampleMetadataPitch) {
        if (findMetadata(key) != nullptr)
            return;
        // Receives the current list head as its successor, so that a valid record can become the
        // new head below without walking the list.
        auto* analysis = new PitchAnalysis(recordData, recordSize, swap, metadata, frames);
        if (!analysis->isValid()) {
            analysis->next = nullptr; // the list stays the sample's
            delete analysis;
            return;
        }
        metadata = analysis;
    } else if (key == kSampleMetadataTempo && bpm == 0.0f && recordSize >= 4) {
        uint8_t bytes[4];
        // Copied byte by byte because the record may not be aligned for a float. With swap set,
        // the four bytes are reversed before they are read as one.
        std::memcpy(bytes, recordData, 4);
        if (swap)
            std::reverse(bytes, bytes + 4);
        std::memcpy(&bpm, bytes, 4);
    }
}

void Sample::describe(char** text) const {
    if (text == nullptr)
        return;
    char line[160];
    // Counts the frames cut off as well as those held: 44100 of each at 44100 Hz print as 2.0 sec,
    // followed by 44100 frames.
    const double seconds = sampleRate != 0.0f ? (static_cast<double>(frames) + truncatedFrames) / sampleRate : 0.0;
    int n = std::snprintf(line, sizeof(line), "%d bit, %d channel, %d Hz, %.1f sec (%d frames)", fileBits, channels,
                          static_cast<int>(std::lround(sampleRate)), seconds, frames);
    // snprintf returns the length it needed, or a negative value on error, so both bounds are
    // checked before line + n is used.
    if (bpm > 0.0f && n > 0 && n < static_cast<int>(sizeof(line)))
        std::snprintf(line + n, sizeof(line) - static_cast<std::size_t>(n), ", %.1f bpm", static_cast<double>(bpm));
    // The previous text is deleted here, so the caller must pass either null or a string made with
    // new[].
    delete[] * text;
    const std::size_t length = std::strlen(line);
    *text = new char[length + 1];
    std::memcpy(*text, line, length + 1);
}

// Scales integers by their full range, so -32768 becomes -1.0 and 32767 lands just below 1.0. Data
// that is already float is left alone, which makes a second call harmless.
void Sample::convertToFloat() {
    const int64_t count = static_cast<int64_t>(frames) * channels;
    if (data == nullptr || count <= 0 || (storedBits != 16 && storedBits != 24))
        return;
    auto* floats = new float[static_cast<std::size_t>(count)];
    if (storedBits == 16) {
        const auto* values = reinterpret_cast<const int16_t*>(data);
        for (int64_t i = 0; i < count; ++i)
            floats[i] = static_cast<float>(values[i]) * (1.0f / 32768.0f);
    } else {
        // Packed big-endian 24-bit values.
        const auto* bytes = reinterpret_cast<const uint8_t*>(data);
        for (int64_t i = 0; i < count; ++i) {
            const uint8_t* b = bytes + i * 3;
            // The three bytes fill the top of a 32-bit word, and the shift back down carries the
            // sign along: FF FF FF becomes FFFFFF00 and then -1.
            const auto v = static_cast<int32_t>(uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8) >> 8;
            floats[i] = static_cast<float>(v) * (1.0f / 8388608.0f);
        }
    }
    replaceData(reinterpret_cast<char*>(floats));
    storedBits = 32;
}

bool Sample::toMono() {
    if (channels == 1)
        return true;
    if (channels != 2 || storedBits != 32 || data == nullptr)
        return false;
    auto* values = reinterpret_cast<float*>(data);
    // Works in place because frame f is written at index f, never ahead of the pair at 2f that is
    // still to be read. The pairs (0.2, 0.4) and (1, 0) become 0.3 and 0.5.
    for (int f = 0; f < frames; ++f)
        values[f] = (values[2 * f] + values[2 * f + 1]) * 0.5f;
    channels = 1;
    return true;
}

void Sample::resample(float newRate) {
    // The negated comparisons also turn away NaN, which a plain test for zero or less would let
    // through.
    if (storedBits != 32 || data == nullptr || !(newRate > 0.0f) || newRate == sampleRate || frames <= 0 ||
        channels <= 0 || !(sampleRate > 0.0f))
        return;
    // Going from 44100 to 22050 Hz, 100 frames make 50 + 1 = 51. The extra frame covers a
    // fractional end.
    const double made = static_cast<double>(frames) * newRate / sampleRate + 1.0;
    if (made * channels > 1.0e9)
        return; // beyond any sample the library keeps
    const int n = static_cast<int>(made);
    const auto* old = reinterpret_cast<const float*>(data);
    auto* out = new float[static_cast<std::size_t>(n) * static_cast<std::size_t>(channels)];
    const double step = static_cast<double>(sampleRate) / newRate;
    for (int i = 0; i < n; ++i) {
        // Each output frame blends the two source frames around position p by its fraction: a
        // position of 1.5 takes half of frame 1 and half of frame 2. Frames past the end count as
        // silence.
        const double p = step * i;
        const int index = static_cast<int>(p);
        const auto frac = static_cast<float>(p - index);
        for (int c = 0; c < channels; ++c) {
            float value = 0.0f;
            if (index < frames)
                value = old[static_cast<int64_t>(index) * channels + c] * (1.0f - frac);
            if (index + 1 < frames)
                value += old[static_cast<int64_t>(index + 1) * channels + c] * frac;
            out[static_cast<int64_t>(i) * channels + c] = value;
        }
    }
    replaceData(reinterpret_cast<char*>(out));
    // Set only after the loop, which needs the old frame count and rate to read the source.
    frames = n;
    sampleRate = newRate;
}

void Sample::truncate(float maxSeconds, float fadeSeconds) {
    if (storedBits != 32 || data == nullptr || channels <= 0 || !(maxSeconds >= 0.0f))
        return;
    const double length = static_cast<double>(sampleRate) * maxSeconds;
    // Returns when the sample is already short enough, and also when the length is NaN.
    if (!(frames > length) || !(length >= 0.0))
        return;
    double fadeFrames = static_cast<double>(std::min(fadeSeconds, maxSeconds)) * sampleRate;
    if (!(fadeFrames > 0.0))
        fadeFrames = 0.0;
    const int fade = static_cast<int>(std::min(fadeFrames, length));
    const int n = static_cast<int>(length + 1.0);
    // The fade takes up the last part of the kept length. At 1000 Hz with 2 seconds kept and a
    // fade of 0.5, length is 2000, fade 500 and fadeStart 1500; gain then falls by 0.002 per frame
    // and n is 2001.
    const int fadeStart = static_cast<int>(length - fade);
    const auto* old = reinterpret_cast<const float*>(data);
    auto* out = new float[static_cast<std::size_t>(n) * static_cast<std::size_t>(channels)];
    float gain = 1.0f;
    const float drop = fade > 0 ? 1.0f / static_cast<float>(fade) : 0.0f;
    for (int f = 0; f < n; ++f) {
        if (fade > 0 && f >= fadeStart)
            gain = std::max(0.0f, gain - drop);
        for (int c = 0; c < channels; ++c) {
            const int64_t at = static_cast<int64_t>(f) * channels + c;
            out[at] = f < frames ? old[at] * gain : 0.0f;
        }
    }
    replaceData(reinterpret_cast<char*>(out));
    frames = n;
}

bool Sample::saveAsWav(const char* target, bool rememberPath, bool floatAs24) {
    if (target == nullptr)
        return false;
    // Comparing the pointers avoids copying the sample's own path onto itself. The copy is made
    // before the old path is freed, as target may point into it.
    if (rememberPath && target != path) {
        const std::size_t n = std::strlen(target);
        auto* copy = new char[n + 1];
        std::memcpy(copy, target, n + 1);
        delete[] path;
        path = copy;
    }
    int bits = storedBits;
    if (bits == 32 && floatAs24)
        bits = 24;
    // Uses path once it has been remembered, because target may have pointed into the string just
    // freed. Adding 0.5 rounds the rate, so 44099.6 is written as 44100.
    WavWriter writer(path != nullptr && rememberPath ? path : target, static_cast<int>(sampleRate + 0.5f), bits,
                     channels);
    if (!writer.isOpen())
        return false;
    const int64_t count64 = static_cast<int64_t>(frames) * channels;
    // Below 2^29 values, the byte count at four per value still fits an int.
    const int count = count64 > 0 && count64 < (int64_t{1} << 29) ? static_cast<int>(count64) : 0;
    bool written = false;
    if (data == nullptr && count > 0)
        return false; // nothing to write: the header alone, with its size fixed up
    // Each branch pairs a stored format with an output width. Stored 24-bit integers match none of
    // them, so no samples are written and the result is false.
    if (bits == 32 && storedBits == 32)
        written = writer.writeData32(data, count);
    else if (bits == 24 && storedBits == 32)
        written = writer.writeFloatData24(reinterpret_cast<const float*>(data), count);
    else if (bits == 16 && storedBits == 16)
        written = writer.writeData16(reinterpret_cast<const int16_t*>(data), count);
    if (written && bpm > 0.0f)
        writer.writeAcidChunk(bpm);
    return written;
}

} // namespace Vantor::Q6Z
