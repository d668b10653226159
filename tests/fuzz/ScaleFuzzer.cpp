// Scale files (".scl") loaded into a tuning scale, whose note table is then read all over.
#include <cstddef>
#include <cstdint>

#include <picojson.h>

#include "framework/core/TuningScale.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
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

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"scale", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
