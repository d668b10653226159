// zorv-fuzz-seeds <corpus folder>: writes the seed corpora of the fuzz programs from the test
// fixtures and the factory content, as corpus/<target>/seed-<what>. Seeds of other names (hostile
// inputs dropped there, crashes kept as regression seeds) are left alone. Run after changing a
// fixture or a file format, then commit the result:
//   build-fuzz/tests/fuzz/zorv-fuzz-seeds tests/fuzz/corpus
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <png.h>
#include <zip.h>

#include "dsp/effects/rhythm/TrancePatterns.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "dsp/instruments/scratcher/ScratcherBuiltIns.h"
#include "dsp/parts/xml/XmlDocument.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/project/FileSystem.h"
#include "engine/project/PackedFile.h"
#include "engine/project/ZipFileSystem.h"
#include "engine/script/EngineVst.h"
#include "framework/core/JsonStateText.h"
#include "framework/gui/toolkit/PngCodec.h"
#include "shell/state/StateContainer.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/engine/project/ProjectTestSupport.h"
#include "tests/fuzz/FakeStateEffect.h"
#include "tests/fuzz/FuzzEngine.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/AudioFixtures.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/dsp/KeysOrganFixtures.h"
#include "tools/common/SampleDescriptionFiles.h"
#include "tools/fxgen/ImpulseFormulas.h"
#include "tools/fxgen/ShaperCurveFormulas.h"

