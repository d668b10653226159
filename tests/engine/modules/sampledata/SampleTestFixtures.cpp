/*
 * Produces FLAC bytes, PCM signals and raw sample bytes as test input, and resets shared registry
 * state around each test. Encoding runs libFLAC's callback interface against a byte string that
 * behaves like a seekable file, so nothing touches the disk until the finished stream is written
 * out in one go. An empty string is the encoder's failure value, and the file writer depends on it
 * to avoid creating a file.
 */
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"

#include <FLAC/stream_encoder.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "framework/core/Cleanup.h"

namespace zorv::test::samples {

namespace {

// The position may lie past the end of the bytes after a seek; write and read each handle that
// case themselves.
struct MemorySink {
    std::string bytes;
    size_t position = 0;

    static FLAC__StreamEncoderWriteStatus write(const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t n,
                                                uint32_t, uint32_t, void* client) {
        auto& self = *static_cast<MemorySink*>(client);
        // Grows only when the write passes the end: at position 4 of 8 bytes, writing 10 resizes
        // to 14, while rewriting an earlier header leaves the size alone.
        if (self.position + n > self.bytes.size())
            self.bytes.resize(self.position + n);
        self.bytes.replace(self.position, n, reinterpret_cast<const char*>(buffer), n);
        self.position += n;
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    }
    static FLAC__StreamEncoderSeekStatus seek(const FLAC__StreamEncoder*, FLAC__uint64 offset, void* client) {
        static_cast<MemorySink*>(client)->position = static_cast<size_t>(offset);
        return FLAC__STREAM_ENCODER_SEEK_STATUS_OK;
    }
    static FLAC__StreamEncoderTellStatus tell(const FLAC__StreamEncoder*, FLAC__uint64* offset, void* client) {
        *offset = static_cast<MemorySink*>(client)->position;
        return FLAC__STREAM_ENCODER_TELL_STATUS_OK;
    }
    static FLAC__StreamEncoderReadStatus read(const FLAC__StreamEncoder*, FLAC__byte buffer[], size_t* n,
                                              void* client) {
        auto& self = *static_cast<MemorySink*>(client);
        // Clamping the position first keeps the unsigned subtraction from wrapping: 10 bytes with
        // position 12 gives 0 available, not a huge count.
        const size_t available = self.bytes.size() - std::min(self.position, self.bytes.size());
        *n = std::min(*n, available);
        if (*n == 0)
            return FLAC__STREAM_ENCODER_READ_STATUS_END_OF_STREAM;
        std::memcpy(buffer, self.bytes.data() + self.position, *n);
        self.position += *n;
        return FLAC__STREAM_ENCODER_READ_STATUS_CONTINUE;
    }
};

} // namespace

std::string encodeFlac(unsigned channels, unsigned bits, const std::vector<int32_t>& samples, bool ogg,
                       unsigned sampleRate, unsigned blockSize) {
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    if (e == nullptr)
        return {};
    // Integer division drops an incomplete last frame. The channel count must not be zero, because
    // this runs before the encoder can reject it.
    const unsigned frames = static_cast<unsigned>(samples.size() / channels);
    MemorySink sink;
    // libFLAC accepts these settings only before the init call below, and the first one refused
    // skips the rest.
    bool ok = FLAC__stream_encoder_set_channels(e, channels) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
              FLAC__stream_encoder_set_sample_rate(e, sampleRate) &&
              FLAC__stream_encoder_set_total_samples_estimate(e, frames) &&
              (blockSize == 0 || FLAC__stream_encoder_set_blocksize(e, blockSize));
    if (ok)
        ok = (ogg ? FLAC__stream_encoder_init_ogg_stream(e, &MemorySink::read, &MemorySink::write, &MemorySink::seek,
                                                         &MemorySink::tell, nullptr, &sink)
                  : FLAC__stream_encoder_init_stream(e, &MemorySink::write, &MemorySink::seek, &MemorySink::tell,
                                                     nullptr, &sink)) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && (frames == 0 || FLAC__stream_encoder_process_interleaved(e, samples.data(), frames));
    // Finish comes first in the expression so that it runs even after a failure. It flushes the
    // last block and may seek back into the sink, which must therefore still exist.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok ? sink.bytes : std::string();
}

bool writeFlacFile(const std::string& path, unsigned channels, unsigned bits, const std::vector<int32_t>& samples,
                   bool ogg, unsigned sampleRate, unsigned blockSize) {
    const std::string bytes = encodeFlac(channels, bits, samples, ogg, sampleRate, blockSize);
    if (bytes.empty())
        return false;
    std::error_code ignored;
    // The error is dropped because a bare file name has no parent to create; fopen below decides
    // whether the path is usable.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr)
        return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Closing comes first so the handle is released after a short write too, and a failed final
    // flush still counts as failure.
    return std::fclose(f) == 0 && ok;
}

std::vector<int32_t> integerSignal(size_t frames, unsigned channels, unsigned bits) {
    // For 16 bits the limits are 32767 and -32768. The 64-bit type keeps the shift valid for 32
    // bits as well.
    const int64_t top = (int64_t(1) << (bits - 1)) - 1;
    const int64_t bottom = -(int64_t(1) << (bits - 1));
    std::vector<int32_t> out;
    for (size_t f = 0; f < frames; ++f) {
        for (unsigned c = 0; c < channels; ++c) {
            int64_t v;
            if (f == 0)
                v = c % 2 == 0 ? top : bottom;
            else
                v = static_cast<int64_t>(std::lround(std::sin(0.05 * double(f) * double(c + 1)) * 0.8 * double(top)));
            out.push_back(static_cast<int32_t>(v));
        }
    }
    return out;
}

std::string littleEndian(const std::vector<int64_t>& values, unsigned bytes) {
    std::string out;
    // The unsigned cast gives negative values their two's complement bytes: -2 in two bytes
    // becomes FE FF. A width above 8 would shift by 64 or more, which is undefined.
    for (int64_t v : values)
        for (unsigned b = 0; b < bytes; ++b)
            out.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * b)) & 0xFF));
    return out;
}

std::string floatBytes(const std::vector<float>& values) {
    std::string out(values.size() * 4, '\0');
    std::memcpy(out.data(), values.data(), out.size());
    return out;
}

void SampleRegistryTest::SetUp() {
    Dvk::SampleMetaDataRegistry::clearAll();
}

void SampleRegistryTest::TearDown() {
    // Entries are checked, not cleared, so a test must release its data before its body ends;
    // fixture members are destroyed only after TearDown.
    if (auto* registry = Halvern::existingSingleton<Dvk::InMemorySampleDataRegistry>()) {
        EXPECT_EQ(registry->countEntries(), 0u) << "in-memory data outlived its test";
    }
    Dvk::SampleMetaDataRegistry::clearAll();
}

} // namespace zorv::test::samples
