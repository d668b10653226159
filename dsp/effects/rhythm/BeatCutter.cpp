/*
 * Cuts the incoming stereo signal into tempo-locked steps and plays each from a ring of recent
 * input, altered by chance or by button. process splits a block into slices; processSlice writes
 * the slice into the ring first, then alternates between rendering both voices up to the next step
 * and calling startStep there. startStep turns the settings derived by setParameter into a start
 * index, length and mode for the voice that takes over, and sets currentStep and nextStep for the
 * following round. prepare has to run first, as it allocates the ring without which input is
 * merely passed through.
 */
#include "dsp/effects/rhythm/BeatCutter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeSquared kCutterProbabilityType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeOnOff kCutterButtonType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kCutterPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// The range runs downwards, so a higher value means a shorter freeze segment, in line with 68 - 66
// * x in setParameter.
const xrParameterTypeFloat kCutterRateType("%.1f", "ms", 0, 0, true, 68.0f, 2.0f);
const xrParameterTypeFloat kCutterSweepType("%+.2f", "semi", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeFloat kCutterStepsType("%.2f", "", 0, 0, true, 0.0f, 1.0f);

// Built on first use, which is the constructor's call to cutterRows, so setParameter finds it
// ready. cutterRows keeps its address, hence the static lifetime.
const xrParameterTypeString& cutterSpeedType() {
    static const xrParameterTypeString type("1/8 note|1/16 note|1/8 triplet|1/16 triplet", -1);
    return type;
}
const xrParameterTypeString& cutterScratchType() {
    static const xrParameterTypeString type("1|2|3|4|5|6|Random|Oct Up|Oct Down", -1);
    return type;
}

constexpr int32_t kCutterButton = fourCharCode("butt");

// The rows stand in the order of the Parameter enum, whose indices setParameter switches on, so a
// new parameter needs the same place in both.
const xrParameterEntry* cutterRows() {
    static const xrParameterEntry rows[BeatCutter::kNumValues] = {
        {"Speed", "Speed", &cutterSpeedType(), nullptr, 0, 0, 0.33f, 2},
        {"Repeat", "Repeat Probability", &kCutterProbabilityType, nullptr, 0, 0, 0.0f, 0},
        {"RepeatNow", "Repeat", &kCutterButtonType, nullptr, 0, kCutterButton, 0.0f, 0},
        {"Reorder", "Re-order Probability", &kCutterProbabilityType, nullptr, 0, 0, 0.0f, 0},
        {"ReorderNow", "Re-order", &kCutterButtonType, nullptr, 0, kCutterButton, 0.0f, 0},
        {"Gate", "Gate Probability", &kCutterProbabilityType, nullptr, 0, 0, 0.0f, 0},
        {"GateNow", "Gate", &kCutterButtonType, nullptr, 0, kCutterButton, 0.0f, 0},
        {"GateTime", "Gate Time", &kCutterPercentType, nullptr, 0, 0, 0.33f, 0},
        {"AutoPan", "Auto Pan", &kCutterPercentType, nullptr, 0, 0, 0.5f, 0},
        {"Scratch", "Scratch Probability", &kCutterProbabilityType, nullptr, 0, 0, 0.0f, 0},
        {"ScratchNow", "Scratch", &kCutterButtonType, nullptr, 0, kCutterButton, 0.0f, 0},
        {"ScratchType", "Scratch Type", &cutterScratchType(), nullptr, 0, 0, 0.75f, 2},
        {"Freeze", "Freeze Probability", &kCutterProbabilityType, nullptr, 0, 0, 0.0f, 0},
        {"FreezeNow", "Freeze", &kCutterButtonType, nullptr, 0, kCutterButton, 0.0f, 0},
        {"Rate", "Rate", &kCutterRateType, nullptr, 0, 0, 0.5f, 0},
        {"RandomRate", "Random Rate", &kCutterPercentType, nullptr, 0, 0, 0.0f, 0},
        {"Sweep", "Sweep", &kCutterSweepType, nullptr, 0, 0, 0.5f, 0},
        {"RandomSweep", "Random Sweep", &kCutterPercentType, nullptr, 0, 0, 0.0f, 0},
        // Unlisted: stored for the owner, read by nothing here.
        {"Steps", "Steps", &kCutterStepsType, nullptr, 0, 0, 0.0f, 0},
    };
    return rows;
}

// Step counts and lengths (beats) of the "Speed" options. The triplet options step by 2/3 and
// 1/3 of a beat, twice their names' note values, as the pattern has always played.
constexpr int kCutterStepCounts[4] = {16, 16, 12, 12};
// Multiplied by the step counts, the patterns last 8, 4, 8 and 4 beats. The triplet patterns reach
// only the first 12 of the 16 accents.
constexpr double kCutterStepBeats[4] = {0.5, 0.25, 2.0 / 3.0, 1.0 / 3.0};

// Equals 240, the divisor in accentOf, so a full accent leaves a probability unchanged.
constexpr uint8_t kCutterFullAccent = 0xF0;

// Wraps into 0..m-1 for negative n too, where % alone would keep the sign: with m = 16, -1 becomes
// 15.
int cutterStepModulo(int64_t n, int m) noexcept {
    const auto r = static_cast<int>(n % m);
    return r < 0 ? r + m : r;
}

} // namespace

