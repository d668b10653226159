// The DSP library's patch documents: the input loaded as a whole patch into the library's own
// host, a chord rendered, the patch saved; the saved text loaded into a fresh patch and saved
// again, which must give the same text. The same bytes then go in as a single-part document:
// inserted into a patch and put in place of its part (keeping and merging assignments), the
// parts written back.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "dsp/core/base/DebugPrint.h"
#include "dsp/registry/PatchHost.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using Vantor::Q6Z::PatchHost;

void playQ6PatchChord(PatchHost& host) {
    const unsigned char notes[3] = {60, 64, 67};
    host.beginBlock(64);
    for (unsigned char note : notes) {
        const unsigned char on[3] = {0x90, note, 100};
        host.event(on);
    }
    host.process(64);
    host.endBlock(64);
    for (int block = 0; block < 4; ++block)
        host.renderBlock(64);
    host.beginBlock(64);
    for (unsigned char note : notes) {
        const unsigned char off[3] = {0x80, note, 0};
        host.event(off);
    }
    host.process(64);
    host.endBlock(64);
    host.renderBlock(64);
    host.idle();
}

std::string saveQ6Patch(PatchHost& host) {
    int64_t size = 0;
    const char* text = host.getPatch().getState(size);
    return text != nullptr ? std::string(text, static_cast<std::size_t>(size)) : std::string();
}

void writeEveryQ6Part(PatchHost& host) {
    for (int i = 0; i < host.getPatch().getPartCount(); ++i) {
        int64_t size = 0;
        std::unique_ptr<char[]> text(host.getPatch().getPartState(i, size, (i & 1) != 0));
        if (text == nullptr)
            std::abort();
    }
}

void fuzzQ6PatchDocument(const std::string& input) {
    PatchHost host(44100.0f, 64, 2);
    if (!host.loadState(input.data(), static_cast<int64_t>(input.size())))
        return;
    playQ6PatchChord(host);
    const std::string first = saveQ6Patch(host);
    if (first.empty())
        std::abort();
    PatchHost fresh(44100.0f, 64, 2);
    if (!fresh.loadState(first.data(), static_cast<int64_t>(first.size())))
        std::abort();
    if (saveQ6Patch(fresh) != first)
        std::abort();
}

void fuzzQ6PartDocument(const std::string& input) {
    PatchHost host(44100.0f, 64, 2);
    host.addPart(0, "KrxSynthDemo", "Synth");
    Vantor::Q6Z::Q6Patch& patch = host.getPatch();
    const auto size = static_cast<int64_t>(input.size());
    patch.insertPart(0, input.data(), size, false);
    patch.insertPart(patch.getPartCount(), input.data(), size, true);
    patch.replacePart(patch.getPartCount() - 1, input.data(), size, false);
    patch.setPartState(0, input.data(), size, true, true);
    patch.applyPartParameters(0, input.data(), size);
    playQ6PatchChord(host);
    writeEveryQ6Part(host);
    saveQ6Patch(host);
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    // Documents may switch the library's debug text on: it goes nowhere here.
    Vantor::Q6Z::setDebugPrintHook([](const char*) {});
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    if (size > zorv::fuzz::kMaxFuzzedPlainBytes)
        return 0;
    const std::string input = zorv::fuzz::inputText(data, size);
    fuzzQ6PatchDocument(input);
    fuzzQ6PartDocument(input);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-patch", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
