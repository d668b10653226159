// zorv-patchrender, run as its own process on its reference patches: the WAV it writes (rate,
// channels, bits, length), the demo synth's pitch and release, the step sequencer's timing, the
// sampler's zone pitch, and its exit status and messages for wrong arguments, a missing patch
// and a part that cannot be created; the factory's list and its types' rows; an input file
// through an effect-only patch; the elements a patch ignores or changes; its answers as a table
// (usage, values with their ranges, patch and output problems before rendering), nearest type
// names, clipped samples counted, --seed repeatability, docs/library.md's first patch from a
// folder of its own, the granular and string models without offset, stacked instruments adding,
// the rotary speaker's built responses, renders alike from any working folder, a 16-note
// chord below full scale on every reference patch that plays notes, a silent render said with
// its cause, and the README's renderer commands as they stand.
#include "tests/dsp/parts/patch/FactoryTypeTable.h"
#include "tests/support/ExecutablePath.h"
#include "tests/support/PitchMeter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"
#include "tests/support/ToolProcess.h"
#include "tests/support/WavFixtures.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <numeric>
#include <string>
#include <vector>

namespace ZORV_TEST_FILE {

using zorv::test::TempFolder;

namespace {

using zorv::test::ToolRun;

// Runs the tool with its standard output and error in `folder`; from `workingFolder` when one
// is given, else from the test's own working folder.
ToolRun runPatchRender(const TempFolder& folder, const std::vector<std::string>& arguments,
                       const std::string& workingFolder = {}) {
    return zorv::test::runTool(ZORV_PATCHRENDER_EXE, arguments, folder.file("stdout.txt"), folder.file("stderr.txt"),
                               workingFolder);
}

std::string referencePatch(const char* name) {
    return std::string(ZORV_REFERENCE_PATCHES) + "/" + name;
}

// Half a second of a 220 Hz sine at half scale, 16-bit mono.
std::string halfScaleTone() {
    zorv::test::wav::WavSpec spec;
    for (int i = 0; i < 22050; ++i)
        spec.samples.push_back(0.5 * std::sin(2.0 * M_PI * 220.0 * i / 44100.0));
    return zorv::test::wav::makeWav(spec);
}

std::string samplerPatch(const std::string& content) {
    return "<Q6Patch Version=\"1.0\"><Q6Part Type=\"Sampler\" Name=\"S\"><Content>" + content +
           "</Content></Q6Part></Q6Patch>";
}

// A WAV file as the tool writes it: the format and the frames of the first channel as floats.
struct WavRead {
    bool valid = false;
    int format = 0;
    int channels = 0;
    int rate = 0;
    int bits = 0;
    std::size_t frames = 0;
    std::vector<float> left;
    // Every channel, frame by frame.
    std::vector<std::vector<float>> channel;
};

uint32_t littleEndian(const std::string& bytes, std::size_t at, int size) {
    uint32_t value = 0;
    for (int i = size - 1; i >= 0; --i)
        value = value << 8 | static_cast<uint8_t>(bytes[at + static_cast<std::size_t>(i)]);
    return value;
}

// One stored sample at `p`: 32-bit ones are floats, narrower ones signed integers.
float sampleAt(const unsigned char* p, int bits) {
    uint32_t raw = 0;
    for (int i = bits / 8 - 1; i >= 0; --i)
        raw = raw << 8 | p[i];
    if (bits == 32) {
        float x = 0.0f;
        std::memcpy(&x, &raw, sizeof x);
        return x;
    }
    return static_cast<float>(static_cast<int32_t>(raw << (32 - bits))) / 2147483648.0f;
}

// Decodes through raw pointers into channels sized once: the tests read many seconds of
// audio, and this code is compiled unoptimised (a container call per sample made reading the
// tool's output a large share of the suite's time under the sanitizers).
WavRead readWav(const std::string& path) {
    const std::string bytes = TempFolder::read(path);
    WavRead wav;
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0)
        return wav;
    const auto* data = reinterpret_cast<const unsigned char*>(bytes.data());
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const uint32_t size = littleEndian(bytes, at + 4, 4);
        const std::size_t body = at + 8;
        if (body + size > bytes.size())
            return wav;
        if (bytes.compare(at, 4, "fmt ") == 0) {
            wav.format = static_cast<int>(littleEndian(bytes, body, 2));
            wav.channels = static_cast<int>(littleEndian(bytes, body + 2, 2));
            wav.rate = static_cast<int>(littleEndian(bytes, body + 4, 4));
            wav.bits = static_cast<int>(littleEndian(bytes, body + 14, 2));
        } else if (bytes.compare(at, 4, "data") == 0 && wav.channels > 0 && wav.bits > 0) {
            const std::size_t width = static_cast<std::size_t>(wav.bits / 8);
            const std::size_t stride = width * static_cast<std::size_t>(wav.channels);
            wav.frames = size / stride;
            if (wav.frames > 0) {
                wav.channel.assign(static_cast<std::size_t>(wav.channels), std::vector<float>(wav.frames));
                for (std::size_t c = 0; c < wav.channel.size(); ++c) {
                    float* out = wav.channel[c].data();
                    const unsigned char* p = data + body + c * width;
                    for (std::size_t f = 0; f < wav.frames; ++f, p += stride)
                        out[f] = sampleAt(p, wav.bits);
                }
                wav.left = wav.channel[0];
            }
            wav.valid = true;
        }
        at = body + size + (size & 1);
    }
    return wav;
}

double pitchOf(const WavRead& wav, double fromSeconds, double toSeconds) {
    const auto from = static_cast<std::size_t>(fromSeconds * wav.rate);
    const auto to = static_cast<std::size_t>(toSeconds * wav.rate);
    const zorv::test::PitchMeter meter(wav.rate);
    const auto result = meter.measure(wav.left.data() + from, to - from);
    return result.valid ? result.hz : 0.0;
}

} // namespace

TEST(PatchRenderTool, WritesTheAskedRateBitsAndLength) {
    struct Case {
        const char* rate;
        const char* bits;
        const char* seconds;
        int expectedFormat;
        std::size_t expectedFrames;
    };
    const Case cases[] = {
        {"44100", "16", "0.5", 1, 22050}, {"48000", "24", "0.25", 1, 12000}, {"96000", "32", "0.1", 3, 9600}};
    for (const Case& c : cases) {
        TempFolder folder;
        const std::string out = folder.file("out.wav");
        const ToolRun run =
            runPatchRender(folder, {referencePatch("demo-compressor.xml"), out, "--rate", c.rate, "--bits", c.bits,
                                    "--seconds", c.seconds, "--block", "100", "--note", "60:100:0:0.05"});
        ASSERT_EQ(0, run.status) << run.err;
        const WavRead wav = readWav(out);
        ASSERT_TRUE(wav.valid) << c.bits;
        EXPECT_EQ(std::stoi(c.rate), wav.rate);
        EXPECT_EQ(2, wav.channels);
        EXPECT_EQ(std::stoi(c.bits), wav.bits);
        EXPECT_EQ(c.expectedFormat, wav.format);
        EXPECT_EQ(c.expectedFrames, wav.frames) << c.bits;
    }
}

// Note 69 for one second from 0.2 s: 440 Hz, and silence from its release's end (one second) and
// one block on.
TEST(PatchRenderTool, DemoSynthPlaysA440AndFallsSilentAfterItsRelease) {
    TempFolder folder;
    const std::string out = folder.file("demo.wav");
    const ToolRun run = runPatchRender(folder, {referencePatch("demo-compressor.xml"), out, "--seconds", "3", "--bits",
                                                "32", "--note", "69:100:0.2:1"});
    ASSERT_EQ(0, run.status) << run.err;
    const WavRead wav = readWav(out);
    ASSERT_EQ(std::size_t{132300}, wav.frames);
    EXPECT_NEAR(440.0, pitchOf(wav, 0.4, 1.1), 0.44);
    const std::size_t silentFrom = static_cast<std::size_t>((1.2 + 1.0) * 44100.0) + 512;
    float loudest = 0.0f;
    for (std::size_t i = silentFrom; i < wav.frames; ++i)
        loudest = std::max(loudest, std::fabs(wav.left[i]));
    EXPECT_LT(loudest, 1e-4f);
    EXPECT_GT(std::fabs(wav.left[static_cast<std::size_t>(0.5 * 44100)]) +
                  std::fabs(wav.left[static_cast<std::size_t>(0.5 * 44100) + 30]),
              0.0f);
}

