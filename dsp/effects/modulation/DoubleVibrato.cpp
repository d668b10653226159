/*
 * Bends the pitch of a stereo signal by reading each channel's one-second line at a delay that a
 * fast and a slow modulator sweep. process is the full path, with random drift and variation, a
 * cross-modulation signal and a mix; processSample is a reduced path for one sample at a time.
 * Both share the lines, phases, depth and write index, and both write the input before they read,
 * since the shortest delay returns the sample just written. setParameter mostly sets targets that
 * the two paths glide toward, and prepare has to size the lines first.
 */
#include "dsp/effects/modulation/DoubleVibrato.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/BlockGlide.h"
#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/effects/modulation/ModulationWave.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kVibratoPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kVibratoFastRateType("%.2f", "Hz", 0, 0, true, 0.5f, 20.0f);
const xrParameterTypeFloat kVibratoSlowRateType("%.2f", "Hz", 0, 0, true, 0.1f, 4.0f);
const xrParameterTypeStyleMix kVibratoBalanceType("F", "S");

const xrParameterTypeString& vibratoXModType() {
    static const xrParameterTypeString type("Mult|Diff", -1);
    return type;
}

const xrParameterEntry* doubleVibratoTable() {
    static const xrParameterEntry rows[DoubleVibrato::kNumParameters] = {
        {"VibDepth", "Pitch Depth", &kVibratoPercentType, "", 0, 0, 0.0f, 0},
        {"VibVary", "Pitch Vary", &kVibratoPercentType, "", 0, 0, 0.0f, 0},
        {"VibFlutterRate", "Pitch Fast Rate", &kVibratoFastRateType, "", 0, 0, 0.35f, 0},
        {"VibDrift", "Pitch Drift", &kVibratoPercentType, "", 0, 0, 0.3f, 0},
        {"VibStereo", "Pitch Stereo", &kVibratoPercentType, "", 0, 0, 0.0f, 0},
        {"VibWowRate", "Pitch Slow Rate", &kVibratoSlowRateType, "", 0, 0, 0.5f, 0},
        {"VibXMod", "Pitch X-Mod", &kVibratoPercentType, "", 0, 0, 0.0f, 0},
        {"VibXModType", "Pitch X-Mod Type", &vibratoXModType(), "", 0, 0, 0.0f, 0},
        {"VibMix", "Pitch Mix", &kVibratoPercentType, "", 0, 0, 1.0f, 0},
        {"VibWowFluttBal", "Pitch Fast/Slow", &kVibratoBalanceType, "", 0, 0, 0.0f, 0},
        {"VibDepthOffset", "Pitch Depth Offset", &kVibratoPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// Weight of a glide along a triangle: q = countdown / period; the sum over a period is about
// the period, with a soft start and stop.
inline float triangleWeight(int32_t countdown, int32_t period) noexcept {
    // The countdown starts at the period and ends at 1. For a period of 4 the weights are 0, 1, 2,
    // 1, which add up to 4, so a step of distance / period covers the whole distance.
    const float q = static_cast<float>(countdown) / static_cast<float>(period);
    return q < 0.5f ? 4.0f * q : 2.0f - 4.0f * (q - 0.5f);
}

inline float wrapUnit(float p) noexcept { return p > 1.0f ? p - 1.0f : p; }

} // namespace

// The step is a fixed share k of the remaining gap, to be added by the caller once a frame. The
// limit applies to the step, not the gap: with k = 0.001 a gap below 0.001 is closed at once.
void DoubleVibrato::Smoothed::begin(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

DoubleVibrato::DoubleVibrato(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : Q6Effect(parent_, stream_), compressor(parent_, stream_), wave(modulationWaveTable()) {
    mods[kFast].rate = mods[kFast].current = mods[kFast].target = 5.0f;
    mods[kSlow].rate = mods[kSlow].current = mods[kSlow].target = 0.5f;
    setParameterTable(doubleVibratoTable(), kVisibleRows, kNumParameters);
}

DoubleVibrato::~DoubleVibrato() = default;

// Only the id counts; the data is ignored. The flag is read when the fast rate is set, so the new
// range starts with the next setParameter for kFastRate or the next prepare.
bool DoubleVibrato::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kExtendedRateProperty)
        return false;
    extendedRate = true; // there is no way back
    return true;
}

void DoubleVibrato::applyDepth() noexcept {
    // Below a product of 0.05 the dry signal fades in: 0.02 gives a bypass of 0.6, and 0 gives 1,
    // the input alone. Either factor can change, so both parameter cases call this.
    const float b = values[kDepth] * depthOffset;
    depthTarget = std::pow(b, 1.5f);
    bypass.target = b < 0.05f ? 1.0f - 20.0f * b : 0.0f;
}

void DoubleVibrato::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kDepth:
        applyDepth();
        break;
    case kVary:
        varyAmount = 0.8f * x;
        break;
    case kFastRate:
        // Setting target along with rate lets the change start now instead of at the next redraw.
        // At x = 0.5 the plain range gives 10.25 Hz and the extended one 5.2 Hz.
        mods[kFast].rate = mods[kFast].target = extendedRate ? 20.0f * x * x + 0.2f : 0.5f + 19.5f * x;
        break;
    case kDrift:
        mods[kFast].drift = mods[kSlow].drift = 4.0f * x;
        break;
    case kStereo:
        mods[kFast].offsetTarget = mods[kSlow].offsetTarget = 0.5f * x * x;
        break;
    case kSlowRate:
        mods[kSlow].rate = mods[kSlow].target = 0.1f + 3.9f * x;
        break;
    case kXMod:
        // The lower half raises the cross signal under a full vibrato, and the upper half fades
        // the vibrato under a full cross signal: x = 0.25 gives cross 0.25, x = 0.75 gives vibrato
        // 0.25, and at 0.5 both are 1.
        if (x > 0.5f) {
            cross.target = 1.0f;
            vibrato.target = (2.0f - 2.0f * x) * (2.0f - 2.0f * x);
        } else {
            vibrato.target = 1.0f;
            cross.target = 4.0f * x * x;
        }
        break;
    case kXModType:
        differenceMode = x > 0.5f;
        break;
    case kMix:
        mix.target = x;
        break;
    case kBalance:
        balanceTarget = x;
        break;
    case kDepthOffset:
        depthOffset = x;
        applyDepth();
        break;
    default:
        break;
    }
}

