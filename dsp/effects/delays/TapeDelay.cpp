/*
 * Models a tape loop with one record point and several movable playback heads. For each output
 * frame renderSlice mixes the heads' reads, filters them into the output, sends their feedback
 * with the input through a saturation curve, and lays the result on the tape as it moves past.
 * Tape speed, varied by wow and flutter, sets how many cells pass per frame, so it alters both
 * pitch and echo time. setParameter turns normalised values into targets, which are smoothed slice
 * by slice. prepare must set the tape rate and length before it replays the parameters, since the
 * head delays are computed from them.
 */
#include "dsp/effects/delays/TapeDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"
#include "dsp/effects/delays/DelayTiming.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kTapeOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeSquared kTapeTime("%.0f", "ms", 0, 0, true, 1.0f, 4000.0f);
const xrParameterTypeFloat kTapeSpeed("%.1f", "ips", 0, 0, true, 0.0f, 15.0f);
const xrParameterTypedB kTapeGain("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterTypedB kTapeHeadMix("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePercent kTapePercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kTapeLowCut("Hz", nullptr, 20.0f, 2000.0f);
const xrParameterTypeExp kTapeHighCut("Hz", nullptr, 1000.0f, 16000.0f);
const xrParameterTypeExp kTapeFlutterRate("Hz", nullptr, 10.0f, 1000.0f);
const xrParameterTypeLfoRate kTapeWowRate("Hz", 0.1f, 20.0f);
const xrParameterTypePan kTapePan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeBiPercent kTapeBiPercent("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);

// The names stand in the order of the rows in kTapeLayouts, because getProperty uses the index
// found here to pick a row there.
const xrParameterTypeString& tapeLayoutType() {
    static const xrParameterTypeString type("Single|Swing|Panning|Chaos|Space Echo", -1);
    return type;
}

// Expands to the five rows of one head, without a trailing comma. Their order (on, delay, mix,
// pan, feedback) is the one the head offsets and kTapeLayouts rely on.
#define ZORV_TAPE_HEAD(n, on, del, fbk)                                                                                \
    {"On" #n, "Tap " #n, &kTapeOnOff, nullptr, 0, 0, on, 0},                                                           \
        {"Del" #n, "Tap " #n " Delay", &kTapePercent, nullptr, 0, 0, del, 0},                                          \
        {"Mix" #n, "Tap " #n " Mix", &kTapeHeadMix, nullptr, 0, 0, 1.0f, 0},                                           \
        {"Pan" #n, "Tap " #n " Pan", &kTapePan, nullptr, 0, 0, 0.5f, 0}, {                                             \
        "Fbk" #n, "Tap " #n " Feedback", &kTapeBiPercent, nullptr, 0, 0, fbk, 0                                        \
    }

// Thirteen general rows come first, then four heads of five rows each as 13 to 32, and Preset
// last. The index arithmetic in setParameter and getParameterInfo depends on this layout.
const xrParameterEntry* tapeTable() {
    static const xrParameterEntry rows[TapeDelay::kNumValues] = {
        {"Sync", "Sync", &kTapeOnOff, nullptr, 0, 0, 0.0f, 0},
        {"Time", "Delay", &kTapeTime, nullptr, 0, 0, 0.25f, 0},
        {"Speed", "Tape Speed", &kTapeSpeed, nullptr, 0, 0, 1.0f, 0},
        {"Input", "Tape Input", &kTapeGain, nullptr, 0, 0, 0.5f, 0},
        {"Output", "Tape Output", &kTapeGain, nullptr, 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kTapePercent, nullptr, 0, 0, 0.5f, 0},
        {"Highpass", "Low Cut", &kTapeLowCut, nullptr, 0, 0, 0.5f, 0},
        {"Lowpass", "High Cut", &kTapeHighCut, nullptr, 0, 0, 0.75f, 0},
        {"FlutRate", "Flutter Rate", &kTapeFlutterRate, nullptr, 0, 0, 0.5f, 0},
        {"Flutter", "Flutter Depth", &kTapePercent, nullptr, 0, 0, 0.5f, 0},
        {"WowRate", "Wow Rate", &kTapeWowRate, nullptr, 0, 0, 0.5f, 0},
        {"Wow", "Wow Depth", &kTapePercent, nullptr, 0, 0, 0.0f, 0},
        {"Mix", "Mix", &kTapePercent, nullptr, 0, 0, 0.5f, 0},
        ZORV_TAPE_HEAD(1, 0.0f, 0.25f, 0.5f),
        ZORV_TAPE_HEAD(2, 0.0f, 0.5f, 0.5f),
        ZORV_TAPE_HEAD(3, 0.0f, 0.75f, 0.5f),
        ZORV_TAPE_HEAD(4, 1.0f, 1.0f, 1.0f),
        {"Preset", "Preset", &tapeLayoutType(), nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}
#undef ZORV_TAPE_HEAD

// "Time" while Sync is on: the delays' 17 note lengths.
const xrParameterEntry& tapeSyncedTimeRow() {
    static const xrParameterEntry row{"Time", "Delay", &sharedDelayDivisionType(), nullptr, 0, 0, 0.25f, 0};
    return row;
}

// Head mix rows of an instance that applies the mix linearly.
const xrParameterEntry& tapeLinearMixRow(int head) {
    static const xrParameterEntry rows[TapeDelay::kHeads] = {
        {"Mix1", "Tap 1 Mix", &kTapePercent, nullptr, 0, 0, 1.0f, 0},
        {"Mix2", "Tap 2 Mix", &kTapePercent, nullptr, 0, 0, 1.0f, 0},
        {"Mix3", "Tap 3 Mix", &kTapePercent, nullptr, 0, 0, 1.0f, 0},
        {"Mix4", "Tap 4 Mix", &kTapePercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows[head];
}

// The five head layouts, each the normalised values of rows 13..32 (per head: on, delay, mix,
// pan, feedback).
constexpr float kTapeLayouts[5][TapeDelay::kLayoutFloats] = {
    {0, 0.25f, 1, 0.5f, 0.5f, 0, 0.5f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1},
    {0, 0.25f, 1, 0.5f, 0.5f, 1, 0.67f, 1, 0.5f, 0.5f, 0, 0.75f, 1, 0.5f, 0.5f, 1, 1, 1, 0.5f, 1},
    {1, 0.25f, 1, 0, 0.5f, 1, 0.5f, 1, 0.3f, 0.5f, 1, 0.75f, 1, 0.7f, 0.5f, 1, 1, 1, 1, 1},
    {1, 0.37f, 1, 0.9f, 1, 1, 0.41f, 1, 0.3f, 1, 1, 0.79f, 1, 0.7f, 1, 1, 1, 1, 0.1f, 1},
    {1, 0.362f, 1, 0.5f, 0.6f, 1, 0.69f, 1, 0.5f, 0.6f, 1, 1, 1, 0.5f, 1, 0, 1, 1, 0.1f, 0.5f},
};

// The tape never runs faster than this; higher rates are halved (96 kHz records at 48 kHz).
constexpr float kMaxTapeRate = 65000.0f;
// Bounds the halving loops, so that a value halving cannot lower, such as infinity, does not keep
// them running.
constexpr int kTapeMaxHalvings = 64;
constexpr float kQ6zzFeedbackLimit = 0.25f;

} // namespace

// Sets the per-frame step for the coming slice as a fixed share of the remaining gap, so a value
// approaches its target ever more slowly. Once the step is below 1e-6 the value jumps to the
// target, which ends the approach.
void TapeDelay::Smoothed::beginBlock(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

TapeDelay::TapeDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_, bool squaredTapLevels)
    : Q6Effect(parent_, stream_),
      squaredLevels(squaredTapLevels) {
    setParameterTable(tapeTable(), kNumEntries, kNumValues);
}

TapeDelay::~TapeDelay() = default;

bool TapeDelay::isDependentParameter(int64_t index) const noexcept {
    return index == kTime;
}

const xrParameterEntry* TapeDelay::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && synced.load(std::memory_order_relaxed))
        return &tapeSyncedTimeRow();
    // Picks out the mix row of a head: index 20 gives (20 - 13) % 5 = 2, the mix offset, and (20 -
    // 13) / 5 = 1, the second head.
    if (!squaredLevels && index >= kFirstHead && index < kPreset && (index - kFirstHead) % kHeadRows == kHeadMix)
        return &tapeLinearMixRow(static_cast<int>((index - kFirstHead) / kHeadRows));
    return Q6Effect::getParameterInfo(index);
}

// Works out the longest head delay in tape cells and places each head at its share of it. Needs
// tapeRateHz and length; while length is 0, neither the halving nor the upper limit applies.
void TapeDelay::computeDelaySpan() noexcept {
    // The shortest time (1 ms) stands in for a length that is not positive or not a number
    // (a tempo of 0, below 0 or unreadable), so every head stays on the tape.
    const float shortest = 0.001f * tapeRateHz;
    float d = 0.0f;
    if (synced.load(std::memory_order_relaxed)) {
        // The seconds of a beat at the stream's tempo, on the tape's own rate.
        const int division = sharedDelayDivisionType().normalisedToIndex(values[kTime]);
        const double tempo = stream != nullptr ? stream->tempo : 0.0;
        d = tempo > 0.0 ? static_cast<float>(60.0 / tempo) * delayDivisionBeats(division) * tapeRateHz : 0.0f;
        // Halving keeps a note length that does not fit the tape in step with the beat, where
        // cutting it off would not. At 48 kHz the tape has 192000 cells, so 5 s or 240000 cells
        // becomes 120000.
        for (int i = 0; i < kTapeMaxHalvings && length != 0 && d >= static_cast<float>(length); ++i)
            d *= 0.5f;
    } else {
        d = kTapeTime.normalisedToPlain(values[kTime]) * 0.001f * tapeRateHz;
    }
    // Written as a negation so that a NaN, which fails every comparison, is replaced too.
    if (!(d >= shortest))
        d = shortest;
    if (length > 0)
        d = std::min(d, static_cast<float>(length));
    // Heads sit between 1 and d - 2 cells. With up to one cell of tapePosition added and the next
    // cell read for interpolation, a read then stays clear of the cell at writeIndex, which is the
    // next to be overwritten.
    span = d - 3.0f;
    for (int n = 0; n < kHeads; ++n)
        heads[static_cast<size_t>(n)].delay.target = values[kFirstHead + kHeadRows * n + kHeadDelay] * span + 1.0f;
}

void TapeDelay::applyHeadLevels() noexcept {
    for (int n = 0; n < kHeads; ++n) {
        const int row = kFirstHead + kHeadRows * n;
        float c = values[row + kHeadOn] >= 0.5f ? values[row + kHeadMix] : 0.0f;
        if (squaredLevels)
            c *= c;
        const float p = values[row + kHeadPan];
        Head& head = heads[static_cast<size_t>(n)];
        // Evens out the linear pan split in renderSlice. The factor is 0.7071 + 0.2929 = 1 at the
        // centre, where each side gets half, and 0.7071 at either end, where one side gets it all;
        // the summed power is the same in both cases.
        head.level.target = c * wetScale * (0.7071f + 1.1716f * (p - p * p));
        head.pan.target = p;
    }
}

// Shares one loop gain among the heads. Dividing by the sum of the magnitudes once it exceeds 1
// keeps their total at or below 0.7: four heads at full feedback get 0.7 / 4 = 0.175 each. A head
// that is off still counts in the sum.
void TapeDelay::applyHeadFeedbacks() noexcept {
    std::array<float, kHeads> u{};
    float sum = 0.0f;
    for (int n = 0; n < kHeads; ++n) {
        u[static_cast<size_t>(n)] = 2.0f * values[kFirstHead + kHeadRows * n + kHeadFeedback] - 1.0f;
        sum += std::fabs(u[static_cast<size_t>(n)]);
    }
    float g = 0.7f * values[kFeedback];
    if (sum > 1.0f)
        g /= sum;
    for (int n = 0; n < kHeads; ++n)
        heads[static_cast<size_t>(n)].feedback.target = u[static_cast<size_t>(n)] * g;
}

void TapeDelay::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kSync: {
        const bool now = x >= 0.5f;
        synced.store(now, std::memory_order_relaxed);
        setParameter(kTime, values[kTime]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        return;
    }
    case kTime: computeDelaySpan(); return;
    // The target is in tape cells per output frame. At 96 kHz the tape runs at 48 kHz, so full
    // speed is 0.5.
    case kSpeed: speed.target = x * tapeRateHz * inverseSampleRate; return;
    case kInput: inputGain.target = 4.0f * x * x; return;
    case kOutput:
    // Output and Mix share a case because wetScale combines them, and as it is a factor in each
    // head's level, applyHeadLevels has to run afterwards.
    case kMix: {
        const float output = values[kOutput], mix = values[kMix];
        const float g = 4.0f * output * output;
        if (mix < 0.5f) {
            wetScale = g * mix * mix;
            dry.target = 1.0f;
        } else {
            wetScale = 0.5f * g;
            dry.target = 2.0f * (1.0f - mix);
        }
        applyHeadLevels();
        return;
    }
    case kFeedback: applyHeadFeedbacks(); return;
    case kLowCut: lowCutCoefficient = onePoleCoefficient(kTapeLowCut.normalisedToPlain(x) * inverseSampleRate); return;
    // Spans a ratio of e^2.77, about 16, like the 1 to 16 kHz of the displayed range. renderSlice
    // multiplies it by the tape speed, so a slower tape also sounds duller.
    case kHighCut: highCutFactor = 0.7f * std::exp(2.77f * (x - 1.0f)); return;
    case kFlutterRate:
        flutterCoefficient = 2.0f * kTapeFlutterRate.normalisedToPlain(x) * inverseSampleRate;
        // The amount depends on the rate as well, so a rate change has to recompute it. Faster
        // flutter gets less depth: with both values at 0.5 the amount is 0.25 * (0.3 + 0.7 *
        // 0.25), about 0.119.
        [[fallthrough]];
    case kFlutterDepth: {
        const float rest = 1.0f - values[kFlutterRate];
        flutterAmount = 0.5f * values[kFlutterDepth] * (0.3f + 0.7f * rest * rest);
        return;
    }
    case kWowRate: wowIncrement = kTapeWowRate.normalisedToPlain(x) * inverseSampleRate; return;
    case kWowDepth: wowDepth = 0.15f * x * x; return;
    default: break;
    }
    if (index >= kFirstHead && index < kPreset) {
        const int head = static_cast<int>((index - kFirstHead) / kHeadRows);
        switch ((index - kFirstHead) % kHeadRows) {
        // Uses the span left by computeDelaySpan, so Time has to be applied before the heads; the
        // row order ensures that when prepare replays them.
        case kHeadDelay: heads[static_cast<size_t>(head)].delay.target = x * span + 1.0f; break;
        case kHeadFeedback: applyHeadFeedbacks(); break;
        default: applyHeadLevels(); break;
        }
    }
}

void TapeDelay::update(int flags, double) {
    if ((flags & 0x20) != 0)
        computeDelaySpan();
}

bool TapeDelay::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("Q6zz")))
        return false;
    // Lowers the targets only, leaving values[] alone, so the cap lasts until applyHeadFeedbacks
    // next computes them.
    for (Head& head : heads)
        head.feedback.target = std::min(head.feedback.target, kQ6zzFeedbackLimit);
    return true;
}

// Hands out a pointer into the constant layout table, which the caller must not free or write to.
// The size is in bytes, and an unknown id yields null with size 0.
const void* TapeDelay::getProperty(uint64_t id, int64_t& size) {
    if (id != kLayoutProperty) {
        size = 0;
        return nullptr;
    }
    const int layout = std::clamp(tapeLayoutType().normalisedToIndex(values[kPreset]), 0, 4);
    size = static_cast<int64_t>(sizeof(kTapeLayouts[layout]));
    return kTapeLayouts[layout];
}

void TapeDelay::settleAll() noexcept {
    speed.settle();
    inputGain.settle();
    dry.settle();
    for (Head& head : heads) {
        head.delay.settle();
        head.level.settle();
        head.pan.settle();
        head.feedback.settle();
    }
}

bool TapeDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    tapeRateHz = sampleRate > 0.0f ? sampleRate : 44100.0f;
    for (int i = 0; i < kTapeMaxHalvings && tapeRateHz > kMaxTapeRate; ++i)
        tapeRateHz *= 0.5f;
    length = static_cast<int32_t>(4.0f * tapeRateHz);
    tailLength = length;
    // The two extra cells mirror cells 0 and 1, so interpolation can read the cell after the last
    // one without wrapping.
    zeroBuffer(tape, static_cast<size_t>(length) + 2);
    writeIndex = 0;
    tapePosition = 0.0f;
    history = {};
    // The cut-off is not negative, so -1 differs from it and the first slice sets the frequency of
    // all four filters.
    lastHighCut = -1.0f;
    flutterState = 1.0f;
    wowPhase = 0.0f;
    lowCutLeft = lowCutRight = lowCutRecord = 0.0f;
    for (AllpassCrossover* split : {&recordSplit, &leftSplit, &rightSplit, &feedbackSplit})
        split->reset();
    for (int64_t i = 0; i < kNumEntries; ++i)
        setParameter(i, values[i]);
    settleAll();
    return true;
}

// One-pole low cut: the state follows the low end of the signal, and what it has not caught up
// with is returned.
float TapeDelay::lowCutStep(float x, float& state) const noexcept {
    const float y = x - state;
    state += lowCutCoefficient * y;
    return y;
}

void TapeDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (frames <= 0 || length <= 0)
        return;
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        settleAll();
        return;
    }
    // Slices of at most the stream's block size: the block steps of the smoothed values are
    // sized for it (a longer call would carry them past their targets).
    const int slice = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : frames;
    for (int done = 0; done < frames; done += slice)
        renderSlice(inputs, outputs, std::min(slice, frames - done), offset + done);
    if (status != nullptr && (*status & kInputSilent) != 0) {
        // With the input silent, the tail runs down only if the tape moves and the output is
        // silent too. On a stopped tape sound may still lie there for later, so the tail is
        // renewed.
        if (speed.target != 0.0f && isInputSilent(outputs, frames, offset, 2))
            return;
        tailCounter = tailLength;
    }
}

