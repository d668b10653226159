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

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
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

    // Buffers sized from the reader's answers, as the sample loader sizes them.
    constexpr uint32_t kBlock = 61;
    std::vector<float> frames(size_t(kBlock) * size_t(std::max(reader.getNumChannels(), 1)));
    std::vector<uint8_t> raw(size_t(kBlock) * reader.getFrameBytes());
    while (reader.readFrames(frames.data(), kBlock) > 0) {
    }
    reader.seekToFrame(reader.getNumFrames() / 2);
    reader.readRawFrames(raw.data(), kBlock);
    reader.seekToFrame(reader.getNumFrames() + 5);
    reader.readFrames(frames.data(), kBlock);
    return 0;
}
