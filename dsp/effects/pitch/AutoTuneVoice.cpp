#include "dsp/effects/pitch/AutoTuneVoice.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// (detectLow, detectHigh) per detection level.
constexpr float kVoiceDetectionLevels[5][2] = {{0.4f, 0.6f}, {0.7f, 1.1f}, {0.85f, 1.3f}, {1.0f, 1.5f}, {1.1f, 1.6f}};

int wrapIndex(int i, int length) noexcept {
    const int r = i % length;
    return r < 0 ? r + length : r;
}

// Parabolic offset of a peak b between its neighbours a and c, clamped to [−1, 1].
float peakOffset(float a, float b, float c) noexcept {
    float offset = 0.0f;
    if (a > c && b > c)
        offset = -0.5f * (a - c) / (b - c);
    else if (a < c && a < b)
        offset = 0.5f * (c - a) / (b - a);
    return std::clamp(offset, -1.0f, 1.0f);
}

} // namespace

AutoTuneVoiceUser::~AutoTuneVoiceUser() = default;
AutoTuneVoice::~AutoTuneVoice() = default;

void AutoTuneVoice::prepare(bool allocate, float rate, float modulationPeriod) {
    if (allocate) {
        sampleRate = rate;
        const int capacity = static_cast<int>(0.1f * rate);
        for (Grain& g : grains) {
            if (g.capacity != capacity || g.samples.size() != static_cast<size_t>(capacity) + 2) {
                g.capacity = capacity;
                g.samples.assign(static_cast<size_t>(capacity) + 2, 0.0f);
            }
        }
        scores.assign(static_cast<size_t>(static_cast<int>(rate / 55.0f) + 20), Score{0.0f, false});
        fadeSamples = static_cast<int>(0.001f * rate);
        for (Grain& g : grains)
            g.seamFade = fadeSamples;
        const float scale = rate / 48000.0f;
        lagStep100 = static_cast<int>(scale * 100.0f);
        lagStep75 = static_cast<int>(scale * 75.0f);
        lagStep50 = static_cast<int>(scale * 50.0f);
        lagStep25 = static_cast<int>(scale * 25.0f);
        lagStep15 = static_cast<int>(scale * 15.0f);
    }
    for (Grain& g : grains) {
        std::fill(g.samples.begin(), g.samples.end(), 0.0f);
        g.length = 0;
        g.position = 0.0f;
        g.ratio = g.step = 1.0f;
        g.wrapped = false;
        g.voiced = false;
    }
    currentGrain = 0;
    otherGrain = 1;
    fade = 1.0f;
    fadeIncrement = 0.0f;
    countdown = lastInterval = 0;
    periodFactor = 1.0f;
    stableCount = 0;
    analyses = 0;
    baseDelay = targetDelay = cutDelay;
    modPhase = 0.0f;
    modIncrement = modulationPeriod > 0.0f && sampleRate > 0.0f ? 1.0f / (modulationPeriod * sampleRate) : 0.0f;
    maxTimingOffset = 0.1f * sampleRate;
    searchMax = maxLag;
    searchMin = minLag;
}

void AutoTuneVoice::attach(int index, AutoTuneVoiceUser* owner, float* ring_, float* decimated, int length,
                           int decimatedLength_) noexcept {
    voiceIndex = index;
    user = owner;
    inputRing = ring_;
    decimatedRing = decimated;
    inputLength = length;
    decimatedLength = decimatedLength_;
}

void AutoTuneVoice::setRange(float lowestHz, float highestHz) noexcept {
    baseDelay = 2.0f / lowestHz * sampleRate + 10.0f;
    maxLag = sampleRate / lowestHz * 0.25f;
    minLag = sampleRate / highestHz * 0.25f;
    searchMax = maxLag;
    searchMin = minLag;
}

void AutoTuneVoice::setDetection(int level) noexcept {
    if (level < 0 || level > 4)
        return;
    detectLow = kVoiceDetectionLevels[level][0];
    detectHigh = kVoiceDetectionLevels[level][1];
    stableThreshold = 10;
}

float AutoTuneVoice::formantStep(float r) const noexcept {
    float q = 1.0f / r;
    if (q < 1.0f)
        q = 1.0f / q;
    if (q > 1.8f)
        return ((r - 1.0f) * std::min(1.0f, (q - 1.8f) * 1.2f) + 1.0f) * formantShift;
    return formantShift;
}

