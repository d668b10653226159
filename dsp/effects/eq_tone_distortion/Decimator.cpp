/*
 * Turns parameter rows into ramp targets and rate constants, then runs each block through a direct
 * or a band-limited sample-and-hold loop. process aims the ramps and places the synced LFO phase
 * once per call; the chosen loop advances the ramps every frame and lets controlTick renew the
 * hold period once per interval. Both loops pass captured samples through shape and share the hold
 * counter, the peak and the DC state. prepare has to run before process, because the interval, the
 * coefficients and the ramp positions depend on the sample rate.
 */
#include "dsp/effects/eq_tone_distortion/Decimator.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TempoDivisions.h"
#include "dsp/effects/eq_tone_distortion/DecimatorStepKernel.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kDecimatorBitsType("%.1f", "bit", 0, 0, true, 1.0f, 16.0f);
const xrParameterTypeFloat kDecimatorClipType("%.1f", "dB", 0, 0, true, 0.0f, 40.0f);
const xrParameterTypePercent kDecimatorPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kDecimatorRateType("Hz", nullptr, 500.0f, 50000.0f);
const xrParameterTypeOnOff kDecimatorOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kDecimatorFilterType("Fs", "%.3f", 0.125f, 2.0f);
const xrParameterTypeBiPercent kDecimatorBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterTypeExp kDecimatorEnvType("s", "%.1f", 0.1f, 10.0f);
const xrParameterTypeSquared kDecimatorDcBiasType("%.2f", "lsb", 0, 0, true, 0.001f, 0.5f);

// The position of a name is the index that setParameter stores in wave, so the order has to match
// the Wave enum; a name inserted in the middle would shift the shapes after it.
const xrParameterTypeString& decimatorWaveType() {
    static const xrParameterTypeString type("Sine|Tri|Saw|Square|Morse|S&H|Random", -1);
    return type;
}

