#include "dsp/instruments/drumsynth/drum/ToneGenerator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/LaneMask.h"
#include "dsp/instruments/drumsynth/drum/DrumSineTable.h"
#include "dsp/instruments/drumsynth/drum/DrumWideLanes.h"

namespace Vantor::Q6Z::Drum {

namespace {

constexpr float kToneInharmonic[6] = {1.0f, 1.6256f, 2.4229f, 3.2511f, 4.2775f, 6.7269f};
constexpr float kToneInharmonicSettled[6] = {1.0f, 1.5f, 2.5f, 3.0f, 4.0f, 6.0f};
constexpr float kToneNearHarmonic[6] = {1.0f, 1.5f, 2.0f, 2.44f, 2.9f, 3.35f};
constexpr float kToneNearHarmonicSettled[6] = {1.0f, 1.5f, 2.0f, 2.5f, 3.0f, 3.5f};

bool toneOn(float value) noexcept {
    return value >= 0.01f;
}

// Four partials side by side (the compiler's SSE vectors): each lane does what drumSine and the
// plain shaper do for one partial, operation for operation, so every lane's value is the one the
// scalar reading gives.
typedef float ToneLanes __attribute__((vector_size(16)));
typedef int32_t ToneIntLanes __attribute__((vector_size(16)));

// The drum sine at four indices x = (p + 10) × 10000 known to lie in 0..2^23 (the range in
// which drumSine reads by truncation). There n / 10000 is n × 0.0001f truncated: the product is
// never rounded across a whole number below 2^23, so the remainder is exact.
[[gnu::always_inline]] inline ToneLanes toneSineRead(ToneLanes x) noexcept {
    const ToneIntLanes n = __builtin_convertvector(x, ToneIntLanes);
    const ToneLanes whole = __builtin_convertvector(n, ToneLanes);
    const ToneLanes f = x - whole;
    const ToneLanes cycles = __builtin_convertvector(__builtin_convertvector(whole * 0.0001f, ToneIntLanes), ToneLanes);
    const ToneIntLanes index =
        __builtin_convertvector(whole - cycles * static_cast<float>(kDrumSineEntries), ToneIntLanes);
    const float* table = detail::drumSineValues;
    // Each entry and the next (the table's copy of entry 0 after its last is the wrap) as one
    // pair, put together in registers: four stores read back as one vector would wait for the
    // stores (no forwarding from four writes to one wider read).
    ToneLanes a, b;
    Halvern::Dsp::loadPairsLanes(table + index[0], table + index[1], table + index[2], table + index[3], a, b);
    return a * (1.0f - f) + b * f;
}

// The drum sine at four phases, when every index (p + 10) × 10000 lies in 0..2^23; false
// otherwise.
[[gnu::always_inline]] inline bool toneSineLanes(ToneLanes phase, ToneLanes& out) noexcept {
    const ToneLanes x = (phase + 10.0f) * static_cast<float>(kDrumSineEntries);
    // x lies in 0..2^23 when its bits, read as an integer, do (x is never −0: p + 10 rounds to
    // +0); a negative x, a NaN or an infinity falls outside. One sign-bit gather of the lanes
    // above the range or negative, not four lane extractions.
    const ToneIntLanes bits = reinterpret_cast<ToneIntLanes>(x);
    if (Halvern::Dsp::anyLane((bits > 0x4AFFFFFF) | bits))
        return false;
    out = toneSineRead(x);
    return true;
}

// DrumShaper::shapeSymmetric on four values.
[[gnu::always_inline]] inline ToneLanes toneShapeLanes(ToneLanes x, float drive, float inverseDrive, float amount) noexcept {
    const float c = -6.6667f * amount * amount;
    const ToneLanes u = drive * x;
    const ToneLanes magnitude = reinterpret_cast<ToneLanes>(reinterpret_cast<ToneIntLanes>(u) & 0x7fffffff);
    ToneLanes y = ((1.0f + c) * u - c * u * magnitude) * inverseDrive;
#if defined(__SSE__)
    // maxps(-1, y) is (-1 > y ? -1 : y) and minps(1, y) is (1 < y ? 1 : y), NaN included: the
    // selections below in one instruction each.
    __m128 limited;
    std::memcpy(&limited, &y, sizeof limited);
    limited = _mm_min_ps(_mm_set1_ps(1.0f), _mm_max_ps(_mm_set1_ps(-1.0f), limited));
    std::memcpy(&y, &limited, sizeof y);
    return y;
#else
    const ToneLanes low = {-1.0f, -1.0f, -1.0f, -1.0f};
    const ToneLanes high = {1.0f, 1.0f, 1.0f, 1.0f};
    y = y < low ? low : y;
    return high < y ? high : y;
#endif
}

} // namespace

void ToneGenerator::start(float newInvRate, float noteRatio, const ToneBlock& newBlock) noexcept {
    invRate = newInvRate;
    block = newBlock;
    // An onset shorter than one sample would only give one silent first sample: skip it.
    if (block.attackSeconds < invRate)
        block.attackSeconds = 0.0f;
    startDistortion = block.distortion;
    baseIncrement = invRate * noteRatio * block.frequency;
    increment = baseIncrement * block.pitchStart;
    harmonize = 0.0f;
    time = 0.0f;
    spike = block.spikeStart;
    phase[0] = 0.75f;
    for (int k = 1; k < 6; ++k)
        phase[k] = 0.0f;
    std::fill(std::begin(phase) + 6, std::end(phase), 0.0f);
    amplitude[0] = 1.0f;
    float level = block.harmonicLevel;
    for (int k = 1; k < 6; ++k) {
        level *= block.harmonicHigh;
        amplitude[k] = level;
    }
    shaper.init(1.5f, false);
    fm1Phase = fm2Phase = noise = 0.0f;
    const float x = std::min(std::max(noteRatio * block.frequency * block.fm2Ratio, 0.0f), 22000.0f) * invRate;
    noiseCoefficient = ((x * x - x) * 17.7f + 6.28318530717958647692f) * x;
    fm1Amount = 7e-6f / invRate * block.fm1Depth * block.fm1Depth;
    fm2Amount = 7e-6f / invRate * block.fm2Depth * block.fm2Depth;
    firstRatios = block.spectrum == 1 ? kToneInharmonic : kToneNearHarmonic;
    secondRatios = block.spectrum == 1 ? kToneInharmonicSettled : kToneNearHarmonicSettled;
    if (block.fadeSeconds == 0.0f) {
        fade = 1.0f;
        fadeStep = 0.0f;
    } else {
        fade = 0.0f;
        fadeStep = invRate / block.fadeSeconds;
    }
    outputGain = block.level * block.spikeNormaliser;
    const float w = block.width;
    const float spread[6] = {0.0f, 0.02f, -0.02f, 0.02f, -0.03f, 0.01f};
    for (int k = 0; k < 6; ++k)
        detune[k] = 1.0f + spread[k] * w;
    // Lane l of the stereo body plays partial kLanePartial[l] (the detuned set from lane 6); the
    // spare lane 11 has ratio 0, so its phase stays 0.
    constexpr int kLanePartial[11] = {0, 1, 2, 3, 4, 5, 1, 2, 3, 4, 5};
    for (int l = 0; l < 11; ++l) {
        laneFirstRatios[l] = firstRatios[kLanePartial[l]];
        laneSecondRatios[l] = secondRatios[kLanePartial[l]];
        laneDetune[l] = l >= 6 ? detune[kLanePartial[l]] : 1.0f;
    }
    laneFirstRatios[11] = laneSecondRatios[11] = 0.0f;
    laneDetune[11] = 1.0f;

    const bool widthOn = toneOn(block.width);
    const bool harmonicsOn = toneOn(block.harmonicLevel);
    const bool fmOff = !toneOn(block.fm1Depth) && !toneOn(block.fm2Depth);
    const bool distortionOn = toneOn(block.distortion);
    if (widthOn && harmonicsOn)
        variant = fmOff ? 6 : 0;
    else if (widthOn)
        variant = distortionOn ? 1 : 2;
    else if (!harmonicsOn && fmOff)
        variant = 5;
    else if (harmonicsOn && fmOff)
        variant = 4;
    else if (!harmonicsOn)
        variant = 3;
    else
        variant = distortionOn ? 1 : 2;
}

void ToneGenerator::wrapPhases() noexcept {
    // The partials' phases and the detuned set's (entries 0..10; the spare entry stays 0). Left
    // to grow, a phase steps in coarser increments the further it runs: a partial's pitch drifts
    // by cents within seconds and leaves the sine's fast reading after some 830 cycles.
    for (int k = 0; k < 11; ++k) {
        const float shifted = phase[k] + 100.0f;
        phase[k] = shifted - std::floor(shifted);
    }
}

float ToneGenerator::modulation() noexcept {
    noise += (2.0f * random.nextUnipolar() - 1.0f - noise) * noiseCoefficient;
    const float m2 = (1.0f - block.fm2Shape) * drumSine(fm2Phase) + block.fm2Shape * noise;
    fm2Phase += (block.fm2Track ? increment : baseIncrement) * block.fm2Ratio;
    const float toCarrier = block.fm2ToFm1 ? 0.0f : fm2Amount;
    const float toModulator = block.fm2ToFm1 ? fm2Amount : 0.0f;
    const float m = 1.0f +
                    fm1Amount * ((1.0f - block.fm1Shape) * drumSine(fm1Phase) + block.fm1Shape * drumPeak(fm1Phase)) +
                    toCarrier * m2;
    fm1Phase += (1.0f + toModulator * m2) * (block.fm1Track ? increment : baseIncrement) * block.fm1Ratio;
    return m;
}

void ToneGenerator::monoBody(float& left, float& right, int partials, bool shaped, bool fm) noexcept {
    const float m = fm ? modulation() : 1.0f;
    const float amount = block.distortion;
    float sum = 0.0f;
    for (int k = 0; k < partials; ++k) {
        const float s = drumSine(phase[k]);
        sum += (shaped ? shaper.shapeSymmetric(s, amount) : s) * spike * amplitude[k];
        if (k >= 1)
            amplitude[k] *= block.harmonicDecay;
        phase[k] += ratio(k) * increment * m;
    }
    left = right = sum;
}

[[gnu::always_inline]] inline bool ToneGenerator::stereoBodyLanes(float& left, float& right, float m) noexcept {
    using Halvern::Dsp::loadLanes;
    using Halvern::Dsp::storeLanes;
    // Lanes: the fundamental, partials 1..5, their detuned copies 1..5 and one spare.
    const ToneLanes phases[3] = {loadLanes(phase), loadLanes(phase + 4), loadLanes(phase + 8)};
    ToneLanes sines[3];
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v)
        if (!toneSineLanes(phases[v], sines[v]))
            return false;
    const float amount = block.distortion;
    // The right channel's partials take their amplitudes after this sample's decay (as below).
    const ToneLanes plain = loadLanes(amplitude);
    const ToneLanes decayed = loadLanes(amplitude + 1) * block.harmonicDecay; // partials 1..4
    const float decayed5 = amplitude[5] * block.harmonicDecay;
    const ToneLanes amplitudes[3] = {plain, __builtin_shufflevector(loadLanes(amplitude + 2), decayed, 2, 3, 4, 5),
                                     ToneLanes{decayed[2], decayed[3], decayed5, 0.0f}};
    ToneLanes parts[3];
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v)
        parts[v] = toneShapeLanes(sines[v], shaper.drive, shaper.inverseDrive, amount) * spike * amplitudes[v];
    const float fundamental = parts[0][0];
    left = ((((fundamental + parts[0][1]) + parts[0][2]) + parts[0][3]) + parts[1][0]) + parts[1][1];
    right = ((((fundamental + parts[1][2]) + parts[1][3]) + parts[2][0]) + parts[2][1]) + parts[2][2];
    // Each lane's step as the sample-by-sample body takes it: (r × increment) × detune × m for the
    // fundamental (detune 1) and the detuned set, (m × r) × increment for partials 1..5.