// A key held at 120 bpm on a 1/16 grid: notes start 5512.5 samples apart (each onset is the
// first loud sample after a quiet stretch).
TEST(PatchRenderTool, SequencerStartsNotesOnTheSixteenthGrid) {
    TempFolder folder;
    const std::string out = folder.file("sequence.wav");
    const ToolRun run = runPatchRender(folder, {referencePatch("sequencer-superanalog.xml"), out, "--seconds", "3",
                                                "--bits", "32", "--tempo", "120", "--note", "60:100:0:3"});
    ASSERT_EQ(0, run.status) << run.err;
    const WavRead wav = readWav(out);
    std::vector<double> onsets;
    int quiet = 200;
    for (std::size_t i = 0; i < wav.frames; ++i) {
        const float x = std::fabs(wav.left[i]);
        if (x > 0.01f && quiet >= 200)
            onsets.push_back(static_cast<double>(i));
        quiet = x < 0.003f ? quiet + 1 : 0;
    }
    ASSERT_GE(onsets.size(), 20u);
    std::vector<double> gaps;
    for (std::size_t k = 1; k < onsets.size(); ++k)
        gaps.push_back(onsets[k] - onsets[k - 1]);
    EXPECT_NEAR(5512.5, std::accumulate(gaps.begin(), gaps.end(), 0.0) / static_cast<double>(gaps.size()), 0.5);
    for (const double gap : gaps)
        EXPECT_NEAR(5512.5, gap, 2.0);
}

// The zone's root key is 57 for a 220 Hz sample: key 69 plays 440 Hz.
TEST(PatchRenderTool, SamplerPlaysItsZonesPitch) {
    TempFolder folder;
    const std::string out = folder.file("sampler.wav");
    const ToolRun run = runPatchRender(
        folder, {referencePatch("sampler-sfz.xml"), out, "--seconds", "1.5", "--bits", "32", "--note", "69:110:0:1.2"});
    ASSERT_EQ(0, run.status) << run.err;
    const WavRead wav = readWav(out);
    EXPECT_NEAR(440.0, pitchOf(wav, 0.2, 0.9), 0.44);
}

TEST(PatchRenderTool, WrongArgumentsExitWithTwo) {
    TempFolder folder;
    const std::string patch = referencePatch("demo-compressor.xml");
    const std::string out = folder.file("out.wav");
    const std::vector<std::vector<std::string>> cases = {
        {},
        {patch},
        {patch, out, "extra"},
        {patch, out, "--bits", "20"},
        {patch, out, "--rate", "fast"},
        {patch, out, "--block", "0"},
        {patch, out, "--seconds", "-1"},
        {patch, out, "--note", "60:100:0"},
        {patch, out, "--note", "128:100:0:1"},
        {patch, out, "--midi", "0 0x20 60 100"},
        {patch, out, "--midi", "0 0x90 60"},
        {patch, out, "--loud", "1"},
        {patch, out, "--tempo"},
        {patch, out, "--channels", "0"},
        {patch, out, "--channels", "9"},
        {"--list", patch},
        {patch, out, "--rate", "384000", "--seconds", "3600", "--channels", "8"},
    };
    for (const auto& arguments : cases) {
        const ToolRun run = runPatchRender(folder, arguments);
        EXPECT_EQ(2, run.status) << (arguments.empty() ? std::string("(none)") : arguments.back());
        EXPECT_NE(std::string::npos, run.err.find("usage:"));
    }
}

TEST(PatchRenderTool, AMissingPatchExitsWithOneAndSaysSo) {
    TempFolder folder;
    const std::string missing = folder.file("no-such-patch.xml");
    const ToolRun run = runPatchRender(folder, {missing, folder.file("out.wav")});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find(missing)) << run.err;
    EXPECT_TRUE(TempFolder::read(folder.file("out.wav")).empty());
}

