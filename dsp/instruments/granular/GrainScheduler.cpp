#include "dsp/instruments/granular/GrainScheduler.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/kernels/FloatLanesMemory.h"
#include "dsp/core/kernels/TableTaps.h"
#include "dsp/instruments/granular/GrainEightRun.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/instruments/granular/GranularParameters.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace Vantor::Q6Z::Granular {

namespace {

float grainRamp(float r, float power) noexcept {
    return r < 0.5f ? 0.5f * std::pow(2.0f * r, power) : 1.0f - 0.5f * std::pow(2.0f - 2.0f * r, power);
}

// f_c(x) = x(2 − x) + c·x(x − 1), applied twice.
float grainShaping(float x, float c) noexcept {
    const auto f = [c](float v) { return v * (2.0f - v) + c * v * (v - 1.0f); };
    return f(f(x));
}

int32_t grainSamples(double samples) noexcept {
    if (!std::isfinite(samples))
        return 1;
    return static_cast<int32_t>(std::clamp(samples, 1.0, static_cast<double>(std::numeric_limits<int32_t>::max() / 2)));
}

} // namespace

void buildGrainWindow(float* table, float attackRow, float decayRow, float curveRow) noexcept {
    const float a = std::clamp(attackRow, 0.0f, 1.0f) * 0.499f + 0.001f;
    const float d = std::clamp(decayRow, 0.0f, 1.0f) * 0.499f + 0.001f;
    const float p = std::clamp(curveRow, 0.0f, 1.0f) * 5.0f + 1.0f;
    for (int i = 0; i < kGrainWindowSize; ++i) {
        const float w = static_cast<float>(i) / 1023.0f;
        float value = 1.0f;
        if (w < a)
            value = grainRamp(w / a, p);
        else if (w > 1.0f - d)
            value = grainRamp((1.0f - w) / d, p);
        table[i] = value;
    }
    table[kGrainWindowSize] = table[0];
}

GrainScheduler::~GrainScheduler() {
    stop();
}

void GrainScheduler::stop() noexcept {
    if (sample != nullptr)
        sample->release();
    sample = nullptr;
    count = 0;
    countdown = -1;
}

void GrainScheduler::start(Sample* fresh, bool steadyState) noexcept {
    stop();
    rateFactor = 1.0f;
    // Only float data of one or two channels is played (the synth converts integer files).
    if (fresh == nullptr || settings == nullptr || fresh->storedBits != 32 || fresh->data == nullptr ||
        fresh->channels < 1 || fresh->channels > 2)
        return;
    fresh->addReference();
    sample = fresh;
    count = 1;
    countdown = spawn(grains[0]);
    if (!steadyState || countdown <= 0)
        return;
    const int32_t n = grains[0].length / countdown;
    if (n < 1)
        return;
    const int32_t m = std::min(n, 16);
    for (int32_t k = 1; k <= m; ++k) {
        if (count >= kMaxGrains) {
            countdown = grains[0].length + 64;
            break;
        }
        Grain& g = grains[count++];
        countdown = spawn(g);
        g.windowPhase = static_cast<float>(k) * static_cast<float>(kGrainWindowSize) / static_cast<float>(m + 1);
    }
}

float GrainScheduler::grainIncrement() noexcept {
    const GrainSettings& s = *settings;
    float semitones = static_cast<float>(s.note - sample->rootKey) + s.sampleSemitones + sample->fineTune;
    semitones += (s.transpose - 0.5f) * 48.0f;
    const float t = s.tune < 0.0f ? -1.0f : 2.0f * (std::min(s.tune, 1.0f) - 0.5f);
    const float r = fastRandomUnipolar();
    float increment = std::exp2((semitones + t) / 12.0f) * sample->sampleRate / s.outputRate;
    if (r < s.reverse)
        increment = -increment;
    increment *= s.pitchRatio;
    if (!std::isfinite(increment))
        increment = 1.0f;
    return std::clamp(increment, -64.0f, 64.0f);
}