#pragma GCC unroll 3
    for (int v = 0; v < 3; ++v) {
        const ToneLanes r = harmonize * loadLanes(laneSecondRatios + 4 * v) +
                            (1.0f - harmonize) * loadLanes(laneFirstRatios + 4 * v);
        const ToneLanes detuned = r * increment * loadLanes(laneDetune + 4 * v) * m;
        const ToneLanes straight = m * r * increment;
        ToneLanes step = detuned;
        if (v == 0)
            step = __builtin_shufflevector(detuned, straight, 0, 5, 6, 7);
        else if (v == 1)
            step = __builtin_shufflevector(straight, detuned, 0, 1, 6, 7);
        storeLanes(phase + 4 * v, phases[v] + step);
    }
    storeLanes(amplitude + 1, decayed);
    amplitude[5] = decayed5;
    return true;
}

// Always inlined into the step: it runs for every sample of the stereo variants.
[[gnu::always_inline]] inline void ToneGenerator::stereoBody(float& left, float& right, bool fm) noexcept {
    const float m = fm ? modulation() : 1.0f;
    if (stereoBodyLanes(left, right, m))
        return;
    stereoBodyScalar(left, right, m);
}

// The stereo body one partial at a time (phases outside the fast reading's range).
[[gnu::always_inline]] inline void ToneGenerator::stereoBodyScalar(float& left, float& right, float m) noexcept {
    const float amount = block.distortion;
    const float fundamental = shaper.shapeSymmetric(drumSine(phase[0]), amount) * spike * amplitude[0];
    phase[0] += ratio(0) * increment * m;
    // The sums stay in locals until the end: stored through the references at every partial
    // (which may point anywhere) they made each partial wait for the one before.
    float sumLeft = fundamental;
    float sumRight = fundamental;
    for (int k = 1; k < 6; ++k) {
        const float r = ratio(k);
        sumLeft += shaper.shapeSymmetric(drumSine(phase[k]), amount) * spike * amplitude[k];
        amplitude[k] *= block.harmonicDecay;
        sumRight += shaper.shapeSymmetric(drumSine(phase[5 + k]), amount) * spike * amplitude[k];
        phase[k] += m * r * increment;
        phase[5 + k] += r * increment * detune[k] * m;
    }
    left = sumLeft;
    right = sumRight;
}