const xrParameterEntry* decimatorTable() {
    static const xrParameterEntry rows[Decimator::kNumValues] = {
        {"BitDepth", "Bit Depth", &kDecimatorBitsType, nullptr, 0, 0, 1.0f, 0},
        {"Clip", "Clip", &kDecimatorClipType, nullptr, 0, 0, 0.0f, 0},
        {"Rectify", "Rectify", &kDecimatorPercent, nullptr, 0, 0, 0.0f, 0},
        {"Noise", "Noise Mod", &kDecimatorPercent, nullptr, 0, 0, 0.0f, 0},
        {"SampleRate", "Sample Rate", &kDecimatorRateType, nullptr, 0, 0, 1.0f, 0},
        {"AntiAlias", "Anti-Alias", &kDecimatorOnOff, nullptr, 0, 0, 0.0f, 0},
        {"PreFilter", "Pre", &kDecimatorFilterType, nullptr, 0, 0, 0.5f, 0},
        {"PostFilter", "Post", &kDecimatorFilterType, nullptr, 0, 0, 0.75f, 0},
        {"LfoSync", "LFO Sync", &kDecimatorOnOff, nullptr, 0, 0, 0.0f, 0},
        {"LfoRate", "LFO Rate", &sharedLfoRateType(), nullptr, 0, 0, 0.5f, 0},
        {"LfoWave", "LFO Wave", &decimatorWaveType(), nullptr, 0, 0, 0.0f, 0},
        {"LfoDepth", "LFO Depth", &kDecimatorBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"EnvAttack", "Env Attack", &kDecimatorEnvType, nullptr, 0, 0, 0.33f, 0},
        {"EnvRelease", "Env Release", &kDecimatorEnvType, nullptr, 0, 0, 0.33f, 0},
        {"EnvDepth", "Env Depth", &kDecimatorBiPercent, nullptr, 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kDecimatorPercent, nullptr, 0, 0, 1.0f, 0},
        {"DcBias", "DC Bias", &kDecimatorDcBiasType, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// shape's clip has slope 2 and a ceiling of 2 before makeup, so 0.5 / gain restores unity slope:
// gain 2 gives 0.25 and a ceiling of 0.5. Both branches meet at 0.125 for gain 4; beyond that the
// ceiling stays at 0.25 and more gain only steepens the slope.
float decimatorMakeup(float clipGain) noexcept { return clipGain > 4.0f ? 0.125f : 0.5f / clipGain; }

} // namespace

// Leaves held, dc, ring and slot alone, because the direct path calls this after every block while
// it still relies on held and dc.
void Decimator::Channel::clearAntiAlias() noexcept {
    previousHeld = previousInput = 0.0f;
    preA = preB = post1 = post2 = Section{};
    preAPreviousLow = post1PreviousLow = 0.0f;
}

// The step is a fixed share of the distance at the start of a call and is added once per frame, so
// the glide is linear within a call. A step under 1e-6 snaps to the target, which ends the
// approach and lets process see clip.step as exactly 0.
void Decimator::Ramp::start(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

Decimator::Decimator(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    // Building the kernel table here keeps its sine and cosine work out of the first audio call.
    DecimatorStepKernel::ensureBuilt();
    syncedRateRow = decimatorTable()[kLfoRate];
    syncedRateRow.type = &sharedTempoDivisionType();
    setParameterTable(decimatorTable(), kNumEntries, kNumValues);
}

Decimator::~Decimator() = default;

bool Decimator::isDependentParameter(int64_t index) const noexcept { return index == kLfoRate; }

const xrParameterEntry* Decimator::getParameterInfo(int64_t index) const noexcept {
    // This instance's own copy of row 9 carries the divisions while synced, instead of pointing
    // the row of the table all instances share at them: writing the shared row here raced with
    // every other instance's reader and showed them this instance's choice.
    if (index == kLfoRate && synced.load(std::memory_order_relaxed))
        return &syncedRateRow;
    return Q6Effect::getParameterInfo(index);
}

// The increment counts cycles per control tick, not per sample: 2 Hz at 44100 Hz with an interval
// of 32 gives 2 / 44100 × 32 = 0.00145. It has to be recomputed whenever the rate, the interval,
// the wave, the sync flag or the tempo changes.
void Decimator::applyRate() noexcept {
    const float x = values[kLfoRate];
    cyclesPerBeat = tempoDivisionCyclesPerBeat(sharedTempoDivisionType().normalisedToIndex(x));
    float perSample;
    if (synced.load(std::memory_order_relaxed))
        perSample = cyclesPerBeat * static_cast<float>(stream != nullptr ? stream->beatsPerSample : 0.0);
    else
        perSample = sharedLfoRateType().normalisedToPlain(x) / rate();
    increment = perSample * static_cast<float>(interval) * (wave >= kMorse ? 2.0f : 1.0f);
}

void Decimator::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    if (index == kDcBias)
        values[kDcBias] = x; // an internal value: stored without telling the observer
    else
        Q6Effect::setParameter(index, x);
    switch (index) {
    case kBitDepth:
        // Runs from 1 level at x = 0 to about 2^23 at x = 1; the square spends more of the travel
        // on coarse settings, with x = 0.5 at about 54 levels.
        levels.target = std::exp(15.942f * x * x);
        break;
    case kClip:
        clip.target = std::exp(4.605f * x);
        makeup.target = decimatorMakeup(clip.target);
        break;
    case kRectify:
        // x = 0.5 gives 1/3, where shape cancels negative values and raises positive ones to 4/3
        // (half-wave); x = 1 gives 1, where shape returns 2|q| (full-wave).
        rectify.target = (x * x - x) * 0.66667f + x;
        break;
    case kNoise:
        noise = x * x;
        break;
    case kSampleRate:
        // Natural log of the hold period in samples, so that modulation can be added before the
        // exp in controlTick. At 44100 Hz, x = 0 gives ln 88.2 (500 Hz) and x = 1 gives ln 0.882,
        // which controlTick clamps to a period of 1.
        logRatio = -4.60517f * x - std::log(500.0f / rate());
        break;
    case kAntiAlias:
        antiAlias = x >= 0.5f;
        break;
    case kPreFilter:
        // Spans 0.8 .. 12.8 with 3.2 at the centre, a factor of 4 each way. The anti-alias loop
        // divides it by the period, so the filter follows the held rate.
        preFactor = std::exp(2.7726f * (x - 0.5f)) * 3.2f;
        break;
    case kPostFilter:
        postFactor = std::exp(2.7726f * (x - 0.5f)) * 3.2f;
        break;
    case kLfoSync:
        synced.store(kDecimatorOnOff.normalisedToIndex(x) != 0, std::memory_order_relaxed);
        // The flag is stored first because this call recomputes the increment from it. The
        // observer is then told about row 9, whose type getParameterInfo now answers differently.
        setParameter(kLfoRate, values[kLfoRate]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kLfoRate, nullptr, 0, 0.0f);
        break;
    case kLfoRate:
        applyRate();
        break;
    case kLfoWave:
        wave = std::clamp(decimatorWaveType().normalisedToIndex(x), 0, static_cast<int>(kRandom));
        // The increment is doubled from Morse upwards, so a change of wave has to recompute it.
        setParameter(kLfoRate, values[kLfoRate]);
        break;
    case kLfoDepth: {
        // Cubing keeps the sign and gives fine control near the centre: x = 0.75 gives 0.576, a
        // period change of up to 1.78 times, while the ends give a factor of 100.
        const float d = 2.0f * x - 1.0f;
        lfoDepth = 4.60517f * d * d * d;
        break;
    }
    case kEnvAttack:
        // Share of the distance covered per control tick, not per sample. At 44100 Hz, x = 0 gives
        // about 0.39 and x = 1 about 0.00006, so larger values are slower.
        attack = 1.0f - std::exp(-std::exp(10.0f - 9.0f * x) / rate());
        break;
    case kEnvRelease:
        release = 1.0f - std::exp(-std::exp(10.0f - 9.0f * x) / rate());
        break;
    case kEnvDepth:
        // A signed square, 0 at the centre and ±9.21 at the ends, where an envelope of 1 scales
        // the period by 10000 before the clamp.
        envDepth = 36.84136f * (x - 0.5f) * std::fabs(x - 0.5f);
        break;
    case kMix:
        mix.target = x;
        break;
    case kDcBias:
        // The added 100 keeps the argument of trunc in shape positive for values above about -100
        // steps, so that trunc acts as floor there and the steps are even across zero.
        offsetB = kDecimatorDcBiasType.normalisedToPlain(x) + 100.0f;
        break;
    default:
        break;
    }
}

void Decimator::update(int, double) noexcept {
    // Any update may follow a tempo change; only the synced rate depends on it.
    if (synced.load(std::memory_order_relaxed))
        applyRate();
}

bool Decimator::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Has to be set before the parameter loop below, since applyRate multiplies by it. At 44100 Hz
    // it is 32 frames.
    interval = std::max(1, static_cast<int32_t>(0.00073f * rate()));
    // A countdown of 1 makes the first frame run controlTick, and a hold counter of 0.5 makes it
    // capture a sample at once.
    countdown = 1;
    holdCounter = 0.5f;
    maxPeriod = rate() / 440.0f;
    peak = envelope = 0.0f;
    dcCoefficient = 100.0f / rate();
    for (Channel& c : channels) {
        c.clearAntiAlias();
        c.held = 0.0f;
        c.dc = 0.0f;
        c.ring.fill(0.0f);
        c.slot = 0;
    }
    // Setting every row again rebuilds the values that depend on the sample rate; the snaps that
    // follow stop the ramps from gliding in from their old positions.
    for (int64_t i = 0; i < kNumValues; ++i)
        setParameter(i, values[i]);
    mix.snap();
    clip.snap();
    rectify.snap();
    levels.snap();
    // Needs clip.current, so it comes after the clip ramp has snapped.
    makeup.target = makeup.current = decimatorMakeup(clip.current);
    period = std::max(1.0f, logRatio);
    return true;
}

// Advances one control tick and returns a value in 0 .. 1 for the current shape. A new random
// value is drawn only when the phase passes 1, whatever the wave, so switching to a random wave
// finds a value ready.
float Decimator::lfoTick() noexcept {
    phase += increment;
    if (phase > 1.0f) {
        phase -= 1.0f;
        const float draw = fastRandomUnipolar();
        randomDelta = randomValue - draw;
        randomValue = draw;
    }
    switch (wave) {
    case kSine:
        // Two parabolas stand in for a sine: 0.5 at phase 0, 1 at 0.25, 0.5 at 0.5 and 0 at 0.75.
        return phase < 0.5f ? 1.0f - 8.0f * (phase - 0.25f) * (phase - 0.25f) : 8.0f * (phase - 0.75f) * (phase - 0.75f);
    case kTri:
        return phase < 0.5f ? 2.0f * phase : 2.0f - 2.0f * phase;
    case kSaw:
        return phase;
    case kSquare:
        return phase < 0.5f ? 1.0f : 0.0f;
    case kMorse:
        return randomValue > 0.5f ? 1.0f : 0.0f;
    case kSampleAndHold:
        return randomValue;
    default:
        // randomDelta is the old value less the new one, so this starts a cycle at the old value
        // and reaches the new one as the phase nears 1.
        return randomValue + (1.0f - phase) * randomDelta;
    }
}

void Decimator::controlTick() noexcept {
    countdown = interval;
    // The envelope moves before the peak decays, so it sees the full peak gathered since the last
    // tick. The 1e-8 keeps the decaying peak out of the denormal range.
    envelope += (peak - envelope) * (peak > envelope ? attack : release);
    peak = 0.9f * peak + 1e-8f;
    const float v = lfoTick();
    // Modulation is subtracted in the log domain, so positive depths shorten the period: 88.2
    // samples with v × lfoDepth = 0.576 becomes about 49.6. NaN passes through clamp, hence the
    // finite check after it.
    period = std::clamp(std::exp(logRatio - v * lfoDepth - envDepth * envelope), 1.0f, std::max(1.0f, maxPeriod));
    if (!std::isfinite(period))
        period = 1.0f;
}

void Decimator::applyRamps() noexcept {
    levels.current += levels.step;
    clip.current += clip.step;
    makeup.current += makeup.step;
    rectify.current += rectify.step;
    mix.current += mix.step;
    // Below 4 levels the output step stays at 0.25 instead of growing towards 1, while shape still
    // quantises with the smaller level count.
    step = levels.current < 4.0f ? 0.25f : 1.0f / levels.current;
}

// Works on a captured pair only, so its cost falls as the period grows. The order matters: noise
// and clip act on the unquantised value, and rectification acts on the steps.
void Decimator::shape(float& left, float& right, bool noiseOrClip, float levelScale) const noexcept {
    if (noiseOrClip) {
        const float r = fastRandomUnipolar();
        // Both channels take their noise from one draw, half a range apart: r = 0.8 gives the
        // right channel 0.3. The gain lies between 1 - noise and 1, so noise only lowers the
        // level.
        const float r2 = r > 0.5f ? r - 0.5f : r + 0.5f;
        left *= 1.0f + noise * (r - 1.0f);
        right *= 1.0f + noise * (r2 - 1.0f);
        for (float* v : {&left, &right}) {
            const float e = clip.current * *v;
            *v = makeup.current * (std::fabs(e + 1.0f) - std::fabs(e - 1.0f));
        }
    }
    const float scaled = levels.current * levelScale;
    for (float* v : {&left, &right}) {
        // With 4 levels and offsetB = 100.12575, v = 0.6 becomes trunc(102.526) - 100.12575 =
        // 1.874 steps, or 0.469. Silence becomes -0.126 steps, a constant offset that the DC
        // blocker takes out later.
        const float q = (std::trunc(*v * scaled + offsetB) - offsetB) * step;
        *v = q + rectify.current * (2.0f * std::fabs(q) - q);
    }
}

void Decimator::processDirect(const float* inL, const float* inR, float* outL, float* outR, int frames,
                              bool noiseOrClip) noexcept {
    Channel& l = channels[0];
    Channel& r = channels[1];
    for (int i = 0; i < frames; ++i) {
        applyRamps();
        const float xL = inL[i], xR = inR[i];
        peak = std::max(peak, std::fabs(xL + xR));
        if (--countdown <= 0)
            controlTick();
        holdCounter -= 1.0f;
        if (holdCounter < 0.0f) {
            // Adding the period instead of resetting the counter carries the fraction over: from
            // 0.5 with a period of 2.5, captures fall on frames 0, 3, 5 and 8.
            holdCounter += period;
            float left = xL, right = xR;
            shape(left, right, noiseOrClip, 1.0f);
            l.held = left;
            r.held = right;
        }
        l.dc += (l.held - l.dc) * dcCoefficient;
        r.dc += (r.held - r.dc) * dcCoefficient;
        outL[i] = xL + mix.current * (l.held - l.dc - xL);
        outR[i] = xR + mix.current * (r.held - r.dc - xR);
    }
    // Clears the filter states of the other path so that it starts from rest when chosen. One ring
    // slot is emptied per call, so sixteen calls clear what was left in it.
    for (Channel& c : channels) {
        c.clearAntiAlias();
        c.ring[static_cast<size_t>(c.slot)] = 0.0f;
        c.slot = (c.slot + 1) & 15;
    }
}

void Decimator::processAntiAliased(const float* inL, const float* inR, float* outL, float* outR, int frames,
                                   bool noiseOrClip) noexcept {
    auto coefficients = [this] {
        const float h = 1.0f / period;
        preCoefficient = std::min(1.0f, preFactor * h);
        postCoefficient = std::min(1.0f, postFactor * h);
    };
    // The filter coefficients depend on the period, so they are set once before the loop and again
    // after each control tick.
    coefficients();
    const float leak = 1.0f - 100.0f / rate();
    for (int i = 0; i < frames; ++i) {
        applyRamps();
        const float in[2] = {inL[i], inR[i]};
        float s[2];
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[static_cast<size_t>(c)];
            ch.preA.step(in[c] + 1e-8f, preCoefficient, 1.0f);
            // Adding the previous output averages neighbouring samples, which cancels the Nyquist
            // frequency, but doubles the level at low frequencies. shape's levelScale of 0.5 takes
            // that factor out again.
            ch.preB.step(ch.preA.low + ch.preAPreviousLow, 1.7f * preCoefficient, 0.32f);
            ch.preAPreviousLow = ch.preA.low;
            s[c] = ch.preB.low;
        }
        peak = std::max(peak, std::fabs(s[0] + s[1]));
        if (--countdown <= 0) {
            controlTick();
            coefficients();
        }
        holdCounter -= 1.0f;
        if (holdCounter < 0.0f) {
            // The hold ended between two frames, and the negative counter says how far back. At
            // -0.25 the captured value is 3/4 of the current sample and 1/4 of the previous one,
            // so previousInput may only be updated after this.
            const float at = holdCounter;
            float left = s[0] + at * (s[0] - channels[0].previousInput);
            float right = s[1] + at * (s[1] - channels[1].previousInput);
            shape(left, right, noiseOrClip, 0.5f);
            const float held[2] = {left, right};
            for (int c = 0; c < 2; ++c) {
                Channel& ch = channels[static_cast<size_t>(c)];
                // Only the change of the held value enters the ring, because the leaky integrator
                // below sums the changes back into a level. The same instant goes to the kernel,
                // so step and captured value agree in time.
                DecimatorStepKernel::addStep(ch.ring.data(), ch.slot, held[c] - ch.previousHeld, at);
                ch.previousHeld = held[c];
            }
            holdCounter += period;
        }
        float y[2];
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[static_cast<size_t>(c)];
            ch.previousInput = s[c];
            const float v = ch.ring[static_cast<size_t>(ch.slot)] + 1e-8f;
            // A slot is zeroed as soon as it has been read, because addStep adds to what is there
            // and the slot comes round again after 16 frames.
            ch.ring[static_cast<size_t>(ch.slot)] = 0.0f;
            ch.slot = (ch.slot + 1) & 15;
            ch.held = ch.held * leak + v;
            // The factor 0.5 offsets the doubling caused by summing two neighbouring outputs of
            // post1 on the next line.
            ch.post1.step(0.5f * ch.held, postCoefficient, 1.0f);
            ch.post2.step(ch.post1.low + ch.post1PreviousLow, 1.7f * postCoefficient, 0.32f);
            ch.post1PreviousLow = ch.post1.low;
            y[c] = ch.post2.low;
            ch.dc += (y[c] - ch.dc) * dcCoefficient;
        }
        outL[i] = in[0] + mix.current * (y[0] - channels[0].dc - in[0]);
        outR[i] = in[1] + mix.current * (y[1] - channels[1].dc - in[1]);
    }
}

