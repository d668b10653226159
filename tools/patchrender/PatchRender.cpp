#include "tools/patchrender/PatchRender.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/content/WavWriter.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/registry/PatchHost.h"
#include "framework/core/OutputGuard.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/parts/xml/XmlDocument.h"
#include "dsp/parts/xml/XmlNode.h"
#include "tools/patchrender/InputWav.h"
#include "tools/patchrender/PatchDocumentCheck.h"
#include "tools/patchrender/PatchFolderPathHandler.h"
#include "tools/patchrender/PatchRenderMessages.h"
#include "tools/patchrender/PatchWriteFolder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace zorv::patchrender {

namespace {

using Vantor::Q6Z::PatchHost;

// The library's messages, without their leading blanks; blank lines (the library's separators)
// are left out.
void printLibraryMessage(const char* text) {
    while (*text == ' ' || *text == '\t')
        ++text;
    if (*text != '\0')
        std::fprintf(stderr, "zorv-patchrender: library: %s%s\n", text, writeFolderHint(text));
}

// The patch document: a regular file (a named pipe would block the read for ever) of at most
// kMaxPatchBytes bytes.
constexpr uint64_t kMaxPatchBytes = uint64_t{1} << 30;

bool readPatchFile(const std::string& path, std::string& text, std::string& why) {
    return readFileWithReason(path, text, kMaxPatchBytes, why);
}

// The parsed patch document; null when the text is no patch document.
std::unique_ptr<Vantor::Q6Z::XmlNode> parsePatchDocument(const std::string& text) {
    std::unique_ptr<Vantor::Q6Z::XmlNode> root(
        Vantor::Q6Z::parseXml(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30))));
    if (root == nullptr || !root->hasName("Q6Patch"))
        return nullptr;
    return root;
}

// A patch file holds one document: anything after its end but blanks and comments (a second
// document pasted below, words typed after </Q6Patch>) would be passed over by the library, so
// it is named with its line and the patch is refused before rendering.
bool refuseContentAfterEnd(const std::string& path, const std::string& text) {
    const int line = Vantor::Q6Z::xmlContentAfterRootLine(
        text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30)));
    if (line <= 0)
        return false;
    std::fprintf(stderr,
                 "zorv-patchrender: %s: line %d: content after the end of the document (</Q6Patch>); a patch file "
                 "holds one document\n",
                 path.c_str(), line);
    return true;
}

// The Q6Part elements at the top of a patch document (the parts the patch tries to create).
int countPartElements(const Vantor::Q6Z::XmlNode* root) {
    int parts = 0;
    for (const Vantor::Q6Z::XmlNode* node = root->getFirstChild(); node != nullptr; node = node->getNext())
        parts += !node->isAttributeNode() && node->hasName("Q6Part") ? 1 : 0;
    return parts;
}

constexpr const char* kInputPartType = "AudioInput";
constexpr int kPreRollBlocks = 4;

bool hasPartOfType(const Vantor::Q6Z::Q6Patch& patch, const char* type) {
    for (int i = 0; i < patch.getPartCount(); ++i)
        if (const char* partType = patch.getPartType(i); partType != nullptr && std::strcmp(partType, type) == 0)
            return true;
    return false;
}

// The position after the last instrument or MIDI part at the top of the patch; 0 without one.
int inputPartPosition(const Vantor::Q6Z::Q6Patch& patch) {
    int position = 0;
    for (int i = 0; i < patch.getPartCount(); ++i) {
        const int category = Vantor::Q6Z::ModuleFactory::getCategory(patch.getPartType(i));
        if (category == Vantor::Q6Z::kQ6CategoryInstrument || category == Vantor::Q6Z::kQ6CategoryMidiPart)
            position = i + 1;
    }
    return position;
}

// Content the patch's parts asked for that failed to open or to read, named with the part whose
// element names it (content a map names is not in the document: it is named alone).
class ContentFailures : public Vantor::Q6Z::ContentListener {
public:
    explicit ContentFailures(const Vantor::Q6Z::XmlNode& patchRoot) : root(patchRoot) {}