int32_t GrainScheduler::spawn(Grain& g) noexcept {
    const GrainSettings& s = *settings;
    g.windowPhase = 0.0f;
    g.sureRun = 0;
    g.sureFlat = 0;
    const bool oscillator = s.oscillator;
    const int64_t n = static_cast<int64_t>(sample->frames) - 2;
    const float c = 2.0f * s.slope;
    const float u0 = fastRandomUnipolar();
    const float u = u0 < 0.5f ? 0.5f * grainShaping(2.0f * u0, c) : 1.0f - 0.5f * grainShaping(2.0f * (1.0f - u0), c);
    const float k = s.skew < 0.0f ? 2.0f : 2.0f * (1.0f - std::min(s.skew, 1.0f));
    const float offset = 2.0f * grainShaping(u, k) - 1.0f;
    const float pos = s.positionStart + (s.positionEnd - s.positionStart) * s.position;
    const float p = std::clamp(pos + s.spread * offset, 0.0f, 1.0f);
    float read = std::trunc(static_cast<float>(n) * p);
    g.increment = grainIncrement();
    const float q = s.stereoSpread * (fastRandomBipolar() * 0.5f) + 0.5f;
    const float gain = s.level * s.normalisationGain;
    g.leftGain = (1.0f - q * q) * gain;
    g.rightGain = (2.0f * q - q * q) * gain;
    g.oscillator = oscillator;
    const float magnitude = std::max(std::fabs(g.increment), 1.0f / 1024.0f);
    if (oscillator) {
        g.windowStep = magnitude;
        g.length = grainSamples(std::floor(1024.0 / static_cast<double>(magnitude)) + 16.0);
        read = std::min(read, static_cast<float>(n - 1040));
        g.readPosition = std::max(read, 0.0f);
        return -1;
    }
    g.readPosition = std::max(read, 0.0f);
    const GranularTypes& types = granularTypes();
    const float lengthMs = types.length.normalisedToPlain(s.lengthRow);
    g.length = grainSamples(std::floor(static_cast<double>(lengthMs * 0.001f * s.outputRate)));
    g.windowStep = static_cast<float>(kGrainWindowSize) / static_cast<float>(g.length);
    double interval = 0.0;
    if (s.synced) {
        const int option = types.syncDivision.normalisedToIndex(s.intervalRow);
        interval = static_cast<double>(s.samplesPerBeat) * static_cast<double>(granularSyncFactor(option));
    } else {
        interval = static_cast<double>(s.outputRate * types.interval.normalisedToPlain(s.intervalRow) * 0.001f);
    }
    return grainSamples(std::floor(interval));
}

void GrainScheduler::removeGrain(int64_t index) noexcept {
    --count;
    grains[index] = grains[count];
}

