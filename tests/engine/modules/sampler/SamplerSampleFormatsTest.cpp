// A sampler plays a sample the same whether its voices stream it or hold it in memory: WAV files
// of every sample format, FLAC files and raw frames read through the same checked reader, so a
// map's notes render alike (within float rounding) at any engine rate, block size and pitch (a
// read faster than the file's rate band-limited in both modes, or plain in both), and a
// hostile sample (float samples that are NaN or far beyond full scale, a float-tagged WAV of
// 16-bit data, raw frames holding 1e6) renders finite, within full scale, with the same one log
// line in both modes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleFile.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/LogLines.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/engine/modules/sampler/StreamingTestSupport.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"

namespace zorv::test::sampler::ZORV_TEST_FILE {
namespace {

namespace wav = zorv::test::wav;

constexpr int kFrames = 12000;        // frames of every sample
constexpr uint32_t kFileRate = 48000;  // their rate
constexpr int kPlayedFrames = 10000;  // sample frames a render plays (the head holds 8192)

// A sine of amplitude `level` (`channels` channels, the second a fifth above); `bright` adds a
// partial near the file's Nyquist frequency at a fifth of the level, so that a read faster than
// the file's rate must filter it.
std::vector<double> sine(int channels, double level, bool bright = false) {
    std::vector<double> values;
    for (int f = 0; f < kFrames; ++f)
        for (int c = 0; c < channels; ++c)
            values.push_back(level * (std::sin(0.031 * f * (c == 0 ? 1.0 : 1.5)) +
                                      (bright ? 0.2 * std::sin(2.9 * f + c) : 0.0)) /
                             (bright ? 1.2 : 1.0));
    return values;
}

std::vector<float> floats(const std::vector<double>& values) {
    return std::vector<float>(values.begin(), values.end());
}

std::string floatWav(const std::vector<float>& values) {
    std::string bytes(values.size() * 4, '\0');
    std::memcpy(bytes.data(), values.data(), bytes.size());
    return wav::riff(wav::fmtChunk(3, 1, kFileRate, 32) + wav::dataChunk(bytes));
}

// Lines of the log that contain every part.
size_t linesWith(const Halvern::ScopedLogCapture& log, const std::vector<std::string>& parts) {
    size_t count = 0;
    for (const std::string& line : log.lines()) {
        bool all = true;
        for (const std::string& part : parts)
            all = all && line.find(part) != std::string::npos;
        count += all ? 1 : 0;
    }
    return count;
}

class SamplerSampleFormats : public StreamingFixture {
protected:
    // "samples/<name>.dvks" describing the frames file `frames` (a path in the content) with the
    // encoding `fields`; every description states kFrames frames at kFileRate, root key 60.
    void describe(const std::string& name, const std::string& frames, int channels, const std::string& fields) {
        instrument.namedProject.folder.write(
            "samples/" + name + ".dvks", "{\"P\": \"" + frames + "\", \"e\": " + std::to_string(kFrames) +
                                             ", \"c\": " + std::to_string(channels) + ", \"r\": " +
                                             std::to_string(kFileRate) + ", \"k\": 60, " + fields + "}");
    }
    void writeWav(const std::string& name, const std::string& bytes, int channels) {
        instrument.namedProject.folder.write("samples/" + name + ".wav", bytes);
        // A float description whatever the file holds: its header must decide.
        describe(name, "samples/" + name + ".wav", channels, R"("f": 3, "d": 32)");
    }
    void writeRaw(const std::string& name, const std::vector<float>& values) {
        instrument.namedProject.folder.write("samples/" + name + ".dvkr", samples::floatBytes(values));
        describe(name, "samples/" + name + ".dvkr", 1, R"("f": 3, "d": 32)");
    }

