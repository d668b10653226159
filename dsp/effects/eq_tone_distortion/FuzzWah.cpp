/*
 * Runs a mono-fed fuzz and a stereo resonant wah in either order and blends the result with the
 * dry input. In process the dry sum feeds a peak sensor; modulationUpdate turns that peak or a
 * song-locked LFO into the wah's frequency, damping and band gain at intervals of kUpdatePeriod
 * samples. setParameter writes targets and coefficients, and Ramp::start derives the slopes at the
 * start of a block. A stage that is switched off keeps running until its mix has faded out, then
 * its state is cleared. prepare must precede process, as coefficients depend on the sample rate.
 */
#include "dsp/effects/eq_tone_distortion/FuzzWah.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TempoDivisions.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kFuzzWahPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kFuzzWahOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeFloat kFuzzWahDriveType("%.0f", "dB", 0, 0, true, 0.0f, 40.0f);
const xrParameterTypeExp kFuzzWahToneType("Hz", nullptr, 1000.0f, 10000.0f);
const xrParameterTypedB kFuzzWahOutputType("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
// Min Freq and Max Freq share this type, so their normalised values lie on one scale and
// modulationUpdate can interpolate between them.
const xrParameterTypeExp kFuzzWahFrequencyType("Hz", nullptr, 50.0f, 4000.0f);
const xrParameterTypeBiPercent kFuzzWahBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);

const xrParameterTypeString& fuzzWahOrderType() {
    static const xrParameterTypeString type("Fuzz>Wah|Wah>Fuzz", -1);
    return type;
}

const xrParameterTypeString& fuzzWahFilterType() {
    static const xrParameterTypeString type("Lowpass|Bandpass|Highpass", -1);
    return type;
}

const xrParameterTypeString& fuzzWahModModeType() {
    static const xrParameterTypeString type("LFO|Env", -1);
    return type;
}

const xrParameterEntry* fuzzWahTable() {
    static const xrParameterEntry rows[FuzzWah::kNumParameters] = {
        {"Mix", "Mix", &kFuzzWahPercent, nullptr, 0, 0, 1.0f, 0},
        {"Order", "Order", &fuzzWahOrderType(), nullptr, 0, 0, 0.0f, 0},
        {"Fuzz", "Fuzz", &kFuzzWahOnOff, nullptr, 0, 0, 0.0f, 0},
        {"FuzzMix", "Fuzz Mix", &kFuzzWahPercent, nullptr, 0, 0, 1.0f, 0},
        {"Drive", "Drive", &kFuzzWahDriveType, nullptr, 0, 0, 0.5f, 0},
        {"Tone", "Tone", &kFuzzWahToneType, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Output", &kFuzzWahOutputType, nullptr, 0, 0, 1.0f, 0},
        {"Wah", "Wah", &kFuzzWahOnOff, nullptr, 0, 0, 1.0f, 0},
        {"WahMix", "Wah Mix", &kFuzzWahPercent, nullptr, 0, 0, 1.0f, 0},
        {"Pedal", "Pedal", &kFuzzWahPercent, nullptr, 0, 0, 0.5f, 0},
        {"MinFreq", "Min Freq", &kFuzzWahFrequencyType, nullptr, 0, 0, 0.49f, 0},
        {"MaxFreq", "Max Freq", &kFuzzWahFrequencyType, nullptr, 0, 0, 0.85f, 0},
        {"MinReso", "Min Reso", &kFuzzWahPercent, nullptr, 0, 0, 0.55f, 0},
        {"MaxReso", "Max Reso", &kFuzzWahPercent, nullptr, 0, 0, 0.33f, 0},
        {"FilterMode", "Filter Mode", &fuzzWahFilterType(), nullptr, 0, 0, 0.5f, 0},
        {"ModMode", "Mod Mode", &fuzzWahModModeType(), nullptr, 0, 0, 0.0f, 0},
        {"ModRate", "Rate", &sharedTempoDivisionType(), nullptr, 0, 0, 0.75f, 0},
        {"ModDepth", "Depth", &kFuzzWahBiPercent, nullptr, 0, 0, 0.5f, 0},
    };
    return rows;
}

// Band-pass gain against ten times the normalised wah position.
constexpr float kFuzzWahBandGains[12] = {0.34f, 0.30f, 0.29f, 0.25f, 0.25f, 0.34f,
                                         0.53f, 0.94f, 1.14f, 1.32f, 1.32f, 1.32f};

constexpr uint64_t kFuzzWahEnvelopeMode = static_cast<uint64_t>(fourCharCode("PTCC"));
constexpr float kFuzzWahCubic = 64.0f / 27.0f;

// The wah's coefficient for a frequency w given as a fraction of the rate.
float fuzzWahCoefficient(float w) noexcept { return 6.283f * w * (1.0f - 3.0f * w * w); }

} // namespace

