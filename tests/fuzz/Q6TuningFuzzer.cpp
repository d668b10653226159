// The DSP library's tuning files: the input read as a ".tun" file and as a Scala ".scl" file;
// every entry of both tables must be a finite number and the descriptions must end inside them.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "dsp/parts/content/TuningFiles.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    using Vantor::Q6Z::TuningTable;
    for (auto reader : {&Vantor::Q6Z::readTuningFile, &Vantor::Q6Z::readScalaFile}) {
        auto* bytes = new char[size + 1];
        if (size > 0)
            std::memcpy(bytes, data, size);
        std::size_t tableSize = size;
        std::unique_ptr<char[]> table(reader(bytes, &tableSize, "fuzz"));
        if (tableSize != Vantor::Q6Z::kTuningTableSize)
            std::abort();
        const auto* tuning = reinterpret_cast<const TuningTable*>(table.get());
        for (float offset : tuning->offsets)
            if (!(std::fabs(offset) <= 128.0f)) // finite and held within ±128 semitones
                std::abort();
        if (strnlen(tuning->description, sizeof tuning->description) >= sizeof tuning->description)
            std::abort();
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-tuning", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