    // Note `key` (60: the root) of a map whose one region plays "samples/<name>.dvks" on every key, rendered on a
    // fresh engine at `rate` in blocks of `block` (interleaved left and right), streaming or
    // from memory; the streaming thread catches up after every block, as a disk that is never
    // late. The sample's description is read anew, so each mode tells the log its own lines.
    std::vector<float> play(const std::string& name, bool streaming, float rate, int block, int key = 60) {
        voices.clear();
        engine.reset();
        settle();
        Dvk::SampleMetaDataRegistry::clearAll();
        instrument.instance->sampleRate = rate;
        engine = std::make_unique<Engine>(&instrument, "S");
        engine->start();
        engine->getSettings().streaming.store(streaming);
        engine->buildRegionVoicePool();
        instrument.namedProject.folder.write("Keys.dvkm",
                                             R"({"r": [{"P": "samples/)" + name + R"(.dvks", "L": 127, "V": 127}]})");
        EXPECT_TRUE(engine->loadMultisample(&instrument.namedProject.content, "Keys.dvkm"));
        Voice& note = SamplerFixture::play(key, 127);
        const auto frames = static_cast<int>(static_cast<double>(kPlayedFrames) * rate / kFileRate);
        std::vector<float> out;
        for (int done = 0; done < frames; done += block) {
            render(note, block);
            settle();
            for (size_t i = 0; i < left.size(); ++i) {
                out.push_back(left[i]);
                out.push_back(right[i]);
            }
        }
        note.onFreed();
        settle();
        return out;
    }

    // The largest difference of two renders of equal length, from value `from` on.
    static double worstDifference(const std::vector<float>& a, const std::vector<float>& b, size_t from = 0) {
        EXPECT_EQ(a.size(), b.size());
        double worst = 0.0;
        for (size_t i = from; i < std::min(a.size(), b.size()); ++i)
            worst = std::max(worst, std::fabs(static_cast<double>(a[i]) - b[i]));
        return worst;
    }
    static float peakOf(const std::vector<float>& values) {
        float peak = 0.0f;
        for (float x : values)
            peak = std::max(peak, std::fabs(x));
        return peak;
    }