// Ends the parameter glides by jumping to their targets, and drops the drift by returning both
// modulators to their set rates. prepare calls it after setting all parameters, because it copies
// what they left in the targets.
void DoubleVibrato::settle() noexcept {
    bypass.current = bypass.target;
    depth = depthTarget;
    depthStep = 0.0f;
    for (Modulator& m : mods) {
        m.current = m.target = m.rate;
        m.offset = m.offsetTarget;
    }
    balance = balanceTarget;
    vibrato.current = vibrato.target;
    cross.current = cross.target;
    mix.current = mix.target;
}

bool DoubleVibrato::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    compressor.prepare(stream_);
    compressor.setParameter(Compressor::kAttack, 0.0f);
    compressor.setParameter(Compressor::kThreshold, 0.7f);
    compressor.setParameter(Compressor::kKnee, 0.5f);
    compressor.setParameter(Compressor::kOutput, 0.6f);
    // A null stream keeps the lines at their size and only silences them. A length of 0 is what
    // both processing paths test before they touch a line.
    if (stream_ != nullptr) {
        if (!(sampleRate >= 1.0f)) {
            // No line at such a rate: calls leave their samples as they came.
            lines[0].clear();
            lines[1].clear();
            length = 0;
        } else {
            length = static_cast<int32_t>(sampleRate); // one second
            for (std::vector<float>& line : lines) {
                zeroBuffer(line, static_cast<size_t>(length));
            }
            // About 20 ms of sweep for one modulator, 959 samples at 48000 Hz; two of them
            // together stay far below the one-second line.
            maxDepth = 0.02f * 0.999f * sampleRate;
        }
    } else {
        for (std::vector<float>& line : lines)
            std::fill(line.begin(), line.end(), 0.0f);
    }
    // The base is the share of a gap that is left after one second, whatever the rate; at 48000 Hz
    // glide closes about 0.001 of the gap a sample.
    rateGlide = sampleRate > 0.0f ? 1.0f - std::pow(1.392206e-21f, inverseSampleRate) : 1.0f;
    highPassCoefficient = onePoleCoefficient(std::min(0.25f, 50.0f * inverseSampleRate));
    highPass[0] = highPass[1] = 0.0f;
    writeIndex = 0;
    mods[kFast].phase = mods[kSlow].phase = 0.0f;
    // A countdown of 1 reaches 0 on the first frame, so new targets are drawn at once.
    mods[kFast].countdown = mods[kSlow].countdown = 1;
    varyCountdown = varyPeriod = depthCountdown = depthPeriod = 1;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    settle();
    vary = 1.0f;
    varyStep = 0.0f;
    return true;
}