namespace {

namespace fs = std::filesystem;
namespace wav = zorv::test::wav;
namespace samples = zorv::test::samples;

// Set by main before the first writer runs; seed() builds its paths from it.
fs::path corpusRoot;
int written = 0;

// Writes one corpus file: target "zip" and what "stored" give zip/seed-stored below the root. An
// existing file of that name is truncated, so within one run two calls with the same pair leave
// only the later bytes. Names must therefore differ within a target.
void seed(const std::string& target, const std::string& what, const std::string& bytes) {
    const fs::path folder = corpusRoot / target;
    fs::create_directories(folder);
    std::ofstream out(folder / ("seed-" + what), std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ++written;
}

// Reads in binary mode, so line ends and null bytes arrive unchanged. A file that can't be opened
// gives an empty string, because the iterator of a failed stream equals the end iterator at once.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string compressed(const std::string& text) {
    std::string out;
    Halvern::deflateStateText(text, out);
    return out;
}

// File names of the seeds: the preset's name in lower case, spaces as "-".
std::string slug(std::string name) {
    // The cast to unsigned char matters because tolower is undefined for negative values, which a
    // plain char may hold. "Unison Saw" becomes "unison-saw".
    for (char& c : name)
        c = c == ' ' ? '-' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return name;
}

// Four presets pass through one engine in turn. Each gives its file text as a "preset" seed and
// the engine's saved state as a "state-chunk" seed; the two flagged ones add a compressed form of
// both. With the empty instance at the end that makes 13 seeds.
void stateChunksAndPresets(const fs::path& content) {
    // The factory presets as files, and the chunks the engine saves after loading each. Mostly
    // presets without wavetables: a preset that builds wavetables takes seconds under the
    // sanitizers, so one such seed is enough.
    zorv::fuzz::FuzzEngine engine;
    const struct {
        const char* name;
        bool compressedToo;
    } presets[] = {{"Unison Saw", true}, {"Sub Bass", false}, {"Additive Organ", false}, {"Vowel Choir", true}};
    for (const auto& preset : presets) {
        const std::string name = preset.name;
        const std::string text = readFile(content / "presets" / (name + ".dvkp"));
        seed("preset", slug(name) + ".dvkp", text);
        if (preset.compressedToo)
            seed("preset", slug(name) + "-compressed.dvkp", compressed(text));
        engine.loadUserPreset(name + ".dvkp", text);
        void* data = nullptr;
        // The chunk is taken after the load, so it holds this preset's state. It is copied by the
        // returned length, not up to a null byte, since compressed data may contain nulls.
        const VstInt32 size = engine.engine().getChunk(&data);
        const std::string chunk(static_cast<const char*>(data), static_cast<size_t>(size));
        // The factory description asks for compressed chunks; the plain form is the text inside.
        std::string plain, error;
        Halvern::unpackStateText(chunk, plain, error);
        seed("state-chunk", slug(name), plain);
        // The "-compressed" seed is deflated whichever form the engine saved: a chunk that is
        // already compressed is kept byte for byte, and a plain one is compressed here.
        if (preset.compressedToo)
            seed("state-chunk", slug(name) + "-compressed",
                 Halvern::isCompressedStateText(chunk) ? chunk : compressed(plain));
    }
    // The one state chunk here that doesn't come from a loaded preset.
    seed("state-chunk", "empty-instance", Halvern::VstPlugin::dummyChunk());
}

// A pack is its header followed by its entries, so plain string appending builds one. The third
// argument of packedEntry selects the encoding and takes 0, 1 and 2 here, so a single seed covers
// the three. The second seed is the header alone, a pack without entries.
void packedFiles() {
    std::string pack = zorv::test::packedHeader();
    pack += zorv::test::packedEntry("pluginDescription.json", "{\"name\": \"Zorv Synth\"}", 0, 0x1234);
    pack += zorv::test::packedEntry("presets/Plain.dvkp", "{\"path\": \"@DvkInstrument\"}", 1, 0x77);
    pack += zorv::test::packedEntry("presets/Sub/Mapped.dvkp", std::string(40, 'x') + "mapped", 2, 0xBEEF);
    pack += zorv::test::packedEntry("scripts/init.js", "var a = 1;", 0, 0);
    seed("packed-file", "three-encodings", pack);
    seed("packed-file", "header-only", zorv::test::packedHeader());
}

void zips(const fs::path& scratch) {
    // The name ending in a slash, with no text, is a folder entry; a reader has to tell it from a
    // file.
    seed("zip", "stored", zorv::test::storedZip({{"presets/", ""},
                                                  {"presets/A.dvkp", "{\"path\": \"@DvkInstrument\"}"},
                                                  {"README.txt", "hello"}}));
    // Deflated entries, as libzip writes them.
    const fs::path path = scratch / "deflated.zip";
    {
        // The inner block destroys zip before readFile below opens the path. libzip writes an
        // archive out when it is closed, so reading inside the block could find no finished file.
        Dvk::ZipFileSystem zip(path.string(), true);
        zip.createFolder("samples/");
        // A long run of one letter gives deflate something to shrink, so the stored and the
        // unpacked size differ clearly.
        zip.writeFile("samples/a.txt", std::string(300, 'a') + "b", true);
        zip.writeFile("contentDescription.json", "{\"name\": \"Expansion\"}", true);
    }
    seed("zip", "deflated", readFile(path));
}

// The channel count goes both into the header fields and into the test signal, so the two agree.
// Fields not set here keep the defaults of WavSpec.
wav::WavSpec wavSpec(uint16_t format, uint16_t bits, uint16_t channels, size_t frames) {
    wav::WavSpec spec;
    spec.format = format;
    spec.bits = bits;
    spec.channels = channels;
    spec.samples = wav::testSignal(frames, channels);
    return spec;
}

void wavs() {
    // The format is the WAV tag: 1 is integer PCM, 3 is IEEE float. The table has one row for each
    // integer depth from 8 to 32 bits and each float width, and alternates mono and stereo.
    const struct {
        uint16_t format, bits, channels;
        const char* name;
    } kinds[] = {{1, 8, 1, "pcm8-mono"},  {1, 16, 2, "pcm16-stereo"}, {1, 24, 1, "pcm24-mono"},
                 {1, 32, 2, "pcm32-stereo"}, {3, 32, 1, "float32-mono"}, {3, 64, 2, "float64-stereo"}};
    for (const auto& kind : kinds)
        seed("wav", kind.name, wav::makeWav(wavSpec(kind.format, kind.bits, kind.channels, 24)));
    // One file with the optional parts together. The loop and cue numbers stay below its 48
    // frames, so they describe places that exist.
    wav::WavSpec looped = wavSpec(1, 16, 1, 48);
    looped.sampler = true;
    looped.loops = {{1, 0, 4, 40}, {2, 1, 8, 20}};
    looped.cuePoints = {0, 12, 30};
    // A chunk ahead of the samples and a longer fmt chunk move the data away from its usual
    // offset. A reader has to walk the chunks by their sizes to find it.
    looped.chunksBeforeData = wav::chunk("LIST", "INFOISFT");
    looped.fmtExtraBytes = 22;
    seed("wav", "loops-cues-list", wav::makeWav(looped));
}

// Channel count and bit depth are given twice, to the signal and to the encoder, and have to
// match: 2 and 16 in the first line. The third seed wraps the stream in Ogg.
void flacs() {
    seed("flac", "16bit-stereo", samples::encodeFlac(2, 16, samples::integerSignal(300, 2, 16), false, 44100, 64));
    seed("flac", "24bit-mono", samples::encodeFlac(1, 24, samples::integerSignal(200, 1, 24), false, 48000, 64));
    seed("flac", "8bit-mono-ogg", samples::encodeFlac(1, 8, samples::integerSignal(150, 1, 8), true, 22050, 64));
}

// Wavetables of 4 rows of 32 samples, the layout the wavetable fuzzer's module asks for.
void wavetables() {
    // Together 128 values. The product bounds the loop, and f splits into a row (f / length) and a
    // place in that row (f % length).
    constexpr int64_t rows = 4, length = 32;
    std::vector<double> values;
    std::vector<int32_t> pcm;
    for (int64_t f = 0; f < rows * length; ++f) {
        // Row 0 holds one sine cycle, row 1 two, up to four in row 3. For f = 36 the row is 1 and
        // the place 4, so the phase is a quarter turn and v is 0.8; the 16-bit value is then
        // 26214.
        const double v = 0.8 * std::sin(6.283185307179586 * double((f / length) % 7 + 1) * double(f % length) /
                                        double(length));
        values.push_back(v);
        pcm.push_back(static_cast<int32_t>(std::lrint(v * 32767.0)));
    }
    // The same spec is written twice. Only format and bits change in between, so the float and the
    // 16-bit file carry the same wave.
    wav::WavSpec spec;
    spec.format = 3;
    spec.bits = 32;
    spec.samples = values;
    seed("wavetable", "float32.wav", wav::makeWav(spec));
    spec.format = 1;
    spec.bits = 16;
    seed("wavetable", "pcm16.wav", wav::makeWav(spec));
    seed("wavetable", "pcm16.flac", samples::encodeFlac(1, 16, pcm));
    // This seed is a description without audio: it names its frames by path, and the frames are
    // not part of the seed.
    seed("wavetable", "raw-frames.dvks",
         "{\"k\":60,\"f\":3,\"r\":44100,\"d\":32,\"c\":1,\"e\":128,\"n\":\"wt\",\"P\":\"wavetables/frames.dvkr\"}");
}

// The four combinations of bank or program with chunk or parameter values, named for example
// "bank-chunk.fxb" and "program-values.fxp". FxbFuzzer reads its inputs against both kinds of
// effect, so each seed also meets the kind it was not written for.
void containers() {
    for (bool bank : {true, false}) {
        for (bool chunks : {true, false}) {
            zorv::fuzz::FakeStateEffect effect(chunks);
            const std::string chunk = "{\"path\": \"@DvkInstrument\", \"layers\": []}";
            effect.chunk.assign(chunk.begin(), chunk.end());
            // Gives the current program a name, so that the container has one to store.
            effect.stateRenameCurrentProgram("Pad");
            zorv::juce_host::StateContainer container(effect);
            zorv::juce_host::StateBytes bytes;
            container.writeStateContainer(bytes, bank);
            seed("fxb", std::string(bank ? "bank" : "program") + (chunks ? "-chunk" : "-values") + (bank ? ".fxb" : ".fxp"),
                 std::string(bytes.begin(), bytes.end()));
        }
    }
}

// In a Scala file a pitch with a period is in cents and one without is a ratio. The count line has
// to equal the number of pitches that follow: 12, 7 and 4 here.
void scales() {
    // Eleven pitches in cents and the closing octave as the ratio 2/1. "200." has a period and no
    // decimals, so it still means cents.
    seed("scale", "12-tet.scl", "! 12-tet.scl\n!\n12 tone equal temperament\n 12\n!\n 100.0\n 200.\n 300.0\n 400.0\n"
                                 " 500.0\n 600.0\n 700.0\n 800.0\n 900.0\n 1000.0\n 1100.0\n 2/1\n");
    // Ratios throughout, with CRLF line ends. The last pitch, "2", is a ratio without a slash.
    seed("scale", "just-ratios-crlf.scl", "! just.scl\r\nJust intonation, ratios\r\n7\r\n9/8\r\n5/4\r\n4/3\r\n3/2\r\n"
                                          "5/3\r\n15/8\r\n2\r\n");
    // Text follows some pitches, which a reader has to ignore. The order is not ascending, and 3/1
    // and 3 are the same pitch twice.
    seed("scale", "bohlen-pierce.scl", "Tritave scale\n 4\n 146.3 cents\n 3/1 tritave\n 5/3\n 3\n");
}

// The DSP library's patch documents, as its writer makes them, and escapes as a hand-written
// document holds them.
std::string q6XmlText(const Vantor::Q6Z::XmlNode& root) {
    int size = 0;
    // The unique_ptr takes over the buffer writeXml returns and frees it with delete[]. The length
    // comes from size, so the copy doesn't rely on a terminating null.
    std::unique_ptr<char[]> text(Vantor::Q6Z::writeXml(&root, &size, nullptr, "UTF-8", false));
    return std::string(text.get(), static_cast<std::size_t>(size));
}

// Builds two documents through the library's own nodes and writer, and one as literal text,
// because it needs forms of XML that the writer may not produce.
void q6XmlDocuments() {
    using Vantor::Q6Z::XmlNode;
    XmlNode fourLines("Q6Patch", nullptr, 0);
    // Reads from the inside out: Version is added to the root, Part to the node that call
    // returned, and Type to the node returned for Part.
    XmlNode::addNode(XmlNode::addNode(XmlNode::addNode(&fourLines, 3, "Version", "1"), 0, "Part", nullptr), 3, "Type",
                     "Gain");
    seed("q6-xml", "four-line.xml", q6XmlText(fourLines));

    XmlNode patch("Q6Patch", nullptr, 0);
    // addNode returns the node it made. `last` moves along that chain, while `synth` and `delay`
    // are kept because several nodes are added to each of them.
    XmlNode* last = XmlNode::addNode(&patch, 3, "Version", "1");
    last = XmlNode::addNode(last, 1, "Debug", "4");
    XmlNode* synth = XmlNode::addNode(last, 0, "Part", nullptr);
    XmlNode::addNode(XmlNode::addNode(synth, 3, "Type", "Synth"), 1, "Name", "Lead");
    // The format gives four decimals, so the stored text is "0.6250".
    XmlNode::addNodeFormatted(synth, 2, "Cutoff", "%.4f", 0.625);
    XmlNode::addNode(XmlNode::addNode(synth, 2, "Assignment", nullptr), 3, "Mode", "Toggle");
    // Added from synth, so this part sits inside the synth part and gives the reader a nested one.
    XmlNode* delay = XmlNode::addNode(synth, 0, "Part", nullptr);
    XmlNode::addNode(XmlNode::addNode(delay, 3, "Type", "Delay"), 1, "Mute", "on");
    XmlNode::addNode(delay, 2, "State", "001FA5FF");
    seed("q6-xml", "two-part-patch.xml", q6XmlText(patch));

    // Covers named entities, an attribute in single quotes, a decimal and a hexadecimal character
    // reference, a CDATA section, a comment and CRLF lines. The text of Child reads AB<raw> once
    // decoded.
    seed("q6-xml", "escapes.xml",
         "<?xml version=\"1.0\"?>\r\n<!-- entities -->\r\n<Root Name=\"a&lt;b &amp; &apos;c&apos; &quot;d&quot;\">\r\n"
         "\tvalue &gt; text\r\n\t<Child Value='x=y'>&#65;&#x42;<![CDATA[<raw>]]></Child>\r\n</Root>\r\n");
}

// One patch document per type the library's module factory registers: the type as the patch's
// one part, saved as the patch saves it (every value of the part written out).
void q6PatchTypes() {
    for (int i = 0; i < Vantor::Q6Z::ModuleFactory::getTypeCount(); ++i) {
        const char* type = Vantor::Q6Z::ModuleFactory::getTypeName(i);
        // A new host for each type, so a document contains that one part and nothing carried over
        // from the type before.
        Vantor::Q6Z::PatchHost host(44100.0f, 512, 2);
        // A type the host doesn't add gets no seed; the loop goes on with the next.
        if (!host.addPart(0, type, type))
            continue;
        int64_t size = 0;
        const char* text = host.getPatch().getState(size);
        // The FFT bin gate's seed is named for its class (BinGate) rather than its module name.
        const std::string name = std::string(type) == "Spectral" ? "BinGate" : type;
        // A null or empty state is left out. The text is copied into a string here, while the host
        // it came from is still alive.
        if (text != nullptr && size > 0)
            seed("q6-patch", name + ".xml", std::string(text, static_cast<std::size_t>(size)));
    }
}

// Three documents for the multisample reader: one with many kinds of region, one that uses other
// fields, and one with no regions.
void multisamples() {
    // The round-robin counts differ from the number of regions that name them: A says 3 and two
    // regions use it, B says 4 and one does. One path carries a "<OTHR>:" prefix, and the last
    // region gives its path under "p" where the others use "P".
    seed("multisample", "groups.dvkm",
         R"({"mspath":"multisamples/groups.dvkm","r":[{"P":"samples/a.dvks","l":0,"L":63,"v":0,"V":127,"rr":"A","dB":-3.5,"E":200},{"P":"samples/b.dvks","l":0,"L":63,"v":0,"V":127,"rr":"A","i":true},{"P":"<OTHR>:samples/a.dvks","l":64,"L":127,"v":0,"V":127,"rr":"B","g":1,"SS":1,"SE":2},{"p":"a.dvks","l":64,"L":127,"V":127,"rr":"None","d":2,"rk":60,"t":2}],"roundRobins":{"A":3,"B":4,"None":0},"crossfadeNotes":true,"gainDB":-6.0})");
    // The gain is the integer -6 here and -6.0 above, so both spellings of a number are read. No
    // region names the round robin G.
    seed("multisample", "named.dvkm",
         R"({"name":"Piano","r":[{"P":"samples/a.dvks","L":127,"V":127,"S":100,"E":0,"li":0,"x":3,"c":20,"f":-12}],"roundRobins":{"G":1},"crossfadeVelocities":true,"gainDB":-6})");
    seed("multisample", "empty.dvkm",
         R"({"r":[]})");
}

// Custom shaper curve files: the factory curves as zorv-fxgen writes them, CRLF lines, counts
// that are negative, beyond the 64-bit range or announce values that never come, and a
// deflated file.
void shaperCurves() {
    for (const Dvk::FxGen::ShaperCurveFormula& formula : Dvk::FxGen::shaperCurveFormulas())
        seed("shaper-curve", std::string("factory-") + formula.name + ".dat",
             Dvk::FxGen::shaperCurveFileText(Dvk::FxGen::renderShaperCurve(formula)));
    // The last number of the first line is the count: 5 here, and five value lines follow.
    seed("shaper-curve", "crlf.dat", "0 1 5\r\n-1\r\n-0.25\r\n0\r\n0.5\r\n1\r\n");
    seed("shaper-curve", "negative-count.dat", "0 0 -7\n0.5\n-1\n0.25\n");
    seed("shaper-curve", "huge-count.dat", "0 0 99999999999999999999\n1\n-2\n3\n");
    // The count is the largest signed 32-bit number and no value follows, so the text ends long
    // before the count is met.
    seed("shaper-curve", "no-values.dat", "1.5 2.5 2147483647\n");
    // The same kind of text in deflated form, so the reader has to unpack it before the first line
    // makes sense.
    seed("shaper-curve", "deflated-line.dat", compressed("0 1 3\n-1\n0\n1\n"));
}

// The impulse fuzzer's input: settings, "--", the sample description, "--", the frames.
std::string impulseInput(const std::string& settings, uint32_t rate, uint32_t channels, int32_t frames,
                         const std::string& frameBytes) {
    // The description repeats the arguments as given and is not checked against frameBytes. That
    // lets a caller build a description that disagrees with its data.
    Dvk::SampleMetaData meta;
    meta.format = Dvk::SampleMetaData::kFormatFloat;
    meta.sampleRate = rate;
    meta.bitsPerSample = 32;
    meta.altBitsPerSample = 32;
    meta.channels = channels;
    meta.frames = frames;
    meta.name = "fuzz";
    // Must stay the path under which ImpulseFuzzer.cpp writes the third part of its input; with
    // another name the frames would not be found.
    meta.path = "impulses/fuzz.dvkr";
    // The separator has to be exactly these four bytes, because the fuzzer searches for them. The
    // frames go last: the last part takes the rest of the input, so raw float bytes that happen to
    // contain a separator do no harm.
    return settings + "\n--\n" + meta.getStateText(false) + "\n--\n" + frameBytes;
}

// Convolver impulses: the factory impulses as zorv-fxgen renders them (the longer ones cut to
// their first 60,000 bytes of frames, within the fuzzer's input size), with default and
// hostile settings, and descriptions whose rate, channels or frame count lie.
void impulses() {
    for (const Dvk::FxGen::ImpulseFormula& formula : Dvk::FxGen::impulseFormulas()) {
        std::vector<float> frames = Dvk::FxGen::renderImpulse(formula);
        // Dividing and multiplying again rounds down to whole frames: two channels keep 15000
        // floats, seven would keep 14994. At four bytes each, 15000 floats are the 60,000 bytes.
        // The frame count below is keep divided by the channels, 7500 for stereo.
        const size_t keep = std::min<size_t>(frames.size(), 15000 / formula.channels * formula.channels);
        frames.resize(keep);
        seed("impulse", std::string("factory-") + formula.name,
             impulseInput("{}", Dvk::FxGen::kImpulseSampleRate, formula.channels,
                          static_cast<int32_t>(keep / formula.channels), Dvk::ToolFiles::floatBytes(frames)));
    }
    // Four floats, 16 bytes: four mono frames or two stereo ones.
    const std::string pulse = Dvk::ToolFiles::floatBytes({1.0f, 0.5f, -0.25f, 0.125f});
    // The settings go to both extremes: sizes of zero, one beyond 32 bits, and a time of 1e39,
    // which fits a double but not a float. The description itself is truthful, so the sample loads
    // and the settings are what is tested.
    seed("impulse", "hostile-sizes",
         impulseInput(R"({"shortFFtSize":0,"longFFtSize":99999999999,"maxStretch":0,"releaseMaxTime":1e39})",
                      44100, 1, 4, pulse));
    // A negative time and an extreme trim, together with the envelope, normalizing and stretch
    // options. The two raw literals join into one JSON object.
    seed("impulse", "hostile-envelope",
         impulseInput(R"({"useEnvelope":true,"autofitEnvelope":false,"attackMaxTime":-5,"normalizeMode":2,)"
                      R"("pitchPreservingStretch":true,"linearStretch":true,"trimValueDB":-1e30})",
                      44100, 1, 4, pulse));
    // Moderate values that switch to other paths: the direct convolver in place of the two-stage
    // one, and the stereo and mono options both on. Two channels and two frames use up the 16
    // bytes exactly.
    seed("impulse", "engines",
         impulseInput(R"({"useTwoStagesConvolver":false,"useDirectConvolver":true,"shortFFtSize":16,)"
                      R"("preserveStereo":true,"forceMonoProcessing":true})", 44100, 2, 2, pulse));
    seed("impulse", "zero-rate", impulseInput("{}", 0, 1, 4, pulse));
    // Describes 2147483647 mono frames, about 8 GiB of floats, with 16 bytes behind them.
    seed("impulse", "lying-frames", impulseInput("{}", 44100, 1, 2147483647, pulse));
    // One frame of seven channels needs 28 bytes, and the pulse has 16.
    seed("impulse", "many-channels", impulseInput("{}", 44100, 7, 1, pulse));
}

// The factory's JSON files as they are, and variants that take other routes through the same
// readers.
void jsonDocuments(const fs::path& content) {
    seed("parameters-json", "factory.json", readFile(content / "parameters.json"));
    // The list stands at the top level without an object around it. The second entry leaves out
    // most fields of the first, so a reader has to fill them in.
    seed("parameters-json", "bare-array.json",
         "[{\"n\": \"Cutoff\", \"sn\": \"Cut\", \"fl\": 6, \"mi1\": 0, \"mi2\": 127, \"sf1\": 0.5, \"cba\": true},"
         " {\"n\": \"Switch\", \"fl\": 1, \"cba\": false}]");
    seed("plugin-description-json", "factory.json", readFile(content / "pluginDescription.json"));
    seed("content-description", "factory.json", readFile(content / "contentDescription.json"));
    // The same kind of document in compressed form, so mutations can start from a deflated
    // description too.
    seed("content-description", "expansion-compressed",
         compressed(R"({"name": "Strings", "vendor": "Brannoway", "vstid": "ZrvS", "expansionID": "ZRVS",)"
                    R"( "masterKey": 305419896, "hidden": true})"));
    // Holds nothing but the version table, whose last entry names a module that doesn't exist.
    seed("content-description", "panel-versions.json",
         R"({"panelVersions": {"@WTOSC": 1, "@ADSR": 1, "@OTAF": 2, "@NoSuchModule": 1}})");
}


// The factory skin's style files, one seed each, and a sheet with a value of every kind.
void skinStyleSheets(const fs::path& content) {
    for (const char* name : {"colors", "widgets", "front"})
        seed("skin-style-sheet", std::string(name) + ".properties",
             readFile(content / "ui" / (std::string(name) + ".properties")));
    // Colours appear with six and eight digits and through the name RED defined at the top. Other
    // values sit at limits: 0x7fffffff is the largest signed 32-bit number, and 1e40 is beyond a
    // float. The last lines use the properties syntax itself: a continued line, the escapes for a
    // tab and for the letter A, a "!" comment, and a colon as separator.
    seed("skin-style-sheet", "every-kind.properties",
         "# one value of each kind\n"
         "RED=#ff0000\nHALF=#00ff0080\n"
         "Knob.color=RED\nKnob.hoverColor=#12345678\nKnob.font=arial-14-bold-italic\n"
         "Knob.position=10x20\nKnob.size=(30, 40)\nKnob.grid=[2, 3]\nKnob.align=center\n"
         "Knob.bitmap=dot.png\nKnob.other=NONE\nKnob.count=0x7fffffff\nKnob.ratio=1e40\n"
         "Knob.flag=TRUE\nlong=a\\\n  b \\t\\u0041\n! comment\nKnob.text : with spaces\n");
}

// Zipped skins: the factory skin stored and deflated, and one with entries that try to leave
// the folder or link out of it.
void skinArchives(const fs::path& content, const fs::path& scratch) {
    // Has to outlive the zip_close call below. zip_source_buffer doesn't copy the text, and libzip
    // reads it when the archive is written.
    std::vector<std::pair<std::string, std::string>> files;
    for (const char* name : {"colors.properties", "widgets.properties", "front.properties"})
        files.emplace_back(name, readFile(content / "ui" / name));
    seed("skin-archive", "factory-stored.zip", zorv::test::storedZip(files));
    // Deflated, as libzip writes archives.
    const fs::path path = scratch / "skin-deflated.zip";
    int error = 0;
    if (zip_t* zip = zip_open(path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error)) {
        // An empty folder entry, which extraction has to handle as well as the files.
        zip_dir_add(zip, "fonts", ZIP_FL_ENC_UTF_8);
        for (const auto& [name, text] : files) {
            zip_source_t* source = zip_source_buffer(zip, text.data(), text.size(), 0);
            const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
            // After a successful add the archive owns the source and frees it. After a failed one
            // it still belongs to the caller, hence the free here and in no other case.
            if (index < 0)
                zip_source_free(source);
            else
                zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 9);
        }
        // The archive reaches the disk here, so the file may be read only after this call.
        zip_close(zip);
    }
    seed("skin-archive", "factory-deflated.zip", readFile(path));
    // Covers a parent step at the start, an absolute path, and one that goes into a folder and
    // then out by two steps. The last entry stays inside, for contrast.
    seed("skin-archive", "escapes.zip",
         zorv::test::storedZip({{"../outside.properties", "A.color=#ff0000\n"},
                                {"/tmp/absolute.properties", "A.color=#00ff00\n"},
                                {"sub/../../up.properties", "A.color=#0000ff\n"},
                                {"sub/inside.properties", "A.color=#000000\n"}}));
}

