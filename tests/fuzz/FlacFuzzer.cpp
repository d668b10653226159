// FLAC streams (native or Ogg-FLAC) as the engine decodes samples: opened through a content file
// system's handle, the sample description built from the stream information, decoded to the
// end, then sought to the middle and read again. One decoder reads every input, so reopening a
// decoder after any stream (refused, damaged, cut short) is fuzzed too.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/sampledata/FlacDecoder.h"
#include "engine/project/FolderFileSystem.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

// One folder and one decoder for the whole run, as a sample loader keeps its decoder for one
// file after the other (the decoder sets its libFLAC decoder up again at every open).
struct Reader {
    Dvk::PhysicalFileSystem folder{zorv::fuzz::scratchFolder()};
    Dvk::FlacDecoder decoder;
};

Reader& reader() {
    static auto* made = new Reader(); // kept to the end of the process
    return *made;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    reader();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::fuzz::writeScratchFile("fuzzed.flac", data, size);
    std::unique_ptr<Dvk::FileSystem::Handle> handle = reader().folder.openHandle("fuzzed.flac", 3);
    if (!handle || !Dvk::FlacDecoder::looksLikeFlac(*handle))
        return 0;
    Dvk::FlacDecoder& decoder = reader().decoder;
    // Closed when this input is done: the handle goes with it.
    struct CloseAtEnd {
        Dvk::FlacDecoder& decoder;
        ~CloseAtEnd() { decoder.close(); }
    } closeAtEnd{decoder};
    if (!decoder.open(*handle))
        return 0;
    constexpr uint64_t kBlock = 509;
    std::vector<float> frames(kBlock * std::max<uint32_t>(decoder.getInfo().channels, 1));
    // A bound on the frames decoded, so a stream that claims to go on for ever cannot stall.
    uint64_t total = 0;
    for (uint64_t got; total < (uint64_t(1) << 22) && (got = decoder.readFrames(frames.data(), kBlock)) > 0;)
        total += got;
    decoder.seekToFrame(total / 2);
    decoder.readFrames(frames.data(), kBlock);
    decoder.seekToFrame(decoder.getInfo().totalFrames + 3);
    decoder.readFrames(frames.data(), kBlock);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"flac", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
