/*
 * Checks two sample providers: one that decodes WAV or FLAC files picked by extension, and one
 * that takes frames from a source object. FLAC input is encoded here with libFLAC and WAV input is
 * built from a spec, so the expected values are known in advance. The second provider is fed by a
 * fake source whose declared sizes can disagree with the values it holds. In both, sample counts
 * and indices refer to single interleaved values rather than frames, and reading outside them
 * gives 0.
 */
#include "engine/modules/sampledata/AutodetectSampleProvider.h"
#include "engine/modules/sampledata/RawSampleProvider.h"

#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"

#include <FLAC/stream_encoder.h>
#include <gtest/gtest.h>

#include <cmath>
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

namespace wav = zorv::test::wav;
using zorv::test::TempFolder;

// Writes a FLAC file of the given integer samples (interleaved); false when encoding fails.
bool writeFlac(const std::string& path, unsigned channels, unsigned bits, const std::vector<int32_t>& samples) {
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    if (!e)
        return false;
    // libFLAC counts frames per channel, so 600 stereo values are 300 frames.
    const unsigned frames = static_cast<unsigned>(samples.size() / channels);
    // libFLAC accepts these settings only before the encoder is initialised, so init comes last.
    // The chain stops at the first failure and does not open the file with half the settings.
    bool ok = FLAC__stream_encoder_set_channels(e, channels) &&
              FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
              FLAC__stream_encoder_set_sample_rate(e, 44100) &&
              FLAC__stream_encoder_set_total_samples_estimate(e, frames) &&
              FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) ==
                  FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    ok = ok && FLAC__stream_encoder_process_interleaved(e, samples.data(), frames);
    // Finish stands first in the expression so that it runs even after an earlier failure. It
    // writes out the last block and closes the file, and its own failure makes the result false.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok;
}

// Scales by the largest positive value of the bit depth, 32767 for 16 bits, so that a signal value
// of 1.0 still fits the signed range.
std::vector<int32_t> flacSignal(size_t frames, unsigned channels, unsigned bits) {
    std::vector<int32_t> out;
    const double full = std::ldexp(1.0, int(bits) - 1) - 1;
    for (double v : wav::testSignal(frames, int(channels)))
        out.push_back(static_cast<int32_t>(std::lround(v * full)));
    return out;
}

TEST(AutodetectSampleProvider, LoadsByExactExtensionSpelling) {
    TempFolder folder;
    wav::WavSpec spec;
    spec.samples = wav::testSignal(50, 1);
    const std::string wavBytes = wav::makeWav(spec);
    const std::string flacPath = folder.file("source.flac");
    ASSERT_TRUE(writeFlac(flacPath, 1, 16, flacSignal(50, 1, 16)));
    const std::string flacBytes = TempFolder::read(flacPath);

    // An extension must be all lower case or all upper case; mixed case is not recognised even
    // when the bytes are good.
    const struct {
        const char* name;
        bool flac;
        bool loads;
    } cases[] = {{"a.wav", false, true},   {"a.WAV", false, true},     {"a.flac", true, true},
                 {"a.FLAC", true, true},   {"a.Wav", false, false},    {"a.Flac", true, false},
                 {"a.aif", false, false},  {"a.wav.bak", false, false}, {"noext", false, false},
                 {"a.flac", false, false}, // WAV bytes behind a FLAC name do not decode
                 {"b.wav", true, false}};  // and FLAC bytes behind a WAV name do not parse
    for (const auto& c : cases) {
        // The prefix keeps the two "a.flac" cases, one with FLAC bytes and one with WAV bytes, in
        // separate files.
        const std::string path = folder.write(std::string("t/") + (c.loads ? "ok-" : "no-") + c.name,
                                              c.flac ? flacBytes : wavBytes);
        Dvk::AutodetectSampleProvider p(path);
        EXPECT_EQ(p.getNumSamples(), c.loads ? 50u : 0u) << c.name;
        EXPECT_EQ(p.getNumChannels(), c.loads ? 1 : 0) << c.name;
        EXPECT_EQ(p.getLength(), p.getNumSamples()) << c.name;
    }
}

TEST(AutodetectSampleProvider, StereoWavHoldsInterleavedFramesAndZeroOutside) {
    TempFolder folder;
    wav::WavSpec spec;
    spec.channels = 2;
    spec.bits = 24;
    spec.samples = wav::testSignal(1000, 2);
    Dvk::AutodetectSampleProvider p(folder.write("s.wav", wav::makeWav(spec)));
    // 1000 frames of 2 channels make 2000 values.
    ASSERT_EQ(p.getNumSamples(), 2000u);
    EXPECT_EQ(p.getNumChannels(), 2);
    for (uint64_t i : {0u, 1u, 2u, 777u, 1999u})
        EXPECT_NEAR(p.getSample(i), spec.samples[i], 1e-6) << i;
    EXPECT_EQ(p.getSample(2000), 0.0f);
    // The largest index catches a bounds check that narrows the index or adds to it before
    // comparing.
    EXPECT_EQ(p.getSample(UINT64_MAX), 0.0f);

    // Loading something unreadable afterwards leaves the provider empty.
    p.load(folder.file("missing.wav"));
    EXPECT_EQ(p.getNumSamples(), 0u);
    EXPECT_EQ(p.getNumChannels(), 0);
    EXPECT_EQ(p.getSample(0), 0.0f);
}

