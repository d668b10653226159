// The DSP library's content state and region texts: the input read by a content cache as a saved
// state (every sample it names loaded, with its metadata records) from a folder of small WAV
// files; then the input as a recorded region's description (a 0x01 byte put before it when it
// has none), rendered into a session folder of memory files. Region texts whose numbers ask for
// more than 200,000 frames are left out: the region rule allows 1000 seconds, gigabytes of memory
// that would only show the fuzzer's memory limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dsp/parts/content/ContentCache.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/support/WavFixtures.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

struct FuzzSessionHandler : Vantor::Q6Z::DefaultQ6PathHandler {
    const char* getVariable(const char* name) override {
        return std::string(name) == "%Session" ? "/session" : nullptr;
    }
};

const std::string& smallQ6StateWav() {
    static const std::string bytes = [] {
        zorv::test::wav::WavSpec spec;
        spec.samples.assign(600, 0.25);
        return zorv::test::wav::makeWav(spec);
    }();
    return bytes;
}

bool q6RegionIsSmall(const std::string& text) {
    long long number = 0;
    for (char c : text) {
        if (c >= '0' && c <= '9') {
            number = number * 10 + (c - '0');
            if (number > 200000)
                return false;
        } else {
            number = 0;
        }
    }
    return true;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    Vantor::Q6Z::Q6PathHandler::setCreateFunction(
        []() -> Vantor::Q6Z::Q6PathHandler* { return new FuzzSessionHandler(); });
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::test::ScopedMemoryQ6Files files;
    for (const char* name : {"s1.wav", "s2.wav", "x.L.wav", "x.R.wav"})
        files.add(name, smallQ6StateWav());
    files.add("raw", std::string(400, '\x11'));
    const std::string input = zorv::fuzz::inputText(data, size);
    Vantor::Q6Z::content cache;
    const char* cursor = input.data();
    const char* end = input.data() + input.size();
    for (int i = 0; i < 16 && cursor < end; ++i) {
        const char* before = cursor;
        Vantor::Q6Z::Q6ContentItem* item = cache.loadNextFromState(&cursor, end);
        if (item != nullptr)
            item->release();
        if (cursor == before)
            break;
    }
    int stateSize = 0;
    delete[] cache.saveState(&stateSize);

    if (q6RegionIsSmall(input)) {
        const std::string region = !input.empty() && input[0] == '\x01' ? input : "\x01" + input;
        Vantor::Q6Z::Q6ContentItem* item = cache.load(region.c_str(), true, false);
        if (item != nullptr)
            item->release();
    }
    for (int i = 0; i < 6; ++i)
        cache.idle();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-content-state", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