// Draws a new drifted rate when the countdown ends. The random value counts in octaves, so 1
// doubles the set rate and -1 halves it. With 4 redraws a cycle, 0.5 Hz holds for half a second;
// slow rates hold for one second at most.
void DoubleVibrato::retarget(Modulator& m, float redrawsPerCycle) noexcept {
    if (--m.countdown > 0)
        return;
    const float r = 0.5f * (fastRandomBipolar() + fastRandomBipolar()) * m.drift;
    m.target = std::exp2(r) * m.rate;
    const float perSecond = redrawsPerCycle * m.target;
    m.countdown = std::max(1, static_cast<int32_t>(perSecond > 1.0f ? sampleRate / perSecond : sampleRate));
}

void DoubleVibrato::glide(float& value, float to) const noexcept {
    value += (to - value) * rateGlide;
    if (std::fabs(to - value) < 1e-6f)
        value = to;
}

// Shares the sweep between the modulators: balance 0 is fast alone, 0.5 gives both the full
// amount, 1 is slow alone. At 12 Hz the factor 6 / 12 halves the sweep. half is half the sweep
// because modulatorDelay multiplies it by 1 plus the wave.
void DoubleVibrato::amounts() noexcept {
    const float r = (vary * depth) * (vary * depth);
    const float fastShare = balance < 0.5f ? r : (2.0f - 2.0f * balance) * r;
    const float slowShare = balance < 0.5f ? 2.0f * balance * r : r;
    // Above 6 Hz the sweep shrinks as the rate rises: the pitch deviation stays bounded.
    for (const Lfo l : {kFast, kSlow}) {
        Modulator& m = mods[l];
        const float amount = maxDepth * (l == kFast ? fastShare : slowShare);
        m.half = 0.5f * amount * (m.current > 6.0f ? 6.0f / m.current : 1.0f);
    }
}

// The delay never drops below 1: with less, read would pair the newest sample with the cell after
// it, which holds the oldest.
float DoubleVibrato::modulatorDelay(float fastPhase, float slowPhase, bool withSlow) const noexcept {
    float d = 1.0f + mods[kFast].half * std::max(0.0f, 1.0f + modulationWave(wave, fastPhase));
    if (withSlow)
        d += mods[kSlow].half * std::max(0.0f, 1.0f + modulationWave(wave, slowPhase));
    return std::max(1.0f, d);
}

// Cell k is the older of the pair and k1 the newer, so the delay heard is d - 1. For d = 3.25 the
// result is a quarter of the sample 3 back and three quarters of the one 2 back.
float DoubleVibrato::read(const std::vector<float>& line, float d) const noexcept {
    auto n = static_cast<int32_t>(d);
    const float f = d - static_cast<float>(n);
    n = std::min(n, length); // a delay beyond the line (only at rates near 1 Hz)
    const int32_t k = (writeIndex + length - n) % length;
    const int32_t k1 = k + 1 == length ? 0 : k + 1;
    return f * line[static_cast<size_t>(k)] + (1.0f - f) * line[static_cast<size_t>(k1)];
}