TEST(AutodetectSampleProvider, FlacDecodesToFullScaleFloats) {
    TempFolder folder;
    for (unsigned bits : {16u, 24u}) {
        const std::vector<int32_t> ints = flacSignal(5000, 2, bits);
        const std::string path = folder.file("s" + std::to_string(bits) + ".flac");
        ASSERT_TRUE(writeFlac(path, 2, bits, ints));
        Dvk::AutodetectSampleProvider p(path);
        ASSERT_EQ(p.getNumSamples(), ints.size()) << bits;
        EXPECT_EQ(p.getNumChannels(), 2);
        // Full scale is 2^(bits - 1), so 16-bit values are divided by 32768. A 24-bit integer fits
        // a float exactly and a power of two only shifts the exponent, which is why the comparison
        // below can be exact.
        const float scale = std::ldexp(1.0f, -int(bits - 1));
        // The step is odd, so both channels of the interleaved data are visited.
        for (size_t i = 0; i < ints.size(); i += 97)
            ASSERT_EQ(p.getSample(i), float(ints[i]) * scale) << bits << " at " << i;
    }
}

TEST(AutodetectSampleProvider, DamagedFilesNeverCrashAndNeverOverstateTheirSize) {
    TempFolder folder;
    const std::string flacPath = folder.file("good.flac");
    ASSERT_TRUE(writeFlac(flacPath, 1, 16, flacSignal(20000, 1, 16)));
    const std::string flac = TempFolder::read(flacPath);
    wav::WavSpec spec;
    spec.samples = wav::testSignal(300, 1);
    const std::string wavBytes = wav::makeWav(spec);

    // Truncated FLAC: what decodes is kept, never more than the stream declared.
    for (size_t cut : {size_t(0), size_t(10), size_t(42), flac.size() / 2, flac.size() - 1}) {
        // The cuts fall in an empty file, inside the header, right after the stream information
        // block (4 + 4 + 34 = 42 bytes), halfway through and one byte before the end.
        Dvk::AutodetectSampleProvider p(folder.write("cut.flac", flac.substr(0, cut)));
        EXPECT_LE(p.getNumSamples(), 20000u) << cut;
    }
    // Garbage after a valid FLAC signature.
    Dvk::AutodetectSampleProvider garbage(folder.write("g.flac", "fLaC" + std::string(500, '\x5A')));
    EXPECT_EQ(garbage.getNumSamples(), 0u);

    // A WAV whose data chunk declares 4 GB: the provider holds what is there.
    std::string lying = wavBytes;
    // In a plain 44-byte WAV header the size of the data chunk sits in bytes 40 to 43, low byte
    // first, so these bytes read as 0x7FFFFFFF.
    lying[40] = lying[41] = lying[42] = '\xFF';
    lying[43] = '\x7F';
    Dvk::AutodetectSampleProvider p(folder.write("lying.wav", lying));
    EXPECT_EQ(p.getNumSamples(), 300u);
}

// A sample source with fixed metadata and frames, in place of the data pack's sample file.
class FakeSource : public Dvk::RawSampleProvider::SampleSource {
public:
    FakeSource(int channels, uint32_t frames, std::vector<float> values, bool normalize = false,
               float peak = 0.0f)
        : channels(channels), frames(frames), values(std::move(values)), normalize(normalize), peak(peak) {}
    int getNumChannels() const override { return channels; }
    uint32_t getNumFrames() const override { return frames; }
    bool getNormalize() const override { return normalize; }
    float getPeak() const override { return peak; }
    bool openStream() override { return opens; }
    // Hands out no more frames than the values hold, whatever the declared count says, which is
    // how a short stream is imitated. It keeps no position, so a further call starts at the first
    // frame again. The channel check avoids a division by zero.
    uint32_t readFrames(float* out, uint32_t n) override {
        const uint32_t have = channels > 0 ? static_cast<uint32_t>(values.size() / channels) : 0;
        const uint32_t got = std::min(n, have);
        std::copy(values.begin(), values.begin() + got * channels, out);
        return got;
    }
    int channels;
    uint32_t frames;
    std::vector<float> values;
    bool normalize;
    float peak;
    // Set to false by a test after construction to imitate a stream that fails to open.
    bool opens = true;
};

