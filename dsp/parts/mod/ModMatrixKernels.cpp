/*
 * Computes what a modulation row adds to its destination or multiplies it by, one small function
 * per row mode. modRowKernel turns a mode number into a function pointer, and runModRow calls the
 * installed kernel or falls back to the plain additive formula. Each kernel reads its inputs
 * through src and mod and writes through addTo or scaleBy, so null pointers are handled there
 * alone. The fields k, z1 and z2 change meaning with the kernel: z1 is running state in Lag but a
 * fixed setting in X-Fade, Curve and Quantize. Multiplying rows act on what the destination holds
 * at that moment, so row order matters.
 */
#include "dsp/parts/mod/ModMatrixKernels.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

namespace {

// NaN fails the comparison as well and becomes 0, so a bad factor zeroes the destination instead
// of spreading.
float clamp0(float x) noexcept {
    return x > 0.0f ? x : 0.0f;
}
float src(const ModRowProcessor& r) noexcept {
    return r.source != nullptr ? *r.source : 0.0f;
}
float mod(const ModRowProcessor& r) noexcept {
    return r.modifier != nullptr ? *r.modifier : 0.0f;
}
void addTo(ModRowProcessor& r, float x) noexcept {
    if (r.destination != nullptr)
        *r.destination += x;
}
// The factor has no upper limit here; the clamp at 0 only stops a row from flipping the
// destination's sign.
void scaleBy(ModRowProcessor& r, float factor) noexcept {
    if (r.destination != nullptr)
        *r.destination *= clamp0(factor);
}

// The operator's raw value (what the additive kernel multiplies by a); stateful operators
// advance their state here.
float wrapFold(float y) noexcept {
    // fmod keeps the sign of y, so a negative remainder is moved up into 0..4 before the triangle
    // is read. Callers add 101, which is 25 periods of 4 plus 1, so a zero source gives 0; a
    // product of 1 gives the peak 1, and 1.5 folds back to 0.5.
    float m = std::fmod(y, 4.0f);
    if (m < 0.0f)
        m += 4.0f;
    return m < 2.0f ? m - 1.0f : 3.0f - m;
}

// The gain is 1 where s equals z1 and falls on both sides. 1 - x - x² crosses zero at about 0.618,
// so cutting there avoids both a jump and a negative gain.
float xfadeGain(const ModRowProcessor& r, float s) noexcept {
    const float x = (s - r.z1) * r.k;
    return std::fabs(x) > 0.618f ? 0.0f : 1.0f - std::fabs(x) - x * x;
}

// k blends from the straight line (0) to a cubic (1), and z1 picks the cubic's centre: 0, or ±1 on
// the side of s. At k = 1 a source of 0.5 becomes 0.125 around 0 and 0.875 around 1; 0 and ±1 stay
// where they are.
float curveValue(const ModRowProcessor& r, float s) noexcept {
    const float c = r.z1 == 0.0f ? 0.0f : (s < 0.0f ? -1.0f : 1.0f);
    const float d = s - c;
    return s + r.k * (d * d * d + c - s);
}

// With z1 = 0.5 this rounds s·k to the nearest whole number; with z1 = 0 it gives half steps. For
// k = 4 and s = 0.3 the first returns 1, a step count not divided by k, so r.a alone sets the size
// of a step.
float quantized(const ModRowProcessor& r, float s) noexcept {
    return std::floor(s * r.k + r.z1) + 0.5f - r.z1;
}

// z1 counts down by k and z2 holds the sample. Adding 1 rather than setting 1 carries the
// remainder over, so the average period stays 1/k calls: from z1 = 0, k = 0.25 samples on the
// first call and on every fourth after it.
void sampleHold(ModRowProcessor& r, float s) noexcept {
    r.z1 -= r.k;
    if (r.z1 <= 0.0f) {
        r.z1 += 1.0f;
        r.z2 = s;
    }
}

// z2 glides towards the random target z1, and a new target is drawn once the gap is under 0.1.
// Starting from zeros, the first call already draws one.
void drift(ModRowProcessor& r) noexcept {
    r.z2 += (r.z1 - r.z2) * r.k;
    if (std::fabs(r.z1 - r.z2) < 0.1f)
        r.z1 = fastRandomBipolar();
}

// Moves z1 by at most k per call, a straight-line slew. k must not be negative, since std::clamp
// needs its lower bound below or equal to its upper one.
void lag(ModRowProcessor& r, float s) noexcept {
    r.z1 += std::clamp(s - r.z1, -r.k, r.k);
}
// The 1e-8 lets a zero source settle at a tiny normal number instead of decaying into slow
// denormal floats.
void smooth(ModRowProcessor& r, float s) noexcept {
    r.z1 += (s + 1e-8f - r.z1) * r.k;
}
void peakHold(ModRowProcessor& r, float s) noexcept {
    if (s > r.z1)
        r.z1 = s;
    else
        r.z1 += (s + 1e-8f - r.z1) * r.k;
}

// ---- level modes ----
void level1(ModRowProcessor& r) noexcept {
    // Subtracting |x| keeps the factor at or below 1 for sources within ±1: with x = 0.5, sources
    // of -1, 0 and 1 give 0, 0.5 and 1.
    const float x = mod(r) * r.k + r.a;
    scaleBy(r, x * src(r) + 1.0f - std::fabs(x));
}
void level2(ModRowProcessor& r) noexcept {
    scaleBy(r, (mod(r) * r.k + r.a) * src(r) + 1.0f);
}
void level3(ModRowProcessor& r) noexcept {
    const float u = mod(r);
    scaleBy(r, u * r.z2 + (r.k * u + r.a) * src(r) + r.b);
}
void level4(ModRowProcessor& r) noexcept {
    const float s = src(r);
    scaleBy(r, mod(r) * r.k * s + r.z1 * s * s + r.a * s + r.b);
}

// ---- additive operators ----
void addSwitch(ModRowProcessor& r) noexcept {
    // The comparison is strict: a source exactly at the threshold adds nothing.
    if (src(r) > r.k)
        addTo(r, r.a);
}
void addOffset(ModRowProcessor& r) noexcept {
    addTo(r, (src(r) + r.k) * r.a);
}
void addScale(ModRowProcessor& r) noexcept {
    addTo(r, r.a * src(r) * r.k);
}
void addClipUp(ModRowProcessor& r) noexcept {
    addTo(r, std::min(src(r), r.k) * r.a);
}
void addClipDown(ModRowProcessor& r) noexcept {
    addTo(r, std::max(src(r), r.k) * r.a);
}
void addDrive(ModRowProcessor& r) noexcept {
    addTo(r, std::clamp(src(r) * r.k, -1.0f, 1.0f) * r.a);
}
void addWrap(ModRowProcessor& r) noexcept {
    addTo(r, wrapFold(r.k * src(r) + 101.0f) * r.a);
}
void addXFade(ModRowProcessor& r) noexcept {
    addTo(r, xfadeGain(r, src(r)) * r.a);
}
void addCurve(ModRowProcessor& r) noexcept {
    addTo(r, curveValue(r, src(r)) * r.a);
}
void addExp(ModRowProcessor& r) noexcept {
    // Subtracting 1 makes a zero source add nothing.
    addTo(r, (std::exp(src(r) * r.k) - 1.0f) * r.a);
}
void addQuantize(ModRowProcessor& r) noexcept {
    addTo(r, quantized(r, src(r)) * r.a);
}
void addSampleHold(ModRowProcessor& r) noexcept {
    // The state advances before the output is read, and also when the destination is null.
    sampleHold(r, src(r));
    addTo(r, r.z2 * r.a);
}
void addDrift(ModRowProcessor& r) noexcept {
    drift(r);
    addTo(r, r.a * src(r) * r.z2);
}
void addFadeIn(ModRowProcessor& r) noexcept {
    // The ramp is squared for a soft start: at k = 0.01 the gain is 0.25 after 50 calls and 1
    // after 100. It has to begin with z1 at 0, whereas the fade-out has to begin at 1.
    r.z1 = std::min(1.0f, r.z1 + r.k);
    addTo(r, r.a * r.z1 * r.z1 * src(r));
}
void addFadeOut(ModRowProcessor& r) noexcept {
    r.z1 = std::max(0.0f, r.z1 - r.k);
    addTo(r, r.a * r.z1 * r.z1 * src(r));
}
void addLag(ModRowProcessor& r) noexcept {
    lag(r, src(r));
    addTo(r, r.z1 * r.a);
}
void addSmooth(ModRowProcessor& r) noexcept {
    smooth(r, src(r));
    addTo(r, r.z1 * r.a);
}
void addPeakHold(ModRowProcessor& r) noexcept {
    peakHold(r, src(r));
    addTo(r, r.z1 * r.a);
}

// ---- multiplicative operators ----
void mulSwitch(ModRowProcessor& r) noexcept {
    scaleBy(r, src(r) > r.k ? r.b + r.a : r.b);
}
void mulOffset(ModRowProcessor& r) noexcept {
    scaleBy(r, (src(r) + r.k) * r.a + r.b);
}
void mulScale(ModRowProcessor& r) noexcept {
    scaleBy(r, r.a * src(r) * r.k + r.b);
}
void mulClipUp(ModRowProcessor& r) noexcept {
    scaleBy(r, std::min(src(r), r.k) * r.a + r.b);
}
void mulClipDown(ModRowProcessor& r) noexcept {
    scaleBy(r, std::max(src(r), r.k) * r.a + r.b);
}
void mulDrive(ModRowProcessor& r) noexcept {
    scaleBy(r, std::clamp(src(r) * r.k, -1.0f, 1.0f) * r.a + r.b);
}
void mulWrap(ModRowProcessor& r) noexcept {
    // scaleBy limits only downwards, so the cap at 1 is applied here.
    scaleBy(r, std::min(1.0f, wrapFold(r.k * src(r) + 101.0f) * r.a + r.b));
}
void mulXFade(ModRowProcessor& r) noexcept {
    scaleBy(r, xfadeGain(r, src(r)) * r.a + r.b);
}
void mulCurve(ModRowProcessor& r) noexcept {
    scaleBy(r, curveValue(r, src(r)) * r.a + r.b);
}
void mulExp(ModRowProcessor& r) noexcept {
    // The constant is 1, not r.b, so a zero source leaves the destination unchanged.
    scaleBy(r, (std::exp(src(r) * r.k) - 1.0f) * r.a + 1.0f);
}
void mulQuantize(ModRowProcessor& r) noexcept {
    scaleBy(r, quantized(r, src(r)) * r.a + r.b);
}
void mulSampleHold(ModRowProcessor& r) noexcept {
    sampleHold(r, src(r));
    scaleBy(r, r.z2 * r.a + r.b);
}
void mulDrift(ModRowProcessor& r) noexcept {
    drift(r);
    scaleBy(r, r.a * src(r) * r.z2 + r.b);
}
void mulFadeIn(ModRowProcessor& r) noexcept {
    r.z1 = std::min(1.0f, r.z1 + r.k);
    // Blends from a neutral factor of 1 to a·s + b as z1 rises; the fade-out runs the same blend
    // back to 1. With a·s + b = 0.5 and z1 = 0.5 the factor is 0.875.
    scaleBy(r, (r.a * src(r) + r.b - 1.0f) * r.z1 * r.z1 + 1.0f);
}
void mulFadeOut(ModRowProcessor& r) noexcept {
    r.z1 = std::max(0.0f, r.z1 - r.k);
    scaleBy(r, (r.a * src(r) + r.b - 1.0f) * r.z1 * r.z1 + 1.0f);
}
void mulLag(ModRowProcessor& r) noexcept {
    lag(r, src(r));
    scaleBy(r, r.z1 * r.a + r.b);
}
void mulSmooth(ModRowProcessor& r) noexcept {
    smooth(r, src(r));
    scaleBy(r, r.z1 * r.a + r.b);
}
void mulPeakHold(ModRowProcessor& r) noexcept {
    peakHold(r, src(r));
    scaleBy(r, r.z1 * r.a + r.b);
}

// Position is operator number minus 33. Both operator tables must keep the order of the names in
// matrixModifierType, or a row runs another operator than the one displayed.
constexpr ModRowKernel kAdditiveKernels[18] = {addSwitch, addOffset, addScale,   addClipUp, addClipDown, addDrive,
                                               addWrap,   addXFade,  addCurve,   addExp,    addQuantize, addSampleHold,
                                               addDrift,  addFadeIn, addFadeOut, addLag,    addSmooth,   addPeakHold};
constexpr ModRowKernel kMultiplicativeKernels[18] = {
    mulSwitch, mulOffset,   mulScale,      mulClipUp, mulClipDown, mulDrive,   mulWrap, mulXFade,  mulCurve,
    mulExp,    mulQuantize, mulSampleHold, mulDrift,  mulFadeIn,   mulFadeOut, mulLag,  mulSmooth, mulPeakHold};
constexpr ModRowKernel kLevelKernels[4] = {level1, level2, level3, level4};

} // namespace

ModRowKernel modRowKernel(int mode) noexcept {
    if (mode >= 1 && mode <= 4)
        return kLevelKernels[mode - 1];
    if (mode >= 33 && mode <= 50)
        return kAdditiveKernels[mode - 33];
    if (mode > 255) {
        // The remainder drops the 256 or 512, so both variants of an operator share one kernel:
        // 295 and 551 both give 39, mulWrap.
        const int op = mode % 256;
        if (op >= 33 && op <= 50)
            return kMultiplicativeKernels[op - 33];
    }
    return nullptr;
}

void runModRow(ModRowProcessor& row) noexcept {
    if (row.kernel != nullptr) {
        row.kernel(row);
        return;
    }
    // A null modifier reads as 0, which leaves a·s.
    addTo(row, (mod(row) * row.k + row.a) * src(row));
}

} // namespace Vantor::Q6Z
