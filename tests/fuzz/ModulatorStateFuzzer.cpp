// LFO shape records: the input is handed to an LFO block's setState as a saved shape; a voice
// then starts on it (with random start, in ramp and in step mode) and runs through 1,000 segment
// changes, released half way. Every value it produces must be finite and every segment it reads
// must lie on the record's slots; a record that is not whole must leave the default shape.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>

#include "dsp/parts/mod/ModulatorParams.h"
#include "dsp/parts/mod/ModulatorVoice.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int testOneInput(const uint8_t* data, size_t size) {
    using namespace Vantor::Q6Z;
    static xrStreamInfo stream;
    for (const float mode : {0.0f, 1.0f}) {
        ModulatorParams params;
        params.prepare(&stream, 1000.0f);
        params.setParameter(ModulatorParams::kMode, mode);
        params.setParameter(ModulatorParams::kRandomStart, 0.5f);
        params.setParameter(ModulatorParams::kRandomDepth, 0.3f);
        params.setParameter(ModulatorParams::kRandomRate, 0.3f);
        params.setState(data, static_cast<int>(size > 100000 ? 100000 : size));
        const int n = params.pointCount();
        // Loop indices may lie past the count (on the record's slots), never off the slots.
        if (n < 2 || n > ModulatorParams::kCapacity || params.loopStart() < 0 ||
            params.loopStart() >= ModulatorParams::kCapacity || params.loopEnd() < 0 ||
            params.loopEnd() >= ModulatorParams::kCapacity)
            std::abort();
        int stateSize = 0;
        params.getState(stateSize);
        if (stateSize != 8 + 8 * n)
            std::abort();
        ModulatorVoice voice;
        voice.start(params, true);
        for (int segment = 0; segment < 1000; ++segment) {
            if (segment == 500)
                voice.release();
            voice.nextSegment();
            if (!std::isfinite(voice.value()) || voice.segment < 0 || voice.segment > ModulatorParams::kCapacity - 2)
                std::abort();
        }
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"modulator-state", nullptr, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
