/*
 * Parameter changes become targets and increments, and process smooths the mix and feedback gains
 * towards those targets before handing the block to a four-stage or a six-stage allpass chain.
 * Both chains share a sample countdown that calls controlTick, which moves the two LFO phases and
 * has steer set coefficient ramps for each channel. The sweep is worked out on a logarithmic
 * frequency scale, from the range that applyDepth stores. Since the countdown, phases, ramps and
 * filter states live on between calls, block size does not shift the control rhythm. Call prepare
 * before processing and after a change of sample rate.
 */
#include "dsp/effects/modulation/VintagePhaser.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// Corners are 100 * 100^p Hz, computed as exp(ln 100 * (1 + p)): p = 0 gives 100 Hz, p = 1 gives
// 10 kHz.
constexpr float kVintageLn100 = 4.605f;
// Corner ratio of the second stage group of models 0 to 2.
constexpr float kSecondGroupRatio[3] = {0.03f, 1.0f, 0.39f};

const xrParameterTypePercent kVintagePhaserPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeFloat kVintagePhaserDegreeType("%+.0f", "deg", 0, 0, true, -180.0f, 180.0f);

// setParameter computes the running rate itself as 0.1 * 100^x, so this range and that formula
// must change together.
const xrParameterTypeExp& vintagePhaserRateType() {
    static const xrParameterTypeExp type("Hz", "%.2f", 0.1f, 10.0f);
    return type;
}
const xrParameterTypeExp& vintagePhaserRateOffsetType() {
    static const xrParameterTypeExp type("%", "%.0f", 25.0f, 400.0f);
    return type;
}
const xrParameterTypeString& vintagePhaserOffsetTypeList() {
    static const xrParameterTypeString type("Phase|Rate", 1);
    return type;
}
const xrParameterTypeString& vintagePhaserModelList() {
    static const xrParameterTypeString type("Vibe|Stone|Ninety|Tron", 3);
    return type;
}

// Row order must match the Parameter enum, which indexes both the table and values[].
const xrParameterEntry* vintagePhaserTable() {
    static const xrParameterEntry rows[VintagePhaser::kNumParameters] = {
        {"Rate", "Rate", &vintagePhaserRateType(), "", 0, 0, 0.5f, 0},
        {"Depth", "Depth", &kVintagePhaserPercentType, "", 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kVintagePhaserPercentType, "", 0, 0, 0.0f, 0},
        {"Offset", "Offset", &kVintagePhaserDegreeType, "", 0, 0, 0.5f, 0},
        {"OffsetType", "Offset Type", &vintagePhaserOffsetTypeList(), "", 0, 0, 0.0f, 0},
        {"Model", "Model", &vintagePhaserModelList(), "", 0, 0, 0.67f, 0},
        {"Mix", "Mix", &kVintagePhaserPercentType, "", 0, 0, 0.5f, 0},
    };
    return rows;
}

const xrParameterEntry& vintagePhaserRateOffsetRow() {
    static const xrParameterEntry row{"Offset", "Offset", &vintagePhaserRateOffsetType(), "", 0, 0, 0.5f, 0};
    return row;
}

// One stage: the allpass (t + z^-1) / (1 + t z^-1) with state s.
inline float stage(float t, float in, float& s) noexcept {
    // The output uses the old state, and the new state needs that output, so the two lines cannot
    // swap.
    const float y = s + t * in;
    s = in - t * y;
    return y;
}

// Brings a phase into (-1, 1], a full LFO cycle being 2 wide: 1.25 becomes -0.75, and exactly -1
// becomes 1.
inline float vintageWrapPhase(float q) noexcept {
    while (q > 1.0f)
        q -= 2.0f;
    while (q <= -1.0f)
        q += 2.0f;
    return q;
}

} // namespace

VintagePhaser::VintagePhaser(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(vintagePhaserTable(), kNumParameters, kNumParameters);
}

VintagePhaser::~VintagePhaser() = default;

bool VintagePhaser::isDependentParameter(int64_t index) const noexcept { return index == kOffset; }

const xrParameterEntry* VintagePhaser::getParameterInfo(int64_t index) const noexcept {
    // A relaxed load is enough, because the flag only picks between constant rows and publishes no
    // other data.
    if (index == kOffset && rateOffset.load(std::memory_order_relaxed))
        return &vintagePhaserRateOffsetRow();
    return Q6Effect::getParameterInfo(index);
}

float VintagePhaser::lowestHz() const noexcept { return std::exp(kVintageLn100 * (1.0f + lo)); }
float VintagePhaser::highestHz() const noexcept { return std::exp(kVintageLn100 * (1.0f + hi)); }