    void contentChanged(int code, const char* path) override {
        if (code != 2 && code != 3)
            return;
        const char* name = path != nullptr ? path : "(unnamed)";
        const std::string part = partNaming(name);
        std::fprintf(stderr, "zorv-patchrender: %scontent %s %s\n", part.c_str(), name,
                     code == 2 ? "could not be opened" : "could not be read");
        failed = true;
    }
    bool failed = false;

private:
    static const char* attribute(const Vantor::Q6Z::XmlNode& node, const char* key) {
        for (const Vantor::Q6Z::XmlNode* a = node.getFirstChild(); a != nullptr && a->isAttributeNode();
             a = a->getNext())
            if (a->hasName(key) && a->getValue() != nullptr)
                return a->getValue();
        return "";
    }

    // "part \"Name\" (Type): " of the first part with an element whose text is `path`.
    std::string partNaming(const char* path) const {
        for (const Vantor::Q6Z::XmlNode* part = root.getFirstChild(); part != nullptr; part = part->getNext()) {
            if (part->isAttributeNode() || !part->hasName("Q6Part"))
                continue;
            for (const Vantor::Q6Z::XmlNode* e = part->getFirstChild(); e != nullptr; e = e->getNext())
                if (!e->isAttributeNode() && e->getValue() != nullptr && std::strcmp(e->getValue(), path) == 0)
                    return std::string("part \"") + attribute(*part, "Name") + "\" (" + attribute(*part, "Type") +
                           "): ";
        }
        return {};
    }

    const Vantor::Q6Z::XmlNode& root;
};

// The input file's frames from `position` into the host's inputs: channel c of the file into
// input c; a mono file into the front pair, so it sounds in the middle.
void feedInput(PatchHost& host, int inputChannels, const InputWav& input, int64_t position, int frames) {
    const auto fileFrames = static_cast<int64_t>(input.frames());
    const int fileChannels = static_cast<int>(input.channels.size());
    for (int c = 0; c < inputChannels; ++c) {
        float* to = host.getInput(c);
        const std::vector<float>* from = nullptr;
        if (fileChannels == 1 && c < 2)
            from = &input.channels[0];
        else if (fileChannels > 1 && c < fileChannels)
            from = &input.channels[static_cast<std::size_t>(c)];
        for (int i = 0; i < frames; ++i) {
            const int64_t at = position + i;
            to[i] = from != nullptr && at < fileFrames ? (*from)[static_cast<std::size_t>(at)] : 0.0f;
        }
    }
}

// Plays the events block by block, the input file (if any) fed to the inputs; the output
// channels interleaved.
std::vector<float> renderFrames(PatchHost& host, const PatchRenderArguments& arguments, const InputWav& input,
                                int inputChannels, int64_t total) {
    const auto channels = static_cast<std::size_t>(arguments.channels);
    std::vector<TimedMidi> events = arguments.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    std::vector<float> interleaved(static_cast<std::size_t>(total) * channels, 0.0f);
    // Parts finish loading what their document named (a drum model, its recordings) in idle
    // and take it over at their next block, in turns: a few silent blocks, each with its idle,
    // come before the render (their output is dropped and the song position starts at 0 after
    // them), or notes at the very start would play without it.
    for (int i = 0; i < kPreRollBlocks; ++i) {
        host.idle();
        host.renderBlock(arguments.blockSize);
    }
    host.idle();
    host.getStream().songPosition = 0.0;
    std::size_t next = 0;
    for (int64_t position = 0; position < total; position += arguments.blockSize) {
        const int frames = static_cast<int>(std::min<int64_t>(arguments.blockSize, total - position));
        for (; next < events.size(); ++next) {
            const auto at = static_cast<int64_t>(std::llround(events[next].seconds * arguments.sampleRate));
            if (at >= position + frames)
                break;
            // The prefixed form carries the offset inside the block (14 bits, high part first).
            const int offset = static_cast<int>(std::max<int64_t>(at - position, 0));
            const uint8_t message[6] = {0x70,
                                        events[next].bytes[0],
                                        events[next].bytes[1],
                                        events[next].bytes[2],
                                        static_cast<uint8_t>(offset >> 7),
                                        static_cast<uint8_t>(offset & 0x7F)};
            host.midi(message, sizeof message);
        }
        feedInput(host, inputChannels, input, position, frames);
        host.renderBlock(frames);
        for (int i = 0; i < frames; ++i)
            for (std::size_t c = 0; c < channels; ++c)
                interleaved[static_cast<std::size_t>(position + i) * channels + c] =
                    host.getOutput(static_cast<int>(c))[i];
        host.idle();
    }
    return interleaved;
}

