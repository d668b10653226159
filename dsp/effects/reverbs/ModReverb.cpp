/*
 * Puts two grain shifters into a plate reverb, one on the input and one inside the tank.
 * setParameter lets PlateEffect handle a row first and then passes the grain rows to both
 * shifters, so they share their settings but keep separate rings. prepare sizes and clears those
 * rings before the grains are started, and process wraps both shifters in a GrainSection that the
 * tank calls while rendering.
 */
#include "dsp/effects/reverbs/ModReverb.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "dsp/core/base/Q6ParameterTypeInt.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOctavesMix& octavesMixType() {
    static const xrParameterTypeOctavesMix type;
    return type;
}

const xrParameterTypeFloat& grainLengthType() {
    static const xrParameterTypeFloat type("%.2f", "ms", 0, 0, true, 10.0f, 100.0f);
    return type;
}

const xrParameterTypeInt& grainPitchType() {
    static const xrParameterTypeInt type("%+d", "semis", -24, 48, true, 1);
    return type;
}

const xrParameterEntry* modReverbTable() {
    static const auto rows = PlateRows::plateTable<ModReverb::kNumParameters>(
        {
            {"OctaveMix", "Base/Granular Mix", &octavesMixType(), nullptr, 0, 0, 0.25f, 0},
            {"OctaveMode", "Granular Mode", &PlateRows::onceInfiniteType(), nullptr, 0, 0, 0.0f, 0},
            {"OctaveFeedback", "Granular Feedback", &PlateRows::biPercentType(), nullptr, 0, 0, 0.5f, 0},
        },
        {
            {"GrainLength", "Grain Length", &grainLengthType(), nullptr, 0, 0, 0.1111f, 0},
            {"GrainPitch", "Grain Pitch", &grainPitchType(), nullptr, 0, 0, 0.75f, 0},
            {"GrainShape", "Grain Shape", &PlateRows::percentType(), nullptr, 0, 0, 0.28f, 0},
            {"GrainSkew", "Grain Skew", &PlateRows::biPercentType(), nullptr, 0, 0, 0.5f, 0},
        });
    return rows.data();
}

// The grain rows are this class's own (Stored here; setParameter applies them).
constexpr auto kModReverbRoles = PlateRows::plateRoles<ModReverb::kNumParameters>(3);

// 2^(k/12) for k = −24..24.
const std::array<float, 49>& semitoneRatios() {
    // Entry k + 24 holds the ratio for k semitones, so 12 semitones up is entry 36 with the value
    // 2.
    static const std::array<float, 49> table = [] {
        std::array<float, 49> t{};
        for (int k = -24; k <= 24; ++k)
            t[static_cast<size_t>(k + 24)] = static_cast<float>(std::exp2(static_cast<double>(k) / 12.0));
        return t;
    }();
    return table;
}

// G·shift(x) + (1 − G)·x: shifter A on the input always, shifter B in the tank in "Infinite".
struct GrainSection {
    // These are references because the struct is rebuilt for each rendered block, while the rings
    // and grain positions must carry on from one block to the next.
    GrainShifter& a;
    GrainShifter& b;
    float share;
    float feedback;
    bool infiniteMode;
    float once(float u) noexcept { return share * a.process(u, feedback) + (1.0f - share) * u; }
    // Outside the infinite mode the sample passes through unchanged and b is not called at all, so
    // its ring and grains stand still until the mode returns.
    float infinite(float x) noexcept { return infiniteMode ? share * b.process(x, feedback) + (1.0f - share) * x : x; }
};

} // namespace

xrParameterTypeOctavesMix::xrParameterTypeOctavesMix() noexcept
    : xrParameterTypeFloat("%.2f", nullptr, 0, 0, true, 0.0f, 100.0f) {}

xrParameterTypeOctavesMix::~xrParameterTypeOctavesMix() = default;

void xrParameterTypeOctavesMix::valueText(char* buffer, std::size_t size, float x) const {
    // The fraction is cut off, not rounded, and the clamp keeps both numbers within 0 to 100. x =
    // 0.25 prints 075/025, with the unshifted share first.
    const int a = std::clamp(static_cast<int>(x * 100.0f), 0, 100);
    std::snprintf(buffer, size, "%03d/%03d", 100 - a, a);
}

ModReverb::ModReverb(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : PlateEffect(parent_, stream_, modReverbTable(), kModReverbRoles.data(), kNumParameters) {
    // Builds the static table during construction, so a later pitch change in setParameter just
    // reads it.
    semitoneRatios();
}

ModReverb::~ModReverb() = default;

void ModReverb::setParameter(int64_t index, float value) noexcept {
    PlateEffect::setParameter(index, value);
    if (index < kGrainLength || index >= kNumParameters)
        return;
    // Reads back the stored value rather than the argument, which is why the base call has to come
    // first.
    const float x = values[index];
    // Before a sample rate is known, 44100 stands in, so that the grain length in samples is still
    // usable.
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (GrainShifter* s : {&inputShifter, &tankShifter}) {
        switch (index) {
        case kGrainLength: s->setGrainLength(10.0f + 90.0f * x, rate); break;
        case kGrainPitch:
            s->setPitchRatio(semitoneRatios()[static_cast<size_t>(grainPitchType().normalisedToIndex(x) + 24)]);
            break;
        case kGrainShape: s->setGain(x); break;
        default: s->setSkew(x); break;
        }
    }
}

bool ModReverb::prepare(xrStreamInfo* stream_) {
    prepareTank(stream_);
    const int32_t n = shifterFrames();
    inputShifter.resize(n);
    tankShifter.resize(n);
    // resize leaves the samples alone when the size is unchanged, so the old sound has to be
    // cleared separately.
    inputShifter.clear();
    tankShifter.clear();
    reapplyParameters();
    // Comes after the parameters are reapplied, because a grain copies length, pitch, skew and
    // gain at its start and would otherwise play its first pass with old settings.
    inputShifter.restartGrains();
    tankShifter.restartGrains();
    return true;
}

void ModReverb::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (!beginBlock(status, frames))
        return;
    // The settings are read once and hold for the whole block. Subtracting 0.5 centres the
    // feedback: a stored 0.5 means none, and 0 and 1 give -0.5 and +0.5.
    GrainSection section{inputShifter, tankShifter, getParameter(kOctaveMix), getParameter(kOctaveFeedback) - 0.5f,
                         getParameter(kOctaveMode) >= 0.5f};
    const float w = getParameter(kStereoWidth);
    tank.render(inputs[0] + offset, inputs[1] + offset, outputs[0] + offset, outputs[1] + offset, frames,
                blockValues(getParameter(kDecay), 1.0f - w, 0.25f), section);
    endBlock(outputs, frames, offset, status);
}

} // namespace Vantor::Q6Z
