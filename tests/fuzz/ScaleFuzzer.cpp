// Scale files (".scl") loaded into a tuning scale, whose note table is then read all over.
#include <cstddef>
#include <cstdint>

#include <picojson.h>

#include "framework/core/TuningScale.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zorv::fuzz::initProcess();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Halvern::TuningScale scale;
    if (!scale.loadScaleFile(zorv::fuzz::writeScratchFile("fuzzed.scl", data, size)))
        return 0;
    scale.setBase(60, 261.6256f);
    for (float note = -200.0f; note < 330.0f; note += 7.25f) {
        const float hz = scale.getFrequency(note);
        scale.getNote(hz);
        scale.getPitchRatio(note);
    }
    int32_t note = 64;
    float cents = 12.5f;
    scale.transposeNote(note, cents, 1.5f);
    // The scale as saved in a preset, read back.
    picojson::value state;
    scale.getState(state);
    Halvern::TuningScale copy;
    copy.setState(state);
    return 0;
}
