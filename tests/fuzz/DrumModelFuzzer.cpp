// The drum synthesizer's model files: the input is split at its first line "--" into a preset
// (".adss") and a macro map (".adsm") of Kick "Eighty", held as in-memory files of a content
// folder. The synth loads the model as it does (read in idle, applied at a block start), every
// row is described, the knobs and the velocity-2 target are moved through their ranges, the
// pitch text and macro names are read, and two hits play (one gliding); every sample must be
// finite and every macro target an engine row (a trap otherwise).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "dsp/parts/midi/MidiEventRecord.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/Q6VoiceManager.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/MemoryQ6Files.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;

class DrumFuzzObserver : public xrObserver {
public:
    void notify(xrDSP*, int event, int64_t, const void* data, int64_t size, float) override {
        if (event == 4 && data != nullptr && size >= 4) {
            const int32_t granted = 1;
            std::memcpy(const_cast<void*>(data), &granted, sizeof granted);
        }
    }
};

class DrumFuzzOwner : public xrDSP_Parent {
public:
    DrumFuzzOwner() : pool(1024, Q6VoiceManager::kMaxVoices), patch(this, nullptr, nullptr, &pool, nullptr) {}
    const void* getProperty(uint64_t id, int64_t& size) override {
        if (id == static_cast<uint64_t>(fourCharCode("Q6pp"))) {
            size = 8;
            return &patch;
        }
        size = 0;
        return nullptr;
    }
    Q6VoiceManager pool;
    Q6Patch patch;
};

void renderDrum(DrumSynth::DrumSynth& synth, int blocks) {
    constexpr int kFrames = 128;
    static float left[kFrames], right[kFrames];
    float* out[2] = {left, right};
    for (int b = 0; b < blocks; ++b) {
        std::memset(left, 0, sizeof left);
        std::memset(right, 0, sizeof right);
        uint64_t status = 0;
        synth.process(out, out, kFrames, &status, 0);
        for (int i = 0; i < kFrames; ++i)
            if (!std::isfinite(left[i]) || !std::isfinite(right[i]))
                std::abort();
    }
}

void hit(DrumSynth::DrumSynth& synth, int note, int offset) {
    MidiEventRecord on;
    on.status = 0x10;
    on.data1 = static_cast<uint8_t>(note);
    on.data2 = 100;
    on.sampleOffset = offset;
    synth.processEvent(&on);
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    const std::string text = zorv::fuzz::inputText(data, size);
    const size_t split = text.find("\n--\n");
    zorv::test::ScopedMemoryQ6Files files;
    files.add("/drums/Kick/Eighty.adss", split == std::string::npos ? text : text.substr(0, split));
    if (split != std::string::npos)
        files.add("/drums/Kick/Eighty.adsm", text.substr(split + 4));

    xrStreamInfo stream;
    // A low rate keeps the per-input render cache (10 s of samples) small.
    stream.setSampleRate(8000.0f);
    stream.blockSize = 128;
    DrumFuzzOwner owner;
    DrumSynth::DrumSynth synth(&owner, &stream);
    synth.setObserver(new DrumFuzzObserver());
    synth.prepare(&stream);
    const char folder[] = "/drums";
    synth.setProperty(DrumSynth::DrumSynth::kContentFolderProperty, folder, sizeof folder);
    synth.setParameter(5, 0.0f);
    synth.idle();
    renderDrum(synth, 1);
    synth.idle();

    for (int m = 0; m < 8; ++m) {
        const DrumSynth::DrumMacro& macro = synth.getMacro(m);
        if (macro.count < 0 || macro.count > DrumSynth::DrumMacro::kMaxTargets)
            std::abort();
        for (int j = 0; j < macro.count; ++j)
            if (macro.targets[j] < 17 || macro.targets[j] > 281)
                std::abort();
        int64_t nameSize = 0;
        const auto* name = static_cast<const char*>(synth.getProperty(1040 + static_cast<uint64_t>(m), nameSize));
        if (name == nullptr || nameSize < 1 || nameSize > 32)
            std::abort();
    }
    int64_t pitchSize = 0;
    synth.getProperty(DrumSynth::DrumSynth::kPitchTextProperty, pitchSize);
    for (int64_t i = 0; i < synth.getCount(1); ++i) {
        const xrParameterEntry* row = synth.getParameterInfo(i);
        if (row == nullptr || row->type == nullptr)
            std::abort();
        char valueText[72];
        row->type->valueWithUnit(valueText, sizeof valueText, synth.getParameter(i));
    }
    for (float x : {0.0f, 0.5f, 1.0f})
        for (int m = 8; m < 16; ++m)
            synth.setParameter(m, x);
    synth.setParameter(4, static_cast<float>(size % 9) / 8.0f);
    hit(synth, 36, 0);
    renderDrum(synth, 4);
    hit(synth, 30, 40);
    renderDrum(synth, 8);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"drum-model", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