// PNG bitmaps in the formats a skin's painter may save: RGBA, RGB, grey, grey with alpha,
// 16 bits a channel and a palette.
void pngs() {
    // The colour steps stay within a byte over the 8 by 5 pixels: red reaches 224, green 200, and
    // alpha falls from 255 to 115. This bitmap goes through the program's own encoder; the ones
    // below use libpng directly.
    juce::Image gradient(juce::Image::ARGB, 8, 5, true);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 8; ++x)
            gradient.setPixelAt(x, y, juce::Colour(uint8_t(x * 32), uint8_t(y * 50), 128, uint8_t(255 - x * 20)));
    const std::vector<uint8_t> rgba = zorv::gui::encodePng(gradient);
    seed("png", "rgba.png", std::string(rgba.begin(), rgba.end()));
    const struct {
        const char* name;
        png_uint_32 format;
    } formats[] = {{"rgb.png", PNG_FORMAT_RGB},
                   {"gray.png", PNG_FORMAT_GRAY},
                   {"gray-alpha.png", PNG_FORMAT_GA},
                   {"rgba-16.png", PNG_FORMAT_LINEAR_RGB_ALPHA},
                   {"palette.png", PNG_FORMAT_RGB_COLORMAP}};
    for (const auto& kind : formats) {
        png_image image{};
        // libpng's simplified interface requires the version to be set and the rest of the struct
        // to start zeroed, as the braces above do.
        image.version = PNG_IMAGE_VERSION;
        image.width = 6;
        image.height = 4;
        image.format = kind.format;
        // The palette format needs its entry count. The other formats have no colour map and keep
        // 0, which also selects the null map pointer below.
        image.colormap_entries = (kind.format & PNG_FORMAT_FLAG_COLORMAP) != 0 ? 4 : 0;
        // PNG_IMAGE_SIZE already counts bytes, so this is twice what is needed: RGB takes 6 * 4 *
        // 3 = 72 and gets 144.
        std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image) * 2);
        // For the palette format a byte is an index and must stay below the four entries. For the
        // others the product simply wraps at 256 and gives varied samples.
        for (size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = (kind.format & PNG_FORMAT_FLAG_COLORMAP) != 0 ? uint8_t(i % 4) : uint8_t(i * 37);
        // Four entries of three bytes, red, green and blue, to match PNG_FORMAT_RGB_COLORMAP.
        std::vector<uint8_t> colormap(4 * 3);
        for (size_t i = 0; i < colormap.size(); ++i)
            colormap[i] = uint8_t(i * 21);
        png_alloc_size_t bytes = 0;
        const void* map = image.colormap_entries > 0 ? colormap.data() : nullptr;
        // This call only works out how many bytes the PNG takes. Zero means failure, and the
        // format is then skipped with a message.
        if (png_image_write_get_memory_size(image, bytes, 0, pixels.data(), 0, map) == 0) {
            std::fprintf(stderr, "could not write %s\n", kind.name);
            continue;
        }
        std::string out(bytes, '\0');
        // The second pass does the writing, with the same arguments as the first. The zeros keep
        // 16-bit samples as they are and give rows their natural length. It sets bytes to the
        // length really written, and the string is cut to that.
        png_image_write_to_memory(&image, out.data(), &bytes, 0, pixels.data(), 0, map);
        out.resize(bytes);
        seed("png", kind.name, out);
    }
}

