#include "tools/patchrender/PatchRender.h"

#include "dsp/core/base/DebugPrint.h"
#include "dsp/instruments/content/WavWriter.h"
#include "dsp/instruments/patch/PatchHost.h"
#include "dsp/instruments/xml/XmlDocument.h"
#include "dsp/instruments/xml/XmlNode.h"
#include "framework/core/RegularFile.h"
#include "tools/patchrender/PatchFolderPathHandler.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace zorv::patchrender {

namespace {

using Vantor::Q6Z::PatchHost;

void printLibraryMessage(const char* text) {
    std::fprintf(stderr, "%s\n", text);
}

// The patch document: a regular file (a named pipe would block the read for ever) of at most
// kMaxPatchBytes bytes.
constexpr uint64_t kMaxPatchBytes = uint64_t{1} << 30;

bool readPatchFile(const std::string& path, std::string& text) {
    return Halvern::readRegularFile(path, text, kMaxPatchBytes);
}

// The Q6Part elements at the top of a patch document (the parts the patch tries to create); -1
// when the text is no patch document.
int countPartElements(const std::string& text) {
    const std::unique_ptr<Vantor::Q6Z::XmlNode> root(
        Vantor::Q6Z::parseXml(text.data(), static_cast<int>(std::min<std::size_t>(text.size(), 1u << 30))));
    if (root == nullptr || !root->hasName("Q6Patch"))
        return -1;
    int parts = 0;
    for (const Vantor::Q6Z::XmlNode* node = root->getFirstChild(); node != nullptr; node = node->getNext())
        parts += !node->isAttributeNode() && node->hasName("Q6Part") ? 1 : 0;
    return parts;
}

// Plays the events block by block; the stereo output interleaved.
std::vector<float> renderFrames(PatchHost& host, const PatchRenderArguments& arguments, int64_t total) {
    std::vector<TimedMidi> events = arguments.events;
    std::stable_sort(events.begin(), events.end(),
                     [](const TimedMidi& a, const TimedMidi& b) { return a.seconds < b.seconds; });
    std::vector<float> interleaved(static_cast<std::size_t>(total) * 2, 0.0f);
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
        host.renderBlock(frames);
        for (int i = 0; i < frames; ++i) {
            interleaved[static_cast<std::size_t>(2 * (position + i))] = host.getOutput(0)[i];
            interleaved[static_cast<std::size_t>(2 * (position + i) + 1)] = host.getOutput(1)[i];
        }
        host.idle();
    }
    return interleaved;
}

bool writeWav(const PatchRenderArguments& arguments, const std::vector<float>& interleaved) {
    Vantor::Q6Z::WavWriter writer(arguments.outputPath.c_str(), arguments.sampleRate, arguments.bits, 2);
    if (!writer.isOpen())
        return false;
    const int count = static_cast<int>(interleaved.size());
    if (arguments.bits == 32)
        return writer.writeData32(interleaved.data(), count);
    if (arguments.bits == 24)
        return writer.writeFloatData24(interleaved.data(), count);
    std::vector<int16_t> pcm(interleaved.size());
    std::transform(interleaved.begin(), interleaved.end(), pcm.begin(),
                   [](float x) { return static_cast<int16_t>(std::lrint(std::clamp(x, -1.0f, 1.0f) * 32767.0f)); });
    return writer.writeData16(pcm.data(), count);
}

} // namespace

int renderPatch(const PatchRenderArguments& arguments) {
    std::string text;
    if (!readPatchFile(arguments.patchPath, text)) {
        std::fprintf(stderr, "zorv-patchrender: cannot read %s\n", arguments.patchPath.c_str());
        return 1;
    }
    const int expectedParts = countPartElements(text);
    if (expectedParts < 0) {
        std::fprintf(stderr, "zorv-patchrender: %s is not a patch document\n", arguments.patchPath.c_str());
        return 1;
    }
    const std::string contentFolder = !arguments.contentFolder.empty()
                                          ? arguments.contentFolder
                                          : std::filesystem::absolute(arguments.patchPath).parent_path().string();
    if (!PatchFolderPathHandler::install(contentFolder)) {
        std::fprintf(stderr, "zorv-patchrender: the content folder %s is not a folder\n", contentFolder.c_str());
        return 1;
    }
    Vantor::Q6Z::setDebugPrintHook(printLibraryMessage);

    PatchHost host(static_cast<float>(arguments.sampleRate), arguments.blockSize, 2);
    host.getStream().setTempo(arguments.tempo);
    if (!host.loadState(text.data(), static_cast<int64_t>(text.size()))) {
        std::fprintf(stderr, "zorv-patchrender: cannot load %s\n", arguments.patchPath.c_str());
        return 1;
    }
    host.prepare();
    // Parts past the patch's budget are left out by the library, which says so.
    const int partsMade = host.getPatch().getPartCount();
    const bool partFailed = partsMade < std::min(expectedParts, Vantor::Q6Z::Q6Patch::kMaxParts);

    const auto total = static_cast<int64_t>(std::llround((arguments.seconds + arguments.tail) * arguments.sampleRate));
    const std::vector<float> interleaved = renderFrames(host, arguments, total);
    if (!writeWav(arguments, interleaved)) {
        std::fprintf(stderr, "zorv-patchrender: cannot write %s\n", arguments.outputPath.c_str());
        return 1;
    }
    if (partFailed)
        std::fprintf(stderr, "zorv-patchrender: %d of %d parts could not be created\n",
                     std::min(expectedParts, Vantor::Q6Z::Q6Patch::kMaxParts) - partsMade, expectedParts);
    return expectedParts > partsMade ? 1 : 0;
}

} // namespace zorv::patchrender