BeatCutter::BeatCutter(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    // The array has no initialiser in the class, so every accent needs a value before the audio
    // thread can read it.
    for (auto& a : accents)
        a.store(kCutterFullAccent, std::memory_order_relaxed);
    accentsAnswer.fill(kCutterFullAccent);
    groove.setLength(4.0);
    setParameterTable(cutterRows(), kNumEntries, kNumValues);
}

BeatCutter::~BeatCutter() = default;

// Stores the value and derives the working setting from it; a value that storeParameter refuses
// changes nothing. prepare calls this for every stored value as well.
void BeatCutter::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    const float x = value;
    switch (index) {
    case kSpeed: {
        // The clamp keeps the index inside the two four-entry tables. A step already scheduled
        // keeps its time; the new grid applies from the next startStep on. Until then currentStep
        // may exceed a 12-step pattern, which accentOf and cutterStepModulo tolerate.
        const int option = std::clamp(cutterSpeedType().normalisedToIndex(x), 0, 3);
        stepsPerPattern = kCutterStepCounts[option];
        stepBeats = kCutterStepBeats[option];
        break;
    }
    // Squaring gives finer control at the low end: a value of 0.5 becomes a probability of 0.25.
    case kRepeat: repeatProbability = x * x; break;
    case kReorder: reorderProbability = x * x; break;
    case kGate: gateProbability = x * x; break;
    case kScratch: scratchProbability = x * x; break;
    case kFreeze: freezeProbability = x * x; break;
    // A button acts on each step for as long as its value stays at 0.5 or more; nothing here
    // clears the flag after use.
    case kRepeatNow: repeatNow = x >= 0.5f; break;
    case kReorderNow: reorderNow = x >= 0.5f; break;
    case kGateNow: gateNow = x >= 0.5f; break;
    case kScratchNow: scratchNow = x >= 0.5f; break;
    case kFreezeNow: freezeNow = x >= 0.5f; break;
    case kGateTime: gateTime = x; break;
    case kAutoPan: autoPan = 0.5f * x * x; break;
    case kScratchType: scratchType = std::clamp(cutterScratchType().normalisedToIndex(x), 0, 8); break;
    // Milliseconds to frames, so the result depends on the sample rate: x = 0.5 gives 35 ms, or
    // 1680 frames at 48 kHz.
    case kRate: rateFrames = static_cast<int32_t>((68.0f - 66.0f * x) * sampleRate / 1000.0f); break;
    case kRandomRate: randomRate = x; break;
    case kSweep: sweep = 2.0f * x - 1.0f; break;
    case kRandomSweep: randomSweep = x * x; break;
    default: break;
    }
}

bool BeatCutter::setProperty(uint64_t id, const void* data, int64_t size) {
    // The accent record is exactly 16 bytes: a shorter one would be read past its end.
    if (id != kAccentsProperty || data == nullptr || size != kPatternSteps)
        return false;
    // Two copies are kept: this plain one, which getProperty can hand out by pointer, and the
    // atomics read by the audio thread. The atomics are stored one by one, so a step may see a
    // pattern that is only partly replaced.
    std::memcpy(accentsAnswer.data(), data, kPatternSteps);
    for (size_t i = 0; i < accents.size(); ++i)
        accents[i].store(accentsAnswer[i], std::memory_order_relaxed);
    return true;
}

const void* BeatCutter::getProperty(uint64_t id, int64_t& size) {
    if (id == kAccentsProperty) {
        size = kPatternSteps;
        return accentsAnswer.data();
    }
    if (id == kDisplayStepProperty) {
        // The answer is copied into a member so that the returned pointer outlives the call; the
        // next query overwrites it.
        displayStepAnswer = displayStep.load(std::memory_order_relaxed);
        size = static_cast<int64_t>(sizeof displayStepAnswer);
        return &displayStepAnswer;
    }
    size = 0;
    return nullptr;
}