// Panel descriptions: nested panels, tabs and a scrolling panel with controls, positions,
// parameters (by number and by name), empty grid cells and a modal child.
void panelDescriptions() {
    // The tree is mixed with values that need care: a fractional parameter number, a negative and
    // a huge position, and an unknown type. 9007199254740993 is 2^53 + 1, which a double can't
    // hold, so reading it as one gives 9007199254740992.
    seed("panel-json", "nested.json",
         R"({"class": "Front", "items": [)"
         R"({"type": "Panel", "class": "Top", "x": 10, "y": 20, "items": [)"
         R"({"type": "Knob", "class": "Knob", "parameter": 3, "x": 4, "y": 4},)"
         R"({"type": "none"}, {"type": "Fader", "parameter": 1.5},)"
         R"({"type": "TabbedPanel", "class": "Tabs", "items": [{"type": "Button", "parameter": 0}]}]},)"
         R"({"type": "ScrollingPanel", "items": [{"type": "TextBox", "x": -5, "y": 1e300}]},)"
         R"({"type": "DropDown", "class": "Menu", "modal": true, "parameter": "Cutoff"},)"
         R"({"type": "ParameterDisplayer", "parameter": 9007199254740993},)"
         R"({"type": "Canvas", "x": 1, "y": 2}, {"type": "KickButton"}, {"type": "NoSuchType"}]})");
    seed("panel-json", "root-only.json", R"({"class": "Front"})");
    // Each member has the wrong JSON type: a number for the class, an object where a list belongs,
    // and a string for the flag.
    seed("panel-json", "wrong-types.json",
         R"({"class": 7, "items": {"type": "Panel"}, "modal": "yes"})");
}