// The samples the output format cannot hold as they are: beyond full scale in a 16- or 24-bit
// file, and not finite (NaN, infinite) in any.
struct OutputDamage {
    int64_t clipped = 0;
    int64_t notFinite = 0;
    float peak = 0.0f;
};

OutputDamage damageOf(const std::vector<float>& interleaved, int bits) noexcept {
    OutputDamage damage;
    for (const float x : interleaved) {
        if (!std::isfinite(x)) {
            ++damage.notFinite;
            continue;
        }
        damage.peak = std::max(damage.peak, std::fabs(x));
        damage.clipped += bits != 32 && std::fabs(x) > 1.0f ? 1 : 0;
    }
    return damage;
}

// Every sample the renderer writes is finite and within +24 dBFS, as every block the plug-in
// hands its host (Halvern::OutputGuard says why that ceiling): each map, tuning and document
// value is held to its format where it is read, but nothing bounds what a hostile document adds
// up to (a hundred voices of a zone at its loudest, an effect whose feedback runs away). A
// sample that is not finite is written as 0, one beyond the ceiling at it; the float output
// keeps everything below it.
Halvern::OutputGuard::Count holdOutput(std::vector<float>& interleaved) noexcept {
    return Halvern::OutputGuard::repair(interleaved.data(), static_cast<int64_t>(interleaved.size()));
}

// Warns of samples the output changed: their count, the peak and the float output that keeps
// those within the ceiling.
void warnOfDamage(const PatchRenderArguments& arguments, const OutputDamage& damage,
                  const Halvern::OutputGuard::Count& held) {
    if (damage.clipped > 0)
        std::fprintf(stderr,
                     "zorv-patchrender: warning: %lld samples were beyond full scale (peak %+.1f dBFS) and are "
                     "clipped in the %d-bit output; --bits 32 writes floats that keep them\n",
                     static_cast<long long>(damage.clipped), 20.0 * std::log10(static_cast<double>(damage.peak)),
                     arguments.bits);
    if (held.clipped > 0)
        std::fprintf(stderr, "zorv-patchrender: warning: %lld samples were beyond +24 dBFS and are held there\n",
                     static_cast<long long>(held.clipped));
    if (damage.notFinite > 0)
        std::fprintf(stderr, "zorv-patchrender: warning: %lld samples were not finite (NaN or infinite) and are written as 0\n",
                     static_cast<long long>(damage.notFinite));
}

// Below this peak a render carries nothing a listener hears (-120 dBFS: under the 16-bit
// output's last step, above any denormal guard a part adds).
constexpr float kSilentPeak = 1.0e-6f;

bool playsANote(const std::vector<TimedMidi>& events) noexcept {
    return std::any_of(events.begin(), events.end(),
                       [](const TimedMidi& e) { return (e.bytes[0] & 0xF0) == 0x90 && e.bytes[2] > 0; });
}

// Warns of a render that came out silent, with what most often causes it: an instrument given
// no note (a patch plays nothing by itself unless a MIDI part of it makes notes), an effect given
// no input. The file is written all the same: silence may be what was asked for.
void warnOfSilence(const PatchRenderArguments& arguments, const Vantor::Q6Z::Q6Patch& patch,
                   const OutputDamage& damage, std::size_t samples) {
    if (samples == 0 || damage.notFinite > 0 || damage.peak >= kSilentPeak)
        return;
    bool instrument = false;
    for (int i = 0; i < patch.getPartCount(); ++i)
        instrument = instrument || Vantor::Q6Z::ModuleFactory::getCategory(patch.getPartType(i)) ==
                                       Vantor::Q6Z::kQ6CategoryInstrument;
    const char* why = "";
    if (instrument && !playsANote(arguments.events))
        why = ": no note was played (--note key:velocity:start:length or --midi plays one, as in --note 60:100:0:1)";
    else if (!instrument && arguments.inputPath.empty())
        why = ": the patch has no instrument and no --input was given for its effects to process";
    std::fprintf(stderr, "zorv-patchrender: warning: the render is silent (peak below -120 dBFS)%s\n", why);
}