// Sets the ends of the sweep as exponents of 100. At depth 0 both ends meet in each model, so the
// corner stands still; model 1 then rests at 100^1.34, about 479 Hz, and at full depth spans 100
// Hz to about 6.9 kHz.
void VintagePhaser::applyDepth() noexcept {
    const float d = values[kDepth];
    switch (modelIndex) {
    case 0:
        lo = 0.69f - 0.44f * d;
        hi = 0.69f + 0.287f * (d + 0.4f * (d - d * d));
        break;
    case 1:
        lo = 0.34f - 0.34f * d;
        hi = 0.34f + 0.58f * d;
        break;
    case 2:
        lo = 0.5f - 0.4f * d;
        hi = 0.5f + 0.42f * d;
        break;
    case 3:
        lo = 0.77f - 0.56f * d;
        hi = 0.77f + 0.14f * (2.0f * d - d * d);
        break;
    default:
        lo = hi = 0.0f;
        break;
    }
    const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // Log of the top corner as w = 2 pi f / fs, so steer needs one subtraction and one exp per
    // update.
    logTop = std::log(6.2831855f / fs) + kVintageLn100 + kVintageLn100 * hi;
    span = hi - lo;
    logSpan = kVintageLn100 * span;
}

// Prepares both offset readings from one value. At x = 0.75 the phase target is 2.5, half a unit
// above the centre, which is 90 degrees; as a rate, x = 0.5 gives 25 * 4 = 100 %, equal to the
// left.
void VintagePhaser::applyOffset() noexcept {
    const float x = values[kOffset];
    offsetTarget = 2.0f * x + 1.0f;
    incrementRight = 25.0f * std::pow(16.0f, x) * 0.01f * increment;
}

void VintagePhaser::setParameter(int64_t index, float x) noexcept {
    // The base call comes first because applyDepth and applyOffset take their input from values[],
    // not from x.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kRate: {
        const float fs = sampleRate > 0.0f ? sampleRate : 44100.0f;
        // Phase advance per control tick, not per sample; the factor 2 is the width of one cycle.
        // The right increment is derived from it, hence applyOffset afterwards.
        increment = 0.1f * std::pow(100.0f, x) * 2.0f * static_cast<float>(kControlInterval) / fs;
        applyOffset();
        break;
    }
    case kDepth:
        applyDepth();
        break;
    case kFeedback:
        negativeTarget = -0.9f * (2.0f * x - x * x);
        positiveTarget = 0.4f * (x * x + x);
        break;
    case kOffset:
        applyOffset();
        break;
    case kOffsetType: {
        const bool now = vintagePhaserOffsetTypeList().normalisedToIndex(x) == 1;
        if (rateOffset.exchange(now, std::memory_order_relaxed) != now)
            applyOffset();
        break;
    }
    case kModel:
        // The clamp keeps the index valid for kSecondGroupRatio, and the sweep range must follow
        // the model.
        modelIndex = std::clamp(vintagePhaserModelList().normalisedToIndex(x), 0, 3);
        applyDepth();
        break;
    case kMix:
        mixValue = x;
        break;
    default:
        break;
    }
}

bool VintagePhaser::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    // A countdown of 1 makes the first processed sample run a control tick, so the ramps are set
    // before any stage uses them.
    countdown = 1;
    phase = phaseRight = 0.0f;
    for (Channel& ch : channels)
        ch = Channel{};
    lowPassK = 750.0f / (sampleRate > 0.0f ? sampleRate : 44100.0f);
    wet.current = 2.0f * mixValue - mixValue * mixValue;
    dry.current = 1.0f - mixValue * mixValue;
    negative.current = negativeTarget;
    positive.current = positiveTarget;
    offsetCurrent = offsetTarget;
    return true;
}

// Maps the phase to a sweep position that is 0 at phase 0 (top corner) and 1 at either end of the
// cycle (lowest corner). Each shape is even in p and keeps these end values.
float VintagePhaser::curve(float p) const noexcept {
    const float h = std::fabs(p);
    const float p2 = p * p;
    switch (modelIndex) {
    case 0:
        return h - 0.3f * (h - p2);
    case 3:
        return h - span * (h - p2);
    default:
        return 2.0f * p2 - p2 * p2;
    }
}

void VintagePhaser::steer(Channel& ch, float q) noexcept {
    // w of the swept corner, held below kMaxCorner so that t = w - 1 stays inside (-1, 1).
    const float e = std::min(std::exp(logTop - logSpan * curve(q)), kMaxCorner);
    constexpr float kInverse = 1.0f / static_cast<float>(kControlInterval);
    // The ramp starts from the coefficient actually reached, so rounding errors do not add up over
    // successive ticks.
    ch.t1Step = (e - 1.0f - ch.t1) * kInverse;
    if (modelIndex < 3)
        ch.t2Step = (std::min(kSecondGroupRatio[modelIndex] * e, kMaxCorner) - 1.0f - ch.t2) * kInverse;
    else
        ch.t2Step = 0.0f;
}