float AutoTuneVoice::ring(int k) const noexcept {
    return inputRing[wrapIndex(k + inputIndex, inputLength)];
}

float AutoTuneVoice::decimatedAt(int k) const noexcept {
    return decimatedRing[wrapIndex(k + decimatedIndex, decimatedLength)];
}

float AutoTuneVoice::scoreAt(int lag) const noexcept {
    return lag >= 0 && static_cast<size_t>(lag) < scores.size() ? scores[static_cast<size_t>(lag)].score : 0.0f;
}

AutoTuneVoice::Score* AutoTuneVoice::scoreSlot(int lag) noexcept {
    return lag >= 0 && static_cast<size_t>(lag) < scores.size() ? &scores[static_cast<size_t>(lag)] : nullptr;
}

float AutoTuneVoice::next(Grain& g) noexcept {
    if (g.length == 0)
        return 0.0f;
    const float* s = g.samples.data();
    const float p = g.position;
    const int i = static_cast<int>(p);
    const float f = p - static_cast<float>(i);
    float result = s[i] * (1.0f - f) + s[i + 1] * f;
    if (g.wrapped && p < static_cast<float>(g.seamFade)) {
        const float w = 1.0f - (static_cast<float>(g.seamFade) - p) / static_cast<float>(g.seamFade);
        const int L = g.length;
        result = w * result + (1.0f - w) * (s[L + i] * (1.0f - f) + s[L + i + 1] * f);
    }
    g.position = p + g.step;
    if (g.position >= static_cast<float>(g.length)) {
        g.position -= static_cast<float>(g.length);
        // A step longer than the loop must not leave the read position past the cut samples.
        if (g.position >= static_cast<float>(g.length))
            g.position = std::fmod(g.position, static_cast<float>(g.length));
        g.wrapped = true;
    }
    return result;
}

float AutoTuneVoice::process(int inputIndex_, int decimatedIndex_) noexcept {
    inputIndex = inputIndex_;
    decimatedIndex = decimatedIndex_;
    modPhase += modIncrement;
    if (modPhase > 1.0f)
        modPhase -= 1.0f;
    targetDelay = baseDelay + maxTimingOffset * timingDepth * modPhase;
    if (countdown-- <= 0)
        analyse();
    fade += fadeIncrement;
    if (fade >= 1.0f) {
        fade = 1.0f;
        fadeIncrement = 0.0f;
        return next(grains[currentGrain]);
    }
    return next(grains[currentGrain]) * fade + next(grains[otherGrain]) * (1.0f - fade);
}

void AutoTuneVoice::retune(Grain& g, float ratio) noexcept {
    g.ratio = ratio;
    g.step = formantMode ? formantStep(ratio) : ratio;
}

void AutoTuneVoice::cutGrain(Grain& g, int period) noexcept {
    const int count = std::min(g.seamFade + period + 2, g.capacity + 2);
    for (int k = 0; k < count; ++k) {
        const float t = cutDelay - static_cast<float>(k);
        const int whole = static_cast<int>(t);
        const float u = t - static_cast<float>(whole);
        // Indices are wrapped into the ring whatever the cut, so a cut that strayed cannot read
        // outside it.
        const int j = wrapIndex(whole + inputIndex, inputLength);
        const int before = wrapIndex(j - 1, inputLength);
        g.samples[static_cast<size_t>(k)] = u * inputRing[j] + (1.0f - u) * inputRing[before];
    }
}

void AutoTuneVoice::analyse() noexcept {
    ++analyses;
    if (inputRing == nullptr || decimatedRing == nullptr || inputLength <= 0 || decimatedLength <= 0 ||
        grains[0].capacity <= 0 || sampleRate <= 0.0f) {
        countdown = lastInterval = std::max(1, static_cast<int>(sampleRate / 300.0f));
        return;
    }
    const bool wasStable = stableCount == stableThreshold;
    const Grain& current = grains[currentGrain];
    bool jumped = keepCutNearTarget(current);

    const int hint = wasStable ? current.length / 4 : -1;
    const Detection found = detectPeriod(cutDelay, hint);
    const PeriodEstimate estimate = estimatePeriod(found, current);
    if (keepCutInsideRing(estimate))
        jumped = true;
    const int voicedCount = updateStability(estimate.unvoiced, found.confidence);
    const bool voiced = voicedCount == stableThreshold && stableThreshold > 0;
    const float target = followPitch(voiced, estimate);
    const float freshRatio = startGrain(voiced, estimate, target);
    scheduleNextAnalysis(estimate, freshRatio, wasStable, voicedCount == stableThreshold, jumped);
}

