// ModernAnalogV2's step-modulator shape files: the input is the text of "Sine.lfo" in bank
// "Bank A" of a content folder of in-memory files. The instrument loads it as it does (the
// preset chosen, the file read in idle) for both modulators; then every row is described, the
// modulators run 20,000 ticks with a release half way, and the loop and step settings must stay
// within their ranges and every output finite (a trap otherwise).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;
using namespace Vantor::Q6Z::ModernAnalog;

void checkModulator(const ModLfoSettings& settings) {
    if (settings.numSteps < 1 || settings.numSteps > 16 || settings.loopEnd < 1 || settings.loopEnd > 16 ||
        settings.loopStart < 1 || settings.loopStart > 16 || settings.repeatMode < 0 || settings.repeatMode > 21)
        std::abort();
    for (const ModLfoSettings::Step& step : settings.steps)
        if (step.shape < 0 || step.shape > 28 || !(step.beats > 0.0f) || !(step.millis >= 10.0f))
            std::abort();
    ModLfo lfo;
    float value = lfo.start(&settings, true, false, 1378.125f, 120.0f, 7.25);
    for (int i = 0; i < 20000 && std::isfinite(value); ++i) {
        if (i == 10000)
            lfo.release();
        lfo.setRateFactor(i % 3000 == 0 ? 0.5f : 0.0f);
        value = lfo.next(120.0f);
    }
    if (!std::isfinite(value))
        std::abort();
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    const std::string text = zorv::fuzz::inputText(data, size);
    zorv::test::ScopedMemoryQ6Files files;
    files.add("/content/LFO/Bank A/Sine.lfo", text);

    xrStreamInfo stream;
    stream.setSampleRate(44100.0f);
    stream.blockSize = 128;
    ModernAnalogV2 synth(nullptr, &stream);
    const char folder[] = "/content";
    synth.setProperty(579, folder, sizeof folder);
    const char bank[] = "Bank A";
    synth.setProperty(582, bank, sizeof bank);
    synth.setProperty(583, bank, sizeof bank);
    synth.setParameter(141, 3.0f / 16.0f); // "Sine"
    synth.setParameter(185, 3.0f / 16.0f);
    synth.idle();
    for (int64_t i = 0; i < synth.getCount(1); ++i) {
        const xrParameterEntry* row = synth.getParameterInfo(i);
        if (row == nullptr || row->type == nullptr)
            std::abort();
        char valueText[72];
        row->type->valueWithUnit(valueText, sizeof valueText, synth.getParameter(i));
    }
    checkModulator(synth.getModSettings(0));
    checkModulator(synth.getModSettings(1));
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"lfo-shape", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