// A part of an unknown type: named on standard error, exit 1, the other parts still rendered.
TEST(PatchRenderTool, AnUnknownTypeExitsWithOneAndStillWritesTheOtherParts) {
    TempFolder folder;
    const std::string patch =
        folder.write("unknown.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"KrxSynthDemo\" Name=\"Synth\"/>"
                                    "<Q6Part Type=\"NoSuchModule\" Name=\"Mystery\"/></Q6Patch>");
    const std::string out = folder.file("out.wav");
    const ToolRun run =
        runPatchRender(folder, {patch, out, "--seconds", "1", "--bits", "32", "--note", "60:100:0:0.5"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("NoSuchModule")) << run.err;
    const WavRead wav = readWav(out);
    ASSERT_EQ(std::size_t{44100}, wav.frames);
    float loudest = 0.0f;
    for (const float x : wav.left)
        loudest = std::max(loudest, std::fabs(x));
    EXPECT_GT(loudest, 0.05f);
}

// Content is read only from inside the patch's folder: whatever a document names elsewhere
// (absolute, "..", a link pointing out, a device) is refused with a line naming it, and so is
// anything but a regular file inside (a named pipe would hang the render). A loud sample waits
// outside the folder, so a leak would be heard; every render ends, finite and silent.
TEST(PatchRenderTool, ContentIsReadOnlyAsRegularFilesFromInsideThePatchFolder) {
    TempFolder folder;
    const std::string secret = folder.write("outside/secret.wav", halfScaleTone());
    const std::string root = folder.file("patch");
    folder.write("patch/tone.wav", halfScaleTone());
    std::filesystem::create_symlink("../outside/secret.wav", root + "/link.wav");
    ASSERT_EQ(0, ::mkfifo((root + "/pipe.wav").c_str(), 0600));
    ASSERT_EQ(0, ::mkfifo((root + "/pipe.sfz").c_str(), 0600));
    struct Case {
        std::string content;
        std::string map; // written as map.sfz when not empty
        std::string message;
    };
    const std::vector<Case> cases = {
        {"/etc/passwd", "", "/etc/passwd lies outside the content folder"},
        {"../../../../etc/passwd", "", "../../../../etc/passwd lies outside the content folder"},
        {secret, "", secret + " lies outside the content folder"},
        {"link.wav", "", "link.wav lies outside the content folder"},
        {"/dev/urandom", "", "/dev/urandom lies outside the content folder"},
        {"/proc/self/environ", "", "/proc/self/environ lies outside the content folder"},
        {"pipe.wav", "", "pipe.wav: is a named pipe, not a regular file"},
        {"pipe.sfz", "", "pipe.sfz: is a named pipe, not a regular file"},
        {"map.sfz", "<region> sample=/etc/shadow", "/etc/shadow lies outside the content folder"},
        {"map.sfz", "<region> sample=../outside/secret.wav", "../outside/secret.wav lies outside"},
        {"map.sfz", "<region> sample=link.wav", "link.wav lies outside the content folder"},
        {"map.sfz", "<region> sample=pipe.wav", "pipe.wav: is a named pipe, not a regular file"},
    };
    for (const Case& c : cases) {
        if (!c.map.empty())
            folder.write("patch/map.sfz", c.map);
        const std::string patch = folder.write("patch/patch.xml", samplerPatch(c.content));
        const std::string out = folder.file("out.wav");
        const ToolRun run =
            runPatchRender(folder, {patch, out, "--seconds", "0.3", "--bits", "32", "--note", "57:100:0:0.2"});
        EXPECT_EQ(1, run.status) << "content that failed to load: " << c.content << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.content << " " << c.map << ": " << run.err;
        const WavRead wav = readWav(out);
        ASSERT_EQ(std::size_t{13230}, wav.frames) << c.content;
        EXPECT_TRUE(std::all_of(wav.left.begin(), wav.left.end(), [](float x) { return x == 0.0f; })) << c.content;
    }
}

// --content-dir names the folder content is read from; its inside is as free as the patch's own.
TEST(PatchRenderTool, AContentFolderOnTheCommandLineTakesThePatchFoldersPlace) {
    TempFolder folder;
    folder.write("content/tone.wav", halfScaleTone());
    folder.write("content/maps/map.sfz", "<region> sample=../tone.wav pitch_keycenter=57");
    const std::string patch = folder.write("patches/patch.xml", samplerPatch("maps/map.sfz"));
    const std::string out = folder.file("out.wav");
    auto loudest = [&out] {
        const WavRead wav = readWav(out);
        float peak = 0.0f;
        for (const float x : wav.left)
            peak = std::max(peak, std::fabs(x));
        return peak;
    };
    const std::vector<std::string> common = {patch, out, "--seconds", "0.3", "--bits", "32", "--note", "57:100:0:0.2"};
    ToolRun run = runPatchRender(folder, common);
    EXPECT_EQ(1, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("part \"S\" (Sampler): content maps/map.sfz could not be opened"))
        << run.err;
    EXPECT_EQ(0.0f, loudest()) << "the map is not in the patch's folder";
    std::vector<std::string> withFolder = common;
    withFolder.insert(withFolder.end(), {"--content-dir", folder.file("content")});
    run = runPatchRender(folder, withFolder);
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_GT(loudest(), 0.01f) << run.err;

    run = runPatchRender(folder, {patch, out, "--content-dir", folder.file("no-such-folder")});
    EXPECT_EQ(2, run.status);
    EXPECT_NE(std::string::npos, run.err.find("--content-dir")) << run.err;
}

// The rest of the hostile documents: a patch that is a named pipe, maps whose volume lies past
// the format's -144 .. +6 dB (held at its edge, with a message naming the map, its line and the
// value: no render past +24 dBFS or not finite) and a patch of more parts than a patch holds.
TEST(PatchRenderTool, HostileDocumentsEndWithBoundedOutputAndAMessage) {
    TempFolder folder;
    const std::string out = folder.file("out.wav");
    const std::string pipe = folder.file("pipe.xml");
    ASSERT_EQ(0, ::mkfifo(pipe.c_str(), 0600));
    ToolRun run = runPatchRender(folder, {pipe, out});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("is a named pipe")) << run.err;

    folder.write("tone.wav", halfScaleTone());
    auto peakAt = [&](const char* volume, const char* message) {
        folder.write("loud.sfz", std::string("<region> sample=tone.wav pitch_keycenter=57\nvolume=") + volume);
        const std::string loud = folder.write("loud.xml", samplerPatch("loud.sfz"));
        const ToolRun loudRun =
            runPatchRender(folder, {loud, out, "--seconds", "0.3", "--bits", "32", "--note", "57:127:0:0.2"});
        EXPECT_EQ(0, loudRun.status) << loudRun.err;
        if (message != nullptr) {
            EXPECT_NE(std::string::npos, loudRun.err.find(message)) << loudRun.err;
            EXPECT_NE(std::string::npos, loudRun.err.find("loud.sfz line 2:")) << loudRun.err;
        } else {
            EXPECT_EQ(std::string::npos, loudRun.err.find("is not within")) << loudRun.err;
        }
        float peak = 0.0f;
        for (const float x : readWav(out).left)
            peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : HUGE_VALF;
        return peak;
    };
    const float plain = peakAt("0", nullptr);
    EXPECT_GT(plain, 0.01f);
    const float edge = peakAt("6", nullptr);
    EXPECT_NEAR(plain * std::pow(10.0f, 6.0f / 20.0f), edge, edge * 1e-3f);
    struct Case {
        const char* volume;
        float peak;
        const char* message;
    };
    const Case cases[] = {
        {"700", edge, "volume 700 dB is not within -144 ... 6 dB; held at 6 dB"},
        {"800", edge, "volume 800 dB is not within"},
        {"99999999", edge, "held at 6 dB"},
        {"-1000", plain * std::pow(10.0f, -144.0f / 20.0f), "held at -144 dB"},
    };
    for (const Case& c : cases) {
        const float peak = peakAt(c.volume, c.message);
        EXPECT_NEAR(c.peak, peak, c.peak * 1e-3f) << c.volume;
        EXPECT_LE(peak, std::pow(10.0f, 24.0f / 20.0f)) << c.volume;
    }

    std::string parts = "<Q6Patch Version=\"1.0\">";
    for (int i = 0; i < 300; ++i)
        parts += "<Q6Part Type=\"Gain\" Name=\"G\"/>";
    const std::string many = folder.write("many.xml", parts + "</Q6Patch>");
    run = runPatchRender(folder, {many, out, "--seconds", "0.1"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("at most 256 parts: the 44 after them are left out")) << run.err;
}

namespace {

// `seconds` of a 440 Hz sine at `level` at `rate`; `channels` interleaved, the tone on the first
// channel only (the others silent) unless `everyChannel`.
std::string toneWav(int rate, double seconds, double level, int channels = 1, bool everyChannel = true) {
    zorv::test::wav::WavSpec spec;
    spec.sampleRate = static_cast<uint32_t>(rate);
    spec.channels = static_cast<uint16_t>(channels);
    spec.format = 3;
    spec.bits = 32;
    const auto frames = static_cast<int>(seconds * rate);
    for (int i = 0; i < frames; ++i)
        for (int c = 0; c < channels; ++c)
            spec.samples.push_back(c == 0 || everyChannel ? level * std::sin(2.0 * M_PI * 440.0 * i / rate) : 0.0);
    return zorv::test::wav::makeWav(spec);
}

// Through a raw pointer: unoptimised test code, called on seconds of audio.
float peakOf(const std::vector<float>& samples, std::size_t from, std::size_t to) {
    const std::size_t end = std::min(to, samples.size());
    const float* x = samples.data();
    float peak = 0.0f;
    for (std::size_t i = from; i < end; ++i) {
        const float magnitude = std::fabs(x[i]);
        if (magnitude > peak)
            peak = magnitude;
    }
    return peak;
}

const char* const kUnityGainPatch = "<Q6Patch Version=\"1.0\"><Q6Part Type=\"Gain\" Name=\"Unity\"/></Q6Patch>";

} // namespace

// --list names every factory type once, each with its category.
TEST(PatchRenderTool, ListNamesEveryFactoryTypeOnceWithItsCategory) {
    TempFolder folder;
    const ToolRun run = runPatchRender(folder, {"--list"});
    ASSERT_EQ(0, run.status) << run.err;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (at < run.out.size()) {
        const std::size_t end = run.out.find('\n', at);
        const std::string line = run.out.substr(at, end - at);
        at = end == std::string::npos ? run.out.size() : end + 1;
        const std::size_t tab = line.find('\t');
        ASSERT_NE(std::string::npos, tab) << line;
        const std::string category = line.substr(tab + 1);
        EXPECT_TRUE(category == "instrument" || category == "effect" || category == "note effect" ||
                    category == "MIDI part" || category == "container")
            << line;
        names.push_back(line.substr(0, tab));
    }
    EXPECT_EQ(zorv::test::factoryTypes().size(), names.size());
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted.end(), std::adjacent_find(sorted.begin(), sorted.end()));
    for (const char* line : {"KrxSynthDemo\tinstrument\n", "Compressor\teffect\n", "StepSequencerV2\tMIDI part\n",
                             "Harmonizer\tnote effect\n", "Sampler\tinstrument\n"})
        EXPECT_NE(std::string::npos, run.out.find(line)) << line;
}

// The patch authors' page lists the types as --list prints them.
TEST(PatchRenderTool, TheLibraryPageListsTheFactorysTypes) {
    TempFolder folder;
    const ToolRun run = runPatchRender(folder, {"--list"});
    ASSERT_EQ(0, run.status) << run.err;
    const std::string page = TempFolder::read(std::string(ZORV_DOCS_DIR) + "/library.md");
    const std::string begin = "<!-- types: begin -->\n```text\n";
    const std::size_t from = page.find(begin);
    const std::size_t to = page.find("```\n<!-- types: end -->");
    ASSERT_NE(std::string::npos, from);
    ASSERT_NE(std::string::npos, to);
    EXPECT_EQ(run.out, page.substr(from + begin.size(), to - from - begin.size()))
        << "docs/library.md: paste the output of zorv-patchrender --list between the type markers";
}

// --describe prints each row as a document writes it, with its encoding: continuous rows as
// 0..1 with the shown range, option rows with their texts, switches and steps as whole numbers,
// text rows, rows whose id is no element name, and the properties a document sets.
TEST(PatchRenderTool, DescribeShowsEachRowsElementEncodingRangeAndDefault) {
    struct Case {
        const char* type;
        const char* line;
    };
    const Case cases[] = {
        {"Compressor", "Compressor (effect)\nrows:\n"},
        {"Compressor", "  <Mode>  option  text  default \"Peak\"  options: \"Peak\", \"RMS\", \"Opto\"\n"},
        {"Compressor", "  <Threshold>  continuous  0..1 (-40.0 dB .. 0.0 dB)  default 0.5 (-20.0 dB)\n"},
        {"Delay", "  <Sync>  on/off  0 or 1 (or On/Off)  default 1 (On)\n"},
        {"AnaloguePoly", "  <PitchBendRange>  stepped  whole number 0..12 (0 .. 12)  default 2\n"},
        {"Sampler", "  <Content>  text  any text\n"},
        {"FM6", "  <Q6Param Id=\"8\">  continuous  0..1"},
        {"FM6", "properties (text):\n  <Q6Property Id=\"703\">  content folder: "},
        {"GranularSynth", "  <Q6Property Id=\"cntf\">  content folder: "},
        {"GranularSynth", "  <Q6Property Id=\"smpl\">  sample: "},
        {"DrumSynth", "  <Q6Property Id=\"284\">  content folder: "},
        // A quote inside an option text is escaped, so every text reads unambiguously.
        {"AmpSimulator", "\"Brit\", \"1x8\\\"\", \"1x12\\\"\""},
        {"GranularSynth", "  <SampleFile>  option  text  (its options are read from the part's content)\n"},
    };
    TempFolder folder;
    // One run a type (the cases of one type read the same answer): each start of the tool costs
    // more than its answer.
    std::map<std::string, ToolRun> answers;
    for (const Case& c : cases) {
        auto answer = answers.find(c.type);
        if (answer == answers.end())
            answer = answers.emplace(c.type, runPatchRender(folder, {"--describe", c.type})).first;
        const ToolRun& run = answer->second;
        ASSERT_EQ(0, run.status) << c.type << ": " << run.err;
        EXPECT_NE(std::string::npos, run.out.find(c.line)) << c.type << ": " << run.out;
    }
    const ToolRun unknown = runPatchRender(folder, {"--describe", "NoSuchModule"});
    EXPECT_EQ(2, unknown.status);
    EXPECT_NE(std::string::npos, unknown.err.find("NoSuchModule")) << unknown.err;
    EXPECT_EQ(2, runPatchRender(folder, {"--describe", "Gain", referencePatch("demo-compressor.xml")}).status);
}