// Sets a constant slope for the block, a fraction k of the remaining distance per sample; the
// caller adds step itself. Steps below 1e-6 snap, so a fade to 0 ends at exactly 0.
void FuzzWah::Ramp::start(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

FuzzWah::FuzzWah(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    // A copy of the rate row that differs in its type alone; getParameterInfo hands it out in
    // envelope mode, where the rate is a percentage and not a tempo division.
    envelopeRateRow = fuzzWahTable()[kModRate];
    envelopeRateRow.type = &kFuzzWahPercent;
    clip.set(kClipLevel, 0.0f);
    setParameterTable(fuzzWahTable(), kNumParameters, kNumParameters);
}

FuzzWah::~FuzzWah() = default;

// The one accepted id switches to envelope modulation; its data and size are ignored, and other
// ids answer false.
bool FuzzWah::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kFuzzWahEnvelopeMode)
        return false;
    setParameter(kModMode, 1.0f);
    return true;
}

// The rate's description changes with Mod Mode, as getParameterInfo shows.
bool FuzzWah::isDependentParameter(int64_t index) const noexcept { return index == kModRate; }

const xrParameterEntry* FuzzWah::getParameterInfo(int64_t index) const noexcept {
    // Relaxed order is enough: the flag merely selects between two rows that are filled before the
    // table is installed.
    if (index == kModRate && envelopeMode.load(std::memory_order_relaxed))
        return &envelopeRateRow;
    return Q6Effect::getParameterInfo(index);
}

void FuzzWah::applyRate() noexcept {
    const float v = values[kModRate];
    const float r = rate();
    releaseComplement = 1.0f - v;
    // Decay factor per modulation update, smaller for a higher rate: at 48 kHz about 0.99975 for v
    // = 0 and 0.9949 for v = 1.
    envelopeCoefficient = std::exp(-std::exp(3.0f * v * v + 2.5f) / r);
    // In envelope mode the smoothing grows from 80 / rate at v = 0 to 1280 / rate at v = 1, which
    // equals the fixed LFO value.
    updateSmoothing = (envelopeMode.load(std::memory_order_relaxed) ? 30.0f * v + 2.0f : 32.0f) * 40.0f / r;
    cyclesPerBeat = tempoDivisionCyclesPerBeat(sharedTempoDivisionType().normalisedToIndex(v));
    const double beatsPerSample = stream != nullptr ? stream->beatsPerSample : 0.0;
    // Phase advance per modulation update, not per sample. Without a stream it is 0 and the LFO
    // stands still.
    lfoStep = static_cast<float>(beatsPerSample * 64.0 * cyclesPerBeat);
    beatsPerCycle = 1.0 / cyclesPerBeat;
}

void FuzzWah::applyFrequencies() noexcept {
    const float r = rate();
    const float low = fuzzWahCoefficient(kFuzzWahFrequencyType.normalisedToPlain(values[kMinFreq]) / r);
    const float high = fuzzWahCoefficient(kFuzzWahFrequencyType.normalisedToPlain(values[kMaxFreq]) / r);
    minCoefficient = low;
    // The logarithm of the ratio makes minCoefficient × exp(span × p) sweep geometrically from the
    // minimum at p = 0 to the maximum at p = 1. A maximum below the minimum gives a negative span
    // and a reversed sweep; a coefficient that is not positive gives span 0, so the logarithm
    // stays finite.
    span = low > 0.0f && high > 0.0f ? std::log(high / low) : 0.0f;
}