bool AutoTuneVoice::keepCutNearTarget(const Grain& current) noexcept {
    const float L = static_cast<float>(current.length);
    bool jumped = false;
    cutDelay -= current.ratio * static_cast<float>(lastInterval) - static_cast<float>(lastInterval);
    if (cutDelay > targetDelay + L) {
        cutDelay -= L / periodFactor;
        jumped = true;
        if (cutDelay > targetDelay + L)
            cutDelay = targetDelay;
    }
    if (cutDelay < targetDelay - L) {
        cutDelay += L / periodFactor;
        jumped = true;
        if (cutDelay < targetDelay - L)
            cutDelay = targetDelay;
    }
    return jumped;
}

AutoTuneVoice::PeriodEstimate AutoTuneVoice::estimatePeriod(const Detection& found,
                                                            const Grain& current) const noexcept {
    const int unvoicedPeriod = static_cast<int>(sampleRate / 300.0f);
    PeriodEstimate e{unvoicedPeriod, 1.0f, found.lag < 1 || 4.0f * static_cast<float>(found.lag) >= 3.6f * maxLag};
    if (!e.unvoiced) {
        e.period = 4 * found.lag;
        const Refined r = refinePeriod(cutDelay, e.period);
        if (refinement) {
            e.period = r.period;
            e.measuredFactor = r.factor;
        } else if (r.period > 0) {
            // Without refinement the grains stay whole multiples of four samples long, but the
            // frequency the owner is told, the grain's frequency and the cut's jumps follow the
            // refined period: a voice asked for a fixed frequency was otherwise off by the
            // rounding of the period (up to 25 cents), and each jump of a rounded period slipped
            // the phase of every voice.
            e.measuredFactor = static_cast<float>(e.period) * r.factor / static_cast<float>(r.period);
        }
        if (e.period < 0) {
            e.unvoiced = true;
            e.period = unvoicedPeriod;
            e.measuredFactor = 1.0f;
        }
    }
    // The longest grain the slots hold.
    e.period = std::clamp(e.period, 1, std::max(1, current.capacity - current.seamFade - 2));
    return e;
}

bool AutoTuneVoice::keepCutInsideRing(const PeriodEstimate& e) noexcept {
    // Run at unvoiced analyses too, since the grain is cut either way: a cut less than a period
    // and the seam behind the newest sample would read past it into the oldest samples of the
    // ring and splice them into the grain.
    const float periodStep = static_cast<float>(e.period) / e.measuredFactor;
    bool jumped = false;
    if (cutDelay < static_cast<float>(e.period + fadeSamples)) {
        cutDelay += periodStep;
        jumped = true;
    }
    if (cutDelay > static_cast<float>(inputLength)) {
        cutDelay -= periodStep;
        jumped = true;
    }
    return jumped;
}

int AutoTuneVoice::updateStability(bool unvoiced, float confidence) noexcept {
    if (unvoiced || confidence <= detectLow) {
        stableCount = 0;
        return 0;
    }
    stableCount = std::min(stableCount + 1, stableThreshold);
    if (confidence > detectHigh)
        stableCount = stableThreshold;
    return stableCount;
}

float AutoTuneVoice::followPitch(bool voiced, const PeriodEstimate& e) noexcept {
    const float detected = sampleRate / static_cast<float>(e.period);
    const float periodMs = static_cast<float>(e.period) * 1000.0f / sampleRate;
    float target = detected;
    if (voiced) {
        // The period search narrows around the voice's period.
        searchMin += (0.67f * static_cast<float>(e.period) / 4.0f - searchMin) * 0.02f;
        searchMax += (1.5f * static_cast<float>(e.period) / 4.0f - searchMax) * 0.02f;
        searchMin = std::max(searchMin, minLag);
        searchMax = std::min(searchMax, maxLag);
        const float tuning = (modPhase - 0.5f) * 2.0f * tuningDepth + 1.0f;
        if (user != nullptr)
            target = user->correctPitch(voiceIndex, true, detected * tuning * e.measuredFactor, periodMs);
    } else {
        if (user != nullptr)
            user->correctPitch(voiceIndex, false, -1.0f, periodMs);
        searchMin += (minLag - searchMin) * 0.02f;
        searchMax += (maxLag - searchMax) * 0.02f;
        searchMin = std::max(searchMin, minLag);
        searchMax = std::min(searchMax, maxLag);
    }
    if (!std::isfinite(target) || target <= 0.0f)
        target = detected;
    return target;
}

