#include "engine/modules/sampledata/WavWriter.h"

#include "framework/core/RegularFile.h"

#include <cmath>
#include <cstring>
#include <string>

namespace Dvk {

namespace {

// Samples are written as host 16-bit values.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "WAV samples are written on a little-endian host");

void put16(std::string& out, uint32_t v) {
    out.push_back(static_cast<char>(v & 0xff));
    out.push_back(static_cast<char>((v >> 8) & 0xff));
}

void put32(std::string& out, uint32_t v) {
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

// The nearest 16-bit value to x x 32767. Values beyond full scale are held at the limits:
// letting them wrap around would turn a slight overshoot into a full-scale click.
int16_t toPcm16(float x) {
    const double v = std::nearbyint(static_cast<double>(x) * 32767.0);
    if (!(v == v))
        return 0;
    if (v >= 32767.0)
        return 32767;
    if (v <= -32768.0)
        return -32768;
    return static_cast<int16_t>(v);
}

} // namespace

WavWriter::WavWriter(const char* path, uint32_t rate, uint16_t channelCount)
    : channels(channelCount), sampleRate(rate) {
    blockAlign = static_cast<uint16_t>(channels * 2);
    byteRate = sampleRate * blockAlign;
    if (path)
        open(path);
}

WavWriter::~WavWriter() {
    close();
}

bool WavWriter::open(const char* path) {
    close();
    framesWritten = 0;
    extraChunkBytes = 0;
    if (!path)
        return false;
    file = Halvern::openRegularStream(path, "wb+");
    if (!file)
        return false;
    writeHeader();
    return true;
}

void WavWriter::close() {
    if (!file)
        return;
    writeHeader();
    std::fclose(file);
    file = nullptr;
}

void WavWriter::setSampleRate(uint32_t rate) {
    sampleRate = rate;
    byteRate = sampleRate * blockAlign;
}

void WavWriter::writeHeader() {
    dataSize = framesWritten * blockAlign;
    riffSize = 36 + dataSize + extraChunkBytes;
    std::string h;
    h.reserve(44);
    h += "RIFF";
    put32(h, riffSize);
    h += "WAVE";
    h += "fmt ";
    put32(h, 16);
    put16(h, 1);
    put16(h, channels);
    put32(h, sampleRate);
    put32(h, byteRate);
    put16(h, blockAlign);
    put16(h, 16);
    h += "data";
    put32(h, dataSize);
    const long at = std::ftell(file);
    std::fseek(file, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file);
    // Back to where writing stopped (the end of the header for a new file).
    std::fseek(file, at > 44 ? at : 44, SEEK_SET);
}

void WavWriter::writeFrames(const float* const* channelData, uint32_t frames) {
    if (!file || channelData == nullptr)
        return;
    int16_t block[1024];
    size_t used = 0;
    const size_t perFrame = channels;
    for (uint32_t f = 0; f < frames; ++f) {
        if (perFrame > 0 && used + perFrame > 1024) {
            std::fwrite(block, sizeof(int16_t), used, file);
            used = 0;
        }
        for (size_t c = 0; c < perFrame && c < 1024; ++c)
            block[used++] = toPcm16(channelData[c][f]);
        ++framesWritten;
    }
    std::fwrite(block, sizeof(int16_t), used, file);
}

void WavWriter::addLoop(int start, int end) {
    if (!file)
        return;
    std::string c;
    c += "cue ";
    put32(c, 28);
    put32(c, 1);                           // one cue point
    put32(c, 1);                           // id
    put32(c, 0);                           // position
    c += "data";                           // chunk id
    put32(c, 0);                           // chunk start
    put32(c, 0);                           // block start
    put32(c, static_cast<uint32_t>(start)); // sample offset
    c += "smpl";
    put32(c, 60);
    put32(c, 0);  // manufacturer
    put32(c, 0);  // product
    put32(c, 22); // sample period
    put32(c, 0);  // unity note
    put32(c, 0);  // pitch fraction
    put32(c, 0);  // SMPTE format
    put32(c, 0);  // SMPTE offset
    put32(c, 1);  // loops
    put32(c, 0);  // sampler data
    put32(c, 1);  // cue point id
    put32(c, 0);  // type: forward
    put32(c, static_cast<uint32_t>(start));
    put32(c, static_cast<uint32_t>(end));
    put32(c, 0); // fraction
    put32(c, 0); // play count
    std::fwrite(c.data(), 1, c.size(), file);
    extraChunkBytes += 36 + 68;
}

} // namespace Dvk