// The DSP library's content readers: audio files of every container it reads, sample maps that
// name the fuzz programs' small WAV files, tuning files and a saved content state with a region
// text.
void q6Content() {
    namespace audio = zorv::test::audio;
    // One stereo signal serves most of the containers below, so those seeds differ in wrapping and
    // encoding rather than in content.
    const std::vector<double> values = wav::testSignal(64, 2);
    wav::WavSpec looped;
    looped.channels = 2;
    looped.samples = values;
    looped.sampler = true;
    looped.loops = {{0, 0, 8, 40, 0, 0}};
    looped.chunksBeforeData = wav::chunk("acid", std::string(24, '\4'));
    seed("q6-sample-file", "wav-16-loop.wav", wav::makeWav(looped));
    wav::WavSpec deep;
    deep.bits = 24;
    deep.samples = values;
    seed("q6-sample-file", "wav-24.wav", wav::makeWav(deep));
    // Wave64 chunks have their own header, so substr(8) drops the four-byte name and four-byte
    // size that fmtChunk puts in front.
    seed("q6-sample-file", "wave64.w64",
         audio::w64::file(audio::w64::chunk("fmt ", wav::fmtChunk(1, 2, 44100, 16).substr(8)) +
                          audio::w64::chunk("data", wav::encodeSamples(1, 16, values))));
    seed("q6-sample-file", "aiff-markers.aif",
         audio::aiff::form("AIFF", audio::aiff::comm(2, 32, 16, 44100) + audio::aiff::inst(60, 5, 1, 1, 2) +
                                       audio::aiff::mark({{1, 4, "a"}, {2, 30, "bb"}}) + audio::aiff::basc(4, 60, 4) +
                                       audio::aiff::trns({0, 16}) +
                                       audio::aiff::ssnd(audio::bigEndianSamples(16, values))));
    // "sowt" marks little-endian samples inside an otherwise big-endian file, which is why the
    // data comes from the WAV encoder and not from bigEndianSamples.
    seed("q6-sample-file", "aifc-sowt.aif",
         audio::aiff::form("AIFC", audio::aiff::comm(2, 32, 16, 44100, "sowt") +
                                       audio::aiff::ssnd(wav::encodeSamples(1, 16, values))));
    // 32-bit floats in big-endian order, hence the last argument and the 32 in the comm chunk.
    seed("q6-sample-file", "aifc-fl32.aif",
         audio::aiff::form("AIFC", audio::aiff::comm(2, 32, 32, 44100, "fl32") +
                                       audio::aiff::ssnd(audio::bigEndianSamples(32, values, true))));
    seed("q6-sample-file", "caf-marks.caf",
         audio::caf::file(audio::caf::desc(48000, "lpcm", 2, 2, 16) + audio::caf::inst(60.5f) +
                          audio::caf::mark({{"slbg", 2.0}, {"slen", 30.0}}) +
                          audio::caf::data(wav::encodeSamples(1, 16, values))));
    seed("q6-sample-file", "rf64-marker.wav", audio::rf64Marker(wav::fmtChunk(1, 1, 44100, 16)));
    wav::WavSpec pitched;
    pitched.samples = wav::testSignal(300, 1);
    const std::string plain = wav::makeWav(pitched);
    // The first 12 bytes of a WAV file are "RIFF", the size and "WAVE". They are cut off and
    // written again by riff(), so the outer size also covers the chunk added at the end.
    seed("q6-sample-file", "wav-private-pitch.wav",
         wav::riff(plain.substr(12) +
                   wav::chunk("Xrno", audio::privateRecords(
                                          {{"StPi", std::string(16, '\0')},
                                           {"PitA", audio::pitchRecord({{50, 0.5f}, {50, 0.5f}, {60, -0.5f}})}}))));

    // The second <group> has no settings, so the volume and key range of the first end there. Keys
    // appear as names and as numbers, one region names a map in place of audio, and the last has
    // an absolute path.
    seed("q6-sample-map", "groups.sfz",
         "// a map\n<group> volume=-6 lokey=c3 hikey=b3\n<region> sample=a.wav pitch_keycenter=60\n"
         "<region> sample=b.wav tune=-50 transpose=12 lovel=64\n<group>\n<region> sample=fuzz.sfz key=g#3\n"
         "<region> sample=/abs/a.wav pitch_keytrack=0 hikey=-1\n");
    {
        std::string fxp = "CcnK" + std::string(56, '\0') + "HaPa";
        audio::putBig32(fxp, 0);
        std::string body;
        // The body is built apart from the file, because its length has to be written in front of
        // it and is known only once it is complete.
        audio::putBig32(body, 0x1000);
        // The path and the short name each end in a null byte. It is added as a char, since a
        // string literal would stop at it.
        body += std::string(4, '\0') + "C:\\Lib\\Samples\\piano\\a.wav" + '\0' + "a" + '\0';
        body.resize(body.size() + 0x310, '\1');
        fxp += "HaSm";
        audio::putBig32(fxp, static_cast<uint32_t>(body.size()));
        fxp += body + std::string(1100, '\0');
        seed("q6-sample-map", "program.fxp", fxp);
    }

    // The notes rise by 100 cents, from "note 0=0" to "note 12=1200", one full octave.
    std::string tun = "; tuning\nbasefreq=16.351598\n";
    for (int n = 0; n <= 12; ++n)
        tun += "note " + std::to_string(n) + "=" + std::to_string(100 * n) + "\n";
    seed("q6-tuning", "equal.tun", tun);
    seed("q6-tuning", "twelve.scl",
         "! twelve.scl\nTwelve\n 12\n100.0\n200.0\n300.0\n400.0\n500.0\n600.0\n"
         "700.0\n800.0\n900.0\n1000.0\n1100.0\n2/1\n");

    std::string state;
    // Appends the number's four bytes in the byte order of the machine that runs this program.
    auto put = [&state](int32_t value) { state.append(reinterpret_cast<const char*>(&value), 4); };
    put(0x73616D70);
    put(8);
    // The explicit length 8 keeps the two padding nulls; without it the string would end after
    // "s1.wav". It has to equal the 8 put just before.
    state += std::string("s1.wav\0\0", 8);
    put(0x50697441); // "PitA"
    put(24);
    state += audio::pitchRecord({{50, 0.5f}, {50, 0.5f}, {60, 0.5f}});
    put(0x62696745); // "bigE"
    // A length of zero: this record has no payload, and the next one follows directly.
    put(0);
    put(0x73616D70);
    put(8);
    state += std::string("s2.wav\0\0", 8);
    put(0);
    seed("q6-content-state", "two-samples.state", state);
    // "\x01" stands in a literal of its own because a hexadecimal escape takes in the digits after
    // it and would swallow the 48000.
    seed("q6-content-state", "region.txt",
         "\x01"
         "48000 take\n0 0 300\tx.L.wav\n0 0 300\tx.R.wav\n10 0 100\traw\n");
}

