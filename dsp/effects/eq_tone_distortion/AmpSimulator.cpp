/*
 * Runs a stereo signal through an amplifier chain: two biased preamp stages, a power stage, a tone
 * stack, and a cabinet built from filters and two comb delays. setParameter turns parameter values
 * into coefficients and targets; process glides the gains in ramps towards their targets, while
 * filter coefficients and comb delays act at once. prepare has to come first, since it sizes the
 * comb ring and derives the rate-dependent values again. Left and right travel as lanes of one
 * value, so they share coefficients and ring positions.
 */
#include "dsp/effects/eq_tone_distortion/AmpSimulator.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeFloat kAmpDriveType("%.1f", nullptr, 0, 0, true, 0.0f, 11.0f);
const xrParameterTypePercent kAmpPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kAmpGainType("%.1f", "dB", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeExp kAmpMidFreqType("Hz", nullptr, 250.0f, 4000.0f);

// A local static, so it exists by the time the parameter table takes its address. The names stand
// in the order of the rows of kAmpCabinets, because the chosen index picks the row.
const xrParameterTypeString& ampCabinetType() {
    static const xrParameterTypeString type(
        "D.I.|Brit|1x8\"|1x12\"|2x10\"|2x12\"|4x10\"|4x12\"|1x15\" Bass|4x10\" Bass|Radio", -1);
    return type;
}

const xrParameterTypeString& ampModeType() {
    static const xrParameterTypeString type("Mono|Stereo", -1);
    return type;
}

// Row order is the parameter index. The twelve rows from LowF to Trim have to follow the column
// order of kAmpCabinets, as choosing a model writes them in one run.
const xrParameterEntry* ampSimulatorTable() {
    static const xrParameterEntry rows[AmpSimulator::kNumValues] = {
        {"Drive", "Drive", &kAmpDriveType, nullptr, 0, 0, 0.0f, 0},
        {"SoftClip", "Soft Clip", &kAmpPercent, nullptr, 0, 0, 0.0f, 0},
        {"TopBoost", "Top Boost", &kAmpPercent, nullptr, 0, 0, 0.0f, 0},
        {"Bias", "Bias", &kAmpPercent, "Adjust dc bias for asymmetric clipping", 0, 0, 0.0f, 0},
        {"Bass", "Bass", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"Mid", "Mid", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"MidFreq", "Mid Freq", &kAmpMidFreqType, nullptr, 0, 0, 0.5f, 0},
        {"Treble", "Treble", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"CabModel", "Cab Model", &ampCabinetType(), nullptr, 0, 0, 0.1f, 0},
        {"Stereo", "Mode", &ampModeType(), nullptr, 0, 0, 1.0f, 0},
        {"LowF", "Low Freq", &kAmpPercent, nullptr, 0, 0, 0.25f, 0},
        {"LowQ", "Low Q", &kAmpPercent, nullptr, 0, 0, 0.5f, 0},
        {"MidF", "Mid Freq", &kAmpPercent, nullptr, 0, 0, 0.5f, 0},
        {"MidQ", "Mid Q", &kAmpPercent, nullptr, 0, 0, 0.5f, 0},
        {"MidG", "Mid Gain", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"MidShelf", "Mid Shelf", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"Comb1", "Comb 1", &kAmpPercent, nullptr, 0, 0, 1.0f, 0},
        {"Comb2", "Comb 2", &kAmpPercent, nullptr, 0, 0, 1.0f, 0},
        {"CombMix", "Comb Mix", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
        {"HighF", "High Freq", &kAmpPercent, nullptr, 0, 0, 0.5f, 0},
        {"HighQ", "High Q", &kAmpPercent, nullptr, 0, 0, 0.5f, 0},
        {"Trim", "Trim", &kAmpGainType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// LowF, LowQ, MidF, MidQ, MidG, MidShelf, Comb1, Comb2, CombMix, HighF, HighQ, Trim.
constexpr float kAmpCabinets[AmpSimulator::kNumModels][12] = {
    {0.0f, 0.5f, 1.0f, 0.0f, 0.477f, 0.758f, 1.0f, 1.0f, 0.5f, 0.697f, 0.636f, 0.386f},
    {0.152f, 0.47f, 0.455f, 0.106f, 0.492f, 0.515f, 0.303f, 0.886f, 0.621f, 0.394f, 0.4f, 0.5f},
    {0.235f, 0.886f, 0.318f, 0.409f, 0.0f, 0.477f, 0.735f, 0.705f, 0.697f, 0.477f, 0.697f, 0.55f},
    {0.212f, 0.818f, 0.477f, 0.348f, 0.076f, 0.53f, 0.614f, 0.258f, 0.333f, 0.402f, 0.652f, 0.5f},
    {0.242f, 0.886f, 0.591f, 0.894f, 0.439f, 0.5f, 0.848f, 0.818f, 0.833f, 0.5f, 0.303f, 0.5f},
    {0.205f, 0.689f, 0.455f, 0.0f, 0.379f, 0.561f, 0.697f, 0.598f, 0.697f, 0.5f, 0.303f, 0.5f},
    {0.167f, 0.886f, 0.227f, 0.545f, 0.515f, 0.47f, 0.629f, 0.826f, 0.379f, 0.5f, 0.879f, 0.5f},
    {0.333f, 0.886f, 0.477f, 0.455f, 0.371f, 0.515f, 0.735f, 0.75f, 0.735f, 0.402f, 0.78f, 0.5f},
    {0.212f, 0.6f, 0.045f, 0.523f, 0.53f, 0.386f, 0.659f, 0.326f, 0.53f, 0.417f, 0.182f, 1.0f},
    {0.288f, 0.386f, 0.045f, 0.523f, 0.53f, 0.386f, 0.644f, 0.242f, 0.545f, 0.0f, 0.0f, 1.0f},
    {0.947f, 0.545f, 0.318f, 0.409f, 0.485f, 0.477f, 0.682f, 0.652f, 0.402f, 0.5f, 0.553f, 0.5f},
};

using AmpLanes = Halvern::Dsp::FloatLanes;

AmpLanes ampClamp(AmpLanes v, float low, float high) noexcept {
    for (int i = 0; i < 4; ++i)
        v[i] = std::clamp(v[i], low, high);
    return v;
}

// high = x − low − q·band; band += f·high; low += f·band. Answers high.
AmpLanes ampSection(AmpLanes& band, AmpLanes& low, AmpLanes x, float f, float q) noexcept {
    const AmpLanes high = x - low - q * band;
    // low takes the band value just updated, so swapping these two lines would change the
    // response. Callers read band and low from the state for the other two outputs.
    band += f * high;
    low += f * band;
    return high;
}

} // namespace

AmpSimulator::AmpSimulator(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(ampSimulatorTable(), kNumEntries, kNumValues);
}

AmpSimulator::~AmpSimulator() = default;

// An index outside the table gets the nearest row, so the twelve values behind the pointer can be
// read for any argument.
const float* AmpSimulator::cabinetModel(int model) noexcept {
    return kAmpCabinets[std::clamp(model, 0, kNumModels - 1)];
}

// Solves f² = c·(2 − q·f) for the positive f, the coefficient ampSection takes. 1 kHz at 48 kHz
// with q = 1 gives c ≈ 0.00856 and f ≈ 0.127, near 2π·hz/rate, as expected for low corners.
float AmpSimulator::tunedCoefficient(float hz, float q) const noexcept {
    // The corner stays below half the rate: past it a 20 kHz high band at 22.05 kHz would fold
    // back to a 2 kHz one.
    const float c = 1.0f - std::cos(6.2831855f * std::min(hz / rate(), 0.49f));
    const float h = 0.5f * c * q;
    return std::sqrt(h * h + 2.0f * c) - h;
}

// Soft clip moves the drive from the power stage to the preamp. At full drive, soft 0 gives l = 0
// and m = 1: preamp gain 0.25, power gain 8.5. Soft 1 gives l = 1 and m = 0.5: preamp gain 16.25,
// power gain 2.5, and the preamp corner falls from 22 kHz to 4 kHz.
void AmpSimulator::applyDriveAndSoftClip() noexcept {
    const float drive = values[kDrive];
    const float soft = values[kSoftClip];
    const float l = (2.0f * soft - soft * soft) * drive;
    ramps.target[kG] = 16.0f * l * l + 0.25f;
    // The preamp low-pass's corner (up to 22 kHz) stays below half the rate: past about 0.75 of
    // it the coefficient passes 2 and the stage rings up (at 22.05 kHz the output ran to NaN).
    ramps.target[kA] = onePoleCoefficient(std::min((18000.0f * (1.0f - l) * (1.0f - l) + 4000.0f) / rate(), 0.5f));
    const float m = (1.0f - 0.5f * soft) * drive;
    // Near m = 0 the cubic term almost vanishes and the power stage is practically linear, so the
    // wide ceiling keeps the clamp from clipping it. The ceiling switches without a ramp.
    ceiling = m > 0.01f ? 2.0f : 10000.0f;
    ramps.target[kK] = 0.083333f * m;
    ramps.target[kP] = 8.0f * m * m + 0.5f;
}

// Delays in frames: the first is up to 10 ms, the second a share of the first. At 48 kHz with both
// combs at 0.5, t1 = 120 and t2 = 60. Neither falls below one frame.
void AmpSimulator::applyComb() noexcept {
    const float inverse = 1.0f - values[kComb1];
    const float t1 = rate() * 0.01f * inverse * inverse;
    delay1 = t1 > 1.5f ? static_cast<int>(t1 + 0.5f) : 1;
    const float t2 = t1 - values[kComb2] * t1;
    delay2 = t2 > 1.5f ? static_cast<int>(t2 + 0.5f) : 1;
}

void AmpSimulator::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    // Goes before the switch, because several cases combine the new value with others read from
    // values.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kDrive:
    case kSoftClip:
        applyDriveAndSoftClip();
        break;
    case kTopBoost:
        ramps.target[kT] = 8.0f * x * x;
        break;
    case kBias:
        biasTarget = 0.9f * x + 0.1f;
        break;
    case kBass: {
        float corner;
        // Above the middle, low-passed signal is added, up to 3 times at x = 1. At or below it,
        // the low-pass is subtracted whole, which makes a high-pass whose corner rises from 20 Hz
        // at 0.5 to 270 Hz at 0.
        if (x > 0.5f) {
            bassGain = 4.0f * x * x - 1.0f;
            corner = 150.0f;
        } else {
            bassGain = -1.0f;
            corner = 1000.0f * (0.5f - x) * (0.5f - x) + 20.0f;
        }
        bassCoefficient = onePoleCoefficient(corner / rate());
        break;
    }
    case kMid:
        midGain = 4.0f * x * x - 1.0f;
        break;
    case kMidFreq:
        midCoefficient = tunedCoefficient(kAmpMidFreqType.normalisedToPlain(x), 1.0f);
        break;
    case kTreble:
        trebleCoefficient = tunedCoefficient(5000.0f * x * x + 2000.0f, 1.0f);
        break;
    case kOutput:
    case kTrim:
        // 2.7726 is ln 16, so Output spans a factor of 0.25 to 4, the ±12 dB of its type. Trim
        // multiplies linearly, and 0 mutes.
        ramps.target[kV] = std::exp(2.7726f * (values[kOutput] - 0.5f)) * 0.087f * values[kTrim];
        break;
    case kCabModel: {
        const float* model = cabinetModel(ampCabinetType().normalisedToIndex(x));
        // Re-enters this method for each cabinet value, so the coefficients, comb delays and
        // output level are derived by the same cases as a direct change.
        for (int i = 0; i < 12; ++i)
            setParameter(kLowF + i, model[i]);
        // The new cabinet's filters act at once, so its level jumps with them instead of gliding
        // from the old model's trim.
        ramps.current[kV] = ramps.target[kV];
        break;
    }
    case kStereo:
        stereo = ampModeType().normalisedToIndex(x) != 0;
        break;
    case kLowF:
        lowCoefficient = onePoleCoefficient((1000.0f * x * x + 20.0f) / rate());
        break;
    case kLowQ:
        // Damping runs from 2 down to 0.2; less damping means a sharper resonance.
        lowDamping = 2.0f - 1.8f * x;
        break;
    case kCabMidF:
        cabMidCoefficient = onePoleCoefficient((6000.0f * x * x + 100.0f) / rate());
        break;
    case kCabMidQ:
        cabMidDamping = 2.0f - 1.8f * x;
        break;
    case kCabMidG:
        // Zero at x = 0.5, −2 at 0 and 6 at 1, so the middle position leaves the band out of the
        // cabinet sum.
        cabMidGain = 8.0f * x * x - 2.0f;
        break;
    case kMidShelf:
        midShelfGain = 8.0f * x * x - 2.0f;
        break;
    case kComb1:
    case kComb2:
        applyComb();
        break;
    case kCombMix:
        combMix = x - 0.5f;
        break;
    case kHighF:
    case kHighQ: {
        // The damping also enters the tuning formula, so a change to either parameter recomputes
        // both results.
        const float q = 1.0f - 0.8f * values[kHighQ];
        highCoefficient = tunedCoefficient(18000.0f * values[kHighF] * values[kHighF] + 2000.0f, q);
        highDamping = q;
        break;
    }
    default:
        break;
    }
    // Keeps process from skipping a silent block and makes startRamps work out new steps.
    changed = true;
}

bool AmpSimulator::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    state = ChannelState{};
    // The resting points of the two preamp stages at bias 0.1, so silence starts without a thump.
    // Stage 1: u = −0.97014 − 0.1·1.02986 = −1.07313, and u − u³/12 is −0.97014 again. Stage 2
    // rests at u = −0.5, which gives −0.48958.
    state.b1 = Lanes{-0.97014f, -0.97014f, -0.97014f, -0.97014f};
    state.b2 = Lanes{-0.48958f, -0.48958f, -0.48958f, -0.48958f};
    c60 = onePoleCoefficient(60.0f / rate());
    c5500 = onePoleCoefficient(5500.0f / rate());
    write = 0;
    writeMax = std::max(1, static_cast<int>(0.01f * rate()));
    zeroBuffer(ring, static_cast<size_t>(writeMax + 1));
    // Corners and comb delays depend on the rate, so the stored values are applied again after the
    // base class is prepared.
    for (int64_t i = 0; i < kNumValues; ++i)
        setParameter(i, values[i]);
    for (int r = 0; r < kNumRamps; ++r) {
        // Starts at the targets, so the first block does not glide from earlier settings.
        ramps.current[r] = ramps.target[r];
        ramps.step[r] = 0.0f;
    }
    bias = 0.1f;
    // Both preamp stages multiply by g, so 16/g² holds the small-signal level into the power stage
    // steady up to g = 4, where it reaches 1. Beyond that, more gain is heard as level and
    // clipping.
    makeup = ramps.current[kG] > 4.0f ? 1.0f : 16.0f / (ramps.current[kG] * ramps.current[kG]);
    return true;
}

void AmpSimulator::startRamps() noexcept {
    if (!changed) {
        for (float& step : ramps.step)
            step = 0.0f;
        return;
    }
    changed = false;
    for (int r = 0; r < kNumRamps; ++r) {
        // The step is fixed for the block, so n frames cover n·k of the gap, with k the smoothing
        // coefficient. A step below 1e-6 lands on the target; once all ramps have landed, changed
        // stays false.
        float step = (ramps.target[r] - ramps.current[r]) * smoothingCoefficient;
        if (std::fabs(step) < 1e-6f) {
            ramps.current[r] = ramps.target[r];
            step = 0.0f;
        } else {
            changed = true;
        }
        ramps.step[r] = step;
    }
}

void AmpSimulator::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The tail check stands left of && so that it runs on each call, even while a parameter change
    // keeps the block from being skipped.
    if (outputFallsSilent(status, frames, tailCounter, tailLength) && !changed)
        return;
    // A ring not yet sized (no prepare) passes nothing.
    if (ring.empty() || frames <= 0)
        return;
    startRamps();
    const bool ramping = changed;
    const int size = writeMax + 1;
    // A comb delay is read at most wmax frames back: where 0.01 × rate has a fraction of one half
    // or more, Comb at 0 rounds the delay to wmax + 1, which would wrap onto the frame just
    // written (no delay at all) instead of the ring's oldest.
    int read1 = write + std::min(delay1, writeMax);
    int read2 = write + std::min(delay2, writeMax);
    // Both write and the delay are at most writeMax, so one subtraction is enough to wrap.
    if (read1 >= size)
        read1 -= size;
    if (read2 >= size)
        read2 -= size;
    const float k = smoothingCoefficient;
    float* inL = inputs[0] + offset;
    float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    ChannelState& s = state;
    for (int i = 0; i < frames; ++i) {
        if (ramping) {
            for (int r = 0; r < kNumRamps; ++r)
                ramps.current[r] += ramps.step[r];
            const float g = ramps.current[kG];
            makeup = g > 4.0f ? 1.0f : 16.0f / (g * g);
        }
        const float g = ramps.current[kG];
        const float a = ramps.current[kA];
        // Bias shifts the first stage's resting point, so it glides at a tenth of the ramp rate,
        // and does so even when the ramps are at rest.
        bias += (biasTarget - bias) * 0.1f * k;
        const float left = inL[i];
        const Lanes x = Halvern::Dsp::stereoLanes(left, stereo ? inR[i] : left);

        // Preamp stage 1.
        Lanes u = ampClamp(2.0f * g * x + s.b1 - bias * (s.b1 + 2.0f), -2.0f, 2.0f);
        // The slope of u − u³/12 reaches zero at ±2, exactly where the clamp sets in, so clipping
        // has no corner. Subtracting b1, a 60 Hz average of the shaped signal, removes the offset
        // that the bias creates.
        Lanes y = u - (0.083333f * u * u * u + s.b1);
        s.b1 += c60 * y;
        s.s1 += (y - s.s1) * a;
        // Presence band between the stages.
        ampSection(s.presence.band, s.presence.low, s.s1, c5500, 1.0f);
        const Lanes p = s.presence.band;
        // Preamp stage 2.
        u = ampClamp((ramps.current[kT] * p + s.s1) * g - 0.5f, -2.0f, 2.0f);
        y = u - (0.083333f * u * u * u + s.b2);
        s.b2 += c60 * y;
        s.s2 += (y - s.s2) * a;
        // Power stage.
        Lanes z = ampClamp(ramps.current[kP] * makeup * s.s2, -ceiling, ceiling);
        // At m = 1 the factor is 1/12 and the curve flattens right at the ceiling of 2; smaller m
        // bends it less.
        z = z - ramps.current[kK] * z * z * z;
        s.b3 += (z - s.b3) * c60;
        // The tiny offset lets the bass and mid low-pass states settle near 1e-8 in silence
        // instead of decaying towards zero.
        const Lanes st = z - s.b3 + 1e-8f;
        // Tone stack.
        s.bass += (st - s.bass) * bassCoefficient;
        ampSection(s.mid.band, s.mid.low, st, midCoefficient, 1.0f);
        ampSection(s.treble.band, s.treble.low, st + bassGain * s.bass + midGain * s.mid.band, trebleCoefficient,
                   1.0f);
        const Lanes t = s.treble.low;
        // Cabinet: mid band and the two combs.
        const Lanes h = ampSection(s.cabMid.band, s.cabMid.low, t, cabMidCoefficient, cabMidDamping);
        // The ring fills downwards, so older frames lie at higher indices. All three positions
        // step together, which keeps each comb's distance constant.
        write = write == 0 ? writeMax : write - 1;
        read1 = read1 == 0 ? writeMax : read1 - 1;
        read2 = read2 == 0 ? writeMax : read2 - 1;
        ring[static_cast<size_t>(write)] = h;
        const Lanes cab = t + cabMidGain * s.cabMid.band + midShelfGain * h +
                          combMix * (ring[static_cast<size_t>(read1)] + ring[static_cast<size_t>(read2)]);
        // Cabinet high band on the sum of two neighbours, then the low cut.
        ampSection(s.cabHigh.band, s.cabHigh.low, cab + s.previousCab, highCoefficient, highDamping);
        s.previousCab = cab;
        const Lanes out = ampSection(s.cabLow.band, s.cabLow.low, s.cabHigh.low, lowCoefficient, lowDamping) *
                          ramps.current[kV];
        // The cabinet's sections ring down through the float denormal range once the input
        // falls silent: such values leave as 0, as in the stereo parametric equaliser.
        const float outLeft = std::fabs(out[0]) < 1e-30f ? 0.0f : out[0];
        const float outRight = std::fabs(out[1]) < 1e-30f ? 0.0f : out[1];
        outL[i] = outLeft;
        // After a switch from stereo the second lane may still ring with the right channel, so
        // mono copies the left result.
        outR[i] = stereo ? outRight : outLeft;
    }
}

} // namespace Vantor::Q6Z