namespace {

// How many samples a grain can surely play from here before its read position leaves 0..last or
// its window reaches its end: each float addition moves a position by its step give or take half
// an ulp of the larger value, so a step widened by a whole ulp of the largest value met bounds
// it; one sample more is kept in hand. 0 when the next sample needs the checks.
int grainSafeRun(float readPosition, float readStep, float last, float windowPhase, float windowStep,
                 int remaining) noexcept {
    constexpr float kUlp = 1.0f / 8388608.0f; // 2^-23: an ulp relative to the value
    if (!(readPosition <= last && readPosition >= 0.0f) || !(windowPhase >= 0.0f) || !(windowStep > 0.0f))
        return 0;
    const float windowSpan = static_cast<float>(kGrainWindowSize);
    float steps = (windowSpan - windowPhase) / (windowStep + windowSpan * kUlp);
    const float readUlp = std::max(last, 1.0f) * kUlp;
    if (readStep > 0.0f)
        steps = std::min(steps, (last - readPosition) / (readStep + readUlp));
    else if (readStep < 0.0f)
        steps = std::min(steps, readPosition / (readUlp - readStep));
    if (!(steps >= 2.0f))
        return 0;
    return std::min(remaining, static_cast<int>(std::min(steps, 1.0e9f)) - 1);
}

// `count` samples of a grain that can reach neither its bounds nor its window's end (grainSafeRun):
// the same arithmetic as the checked step, without the checks, for one channel layout. `Flat`:
// every sample's two window entries are 1, so the window's value is exactly 1 and is not read.
template <int Channels, bool Flat>
void grainPlainRun(const float* data, const float* window, float* left, float* right, int count, float& readPosition,
                   float& windowPhase, float readStep, float windowStep, float leftGain, float rightGain) noexcept {
    float position = readPosition;
    float phase = windowPhase;
    for (int i = 0; i < count; ++i) {
        float w = 1.0f;
        if constexpr (!Flat) {
            const auto w0 = std::clamp(static_cast<int>(phase), 0, kGrainWindowSize - 1);
            const float wf = phase - static_cast<float>(w0);
            const float wa = window[w0];
            w = wa + (window[(w0 + 1) & (kGrainWindowSize - 1)] - wa) * wf;
        }
        const auto r0 = static_cast<int64_t>(position);
        const float rf = position - static_cast<float>(r0);
        const float* at = data + r0 * Channels;
        const float l = at[0] + (at[Channels] - at[0]) * rf;
        const float r = Channels > 1 ? at[1] + (at[Channels + 1] - at[1]) * rf : l;
        left[i] += l * w * leftGain;
        right[i] += r * w * rightGain;
        position += readStep;
        phase += windowStep;
    }
    readPosition = position;
    windowPhase = phase;
}

template <int Channels>
void grainRun(const float* data, const float* window, float* left, float* right, int count, float& readPosition,
              float& windowPhase, float readStep, float windowStep, float leftGain, float rightGain, float flatBegin,
              float flatEnd) noexcept {
    constexpr float kWindowSlack = static_cast<float>(kGrainWindowSize) / 8388608.0f; // an ulp of the window's end
    int done = 0;
    while (done < count) {
        const int remaining = count - done;
        int k = remaining;
        bool flat = false;
        if (windowPhase >= flatBegin && windowPhase < flatEnd) {
            // Samples whose phase surely stays below flatEnd (the step widened by an ulp).
            const float m = (flatEnd - windowPhase) / (windowStep + kWindowSlack);
            k = std::min(remaining, static_cast<int>(std::min(m, 1.0e9f)));
            flat = k >= 1;
            k = std::max(k, 1);
        } else if (windowPhase < flatBegin) {
            // Windowed until about where the flat part begins (any count is right here).
            const float m = (flatBegin - windowPhase) / windowStep;
            k = std::clamp(static_cast<int>(std::min(m, 1.0e9f)) + 1, 1, remaining);
        }
        if (flat)
            grainPlainRun<Channels, true>(data, window, left + done, right + done, k, readPosition, windowPhase,
                                          readStep, windowStep, leftGain, rightGain);
        else
            grainPlainRun<Channels, false>(data, window, left + done, right + done, k, readPosition, windowPhase,
                                           readStep, windowStep, leftGain, rightGain);
        done += k;
    }
}

// Four grains side by side: the compiler's SSE vectors.
typedef float GrainLanes __attribute__((vector_size(16)));
typedef int32_t GrainIntLanes __attribute__((vector_size(16)));

// The four lanes' state through a run.
struct GrainFour {
    GrainLanes position, phase, readStep, windowStep, leftGain, rightGain;
};

// One sample of the four lanes: what each adds to the left and right outputs, as the plain run
// computes it (value x window x gain; a window of exactly 1 changes nothing); the lanes step on.
template <int Channels, bool Flat>
[[gnu::always_inline]] inline void grainFourStep(const float* data, const float* window, GrainFour& f,
                                                 GrainLanes& toLeft, GrainLanes& toRight) noexcept {
    GrainLanes w = {1.0f, 1.0f, 1.0f, 1.0f};
    if constexpr (!Flat) {
        GrainIntLanes w0 = __builtin_convertvector(f.phase, GrainIntLanes);
        w0 = w0 < 0 ? 0 : w0;
        w0 = w0 > kGrainWindowSize - 1 ? kGrainWindowSize - 1 : w0;
        const GrainLanes wf = f.phase - __builtin_convertvector(w0, GrainLanes);
        // Entry w0 and the one after it (the table's last entry repeats the first).
        GrainLanes wa, wb;
        Halvern::Dsp::loadPairsLanes(window + w0[0], window + w0[1], window + w0[2], window + w0[3], wa, wb);
        w = wa + (wb - wa) * wf;
    }
    // Positions are whole frames below 2^31 here: the 32-bit truncation is the 64-bit one.
    const GrainIntLanes r0 = __builtin_convertvector(f.position, GrainIntLanes);
    const GrainLanes rf = f.position - __builtin_convertvector(r0, GrainLanes);
    const float* at0 = data + static_cast<int64_t>(r0[0]) * Channels;
    const float* at1 = data + static_cast<int64_t>(r0[1]) * Channels;
    const float* at2 = data + static_cast<int64_t>(r0[2]) * Channels;
    const float* at3 = data + static_cast<int64_t>(r0[3]) * Channels;
    GrainLanes a, b;
    if constexpr (Channels == 1) {
        Halvern::Dsp::loadPairsLanes(at0, at1, at2, at3, a, b);
    } else {
        a = GrainLanes{at0[0], at1[0], at2[0], at3[0]};
        b = GrainLanes{at0[Channels], at1[Channels], at2[Channels], at3[Channels]};
    }
    const GrainLanes l = a + (b - a) * rf;
    GrainLanes r = l;
    if constexpr (Channels > 1) {
        const GrainLanes c = {at0[1], at1[1], at2[1], at3[1]};
        const GrainLanes d = {at0[Channels + 1], at1[Channels + 1], at2[Channels + 1], at3[Channels + 1]};
        r = c + (d - c) * rf;
    }
    toLeft = l * w * f.leftGain;
    toRight = r * w * f.rightGain;
    f.position += f.readStep;
    f.phase += f.windowStep;
}

// Four grains that stay inside their sample and inside their window for all `count` samples,
// side by side (the compiler's SSE vectors): each lane steps and reads as the plain run does, and
// each output sample takes the four grains' values in their order, as four runs one after
// another would add them. Four samples at a time, the lanes' values are turned so that each
// vector holds one grain's four samples, and the outputs take them grain after grain. `Flat`:
// every lane stays in the window's flat part, where its value is exactly 1 and is not read.
template <int Channels, bool Flat>
void grainFourRun(const float* data, const float* window, Grain* const* four, float rateFactor, float* left,
                  float* right, int count) noexcept {
    GrainFour f;
    for (int l = 0; l < 4; ++l) {
        const Grain& g = *four[l];
        f.position[l] = g.readPosition;
        f.phase[l] = g.windowPhase;
        f.readStep[l] = rateFactor * g.increment;
        f.windowStep[l] = g.windowStep;
        f.leftGain[l] = g.leftGain;
        f.rightGain[l] = g.rightGain;
    }
    int i = 0;
    for (; i + 4 <= count; i += 4) {
        GrainLanes l0, l1, l2, l3, r0, r1, r2, r3;
        grainFourStep<Channels, Flat>(data, window, f, l0, r0);
        grainFourStep<Channels, Flat>(data, window, f, l1, r1);
        grainFourStep<Channels, Flat>(data, window, f, l2, r2);
        grainFourStep<Channels, Flat>(data, window, f, l3, r3);
        Halvern::Dsp::transposeLanes(l0, l1, l2, l3);
        Halvern::Dsp::transposeLanes(r0, r1, r2, r3);
        GrainLanes outLeft, outRight;
        std::memcpy(&outLeft, left + i, sizeof outLeft);
        std::memcpy(&outRight, right + i, sizeof outRight);
        outLeft = (((outLeft + l0) + l1) + l2) + l3;
        outRight = (((outRight + r0) + r1) + r2) + r3;
        std::memcpy(left + i, &outLeft, sizeof outLeft);
        std::memcpy(right + i, &outRight, sizeof outRight);
    }
    for (; i < count; ++i) {
        GrainLanes toLeft, toRight;
        grainFourStep<Channels, Flat>(data, window, f, toLeft, toRight);
        left[i] = (((left[i] + toLeft[0]) + toLeft[1]) + toLeft[2]) + toLeft[3];
        right[i] = (((right[i] + toRight[0]) + toRight[1]) + toRight[2]) + toRight[3];
    }
    for (int l = 0; l < 4; ++l) {
        Grain& g = *four[l];
        g.readPosition = f.position[l];
        g.windowPhase = f.phase[l];
        g.length -= count;
    }
}

} // namespace