void FuzzWah::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, x);
    const float r = rate();
    switch (index) {
    case kMix:
        mix.target = x;
        break;
    case kOrder:
        fuzzFirst = fuzzWahOrderType().normalisedToIndex(x) == 0;
        break;
    case kFuzz:
        fuzzOn = kFuzzWahOnOff.normalisedToIndex(x) != 0;
        break;
    case kWah:
        wahOn = kFuzzWahOnOff.normalisedToIndex(x) != 0;
        break;
    case kFuzzMix:
        fuzzMixValue = x;
        break;
    case kWahMix:
        wahMixValue = x;
        break;
    case kPedal:
        pedal = x;
        break;
    case kDrive: {
        const float d = x * x;
        // The target runs from −0.5 at x = 0 to about 98 at x = 1. The bias holds −0.125 up to d =
        // 0.5, where both branches agree, and then rises to 0 at d = 1.
        drive.target = std::exp(4.6f * d) - 1.5f;
        bias.target = d > 0.5f ? 0.25f * d - 0.25f : -0.125f;
        break;
    }
    case kTone:
        tone.target = onePoleCoefficient(kFuzzWahToneType.normalisedToPlain(x) / r);
        break;
    case kOutput:
        output.target = x * x;
        break;
    case kMinFreq:
    case kMaxFreq:
        applyFrequencies();
        break;
    case kMinReso:
        // Damping falls from 1 at x = 0 to 0.05 at x = 1, and never to 0, so the filter keeps some
        // loss at full resonance.
        dampingMin = 0.95f * (1.0f - x) * (1.0f - x) * (1.0f - x) + 0.05f;
        break;
    case kMaxReso:
        dampingMax = 0.95f * (1.0f - x) * (1.0f - x) * (1.0f - x) + 0.05f;
        break;
    case kFilterMode: {
        const int option = fuzzWahFilterType().normalisedToIndex(x);
        // modulationUpdate recognises band-pass by this gain being below 0.2, so the two values
        // must stay on either side of that limit.
        modeGain = option == 1 ? 0.178f : 0.5f;
        postCoefficient = (option == 0 ? 100.0f : 2000.0f) / r;
        highPassMode = option == 2;
        break;
    }
    case kModMode:
        envelopeMode.store(fuzzWahModModeType().normalisedToIndex(x) != 0, std::memory_order_relaxed);
        // The flag has to be stored first, because applyRate chooses the smoothing by mode.
        applyRate();
        break;
    case kModRate:
        applyRate();
        break;
    case kModDepth: {
        const float e = x - 0.5f;
        // Signed square with finer control near the centre: x = 0.75 gives 0.375, x = 1 gives 1.5
        // and x = 0 gives −1.5.
        depth = 6.0f * e * std::fabs(e);
        break;
    }
    default:
        break;
    }
}

// lfoStep contains the stream's beats per sample and has to be derived again when that changes.
void FuzzWah::update(int, double) noexcept { applyRate(); }

// Ends all fades at once: the active flags follow the switches, and the mix of a stage that is off
// becomes 0.
void FuzzWah::snapSmoothed() noexcept {
    for (Ramp* ramp : {&mix, &drive, &bias, &tone, &output})
        ramp->snap();
    fuzzActive = fuzzOn;
    fuzzMix.target = fuzzMix.current = fuzzOn ? fuzzMixValue : 0.0f;
    fuzzMix.step = 0.0f;
    wahActive = wahOn;
    wahMix.target = wahMix.current = wahOn ? wahMixValue : 0.0f;
    wahMix.step = 0.0f;
}

// Puts frequency and damping at the unmodulated pedal position without smoothing, so that the wah
// does not sweep in from an old setting.
void FuzzWah::parkWah() noexcept {
    wahF1 = wahF = minCoefficient * std::exp(span * pedal);
    damping = dampingMin + (dampingMax - dampingMin) * pedal;
}

// Runs after each rendered block in which the fuzz is inactive, so that switching it on starts
// with empty filters and fades in from mix 0.
void FuzzWah::clearFuzz() noexcept {
    follower = 0.0f;
    fuzzMix.current = 0.0f;
    dc = 0.0f;
    clip.magnitude = 0.0f;
    toneBand = toneLow = 0.0f;
    emphasis = 0.0f;
    drive.current = drive.target;
}

void FuzzWah::clearWah() noexcept {
    peak = envelope = smoothedEnvelope = 0.0f;
    sensorBand = sensorLow = 0.0f;
    wahMix.current = 0.0f;
    bandGainStep = 0.0f;
    for (WahChannel& c : wah)
        c = WahChannel{};
    parkWah();
}

bool FuzzWah::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float r = rate();
    updateRate = 40.0f / r;
    // Sets the targets, frequencies and damping limits for the new rate; snapSmoothed and parkWah
    // below read them.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    follower = peak = envelope = smoothedEnvelope = 0.0f;
    snapSmoothed();
    parkWah();
    clip.set(kClipLevel, 0.0f);
    toneBand = toneLow = emphasis = dc = 0.0f;
    emphasisCoefficient = 1250.0f / r;
    levelCoefficient = 315.0f / r;
    bandGain = bandGainTarget = bandGainStep = 0.0f;
    // Zero makes the first wah sample run modulationUpdate.
    updateCountdown = 0;
    lfoPhase = 0.0f;
    for (WahChannel& c : wah)
        c = WahChannel{};
    sensorBand = sensorLow = 0.0f;
    sensorCoefficient = 14000.0f / r;
    return true;
}