bool BeatCutter::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // A NaN would pass through std::clamp unchanged, so the finite test has to come first.
    if (stream != nullptr && std::isfinite(stream->beatsPerBar))
        groove.setLength(std::clamp(stream->beatsPerBar, 0.0, 64.0));
    historyIndex = 0;
    historyCount = 0;
    history.fill(0);
    // Four seconds and one slice of frames as (right, left) pairs, and a guard frame.
    const int32_t size = sampleRate > 0.0f ? 2 * (static_cast<int32_t>(4.0f * sampleRate) + sliceLength) : 0;
    // The buffer is reallocated only when its size changes. The two extra values repeat the first
    // frame, so a voice can interpolate past the last one without wrapping.
    if (size != ringValues) {
        ring.reset();
        ringValues = 0;
        if (size > 0) {
            ring = std::make_unique<float[]>(static_cast<size_t>(size) + 2);
            ringValues = size;
        }
    }
    if (ring)
        std::fill_n(ring.get(), ringValues + 2, 0.0f);
    // Writing runs from the top downwards, and this index is that of a left value. It is odd, and
    // stays odd because the ring size is even and each move is by 2.
    writeIndex = ringValues - 1;
    // Has to be set before the voices are reset, as their fade step derives from it.
    framesPerMs = static_cast<int32_t>(std::floor(sampleRate / 1000.0f));
    for (auto& v : voices)
        v.reset(framesPerMs, sampleRate);
    currentStep = 0;
    activeVoice = 0;
    // Lies before any song position from 0 on, so the first step then starts on the first
    // processed frame.
    nextStep = -1.0;
    pan = 0.5f;
    // Derived settings such as rateFrames depend on the sample rate, so each stored value is
    // applied again.
    for (int64_t i = 0; i < valueCount; ++i)
        setParameter(i, values[i]);
    return true;
}

void BeatCutter::update(int flags, double) {
    if (stream == nullptr)
        return;
    if ((flags & 0x40) != 0 && std::isfinite(stream->beatsPerBar))
        groove.setLength(std::clamp(stream->beatsPerBar, 0.0, 64.0));
    if ((flags & 0x0C) != 0)
        nextStep = stream->songPosition;
}

void BeatCutter::idle() {
    xrDSP::idle();
    // The countdown starts at 1, so the first call fetches the groove and after that every tenth
    // one does.
    if (--idleCountdown > 0)
        return;
    idleCountdown = 10;
    if (parent == nullptr || groovePending.load(std::memory_order_acquire))
        return;
    int64_t size = 0;
    const void* record = parent->getProperty(static_cast<uint64_t>(fourCharCode("grve")), size);
    // A record shorter than the 16 offsets keeps the table, as no record does.
    if (record == nullptr || size < static_cast<int64_t>(sizeof(float) * pendingGroove.size()))
        return;
    std::memcpy(pendingGroove.data(), record, sizeof(float) * pendingGroove.size());
    // The release store publishes the copied offsets together with the flag; set any earlier, the
    // audio thread could read a half-filled slot.
    groovePending.store(true, std::memory_order_release);
}

void BeatCutter::takePendingGroove() noexcept {
    if (!groovePending.load(std::memory_order_acquire))
        return;
    // The offsets are taken over before the flag is cleared, since clearing it lets idle overwrite
    // the slot.
    groove.setOffsets(pendingGroove.data());
    groovePending.store(false, std::memory_order_release);
}

// Maps 240 to 1.0, and a byte of 255 to slightly more. The mask keeps any step inside the 16
// entries.
float BeatCutter::accentOf(int step) const noexcept {
    return static_cast<float>(accents[static_cast<size_t>(step & 15)].load(std::memory_order_relaxed)) / 240.0f;
}

// Older frames lie at higher indices, so going back adds 2 per frame, and the -1 moves from the
// left value to the right one, where a voice starts reading. With 1000 ring values, w = 991 and m
// = 10 give 1010, wrapped to 10.
int32_t BeatCutter::startIndexFor(int32_t w, int64_t m) const noexcept {
    if (ringValues <= 0)
        return 0;
    // m may reach further back than the ring holds (two or four steps at a slow tempo): it is
    // clamped to the ring, and the index wrapped however far it lies outside.
    const int64_t frames = ringValues / 2;
    const int64_t back = std::clamp<int64_t>(m, 0, frames - 1);
    int64_t index = (static_cast<int64_t>(w) + 2 * back - 1) % ringValues;
    if (index < 0)
        index += ringValues;
    return static_cast<int32_t>(index);
}

