// WAV files as the engine reads samples: the chunks are walked, the sample description is built
// from the reader, and every frame is read as floats and raw bytes, with seeks.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/WavReader.h"
#include "engine/modules/sampledata/WavReaderSource.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Dvk::WavReader reader(std::make_unique<Dvk::WavMemorySource>(data, size));
    if (!reader.isOpen())
        return 0;
    std::unique_ptr<Dvk::SampleMetaData> metaData = Dvk::SampleMetaData::getMetadataFromWavReader(reader, nullptr, false);
    if (metaData)
        metaData->hasUsableLayout();
    int loopStart = 0, loopEnd = 0;
    reader.getFirstForwardLoop(loopStart, loopEnd);
    for (size_t i = 0; i <= reader.getNumCuePoints(); ++i)
        reader.getCuePointOffset(i);
    reader.getFineTuneCents();

    // Buffers sized from the reader's answers: blocks of an odd frame count, fewer frames when
    // a header declares thousands of channels (a block stays within 16,384 samples, as the
    // sample description's peak scan keeps it).
    const size_t channels = size_t(std::max(reader.getNumChannels(), 1));
    const auto block = static_cast<uint32_t>(std::clamp<size_t>(16384 / channels, 1, 61));
    std::vector<float> frames(block * channels);
    std::vector<uint8_t> raw(size_t(block) * reader.getFrameBytes());
    while (reader.readFrames(frames.data(), block) > 0) {
    }
    reader.seekToFrame(reader.getNumFrames() / 2);
    reader.readRawFrames(raw.data(), block);
    reader.seekToFrame(reader.getNumFrames() + 5);
    reader.readFrames(frames.data(), block);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"wav", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