void FuzzWah::modulationUpdate() noexcept {
    float mod;
    if (envelopeMode.load(std::memory_order_relaxed)) {
        const float a = envelopeCoefficient;
        const float target = 10.0f * peak;
        // A nearly silent input decays the envelope twice in this update. A louder peak, in
        // contrast, is taken over at once.
        if (peak < 0.001f)
            envelope *= a;
        if (target > envelope)
            envelope = target;
        else
            envelope *= a;
        // The slow copy drops with the envelope but climbs gradually. Once both settle at 0.8,
        // rate 0 gives mod = 0, so only changes move the wah, while rate 0.75 gives 0.8 − 0.25 ×
        // 0.8 = 0.6.
        smoothedEnvelope = smoothedEnvelope > envelope ? envelope : envelope + (smoothedEnvelope - envelope) * a;
        mod = envelope - releaseComplement * smoothedEnvelope;
    } else {
        lfoPhase += lfoStep;
        if (lfoPhase > 2.0f)
            lfoPhase -= 2.0f;
        // One cycle spans 2 phase units and is folded into a triangle, then rounded into an
        // S-curve: x = 0, 0.5 and 1 give mod = −1, 0 and 1.
        const float x = lfoPhase > 1.0f ? 2.0f - lfoPhase : lfoPhase;
        mod = x * x * (6.0f - 4.0f * x) - 1.0f;
    }
    const float pm = std::clamp(pedal + depth * mod, 0.0f, 1.0f);
    const float g = updateSmoothing;
    damping += (dampingMin + (dampingMax - dampingMin) * pm - damping) * g;
    // Two equal smoothers in series, so the frequency starts moving gently even when the
    // modulation jumps.
    wahF1 += (minCoefficient * std::exp(span * pm) - wahF1) * g;
    wahF += (wahF1 - wahF) * g;
    if (modeGain < 0.2f) {
        // Looks up the band gain between table entries. With Min 0.49, Max 0.85 and pm = 0.5 the
        // position is 6.7, so the gain is 0.53 + 0.41 × 0.7 = 0.817. The limit of 10 makes i + 1
        // at most 11, the last entry.
        float position = 10.0f * (values[kMinFreq] + (values[kMaxFreq] - values[kMinFreq]) * pm);
        position = position > 0.0f ? std::min(position, 10.0f) : 0.0f; // NaN reads the first entry
        const int i = static_cast<int>(position);
        const float f = position - static_cast<float>(i);
        bandGainTarget = kFuzzWahBandGains[i] + (kFuzzWahBandGains[i + 1] - kFuzzWahBandGains[i]) * f;
        extra = 2.0f * wahF * wahF;
    } else {
        bandGainTarget = 1e-8f;
        extra = highPassMode ? 0.5f : 0.0f;
    }
    bandGainStep = (bandGainTarget - bandGain) * updateRate;
    // Restarts the peak search, so the next update sees just the samples since this one.
    peak = 1e-6f;
}

// Takes the mono sum u and blends the same fuzz signal into both channels of x. The drive, bias,
// tone, output and fuzz mix ramps advance here, once per call, so it must run once per sample.
void FuzzWah::fuzzStage(float u, float* x) noexcept {
    emphasis += (u - emphasis) * emphasisCoefficient;
    drive.current += drive.step;
    // emphasis follows the lows, so the drive acts on what lies above them: highs are scaled by
    // about 1 + drive while lows pass near unity.
    float v = u + drive.current * (u - emphasis);
    follower += (std::fabs(v) - follower) * levelCoefficient;
    // Divides by the average level once that exceeds 1, which limits how far a high drive pushes
    // into the clipper.
    if (follower > 1.0f)
        v /= follower;
    bias.current += bias.step;
    v += bias.current;
    // The bias shifts the signal for asymmetric clipping and is taken off again afterwards; the DC
    // that the asymmetry leaves is removed by dc below.
    const float clipped = averagedHardClip(clip, v) - bias.current;
    const float hp = clipped - toneBand - toneLow;
    toneBand += tone.current * hp;
    toneLow += tone.current * toneBand;
    tone.current += tone.step;
    // The curve peaks at 0.25 for an input of 0.375 and folds back beyond it.
    const float z = toneLow - kFuzzWahCubic * toneLow * toneLow * toneLow;
    dc += (z - dc) * levelCoefficient;
    const float f = (z - dc) * output.current;
    output.current += output.step;
    x[0] += fuzzMix.current * (f - x[0]);
    x[1] += fuzzMix.current * (f - x[1]);
    fuzzMix.current += fuzzMix.step;
}

