// Damaged and hostile WAV files: mutations and truncations of valid fixtures must never read
// or write out of bounds (run under the sanitizers), never size a buffer beyond the file, and
// keep the reader's answers consistent with each other.
#include "engine/modules/sampledata/WavReader.h"

#include "tests/support/WavFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

namespace wav = zorv::test::wav;

std::vector<std::string> validFixtures() {
    std::vector<std::string> out;
    const struct {
        uint16_t format, bits;
    } kinds[] = {{1, 8}, {1, 16}, {1, 24}, {1, 32}, {3, 32}, {3, 64}};
    int n = 0;
    for (auto k : kinds) {
        for (uint16_t channels : {1, 2}) {
            wav::WavSpec spec;
            spec.format = k.format;
            spec.bits = k.bits;
            spec.channels = channels;
            spec.samples = wav::testSignal(24 + n, channels);
            spec.sampler = (n % 2) == 0;
            spec.loops = {{1, 1, 2, 9}, {2, 0, 3, 20}};
            if (n % 3 != 0)
                spec.cuePoints = {0, 7, 15};
            if (n % 4 == 1)
                spec.chunksBeforeData = wav::chunk("LIST", "odd");
            if (n % 5 == 2)
                spec.fmtExtraBytes = 22;
            out.push_back(wav::makeWav(spec));
            ++n;
        }
    }
    return out;
}

uint32_t extremeValue(std::mt19937& rng) {
    static const uint32_t values[] = {0u, 1u, 2u, 3u, 7u, 8u, 0xFFu, 0xFFFFu, 0x7FFFFFFFu,
                                      0x80000000u, 0xFFFFFFFEu, 0xFFFFFFFFu, 24u, 64u, 4u};
    if (rng() % 4 == 0)
        return rng();
    return values[rng() % (sizeof(values) / sizeof(values[0]))];
}

std::string mutate(std::string bytes, std::mt19937& rng) {
    const int steps = 1 + int(rng() % 4);
    for (int s = 0; s < steps && !bytes.empty(); ++s) {
        switch (rng() % 4) {
        case 0: { // flip a random byte
            bytes[rng() % bytes.size()] = static_cast<char>(rng());
            break;
        }
        case 1:   // overwrite a header field (most sizes and counts live in the first 100 bytes)
        case 2: { // or a field anywhere, 16 or 32 bits wide
            const size_t range = (rng() % 2 == 0) ? std::min<size_t>(bytes.size(), 100) : bytes.size();
            const size_t at = (rng() % range) & ~size_t(1);
            const uint32_t v = extremeValue(rng);
            const size_t width = rng() % 2 == 0 ? 2 : 4;
            for (size_t i = 0; i < width && at + i < bytes.size(); ++i)
                bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
            break;
        }
        default: // truncate
            bytes.resize(rng() % (bytes.size() + 1));
            break;
        }
    }
    return bytes;
}

// Exercises every operation of the reader and checks what must hold for any input.
void exercise(const std::string& bytes, std::mt19937& rng) {
    Dvk::WavReader r(std::make_unique<Dvk::WavMemorySource>(bytes.data(), bytes.size()));
    int start = 0, end = 0;
    r.getFirstForwardLoop(start, end);
    for (size_t i = 0; i <= r.getNumCuePoints(); ++i)
        r.getCuePointOffset(i);
    ASSERT_LE(r.getSamplerChunk().loops.size(), bytes.size() / 24);
    ASSERT_LE(r.getCueChunk().points.size(), bytes.size() / 24);
    r.getFineTuneCents();
    if (!r.isOpen()) {
        float v[8];
        ASSERT_EQ(r.readFrames(v, 1), 0u);
        ASSERT_EQ(r.getNumFrames(), 0u);
        return;
    }
    const uint32_t channels = static_cast<uint32_t>(r.getNumChannels());
    ASSERT_GE(channels, 1u);
    const uint64_t frames = r.getNumFrames();
    // What the header says can never size more than the file holds.
    ASSERT_LE(frames * r.getFrameBytes(), bytes.size() - r.getDataOffset());
    ASSERT_LE(frames * channels, bytes.size());

    // Read everything in chunks of a buffer sized exactly as the reader asks: frames x channels.
    const uint32_t chunk = std::max<uint32_t>(1, 4096 / channels);
    std::vector<float> buffer(size_t(chunk) * channels);
    uint64_t total = 0;
    for (;;) {
        const uint32_t got = r.readFrames(buffer.data(), chunk);
        ASSERT_LE(got, chunk);
        if (got == 0)
            break;
        total += got;
        ASSERT_LE(total, frames);
    }
    ASSERT_EQ(total, frames);

    // Random seeks, inside and past the data, then raw and float reads.
    for (int i = 0; i < 3; ++i) {
        const uint32_t to = static_cast<uint32_t>(rng() % (frames + 3));
        r.seekToFrame(to);
        const uint32_t got = r.readFrames(buffer.data(), chunk);
        ASSERT_EQ(got, to < frames ? std::min<uint64_t>(chunk, frames - to) : 0u);
        r.seekToFrame(to);
        std::vector<uint8_t> raw(size_t(chunk) * r.getFrameBytes());
        ASSERT_EQ(r.readRawFrames(raw.data(), chunk), got);
    }
}

TEST(WavReaderFuzz, MutatedAndTruncatedFilesFailCleanly) {
    const std::vector<std::string> fixtures = validFixtures();
    std::mt19937 rng(20240611u);
    for (int iteration = 0; iteration < 20000; ++iteration) {
        const std::string& base = fixtures[rng() % fixtures.size()];
        const std::string bytes = mutate(base, rng);
        SCOPED_TRACE(::testing::Message() << "iteration " << iteration);
        exercise(bytes, rng);
        if (::testing::Test::HasFatalFailure())
            return;
    }
}

TEST(WavReaderFuzz, EveryTruncationOfEveryFixtureFailsCleanly) {
    std::mt19937 rng(7u);
    for (const std::string& base : validFixtures()) {
        for (size_t length = 0; length <= base.size(); ++length) {
            SCOPED_TRACE(::testing::Message() << "length " << length);
            exercise(base.substr(0, length), rng);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
}

} // namespace

} // namespace ZORV_TEST_FILE