bool writeWav(Vantor::Q6Z::WavWriter& writer, const PatchRenderArguments& arguments,
              const std::vector<float>& interleaved) {
    const int count = static_cast<int>(interleaved.size());
    if (arguments.bits == 32)
        return writer.writeData32(interleaved.data(), count);
    if (arguments.bits == 24)
        return writer.writeFloatData24(interleaved.data(), count);
    std::vector<int16_t> pcm(interleaved.size());
    std::transform(interleaved.begin(), interleaved.end(), pcm.begin(), [](float x) {
        return static_cast<int16_t>(std::isnan(x) ? 0 : std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f));
    });
    return writer.writeData16(pcm.data(), count);
}

// The output file opened before anything is rendered, so that a path it cannot write is named
// at once; removed again when the render stops before writing it.
class OutputFile {
public:
    explicit OutputFile(const PatchRenderArguments& arguments)
        : path(arguments.outputPath),
          writer(std::make_unique<Vantor::Q6Z::WavWriter>(arguments.outputPath.c_str(), arguments.sampleRate,
                                                          arguments.bits, arguments.channels)) {}
    ~OutputFile() {
        if (!kept && writer->isOpen()) {
            writer.reset();
            std::error_code error;
            std::filesystem::remove(path, error);
        }
    }
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool isOpen() const noexcept { return writer->isOpen(); }
    // Why the file cannot be opened, as far as its folder tells.
    std::string whyNotOpen() const {
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(path, error).parent_path();
        if (!std::filesystem::is_directory(folder, error))
            return "its folder " + folder.string() + " does not exist";
        if (std::filesystem::is_directory(path, error))
            return "it is a folder";
        return "it cannot be created or written there (permissions?)";
    }
    Vantor::Q6Z::WavWriter& get() noexcept {
        kept = true;
        return *writer;
    }

private:
    std::string path;
    std::unique_ptr<Vantor::Q6Z::WavWriter> writer;
    bool kept = false;
};

} // namespace