// The inverse of the step back in startIndexFor: with 1000 ring values, w = 991 and historic = 11
// differ by -980, wrapped to 20, which is 10 frames. Needs a non-empty ring, as it divides by
// ringValues.
int32_t BeatCutter::framesBackTo(int32_t w, int32_t historic) const noexcept {
    int32_t distance = (historic - w) % ringValues;
    if (distance < 0)
        distance += ringValues;
    return distance / 2;
}

int64_t BeatCutter::stepNumberAfter(double x, double pairBeats, double beatsPerSample) const noexcept {
    // The grid's origin is the stream's reference position (where the owner's bars start), one
    // millisecond early so that a step's crossfade ends on its grid point.
    const double origin = stream->positionOffset - static_cast<double>(framesPerMs) * beatsPerSample;
    // The 0.1 lets a step that starts slightly early still count as on its grid point. With steps
    // of 0.25 beats, starting 0.98 beats after the origin gives 4.92 + 0.1, so step 5 and not 4.
    const double v = (pairBeats + x - origin) / stepBeats + 0.1;
    // Song positions before the origin count steps backwards (floor, not truncation towards 0).
    if (!std::isfinite(v) || std::fabs(v) > 1e15)
        return 0;
    return static_cast<int64_t>(std::floor(v));
}

void BeatCutter::writeFrames(const float* left, const float* right, int frames) noexcept {
    float* r = ring.get();
    int32_t w = writeIndex;
    for (int i = 0; i < frames; ++i) {
        r[w] = left[i];
        r[w - 1] = right[i];
        // The pair at indices 0 and 1 has just been written, so the guard frame is refreshed to
        // match it.
        if (w == 1) {
            r[ringValues] = r[0];
            r[ringValues + 1] = r[1];
        }
        w -= 2;
        if (w < 0)
            w += ringValues;
    }
    writeIndex = w;
}

// Keeps the ring moving while the input is silent, so that index distances still measure elapsed
// time and old sound is gradually overwritten.
void BeatCutter::writeSilence(int frames) noexcept {
    float* r = ring.get();
    int32_t w = writeIndex;
    for (int i = 0; i < frames; ++i) {
        r[w] = r[w - 1] = 0.0f;
        if (w == 1)
            r[ringValues] = r[ringValues + 1] = 0.0f;
        w -= 2;
        if (w < 0)
            w += ringValues;
    }
    writeIndex = w;
}

void BeatCutter::renderVoices(float* left, float* right, int frames) noexcept {
    if (frames <= 0)
        return;
    // Both voices run each time, since the inactive one may still be fading out. The current
    // rateFrames goes along, so a sounding freeze follows Rate at its next segment.
    const BeatCutterVoice::Ring view{ring.get(), ringValues};
    for (auto& v : voices)
        v.render(view, left, right, frames, rateFrames, framesPerMs);
}

void BeatCutter::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    forEachSlice(frames, offset, [&](int n, int at) noexcept { processSlice(inputs, outputs, n, status, at); });
}

