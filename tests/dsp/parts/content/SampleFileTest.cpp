/*
 * Loads audio files built in memory through SampleFile and checks the samples and metadata that
 * end up in Sample. A test assembles the bytes of a container, loadBytes opens them as a file and
 * runs the reader, and forBothModes repeats this for in-memory and streaming loads, which have to
 * agree on the values checked. A load can succeed and still leave an error text, so the result and
 * the text are tested separately. Damaged files are checked for bounds rather than for exact
 * content. The last test uses the reader that notes where the data lies without reading it.
 */
#include "dsp/parts/content/SampleFile.h"

#include "dsp/parts/content/PitchAnalysis.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/WavFixtures.h"
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
namespace wav = zorv::test::wav;
namespace audio = zorv::test::audio;

// The outcome of one load. The error text is copied out because the reader ends with loadBytes,
// while the sample is handed on to the checks.
struct Loaded {
    bool ok = false;
    std::string error;
    std::unique_ptr<Sample> sample;
};

// The file set is declared before the open file, so the file is closed before the bytes behind it
// go away. Both are gone when the checks run, which therefore use what the load left in the
// sample. A maxSeconds of 0 sets no length limit.
Loaded loadBytes(const std::string& bytes, int memoryLimit, bool allowFloat = true, float maxSeconds = 0.0f) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("s.bin", bytes);
    std::unique_ptr<Q6File> file(Q6File::open("s.bin", false));
    Loaded result;
    result.sample = std::make_unique<Sample>("s.bin", nullptr, 0, nullptr);
    SampleFile reader;
    result.ok = reader.load(result.sample.get(), file.get(), memoryLimit, 0, allowFloat, maxSeconds);
    result.error = reader.errorText;
    return result;
}

// Runs `check` on the file loaded in memory (limit 5 MB) and streaming (limit 0).
void forBothModes(const std::string& bytes, const std::function<void(const Loaded&)>& check, bool allowFloat = true,
                  float maxSeconds = 0.0f) {
    // Each mode loads the bytes afresh into a new sample, so nothing from the in-memory pass can
    // hide a failure while streaming.
    for (int limit : {5, 0}) {
        SCOPED_TRACE(limit == 0 ? "streaming" : "in memory");
        check(loadBytes(bytes, limit, allowFloat, maxSeconds));
    }
}

// Brings both stored forms to the same scale: 32-bit data is float already, and 16-bit data is
// divided by full scale, so 16384 reads as 0.5. The index counts interleaved values.
float valueAt(const Sample& s, int index) {
    if (s.storedBits == 32)
        return reinterpret_cast<const float*>(s.data)[index];
    return static_cast<float>(reinterpret_cast<const int16_t*>(s.data)[index]) / 32768.0f;
}

// Format 1 is integer PCM and 3 is floating point, as in the WAV format tag. The values are
// interleaved, so the six used below make three stereo frames.
std::string wavOf(uint16_t format, uint16_t bits, int channels, const std::vector<double>& values) {
    wav::WavSpec spec;
    spec.format = format;
    spec.bits = bits;
    spec.channels = static_cast<uint16_t>(channels);
    spec.samples = values;
    return wav::makeWav(spec);
}

std::string littleEndian16(const std::vector<double>& values) {
    return wav::encodeSamples(1, 16, values);
}