int GrainScheduler::findGroupKind(Grain& g, int frames) noexcept {
    // A Classic grain that outlives the chunk, reads inside its sample for all of it and ends it
    // inside (so it is not removed), and whose window does not reach its end: 1; 2 when its
    // window also stays in the flat part all the while; 0 otherwise. The sure counts bound every
    // sample from where they were found on (each step widened by an ulp), so they hold, counted
    // down, until they run short: only then are they found anew.
    if (g.oscillator || g.length <= frames)
        return 0;
    constexpr float kWindowSlack = static_cast<float>(kGrainWindowSize) / 8388608.0f;
    if (g.sureRun < frames) {
        constexpr int kHorizon = 1 << 30;
        const float readStep = rateFactor * g.increment;
        const float last = static_cast<float>(static_cast<int64_t>(sample->frames) - 2);
        g.sureRun = last >= 2147483520.0f
                        ? 0
                        : grainSafeRun(g.readPosition, readStep, last, g.windowPhase, g.windowStep, kHorizon);
        if (g.sureRun < frames)
            return 0;
        g.sureFlat = 0;
    }
    // A grain that has come into the flat part since its count was found (it rose into it) or
    // is about to leave it: its flat count is found anew.
    if (g.sureFlat < frames && flatEnd > flatBegin && g.windowPhase >= flatBegin && g.windowPhase < flatEnd) {
        const float m = (flatEnd - g.windowPhase) / (g.windowStep + kWindowSlack);
        g.sureFlat = m >= 0.0f ? static_cast<int32_t>(std::min(m, 1.0e9f)) : 0;
    }
    return g.sureFlat >= frames ? 2 : 1;
}