// An effect-only patch processes the --input file: a unity gain passes the tone at its level and
// pitch, at the file's rate, for several rates and block sizes; the render lasts the input and
// the tail, and the tail is silent.
TEST(PatchRenderTool, AnInputFileIsProcessedByAnEffectOnlyPatch) {
    struct Case {
        int rate;
        const char* block;
    };
    for (const Case c : {Case{44100, "64"}, Case{48000, "512"}, Case{96000, "100"}}) {
        TempFolder folder;
        const std::string patch = folder.write("gain.xml", kUnityGainPatch);
        const std::string in = folder.write("in.wav", toneWav(c.rate, 0.5, 0.5));
        const std::string out = folder.file("out.wav");
        const ToolRun run = runPatchRender(folder, {patch, out, "--input", in, "--seconds", "0", "--tail", "0.25",
                                                    "--block", c.block, "--bits", "32"});
        ASSERT_EQ(0, run.status) << c.rate << ": " << run.err;
        const WavRead wav = readWav(out);
        ASSERT_EQ(c.rate, wav.rate);
        ASSERT_EQ(static_cast<std::size_t>(0.75 * c.rate), wav.frames) << c.rate;
        const auto at = [&](double seconds) { return static_cast<std::size_t>(seconds * c.rate); };
        EXPECT_NEAR(440.0, pitchOf(wav, 0.1, 0.45), 0.44) << c.rate;
        for (const auto& channel : wav.channel)
            EXPECT_NEAR(0.5f, peakOf(channel, at(0.1), at(0.45)), 0.02f) << c.rate;
        EXPECT_LT(peakOf(wav.left, at(0.55), wav.frames), 1e-3f) << c.rate;
    }
}

// A stereo input's sides stay apart, and --channels writes that many channels (the ones a stereo
// patch leaves alone are silent).
// Whatever a document and its input add up to, the float output stays finite and within +24 dBFS
// (as the plug-in's): an input at +40 dBFS through a unity gain is held at the ceiling, with a
// warning.
TEST(PatchRenderTool, TheFloatOutputIsHeldAt24dBFS) {
    TempFolder folder;
    const std::string input = folder.write("hot.wav", toneWav(44100, 0.25, 100.0));
    const std::string patch = folder.write("unity.xml", kUnityGainPatch);
    const std::string out = folder.file("out.wav");
    const ToolRun run = runPatchRender(folder, {patch, out, "--input", input, "--bits", "32"});
    EXPECT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("samples were beyond +24 dBFS and are held there")) << run.err;
    const auto written = readWav(out).left;
    ASSERT_FALSE(written.empty());
    EXPECT_TRUE(std::all_of(written.begin(), written.end(), [](float x) { return std::isfinite(x); }));
    EXPECT_FLOAT_EQ(peakOf(written, 0, SIZE_MAX), std::pow(10.0f, 24.0f / 20.0f));
}

TEST(PatchRenderTool, InputChannelsStayApartAndChannelsSetsTheOutputCount) {
    TempFolder folder;
    const std::string patch = folder.write("gain.xml", kUnityGainPatch);
    const std::string in = folder.write("in.wav", toneWav(44100, 0.3, 0.5, 2, false));
    const std::string out = folder.file("out.wav");
    const ToolRun run = runPatchRender(folder, {patch, out, "--input", in, "--channels", "6", "--bits", "32"});
    ASSERT_EQ(0, run.status) << run.err;
    const WavRead wav = readWav(out);
    ASSERT_EQ(6, wav.channels);
    EXPECT_EQ(std::size_t{4 * 44100}, wav.frames) << "the playing time is longer than the input";
    EXPECT_NEAR(0.5f, peakOf(wav.channel[0], 4410, 13000), 0.02f);
    for (std::size_t c = 1; c < 6; ++c)
        EXPECT_LT(peakOf(wav.channel[c], 0, wav.frames), 1e-3f) << c;
}

// An input the tool cannot use is named with what is wrong with it and nothing is written.
TEST(PatchRenderTool, AnInputItCannotUseIsRefusedWithAMessage) {
    namespace wav = zorv::test::wav;
    TempFolder folder;
    const std::string patch = folder.write("gain.xml", kUnityGainPatch);
    struct Case {
        std::string bytes; // empty: no file
        std::vector<std::string> extra;
        int status;
        std::string message;
    };
    const std::vector<Case> cases = {
        {toneWav(48000, 0.1, 0.5), {"--rate", "44100"}, 2, "is at 48000 Hz, not the --rate 44100 Hz"},
        {"", {}, 1, "cannot be read"},
        {"not a wave file at all", {}, 1, "is no WAV file"},
        {wav::riff(wav::fmtChunk(1, 1, 44100, 16) + wav::chunkWithSize("data", 1000, "ab")), {}, 1, "runs past"},
        {wav::riff(wav::fmtChunk(2, 1, 44100, 4) + wav::dataChunk("abcd")), {}, 1, "not integer PCM or float"},
        {wav::riff(wav::dataChunk("abcd")), {}, 1, "data comes before its format"},
    };
    for (const Case& c : cases) {
        const std::string in = c.bytes.empty() ? folder.file("missing.wav") : folder.write("in.wav", c.bytes);
        const std::string out = folder.file("out.wav");
        std::filesystem::remove(out);
        std::vector<std::string> arguments{patch, out, "--input", in};
        arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
        const ToolRun run = runPatchRender(folder, arguments);
        EXPECT_EQ(c.status, run.status) << c.message << ": " << run.err;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << run.err;
        EXPECT_FALSE(std::filesystem::exists(out)) << c.message;
    }
}

// What the library would skip or change without a word is named with the part: elements that are
// no row or property of the type, values outside their row's range, option texts it does not
// know. The render still happens, with exit 0; a clean patch draws no such line.
TEST(PatchRenderTool, ElementsThePatchIgnoresOrChangesAreNamedWithTheirPart) {
    TempFolder folder;
    const std::string patch = folder.write(
        "odd.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"KrxSynthDemo\" Name=\"Synth\"><Volume>0.5</Volume>"
                   "<OutputVolume>1.5</OutputVolume><Polyphony>Nine</Polyphony><Polyphony>8</Polyphony></Q6Part>"
                   "<Q6Part Type=\"NoSuchModule\" Name=\"Mystery\"><Anything>1</Anything></Q6Part>"
                   "<Q6Part Type=\"Delay\" Name=\"Echo\"><Sync>2</Sync><Sync>On</Sync><Sync>1.5</Sync><Q6Param Id=\"No "
                   "Such\">0.1</Q6Param>"
                   "<Q6Property Id=\"cntf\">x</Q6Property><Q6Param Id=\"Sync\">1</Q6Param></Q6Part></Q6Patch>");
    const ToolRun run = runPatchRender(folder, {patch, folder.file("out.wav"), "--seconds", "0.1"});
    EXPECT_EQ(1, run.status) << "for the part that could not be made";
    for (const char* line : {
             "part \"Synth\" (KrxSynthDemo): <Volume> is no row of this type, ignored\n",
             "part \"Synth\" (KrxSynthDemo): <OutputVolume> 1.5 is outside 0..1, taken as 1\n",
             "part \"Synth\" (KrxSynthDemo): <Polyphony> \"Nine\" is not one of its options, taken as \"5\"\n",
             "part \"Echo\" (Delay): <Sync> 2 is outside 0..1, taken as 1\n",
             "part \"Echo\" (Delay): <Sync> \"1.5\" is no whole number 0..1, taken as 1\n",
             "part \"Echo\" (Delay): <Q6Param Id=\"No Such\"> is no row of this type, ignored\n",
             "part \"Echo\" (Delay): <Q6Property Id=\"cntf\"> is no property of this type, ignored\n",
         })
        EXPECT_NE(std::string::npos, run.err.find(line)) << line << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("<Polyphony> \"8\"")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("<Sync> \"On\"")) << run.err;
    EXPECT_EQ(std::string::npos, run.err.find("Anything")) << "the part that was not made is named apart";

    const ToolRun clean =
        runPatchRender(folder, {referencePatch("demo-compressor.xml"), folder.file("clean.wav"), "--seconds", "0.1"});
    EXPECT_EQ(0, clean.status);
    EXPECT_EQ(std::string::npos, clean.err.find("part \"")) << clean.err;
}

