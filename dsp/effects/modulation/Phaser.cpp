/*
 * Turns ten normalised parameters into a swept stereo allpass phaser. setParameter converts each
 * value into coefficients and glide targets. process then handles silence, works out the LFO's
 * step for the call and picks the run variant for the pole count. run filters sample by sample and
 * calls controlTick once per interval, which moves the shared LFO phase and gives each channel a
 * new coefficient slope. prepare has to come first, because it sets the interval and recomputes
 * everything that depends on the sample rate.
 */
#include "dsp/effects/modulation/Phaser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ModulationDivisions.h"

namespace Vantor::Q6Z {

namespace {

// ln 100 serves twice: as the log of the lowest corner, 100 Hz, and as the log width of the range
// from 100 Hz to 10 kHz.
constexpr float kLn100 = 4.605f;

const xrParameterTypeOnOff kPhaserOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kPhaserPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kPhaserOffsetType("%+.0f", "deg", 0, 0, true, -180.0f, 180.0f);

const xrParameterTypeExp& phaserCentreType() {
    static const xrParameterTypeExp type("Hz", nullptr, 100.0f, 10000.0f);
    return type;
}

const xrParameterTypeString& phaserPolesType() {
    static const xrParameterTypeString type("2|4|6|8", 3);
    return type;
}

// Row order must match the Parameter enum, since values and the setParameter cases use the same
// indices. The table is a function static because some rows take addresses from functions.
const xrParameterEntry* phaserTable() {
    static const xrParameterEntry rows[Phaser::kNumParameters] = {
        {"Sync", "Sync", &kPhaserOnOffType, "", 0, 0, 0.0f, 0},
        {"Rate", "Rate", &sharedLfoRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kPhaserPercentType, "", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kPhaserPercentType, "", 0, 0, 0.5f, 0},
        {"LowCut", "Low Cut", &sharedLowCutType(), "Reduce bass boost caused by feedback", 0, 0, 0.0f, 0},
        {"Centre", "Center", &phaserCentreType(), "Centre frequency for Depth control", 0, 0, 0.5f, 0},
        {"Poles", "Poles", &phaserPolesType(), "Each pair of poles produces one notch", 0, 0, 0.666667f, 0},
        {"LfoWave", "LFO Wave", &kPhaserPercentType, "Adjust from Triangle to Sine wave modulation", 0, 0, 0.0f, 0},
        {"Offset", "Offset", &kPhaserOffsetType, "LFO phase offset between left/right channels", 0, 0, 0.5f, 0},
        {"Mix", "Mix", &kPhaserPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

const xrParameterEntry& phaserSyncedRateRow() {
    static const xrParameterEntry row{"Rate", "Rate", &modulationDivisionType(), "", 0, 0, 0.5f, 0};
    return row;
}

// One first-order allpass section over `x`: s[0] holds the previous input, s[1] the previous
// output, which is the next section's previous input.
inline float section(float a, float x, float* s) noexcept {
    // With |a| < 1 the gain is 1 at every frequency, while the phase turns from 0 at DC to 180
    // degrees at half the rate. s[1] must still hold the old output here; the next section
    // overwrites it.
    const float y = a * (s[1] - x) + s[0];
    s[0] = x;
    return y;
}

// `count` sections over x with the states s[0 .. count].
inline float cascade(float a, float x, float* s, int count) noexcept {
    // Going upwards lets neighbouring sections share a state: section i + 1 reads s[i + 1] as its
    // previous input and then stores the new one. The last output has no section after it, so it
    // is stored separately, and count sections take count + 1 states.
    for (int i = 0; i < count; ++i)
        x = section(a, x, s + i);
    s[count] = x;
    return x;
}

} // namespace

Phaser::Phaser(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(phaserTable(), kNumParameters, kNumParameters);
}

Phaser::~Phaser() = default;

bool Phaser::isDependentParameter(int64_t index) const noexcept { return index == kRate; }

const xrParameterEntry* Phaser::getParameterInfo(int64_t index) const noexcept {
    // Relaxed order is enough: the flag publishes no other data, and both possible rows are
    // constant.
    if (index == kRate && syncOn.load(std::memory_order_relaxed))
        return &phaserSyncedRateRow();
    return Q6Effect::getParameterInfo(index);
}

float Phaser::largestFeedback() const noexcept {
    // The loop's low cut (y - s, s += (y - s) k) passes half the rate at 1 / (1 - k / 2), and
    // the allpass sections pass every frequency at 1, so the loop holds below unity gain while
    // the feedback is below 1 - k / 2 (0.99 of it, for a margin). Its 0.92 stays below that at
    // 44.1 kHz and above for every low cut; at lower rates a high low cut (k past 0.16) rang the
    // loop up at half the rate.
    return 0.99f * (1.0f - 0.5f * lowCutK);
}

// w = 0 gives the triangle |q|, w = 1 gives g = 2h - h * h, and w = 2 gives g squared, which is
// flat at both ends. At q = 0.5 these are 0.5, 0.75 and 0.5625. Both branches equal g at w = 1, so
// the control has no jump there.
float Phaser::sweepShape(float q, float w) noexcept {
    const float h = std::fabs(q);
    const float t = h - q * q;
    if (w < 1.0f)
        return h + w * t;
    const float g = h + t;
    return g + (w - 1.0f) * (g * g - g);
}

void Phaser::applySweep() noexcept {
    logDepth = values[kDepth] * kLn100;
    const float twoPiOverRate = sampleRate > 0.0f ? 6.2831855f / sampleRate : 6.2831855f / 44100.0f;
    // Centre places the sweep in whatever range Depth leaves free. With both at 0.5 the corner
    // runs from 316 Hz to 3162 Hz; at full depth it covers 100 Hz to 10 kHz and Centre has no
    // effect.
    logBase = std::log(twoPiOverRate) + kLn100 + (kLn100 - logDepth) * values[kCentre];
}

void Phaser::update(int, double) {
    if (syncOn.load(std::memory_order_relaxed)) {
        // One LFO cycle spans 2 units of phase (-1 to 1), hence the factor 2 here and in the
        // free-running branch. increment is the phase step per control tick, not per sample.
        syncFactor = 2.0f * modulationCyclesPerBeat(modulationDivisionIndex(values[kRate]));
        syncReference = values[kRate] * syncFactor;
        const double bps = usableBeatsPerSample(stream != nullptr ? stream->beatsPerSample : 0.0);
        increment = static_cast<float>(interval * static_cast<double>(syncFactor) * bps);
    } else {
        increment = sampleRate > 0.0f
                        ? 2.0f * static_cast<float>(interval) * sharedLfoRateType().normalisedToPlain(values[kRate]) / sampleRate
                        : 0.0f;
    }
}

void Phaser::setParameter(int64_t index, float x) noexcept {
    // The base call comes first because several cases below read values[] rather than x.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kSync:
        syncOn.store(x >= 0.5f, std::memory_order_relaxed);
        // Rate's value now means something else, so its increment is rebuilt; the flag must
        // already be stored, as update reads it. The observer is then told that the Rate row has
        // changed.
        setParameter(kRate, values[kRate]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kRate, nullptr, 0, 0.0f);
        break;
    case kRate:
        update(0, 0.0);
        break;
    case kDepth:
    case kCentre:
        applySweep();
        break;
    case kFeedback:
        // The cap depends on the low cut, so kLowCut recomputes this target too. With lowCutK =
        // 0.2 the cap is 0.891 and limits full feedback (0.92); with 0.1 it is 0.9405 and does
        // not.
        feedback.target = std::min(0.92f * x, largestFeedback());
        break;
    case kLowCut:
        lowCutK = sampleRate > 0.0f ? onePoleCoefficient(sharedLowCutType().normalisedToPlain(x) / sampleRate) : 0.0f;
        feedback.target = std::min(0.92f * values[kFeedback], largestFeedback());
        break;
    case kPoles:
        poleSelection = std::clamp(phaserPolesType().normalisedToIndex(x), 0, 3);
        break;
    case kLfoWave:
        wave = 2.0f * x;
        break;
    case kOffset:
        offsetTarget = 2.0f * x + 1.0f;
        break;
    case kMix:
        mix.target = x;
        // Both gains are 0.75 at half mix, and the ends are exact: wet 0 and dry 1 at x = 0, the
        // reverse at x = 1.
        wet.target = 2.0f * x - x * x;
        dry.target = 1.0f - x * x;
        break;
    default:
        break;
    }
}

bool Phaser::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Truncated to whole samples, so 96 kHz gives 34. The minimum of 1 keeps inverseInterval
    // finite.
    interval = std::max(1, static_cast<int32_t>(sampleRate * 0.00036281178f));
    inverseInterval = 1.0f / static_cast<float>(interval);
    // Reapplies every value for the new rate. This must follow the interval, which increment uses,
    // and precede the glide snap below, which copies the fresh targets.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // Makes the very first sample run a control tick, so the coefficients start moving at once.
    countdown = 1;
    phase = 0.0f;
    for (Channel& ch : channels)
        ch = Channel{};
    for (Glide* g : {&wet, &dry, &mix, &feedback}) {
        g->current = g->target;
        g->step = 0.0f;
    }
    offsetCurrent = offsetTarget;
    return true;
}

float Phaser::cornerStep(float q, float a) const noexcept {
    // e is w = 2 pi f / fs of the swept corner; held below kMaxCorner so 1 - w stays above -1.
    const float e = std::min(std::exp(logBase + logDepth * sweepShape(q, wave)), kMaxCorner);
    // The slope starts from the coefficient actually reached, so rounding in the ramp does not
    // build up over successive ticks.
    return (1.0f - e - a) * inverseInterval;
}

void Phaser::controlTick(float r) noexcept {
    phase += r;
    if (phase > 1.0f)
        phase -= 2.0f;
    else if (phase < -1.0f) // the tempo lock's pull can carry the phase below -1: read one cycle on
        phase += 2.0f;
    channels[0].aStep = cornerStep(phase, channels[0].a);
    // The offset glides at the LFO's own pace, with a time constant of about an eighth of a cycle.
    // It uses increment rather than r, so the tempo pull does not affect it.
    offsetCurrent += (offsetTarget - offsetCurrent) * 4.0f * increment;
    // The offset (1..3) less the centre 2, so that no offset gives the left phase exactly.
    float q = phase + (offsetCurrent - 2.0f);
    // Phase and offset each add at most 1 either way, so one wrap is enough: phase 0.6 with a
    // half-cycle offset gives 1.6, read as -0.4.
    if (q > 1.0f)
        q -= 2.0f;
    else if (q <= -1.0f)
        q += 2.0f;
    channels[1].aStep = cornerStep(q, channels[1].a);
}

template <int P>
void Phaser::run(float** inputs, float** outputs, int frames, int offset, float r) noexcept {
    for (int i = offset; i < offset + frames; ++i) {
        // The countdown carries over between calls, so control ticks keep their spacing whatever
        // the block size.
        if (--countdown <= 0) {
            countdown = interval;
            controlTick(r);
        }
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.a += ch.aStep;
            const float in = inputs[c][i];
            // The tiny constant keeps the recursive states from decaying into denormals when the
            // input is silent.
            const float u = in + 1e-8f;
            float y = 0.0f;
            float out = 0.0f;
            if constexpr (P <= 4) {
                // In the 2- and 4-pole forms the first cascade is blended with the input into m,
                // and only the second cascade sits inside the feedback loop. Each has its own P +
                // 1 states, so 4 poles fill all ten.
                const float y1 = cascade(ch.a, u, ch.states, P);
                const float m = (P == 2 ? in : u) + mix.current * (y1 - u);
                y = cascade(ch.a, m + feedback.current * ch.fb, ch.states + P + 1, P);
                out = wet.current * y + dry.current * m;
            } else {
                y = cascade(ch.a, u + feedback.current * ch.fb, ch.states, P);
                out = wet.current * y + dry.current * in;
            }
            // lowState follows the bass of y and fb is what remains, used one sample later. With
            // lowCutK at 0, lowState stays put and nothing is cut.
            ch.fb = y - ch.lowState;
            ch.lowState += ch.fb * lowCutK;
            outputs[c][i] = out;
        }
        for (Glide* g : {&wet, &dry, &mix, &feedback})
            g->current += g->step;
    }
    // Sections the form does not use start clean when Poles changes.
    const int used = P <= 4 ? 2 * (P + 1) : P + 1;
    for (Channel& ch : channels)
        std::fill(ch.states + used, ch.states + kStates, 0.0f);
}

void Phaser::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    const bool synced = syncOn.load(std::memory_order_relaxed);
    const double position = songBeatsAt(stream, offset);
    const bool lockable = synced && std::isfinite(position);
    if (status != nullptr) {
        // The tail counter is refilled by sounding input and counts down in frames during silence.
        // Once it runs out, the call returns without writing the outputs, and the glides jump to
        // their targets.
        if ((*status & kInputSilent) == 0) {
            tailCounter = tailLength;
        } else if (tailCounter <= 0) {
            *status |= kOutputSilent;
            for (Glide* g : {&wet, &dry, &mix, &feedback})
                g->current = g->target;
            offsetCurrent = offsetTarget;
            if (lockable) {
                // For example, syncFactor 2, syncReference 1 and position 1.25 give 3.5, then 1.5
                // after fmod, then phase 0.5. fabs keeps the remainder from going negative before
                // the song start.
                phase = static_cast<float>(
                    std::fmod(static_cast<double>(syncReference) + syncFactor * std::fabs(position), 2.0) - 1.0);
            } else {
                phase += static_cast<float>(frames) * increment;
                while (phase > 1.0f)
                    phase -= 2.0f;
            }
            return;
        } else {
            tailCounter -= frames;
        }
        *status &= ~kOutputSilent;
    }
    float r = increment;
    if (lockable && sampleRate > 0.0f) {
        auto target = static_cast<float>(
            std::fmod(static_cast<double>(syncReference) + syncFactor * std::fabs(position), 2.0) - 1.0);
        // Moves the target to the nearest equivalent phase so the pull takes the short way round:
        // from -0.9, a target of 0.9 becomes -1.1.
        if (phase < 0.0f && target > phase + 1.0f)
            target -= 2.0f;
        else if (phase >= 0.0f && target < phase - 1.0f)
            target += 2.0f;
        // Closes the gap with a time constant of about a quarter second: a 441-frame call at 44.1
        // kHz removes about 4% of it, so a song jump bends the sweep instead of breaking it.
        r += (target - phase) * 4.0f * static_cast<float>(interval) / sampleRate;
    }
    for (Glide* g : {&wet, &dry, &mix, &feedback}) {
        g->step = (g->target - g->current) * smoothingCoefficient;
        if (std::fabs(g->step) < 1e-6f) {
            g->current = g->target;
            g->step = 0.0f;
        }
    }
    switch (poleSelection) {
    case 0:
        run<2>(inputs, outputs, frames, offset, r);
        break;
    case 1:
        run<4>(inputs, outputs, frames, offset, r);
        break;
    case 2:
        run<6>(inputs, outputs, frames, offset, r);
        // The 6- and 8-pole forms do not read mix, so it is settled here and a later switch to 2
        // or 4 poles starts at the right blend.
        mix.current = mix.target;
        break;
    default:
        run<8>(inputs, outputs, frames, offset, r);
        mix.current = mix.target;
        break;
    }
}

} // namespace Vantor::Q6Z
