/*
 * Derives the delay's working values from its normalised parameters and prepares its lines. A
 * main-delay change flows from setParameter or update through computeMainDelay to the display
 * types, the loop points and all five taps. New tap and loop settings land in target and pending
 * fields, not in the current ones; snap copies them over at once, which prepare does after
 * replaying the stored values.
 */
#include "dsp/effects/surround/MultiTapSurround.h"

#include <algorithm>
#include <cmath>

#include "dsp/effects/surround/MultiTapSurroundRows.h"

namespace Vantor::Q6Z {

namespace {

// The answer of the yes/no properties: any non-null pointer says yes.
const uint64_t kMultiTapSurroundYes = 1;

} // namespace

MultiTapSurround::MultiTapSurround(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    rows = multiTapSurroundRows();
    rows[kDelay].type = &mainDelayType;
    for (int t = 0; t < kTaps; ++t)
        rows[static_cast<size_t>(kFirstTap + kTapRows * t + kTapDelay)].type = &tapDelayType;
    setParameterTable(rows.data(), kVisibleEntries, kNumValues);
    updateDelayTypes();
}

MultiTapSurround::~MultiTapSurround() = default;

bool MultiTapSurround::isDependentParameter(int64_t index) const noexcept {
    // The tap delay rows are 10, 15, 20, 25 and 30: index 20 gives (20 − 9) % 5 = 1, which is
    // kTapDelay.
    return index == kDelay || (index >= kFirstTap && index < kPreset && (index - kFirstTap) % kTapRows == kTapDelay);
}

// At Delay 0.5 the tap rows show up to 8 sixteenths when synced, or 4 × 0.25 = 1 s when free.
void MultiTapSurround::updateDelayTypes() noexcept {
    const float d = value(kDelay);
    mainDelayType.set(synced, true, synced ? 16.0f : 4.0f);
    if (d < 0.0f)
        tapDelayType.set(synced, true, synced ? 16.0f : 4.0f);
    else
        tapDelayType.set(synced, false, synced ? 16.0f * d : 4.0f * d * d);
}

void MultiTapSurround::computeMainDelay(bool notify) noexcept {
    const double d = std::clamp(static_cast<double>(value(kDelay)), 0.01, 1.0);
    const double rate = sampleRate > 0.0f ? static_cast<double>(sampleRate) : 44100.0;
    const double longest = 4.0 * rate;
    delayFits = true;
    if (!synced) {
        mainDelay = d * d * longest;
    } else {
        // A non-finite beat must not get past the check below: halving infinity would never end
        // the loop that follows.
        double beat = stream != nullptr ? stream->samplesPerBeat : 0.0;
        // No tempo yet: 120 beats a minute.
        if (!(beat > 0.0) || !std::isfinite(beat))
            beat = rate * 0.5;
        mainDelay = d * 4.0 * beat;
        // Halving keeps a musical division. With 72000 samples per beat at 48 kHz, Delay 1 asks
        // for 288000, over the limit of 192000, and settles at 144000.
        while (mainDelay > longest) {
            mainDelay *= 0.5;
            delayFits = false;
            if (notify && observer != nullptr)
                observer->notify(this, xrObserver::ParameterSet, kDelay, nullptr, 0, value(kDelay));
        }
    }
    updateDelayTypes();
    applyLoop();
    for (int t = 0; t < kTaps; ++t)
        recomputeTap(t);
}

void MultiTapSurround::applyLoop() noexcept {
    // Uses the same clamp and truncation as recomputeTap, so a loop point lands on exactly the
    // sample of the tap it names.
    const auto tapDelay = [this](int tap) {
        return static_cast<int32_t>(std::clamp(tapValue(tap, kTapDelay), 0.0f, 1.0f) * mainDelay);
    };
    fromTarget = tapDelay(std::clamp(multiTapSurroundFromIndex(value(kFrom)), 0, kTaps - 1));
    const int to = multiTapSurroundToIndex(value(kTo));
    // To 0 is the line input, with delay 0; To k is tap k − 1.
    toTarget = to <= 0 ? 0 : tapDelay(std::min(to, kTaps) - 1);
}

void MultiTapSurround::recomputeTap(int t) noexcept {
    Tap& tap = taps[static_cast<size_t>(t)];
    const float level =
        (tapValue(t, kTapOn) >= 0.5f ? wetLevel : 0.0f) * tapValue(t, kTapLevel) * tapValue(t, kTapLevel);
    const float p = std::clamp(tapValue(t, kTapPan), 0.0f, 1.0f);
    const float r = std::clamp(tapValue(t, kTapRear), 0.0f, 1.0f);
    // The correction c is zero at both sides and about 0.207 in the middle, so a centred tap gets
    // 0.707 in left and right instead of 0.5.
    const float c = (p - p * p) * 0.82843f;
    const float left = (1.0f - p + c) * level;
    const float right = (p + c) * level;
    // The centre takes level × Center Output, full for a centred tap and none at either side.
    const float centre = level * centreOutput * (1.0f - std::fabs(2.0f * p - 1.0f));
    tap.pendingGains = {left * (1.0f - r), right * (1.0f - r), left * r, right * r, centre};
    tap.pending = static_cast<int32_t>(std::clamp(tapValue(t, kTapDelay), 0.0f, 1.0f) * mainDelay);
}

void MultiTapSurround::setParameter(int64_t index, float x) noexcept {
    if (index == kPreset) {
        // Only stored: the owner applies a preset through the tap rows.
        if (std::isfinite(x))
            values[kPreset] = x;
        return;
    }
    if (!storeParameter(index, x))
        return;
    silentState = false;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kSync:
        synced = x >= 0.5f;
        // The same Delay value means another number of samples once the unit changes, so it is
        // sent again.
        setParameter(kDelay, value(kDelay));
        break;
    case kDelay: computeMainDelay(true); break;
    case kFeedback: feedback.target = 0.99f * x; break;
    case kFrom:
    case kTo:
        applyLoop();
        if (observer != nullptr)
            observer->notify(this, xrObserver::ParameterSet, index, nullptr, 0, x);
        break;
    case kLowCut: lowCutCoefficient = onePoleCoefficient(table[kLowCut].type->normalisedToPlain(x) / rate); break;
    case kHighCut:
        highCutCoefficient = x > 0.99f ? 1.0f : onePoleCoefficient(table[kHighCut].type->normalisedToPlain(x) / rate);
        break;
    case kCentreOutput:
        centreOutput = x;
        for (int t = 0; t < kTaps; ++t)
            recomputeTap(t);
        break;
    case kMix:
        dry.target = 1.0f - x * x;
        // Mix 0.5 gives a dry gain of 0.75 and a wet level of 0.75 × 0.6675, about 0.5. Each tap's
        // gains contain the wet level, so all of them are rebuilt.
        wetLevel = (2.0f * x - x * x) * 0.6675f;
        for (int t = 0; t < kTaps; ++t)
            recomputeTap(t);
        break;
    default: {
        const auto tap = static_cast<int>((index - kFirstTap) / kTapRows);
        // From or To may name this tap, so the loop points have to move with it.
        if ((index - kFirstTap) % kTapRows == kTapDelay)
            applyLoop();
        recomputeTap(tap);
        break;
    }
    }
}