[[gnu::always_inline]] inline void ToneGenerator::onset(float& left, float& right) noexcept {
    const float q = 1.0f - time / block.attackSeconds;
    left = right = (1.0f - q * q) * spike;
}

[[gnu::always_inline]] inline void ToneGenerator::glide() noexcept {
    if (variant != 5)
        harmonize += (1.0f - harmonize) * block.harmonizeSpeed;
    if (variant <= 3 || variant == 6) {
        fm1Amount *= block.fm1Decay;
        fm2Amount *= block.fm2Decay;
    }
    spike += (1.0f - spike) * block.spikeDecay;
    increment += (baseIncrement - increment) * block.pitchDecay;
    block.distortion *= block.distortionDecay;
}

[[gnu::always_inline]] inline void ToneGenerator::finishSample(float& left, float& right) noexcept {
    time += invRate;
    fade += fadeStep;
    if (fade >= 1.0f) {
        fade = 1.0f;
        fadeStep = 0.0f;
    }
    left *= fade * outputGain;
    right *= fade * outputGain;
}

[[gnu::always_inline]] inline void ToneGenerator::step(float& left, float& right) noexcept {
    if (time < block.attackSeconds) {
        onset(left, right);
    } else {
        switch (variant) {
        case 0: stereoBody(left, right, true); break;
        case 1: monoBody(left, right, 6, true, true); break;
        case 2: monoBody(left, right, 6, false, true); break;
        case 3: monoBody(left, right, 1, true, true); break;
        case 4: monoBody(left, right, 6, true, false); break;
        case 6: stereoBody(left, right, false); break;
        default: monoBody(left, right, 1, true, false); break;
        }
        glide();
    }
    finishSample(left, right);
}

