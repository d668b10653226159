/*
 * Renders five delay taps with filtered feedback in two passes per slice. renderSlice first writes
 * the input plus feedback into lineA and the input alone into lineB, then renderTap adds each
 * tap's delayed signal to the dry output. Both lines are written downwards, so a sample d frames
 * old lies d cells above the write position, modulo the length. setParameter turns normalised
 * values into targets and passes changes on to dependent rows, and the render code glides or
 * crossfades towards those targets. prepare has to run before process, since it sizes the lines
 * and sets every delay in frames.
 */
#include "dsp/effects/delays/MultiTapDelay.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/base/Q6TypeText.h"
#include "dsp/effects/delays/DelayTiming.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kMultiTapOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kMultiTapPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypedB kMultiTapLevel("%+.1f", "dB", 0, 0, true, -100.0f, 0.0f, "-Inf");
const xrParameterTypePan kMultiTapPan("LCR", nullptr, 0, 0, true, 0.0f, 200.0f);
const xrParameterTypeExp kMultiTapHighCut("Hz", nullptr, 1000.0f, 20000.0f);

const xrParameterTypeString& multiTapDivisionType() {
    static const xrParameterTypeString type(
        "1/16|1/8T|1/16D|1/8|1/4T|1/8D|1/4|1/2T|1/4D|1/2|1/1T|3/4|4/4|5/4|6/4|7/4|8/4", -1);
    return type;
}
const xrParameterTypeString& multiTapFromType() {
    static const xrParameterTypeString type("Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1);
    return type;
}
const xrParameterTypeString& multiTapToType() {
    static const xrParameterTypeString type("Input|Tap 1|Tap 2|Tap 3|Tap 4|Tap 5", -1);
    return type;
}
const xrParameterTypeString& multiTapLayoutType() {
    static const xrParameterTypeString type(
        "Init|One Tap|Ping Pong|Shuffle|L-C-R|Four Taps|Four-And Pan|Four Swing Pan|Four Autopan|Five Fade|"
        "Checkin' It Out|House Pattern|Gallop Cloud|Three Fast|Three Slow|Three Early|Three Swung",
        -1);
    return type;
}

#define ZORV_MULTITAP_TAP(n, del, pan)                                                                                 \
    {"Tap" #n, "Tap " #n, &kMultiTapOnOff, nullptr, 0, 0, 1.0f, 0},                                                    \
        {"Tap" #n "Delay", "Tap " #n " Delay", &kMultiTapPercent, nullptr, 0, 0, del, 0},                              \
        {"Tap" #n "Level", "Tap " #n " Level", &kMultiTapLevel, nullptr, 0, 0, 1.0f, 0}, {                             \
        "Tap" #n "Pan", "Tap " #n " Pan", &kMultiTapPan, nullptr, 0, 0, pan, 0                                         \
    }

const xrParameterEntry* multiTapTable() {
    static const xrParameterEntry rows[MultiTapDelay::kNumValues] = {
        {"Sync", "Sync", &kMultiTapOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Delay", "Delay", &multiTapDivisionType(), nullptr, 0, 0, 0.5f, 0},
        {"Feedback", "Feedback", &kMultiTapPercent, nullptr, 0, 0, 0.5f, 0},
        {"From", "From", &multiTapFromType(), nullptr, 0, 0, 1.0f, 0},
        {"To", "To", &multiTapToType(), nullptr, 0, 0, 0.0f, 0},
        {"LowCut", "Low Cut", &sharedInterpolatedLowCutType(), nullptr, 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &kMultiTapHighCut, nullptr, 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kMultiTapPercent, nullptr, 0, 0, 0.25f, 0},
        ZORV_MULTITAP_TAP(1, 0.25f, 0.5f),
        ZORV_MULTITAP_TAP(2, 0.375f, 0.5f),
        ZORV_MULTITAP_TAP(3, 0.625f, 0.0f),
        ZORV_MULTITAP_TAP(4, 0.75f, 1.0f),
        ZORV_MULTITAP_TAP(5, 1.0f, 0.5f),
        {"Preset", "Preset", &multiTapLayoutType(), nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}
#undef ZORV_MULTITAP_TAP

// "Delay" while Sync is off.
const xrParameterEntry& multiTapFreeTimeRow() {
    static const xrParameterEntry row{"Delay", "Delay", &MultiTapDelay::freeDelayType(), nullptr, 0, 0, 0.5f, 0};
    return row;
}

// The 17 tap layouts, each the normalised values of rows 8..27 (per tap: on, delay, level, pan).
constexpr float kMultiTapLayouts[17][MultiTapDelay::kLayoutFloats] = {
    {1, 0.25f, 1, 0.5f, 1, 0.375f, 1, 0.5f, 1, 0.625f, 1, 0, 1, 0.75f, 1, 1, 1, 1, 1, 0.5f},
    {1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f},
    {1, 0.5f, 1, 0, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f},
    {1, 0.667f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f},
    {1, 0.333f, 1, 0, 1, 0.667f, 1, 0.5f, 1, 1, 1, 1, 0, 1, 1, 0.5f, 0, 1, 1, 0.5f},
    {1, 0.25f, 1, 0.5f, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 0.5f, 1, 1, 1, 0.5f, 0, 1, 1, 0.5f},
    {1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.75f, 1, 0.3f, 1, 0.875f, 1, 0.7f, 1, 1, 1, 1},
    {1, 0.313f, 0.7f, 0.5f, 1, 0.5f, 1, 0, 1, 0.666f, 1, 0.3f, 1, 0.813f, 0.7f, 0.7f, 1, 1, 1, 1},
    {1, 0.25f, 1, 0, 1, 0.5f, 1, 0.5f, 1, 0.75f, 1, 1, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f},
    {1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 1, 0.375f, 0.7f, 0.7f, 1, 0.5f, 0.7f, 0.3f, 1, 1, 1, 0.5f},
    {1, 0.125f, 0.7f, 1, 1, 0.25f, 0.7f, 1, 1, 0.375f, 1, 0.5f, 1, 0.75f, 0.7f, 1, 1, 1, 0.7f, 0},
    {1, 0.25f, 0.7f, 0.5f, 1, 0.5f, 1, 0.7f, 1, 0.625f, 0.7f, 0.5f, 1, 0.875f, 1, 0.3f, 1, 1, 1, 1},
    {1, 0.438f, 0.7f, 0.5f, 1, 0.6f, 1, 0.7f, 1, 0.775f, 1, 0, 1, 0.888f, 0.7f, 1, 1, 1, 1, 0.2f},
    {1, 0.125f, 1, 1, 1, 0.25f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f},
    {1, 0.25f, 1, 1, 1, 0.5f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f},
    {1, 0.25f, 1, 1, 1, 0.75f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f},
    {1, 0.313f, 1, 1, 1, 0.813f, 1, 1, 0, 0.75f, 1, 0.5f, 0, 1, 1, 0.5f, 1, 1, 1, 0.5f},
};

// The yes-marker of the loop and fits properties.
constexpr int64_t kMultiTapYes = 1;
// Bounds the halving loop even for an infinite length, which halving never shrinks; the clamp
// after the loop then brings it into range.
constexpr int kMultiTapMaxHalvings = 64;

// Taps count from 0 here although their names count from 1: tap 2, row kTapPan is 8 + 4 * 2 + 3 =
// 19, the row named "Tap3Pan".
constexpr int multiTapRow(int tap, int row) {
    return MultiTapDelay::kFirstTap + MultiTapDelay::kTapRows * tap + row;
}

} // namespace

// Sets a constant per-sample step for the coming slice, the fraction k of the distance left. With
// k = 0.001, a slice of 256 frames covers about a quarter of the way. Below 1e-6 the gain lands on
// its target, so the approach ends instead of creeping on.
void MultiTapDelay::Gain::beginBlock(float k) noexcept {
    step = (target - current) * k;
    if (std::fabs(step) < 1e-6f) {
        current = target;
        step = 0.0f;
    }
}

// ---- the free master delay's type --------------------------------------------------------------

MultiTapDelay::xrParameterTypeDelay::xrParameterTypeDelay() noexcept
    : xrParameterTypeFloat("%.2f", "s", 0, 0, true, 0.0f, 4.0f) {}

const MultiTapDelay::xrParameterTypeDelay& MultiTapDelay::freeDelayType() noexcept {
    static const xrParameterTypeDelay type;
    return type;
}

void MultiTapDelay::xrParameterTypeDelay::valueText(char* buffer, std::size_t size, float x) const {
    const float v = seconds(x);
    // From 0.9995 s up, rounding to whole milliseconds would print "1000", so seconds take over
    // just before that. x = 0.25 gives 4 * 0.0625 = 0.25 s and prints "250".
    if (v < 0.9995f)
        TypeText::formatNumber(buffer, size, "%.0f", static_cast<double>(v) * 1000.0);
    else
        TypeText::formatNumber(buffer, size, "%.2f", static_cast<double>(v));
}

// Has to switch at the same threshold as valueText, or number and unit would disagree.
void MultiTapDelay::xrParameterTypeDelay::unitText(char* buffer, std::size_t size, float x) const {
    TypeText::copy(buffer, size, seconds(x) < 0.9995f ? " ms" : " s");
}

float MultiTapDelay::xrParameterTypeDelay::textToNormalised(const char* text, float current) const {
    float v = 0.0f;
    if (text == nullptr || !TypeText::readFloat(text, v) || std::isnan(v))
        return current;
    if (v < 0.0f)
        v = 0.0f;
    if (v > max)
        v *= 0.001f; // milliseconds
    v = std::min(v, max);
    return max > min ? std::sqrt((v - min) / (max - min)) : 0.0f;
}

MultiTapDelay::MultiTapDelay(xrDSP_Parent* parent_, xrStreamInfo* stream_, bool percentTapDelays_)
    : Q6Effect(parent_, stream_),
      percentTapDelays(percentTapDelays_) {
    setParameterTable(multiTapTable(), kNumEntries, kNumValues);
}

MultiTapDelay::~MultiTapDelay() = default;

// Besides the master delay, these are the tap delay rows 9, 13, 17, 21 and 25, whose length in
// time follows the master.
bool MultiTapDelay::isDependentParameter(int64_t index) const noexcept {
    return index == kTime || (index >= kFirstTap && index < kPreset && (index - kFirstTap) % kTapRows == kTapDelay);
}

const xrParameterEntry* MultiTapDelay::getParameterInfo(int64_t index) const noexcept {
    if (index == kTime && !synced.load(std::memory_order_relaxed))
        return &multiTapFreeTimeRow();
    return Q6Effect::getParameterInfo(index);
}

// Answers with pointers into constant static data, so the result stays valid and the caller must
// not free it. A layout is 20 floats; the loop and fits answers are a marker when true and null
// with size 0 when false. The loop property holds when From lies further back in the line than To.
const void* MultiTapDelay::getProperty(uint64_t id, int64_t& size) {
    if (id == kLayoutProperty) {
        const int layout = std::clamp(multiTapLayoutType().normalisedToIndex(values[kPreset]), 0, 16);
        size = static_cast<int64_t>(sizeof(kMultiTapLayouts[layout]));
        return kMultiTapLayouts[layout];
    }
    if ((id == kLoopProperty && from.target > to.target) || (id == kFitsProperty && fits)) {
        size = static_cast<int64_t>(sizeof kMultiTapYes);
        return &kMultiTapYes;
    }
    size = 0;
    return nullptr;
}

void MultiTapDelay::updateDelayTime() noexcept {
    fits = true;
    const float longest = 4.0f * sampleRate;
    // The floor of 0.01 squares to 0.0001 of four seconds, 0.4 ms, the same lower limit the synced
    // branch clamps to.
    float b = std::max(0.01f, values[kTime]);
    if (synced.load(std::memory_order_relaxed)) {
        const int division = multiTapDivisionType().normalisedToIndex(values[kTime]);
        const double perBeat = stream != nullptr ? stream->samplesPerBeat : 0.0;
        // A tempo that gives no length (0, below 0, not a number) counts as the shortest time.
        b = syncedDelayFrames(perBeat, delayDivisionBeats(division), 0);
        // A note too long for the line is halved until it fits, which keeps it related to the
        // beat, and `fits` reports that this happened. At 48000 Hz the limit is 192000 frames, so
        // 300000 becomes 150000.
        for (int i = 0; i < kMultiTapMaxHalvings && b > longest; ++i) {
            fits = false;
            b *= 0.5f;
        }
        b = std::clamp(b, 0.0001f * 4.0f * sampleRate, longest);
    } else {
        b = b * b * longest;
    }
    master = b;
    // Tap positions are shares of the master, so each is sent again to recompute its frames. Those
    // calls also refresh the From and To routes.
    for (int t = 0; t < kTaps; ++t)
        setParameter(multiTapRow(t, kTapDelay), values[multiTapRow(t, kTapDelay)]);
}

// Computes a tap's targets and leaves the playing values alone; renderTap picks them up when no
// crossfade is running. Setting pendingDelay is what triggers that, so it is set even when only
// level, pan, switch or mix changed. A later call before the pickup simply replaces the earlier
// targets.
void MultiTapDelay::applyTap(int t) noexcept {
    Tap& tap = taps[static_cast<size_t>(t)];
    const float c = values[multiTapRow(t, kTapOn)] >= 0.5f ? wet : 0.0f;
    const float level = values[multiTapRow(t, kTapLevel)];
    const float g = level * level * c;
    const float p = values[multiTapRow(t, kTapPan)];
    // Pan curve with about 3 dB of attenuation at the centre: p = 0.5 gives d = 0.2071 and 0.7071
    // on both sides, while p = 0 gives 1 and 0.
    const float d = 0.82843f * (p - p * p);
    tap.targetLeft = (1.0f - p + d) * g;
    tap.targetRight = (p + d) * g;
    tap.pendingDelay = static_cast<int32_t>(std::clamp(values[multiTapRow(t, kTapDelay)], 0.0f, 1.0f) * master);
}

void MultiTapDelay::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues || values == nullptr)
        return;
    // Stored before the switch because the handlers read `values` back, some of them through
    // nested calls.
    values[index] = x;
    switch (index) {
    case kSync:
        synced.store(x >= 0.5f, std::memory_order_relaxed);
        // The same stored Delay value means a note length or a free time depending on Sync, so it
        // has to be evaluated again. The observer is told because the row's type changes too.
        setParameter(kTime, values[kTime]);
        if (observer != nullptr)
            observer->notify(this, xrObserver::RowChanged, kTime, nullptr, 0, 0.0f);
        break;
    case kTime: updateDelayTime(); break;
    // Keeps the feedback gain at 0.99 or less for x up to 1, so repeats fade out even at full
    // setting.
    case kFeedback: feedback.target = 0.99f * x; break;
    case kFrom: {
        const int t = std::clamp(multiTapFromType().normalisedToIndex(x), 0, kTaps - 1);
        from.target = static_cast<int64_t>(master * std::clamp(values[multiTapRow(t, kTapDelay)], 0.0f, 1.0f));
        break;
    }
    case kTo: {
        // Choice 0 is the input itself, at no delay; choices 1 to 5 are the taps, hence the t - 1.
        const int t = std::clamp(multiTapToType().normalisedToIndex(x), 0, kTaps);
        to.target =
            t == 0 ? 0 : static_cast<int64_t>(master * std::clamp(values[multiTapRow(t - 1, kTapDelay)], 0.0f, 1.0f));
        break;
    }
    case kLowCut:
        lowCutCoefficient = onePoleCoefficient(sharedInterpolatedLowCutType().normalisedToPlain(x) * inverseSampleRate);
        break;
    case kHighCut:
        // Exponential from 1 kHz to 20 kHz, so x = 0.5 is about 4472 Hz. Near the top the
        // coefficient becomes 1, where the one-pole filter follows its input exactly and cuts
        // nothing.
        highCutCoefficient = x > 0.99f ? 1.0f : onePoleCoefficient(1000.0f * std::pow(20.0f, x) * inverseSampleRate);
        break;
    case kMix:
        // Dry and wet follow opposite square curves: x = 0.25 gives dry 0.9375 and wet 0.6675 *
        // 0.4375 = 0.292. The wet part is multiplied into each tap's gains, so all taps have to be
        // recomputed.
        dry.target = 1.0f - x * x;
        wet = 0.6675f * (2.0f * x - x * x);
        for (int t = 0; t < kTaps; ++t)
            applyTap(t);
        break;
    default:
        if (index >= kFirstTap && index < kPreset) {
            const int t = static_cast<int>((index - kFirstTap) / kTapRows);
            if ((index - kFirstTap) % kTapRows == kTapDelay) {
                // From and To hold frame counts copied from a tap's position, so they must follow
                // when a tap moves. This ends the chain of nested calls, as those two cases call
                // no other row.
                setParameter(kFrom, values[kFrom]);
                setParameter(kTo, values[kTo]);
            }
            applyTap(t);
        }
        break;
    }
    settled = false;
    Q6Effect::setParameter(index, x);
}

// Only a synced delay depends on the tempo, so a free one has nothing to recompute.
void MultiTapDelay::update(int, double) {
    if (synced.load(std::memory_order_relaxed))
        updateDelayTime();
}

// Jumps to all targets without a crossfade, which is inaudible only while nothing sounds: after
// prepare has cleared the lines, or once the tail has run out. A pendingDelay of -1 means that no
// change waits, and a position of 0 that no crossfade runs.
void MultiTapDelay::snap() noexcept {
    routePosition = 0.0f;
    from.current = from.next = from.target;
    to.current = to.next = to.target;
    feedback.current = feedback.target;
    dry.current = dry.target;
    for (Tap& tap : taps) {
        if (tap.pendingDelay >= 0) {
            tap.delay = tap.nextDelay = tap.pendingDelay;
            tap.pendingDelay = -1;
        }
        tap.position = 0.0f;
        tap.increment = crossfadeIncrement;
        tap.left = tap.nextLeft = tap.targetLeft;
        tap.right = tap.nextRight = tap.targetRight;
    }
}

bool MultiTapDelay::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    crossfadeIncrement = smoothingCoefficient;
    sliceFrames = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : 4096;
    // The extra slice is needed because taps read after the whole slice is written. With exactly
    // four seconds, the longest tap would find its oldest cells already overwritten. At 48000 Hz
    // and blocks of 512 this makes 192512 cells.
    length = static_cast<int64_t>(4.0f * sampleRate) + sliceFrames;
    for (std::vector<float>* line : {&lineA, &lineB}) {
        if (line->size() != static_cast<size_t>(length))
            line->assign(static_cast<size_t>(length), 0.0f);
        else
            std::fill(line->begin(), line->end(), 0.0f);
    }
    writeIndex = 0;
    tailLength = length;
    lowIn = lowFeedback = highIn = highFeedback = 0.0f;
    // Delays and filter coefficients depend on the sample rate, so every row is applied again.
    // This must come after length and crossfadeIncrement are set and before snap, which adopts the
    // resulting targets.
    for (int64_t i = 0; i < kNumEntries; ++i)
        setParameter(i, values[i]);
    snap();
    inputFade = 0.0f;
    return true;
}

void MultiTapDelay::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Silent input with no tail left skips rendering altogether. The first such block adopts
    // waiting changes at once, and `settled` keeps later ones from repeating that until a
    // parameter changes or rendering resumes.
    if (status != nullptr && (*status & kInputSilent) != 0 && tailCounter <= 0) {
        *status |= kOutputSilent;
        if (!settled) {
            settled = true;
            snap();
            inputFade = 1.0f;
        }
        return;
    }
    if (status != nullptr) {
        // Sounding input refills the tail counter; silent input uses it up.
        if ((*status & kInputSilent) != 0)
            tailCounter -= frames;
        else
            tailCounter = tailLength;
        *status &= ~kOutputSilent;
    }
    settled = false;
    if (frames <= 0 || length <= 0)
        return;
    // With slices of 512, a call of 1200 frames renders 512, 512 and 176. No slice may exceed
    // sliceFrames, the headroom the lines were sized for.
    for (int done = 0; done < frames; done += sliceFrames)
        renderSlice(inputs, outputs, std::min(sliceFrames, frames - done), offset + done);
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void MultiTapDelay::renderSlice(float** inputs, float** outputs, int frames, int offset) noexcept {
    const float k = smoothingCoefficient;
    feedback.beginBlock(k);
    dry.beginBlock(k);
    float fadeStep = k * (1.0f - inputFade);
    if (std::fabs(fadeStep) < 1e-6f) {
        inputFade = 1.0f;
        fadeStep = 0.0f;
    }
    const int64_t blockStart = writeIndex;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    float* a = lineA.data();
    float* b = lineB.data();
    int64_t w = writeIndex;

    // The input into both lines (dry output first: the inputs are read before they are written).
    auto writeInput = [&](int m) {
        dry.current += dry.step;
        const float l = inL[m], r = inR[m];
        outL[m] = dry.current * l;
        outR[m] = dry.current * r;
        // The tiny offset keeps the recursive filters from decaying into denormal numbers during
        // silence.
        const float s = l + r + 1e-8f;
        highIn += (s - highIn) * highCutCoefficient;
        // The low cut subtracts a slow low-pass from the high-cut signal, leaving the band between
        // the two.
        const float y = highIn - lowIn;
        lowIn += y * lowCutCoefficient;
        inputFade += fadeStep;
        // Assigns rather than adds, replacing the oldest cell. It has to precede the feedback
        // write of the same frame: with To at the input, that write adds to this very cell.
        a[w] = b[w] = inputFade * y;
    };
    auto down = [this](int64_t& i) { i = i == 0 ? length - 1 : i - 1; };

    if (from.current == from.target && to.current == to.target && routePosition == 0.0f) {
        int64_t fi = wrap(w + from.current), ti = wrap(w + to.current);
        for (int m = 0; m < frames; ++m) {
            writeInput(m);
            const float r = a[fi] + 1e-8f;
            highFeedback += (r - highFeedback) * highCutCoefficient;
            lowFeedback += (highFeedback - lowFeedback) * lowCutCoefficient;
            a[ti] += (highFeedback - lowFeedback) * feedback.current;
            feedback.current += feedback.step;
            down(w);
            down(fi);
            down(ti);
        }
    } else {
        // New targets are taken up only when no crossfade runs; a change arriving midway waits for
        // the current one to finish.
        if (routePosition == 0.0f) {
            from.next = from.target;
            to.next = to.target;
        }
        float f = crossfadeIncrement;
        // Shortens the step so that the fade ends exactly with the slice: from 0.9 with 256 frames
        // left, f becomes 0.1 / 256.
        if (routePosition + f * static_cast<float>(frames) > 1.0f)
            f = (1.0f - routePosition) / static_cast<float>(frames);
        int64_t oldFrom = wrap(w + from.current), newFrom = wrap(w + from.next);
        int64_t oldTo = wrap(w + to.current), newTo = wrap(w + to.next);
        for (int m = 0; m < frames; ++m) {
            writeInput(m);
            routePosition += f;
            // Both ends of the route fade together: the read blends the old and new From
            // positions, and the write is split between the old and new To positions with weights
            // that add up to 1.
            const float r = a[oldFrom] + (a[newFrom] - a[oldFrom]) * routePosition + 1e-8f;
            highFeedback += (r - highFeedback) * highCutCoefficient;
            lowFeedback += (highFeedback - lowFeedback) * lowCutCoefficient;
            feedback.current += feedback.step;
            const float v = (highFeedback - lowFeedback) * feedback.current;
            a[oldTo] += v * (1.0f - routePosition);
            a[newTo] += v * routePosition;
            down(w);
            down(oldFrom);
            down(newFrom);
            down(oldTo);
            down(newTo);
        }
        // The margin absorbs rounding in the summed steps, which may stop just short of 1.
        if (routePosition > 0.99f) {
            routePosition = 0.0f;
            from.current = from.next;
            to.current = to.next;
        }
    }
    writeIndex = w;
    // The taps start from blockStart, since writeIndex has already moved on by the whole slice.
    for (Tap& tap : taps)
        renderTap(tap, blockStart, outputs, frames, offset);
}

// Adds one tap to outputs that already hold the dry signal. Without a change it is a plain delayed
// read; otherwise position and gains move from the current set to the next one, possibly over
// several slices. The line is chosen once per slice, so both positions of a crossfade read from
// the same one.
void MultiTapDelay::renderTap(Tap& tap, int64_t blockStart, float** outputs, int frames, int offset) noexcept {
    // Feedback written in this block lies at or beyond the To position: only taps behind it read
    // the line that holds it.
    const float* line = to.current < tap.delay ? lineA.data() : lineB.data();
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    auto down = [this](int64_t& i) { i = i == 0 ? length - 1 : i - 1; };
    if (tap.pendingDelay < 0 && tap.position == 0.0f) {
        // With pan between 0 and 1 neither gain is negative, so a sum of 0 means that both sides
        // are silent and the read can be skipped.
        if (tap.left + tap.right == 0.0f)
            return;
        int64_t i = wrap(blockStart + tap.delay);
        for (int m = 0; m < frames; ++m) {
            const float v = line[i];
            outL[m] += tap.left * v;
            outR[m] += tap.right * v;
            down(i);
        }
        return;
    }
    if (tap.position == 0.0f) {
        // Copies the targets so that parameter writes during the fade cannot bend it. Position
        // starts one increment in, because 0 stands for no fade.
        tap.nextDelay = tap.pendingDelay;
        tap.pendingDelay = -1;
        tap.nextLeft = tap.targetLeft;
        tap.nextRight = tap.targetRight;
        tap.position = tap.increment;
    }
    float f = tap.increment;
    if (tap.position + f * static_cast<float>(frames) > 1.0f)
        f = (1.0f - tap.position) / static_cast<float>(frames);
    float left = tap.left + (tap.nextLeft - tap.left) * tap.position;
    float right = tap.right + (tap.nextRight - tap.right) * tap.position;
    const float leftStep = (tap.nextLeft - tap.left) * f, rightStep = (tap.nextRight - tap.right) * f;
    int64_t oldIndex = wrap(blockStart + tap.delay), newIndex = wrap(blockStart + tap.nextDelay);
    for (int m = 0; m < frames; ++m) {
        const float v = line[oldIndex] + (line[newIndex] - line[oldIndex]) * tap.position;
        tap.position += f;
        outL[m] += left * v;
        outR[m] += right * v;
        left += leftStep;
        right += rightStep;
        down(oldIndex);
        down(newIndex);
    }
    // The fade has arrived, so the next set becomes the current one. A change that came in
    // meanwhile still sits in pendingDelay and starts its own fade with the next slice.
    if (tap.position > 0.99f) {
        tap.position = 0.0f;
        tap.delay = tap.nextDelay;
        tap.left = tap.nextLeft;
        tap.right = tap.nextRight;
    }
}

} // namespace Vantor::Q6Z