void MultiTapSurround::update(int, double) {
    // A free delay does not depend on the tempo, so there is nothing to recompute for it.
    if (synced)
        computeMainDelay(false);
}

const void* MultiTapSurround::getProperty(uint64_t id, int64_t& size) {
    size = 0;
    if (id == kPresetProperty) {
        size = static_cast<int64_t>(kTaps * kTapRows * sizeof(float));
        return multiTapSurroundPreset(multiTapSurroundPresetIndex(value(kPreset)));
    }
    if ((id == kForwardLoopProperty && fromTarget > toTarget) || (id == kDelayFitsProperty && delayFits)) {
        size = 8;
        return &kMultiTapSurroundYes;
    }
    return nullptr;
}

void MultiTapSurround::snap() noexcept {
    crossfade = 0.0f;
    loopCrossfading = false;
    fromCurrent = fromNext = fromTarget;
    toCurrent = toNext = toTarget;
    dry.value = dry.target;
    feedback.value = feedback.target;
    for (Tap& tap : taps) {
        if (tap.pending >= 0)
            tap.current = tap.pending;
        tap.previous = tap.current;
        tap.pending = -1;
        tap.old = tap.target = tap.pendingGains;
        tap.fade = 1.0f;
        tap.fading = false;
    }
}

bool MultiTapSurround::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    crossfadeStep = smoothingCoefficient;
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    const int32_t block = stream != nullptr ? std::max(1, stream->blockSize) : 4096;
    // The extra block is room beyond the longest delay of 4 s: 192000 + 512 = 192512 samples at 48
    // kHz with blocks of 512.
    const int32_t length = static_cast<int32_t>(4.0f * rate) + block;
    if (length != lineLength) {
        lineLength = length;
        feedbackLine.assign(static_cast<size_t>(length), 0.0f);
        cleanLine.assign(static_cast<size_t>(length), 0.0f);
    } else {
        std::fill(feedbackLine.begin(), feedbackLine.end(), 0.0f);
        std::fill(cleanLine.begin(), cleanLine.end(), 0.0f);
    }
    writePosition = 0;
    tailLength = length;
    inputCut = feedbackCut = CutFilter{};
    // Replaying the stored values rebuilds the sample counts and coefficients for the current
    // rate. snap must follow, or the taps would keep their old delays and leave the new ones
    // pending.
    for (int64_t i = 0; i < kNumValues; ++i)
        setParameter(i, values[i]);
    snap();
    fadeIn = 0.0f;
    silentState = false;
    return true;
}

} // namespace Vantor::Q6Z
