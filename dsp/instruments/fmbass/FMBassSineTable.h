#pragma once
// Vantor::Q6Z::FMBass::FMBassSineTable: the single-cycle wave table of the FM bass oscillators, 10000
// entries of a slightly asymmetric negative sine hump (−1 at entry 2500, +1 at 7500, 0 at 0 and
// 5000, odd about 0 and 5000). lookup(p) reads it half a cycle on, so the wave starts at 0 and
// rises like a sine.
//
// Threading: built once by a function-local static, then read-only from any thread.

namespace Vantor::Q6Z::FMBass {

class FMBassSineTable {
public:
    static constexpr int kSize = 10000;

    static const FMBassSineTable& get() noexcept;
    float entry(int i) const noexcept { return table[i]; }
    // Phase p in 0..1: the entry half a cycle on, linearly interpolated.
    float lookup(float p) const noexcept {
        float q = p + 0.5f;
        if (q >= 1.0f)
            q -= 1.0f;
        q *= static_cast<float>(kSize);
        // A phase that is not a number (or below the table) reads entry 0, one past its end the
        // last entry, rather than an index out of the table; two selects, no branch.
        q = q >= 0.0f ? q : 0.0f;
        q = q < static_cast<float>(kSize) ? q : static_cast<float>(kSize - 1);
        const int i = static_cast<int>(q);
        const float frac = q - static_cast<float>(i);
        // Entry kSize repeats entry 0 (both 0), so the last entry's neighbour needs no wrap.
        return table[i] + (table[i + 1] - table[i]) * frac;
    }

private:
    FMBassSineTable() noexcept;
    float table[kSize + 1];
};

} // namespace Vantor::Q6Z::FMBass