GrainWindow GrainWindow::of(const float* table) noexcept {
    // The window rises, holds 1 and falls (its attack and decay are each at most half of it), so
    // a flat part holds the middle entry.
    GrainWindow w;
    w.table = table;
    constexpr int kMiddle = kGrainWindowSize / 2;
    if (table == nullptr || table[kMiddle] != 1.0f)
        return w;
    int first = kMiddle;
    while (first > 0 && table[first - 1] == 1.0f)
        --first;
    int last = kMiddle;
    while (last + 1 < kGrainWindowSize && table[last + 1] == 1.0f)
        ++last;
    // Phase p reads entries int(p) and int(p) + 1: both are 1 for first <= p < last.
    w.flatBegin = static_cast<float>(first);
    w.flatEnd = static_cast<float>(last);
    return w;
}

void GrainScheduler::useFlatWindow(const GrainWindow& window) noexcept {
    if (window.flatBegin == flatBegin && window.flatEnd == flatEnd)
        return;
    flatBegin = window.flatBegin;
    flatEnd = window.flatEnd;
    for (int64_t i = 0; i < count; ++i)
        grains[i].sureRun = 0;
}

bool GrainScheduler::play(Grain& g, const float* window, float* left, float* right, int frames) noexcept {
    g.sureRun = 0;
    float readStep = rateFactor * g.increment;
    float windowStep = g.oscillator ? g.windowStep * rateFactor : g.windowStep;
    float leftGain = g.leftGain;
    float rightGain = g.rightGain;
    const int n = g.oscillator ? frames : std::min(frames, g.length);
    const auto* data = reinterpret_cast<const float*>(sample->data);
    const int channels = sample->channels;
    const bool stereo = channels > 1;
    const float last = static_cast<float>(static_cast<int64_t>(sample->frames) - 2);
    // The grain's positions live in locals through the loop: stored back to the grain only where
    // the loop leaves it or a respawn reads them (the outputs' stores could otherwise alias them
    // and make every sample reload both).
    float readPosition = g.readPosition;
    float windowPhase = g.windowPhase;
    for (int i = 0; i < n;) {
        // Most samples lie in stretches that can reach neither end: those run without the checks
        // (every sample the same as the checked step gives).
        const int run = grainSafeRun(readPosition, readStep, last, windowPhase, windowStep, n - i);
        if (run > 0) {
            if (stereo)
                grainRun<2>(data, window, left + i, right + i, run, readPosition, windowPhase, readStep, windowStep,
                            leftGain, rightGain, flatBegin, flatEnd);
            else
                grainRun<1>(data, window, left + i, right + i, run, readPosition, windowPhase, readStep, windowStep,
                            leftGain, rightGain, flatBegin, flatEnd);
            i += run;
            continue;
        }
        // Bounds first: the read below takes frames index and index + 1.
        if (!(readPosition <= last && readPosition >= 0.0f)) {
            g.readPosition = readPosition;
            g.windowPhase = windowPhase;
            return false;
        }
        const auto w0 = std::clamp(static_cast<int>(windowPhase), 0, kGrainWindowSize - 1);
        const float wf = windowPhase - static_cast<float>(w0);
        const float wa = window[w0];
        const float w = wa + (window[(w0 + 1) & (kGrainWindowSize - 1)] - wa) * wf;
        const auto r0 = static_cast<int64_t>(readPosition);
        const float rf = readPosition - static_cast<float>(r0);
        const float* at = data + r0 * channels;
        const float l = at[0] + (at[channels] - at[0]) * rf;
        const float r = stereo ? at[1] + (at[channels + 1] - at[1]) * rf : l;
        left[i] += l * w * leftGain;
        right[i] += r * w * rightGain;
        readPosition += readStep;
        windowPhase += windowStep;
        ++i;
        if (windowPhase >= static_cast<float>(kGrainWindowSize)) {
            g.readPosition = readPosition;
            g.windowPhase = windowPhase;
            if (!g.oscillator)
                return false;
            const float remainder = g.windowPhase - static_cast<float>(kGrainWindowSize);
            spawn(g);
            if (!g.oscillator)
                return false;
            g.windowPhase = remainder;
            g.readPosition += g.increment < 0.0f ? -remainder : remainder;
            readPosition = g.readPosition;
            windowPhase = g.windowPhase;
            // The rest of the block plays the new draw: its direction, rate, window step and
            // pan. Playing the previous grain's steps on to the end of the call would make the
            // sound depend on where the host's blocks fall, as the calls end there.
            readStep = rateFactor * g.increment;
            windowStep = g.windowStep * rateFactor;
            leftGain = g.leftGain;
            rightGain = g.rightGain;
        }
    }
    g.readPosition = readPosition;
    g.windowPhase = windowPhase;
    if (!g.oscillator) {
        g.length -= n;
        if (g.length <= 0)
            return false;
    }
    return g.readPosition <= last && g.readPosition >= 0.0f;
}