void Decimator::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const bool sync = synced.load(std::memory_order_relaxed);
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        if (!sync) {
            // A free LFO keeps time through silence by whole ticks: 64 frames at an interval of 32
            // advance it by 2 increments. floor removes any number of full cycles, unlike lfoTick,
            // which subtracts one.
            phase += static_cast<float>(frames / std::max(1, interval)) * increment;
            phase -= std::floor(phase);
        }
        // Dropping the follower state keeps an old loud passage from modulating the period when
        // sound returns.
        peak = envelope = 0.0f;
        return;
    }
    if (frames <= 0)
        return;
    if (sync && wave != kRandom && stream != nullptr) {
        // The song position of this call's first frame: the stream's position describes the
        // buffer's first frame, so a call at an offset adds the offset's beats (with the offset
        // left out it read the phase of the buffer's start).
        const double position =
            stream->songPosition + static_cast<double>(offset) * stream->beatsPerSample - stream->positionOffset;
        double p = position * static_cast<double>(cyclesPerBeat) + 1.0;
        p -= std::floor(p);
        if (std::isfinite(p)) {
            const auto target = static_cast<float>(p);
            // A large fall means the cycle has wrapped. Phase 0.97 with target 0.02 becomes 1.02,
            // so that lfoTick sees the crossing and draws a new value; a plain 0.02 would leave
            // Morse and S&H on their old one.
            phase = target < phase - 0.9f ? 1.0f + target : target;
        }
    }
    const float k = smoothingCoefficient;
    mix.start(k);
    clip.start(k);
    // Taken from the clip target, not its current value, so both ramps head for a matching pair of
    // gain and makeup.
    makeup.target = decimatorMakeup(clip.target);
    makeup.start(k);
    rectify.start(k);
    levels.start(k);
    step = levels.current < 4.0f ? 0.25f : 1.0f / levels.current;
    // A running clip ramp keeps the stage on even when its target is already near 1; otherwise the
    // remaining gain would drop out at once.
    const bool noiseOrClip = clip.target > 1.01f || clip.step != 0.0f || noise > 0.01f;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    if (antiAlias)
        processAntiAliased(inL, inR, outL, outR, frames, noiseOrClip);
    else
        processDirect(inL, inR, outL, outR, frames, noiseOrClip);
    // Flushes a tiny DC state to zero so that it doesn't decay into denormals.
    for (Channel& c : channels)
        if (std::fabs(c.dc) < 1e-8f)
            c.dc = 0.0f;
}

} // namespace Vantor::Q6Z