// The trance gate's 32 built-in pattern records, 161 bytes each.
void trancePatterns() {
    for (int slot = 0; slot < Vantor::Q6Z::kTrancePatternCount; ++slot) {
        const Vantor::Q6Z::TrancePatternRecord& record = Vantor::Q6Z::builtInTrancePattern(slot);
        // Numbers start at 1 and have two digits, so slot 0 gives "01", slot 9 gives "10", and the
        // files sort in slot order.
        const std::string number = (slot < 9 ? "0" : "") + std::to_string(slot + 1);
        seed("trance-pattern", "built-in-" + number, std::string(record.begin(), record.end()));
    }
}

// Raw MIDI for the library patch: the first byte sets the MPE zones (see Q6MidiFuzzer.cpp), then
// MPE sequences on member and manager channels, with and without the sample-offset prefix.
std::string bytesOf(std::initializer_list<int> values) {
    // Takes ints so that a list may hold bytes above 0x7F such as 0x93, which could not be written
    // as char values without a narrowing error where char is signed.
    std::string bytes;
    for (int v : values)
        bytes += static_cast<char>(v);
    return bytes;
}

void q6MidiSequences() {
    // After the zone byte the messages come in threes; channel pressure has one data byte in MIDI
    // and is filled up with 00. Notes 0x3C and 0x43 start on channels 4 and 5, each with its own
    // bend and pressure, and both are released at the end.
    seed("q6-midi", "lower-zone-7", bytesOf({0x07, 0x93, 0x3C, 0x64, 0xD3, 0x40, 0x00, 0xD0, 0x40, 0x00, 0xE0, 0x00,
                                             0x60, 0xB3, 0x4A, 0x5A, 0xE3, 0x00, 0x64, 0x94, 0x43, 0x5A, 0xE4, 0x7F,
                                             0x7F, 0xD4, 0x14, 0x00, 0x83, 0x3C, 0x00, 0x84, 0x43, 0x00}));
    // A message that starts with 0x70 has two more bytes behind it: 70 9E 40 64 00 14 is note 0x40
    // on channel 15 with the offset bytes 00 14. The two messages on channel 16 come without the
    // prefix, so both forms appear in one input.
    seed("q6-midi", "upper-zone-5-prefixed",
         bytesOf({0x15, 0x70, 0x9E, 0x40, 0x64, 0x00, 0x14, 0x70, 0xDE, 0x32, 0x00, 0x01, 0x03,
                  0x70, 0xEE, 0x00, 0x78, 0x00, 0x1F, 0x70, 0xBE, 0x4A, 0x0A, 0x00, 0x05, 0x9F,
                  0x28, 0x50, 0xEF, 0x00, 0x00, 0x70, 0x8E, 0x40, 0x00, 0x00, 0x00}));
    // The second note-on has velocity 0, which MIDI treats as a release, here of a key that was
    // not down. A program change, a clock byte and a centred bend (00 40) follow while the pedal
    // is held.
    seed("q6-midi", "plain-bend-range-2",
         bytesOf({0x20, 0x90, 0x30, 0x64, 0x90, 0x34, 0x00, 0xB0, 0x40, 0x7F, 0xC0, 0x05, 0x00, 0xF8,
                  0x00, 0x00, 0xE0, 0x00, 0x40, 0xA0, 0x30, 0x1E, 0x80, 0x30, 0x00, 0xB0, 0x40, 0x00}));
    // Bit 6: a step sequencer feeds the synth; keys, pedal, mod wheel and a transposing key.
    std::string sequenced =
        bytesOf({0x40, 0x90, 0x3C, 0x64, 0xB0, 0x40, 0x7F, 0xB0, 0x01, 0x40, 0x90, 0x40, 0x50, 0x80, 0x3C, 0x00});
    sequenced.append(3000, static_cast<char>(0xF8)); // clock bytes: 1000 blocks of rendering
    // The pedal and key 0x40 are let go only after the clocks, so the rendering in between runs
    // with both held.
    sequenced += bytesOf({0xB0, 0x40, 0x00, 0x80, 0x40, 0x00});
    seed("q6-midi", "sequencer-feeds-synth", sequenced);
}