float AutoTuneVoice::startGrain(bool voiced, const PeriodEstimate& e, float target) noexcept {
    Grain& current = grains[currentGrain];
    Grain& fresh = grains[otherGrain];
    cutGrain(fresh, e.period);
    fresh.length = e.period;
    // The grain's frequency is the refined one: relative to the whole-sample loop length alone,
    // an in-tune voice would be retuned by the rounding of its period (up to several cents).
    fresh.grainFrequency = sampleRate / static_cast<float>(e.period) * e.measuredFactor;
    fresh.position = 0.0f;
    fresh.wrapped = false;
    fresh.voiced = voiced;
    if (voiced) {
        retune(fresh, target / fresh.grainFrequency);
        if (current.voiced && current.length > 0) {
            const float r = target / current.grainFrequency;
            if (std::fabs(r / current.ratio - 1.0f) < 1.2f)
                retune(current, r);
        }
    } else {
        fresh.ratio = fresh.step = 1.0f;
    }
    std::swap(currentGrain, otherGrain);
    return fresh.ratio;
}

void AutoTuneVoice::scheduleNextAnalysis(const PeriodEstimate& e, float freshRatio, bool wasStable, bool nowVoiced,
                                         bool jumped) noexcept {
    const bool nowStable = stableCount == stableThreshold;
    const int n = std::max(1, nowStable ? static_cast<int>(static_cast<float>(e.period) / freshRatio + 0.5f)
                                        : static_cast<int>(static_cast<float>(e.period) * 0.9f));
    // The next analysis comes n + 1 samples later: that is how far real time moves before the
    // cut is advanced by what the grain consumed beyond it (counting n alone slipped the phase
    // at every splice).
    countdown = n;
    lastInterval = n + 1;
    periodFactor = e.measuredFactor;
    fade = 0.0f;

    // The crossfade into the fresh grain: short while nothing changes, longer across a change of
    // voicing or a jump of the cut.
    const float ms1 = static_cast<float>(static_cast<int>(sampleRate)) * 0.001f;
    const auto halfWithFloor = [&] {
        const int half = n / 2;
        return static_cast<float>(half) < ms1 ? static_cast<int>(sampleRate * 0.001f) : half;
    };
    int F;
    if (!wasStable && !nowVoiced && !jumped) {
        F = 1;
    } else if (wasStable != nowVoiced) {
        F = stableCount != 0 ? static_cast<int>(sampleRate * 0.05f / 300.0f) : halfWithFloor();
    } else if (jumped) {
        F = halfWithFloor();
    } else if (grains[0].ratio == 1.0f && grains[1].ratio == 1.0f) {
        F = static_cast<int>(sampleRate * 0.0005f);
    } else if (formantMode) {
        F = static_cast<int>(static_cast<float>(n) * formantFade);
    } else {
        const int quarter = n / 4;
        F = static_cast<float>(quarter) < ms1 ? static_cast<int>(sampleRate * 0.001f) : quarter;
    }
    fadeIncrement = 1.0f / static_cast<float>(std::max(F, 1));
}