    struct Setting {
        float rate;
        int block;
    };
    static constexpr Setting kSettings[] = {{44100.0f, 64}, {96000.0f, 257}};
};

// WAV files of every format (described as 32-bit float whatever they hold) and FLAC files,
// mono and stereo: a streamed note renders what the same note renders from memory, at the root
// and pitched up (a bright sample, read through the band-limiting kernel in both modes, to its
// end), and it is the sample (not its header or its bytes taken as floats) at its level.
TEST_F(SamplerSampleFormats, StreamedNotesRenderLikeMemoryNotesForWavAndFlac) {
    struct Case {
        const char* name;
        uint16_t format;  // WAV format tag; 0: FLAC
        uint16_t bits;
        int channels;
    };
    const Case cases[] = {
        {"pcm16", 1, 16, 1}, {"pcm24", 1, 24, 2}, {"pcm32", 1, 32, 1}, {"float32", 3, 32, 2},
        {"flac16", 0, 16, 2}, {"flac24", 0, 24, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<double> values = sine(c.channels, 0.5, true);
        if (c.format != 0) {
            wav::WavSpec spec;
            spec.format = c.format;
            spec.bits = c.bits;
            spec.channels = static_cast<uint16_t>(c.channels);
            spec.sampleRate = kFileRate;
            spec.samples = values;
            writeWav(c.name, wav::makeWav(spec), c.channels);
        } else {
            const double scale = std::ldexp(1.0, c.bits - 1) - 1.0;
            std::vector<int32_t> pcm;
            for (double v : values)
                pcm.push_back(static_cast<int32_t>(std::lround(v * scale)));
            ASSERT_TRUE(samples::writeFlacFile(instrument.namedProject.folder.file(std::string("samples/") + c.name + ".flac"),
                                               static_cast<unsigned>(c.channels), c.bits, pcm, false, kFileRate));
            describe(c.name, std::string("samples/") + c.name + ".flac", c.channels,
                     "\"f\": " + std::to_string(Dvk::SampleMetaData::kFormatFlac) + ", \"d\": " + std::to_string(c.bits));
        }
        for (const Setting& s : kSettings) {
            for (int key : {60, 79}) {
                SCOPED_TRACE(testing::Message() << s.rate << " Hz, blocks of " << s.block << ", key " << key);
                const std::vector<float> memory = play(c.name, false, s.rate, s.block, key);
                const std::vector<float> streamed = play(c.name, true, s.rate, s.block, key);
                // Two octaves up and more a memory voice reads its sample's octave-reduced copies,
                // whose filters differ from the full-rate kernel's far under the sound (-94 dB).
                // Its first reads, whose taps reach behind the sample's start, take the copies'
                // pre-roll (the decimated first frame held), which differs from the kernel on the
                // held frame by the copies' stopband there: under -64 dB of the note's level.
                constexpr size_t kPreRolled = 2 * 32; // the first 32 frames, interleaved
                EXPECT_LT(worstDifference(memory, streamed, key == 60 ? 0 : kPreRolled), key == 60 ? 1e-6 : 2e-5);
                EXPECT_LT(worstDifference(memory, streamed), key == 60 ? 1e-6 : 3e-4);
                // The note sounds: half the full-scale reference's level, not silence or noise.
                const float peak = peakOf(streamed);
                EXPECT_GT(peak, 0.1f);
                EXPECT_LT(peak, 1.0f);
            }
        }
    }
}

// Looped stereo WAV regions (24-bit) streamed through a small ring, so that the streaming
// thread seeks the WAV file at every loop turn, for every chunk read backwards and for the
// partners of a reversed loop's crossfade: the voice renders what the memory voice renders, a
// fifth up through the band-limiting kernel across the loop's seam too. The sample repeats with
// the loop's length (15,001 frames: its end frame is included), so the frames before the loop start are the loop end's (a memory voice's
// kernel reads the former behind the start after every turn, a streaming voice what played).
TEST_F(SamplerSampleFormats, LoopedWavRegionsStreamLikeMemoryThroughRefills) {
    wav::WavSpec spec;
    spec.format = 1;
    spec.bits = 24;
    spec.channels = 2;
    spec.sampleRate = static_cast<uint32_t>(engine->getSampleRate());
    for (int f = 0; f < 40000; ++f)
        for (int c = 0; c < 2; ++c)
            spec.samples.push_back(0.8 * (0.5 * std::sin(2.0 * M_PI * 184.0 * (1 + c) * f / 15001.0) +
                                          0.25 * std::sin(2.0 * M_PI * 1745.0 * f / 15001.0 + c) + 0.1 * c));
    instrument.namedProject.folder.write("samples/looped.wav", wav::makeWav(spec));
    struct Case {
        const char* name;
        bool reverse;
        int crossfade;
        float note;
    };
    const Case cases[] = {{"forwards, a fifth up", false, 0, 67.0f}, {"reversed with a crossfade", true, 2000, 60.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.reverse ? "reversed" : "forwards";
        instrument.namedProject.folder.write(
            "samples/" + name + ".dvks",
            R"({"P": "samples/looped.wav", "e": 40000, "c": 2, "f": 3, "d": 32, "k": 60, "r": )" +
                std::to_string(spec.sampleRate) + R"(, "l": [{"s": 10000, "l": 15000, "x": )" +
                std::to_string(c.crossfade) + R"(, "m": 1, "d": 0}]})");
        Dvk::SampleMetaData* meta = Dvk::SampleFile(&instrument.namedProject.content, name + ".dvks").getMetaData();
        ASSERT_NE(meta, nullptr);
        Dvk::Sampler::SamplerVoice& memory = makeMemory(meta, 100, 30000, c.reverse, 0);
        Dvk::Sampler::SamplerVoiceStreamingMode& streaming = makeStreaming(meta, 13, 100, 30000, c.reverse, 0);
        memory.start(nullptr, 60.0f);
        streaming.start(nullptr, 60.0f);
        memory.updatePitch(c.note);
        streaming.updatePitch(c.note);
        std::vector<float> ml, mr, sl, sr;
        double worst = 0.0;
        for (int block = 0; block < 700; ++block) {
            const bool m = renderBlock(memory, ml, mr, 64);
            const bool st = renderBlock(streaming, sl, sr, 64);
            settle();
            ASSERT_TRUE(m && st);  // a loop never ends by itself
            for (size_t i = 0; i < ml.size(); ++i)
                worst = std::max({worst, std::fabs(static_cast<double>(ml[i]) - sl[i]),
                                  std::fabs(static_cast<double>(mr[i]) - sr[i])});
        }
        EXPECT_LT(worst, 1e-6);
        EXPECT_GT(peakOf(sl), 0.05f);  // still sounding after several loop turns
        EXPECT_EQ(streaming.getStreamer().getMissingFrames(), 0u);
        EXPECT_GE(streaming.getStreamer().getFillRequests(), 4u);
        EXPECT_TRUE(streaming.stop(false));
    }
}

// Hostile samples: in both modes the same render, finite and no louder than a full-scale sine,
// and the same one line naming the file and what was repaired or refused.
TEST_F(SamplerSampleFormats, HostileSamplesRenderAlikeFiniteAndWithinFullScale) {
    writeRaw("fullscale", floats(sine(1, 1.0)));

    std::vector<float> huge = floats(sine(1, 0.5));
    size_t infinite = 0;
    size_t beyond = 0;
    for (size_t i = 100, k = 0; i < huge.size(); i += 997, ++k) {
        huge[i] = k % 3 == 0 ? 1e6f : k % 3 == 1 ? -3e38f : INFINITY;
        (k % 3 == 2 ? infinite : beyond) += 1;
    }
    std::vector<float> rawSpike = floats(sine(1, 0.5));
    rawSpike[9000] = 1e6f;  // past the head: the streaming thread reads it
    std::string tagged;
    for (int i = 0; i < kFrames; ++i)
        tagged += std::string("\xFF\x7F\x80\x7F", 4).substr(static_cast<size_t>(i % 2) * 2, 2);

    writeWav("float", floatWav(floats(sine(1, 0.5))), 1);
    writeWav("tagged", wav::riff(wav::fmtChunk(3, 1, kFileRate, 16) + wav::dataChunk(tagged)), 1);
    writeWav("nan", floatWav(std::vector<float>(kFrames, NAN)), 1);
    writeWav("huge", floatWav(huge), 1);
    writeRaw("spike", rawSpike);

    struct Case {
        const char* name;
        std::string file;
        std::vector<std::string> line;  // parts of the one line; empty: nothing logged
        bool silent;
    };
    const Case cases[] = {
        {"float WAV", "samples/float.wav", {}, false},
        {"float-tagged WAV of 16-bit data", "samples/tagged.wav",
         {"not read as a sample", "float samples of 16 bits", "silence is used"}, true},
        {"all-NaN float WAV", "samples/nan.wav", {std::to_string(kFrames) + " non-finite sample value(s) read as 0"}, true},
        {"float WAV of huge values", "samples/huge.wav",
         {std::to_string(infinite) + " non-finite sample value(s) read as 0",
          std::to_string(beyond) + " value(s) beyond full scale (±1) clamped"},
         false},
        {"raw frames with 1e6", "samples/spike.dvkr", {"1 value(s) beyond full scale (±1) clamped"}, false},
    };
    for (const Setting& s : kSettings) {
        SCOPED_TRACE(testing::Message() << s.rate << " Hz, blocks of " << s.block);
        const float fullScale = peakOf(play("fullscale", false, s.rate, s.block));
        ASSERT_GT(fullScale, 0.1f);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const std::string name = Dvk::pathStem(c.file);
            std::vector<float> renders[2];
            for (bool streaming : {false, true}) {
                SCOPED_TRACE(streaming ? "streamed" : "memory");
                Halvern::ScopedLogCapture log;
                renders[streaming] = play(name, streaming, s.rate, s.block);
                if (c.line.empty()) {
                    EXPECT_EQ(linesWith(log, {c.file}), 0u) << log.text();
                } else {
                    std::vector<std::string> parts = c.line;
                    parts.push_back(c.file);
                    EXPECT_EQ(linesWith(log, parts), 1u) << log.text();
                    EXPECT_EQ(linesWith(log, {c.file}), 1u) << "one line, nothing else: " << log.text();
                }
                for (float x : renders[streaming])
                    ASSERT_TRUE(std::isfinite(x));
                const float peak = peakOf(renders[streaming]);
                // (The reference sine's samples reach 0.9999 of full scale.)
                EXPECT_LE(peak, fullScale * 1.001f);
                if (c.silent)
                    EXPECT_EQ(peak, 0.0f);
                else
                    EXPECT_GT(peak, fullScale * 0.4f);
            }
            // Read faster than its rate (48 kHz played at 44.1 kHz) too: both voices band-limit
            // a sample with content that would fold, and read a plain low tone between frames.
            EXPECT_LT(worstDifference(renders[0], renders[1]), 1e-6);
        }
    }
}

} // namespace
} // namespace zorv::test::sampler::ZORV_TEST_FILE