void FuzzWah::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        follower = peak = envelope = smoothedEnvelope = 0.0f;
        snapSmoothed();
        parkWah();
        return;
    }
    if (frames <= 0)
        return;
    if (stream != nullptr && beatsPerCycle > 0.0) {
        // Recomputes the phase from the song position at each rendered block, so the LFO stays
        // locked to the song after a jump. With two cycles per beat, beat 3.375 lies 0.375 into
        // its half-beat cycle.
        double o = stream->songPosition + static_cast<double>(offset) * stream->beatsPerSample - stream->positionOffset;
        double within = std::fmod(o, beatsPerCycle);
        // fmod keeps the sign, so a position before the start needs one cycle added: −0.125
        // becomes 0.375 when a cycle is 0.5 beats.
        if (within < 0.0)
            within += beatsPerCycle;
        const double p = (2.0 * within + 0.05) * cyclesPerBeat + 0.6;
        if (std::isfinite(p))
            lfoPhase = static_cast<float>(p);
    }
    const float k = smoothingCoefficient;
    mix.start(k);
    // After switch-off the target becomes 0 and the stage stays active until the mix is at most
    // 1e-6, which avoids a click. The wah below does the same.
    if (fuzzOn || fuzzActive) {
        drive.start(k);
        bias.start(k);
        tone.start(k);
        fuzzMix.target = fuzzOn ? fuzzMixValue : 0.0f;
        fuzzMix.start(k);
        fuzzActive = fuzzOn || fuzzMix.current > 1e-6f;
    } else {
        drive.step = bias.step = tone.step = fuzzMix.step = 0.0f;
        fuzzActive = false;
    }
    if (wahOn || wahActive) {
        wahMix.target = wahOn ? wahMixValue : 0.0f;
        wahMix.start(k);
        wahActive = wahOn || wahMix.current > 1e-6f;
    } else {
        wahActive = false;
    }
    output.start(k);

    for (int i = 0; i < frames; ++i) {
        // Both inputs are read before either output is written, so processing in place works.
        const float l = inputs[0][offset + i];
        const float r = inputs[1][offset + i];
        float x[2] = {l, r};
        const float s = l + r;
        // High-pass part of the dry sum. The sensor sits before both stages, so neither fuzz nor
        // wah feeds back into the envelope.
        const float h = s - sensorLow - sensorBand + 1e-8f;
        peak = std::max(peak, h);
        sensorBand += h * sensorCoefficient;
        sensorLow += sensorBand * sensorCoefficient;
        if (fuzzActive && fuzzFirst)
            fuzzStage(s, x);
        if (wahActive) {
            // The countdown carries over between blocks, which keeps the update interval
            // independent of the block size.
            if (updateCountdown <= 0) {
                updateCountdown = kUpdatePeriod - 1;
                modulationUpdate();
            } else {
                --updateCountdown;
            }
            bandGain += bandGainStep;
            for (int c = 0; c < 2; ++c) {
                WahChannel& w = wah[c];
                const float in = x[c];
                // Adding the previous sample doubles a slow input, which modeGain = 0.5 undoes,
                // and cancels one that alternates in sign. The extra term below puts back part of
                // that difference.
                const float hp = in + w.previous - w.low - damping * w.band;
                w.band += wahF * hp;
                w.low += wahF * w.band + 1e-8f;
                // post follows low slowly; subtracting it from low removes DC from the low-pass
                // output.
                w.post += (w.low - w.post) * postCoefficient;
                const float y = bandGain * w.band + extra * (w.previous - in) +
                                modeGain * (highPassMode ? hp : w.low - w.post);
                w.previous = in;
                x[c] += wahMix.current * (y - x[c]);
            }
            wahMix.current += wahMix.step;
        }
        // In this order the fuzz gets the sum of the wah's outputs, not the dry sum.
        if (fuzzActive && !fuzzFirst)
            fuzzStage(x[0] + x[1], x);
        outputs[0][offset + i] = l + mix.current * (x[0] - l);
        outputs[1][offset + i] = r + mix.current * (x[1] - r);
        mix.current += mix.step;
    }

    if (fuzzActive) {
        // Flushes tiny leftovers to 0 so that decaying states do not linger as denormal numbers.
        for (float* v : {&follower, &emphasis, &dc})
            if (std::fabs(*v) < 1e-8f)
                *v = 0.0f;
        if (std::fabs(toneBand) + std::fabs(toneLow) < 1e-8f)
            toneBand = toneLow = 0.0f;
    } else {
        clearFuzz();
    }
    // Also empties the sensor and envelope, so a wah that is switched on later does not react to
    // old peaks.
    if (!wahActive)
        clearWah();
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

} // namespace Vantor::Q6Z