void DoubleVibrato::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    if (length == 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    if (status != nullptr) {
        if (!continueTail(*status, frames)) {
            *status |= kOutputSilent;
            settle();
            // Zeros go in for the frames that pass, so old sound moves out of reach as it would in
            // a rendered block. The outputs are not written here.
            for (int i = 0; i < frames; ++i) {
                lines[0][static_cast<size_t>(writeIndex)] = lines[1][static_cast<size_t>(writeIndex)] = 0.0f;
                writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
            }
            return;
        }
        *status &= ~kOutputSilent;
    }
    const float k = blockGlideCoefficient(smoothingCoefficient, frames);
    for (Smoothed* s : {&mix, &vibrato, &cross, &bypass})
        s->begin(k);
    Modulator& fast = mods[kFast];
    Modulator& slow = mods[kSlow];
    for (int n = offset; n < offset + frames; ++n) {
        retarget(fast, 1.0f);
        retarget(slow, 4.0f);
        if (--varyCountdown <= 0) {
            // With varyAmount 0.8 and both draws at 0.5 the goal is 1 - 0.396 = 0.604, reached
            // over 0.8 seconds.
            const float goal = 1.0f - 0.99f * varyAmount * fastRandomUnipolar();
            varyCountdown = varyPeriod =
                std::max(1, static_cast<int32_t>((0.8f * fastRandomUnipolar() + 0.4f) * sampleRate));
            varyStep = (goal - vary) / static_cast<float>(varyPeriod);
        }
        if (--depthCountdown <= 0) {
            depthCountdown = depthPeriod = std::max(1, static_cast<int32_t>(0.1f * sampleRate));
            depthStep = (depthTarget - depth) / static_cast<float>(depthPeriod);
        }
        // The inputs are copied first because the outputs may be the same arrays.
        const float in[2] = {inputs[0][n], inputs[1][n]};
        lines[0][static_cast<size_t>(writeIndex)] = in[0];
        lines[1][static_cast<size_t>(writeIndex)] = in[1];
        vary += triangleWeight(varyCountdown, varyPeriod) * varyStep;
        depth += triangleWeight(depthCountdown, depthPeriod) * depthStep;
        for (Modulator* m : {&fast, &slow}) {
            glide(m->current, m->target);
            glide(m->offset, m->offsetTarget);
        }
        glide(balance, balanceTarget);
        amounts();
        fast.phase = wrapUnit(fast.phase + fast.current * inverseSampleRate);
        slow.phase = wrapUnit(slow.phase + slow.current * inverseSampleRate);
        const float phases[2][2] = {{fast.phase, wrapUnit(fast.phase + fast.offset)},
                                    {slow.phase, wrapUnit(slow.phase + slow.offset)}};
        float v[2];
        for (int c = 0; c < 2; ++c) {
            lastDelay[c] = modulatorDelay(phases[kFast][c], phases[kSlow][c], true);
            v[c] = read(lines[c], lastDelay[c]);
        }
        for (Smoothed* s : {&mix, &vibrato, &cross, &bypass})
            s->current += s->step;
        float m[2];
        if (differenceMode) {
            m[0] = v[0] - in[0];
            m[1] = v[1] - in[1];
        } else {
            for (int c = 0; c < 2; ++c) {
                // The product of a signal and its delayed copy carries a slow offset. highPass
                // follows that offset as a low-pass, and subtracting it leaves the faster part,
                // which is then amplified and compressed.
                const float p = in[c] * v[c];
                highPass[c] += highPassCoefficient * (p - highPass[c]);
                m[c] = 12.0f * cross.current * (p - highPass[c]);
            }
            compressor.processStereoSample(m[0], m[1]);
        }
        for (int c = 0; c < 2; ++c)
            outputs[c][n] = in[c] * bypass.current +
                            (1.0f - bypass.current) *
                                (mix.current * (v[c] * vibrato.current + m[c]) + (1.0f - mix.current) * in[c]);
        writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
        std::copy(&phases[0][0], &phases[0][0] + 4, &lastPhase[0][0]);
    }
}

template <bool Wow>
void DoubleVibrato::processSample(float* left, float* right) noexcept {
    if (length == 0)
        return;
    // The step is computed anew for each sample, so the bypass nears its target along a curve,
    // where process moves in a straight line within a block.
    bypass.begin(smoothingCoefficient);
    if (--varyCountdown <= 0) {
        varyCountdown = varyPeriod = std::max(1, static_cast<int32_t>(0.3f * sampleRate));
        depthStep = (depthTarget - depth) / static_cast<float>(varyPeriod);
    }
    depth += triangleWeight(varyCountdown, varyPeriod) * depthStep;
    const float in[2] = {*left, *right};
    lines[0][static_cast<size_t>(writeIndex)] = in[0];
    lines[1][static_cast<size_t>(writeIndex)] = in[1];
    for (Modulator& m : mods)
        glide(m.current, m.rate);
    glide(balance, balanceTarget);
    amounts();
    Modulator& fast = mods[kFast];
    Modulator& slow = mods[kSlow];
    fast.phase = wrapUnit(fast.phase + fast.current * inverseSampleRate);
    if constexpr (Wow)
        slow.phase = wrapUnit(slow.phase + slow.current * inverseSampleRate);
    const float d = modulatorDelay(fast.phase, slow.phase, Wow);
    lastDelay[0] = lastDelay[1] = d;
    bypass.current += bypass.step;
    *left = in[0] * bypass.current + (1.0f - bypass.current) * read(lines[0], d);
    *right = in[1] * bypass.current + (1.0f - bypass.current) * read(lines[1], d);
    writeIndex = writeIndex + 1 == length ? 0 : writeIndex + 1;
}

void DoubleVibrato::processFlutterSample(float* left, float* right) noexcept { processSample<false>(left, right); }

void DoubleVibrato::processWowFlutterSample(float* left, float* right) noexcept { processSample<true>(left, right); }

} // namespace Vantor::Q6Z