// Every reference instrument patch (one for each of the library's 21 instruments) sounds on
// notes 36 and 60 (at its pitch where the instrument plays a plain tone by default) and falls
// silent after them; rates and block sizes alternate.
TEST(PatchRenderTool, ReferenceInstrumentPatchesSoundOnTheirNotesAndFallSilent) {
    struct Case {
        const char* patch;
        double pitch; // note 60 at its octave (261.6 Hz), or one the instrument plays by default; 0: not measured
    };
    const Case cases[] = {
        {"instrument-analoguepoly.xml", 261.63},
        {"instrument-electricpianomodel.xml", 261.63},
        {"instrument-fm6.xml", 261.63},
        {"instrument-fmbass.xml", 130.81},
        {"instrument-fmsynth.xml", 261.63},
        {"instrument-granularsynth.xml", 261.63},
        {"instrument-j106.xml", 261.63},
        {"instrument-miniclone.xml", 261.63},
        {"instrument-modernanalogv2.xml", 261.63},
        {"instrument-obsynth.xml", 261.63},
        {"instrument-sh101.xml", 523.25},
        {"instrument-testsynth.xml", 261.63},
        {"instrument-vintagebassline.xml", 261.63},
        {"instrument-vocalcords.xml", 261.63},
        // Their content is made by the build: the organ's wheels (16', 5 1/3' and 8': C3 sounds
        // C2's pitch), the string's excitation, the scratcher's record (note 36's scratch is the
        // patch's own, note 60's built in).
        {"instrument-tonewheelorgan.xml", 130.81},
        {"instrument-physicalmodel.xml", 261.63},
        {"instrument-scratcher.xml", 0.0},
        // The kick: its model and recordings beside the patch, taken before the first note.
        {"instrument-drumsynth.xml", 0.0},
        // The three first reference patches: the example synth, the sampler, SuperAnalog under
        // the step sequencer (its steps transpose, so no pitch is measured).
        {"demo-compressor.xml", 261.63},
        {"sampler-sfz.xml", 261.63},
        {"sequencer-superanalog.xml", 0.0},
    };
    int row = 0;
    for (const Case& c : cases) {
        const int rate = row % 2 == 0 ? 44100 : 48000;
        const char* block = row % 2 == 0 ? "512" : "64";
        ++row;
        TempFolder folder;
        const std::string out = folder.file("out.wav");
        const ToolRun run = runPatchRender(folder, {referencePatch(c.patch), out, "--rate", std::to_string(rate),
                                                    "--block", block, "--bits", "32", "--seconds", "2", "--tail", "3",
                                                    "--note", "36:100:0:0.5", "--note", "60:100:1:0.5"});
        ASSERT_EQ(0, run.status) << c.patch << ": " << run.err;
        EXPECT_TRUE(run.err.empty()) << c.patch << ": " << run.err;
        const WavRead wav = readWav(out);
        ASSERT_EQ(static_cast<std::size_t>(5 * rate), wav.frames) << c.patch;
        const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
        EXPECT_GT(peakOf(wav.left, at(0.0), at(0.5)), 0.01f) << c.patch << ": note 36";
        EXPECT_GT(peakOf(wav.left, at(1.0), at(1.5)), 0.01f) << c.patch << ": note 60";
        EXPECT_LT(peakOf(wav.left, at(4.5), wav.frames), 1e-3f) << c.patch << ": after the notes";
        if (c.pitch > 0.0) {
            EXPECT_NEAR(c.pitch, pitchOf(wav, 1.1, 1.45), c.pitch * 0.01) << c.patch;
        }
    }
}