// Step sequencer pattern files: lines the reader takes, lines it refuses, and a long line.
void q6Patterns() {
    // Rows 0 to 177, with values that step by 0.37 and wrap below 1: row 2 gets 0.74 and row 3
    // gets 0.11, so neighbours differ.
    std::string pattern;
    for (int i = 0; i < 178; ++i)
        pattern += "Param " + std::to_string(i) + ": " + std::to_string((i * 37 % 100) / 100.0) + "\n";
    seed("q6-pattern", "every-step-row", pattern);
    // Param 178 is one past the last row of the seed above. A negative index, a negative value, a
    // missing value and 400 letters without a line end follow.
    seed("q6-pattern", "refused-lines",
         "Param 178: 0.5\nParam 179: 1\nParam -3: 0.5\nParam 2: -4\nParam 1: 1.0\nParam 2:\n" + std::string(400, 'x'));
}

// The organ's wheel files (a small generated set at 1/16 of 44100 Hz, one cycle a loop, and
// its damaged variants), the scratcher's curve texts (the built-in ones and counts out of range)
// and rotary speaker impulse sets (delayed unit impulses; 16-bit, loop-less and too-long
// variants).
void keysOrganSeeds() {
    // The rate passed below is 2756.25 Hz, which keeps the file small.
    zorv::test::TonewheelSet set;
    const std::vector<uint8_t> wheels = zorv::test::makeTonewheelFile(set, 44100.0 / 16.0, 1);
    seed("tonewheel", "small-set", std::string(wheels.begin(), wheels.end()));
    int n = 0;
    // The variants are numbered in the order the helper returns them, from 1. A change of that
    // order gives the same names to other damage.
    for (const auto& variant : zorv::test::damagedTonewheelFiles(wheels))
        seed("tonewheel", "damaged-" + std::to_string(++n), std::string(variant.second.begin(), variant.second.end()));
    // Position and fade texts are named by the entry's note, so two entries with one note would
    // write the same file.
    for (int i = 0; i < Vantor::Q6Z::Scratcher::ScratcherBuiltIn::kCount; ++i) {
        const Vantor::Q6Z::Scratcher::ScratcherBuiltIn& b = Vantor::Q6Z::Scratcher::ScratcherBuiltIn::all()[i];
        seed("scratch-curve", "position-" + std::to_string(b.note), b.position);
        seed("scratch-curve", "fade-" + std::to_string(b.note), b.fade);
    }
    seed("scratch-curve", "count-0", "0\n");
    // The count announces 10001 points and two follow, so both the limit and the missing points
    // come into play.
    seed("scratch-curve", "count-10001", "10001\n0, 1, 0\n1, 0, 0");
    // Here the count is right, and the numbers are what is odd: more digits than a float keeps, an
    // exponent, a carriage return, and a letter inside the last one.
    seed("scratch-curve", "long-numbers", "2\n-123456789012.5, 1e30, 0.15\r\n1, 2, 3t4");
    // Impulse k is delayed by k + 1 samples, so no two share a place and a mix-up between them
    // would show.
    auto delay = [](int k) { return k + 1; };
    seed("rotary-impulse", "delayed-impulses", zorv::test::makeRotaryImpulses(32, 8, delay));
    seed("rotary-impulse", "16-bit", zorv::test::makeRotaryImpulses(32, 4, delay, 16, 1));
    seed("rotary-impulse", "no-loop", zorv::test::makeRotaryImpulses(32, 4, delay, 32, 3, 0));
    seed("rotary-impulse", "loop-1100", zorv::test::makeRotaryImpulses(1100, 2, delay, 32, 3, 1100));
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    // Has to come before the writers below, since seed() reads it.
    corpusRoot = argv[1];
    const fs::path content = fs::path(ZORV_CONTENT_SOURCE);
    // Comes before the first writer: that one builds an engine, which then finds the main thread,
    // the alert hook and the data folder already set up.
    zorv::fuzz::initProcess();
    // Archives made through libzip are built here and read back, so the corpus folder receives
    // only finished seeds.
    const fs::path scratch = zorv::fuzz::scratchFolder();
    stateChunksAndPresets(content);
    packedFiles();
    zips(scratch);
    wavs();
    flacs();
    wavetables();
    shaperCurves();
    impulses();
    containers();
    scales();
    q6XmlDocuments();
    q6PatchTypes();
    q6Content();
    trancePatterns();
    q6MidiSequences();
    keysOrganSeeds();
    q6Patterns();
    multisamples();
    jsonDocuments(content);
    skinStyleSheets(content);
    skinArchives(content, scratch);
    pngs();
    panelDescriptions();
    std::printf("%d seeds written below %s\n", written, corpusRoot.string().c_str());
    return 0;
}