namespace {

// Reads the --input file into `input` and takes its rate; 0, or the exit status after a message.
int readInput(PatchRenderArguments& arguments, InputWav& input) {
    if (arguments.inputPath.empty())
        return 0;
    std::string error;
    if (!readInputWav(arguments.inputPath, input, error)) {
        std::fprintf(stderr, "zorv-patchrender: the input %s %s\n", arguments.inputPath.c_str(), error.c_str());
        return 1;
    }
    // The input is not resampled: the render takes its rate, and a different --rate is refused.
    if (arguments.rateGiven && input.sampleRate != arguments.sampleRate) {
        std::fprintf(stderr, "zorv-patchrender: the input %s is at %d Hz, not the --rate %d Hz\n",
                     arguments.inputPath.c_str(), input.sampleRate, arguments.sampleRate);
        return 2;
    }
    if (input.sampleRate < 8000 || input.sampleRate > 384000) {
        std::fprintf(stderr, "zorv-patchrender: the input %s is at %d Hz, outside 8000..384000 Hz\n",
                     arguments.inputPath.c_str(), input.sampleRate);
        return 1;
    }
    arguments.sampleRate = input.sampleRate;
    if (input.channels.size() > static_cast<std::size_t>(kMaxChannels))
        std::fprintf(stderr, "zorv-patchrender: the input %s has %zu channels; the first %d are played\n",
                     arguments.inputPath.c_str(), input.channels.size(), kMaxChannels);
    return 0;
}

// The library folder installed beside the tool: "patches/" next to its executable (the
// reference patches with the content they name); empty when there is none.
std::string libraryFolderBesideTool() {
    std::error_code error;
    const std::filesystem::path tool = std::filesystem::canonical("/proc/self/exe", error);
    if (error)
        return {};
    const std::filesystem::path folder = tool.parent_path() / "patches";
    return std::filesystem::is_directory(folder, error) ? folder.string() : std::string();
}

// The seed's generator state: the seed's bits mixed into the generator's 23 (and made odd, so
// the sequence is a full one).
uint32_t seedState(uint32_t seed) noexcept {
    uint32_t x = seed ^ 0x9E3779B9u;
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return (x & ((1u << 23) - 1u)) | 1u;
}

// Parts that loaded without the content they need, by what they say of it: the drum
// synthesizer's recordings problem (empty when complete, none when no folder was named).
bool reportMissingPartContent(Vantor::Q6Z::Q6Patch& patch) {
    constexpr uint64_t kDrumRecordingsProblem = 287;
    bool missing = false;
    for (int i = 0; i < patch.getPartCount(); ++i) {
        const char* type = patch.getPartType(i);
        Vantor::Q6Z::xrDSP* part = patch.getPart(i);
        if (part == nullptr || type == nullptr || std::strcmp(type, "DrumSynth") != 0)
            continue;
        int64_t size = 0;
        const auto* problem = static_cast<const char*>(part->getProperty(kDrumRecordingsProblem, size));
        const char* name = patch.getPartName(i) != nullptr ? patch.getPartName(i) : "";
        if (problem == nullptr || size <= 0) {
            std::fprintf(stderr,
                         "zorv-patchrender: part \"%s\" (DrumSynth): no content folder is named "
                         "(<Q6Property Id=\"284\">DrumSynth</Q6Property>): its models and recordings are missing\n",
                         name);
            missing = true;
        } else if (problem[0] != '\0') {
            std::fprintf(stderr, "zorv-patchrender: part \"%s\" (DrumSynth): its content is incomplete: %.*s\n", name,
                         static_cast<int>(strnlen(problem, static_cast<std::size_t>(size))), problem);
            missing = true;
        }
    }
    return missing;
}

} // namespace