TEST(RawSampleProvider, HoldsTheSampleAndNormalisesByItsPeak) {
    Dvk::RawSampleProvider p;
    EXPECT_EQ(p.getNumChannels(), 0);
    EXPECT_EQ(p.load(std::make_unique<FakeSource>(2, 3, std::vector<float>{0.5f, -0.25f, 0.1f, 0.2f, 0.3f, 0.4f},
                                                 true, 0.5f)),
              3u);
    EXPECT_EQ(p.getNumSamples(), 6u);
    EXPECT_EQ(p.getNumChannels(), 2);
    // The stored values are divided by the peak: 0.5 / 0.5 = 1 and -0.25 / 0.5 = -0.5. The load
    // returned 3 because it counts frames, while the provider holds 6 values.
    EXPECT_FLOAT_EQ(p.getSample(0), 1.0f);
    EXPECT_FLOAT_EQ(p.getSample(1), -0.5f);
    EXPECT_EQ(p.getSample(6), 0.0f);

    // Without normalisation, or with a peak of 0, values are returned as stored.
    p.load(std::make_unique<FakeSource>(1, 2, std::vector<float>{0.5f, 0.2f}, false, 0.5f));
    EXPECT_FLOAT_EQ(p.getSample(0), 0.5f);
    // With a peak of 0 the division has no usable result, so the flag alone must not switch
    // scaling on.
    p.load(std::make_unique<FakeSource>(1, 2, std::vector<float>{0.5f, 0.2f}, true, 0.0f));
    EXPECT_FLOAT_EQ(p.getSample(0), 0.5f);
}

TEST(RawSampleProvider, BadMetadataAndShortStreamsAreHandled) {
    Dvk::RawSampleProvider p;
    EXPECT_EQ(p.load(nullptr), 0u);
    EXPECT_EQ(p.getNumSamples(), 0u);

    // With no channels there is nothing to size, even though the source declares 100 frames.
    EXPECT_EQ(p.load(std::make_unique<FakeSource>(0, 100, std::vector<float>{})), 0u);
    EXPECT_EQ(p.getNumSamples(), 0u);

    // Metadata claiming 2 x 2^32-1 frames sizes nothing.
    EXPECT_EQ(p.load(std::make_unique<FakeSource>(2, 0xFFFFFFFFu, std::vector<float>{})), 0u);
    // The product is 8589934590 values, which 32 bits cannot hold; wrapped, it would still ask for
    // 4294967294.
    EXPECT_EQ(p.getNumSamples(), 0u);

    // A stream that holds fewer frames than its metadata: the rest reads as 0.
    EXPECT_EQ(p.load(std::make_unique<FakeSource>(1, 4, std::vector<float>{0.7f, 0.6f})), 2u);
    // The size follows the metadata while the return value of load tells how many frames were
    // really read, here 4 against 2.
    EXPECT_EQ(p.getNumSamples(), 4u);
    EXPECT_FLOAT_EQ(p.getSample(1), 0.6f);
    EXPECT_EQ(p.getSample(3), 0.0f);

    // A stream that cannot be opened reads nothing.
    auto closed = std::make_unique<FakeSource>(1, 2, std::vector<float>{0.7f, 0.6f});
    closed->opens = false;
    EXPECT_EQ(p.load(std::move(closed)), 0u);
    // The provider held 0.7 here from the load before, so a 0 shows that a failed open does not
    // leave old values behind.
    EXPECT_EQ(p.getSample(0), 0.0f);
}

TEST(RawSampleProvider, PeaksFollowThePeakMode) {
    Dvk::RawSampleProvider p;
    // The values -0.9 and 0.9 are equally large. In magnitude mode the earlier one is returned
    // with its sign, hence the -0.9 expected first.
    p.load(std::make_unique<FakeSource>(1, 4, std::vector<float>{0.5f, -0.9f, 0.9f, 0.1f}));
    const struct {
        int mode;
        float expected;
    } cases[] = {{Halvern::SampleProvider::MagnitudePeak, -0.9f},
                 {Halvern::SampleProvider::PositivePeak, 0.9f},
                 {Halvern::SampleProvider::NegativePeak, -0.9f}};
    for (const auto& c : cases) {
        // The mode applies when a peak is asked for, so it can change without loading the sample
        // again.
        p.setPeakMode(c.mode);
        EXPECT_FLOAT_EQ(p.getPeakSample(0, 4.0f), c.expected) << c.mode;
    }
    // Past the end counts as 0.
    p.setPeakMode(Halvern::SampleProvider::MagnitudePeak);
    // Index 4 is the first one after the four values, so the whole range asked for lies outside.
    EXPECT_EQ(p.getPeakSample(4, 10.0f), 0.0f);
}

} // namespace

} // namespace ZORV_TEST_FILE
