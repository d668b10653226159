#include "dsp/core/helpers/FilterStateRecords.h"

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

void AnalogFilterStage::init(AnalogFilterStage& r) noexcept {
    for (size_t i = 0; i < 34; ++i)
        r.words[i] = 0u;
    r.setFloat(33, -3.0f);
    r.setFloat(37, 0.0f);
    r.setFloat(39, 1.0f);
    r.setInt64(40, 6);
    r.setFloat(42, 1.0f);
    // 15-bit values in [0, 1) from the library's per-thread generator: this runs at every note
    // on the audio thread, where the C library's rand (which takes a lock) must not be called.
    for (size_t i = 43; i < 49; ++i) {
        const auto bits = static_cast<int32_t>(fastRandomUnipolar() * 32768.0f) & 0x7FFF;
        r.setFloat(i, static_cast<float>(bits) * (1.0f / 32768.0f));
    }
    for (const size_t start : {size_t{49}, size_t{56}}) {
        for (size_t i = 0; i < 6; ++i)
            r.setFloat(start + i, 0.707f);
        r.setFloat(start + 6, 1.0f);
    }
}

void SaturationFilterState::init(SaturationFilterState& r) noexcept {
    r.setInt32(12, -1);
    r.setFloat(13, 0.0f);
    r.setInt32(14, -1);
    r.setFloat(15, 0.0f);
    r.setFloat(16, 0.01f);
    r.setFloat(17, 0.0f);
    r.setFloat(18, 44100.0f);
    r.setFloat(19, 1.0f / 44100.0f);
    for (size_t i = 20; i < 31; ++i)
        r.setFloat(i, i == 22 ? 0.25f : 0.0f);
    r.setFloat(31, 1e-10f);
    r.setFloat(32, 0.0f);
    r.setFloat(33, 0.0f);
    const float middle[12] = {0.0f, 0.0f, 0.001f, 0.0f, 0.01f, 0.01f, 200.0f / 44100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    for (size_t i = 0; i < 12; ++i)
        r.setFloat(35 + i, middle[i]);
    for (size_t i = 47; i < 67; ++i)
        r.setFloat(i, 0.0f);
    // Three pole pairs: the second value is 2c − 1 of the first (c), in the middle pair 1 − 2c.
    r.setFloat(55, 0.9971586f);
    r.setFloat(56, 0.9943172f);
    r.setFloat(59, 0.0475355f);
    r.setFloat(60, 0.904929f);
    r.setFloat(63, 0.9790727f);
    r.setFloat(64, 0.9581454f);
    r.setFloat(67, 0.0f);
}

} // namespace Vantor::Q6Z