void VintagePhaser::controlTick() noexcept {
    phase = vintageWrapPhase(phase + increment);
    if (rateOffset.load(std::memory_order_relaxed)) {
        phaseRight = vintageWrapPhase(phaseRight + incrementRight);
    } else {
        // The glide is scaled by the LFO increment, so a new offset settles over a share of the
        // cycle rather than a fixed time.
        offsetCurrent += (offsetTarget - offsetCurrent) * increment;
        // The offset less its centre 2, so that no offset gives the left phase exactly.
        phaseRight = vintageWrapPhase(phase + (offsetCurrent - 2.0f));
    }
    steer(channels[0], phase);
    steer(channels[1], phaseRight);
}

void VintagePhaser::runFourStage(float** inputs, float** outputs, int frames, int offset) noexcept {
    for (int i = offset; i < offset + frames; ++i) {
        // The tick precedes the ramp additions, so each ramp gets exactly 64 of them before the
        // next tick.
        if (--countdown <= 0) {
            countdown = kControlInterval;
            controlTick();
        }
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.t1 += ch.t1Step;
            ch.t2 += ch.t2Step;
            const float u = inputs[c][i] + 1e-8f;
            const float a1 = stage(ch.t1, u, ch.states[0]);
            const float a2 = stage(ch.t2, a1, ch.states[1]);
            // Feedback is the chain's output from the previous sample, entering after the first
            // two stages.
            const float a3 = stage(ch.t1, a2 + negative.current * ch.fb, ch.states[2]);
            const float a4 = stage(ch.t2, a3, ch.states[3]);
            ch.fb = a4;
            outputs[c][i] = wet.current * a4 + dry.current * u;
        }
        negative.current += negative.step;
        wet.current += wet.step;
        dry.current += dry.step;
    }
    // Settles the feedback path this chain does not use, so a later switch to model 3 starts
    // without an old glide or low-pass state.
    positive.current = positive.target;
    channels[0].lowState = channels[1].lowState = 0.0f;
}

void VintagePhaser::runSixStage(float** inputs, float** outputs, int frames, int offset) noexcept {
    for (int i = offset; i < offset + frames; ++i) {
        if (--countdown <= 0) {
            countdown = kControlInterval;
            controlTick();
        }
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.t1 += ch.t1Step;
            const float in = inputs[c][i];
            float a = in + 1e-8f + positive.current * ch.fb;
            for (float& s : ch.states)
                a = stage(ch.t1, a, s);
            // Subtracting a one-pole low-pass (about 119 Hz) keeps lows out of the loop. The
            // allpasses have unity gain at DC, so feedback of 0.8 would otherwise raise it 1 / (1
            // - 0.8) = 5 times.
            ch.fb = a - ch.lowState;
            ch.lowState += ch.fb * lowPassK;
            outputs[c][i] = wet.current * a + dry.current * in;
        }
        positive.current += positive.step;
        wet.current += wet.step;
        dry.current += dry.step;
    }
    negative.current = negativeTarget;
}

void VintagePhaser::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0)
        return;
    // Both mix laws bulge above a linear fade: at 0.5 wet and dry are each 0.75, while the ends
    // are still fully dry or fully wet.
    const float wetTarget = 2.0f * mixValue - mixValue * mixValue;
    const float dryTarget = 1.0f - mixValue * mixValue;
    // Models 0 and 2 keep -0.1 of feedback even at a setting of 0, and reach -0.64 at full.
    const float modelNegative = modelIndex == 1 ? negativeTarget : 0.6f * negativeTarget - 0.1f;
    if (status != nullptr) {
        if ((*status & kInputSilent) == 0) {
            tailCounter = tailLength;
        } else if (tailCounter <= 0) {
            *status |= kOutputSilent;
            // Once the tail has run out no samples are written and the LFO stands still; the gains
            // jump to their targets, as nothing is audible.
            wet.current = wetTarget;
            dry.current = dryTarget;
            negative.current = negativeTarget;
            positive.current = positiveTarget;
            offsetCurrent = offsetTarget;
            return;
        } else {
            tailCounter -= frames;
        }
        *status &= ~kOutputSilent;
    }
    wet.target = wetTarget;
    dry.target = dryTarget;
    negative.target = modelNegative;
    positive.target = positiveTarget;
    // Steps are fixed for the block, and tiny ones snap to the target. Only the feedback gain of
    // the active chain glides.
    for (Glide* g : {&wet, &dry, modelIndex == 3 ? &positive : &negative}) {
        g->step = (g->target - g->current) * smoothingCoefficient;
        if (std::fabs(g->step) < 1e-6f) {
            g->current = g->target;
            g->step = 0.0f;
        }
    }
    if (modelIndex == 3)
        runSixStage(inputs, outputs, frames, offset);
    else
        runFourStage(inputs, outputs, frames, offset);
}

} // namespace Vantor::Q6Z