// Every reference effect patch does its family's work on a 440 Hz tone fed through --input: the
// tone passes (at the pitch the patch shifts it to), echoes and reverbs ring on past it, the
// surround panner fills more than the front pair, and everything falls silent after the tail.
// Rates and block sizes alternate.
TEST(PatchRenderTool, ReferenceEffectPatchesProcessAToneAndFallSilent) {
    struct Case {
        const char* patch;
        double pitch; // 0: not measured
        bool ringsOn; // heard 0.3 s after the tone ends
        const char* channels;
    };
    const Case cases[] = {
        {"effect-creative-stutter.xml", 0.0, false, "2"},
        {"effect-delays-delay.xml", 440.0, true, "2"},
        {"effect-dj-djreverb.xml", 440.0, false, "2"},
        {"effect-eq-tone-distortion-tubedrive.xml", 440.0, false, "2"},
        {"effect-fft-pitchshift.xml", 880.0, false, "2"},
        {"effect-modulation-chorus.xml", 0.0, false, "2"},
        {"effect-multi-synthmultiv2.xml", 440.0, false, "2"},
        {"effect-pitch-pitchshifter.xml", 880.0, false, "2"},
        {"effect-reverbs-dattorro.xml", 0.0, true, "2"},
        {"effect-rhythm-beatcutter.xml", 0.0, false, "2"},
        {"effect-saturation-saturationfilter.xml", 440.0, false, "2"},
        {"effect-surround-surroundpan.xml", 0.0, false, "6"},
        {"effect-utility-highpass.xml", 440.0, false, "2"},
        {"effect-vocal-talkbox.xml", 0.0, false, "2"},
        // The input joins after the instrument, into the compressor.
        {"demo-compressor.xml", 440.0, false, "2"},
    };
    int row = 0;
    for (const Case& c : cases) {
        const int rate = row % 2 == 0 ? 48000 : 44100;
        const char* block = row % 2 == 0 ? "256" : "100";
        ++row;
        TempFolder folder;
        const std::string in = folder.write("in.wav", toneWav(rate, 1.0, 0.5));
        const std::string out = folder.file("out.wav");
        const ToolRun run =
            runPatchRender(folder, {referencePatch(c.patch), out, "--input", in, "--block", block, "--bits", "32",
                                    "--seconds", "0", "--tail", "4", "--channels", c.channels});
        ASSERT_EQ(0, run.status) << c.patch << ": " << run.err;
        EXPECT_TRUE(run.err.empty()) << c.patch << ": " << run.err;
        const WavRead wav = readWav(out);
        ASSERT_EQ(static_cast<std::size_t>(5 * rate), wav.frames) << c.patch;
        const auto at = [rate](double seconds) { return static_cast<std::size_t>(seconds * rate); };
        float loudest = 0.0f;
        for (const auto& channel : wav.channel)
            loudest = std::max(loudest, peakOf(channel, at(0.1), at(0.9)));
        EXPECT_GT(loudest, 0.05f) << c.patch;
        EXPECT_LT(loudest, 1.0f) << c.patch;
        if (c.pitch > 0.0) {
            EXPECT_NEAR(c.pitch, pitchOf(wav, 0.3, 0.9), c.pitch * 0.01) << c.patch;
        }
        if (c.ringsOn) {
            EXPECT_GT(peakOf(wav.left, at(1.3), at(1.6)), 0.01f) << c.patch;
        }
        float rest = 0.0f;
        for (const auto& channel : wav.channel)
            rest = std::max(rest, peakOf(channel, at(4.5), wav.frames));
        EXPECT_LT(rest, 1e-3f) << c.patch << ": after the tail";
        if (wav.channels > 2) {
            float beyond = 0.0f;
            for (std::size_t k = 2; k < wav.channel.size(); ++k)
                beyond = std::max(beyond, peakOf(wav.channel[k], at(0.1), at(0.9)));
            EXPECT_GT(beyond, 0.05f) << c.patch << ": the surround channels";
        }
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// What the tool answers, as a table: its usage, wrong values named with their range or reason,
// and patch and output problems found before anything is rendered (a render of 3000 seconds
// asked for, so a check after it would time the test out), each with a non-zero status.
TEST(PatchRenderTool, AnswersNameTheValueTheRangeAndTheProblemBeforeRendering) {
    TempFolder folder;
    const std::string good = referencePatch("instrument-j106.xml");
    const std::string out = folder.file("out.wav");
    const std::string version =
        folder.write("version.xml", "<Q6Patch Version=\"9.9\"><Q6Part Type=\"J106\" Name=\"J\"/></Q6Patch>");
    const std::string empty = folder.write("empty.xml", "<Q6Patch Version=\"1.0\"></Q6Patch>");
    const std::string stray =
        folder.write("stray.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"J106\" Name=\"J\"/><Q6Prat/></Q6Patch>");
    const std::string root = folder.write("root.xml", "<Q6Preset><Q6Part Type=\"J106\"/></Q6Preset>");
    const std::string own = folder.write("own.xml", TempFolder::read(good));
    const std::string drums =
        folder.write("drums.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"DrumSynth\" Name=\"Kick\"/></Q6Patch>");
    // A second document pasted below the first, and words typed after its end.
    const std::string second = folder.write(
        "second.xml", "<Q6Patch Version=\"1.0\">\n<Q6Part Type=\"J106\" Name=\"J\"/>\n</Q6Patch>\n\n<Q6Patch/>\n");
    const std::string words =
        folder.write("words.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"J106\" Name=\"J\"/></Q6Patch>\n<!-- ok -->\nx");
    const std::string pipeMap = folder.file("pipe.sfz");
    ASSERT_EQ(0, ::mkfifo(pipeMap.c_str(), 0600));
    const std::string onPipe = folder.write("onpipe.xml", samplerPatch("pipe.sfz"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string says;
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: zorv-patchrender"},
        {{"--help"}, 0, "--write-dir DIR the one folder parts may write files into"},
        {{good, out, "--write-dir", folder.file("nowhere")}, 2, "--write-dir: " + folder.file("nowhere") + ": not a folder"},
        {{good, folder.file("written.wav"), "--write-dir", folder.path(), "--seconds", "0.1"}, 0, ""},
        {{good, out, "--note", "60:0:0:1"}, 2, "60:0:0:1: the velocity 0 is outside 1..127"},
        {{good, out, "--note", "60:100:0"}, 2, "key:velocity:start:length (four fields"},
        {{good, out, "--rate", "1000"}, 2, "--rate: 1000: outside 8000..384000 Hz"},
        {{good, out, "--bits", "20"}, 2, "--bits: 20: not 16, 24 or 32"},
        {{good, out, "--seed", "-3"}, 2, "--seed: -3: not a whole number 0..4294967295"},
        {{good, out, "--midi", "0 0x70 1 2"}, 2, "the status 0x70 is outside 0x80..0xEF"},
        {{good, out, "--frobnicate", "1"}, 2, "unknown option --frobnicate (--help lists them)"},
        {{version, out, "--seconds", "3000"}, 1, "Version \"9.9\" is not one this renderer reads"},
        {{empty, out, "--seconds", "3000"}, 1, "the patch has no part"},
        {{stray, out, "--seconds", "3000"}, 1, "<Q6Prat> is no element of a patch"},
        {{root, out, "--seconds", "3000"}, 1, "its root element is not <Q6Patch>"},
        {{good, folder.file("no/such/folder/out.wav"), "--seconds", "3000"}, 1, "its folder"},
        {{good, folder.path(), "--seconds", "3000"}, 1, "it is a folder"},
        {{own, own, "--seconds", "3000"}, 1, "is the patch itself; it is not overwritten"},
        {{drums, folder.file("drums.wav"), "--seconds", "0.1"},
         1,
         "part \"Kick\" (DrumSynth): no content folder is named"},
        {{"--describe", "j106"}, 2, "(type names are case-sensitive; --list names them; did you mean J106?)"},
        {{second, out, "--seconds", "3000"}, 1, "second.xml: line 5: content after the end of the document"},
        {{words, out, "--seconds", "3000"}, 1, "words.xml: line 3: content after the end of the document"},
        {{folder.path(), out}, 1, "cannot read " + folder.path() + ": is a folder, not a regular file"},
        {{good, out, "--input", folder.path()}, 1, "cannot be read: is a folder, not a regular file"},
        {{onPipe, folder.file("pipe.wav"), "--seconds", "0.1"}, 1, pipeMap + ": is a named pipe"},
    };
    for (const Case& c : cases) {
        const ToolRun run = runPatchRender(folder, c.arguments);
        const std::string said = run.out + run.err;
        EXPECT_EQ(c.status, run.status) << c.arguments[0] << ": " << said;
        EXPECT_NE(std::string::npos, said.find(c.says)) << c.says << ": " << said;
        EXPECT_EQ(std::string::npos, said.find("\n \n")) << "a blank line: " << said;
        // Every message has the tool's prefix (wrong arguments are followed by the usage text).
        for (std::size_t at = 0; c.status != 2 && at < run.err.size(); at = run.err.find('\n', at) + 1)
            EXPECT_EQ(0u, run.err.compare(at, 18, "zorv-patchrender: ")) << run.err.substr(at);
    }
    EXPECT_FALSE(std::filesystem::exists(out)) << "a refused render leaves no file";
    EXPECT_EQ(TempFolder::read(good), TempFolder::read(own)) << "the patch is left as it was";
}

// A part of an unknown type is named with the nearest type names; the rest of the patch plays.
TEST(PatchRenderTool, AnUnknownTypeIsAnsweredWithTheNearestNames) {
    TempFolder folder;
    const std::string patch = folder.write(
        "typo.xml",
        "<Q6Patch Version=\"1.0\"><Q6Part Type=\"j106\" Name=\"J\"/><Q6Part Type=\"Compresor\" Name=\"C\"/></Q6Patch>");
    const ToolRun run = runPatchRender(folder, {patch, folder.file("out.wav"), "--seconds", "0.1"});
    EXPECT_EQ(1, run.status);
    EXPECT_NE(std::string::npos, run.err.find("part \"J\": no type \"j106\" (type names are case-sensitive"))
        << run.err;
    EXPECT_NE(std::string::npos, run.err.find("did you mean J106")) << run.err;
    EXPECT_NE(std::string::npos, run.err.find("did you mean Compressor")) << run.err;
}

// A chord beyond full scale: the 24-bit file clips it and says how often, with the float output
// that keeps it; the float file keeps it without the warning.
TEST(PatchRenderTool, ClippedSamplesAreCountedAndAFloatOutputSuggested) {
    TempFolder folder;
    std::vector<std::string> chord = {referencePatch("instrument-testsynth.xml"), folder.file("out.wav"), "--seconds",
                                      "0.5"};
    for (int key = 48; key < 64; ++key) {
        chord.emplace_back("--note");
        chord.push_back(std::to_string(key) + ":127:0:0.4");
    }
    const ToolRun clipped = runPatchRender(folder, chord);
    EXPECT_EQ(0, clipped.status) << clipped.err;
    EXPECT_NE(std::string::npos, clipped.err.find("samples were beyond full scale (peak +")) << clipped.err;
    EXPECT_NE(std::string::npos, clipped.err.find("--bits 32 writes floats that keep them")) << clipped.err;
    chord.emplace_back("--bits");
    chord.emplace_back("32");
    const ToolRun kept = runPatchRender(folder, chord);
    EXPECT_EQ(0, kept.status) << kept.err;
    EXPECT_EQ(std::string::npos, kept.err.find("beyond full scale")) << kept.err;
    EXPECT_GT(peakOf(readWav(folder.file("out.wav")).left, 0, SIZE_MAX), 1.0f);
}

// The patches whose sound draws on the library's random generator (noise, breath, grain
// scatter, a random excitation) and the 24-bit output's dither: the same seed writes the same
// file bit for bit, another seed another file.
TEST(PatchRenderTool, ASeedMakesRendersBitRepeatable) {
    TempFolder folder;
    for (const char* patch : {"instrument-granularsynth.xml", "instrument-physicalmodel.xml", "instrument-sh101.xml",
                              "instrument-vocalcords.xml", "instrument-obsynth.xml", "instrument-miniclone.xml"}) {
        std::string files[3];
        const char* seeds[3] = {"17", "17", "18"};
        for (int k = 0; k < 3; ++k) {
            const std::string out = folder.file("seed" + std::to_string(k) + ".wav");
            const ToolRun run = runPatchRender(
                folder, {referencePatch(patch), out, "--seconds", "0.4", "--note", "60:100:0:0.3", "--seed", seeds[k]});
            ASSERT_EQ(0, run.status) << patch << ": " << run.err;
            files[k] = TempFolder::read(out);
        }
        EXPECT_EQ(files[0], files[1]) << patch;
        EXPECT_NE(files[0], files[2]) << patch;
    }
}

// The first patch of docs/library.md, written as it stands into a folder of its own and rendered
// from another working folder: its content comes from the library folder beside the tool.
TEST(PatchRenderTool, TheLibraryPagesFirstPatchRendersFromAnyFolder) {
    const std::string page = TempFolder::read(std::string(ZORV_DOCS_DIR) + "/library.md");
    const std::string begin = "<!-- first patch: begin -->\n```xml\n";
    const std::size_t from = page.find(begin);
    ASSERT_NE(std::string::npos, from);
    const std::size_t to = page.find("```", from + begin.size());
    ASSERT_NE(std::string::npos, to);
    TempFolder folder;
    const std::string patch = folder.write("first.xml", page.substr(from + begin.size(), to - from - begin.size()));
    const std::string out = folder.file("first.wav");
    const ToolRun run =
        runPatchRender(folder, {patch, out, "--note", "60:100:0:1", "--seconds", "1.5", "--bits", "32"});
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_EQ("", run.err);
    const float peak = peakOf(readWav(out).left, 0, SIZE_MAX);
    EXPECT_GT(peak, 0.01f) << "every part of the first patch sounds";
    EXPECT_LT(peak, 1.0f);
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Neither the granular pad nor the plucked string carries an offset: the mean of each channel
// over a held note and its release stays below -80 dBFS, at two rates and block sizes, chords
// included. The pad's self-modulating wave sits lopsided at the default shape and its filter
// clips its grains lopsidedly (-28 to -37 dBFS of offset without the voice's mean removal); the
// string's loop passes DC without loss, so its excitation's DC is blocked before it enters (it
// was -50 dBFS with the excitation's offset ringing in the loop).
TEST(PatchRenderTool, GranularAndPhysicalModelsCarryNoOffset) {
    struct Case {
        const char* patch;
        const char* rate;
        const char* block;
        std::vector<std::string> notes;
        double boundDb;
    };
    const Case cases[] = {
        {"instrument-granularsynth.xml", "44100", "512", {"60:100:0:2"}, -80.0},
        {"instrument-granularsynth.xml", "48000", "64", {"48:127:0:2", "55:100:0:2", "64:90:0.5:1.5"}, -80.0},
        {"instrument-physicalmodel.xml", "44100", "512", {"60:100:0:2"}, -80.0},
        {"instrument-physicalmodel.xml", "96000", "100", {"36:127:0:2", "43:100:0:2", "52:90:0.3:1.5"}, -80.0},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        const std::string out = folder.file("dc.wav");
        std::vector<std::string> arguments = {referencePatch(c.patch),
                                              out,
                                              "--rate",
                                              c.rate,
                                              "--block",
                                              c.block,
                                              "--bits",
                                              "32",
                                              "--seconds",
                                              "3",
                                              "--seed",
                                              "3"};
        for (const std::string& note : c.notes) {
            arguments.emplace_back("--note");
            arguments.push_back(note);
        }
        const ToolRun run = runPatchRender(folder, arguments);
        ASSERT_EQ(0, run.status) << c.patch << ": " << run.err;
        const WavRead wav = readWav(out);
        ASSERT_EQ(2u, wav.channel.size());
        for (const std::vector<float>& channel : wav.channel) {
            const double mean =
                std::accumulate(channel.begin(), channel.end(), 0.0) / static_cast<double>(channel.size());
            EXPECT_LT(20.0 * std::log10(std::fabs(mean) + 1e-30), c.boundDb) << c.patch << " at " << c.rate;
        }
    }
}

// A hostile excitation, a sample holding 0.5 for a second, does not build up in the string's
// loop, which passes DC without loss: at any key and rate a full-velocity note peaks near
// +7 dBFS (without the excitation's DC blocker it reached +39 dBFS at C4 and +57 dBFS at C7).
TEST(PatchRenderTool, APhysicalModelsDcExcitationStaysBounded) {
    TempFolder folder;
    zorv::test::wav::WavSpec spec;
    spec.samples.assign(44100, 0.5);
    folder.write("physicalmodel/dc.wav", zorv::test::wav::makeWav(spec));
    const std::string patch = folder.write(
        "dc.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"PhysicalModel\" Name=\"P\"><Content>physicalmodel/dc.wav"
                  "</Content></Q6Part></Q6Patch>");
    const std::string out = folder.file("out.wav");
    for (const char* rate : {"44100", "96000"}) {
        for (const char* note : {"24:127:0:1.5", "60:127:0:1.5", "96:127:0:1.5", "127:127:0:1.5"}) {
            const ToolRun run =
                runPatchRender(folder, {patch, out, "--rate", rate, "--bits", "32", "--seconds", "2", "--note", note});
            ASSERT_EQ(0, run.status) << run.err;
            float peak = 0.0f;
            for (const float x : readWav(out).left)
                peak = std::isfinite(x) ? std::max(peak, std::fabs(x)) : HUGE_VALF;
            EXPECT_LT(peak, std::pow(10.0f, 10.0f / 20.0f)) << note << " at " << rate;
        }
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

namespace {

// The first part element of a reference patch, as written there (not the trim some patches put
// after their instrument).
std::string firstPart(const char* patch) {
    const std::string text = TempFolder::read(referencePatch(patch));
    const std::size_t from = text.find("<Q6Part");
    const std::size_t tagEnd = text.find('>', from);
    if (from == std::string::npos || tagEnd == std::string::npos)
        return {};
    if (text[tagEnd - 1] == '/')
        return text.substr(from, tagEnd + 1 - from);
    const std::size_t end = text.find("</Q6Part>", tagEnd);
    return end != std::string::npos ? text.substr(from, end + 9 - from) : std::string();
}

} // namespace

// Stacked instruments add: a patch of two reference instruments (written in a folder of its own,
// so the content comes from the library folder beside the tool) renders the sum of each alone,
// sample for sample. Instruments that leave the outputs as the host gave them used to be wiped
// by an instrument after them that clears them, and instruments with an output stage of their
// own (J106's chorus, SH101's decimator, the electric piano's, OBSynth's) ran the notes above
// them through it.
TEST(PatchRenderTool, StackedInstrumentsAdd) {
    const std::pair<const char*, const char*> stacks[] = {
        {"instrument-fmsynth.xml", "instrument-testsynth.xml"},
        {"instrument-tonewheelorgan.xml", "instrument-testsynth.xml"},
        {"instrument-physicalmodel.xml", "instrument-testsynth.xml"},
        {"instrument-fm6.xml", "instrument-analoguepoly.xml"},
        {"instrument-testsynth.xml", "instrument-granularsynth.xml"},
        {"instrument-vocalcords.xml", "instrument-testsynth.xml"},
        {"instrument-testsynth.xml", "instrument-j106.xml"},
        {"instrument-testsynth.xml", "instrument-sh101.xml"},
        {"instrument-testsynth.xml", "instrument-electricpianomodel.xml"},
        {"instrument-testsynth.xml", "instrument-obsynth.xml"},
    };
    TempFolder folder;
    auto render = [&](const std::string& parts) {
        const std::string patch = folder.write("stack.xml", "<Q6Patch Version=\"1.0\">" + parts + "</Q6Patch>");
        const std::string out = folder.file("stack.wav");
        const ToolRun run = runPatchRender(
            folder, {patch, out, "--bits", "32", "--seconds", "0.6", "--note", "60:100:0:0.4", "--seed", "9"});
        EXPECT_EQ(0, run.status) << parts << ": " << run.err;
        return readWav(out).channel;
    };
    for (const auto& [above, below] : stacks) {
        const auto first = render(firstPart(above));
        const auto second = render(firstPart(below));
        const auto both = render(firstPart(above) + firstPart(below));
        ASSERT_EQ(2u, both.size());
        float firstPeak = 0.0f;
        float worst = 0.0f;
        for (std::size_t c = 0; c < 2; ++c)
            for (std::size_t i = 0; i < both[c].size(); ++i) {
                firstPeak = std::max(firstPeak, std::fabs(first[c][i]));
                worst = std::max(worst, std::fabs(both[c][i] - first[c][i] - second[c][i]));
            }
        EXPECT_GT(firstPeak, 0.01f) << above;
        EXPECT_LT(worst, 1e-5f) << above << " then " << below;
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// The convolution rotary speaker's responses are built with the reference patches: a patch
// written anywhere hears them (from the library folder beside the tool) and the speaker adds
// its turning sound to a tone, where without them it added nothing.
TEST(PatchRenderTool, TheRotarySpeakersResponsesAreBuilt) {
    TempFolder folder;
    const std::string input = folder.write("tone.wav", halfScaleTone());
    const std::string patch =
        folder.write("rotor.xml", "<Q6Patch Version=\"1.0\"><Q6Part Type=\"ConvolutionLeslie\" Name=\"Rotor\">"
                                  "<Speed>0.5</Speed></Q6Part></Q6Patch>");
    const std::string out = folder.file("rotor.wav");
    const ToolRun run = runPatchRender(folder, {patch, out, "--input", input, "--bits", "32"});
    ASSERT_EQ(0, run.status) << run.err;
    const WavRead wav = readWav(out);
    ASSERT_GE(wav.frames, std::size_t{22050});
    double difference = 0.0;
    double tone = 0.0;
    for (std::size_t i = 0; i < 22050; ++i) {
        const double x = 0.5 * std::sin(2.0 * M_PI * 220.0 * static_cast<double>(i) / 44100.0);
        ASSERT_TRUE(std::isfinite(wav.left[i]));
        difference += (wav.left[i] - x) * (wav.left[i] - x);
        tone += x * x;
    }
    EXPECT_GT(10.0 * std::log10(difference / tone), -20.0) << "the speaker adds its sound";
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Every reference instrument patch renders the same, bit for bit, from another working folder:
// what it reads is found relative to the patch, never to where the tool was started.
TEST(PatchRenderTool, ReferencePatchesRenderTheSameFromAnyWorkingFolder) {
    TempFolder folder;
    TempFolder elsewhere("zorv-elsewhere");
    for (const auto& entry : std::filesystem::directory_iterator(ZORV_REFERENCE_PATCHES)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("instrument-", 0) != 0)
            continue;
        std::string renders[2];
        for (int k = 0; k < 2; ++k) {
            const std::string out = folder.file("from" + std::to_string(k) + ".wav");
            const ToolRun run = runPatchRender(folder,
                                               {entry.path().string(), out, "--seconds", "0.3", "--note",
                                                "60:100:0:0.2", "--bits", "32", "--seed", "4"},
                                               k == 0 ? std::string() : elsewhere.path());
            ASSERT_EQ(0, run.status) << name << ": " << run.err;
            renders[k] = TempFolder::read(out);
        }
        EXPECT_EQ(renders[0], renders[1]) << name;
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// No reference effect patch takes a steady -6 dBFS input (noise, a 110 Hz saw, a 440 Hz sine)
// past full scale, echoes and tails included.
TEST(PatchRenderTool, ReferenceEffectPatchesKeepASixDecibelInputBelowFullScale) {
    constexpr int kRate = 44100;
    constexpr int kFrames = kRate; // four echoes of the delay patch's eighth note
    const std::pair<const char*, double (*)(int)> signals[] = {
        {"noise",
         [](int i) { return 0.5 * (static_cast<double>((i * 1103515245u + 12345u) >> 8 & 0xFFFF) / 32768.0 - 1.0); }},
        {"saw", [](int i) { return 0.5 * (2.0 * std::fmod(110.0 * i / kRate, 1.0) - 1.0); }},
        {"sine", [](int i) { return 0.5 * std::sin(2.0 * M_PI * 440.0 * i / kRate); }},
    };
    TempFolder folder;
    for (const auto& [name, at] : signals) {
        zorv::test::wav::WavSpec spec;
        spec.format = 3;
        spec.bits = 32;
        for (int i = 0; i < kFrames; ++i)
            spec.samples.push_back(at(i));
        const std::string in = folder.write(std::string(name) + ".wav", zorv::test::wav::makeWav(spec));
        for (const auto& entry : std::filesystem::directory_iterator(ZORV_REFERENCE_PATCHES)) {
            const std::string patch = entry.path().filename().string();
            if (patch.rfind("effect-", 0) != 0 && patch != "demo-compressor.xml")
                continue;
            const std::string out = folder.file("out.wav");
            const ToolRun run =
                runPatchRender(folder, {entry.path().string(), out, "--input", in, "--bits", "32", "--tail", "0.5"});
            ASSERT_EQ(0, run.status) << patch << ": " << run.err;
            float peak = 0.0f;
            for (const std::vector<float>& channel : readWav(out).channel)
                peak = std::max(peak, peakOf(channel, 0, SIZE_MAX));
            EXPECT_LT(peak, 1.0f) << patch << " on " << name;
        }
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// Every reference patch that plays notes keeps a 16-note chord at full velocity (every other
// key from C3 to F#5, held a second) below full scale, its release included, and still sounds;
// rates and block sizes alternate. Each instrument plays at its own full level, so a patch whose
// instrument adds up past full scale sets its level (or a trim after it) for this headroom.
TEST(PatchRenderTool, ReferencePatchesKeepASixteenNoteChordBelowFullScale) {
    const char* const patches[] = {
        "demo-compressor.xml",
        "instrument-analoguepoly.xml",
        "instrument-drumsynth.xml",
        "instrument-electricpianomodel.xml",
        "instrument-fm6.xml",
        "instrument-fmbass.xml",
        "instrument-fmsynth.xml",
        "instrument-granularsynth.xml",
        "instrument-j106.xml",
        "instrument-miniclone.xml",
        "instrument-modernanalogv2.xml",
        "instrument-obsynth.xml",
        "instrument-physicalmodel.xml",
        "instrument-scratcher.xml",
        "instrument-sh101.xml",
        "instrument-testsynth.xml",
        "instrument-tonewheelorgan.xml",
        "instrument-vintagebassline.xml",
        "instrument-vocalcords.xml",
        "sampler-sfz.xml",
        "sequencer-superanalog.xml",
    };
    TempFolder folder;
    int row = 0;
    for (const char* patch : patches) {
        const char* rate = row % 2 == 0 ? "44100" : "48000";
        const char* block = row % 2 == 0 ? "512" : "96";
        ++row;
        std::vector<std::string> arguments = {referencePatch(patch), folder.file("chord.wav"), "--rate", rate,
                                              "--block", block, "--bits", "32", "--seconds", "1.5", "--tail", "1",
                                              "--seed", "7"};
        for (int key = 48; key < 80; key += 2) {
            arguments.push_back("--note");
            arguments.push_back(std::to_string(key) + ":127:0:1");
        }
        const ToolRun run = runPatchRender(folder, arguments);
        ASSERT_EQ(0, run.status) << patch << ": " << run.err;
        float peak = 0.0f;
        for (const std::vector<float>& channel : readWav(folder.file("chord.wav")).channel)
            peak = std::max(peak, peakOf(channel, 0, SIZE_MAX));
        EXPECT_LT(peak, 1.0f) << patch;
        EXPECT_GT(peak, 0.01f) << patch << ": the chord sounds";
    }
}

} // namespace ZORV_TEST_FILE

namespace ZORV_TEST_FILE {

// A render that comes out silent says so, with its likely cause: an instrument given no note,
// effects given no input. With a note the same patch sounds, at every rate and block size, and
// nothing is said.
TEST(PatchRenderTool, ASilentRenderIsSaidWithItsLikelyCause) {
    TempFolder folder;
    const std::string fm6 = referencePatch("instrument-fm6.xml");
    const std::string out = folder.file("out.wav");
    struct Case {
        std::vector<std::string> arguments;
        std::string says; // empty: no warning, and the render sounds
    };
    const Case cases[] = {
        {{fm6, out, "--seconds", "1"}, "the render is silent (peak below -120 dBFS): no note was played"},
        {{fm6, out, "--seconds", "1", "--midi", "0 0xB0 7 100"}, "no note was played"},
        {{fm6, out, "--seconds", "1", "--note", "60:100:2:1"}, "the render is silent (peak below -120 dBFS)\n"},
        {{referencePatch("effect-delays-delay.xml"), out, "--seconds", "1"}, "no --input was given"},
        {{fm6, out, "--seconds", "1", "--note", "60:100:0:0.5"}, ""},
        {{fm6, out, "--seconds", "1", "--note", "60:64:0:0.5", "--rate", "48000", "--block", "64"}, ""},
        {{fm6, out, "--seconds", "1", "--note", "60:100:0:0.5", "--rate", "96000", "--block", "1000"}, ""},
    };
    for (const Case& c : cases) {
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.end(), {"--bits", "32", "--seed", "3"});
        const ToolRun run = runPatchRender(folder, arguments);
        const std::string line = c.arguments.back();
        EXPECT_EQ(0, run.status) << line << ": " << run.err;
        const float peak = peakOf(readWav(out).left, 0, SIZE_MAX);
        if (c.says.empty()) {
            EXPECT_EQ("", run.err) << line;
            EXPECT_GT(peak, 1e-3f) << line << ": the note sounds";
            EXPECT_LT(peak, 0.9f) << line;
        } else {
            EXPECT_NE(std::string::npos, run.err.find(c.says)) << c.says << ": " << run.err;
            EXPECT_LT(peak, 1e-6f) << line;
        }
    }
}

// Every renderer command of the README runs as it stands (the build folder's paths taken as
// this build's): the example render plays a note at a sensible level, without a warning, and
// the listings print.
TEST(PatchRenderTool, TheReadmesRendererCommandsRunAndTheExampleSounds) {
    const std::string readme = TempFolder::read(std::string(ZORV_DOCS_DIR) + "/../README.md");
    const std::string tool = "build/tools/patchrender/zorv-patchrender ";
    const std::string patches = "build/tools/patchrender/patches/";
    TempFolder folder;
    int renders = 0;
    int commands = 0;
    for (std::size_t at = readme.find(tool); at != std::string::npos; at = readme.find(tool, at + 1)) {
        std::string command = readme.substr(at + tool.size(), readme.find('\n', at) - at - tool.size());
        command = command.substr(0, command.find('#'));
        std::vector<std::string> arguments;
        for (std::size_t from = command.find_first_not_of(' '); from != std::string::npos;
             from = command.find_first_not_of(' ', command.find(' ', from))) {
            std::string word = command.substr(from, command.find(' ', from) - from);
            if (word.rfind(patches, 0) == 0)
                word = referencePatch(word.substr(patches.size()).c_str());
            else if (word.size() > 4 && word.compare(word.size() - 4, 4, ".wav") == 0)
                word = folder.file(word);
            arguments.push_back(word);
        }
        ++commands;
        const ToolRun run = runPatchRender(folder, arguments);
        EXPECT_EQ(0, run.status) << command << ": " << run.err;
        EXPECT_EQ("", run.err) << command;
        if (arguments.size() < 2 || arguments[1].find(".wav") == std::string::npos) {
            EXPECT_FALSE(run.out.empty()) << command;
            continue;
        }
        ++renders;
        const WavRead wav = readWav(arguments[1]);
        float peak = 0.0f;
        for (const std::vector<float>& channel : wav.channel)
            peak = std::max(peak, peakOf(channel, 0, SIZE_MAX));
        EXPECT_GT(20.0 * std::log10(std::max(peak, 1e-9f)), -30.0) << command << ": the example plays a note";
        EXPECT_LT(peak, 0.9f) << command;
    }
    EXPECT_EQ(3, commands) << "the README's renderer commands were found";
    EXPECT_EQ(1, renders);
}

} // namespace ZORV_TEST_FILE