void TapeDelay::renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float k = smoothingCoefficient;
    for (Smoothed* s : {&speed, &inputGain, &dry})
        s->beginBlock(k);
    for (Head& head : heads)
        for (Smoothed* s : {&head.delay, &head.level, &head.pan, &head.feedback})
            s->beginBlock(k);
    const float highCut = speed.current * highCutFactor;
    if (highCut != lastHighCut) {
        lastHighCut = highCut;
        for (AllpassCrossover* split : {&recordSplit, &leftSplit, &rightSplit, &feedbackSplit})
            split->setFrequency(static_cast<double>(highCut));
    }
    // Speed and head delay both bend the pitch while they change, so they glide at 0.3 of the pace
    // of the other values.
    speed.step *= 0.3f;
    for (Head& head : heads)
        head.delay.step *= 0.3f;

    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    double low = 0.0, high = 0.0;
    for (int f = 0; f < frames; ++f) {
        float left = 0.0f, right = 0.0f, fb = 0.0f;
        bool played = false;
        for (Head& head : heads) {
            head.level.current += head.level.step;
            // A head that has faded out is not read and adds no feedback; its delay, pan and
            // feedback glides stand still meanwhile.
            if (head.level.current <= 0.0f)
                continue;
            played = true;
            // Older sound lies at higher cells, because writeIndex counts down, so a delay is
            // added. One subtraction is enough to wrap: with 192000 cells, writeIndex 191990 and
            // pos 20.25, the read blends cells 10 and 11, a quarter of the way.
            const float pos = tapePosition + head.delay.current;
            const auto whole = static_cast<int32_t>(pos);
            int32_t i = whole + writeIndex;
            if (i >= length)
                i -= length;
            const float s =
                tape[static_cast<size_t>(i)] +
                (tape[static_cast<size_t>(i) + 1] - tape[static_cast<size_t>(i)]) * (pos - static_cast<float>(whole));
            fb += head.feedback.current * s;
            const float v = head.level.current * s;
            right += head.pan.current * v;
            left += v - head.pan.current * v;
            head.delay.current += head.delay.step;
            head.pan.current += head.pan.step;
            head.feedback.current += head.feedback.step;
        }
        leftSplit.process(left, low, high);
        left = lowCutStep(static_cast<float>(low), lowCutLeft);
        rightSplit.process(right, low, high);
        right = lowCutStep(static_cast<float>(low), lowCutRight);
        feedbackSplit.process(fb, low, high);
        const float feedback = static_cast<float>(low);

        // Both inputs are read before either output is written, so the buffers may be shared.
        const float a = inL[f], b = inR[f];
        // With no head playing the output is the dry input alone (the filters' tiny rest of
        // silence is not added), so Mix 0 passes the input exactly.
        outL[f] = played ? dry.current * a + left : dry.current * a;
        outR[f] = played ? dry.current * b + right : dry.current * b;

        // Record path: the summed input and the feedback, lowered by the bias, driven into the
        // saturation curve (2r clamped to ±2).
        const float r = (a + b) * inputGain.current + feedback - 0.3f;
        const float c = std::fabs(r + 1.0f) - std::fabs(r - 1.0f);
        const float c2 = c * c;
        // The constant cancels the bias: in silence r = -0.3 and c = -0.6, and the polynomial
        // gives about -0.57809, leaving nearly 0 to record. As c stays within ±2, the recorded
        // level is bounded however strong the feedback is.
        const float sat = c - 0.1025f * c2 * c + 0.002914f * c2 * c2 * c + 0.57809f + 1e-8f;
        recordSplit.process(sat, low, high);
        history[2] = history[1];
        history[1] = history[0];
        history[0] = lowCutStep(static_cast<float>(low), lowCutRecord);

        // The phase runs from -1 to 1, and x - x³ is 0 at both ends and in the middle, so the wrap
        // causes no jump. Its peak of about 0.385 times the largest depth, 0.15, shifts the speed
        // by roughly 6 %.
        wowPhase += wowIncrement;
        if (wowPhase > 1.0f)
            wowPhase -= 2.0f;
        const float noise = fastRandomBipolar();
        // Low-passed noise around 1; the coefficient sets how quickly it wanders, the amount how
        // far.
        flutterState += (1.0f + noise * flutterAmount - flutterState) * flutterCoefficient;
        const float v = ((wowPhase - wowPhase * wowPhase * wowPhase) * wowDepth + flutterState) * speed.current;
        tapePosition -= v;
        // Each tape cell that passed the record head takes the record value of the moment it
        // passed, interpolated in the record history (t output samples back, t in (0, 1]).
        for (int guard = 0; tapePosition < 0.0f && guard < 8; ++guard) {
            const float t = std::clamp(-tapePosition / v, 0.0f, 1.999f);
            const auto j = static_cast<size_t>(t);
            tape[static_cast<size_t>(writeIndex)] =
                history[j] + (history[j + 1] - history[j]) * (t - static_cast<float>(j));
            tapePosition += 1.0f;
            if (writeIndex < 2)
                tape[static_cast<size_t>(length + writeIndex)] = tape[static_cast<size_t>(writeIndex)];
            writeIndex = writeIndex == 0 ? length - 1 : writeIndex - 1;
        }
        // Reached only if eight cells were not enough; a negative position would otherwise carry
        // over into the head reads.
        if (tapePosition < 0.0f)
            tapePosition = 0.0f;
        speed.current += speed.step;
        inputGain.current += inputGain.step;
        dry.current += dry.step;
    }
}

} // namespace Vantor::Q6Z