TEST(Q6SampleFile, EveryContainerAndDepth) {
    const std::vector<double> values = {0.5, -0.25, 0.125, -0.5, 0.75, 0.0};
    struct Case {
        const char* name;
        std::string bytes;
        bool allowFloat;
        bool ok;
        std::string error;
        // The depth in memory, as opposed to fileBits, the depth in the file: 24-bit data is held
        // as 32-bit floats, so the two are 32 and 24.
        int storedBits;
        int fileBits;
        int channels;
        int frames;
        // Follows the precision of the file: a 16-bit step is about 3e-5, below the 1e-4 allowed,
        // and a 24-bit step is about 1.2e-7, below 1e-6.
        float tolerance;
    };
    // 16-bit data stays as it is, while 24-bit and floating-point data becomes 32-bit float.
    // Floating point needs allowFloat, and 32-bit integers are refused even with it. In the Wave64
    // row substr(8) cuts off the id and size of the WAV format chunk, because w64::chunk writes
    // its own header.
    const std::vector<Case> cases = {
        {"wav 16", wavOf(1, 16, 2, values), false, true, "", 16, 16, 2, 3, 1e-4f},
        {"wav 24", wavOf(1, 24, 1, values), false, true, "", 32, 24, 1, 6, 1e-6f},
        {"wav 32 float", wavOf(3, 32, 2, values), true, true, "", 32, 32, 2, 3, 1e-7f},
        {"wav 32 float without permission", wavOf(3, 32, 2, values), false, false, "Unsupported bit depth (32)", 0, 0,
         2, 3, 0},
        {"wav 64 float", wavOf(3, 64, 1, values), true, true, "", 32, 64, 1, 6, 1e-7f},
        {"wav 32 integer", wavOf(1, 32, 1, values), true, false, "Unsupported bit depth (32)", 0, 0, 1, 0, 0},
        {"wave64 16",
         audio::w64::file(audio::w64::chunk("fmt ", wav::fmtChunk(1, 1, 44100, 16).substr(8)) +
                          audio::w64::chunk("data", littleEndian16(values))),
         false, true, "", 16, 16, 1, 6, 1e-4f},
        {"aiff 16",
         audio::aiff::form("AIFF",
                           audio::aiff::comm(2, 3, 16, 44100) + audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         false, true, "", 16, 16, 2, 3, 1e-4f},
        {"aiff 24",
         audio::aiff::form("AIFF",
                           audio::aiff::comm(1, 6, 24, 44100) + audio::aiff::ssnd(audio::bigEndianSamples(24, values))),
         false, true, "", 32, 24, 1, 6, 1e-6f},
        {"aifc NONE",
         audio::aiff::form("AIFC", audio::aiff::comm(1, 6, 16, 44100, "NONE") +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         false, true, "", 16, 16, 1, 6, 1e-4f},
        {"aifc sowt",
         audio::aiff::form("AIFC",
                           audio::aiff::comm(1, 6, 16, 44100, "sowt") + audio::aiff::ssnd(littleEndian16(values))),
         false, true, "", 16, 16, 1, 6, 1e-4f},
        {"aifc fl32",
         audio::aiff::form("AIFC", audio::aiff::comm(1, 6, 32, 44100, "fl32") +
                                       audio::aiff::ssnd(audio::bigEndianSamples(32, values, true))),
         true, true, "", 32, 32, 1, 6, 1e-7f},
        {"aifc ima4",
         audio::aiff::form("AIFC",
                           audio::aiff::comm(1, 6, 16, 44100, "ima4") + audio::aiff::ssnd(std::string(12, '\0'))),
         true, false, "Unsupported data format (ima4)", 0, 0, 1, 6, 0},
        {"caf 16",
         audio::caf::file(audio::caf::desc(44100, "lpcm", 0, 2, 16) +
                          audio::caf::data(audio::bigEndianSamples(16, values))),
         false, true, "", 16, 16, 2, 3, 1e-4f},
        {"caf float",
         audio::caf::file(audio::caf::desc(44100, "lpcm", 1, 1, 32) +
                          audio::caf::data(audio::bigEndianSamples(32, values, true))),
         true, true, "", 32, 32, 1, 6, 1e-7f},
        {"caf little-endian",
         audio::caf::file(audio::caf::desc(44100, "lpcm", 2, 1, 16) + audio::caf::data(littleEndian16(values))), false,
         true, "", 16, 16, 1, 6, 1e-4f},
        {"caf aac", audio::caf::file(audio::caf::desc(44100, "aac ", 0, 2, 0) + audio::caf::data("")), true, false,
         "Unsupported data format (aac )", 0, 0, 0, 0, 0},
        // A list whose sub-chunk claims more than the list holds is skipped whole: the data after it
        // loads.
        {"wav with a damaged list",
         wav::riff(wav::fmtChunk(1, 1, 44100, 16) +
                   wav::chunk("LIST", std::string("INFO") + "INAM" + std::string("\xff\x00\x00\x00", 4) + "ab") +
                   wav::dataChunk(littleEndian16(values))),
         false, true, "", 16, 16, 1, 6, 1e-4f},
        {"vnti",
         wav::riff(wav::fmtChunk(1, 1, 44100, 16) + wav::chunk("vnti", "1234") +
                   wav::dataChunk(littleEndian16(values))),
         true, false, "Unsupported Corvenna file", 0, 0, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forBothModes(
            c.bytes,
            [&](const Loaded& r) {
                EXPECT_EQ(c.ok, r.ok);
                EXPECT_EQ(c.error, r.error);
                // A refused file is judged by its result and error text, and the remaining columns
                // of its row are not compared.
                if (!c.ok || !r.ok)
                    return;
                EXPECT_EQ(c.storedBits, r.sample->storedBits);
                EXPECT_EQ(c.fileBits, r.sample->fileBits);
                EXPECT_EQ(c.channels, r.sample->channels);
                EXPECT_EQ(c.frames, r.sample->frames);
                EXPECT_FLOAT_EQ(44100.0f, r.sample->sampleRate);
                for (int i = 0; i < c.channels * c.frames; ++i) {
                    EXPECT_NEAR(values[static_cast<std::size_t>(i)], valueAt(*r.sample, i), c.tolerance) << i;
                }
            },
            c.allowFloat);
    }
}

TEST(Q6SampleFile, EightBitValuesWiden) {
    // 8-bit WAV data is unsigned with its middle at 0x80. Removing that offset and multiplying by
    // 256 gives 0 for 0x80, 127 * 256 = 32512 for 0xff and -128 * 256 = -32768 for 0. The explicit
    // length 3 keeps the final zero byte as a sample.
    const std::string bytes = wav::riff(wav::fmtChunk(1, 1, 22050, 8) + wav::dataChunk(std::string("\x80\xff\x00", 3)));
    forBothModes(bytes, [](const Loaded& r) {
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(16, r.sample->storedBits);
        EXPECT_EQ(8, r.sample->fileBits);
        const auto* values = reinterpret_cast<const int16_t*>(r.sample->data);
        EXPECT_EQ(0, values[0]);
        EXPECT_EQ(32512, values[1]);
        EXPECT_EQ(-32768, values[2]);
    });
}

TEST(Q6SampleFile, SamplerChunkLoopsAndTuning) {
    wav::WavSpec spec;
    spec.samples.assign(300, 0.1);
    spec.sampler = true;
    spec.unityNote = 60;
    // 0xC0000000 is 0.75 of the 32-bit range, so the pitch is 60.75. The nearest key is 61, which
    // leaves a fine tuning of -0.25.
    spec.pitchFraction = 0xC0000000u;
    spec.loops = {{0, 0, 100, 199, 0x80000000u, 0}};
    forBothModes(wav::makeWav(spec), [](const Loaded& r) {
        ASSERT_TRUE(r.ok);
        // The file's loop end 199 is the last frame played, while loopEnd is the frame after it:
        // 200, with a length of 200 - 100 = 100. The loop fraction 0x80000000 is half of the
        // 32-bit range, hence 0.5.
        EXPECT_EQ(200, r.sample->loopEnd);
        EXPECT_EQ(100, r.sample->loopLength);
        EXPECT_FLOAT_EQ(0.5f, r.sample->loopFraction);
        EXPECT_FLOAT_EQ(-0.25f, r.sample->fineTune);
        EXPECT_EQ(61, r.sample->rootKey);
        EXPECT_EQ("", r.error);
    });
    // A loop end past the data is clamped and reported; the load still succeeds.
    spec.loops = {{0, 0, 100, 999, 0, 0}};
    forBothModes(wav::makeWav(spec), [](const Loaded& r) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ("Invalid loop end", r.error);
        // The end would be 999 + 1 = 1000 and is cut to the 300 frames there are. The length, 900
        // by the file's numbers, is cut to 300 too, so the loop covers the whole sample.
        EXPECT_EQ(300, r.sample->loopEnd);
        EXPECT_EQ(300, r.sample->loopLength);
    });
    // A reversed loop has no length: no loop at all.
    spec.loops = {{0, 0, 200, 100, 0, 0}};
    forBothModes(wav::makeWav(spec), [](const Loaded& r) {
        EXPECT_TRUE(r.ok);
        EXPECT_EQ(0, r.sample->loopLength);
        EXPECT_EQ(0, r.sample->loopEnd);
    });
}

// The tempo is the last field, after 4 + 2 + 2 + 4 + 8 = 20 bytes, so the body has 24 bytes in
// total.
std::string acidChunk(uint32_t flags, float tempo) {
    std::string body;
    wav::put32(body, flags);
    wav::put16(body, 0x45);
    wav::put16(body, 0);
    body += std::string(4, '\0');
    body += std::string(8, '\0');
    uint32_t bits = 0;
    // Copies the bits of the float instead of converting its value, so that put32 can write them
    // like an integer.
    std::memcpy(&bits, &tempo, 4);
    wav::put32(body, bits);
    return wav::chunk("acid", body);
}

TEST(Q6SampleFile, TempoChunkAcceptsOnlyPlausibleTempi) {
    // The values 20 and 1000 are themselves refused, and a refused tempo leaves bpm at 0 without
    // failing the load.
    for (const auto& [tempo, expected] :
         std::vector<std::pair<float, float>>{{20.0f, 0.0f}, {1000.0f, 0.0f}, {120.0f, 120.0f}}) {
        wav::WavSpec spec;
        spec.samples.assign(100, 0.0);
        spec.chunksBeforeData = acidChunk(4, tempo);
        // The init capture makes an ordinary variable of expected, because C++17 does not let a
        // lambda capture a structured binding by name.
        forBothModes(wav::makeWav(spec), [expected = expected](const Loaded& r) {
            ASSERT_TRUE(r.ok);
            EXPECT_FLOAT_EQ(expected, r.sample->bpm);
        });
    }
}

TEST(Q6SampleFile, LengthLimitCutsLongFiles) {
    wav::WavSpec spec;
    spec.samples.assign(30 * 44100, 0.0);
    forBothModes(
        wav::makeWav(spec),
        [](const Loaded& r) {
            ASSERT_TRUE(r.ok);
            // 20 seconds at 44100 are 882000 frames. Of the 1323000 in the file the other 441000
            // are cut, and truncatedFrames reports them.
            EXPECT_EQ(882000, r.sample->frames);
            EXPECT_EQ(441000, r.sample->truncatedFrames);
        },
        true, 20.0f);
}

TEST(Q6SampleFile, AiffInstrumentMarkersBeatsAndSlices) {
    // The loop is given indirectly: the instrument chunk names markers 1 and 2, and the marker
    // chunk places them at 100 and 900. The 4 passed to ssnd puts the samples behind an offset,
    // which the reader has to skip.
    const std::vector<double> values(1000, 0.25);
    const std::string bytes = audio::aiff::form(
        "AIFF", audio::aiff::comm(1, 1000, 16, 44100) + audio::aiff::inst(62, -10, 1, 1, 2) +
                    audio::aiff::mark({{1, 100, "start"}, {2, 900, "end!"}}) + audio::aiff::basc(8, 0, 4) +
                    audio::aiff::trns({0, 250, 500}) + audio::aiff::ssnd(audio::bigEndianSamples(16, values), 4));
    forBothModes(bytes, [](const Loaded& r) {
        ASSERT_TRUE(r.ok) << r.error;
        EXPECT_EQ(1000, r.sample->frames);
        EXPECT_EQ(62, r.sample->rootKey);
        // The detune is in cents, so -10 becomes -0.1 semitones.
        EXPECT_NEAR(-0.1f, r.sample->fineTune, 1e-6f);
        // A marker lies between frames, so its position is already the exclusive end and no 1 is
        // added as for the WAV loop: 900 - 100 = 800.
        EXPECT_EQ(900, r.sample->loopEnd);
        EXPECT_EQ(800, r.sample->loopLength);
        // Eight beats in 1000 frames make 60 * 8 * 44100 / 1000 = 21168 beats per minute. The
        // limits of the tempo chunk do not apply to a tempo worked out from the beat count.
        EXPECT_NEAR(60.0 * 8 * 44100 / 1000, r.sample->bpm, 0.01);
        ASSERT_EQ(3, r.sample->sliceCount);
        EXPECT_EQ(250, r.sample->slices[1].frame);
        // Beats are spread evenly over the frames: 250 / 1000 * 8 = 2.
        EXPECT_FLOAT_EQ(2.0f, r.sample->slices[1].beat);
        // The array holds one entry more than sliceCount, a closing one at the end of the data, so
        // the last slice has an end as well.
        EXPECT_EQ(1000, r.sample->slices[3].frame);
        EXPECT_FLOAT_EQ(8.0f, r.sample->slices[3].beat);
        EXPECT_NEAR(0.25f, valueAt(*r.sample, 999), 1e-4f);
    });
}

TEST(Q6SampleFile, CafInstrumentAndMarkers) {
    const std::vector<double> values(500, 0.0);
    const std::string bytes = audio::caf::file(audio::caf::desc(48000, "lpcm", 0, 1, 16) + audio::caf::inst(61.75f) +
                                               audio::caf::mark({{"slbg", 100.0}, {"slen", 400.0}}) +
                                               audio::caf::data(audio::bigEndianSamples(16, values)));
    forBothModes(bytes, [](const Loaded& r) {
        ASSERT_TRUE(r.ok) << r.error;
        // The base note 61.75 is rounded to the nearest key, and the rest, 61.75 - 62 = -0.25,
        // goes into the fine tuning.
        EXPECT_EQ(62, r.sample->rootKey);
        EXPECT_FLOAT_EQ(-0.25f, r.sample->fineTune);
        EXPECT_EQ(400, r.sample->loopEnd);
        EXPECT_EQ(300, r.sample->loopLength);
        EXPECT_FLOAT_EQ(48000.0f, r.sample->sampleRate);
    });
}

TEST(Q6SampleFile, PrivateChunkPitchRecord) {
    wav::WavSpec spec;
    spec.samples.assign(1000, 0.0);
    // The count follows the pitch table's rule for the 1000 frames: 1000 / 256 + 2 = 5 entries.
    const std::vector<std::pair<float, float>> entries(1000 / 256 + 2, {100.0f, 0.9f});
    spec.chunksBeforeData.clear();
    std::string bytes = wav::makeWav(spec);
    // The pitch record comes second, so the reader has to step over the one before it to find it.
    const std::string xrno = wav::chunk(
        "Xrno", audio::privateRecords({{"StPi", std::string(16, '\1')}, {"PitA", audio::pitchRecord(entries)}}));
    // Drops the 12-byte RIFF header and wraps the chunks again, so that the size in the new header
    // covers the added chunk.
    bytes = wav::riff(bytes.substr(12) + xrno); // after the data, so the frames are known
    forBothModes(bytes, [](const Loaded& r) {
        ASSERT_TRUE(r.ok);
        auto* analysis = static_cast<PitchAnalysis*>(r.sample->findMetadata(fourCharCode("PitA")));
        ASSERT_NE(nullptr, analysis);
        EXPECT_FLOAT_EQ(100.0f, analysis->periodAt(300.0));
        // The records were taken out of the chunk during the load, and the sample does not hold on
        // to the raw chunk.
        EXPECT_EQ(nullptr, r.sample->privateChunk);
    });
}

// Chunks too short for their fields, counts beyond their chunk and offsets past the data are
// ignored or refused; nothing is read outside the file (the ASan build checks that).
TEST(Q6SampleFile, DamagedChunksAreBounded) {
    const std::vector<double> values(100, 0.1);
    const std::string wavData = wav::fmtChunk(1, 1, 44100, 16) + wav::dataChunk(littleEndian16(values));
    const std::string aiffHead = audio::aiff::comm(1, 100, 16, 44100);
    std::string manyMarkers = audio::aiff::mark({{1, 10, "a"}});
    // Byte 9 is the low byte of the 16-bit count behind the 8-byte chunk header, so the chunk now
    // claims 127 markers and holds one.
    manyMarkers[9] = '\x7f'; // marker count far beyond the chunk
    std::string manySlices = audio::aiff::trns({5});
    // Overwrites a byte at offset 74 of the chunk's body, behind its 8-byte header, so that far
    // more slices are claimed than the one present.
    manySlices[8 + 74] = '\x7f';
    std::string longRecord = audio::privateRecords({{"PitA", "12345678"}});
    // Changes the size that follows the four-character tag, so the record claims at least 127
    // bytes and has 8.
    longRecord[4] = '\x7f';
    struct Case {
        const char* name;
        std::string bytes;
        bool ok;
    };
    // Damaged metadata costs the file its metadata at most, and the audio still loads. The load is
    // refused when the format is cut short or the sound data cannot be located, as with an SSND
    // offset of 4 and no bytes after it.
    const std::vector<Case> cases = {
        {"short smpl", wav::riff(wav::chunk("smpl", std::string(20, '\x7f')) + wavData), true},
        {"short acid", wav::riff(wav::chunk("acid", std::string(10, '\x7f')) + wavData), true},
        {"short fmt", wav::riff(wav::chunk("fmt ", std::string(10, '\1')) + wav::dataChunk("ab")), false},
        {"long private record", wav::riff(wavData + wav::chunk("Xrno", longRecord)), true},
        {"short inst",
         audio::aiff::form("AIFF", aiffHead + audio::aiff::chunk("INST", "\x3c") +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         true},
        {"marker count",
         audio::aiff::form("AIFF", aiffHead + audio::aiff::inst(60, 0, 1, 1, 2) + manyMarkers +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         true},
        {"slice count",
         audio::aiff::form("AIFF", aiffHead + manySlices + audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         true},
        {"basc denominator 0",
         audio::aiff::form("AIFF", aiffHead + audio::aiff::basc(8, 0, 0) +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         true},
        {"ssnd offset past data",
         audio::aiff::form("AIFF", aiffHead + audio::aiff::chunk("SSND",
                                                                 [] {
                                                                     std::string body;
                                                                     audio::putBig32(body, 4);
                                                                     audio::putBig32(body, 0);
                                                                     return body;
                                                                 }())),
         false},
        {"short caf marks",
         audio::caf::file(audio::caf::desc(44100, "lpcm", 0, 1, 16) +
                          audio::caf::chunk("mark", std::string("\0\0\0\0\0\0\0\x09", 8)) +
                          audio::caf::data(audio::bigEndianSamples(16, values))),
         true},
        {"caf data without edit count",
         audio::caf::file(audio::caf::desc(44100, "lpcm", 0, 1, 16) + audio::caf::chunk("data", "ab")), false},
        {"format chunk after the data", wav::riff(wavData + wav::fmtChunk(3, 8, 44100, 64)), true},
        {"aiff frames beyond data",
         audio::aiff::form("AIFF", audio::aiff::comm(2, 100000, 16, 44100) +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))),
         true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        forBothModes(c.bytes, [&](const Loaded& r) {
            EXPECT_EQ(c.ok, r.ok) << r.error;
            if (r.ok) {
                // The frames have to fit the allocated bytes whatever the header claims: the last
                // case announces 100000 stereo frames but brings 200 bytes, enough for 50. The
                // 64-bit product keeps a huge claimed count from overflowing in the check itself.
                EXPECT_LE(int64_t{r.sample->frames} * r.sample->channels * (r.sample->storedBits / 8),
                          int64_t{r.sample->size});
                EXPECT_LE(r.sample->loopEnd, r.sample->frames);
                // A loop longer than its end would start before frame 0.
                EXPECT_LE(r.sample->loopLength, r.sample->loopEnd);
            }
        });
    }
}

TEST(Q6SampleFile, ReadDataLaterRecordsWhereTheDataLies) {
    const std::vector<double> values(10, 0.5);
    const std::string bytes = audio::aiff::form("AIFF", audio::aiff::comm(1, 10, 24, 44100) +
                                                            audio::aiff::ssnd(audio::bigEndianSamples(24, values), 2));
    zorv::test::ScopedMemoryQ6Files files;
    files.add("r.aif", bytes);
    std::unique_ptr<Q6File> file(Q6File::open("r.aif", false));
    Sample sample(nullptr, nullptr, 0, nullptr);
    SampleFileReadDataLater reader;
    // The load returns false although the file is sound, so the result says nothing about success
    // here. What counts is the position, size and byte order left in the reader.
    EXPECT_FALSE(reader.load(&sample, file.get(), 5, 0, true, 0.0f)); // no data read
    // 12 bytes of FORM header, 26 of COMM chunk, 8 of SSND header, 8 for its offset and block size
    // fields, then the offset of 2: the samples start at byte 56.
    EXPECT_EQ(12 + 26 + 8 + 8 + 2, reader.dataPosition);
    // 10 mono frames of 3 bytes each; the skipped offset is not part of the size.
    EXPECT_EQ(30, reader.dataSize);
    EXPECT_TRUE(reader.dataSwap); // big-endian 24-bit data
    EXPECT_EQ(nullptr, sample.data);

    // Little-endian data in an AIFF-C file: recorded as little-endian, its depth made positive.
    std::string little;
    // The explicit length 3 is needed because the bytes start with zeros. 0x400000 is half of
    // 0x800000, hence 0.5.
    for (int i = 0; i < 10; ++i)
        little += std::string("\x00\x00\x40", 3); // 0.5 as 24-bit, least significant byte first
    files.add("s.aif", audio::aiff::form("AIFC", audio::aiff::comm(1, 10, 24, 44100, "sowt") +
                                                     audio::aiff::ssnd(little)));
    std::unique_ptr<Q6File> sowt(Q6File::open("s.aif", false));
    Sample sowtSample(nullptr, nullptr, 0, nullptr);
    SampleFileReadDataLater sowtReader;
    sowtReader.load(&sowtSample, sowt.get(), 5, 0, true, 0.0f);
    EXPECT_EQ(30, sowtReader.dataSize);
    EXPECT_FALSE(sowtReader.dataSwap) << "little-endian 24-bit data";
    // Nothing has been converted, so the depth is still the file's 24, where a full load of 24-bit
    // data ends with 32.
    EXPECT_EQ(24, sowtSample.storedBits);
}

} // namespace ZORV_TEST_FILE
