// The DSP library's sample file reader: the input read as an audio file (WAV, Wave64, AIFF,
// AIFF-C, CAF) held in memory and streamed chunk by chunk, and its headers read by the reader
// that only records where the sound data lies. A loaded sample is described, converted and
// played by a sample voice, every frame of it.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "dsp/parts/content/SampleFile.h"
#include "dsp/parts/content/SampleVoice.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

void playEveryQ6Frame(Vantor::Q6Z::Sample& sample) {
    Vantor::Q6Z::SampleVoice voice;
    if (!voice.start(&sample, 0.0f, 1.0f / sample.sampleRate))
        return;
    voice.increment = 1.0f;
    voice.setLooping(true);
    float left = 0.0f;
    float right = 0.0f;
    const int calls = sample.frames < 100000 ? 2 * sample.frames + 3 : 200000;
    for (int i = 0; i < calls; ++i)
        voice.renderFrame(&left, &right);
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    zorv::test::ScopedMemoryQ6Files files;
    files.add("fuzz.wav", zorv::fuzz::inputText(data, size));
    for (int memoryLimit : {5, 0}) {
        std::unique_ptr<Vantor::Q6Z::Q6File> file(Vantor::Q6Z::Q6File::open("fuzz.wav", false));
        Vantor::Q6Z::Sample sample("fuzz.wav", nullptr, 0, nullptr);
        Vantor::Q6Z::SampleFile reader;
        const bool loaded =
            reader.load(&sample, file.get(), memoryLimit, 0, memoryLimit == 5, memoryLimit == 0 ? 1.0f : 0.0f);
        if (!loaded)
            continue;
        char* text = nullptr;
        sample.describe(&text);
        delete[] text;
        playEveryQ6Frame(sample);
        if (sample.frames <= 50000) {
            sample.convertToFloat();
            sample.toMono();
            sample.resample(sample.sampleRate * 0.75f);
            playEveryQ6Frame(sample);
        }
    }
    std::unique_ptr<Vantor::Q6Z::Q6File> file(Vantor::Q6Z::Q6File::open("fuzz.wav", false));
    Vantor::Q6Z::Sample header(nullptr, nullptr, 0, nullptr);
    Vantor::Q6Z::SampleFileReadDataLater later;
    later.load(&header, file.get(), 5, 0, true, 0.0f);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-sample-file", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