void GrainScheduler::playGroup(int64_t first, int size, int kind, const float* window, float* left, float* right,
                               int frames) noexcept {
    const auto* data = reinterpret_cast<const float*>(sample->data);
    const int channels = sample->channels;
    const bool flat = kind == 2;
    if (size > 4) {
        // Counts the grains' sure counts down itself.
        grainEightRun(data, static_cast<int64_t>(sample->frames), channels, flat, window, &grains[first], size,
                      rateFactor, left, right, frames);
        return;
    }
    Grain* members[4] = {&grains[first], &grains[first + 1], &grains[first + 2], &grains[first + 3]};
    if (flat && channels > 1)
        grainFourRun<2, true>(data, window, members, rateFactor, left, right, frames);
    else if (flat)
        grainFourRun<1, true>(data, window, members, rateFactor, left, right, frames);
    else if (channels > 1)
        grainFourRun<2, false>(data, window, members, rateFactor, left, right, frames);
    else
        grainFourRun<1, false>(data, window, members, rateFactor, left, right, frames);
    for (Grain* g : members) {
        g->sureRun -= frames;
        g->sureFlat -= frames;
    }
}

void GrainScheduler::render(const GrainWindow& window, float* left, float* right, int frames) noexcept {
    if (sample == nullptr || settings == nullptr || window.table == nullptr)
        return;
    useFlatWindow(window);
    // Groups of up to eight where the processor has the vectors for them and the lanes' 32-bit
    // indices reach every value of the sample.
    const bool eight = eightWide && grainEightRunAvailable() &&
                       static_cast<int64_t>(sample->frames) * sample->channels < (int64_t{1} << 30);
    int done = 0;
    while (done < frames) {
        if (countdown == 0) {
            if (count < kMaxGrains)
                countdown = spawn(grains[count++]);
            else
                countdown = grains[0].length + 64;
        }
        const int remaining = frames - done;
        const int c = countdown > 0 && countdown < remaining ? countdown : remaining;
        for (int64_t i = 0; i < count;) {
            // Grains none of which can end, leave its sample or reach its window's end in this
            // stretch play side by side, five to eight or four (no grain is removed among them,
            // so the order in which they add to each sample stays the order of the list).
            if (sideBySide && i + 4 <= count) {
                const int most = eight ? static_cast<int>(std::min<int64_t>(8, count - i)) : 4;
                int size = 0;
                int kind = 2;
                for (; size < most; ++size) {
                    const int k = groupKind(grains[i + size], c);
                    if (k == 0)
                        break;
                    kind = std::min(kind, k);
                }
                if (size >= 4) {
                    playGroup(i, size, kind, window.table, left + done, right + done, c);
                    i += size;
                    continue;
                }
            }
            if (play(grains[i], window.table, left + done, right + done, c))
                ++i;
            else
                removeGrain(i);
        }
        if (countdown > 0)
            countdown -= c;
        done += c;
    }
}

} // namespace Vantor::Q6Z::Granular