void ToneGenerator::process(float& left, float& right) noexcept {
    step(left, right);
}

void ToneGenerator::render(float* left, float* right, int frames) noexcept {
    if ((variant == 0 || variant == 6) && drumWideLanesAvailable()) {
        renderWide(left, right, frames);
        return;
    }
    // Through buffers of the function's own (which no member can share), so that the state may
    // stay in registers from sample to sample.
    constexpr int kPart = 64;
    float l[kPart];
    float r[kPart];
    for (int start = 0; start < frames; start += kPart) {
        const int n = std::min(kPart, frames - start);
        for (int i = 0; i < n; ++i)
            step(l[i], r[i]);
        std::memcpy(left + start, l, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(right + start, r, sizeof(float) * static_cast<size_t>(n));
    }
}

#if defined(__x86_64__) || defined(__i386__)

namespace {

// Every helper taking or giving eight lanes is an AVX function, always inlined into the wide
// render: eight-lane vectors never cross into plain code by value.
#define ZORV_TONE_AVX [[gnu::always_inline]] __attribute__((target("avx"))) inline

typedef float ToneWide __attribute__((vector_size(32)));
typedef int32_t ToneWideInt __attribute__((vector_size(32)));

ZORV_TONE_AVX ToneWide toneWideLoad(const float* from) noexcept {
    ToneWide v;
    std::memcpy(&v, from, sizeof v);
    return v;
}

// toneSineLanes on eight indices already known to lie in range.
ZORV_TONE_AVX ToneWide toneWideSine(ToneWide x) noexcept {
    const ToneWideInt n = __builtin_convertvector(x, ToneWideInt);
    const ToneWide whole = __builtin_convertvector(n, ToneWide);
    const ToneWide f = x - whole;
    const ToneWide cycles = __builtin_convertvector(__builtin_convertvector(whole * 0.0001f, ToneWideInt), ToneWide);
    const ToneWideInt index = __builtin_convertvector(whole - cycles * static_cast<float>(kDrumSineEntries), ToneWideInt);
    int32_t at[8];
    std::memcpy(at, &index, sizeof at);
    const float* table = detail::drumSineValues;
    ToneLanes a0, b0, a1, b1;
    Halvern::Dsp::loadPairsLanes(table + at[0], table + at[1], table + at[2], table + at[3], a0, b0);
    Halvern::Dsp::loadPairsLanes(table + at[4], table + at[5], table + at[6], table + at[7], a1, b1);
    const ToneWide a = __builtin_shufflevector(a0, a1, 0, 1, 2, 3, 4, 5, 6, 7);
    const ToneWide b = __builtin_shufflevector(b0, b1, 0, 1, 2, 3, 4, 5, 6, 7);
    return a * (1.0f - f) + b * f;
}

// Lanes whose index lies outside 0..2^23 (toneSineLanes's test, as float comparisons: an index
// is never −0), as a sign-bit mask.
ZORV_TONE_AVX int toneWideOutside(ToneWide x) noexcept {
    const __m256 v = reinterpret_cast<__m256>(x);
    const __m256 inside = _mm256_and_ps(_mm256_cmp_ps(v, _mm256_setzero_ps(), _CMP_GE_OQ),
                                        _mm256_cmp_ps(v, _mm256_set1_ps(8388608.0f), _CMP_LT_OQ));
    return _mm256_movemask_ps(inside) ^ 0xff;
}

// toneShapeLanes on eight values.
ZORV_TONE_AVX ToneWide toneWideShape(ToneWide x, float drive, float inverseDrive, float amount) noexcept {
    const float c = -6.6667f * amount * amount;
    const ToneWide u = drive * x;
    const ToneWide magnitude =
        reinterpret_cast<ToneWide>(_mm256_andnot_ps(_mm256_set1_ps(-0.0f), reinterpret_cast<__m256>(u)));
    const ToneWide y = ((1.0f + c) * u - c * u * magnitude) * inverseDrive;
    return reinterpret_cast<ToneWide>(
        _mm256_min_ps(_mm256_set1_ps(1.0f), _mm256_max_ps(_mm256_set1_ps(-1.0f), reinterpret_cast<__m256>(y))));
}

} // namespace

// stereoBodyLanes with lanes 0..7 in one vector and 8..11 in another: each lane's operations
// those of its four-lane reading.
[[gnu::always_inline]] __attribute__((target("avx"))) inline bool
ToneGenerator::stereoBodyWideLanes(float& left, float& right, float m) noexcept {
    using Halvern::Dsp::loadLanes;
    using Halvern::Dsp::storeLanes;
    const ToneWide phases = toneWideLoad(phase);
    const ToneLanes rest = loadLanes(phase + 8);
    const ToneWide x = (phases + 10.0f) * static_cast<float>(kDrumSineEntries);
    const ToneLanes xRest = (rest + 10.0f) * static_cast<float>(kDrumSineEntries);
    const ToneIntLanes restBits = reinterpret_cast<ToneIntLanes>(xRest);
    if (toneWideOutside(x) != 0 || Halvern::Dsp::anyLane((restBits > 0x4AFFFFFF) | restBits))
        return false;
    const ToneLanes restSine = toneSineRead(xRest);
    const ToneWide sines = toneWideSine(x);
    const float amount = block.distortion;
    const ToneLanes plain = loadLanes(amplitude);
    const ToneLanes decayed = loadLanes(amplitude + 1) * block.harmonicDecay; // partials 1..4
    const float decayed5 = amplitude[5] * block.harmonicDecay;
    const ToneLanes upper = __builtin_shufflevector(loadLanes(amplitude + 2), decayed, 2, 3, 4, 5);
    const ToneWide amplitudes = __builtin_shufflevector(plain, upper, 0, 1, 2, 3, 4, 5, 6, 7);
    const ToneLanes restAmplitudes = ToneLanes{decayed[2], decayed[3], decayed5, 0.0f};
    const ToneWide parts = toneWideShape(sines, shaper.drive, shaper.inverseDrive, amount) * spike * amplitudes;
    const ToneLanes restParts =
        toneShapeLanes(restSine, shaper.drive, shaper.inverseDrive, amount) * spike * restAmplitudes;
    const float fundamental = parts[0];
    left = ((((fundamental + parts[1]) + parts[2]) + parts[3]) + parts[4]) + parts[5];
    right = ((((fundamental + parts[6]) + parts[7]) + restParts[0]) + restParts[1]) + restParts[2];
    const ToneWide r = harmonize * toneWideLoad(laneSecondRatios) + (1.0f - harmonize) * toneWideLoad(laneFirstRatios);
    const ToneWide detuned = r * increment * toneWideLoad(laneDetune) * m;
    const ToneWide straight = m * r * increment;
    const ToneWide stepped = phases + __builtin_shufflevector(detuned, straight, 0, 9, 10, 11, 12, 13, 6, 7);
    std::memcpy(phase, &stepped, sizeof stepped);
    const ToneLanes rRest =
        harmonize * loadLanes(laneSecondRatios + 8) + (1.0f - harmonize) * loadLanes(laneFirstRatios + 8);
    storeLanes(phase + 8, rest + rRest * increment * loadLanes(laneDetune + 8) * m);
    storeLanes(amplitude + 1, decayed);
    amplitude[5] = decayed5;
    return true;
}

[[gnu::always_inline]] __attribute__((target("avx"))) inline void ToneGenerator::stepWide(float& left,
                                                                                          float& right) noexcept {
    if (time < block.attackSeconds) {
        onset(left, right);
    } else {
        const float m = variant == 0 ? modulation() : 1.0f;
        if (!stereoBodyWideLanes(left, right, m))
            stereoBodyScalar(left, right, m);
        glide();
    }
    finishSample(left, right);
}

__attribute__((target("avx"))) void ToneGenerator::renderWide(float* left, float* right, int frames) noexcept {
    constexpr int kPart = 64;
    float l[kPart];
    float r[kPart];
    for (int start = 0; start < frames; start += kPart) {
        const int n = std::min(kPart, frames - start);
        for (int i = 0; i < n; ++i)
            stepWide(l[i], r[i]);
        std::memcpy(left + start, l, sizeof(float) * static_cast<size_t>(n));
        std::memcpy(right + start, r, sizeof(float) * static_cast<size_t>(n));
    }
}

#else

void ToneGenerator::renderWide(float* left, float* right, int frames) noexcept {
    for (int i = 0; i < frames; ++i)
        step(left[i], right[i]);
}

#endif

bool ToneGenerator::partialsSilent() const noexcept {
    for (int k = 1; k < 6; ++k)
        if (amplitude[k] > 0.0001f)
            return false;
    return true;
}

void ToneGenerator::update() noexcept {
    const bool silent = partialsSilent();
    const bool fmGone = fm1Amount < 1e-5f && fm2Amount < 1e-5f;
    if (variant == 0 || variant == 1 || variant == 2 || variant == 4 || variant == 6) {
        if (silent)
            variant = fmGone ? 5 : 3;
        else if (variant == 0 && fmGone)
            variant = 6;
        else if (variant == 1 && block.distortion < 1e-5f)
            variant = 2;
    } else if (variant == 3 && fmGone) {
        variant = 5;
    }
    if (fm1Amount < 1e-8f)
        block.fm1Decay = 0.0f;
    if (fm2Amount < 1e-8f)
        block.fm2Decay = 0.0f;
    if (block.distortion < 1e-8f)
        block.distortionDecay = 0.0f;
    if (silent)
        block.harmonicDecay = 0.0f;
}

float ToneGenerator::cost() const noexcept {
    const bool widthOn = toneOn(block.width);
    const bool harmonicsOn = toneOn(block.harmonicLevel);
    const bool m1On = toneOn(block.fm1Depth);
    const bool m2On = toneOn(block.fm2Depth);
    float value = 0.0f;
    if (widthOn) {
        value = !m1On && !m2On ? 58.333332f : 66.666664f;
    } else {
        value = harmonicsOn ? 58.333332f : 50.0f;
        if (!m1On && !m2On)
            value = harmonicsOn ? 41.666668f : 33.333332f;
    }
    if (value == 58.333332f && !toneOn(startDistortion))
        value = 50.0f;
    return value;
}

} // namespace Vantor::Q6Z::Drum