AutoTuneVoice::Detection AutoTuneVoice::detectPeriod(float cut, int hint) noexcept {
    const int lo = static_cast<int>(searchMin);
    const int hi = static_cast<int>(searchMax);
    const int span = hi - lo;
    const int d = span > lagStep100 ? 8 : span > lagStep75 ? 6 : span > lagStep50 ? 4 : 2;
    for (int lag = lo - d; lag < lo + span + d; ++lag)
        if (Score* s = scoreSlot(lag))
            *s = Score{0.0f, false};

    for (int lag = lo - d;; lag += d) {
        if (Score* s = scoreSlot(lag))
            s->score = periodicity(lag, hint, cut);
        if (lag > lo) {
            const float mid = scoreAt(lag - d);
            if (mid > scoreAt(lag - 2 * d) && scoreAt(lag) < mid && mid > 0.3f * detectLow)
                if (Score* s = scoreSlot(lag - d))
                    s->peak = true;
        }
        if (lag >= hi)
            break;
    }

    int best = -1;
    float bestScore = 0.0f;
    for (int c = lo; c < hi; c += d) {
        const Score* marked = scoreSlot(c);
        if (marked == nullptr || !marked->peak)
            continue;
        for (int lag = c - d + 1; lag <= c + d - 1; ++lag) {
            const float s = periodicity(lag, hint, cut);
            if (Score* slot = scoreSlot(lag))
                slot->score = s;
            if (s > bestScore) {
                best = lag;
                bestScore = s;
            }
        }
    }

    int lag = best;
    float confidence = bestScore;
    if (bestScore > 0.0f) {
        for (const int k : {4, 3, 2}) {
            const int m = best / k;
            if (static_cast<float>(m) <= searchMin)
                continue;
            int at = m - 1;
            float top = std::max(0.0f, scoreAt(m - 1));
            if (scoreAt(m) > top) {
                top = scoreAt(m);
                at = m;
            }
            if (scoreAt(m + 1) > top) {
                top = scoreAt(m + 1);
                at = m + 1;
            }
            // The shorter lag wins when it scores above 0.8 of the best, with that ratio as the
            // confidence.
            const float ratio = top / bestScore;
            if (ratio > 0.8f) {
                lag = at;
                confidence = ratio;
                break;
            }
        }
    }
    float offset = 0.0f;
    if (!refinement && confidence > 0.0f)
        offset = peakOffset(scoreAt(lag - 1) + 10.0f, scoreAt(lag) + 10.0f, scoreAt(lag + 1) + 10.0f);
    if (maxLag > minLag)
        confidence *= (static_cast<float>(lag) - minLag) / (maxLag - minLag) + 1.0f;
    if (refinement)
        return {lag, confidence};
    return {static_cast<int>(static_cast<float>(lag) + offset + 0.5f), confidence};
}

float AutoTuneVoice::periodicity(int lag, int hint, float cut) const noexcept {
    if (lag < 1)
        return 0.0f;
    float c = 1.0f;
    if (hint > 0 && hint < static_cast<int>(searchMax) && static_cast<int>(searchMin) < hint)
        c = std::min(1.5f,
                     std::sqrt(static_cast<float>(std::max(lag, hint)) / static_cast<float>(std::min(lag, hint))));
    const int s = lag > lagStep100  ? 12
                  : lag > lagStep75 ? 9
                  : lag > lagStep50 ? 6
                  : lag > lagStep25 ? 3
                  : lag > lagStep15 ? 2
                                    : 1;
    const int start = static_cast<int>(cut * 0.25f + 0.5f);
    float level = 0.0f;
    float diff = 0.0f;
    for (int j = start; j < start + lag; j += s) {
        const float a = decimatedAt(j);
        const float b = decimatedAt(j + lag);
        level += std::fabs(a) + std::fabs(b);
        diff += std::fabs(a - b);
    }
    const int n = std::max(1, lag / s);
    const float mean = level / static_cast<float>(2 * n);
    const float r = mean > 5e-5f ? (diff / static_cast<float>(n)) / mean : 1000.0f;
    return (2.0f - std::min(2.0f, r)) * 0.5f / c;
}

AutoTuneVoice::Refined AutoTuneVoice::refinePeriod(float cut, int period) const noexcept {
    const int s = static_cast<int>(cut + 0.5f);
    float bestD = 1000.0f;
    int best = -1;
    float before = 10.0f, after = 10.0f;
    float previous = 10.0f;
    bool havePrevious = false;
    bool pendingAfter = false;
    for (int tau = period - 4; tau <= period + 4; ++tau) {
        if (tau <= 0) {
            havePrevious = false;
            continue;
        }
        float sum = 0.0f;
        for (int j = s; j < s + tau; ++j)
            sum += std::fabs(ring(j) - ring(j + tau));
        const float D = sum / static_cast<float>(tau);
        if (pendingAfter) {
            after = D;
            pendingAfter = false;
        }
        if (D < bestD) {
            bestD = D;
            best = tau;
            before = havePrevious ? previous : 10.0f;
            after = 10.0f;
            pendingAfter = true;
        }
        previous = D;
        havePrevious = true;
    }
    if (best < 0)
        return {-1, 1.0f};
    const float offset = peakOffset(10.0f - before, 10.0f - bestD, 10.0f - after);
    return {best, static_cast<float>(best) / (static_cast<float>(best) + offset)};
}

} // namespace Vantor::Q6Z