int renderPatch(const PatchRenderArguments& given) {
    PatchRenderArguments arguments = given;
    if (arguments.seedGiven)
        Vantor::Q6Z::fastRandomSetState(seedState(arguments.seed));
    std::string text;
    if (std::string why; !readPatchFile(arguments.patchPath, text, why)) {
        std::fprintf(stderr, "zorv-patchrender: cannot read %s: %s\n", arguments.patchPath.c_str(), why.c_str());
        return 1;
    }
    const std::unique_ptr<Vantor::Q6Z::XmlNode> root = parsePatchDocument(text);
    if (root == nullptr) {
        std::fprintf(stderr, "zorv-patchrender: %s is not a patch document (its root element is not <Q6Patch>)\n",
                     arguments.patchPath.c_str());
        return 1;
    }
    if (refuseContentAfterEnd(arguments.patchPath, text))
        return 1;
    const int expectedParts = countPartElements(root.get());
    InputWav input;
    if (const int status = readInput(arguments, input); status != 0)
        return status;
    const std::string contentFolder = !arguments.contentFolder.empty()
                                          ? arguments.contentFolder
                                          : std::filesystem::absolute(arguments.patchPath).parent_path().string();
    if (!PatchFolderPathHandler::install(contentFolder, libraryFolderBesideTool())) {
        std::fprintf(stderr, "zorv-patchrender: the content folder %s is not a folder\n", contentFolder.c_str());
        return 1;
    }
    if (std::string why; !installWriteFolder(arguments.writeFolder, why)) {
        std::fprintf(stderr, "zorv-patchrender: %s\n", why.c_str());
        return 1;
    }
    Vantor::Q6Z::setDebugPrintHook(printLibraryMessage);

    // The host has as many channels as are written or fed, two at least (a stereo host).
    const int inputChannels = std::min(static_cast<int>(input.channels.size()), kMaxChannels);
    const int layout = std::max({2, arguments.channels, inputChannels});
    // Declared before the host: the cache tells its listener of its own end.
    ContentFailures contentFailures(*root);
    PatchHost host(static_cast<float>(arguments.sampleRate), arguments.blockSize, layout);
    const std::vector<std::string> problems = documentProblems(*root, host.getPatch());
    for (const std::string& line : problems)
        std::fprintf(stderr, "zorv-patchrender: %s: %s\n", arguments.patchPath.c_str(), line.c_str());
    // The render covers the playing time or the input, whichever is longer, then the tail.
    const double inputSeconds = static_cast<double>(input.frames()) / arguments.sampleRate;
    if (renderSamples(arguments, inputSeconds) > static_cast<double>(maxWavSamples(arguments.bits))) {
        std::fprintf(stderr, "zorv-patchrender: with the input %s the render is longer than a WAV file holds\n",
                     arguments.inputPath.c_str());
        return 2;
    }
    if (!problems.empty())
        return 1;
    // The output never replaces what the render reads.
    const std::pair<const std::string*, const char*> readFiles[] = {{&arguments.patchPath, "patch"},
                                                                    {&arguments.inputPath, "input"}};
    for (const auto& [path, what] : readFiles) {
        std::error_code error;
        if (!path->empty() && std::filesystem::equivalent(*path, arguments.outputPath, error)) {
            std::fprintf(stderr, "zorv-patchrender: the output %s is the %s itself; it is not overwritten\n",
                         arguments.outputPath.c_str(), what);
            return 1;
        }
    }
    OutputFile output(arguments);
    if (!output.isOpen()) {
        std::fprintf(stderr, "zorv-patchrender: cannot write %s: %s\n", arguments.outputPath.c_str(),
                     output.whyNotOpen().c_str());
        return 1;
    }
    host.getContentCache().setListener(&contentFailures);
    host.getStream().setTempo(arguments.tempo);
    if (!host.loadState(text.data(), static_cast<int64_t>(text.size()))) {
        std::fprintf(stderr, "zorv-patchrender: cannot load %s\n", arguments.patchPath.c_str());
        host.getContentCache().setListener(nullptr);
        return 1;
    }
    for (const std::string& line : unknownPartTypes(*root))
        std::fprintf(stderr, "zorv-patchrender: %s\n", line.c_str());
    // Parts past the patch's budget are left out by the library, which says so.
    const int partsMade = host.getPatch().getPartCount();
    const bool partFailed = partsMade < std::min(expectedParts, Vantor::Q6Z::Q6Patch::kMaxParts);
    for (const std::string& line : checkPatchDocument(*root, host.getPatch()))
        std::fprintf(stderr, "zorv-patchrender: %s\n", line.c_str());
    const bool contentMissing = reportMissingPartContent(host.getPatch());
    // A patch hears the host's inputs through an audio input part: unless the patch places one
    // itself, the input file goes in after the parts that play notes, ahead of the effects.
    if (!arguments.inputPath.empty() && !hasPartOfType(host.getPatch(), kInputPartType) &&
        !host.addPart(inputPartPosition(host.getPatch()), kInputPartType, "Input"))
        std::fprintf(stderr, "zorv-patchrender: no room for the %s part that plays the input\n", kInputPartType);
    host.prepare();

    const auto total = static_cast<int64_t>(
        std::llround((std::max(arguments.seconds, inputSeconds) + arguments.tail) * arguments.sampleRate));
    std::vector<float> interleaved = renderFrames(host, arguments, input, layout, total);
    host.getContentCache().setListener(nullptr);
    const OutputDamage damage = damageOf(interleaved, arguments.bits);
    warnOfDamage(arguments, damage, holdOutput(interleaved));
    warnOfSilence(arguments, host.getPatch(), damage, interleaved.size());
    if (!writeWav(output.get(), arguments, interleaved)) {
        std::fprintf(stderr, "zorv-patchrender: cannot write %s\n", arguments.outputPath.c_str());
        return 1;
    }
    if (partFailed)
        std::fprintf(stderr, "zorv-patchrender: %d of %d parts could not be created\n",
                     std::min(expectedParts, Vantor::Q6Z::Q6Patch::kMaxParts) - partsMade, expectedParts);
    return expectedParts > partsMade || contentFailures.failed || contentMissing ? 1 : 0;
}

} // namespace zorv::patchrender