void BeatCutter::processSlice(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (ringValues <= 0 || stream == nullptr || frames <= 0) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    takePendingGroove();
    // A tempo that is not a positive number counts as 120 bpm.
    double samplesPerBeat = stream->samplesPerBeat;
    double beatsPerSample = stream->beatsPerSample;
    // Written as negated comparisons so that a NaN tempo also takes the fallback.
    if (!(samplesPerBeat > 0.0) || !std::isfinite(samplesPerBeat) || !(beatsPerSample > 0.0)) {
        samplesPerBeat = static_cast<double>(sampleRate) * 0.5;
        beatsPerSample = 1.0 / samplesPerBeat;
    }
    // The stream gives the position at the start of the block; the offset moves it to this slice.
    const double start = stream->songPosition + static_cast<double>(offset) * beatsPerSample;

    if (!continueTail(status != nullptr ? *status : 0, frames)) {
        if (status != nullptr)
            *status |= kOutputSilent;
        writeSilence(frames);
        // stepNumberAfter yields the step that comes next, so the pattern position stays current
        // through silence and the display shows the one before it.
        currentStep = cutterStepModulo(stepNumberAfter(start, stepBeats, beatsPerSample), stepsPerPattern);
        displayStep.store(cutterStepModulo(currentStep - 1, stepsPerPattern), std::memory_order_relaxed);
        // Forgets the earlier step starts, so that repeats and re-orders after a pause do not
        // reach back across it.
        historyCount = 0;
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;

    const int32_t blockStart = writeIndex;
    // The input is stored before the outputs are cleared, so both may be the same buffers. It also
    // puts the whole slice in the ring before a voice reads any of it.
    writeFrames(inputs[0] + offset, inputs[1] + offset, frames);
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    std::fill_n(left, frames, 0.0f);
    std::fill_n(right, frames, 0.0f);

    int done = 0;
    // Each pass renders up to the next step and starts it, so one slice can hold several steps.
    // startStep moves nextStep at least 0.05 beats past the position it is given, which lets the
    // loop advance.
    while (done < frames) {
        const double p = start + static_cast<double>(done) * beatsPerSample;
        const int rest = frames - done;
        if (!(nextStep < p + static_cast<double>(rest) * beatsPerSample))
            break;
        // Whole frames until the step (its position truncated to a frame). The margin takes up
        // the rounding of positions, so that a step on an exact frame starts on it whether the
        // frames come in one call or in several.
        const double until = (nextStep - p) * samplesPerBeat;
        if (!(until < static_cast<double>(rest)))
            break;
        // The small margin turns 239.9999999 into 240 frames. A step already overdue starts at
        // once, with g = 0.
        const int g = until <= 0.0 ? 0 : static_cast<int>(std::floor(until + 1e-6));
        // The margin can round up to the end of the slice; that step is left for the next call.
        if (g >= rest)
            break;
        renderVoices(left + done, right + done, g);
        done += g;
        // The ring index at which the frame numbered done was written, from which the new step
        // measures its distances back.
        int32_t w = (blockStart - 2 * done) % ringValues;
        if (w < 0)
            w += ringValues;
        startStep(start + static_cast<double>(done) * beatsPerSample, w, samplesPerBeat, beatsPerSample);
    }
    renderVoices(left + done, right + done, frames - done);
}

void BeatCutter::startStep(double x, int32_t w, double samplesPerBeat, double beatsPerSample) noexcept {
    // The sounding voice fades out; the other one takes the new step.
    voices[static_cast<size_t>(activeVoice)].remaining = 0;
    // The reference stays on the old voice after activeVoice flips; its filter state is needed
    // further down.
    const BeatCutterVoice& previous = voices[static_cast<size_t>(activeVoice)];
    activeVoice ^= 1;
    BeatCutterVoice& voice = voices[static_cast<size_t>(activeVoice)];

    // Scales every probability of this step. With an accent of 0 no draw can succeed, leaving the
    // buttons and the return swing of the pan.
    const float accent = accentOf(currentStep);
    // Bounded (about half an hour at 48 kHz) so that spans of four steps stay in range at any tempo.
    const double D = std::min(samplesPerBeat * stepBeats, 1e8);

    // Gate: a shortened step, panned further out on every gated step while Auto Pan is set.
    bool gated = false;
    // A pan left of centre forces another gated step, so each swing to the left is answered on the
    // right. With autoPan at 0.125, consecutive gated steps pan to 0.375, 0.625, 0.25, 0.75 and so
    // on.
    if (gateTime < 0.995f)
        gated = gateNow || fastRandomUnipolar() < gateProbability * accent || pan < 0.49f;
    // Lengths in (fractional) frames until the voice takes one.
    double length = D;
    if (gated) {
        length = static_cast<double>(gateTime) * D;
        pan = 1.0f - pan;
        if (autoPan == 0.0f)
            pan = 0.5f;
        else if (pan <= 0.5f)
            pan = std::max(0.0f, pan - autoPan);
    } else {
        pan = 0.5f;
    }

    // Source: this step, the one before (a repeat, never twice in a row) or an earlier one.
    int64_t target = stepsPerPattern + currentStep;
    int l = 0;
    bool reorderTest = true;
    // The button repeats odd steps only, so each repeat has a fresh step before it to play again.
    if ((repeatNow && (currentStep & 1) != 0) || fastRandomUnipolar() < repeatProbability * accent) {
        if (repeatCount == 0) {
            repeatCount = 1;
            l = 1;
            reorderTest = false;
        }
    }
    if (reorderTest) {
        repeatCount = 0;
        const float r = fastRandomUnipolar();
        if (reorderNow || r < reorderProbability * accent) {
            // The low bits of the scaled draw pick the distance, so it varies even when only small
            // draws pass the test: 0.01235 gives 123, and 123 & 7 is 3. A result of 0 plays the
            // live input.
            l = static_cast<int>(r * 10000.0f) & 7;
            target -= l;
        }
    }
    displayStep.store(cutterStepModulo(target, stepsPerPattern), std::memory_order_relaxed);
    int64_t m = 0;
    // With fewer than l starts on record, the voice begins only l frames back, practically at the
    // live input.
    if (l > historyCount)
        m = l;
    else if (l > 0)
        m = framesBackTo(w, history[static_cast<size_t>((historyIndex + l - 1) % kHistorySize)]);

    // The newest start goes in front, after the lookup above, so that l = 1 means the previous
    // step and not this one.
    historyIndex = (historyIndex + kHistorySize - 1) % kHistorySize;
    history[static_cast<size_t>(historyIndex)] = w;
    historyCount = std::min(kHistorySize, historyCount + 1);

    // Mode: scratch, freeze or plain; scratches and freezes may span two or four steps.
    double pairLength = length;
    double pairBeats = stepBeats;
    bool useLength = gated;
    int mode = 0;
    const float scratchDraw = fastRandomUnipolar();
    if (scratchNow || scratchDraw < scratchProbability * accent) {
        pairLength = std::min(D, length);
        useLength = true;
        int type = scratchType;
        if (type == 8) {
            mode = -2;
        } else if (type == 7) {
            mode = -3;
            // At double speed the voice gains one frame on the input per frame played. Starting a
            // step plus the 1 ms fade back lets it just catch up as it ends.
            m = std::max<int64_t>(m, static_cast<int64_t>(static_cast<double>(framesPerMs) + D));
        } else {
            if (type == 6)
                type = static_cast<int>(scratchDraw * 10000.0f) % 6;
            mode = type + 1;
            // Curve 6 lasts four steps, curves 4 and 5 two, the others one. pairBeats grows alike,
            // so that no new step cuts the curve short.
            const int span = type == 5 ? 4 : (type == 3 || type == 4 ? 2 : 1);
            pairLength *= static_cast<double>(span);
            pairBeats *= span;
        }
    } else {
        const float freezeDraw = fastRandomUnipolar();
        if (freezeNow || freezeDraw < freezeProbability * accent) {
            mode = -1;
            const float nextAccent = accentOf(cutterStepModulo(currentStep + 1, stepsPerPattern));
            // Reuses the freeze draw: at full accent, half of the freezes drawn by chance last two
            // steps, unless the next accent is at most half of this one.
            if (freezeDraw < freezeProbability * 0.5f && nextAccent > accent * 0.5f) {
                pairLength *= 2.0;
                pairBeats *= 2.0;
                useLength = true;
            }
        }
    }
    // Plain steps and single freezes get four times the step length, so that the next step ends
    // them and not their own count, even if groove delays it. The bound on D keeps this at 4e8,
    // within 32 bits.
    const auto voiceLength = static_cast<int32_t>(useLength ? pairLength : 4.0 * D);

    BeatCutterVoice::Start s{};
    s.length = voiceLength;
    s.index = startIndexFor(w, m);
    s.mode = mode;
    // At 0.5 both of the voice's pan gains are 0.75 * 1.3333, about 1; at 0 the left gets 1.3333
    // and the right nothing.
    s.pan = pan;
    s.rateFrames = rateFrames;
    s.randomRate = randomRate;
    s.sweep = sweep;
    s.randomSweep = randomSweep;
    s.framesPerMs = framesPerMs;
    s.sampleRate = sampleRate;
    voice.begin(s);
    // Carries on the high-pass state, which begin leaves alone, so the new voice does not start
    // with a jump in its filter.
    voice.stateLeft = previous.stateLeft;
    voice.stateRight = previous.stateRight;

    // The next step: on the grid (1 ms early, so that its crossfade ends on the beat), shifted
    // by the groove, and at least 0.05 beats on.
    const int64_t n = stepNumberAfter(x, pairBeats, beatsPerSample);
    currentStep = cutterStepModulo(n, stepsPerPattern);
    const double origin = stream->positionOffset - static_cast<double>(framesPerMs) * beatsPerSample;
    const double gridBeats = static_cast<double>(n) * stepBeats;
    nextStep = std::max(x + 0.05, gridBeats + groove.offsetAt(gridBeats).offset + origin);
}

} // namespace Vantor::Q6Z
