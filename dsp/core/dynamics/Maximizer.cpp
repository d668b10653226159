/*
 * Limits a stereo signal: inputStage applies the drive, takes low frequencies out of the channel
 * difference and writes the result into two rings; processPart then derives a falling gain from
 * the peaks there, and writeOutput plays the rings back late, scaled by gain and ceiling. Longer
 * look-ahead settings plan the gain in segments ahead of the delayed sound, while the shortest
 * ones use a peak envelope over the block. prepare must run before process, because it allocates
 * the rings and the averaging windows behind the level meters.
 */
#include "dsp/core/dynamics/Maximizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6MeterMath.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

// The limiter types replace the first two when setProperty leaves maximizer mode, and applyLevels
// then converts through them. In maximizer mode it works from the normalised values instead.
const xrParameterTypeFloat kMaximizerThresholdType("%.1f", "dB", 0, 0, true, -40.0f, 0.0f);
const xrParameterTypeFloat kCeilingType("%.1f", "dB FS", 0, 0, true, -20.0f, 0.0f);
const xrParameterTypeFloat kLimiterThresholdType("%.1f", "dB", 0, 0, true, -12.0f, 36.0f);
const xrParameterTypeFloat kLimiterCeilingType("%.1f", "dB", 0, 0, true, -24.0f, 0.0f);
const xrParameterTypeSquared kLookAheadType("%.1f", "ms", 0, 0, true, 0.0f, 20.0f);
const xrParameterTypeExp kMaximizerReleaseType("s", nullptr, 0.01f, 10.0f);
const xrParameterTypeExp kLowMonoType("Hz", nullptr, 10.0f, 1000.0f);

const xrParameterTypeString& kneeType() {
    static const xrParameterTypeString type("Hard|Soft", -1);
    return type;
}

const xrParameterEntry* maximizerTable() {
    static const xrParameterEntry rows[Maximizer::kNumParameters] = {
        {"Threshold", "Threshold", &kMaximizerThresholdType, nullptr, 0, 0, 0.5f, 0},
        {"Ceiling", "Ceiling", &kCeilingType, nullptr, 1, 0, 0.75f, 0},
        {"LookAhead", "LookAhead", &kLookAheadType, nullptr, 2, 0, 0.0f, 0},
        {"Release", "Release", &kMaximizerReleaseType, nullptr, 3, 0, 0.5f, 0},
        {"Knee", "Knee", &kneeType(), nullptr, 4, 0, 0.0f, 0},
        {"LowMono", "LF Mono", &kLowMonoType, nullptr, 5, 0, 0.0f, 0},
    };
    return rows;
}

// Smoothstep 3t² − 2t³ at t = 1/7 .. 6/7, then 1 and 1.
constexpr float kShape[8] = {19.0f / 343.0f, 68.0f / 343.0f, 135.0f / 343.0f, 208.0f / 343.0f,
                             275.0f / 343.0f, 324.0f / 343.0f, 1.0f, 1.0f};

// The rings are filled towards lower indices, so a frame written n frames earlier lies n places
// higher. Stepping down from 0 lands on length - 1.
int32_t wrapDown(int32_t index, int32_t length) noexcept { return index == 0 ? length - 1 : index - 1; }

} // namespace

Maximizer::Maximizer(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    // Each instance keeps its own copy of the first two rows, because setProperty exchanges their
    // types and the table itself is shared by all instances.
    rowCopies[0] = maximizerTable()[0];
    rowCopies[1] = maximizerTable()[1];
    std::copy(kShape, kShape + 8, kneeShape);
    setParameterTable(maximizerTable(), kNumParameters, kNumParameters);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
}

Maximizer::~Maximizer() = default;

const xrParameterEntry* Maximizer::getParameterInfo(int64_t index) const noexcept {
    if (index == 0 || index == 1)
        return &rowCopies[index];
    return Q6Effect::getParameterInfo(index);
}

bool Maximizer::setProperty(uint64_t id, const void* /*data*/, int64_t /*size*/) {
    // This works once per instance: the flag, which a latency query also sets, keeps a later
    // request from overwriting a look-ahead chosen since.
    if (id == static_cast<uint64_t>(fourCharCode("LAH5")) && !latencyFixed) {
        setParameter(kLookAhead, 0.35f);
        latencyFixed = true;
        return true;
    }
    if (id == static_cast<uint64_t>(fourCharCode("limt")) && maximizerMode) {
        // The mode and the types have to change before the two setParameter calls, since those
        // reach applyLevels, which depends on both. Nothing here switches back to maximizer mode.
        maximizerMode = false;
        rowCopies[0].type = &kLimiterThresholdType;
        rowCopies[1].type = &kLimiterCeilingType;
        setParameter(kThreshold, 0.25f);
        setParameter(kCeiling, 1.0f);
        return true;
    }
    return false;
}

const void* Maximizer::getProperty(uint64_t id, int64_t& size) {
    size = 4;
    if (id == static_cast<uint64_t>(fourCharCode("ltcy"))) {
        // The first latency query may itself change the latency, as it sets the look-ahead before
        // answering. At 44100 Hz, 0.35 gives 108 frames, cut down to 8 segments of 13, so 104 is
        // reported.
        if (!latencyFixed) {
            latencyFixed = true;
            setParameter(kLookAhead, 0.35f);
        }
        latencyValue = latency;
        return &latencyValue;
    }
    if (const float* reading = meters.read(id))
        return reading;
    size = 0;
    return nullptr;
}

// Contents and sums are cleared together because each sum must equal the squares held in its
// window. If only one were cleared, subtracting old squares later would leave the mean wrong.
void Maximizer::clearWindows() noexcept {
    if (windowLength > 0) {
        std::fill(outputWindow.get(), outputWindow.get() + windowLength, 0.0f);
        std::fill(inputWindow.get(), inputWindow.get() + windowLength, 0.0f);
    }
    outputWindowPosition = inputWindowPosition = 0;
    outputSum = inputSum = 0.0f;
}

bool Maximizer::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    // The stream in use (the one just given, else the one recorded before).
    const int32_t block = stream != nullptr && stream->blockSize > 0 ? stream->blockSize : 4096;
    maxFrames = block;
    writeIndex = 0;
    // inputStage writes a whole part before any of it is read, so the ring needs room for one
    // block on top of the look-ahead. That is at most 20 ms; the 22 ms leave a margin.
    const int32_t length = static_cast<int32_t>(0.022f * rate) + block;
    if (length != ringLength) {
        ringA = std::make_unique<float[]>(static_cast<size_t>(length));
        ringB = std::make_unique<float[]>(static_cast<size_t>(length));
        ringLength = length;
    }
    std::fill(ringA.get(), ringA.get() + ringLength, 0.0f);
    std::fill(ringB.get(), ringB.get() + ringLength, 0.0f);
    const int32_t window = static_cast<int32_t>(0.7f * rate);
    if (window != windowLength) {
        windowLength = window;
        outputWindow = window > 0 ? std::make_unique<float[]>(static_cast<size_t>(window)) : nullptr;
        inputWindow = window > 0 ? std::make_unique<float[]>(static_cast<size_t>(window)) : nullptr;
    }
    clearWindows();
    // The tail matches the averaging window, which is the longest memory kept here.
    tailLength = std::max(windowLength, 0);
    segmentCounter = 0;
    gain = 1.0f;
    segmentTarget = 1.0f;
    segmentStep = 0.0f;
    segmentPeak = previousSum = fraction = 0.0f;
    // Dividing by the rate makes the backward ramp of block mode last equally long at any sample
    // rate. At 44100 Hz the value is about 0.096 per frame.
    decay = 1.0f - std::exp(-4447.065f / rate);
    lfState1 = lfState2 = 0.0f;
    std::copy(kShape, kShape + 8, kneeShape);
    std::fill(queue, queue + 8, 0.0f);
    for (int64_t i = 0; i < kNumParameters; ++i)
        applyParameter(i, values[i]);
    // From here on the steps need the loop above: it sets the targets copied here and the latency
    // that places the read positions. With the write index at 0, the frame that is latency frames
    // old sits at index latency.
    inputGain = inputGainTarget;
    ceiling = ceilingTarget;
    release = releaseParameter;
    readG = readH = latency % ringLength;
    meters.clearPeaks();
    meters.reductionHold = 1.0f;
    meters.outputMeanSquareMax = meters.inputMeanSquareMax = 0.0f;
    return true;
}

void Maximizer::setParameter(int64_t index, float value) noexcept {
    // Applied only once stored: an index outside the table or a value that is not finite
    // (which the base refuses) changes nothing.
    if (storeParameter(index, value))
        applyParameter(index, value);
}

// Both levels are recomputed whichever control moved, since a change of mode alters the formula of
// both. In maximizer mode a threshold control of 1 gives gain 1, 0.5 gives 10 and 0 gives 100,
// while the ceiling runs from about 0.099 up to 0.99. In the other mode the ceiling is kept 0.1 dB
// under its setting, so 0 dB becomes about 0.989.
void Maximizer::applyLevels() noexcept {
    const float x0 = values[kThreshold], x1 = values[kCeiling];
    if (maximizerMode) {
        inputGainTarget = std::exp((1.0f - x0) * 4.60517f);
        ceilingTarget = 0.99f * std::exp((1.0f - x1) * -2.3026f);
    } else {
        inputGainTarget = std::pow(10.0f, 0.05f * rowCopies[0].type->normalisedToPlain(x0));
        ceilingTarget = std::pow(10.0f, 0.05f * (rowCopies[1].type->normalisedToPlain(x1) - 0.1f));
    }
}

void Maximizer::applyParameter(int64_t index, float x) noexcept {
    const float rate = sampleRate > 0.0f ? sampleRate : 44100.0f;
    switch (index) {
    case kThreshold:
    case kCeiling:
        applyLevels();
        break;
    case kLookAhead:
        // Below 0.1 the gain comes from the block envelope. The latency is still a multiple of 8,
        // one segment for each place in the queue, and never under 8 frames because a segment has
        // at least one.
        blockMode = x < 0.1f;
        segmentLength = std::max(1, static_cast<int32_t>(0.02f * rate * x * x) / 8);
        latency = 8 * segmentLength;
        break;
    case kRelease:
        releaseParameter = 1.0f - std::exp(-std::exp(4.5f - 4.5f * x) / rate);
        break;
    case kKnee:
        kneeOffset = kneeType().normalisedToIndex(x) == 1 ? 1.0f : 0.0f;
        break;
    case kLowMono: {
        // The lowest settings put the corner at 1 Hz, which leaves practically all of the audible
        // stereo difference in place.
        const float frequency = x < 0.01f ? 1.0f : kLowMonoType.normalisedToPlain(x);
        lfCoefficient = onePoleCoefficient(frequency / rate);
        break;
    }
    default:
        break;
    }
}

void Maximizer::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // With nothing sounding there is no step to hear, so levels jump to their targets and the
    // meters and windows start afresh.
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        inputGain = inputGainTarget;
        ceiling = ceilingTarget;
        release = releaseParameter;
        meters.reductionHold = 1.0f;
        segmentTarget = 1.0f;
        segmentStep = 0.0f;
        clearWindows();
        meters.clearPeaks();
        meters.outputMeanSquareMax = meters.inputMeanSquareMax = 0.0f;
        return;
    }
    if (ringLength <= 0 || maxFrames <= 0)
        return;
    // Longer calls are cut into parts of at most the prepared block size, the most the rings have
    // room for.
    for (int done = 0; done < frames; done += maxFrames)
        processPart(inputs, outputs, std::min(maxFrames, frames - done), offset + done);
    // The look-ahead window still releases after the tail counted down: kept while it sounds.
    if (status != nullptr)
        keepTailWhileSounding(*status, outputs, frames, offset, tailCounter, tailLength);
}

void Maximizer::inputStage(float** inputs, int frames, int offset) noexcept {
    // One step is computed per part and added on each frame; once it falls below 1e-6 the gain
    // lands on its target, so it does not creep for ever.
    float step = (inputGainTarget - inputGain) * smoothingCoefficient;
    if (std::fabs(step) < 1e-6f) {
        inputGain = inputGainTarget;
        step = 0.0f;
    }
    const float length = static_cast<float>(std::max(windowLength, 1));
    for (int i = offset; i < offset + frames; ++i) {
        inputGain += step;
        float left = inputs[0][i];
        float right = inputs[1][i];
        // Outside maximizer mode the drive comes before the meters, so they show the driven
        // signal. In maximizer mode it follows them, and they show the input as it arrived.
        if (!maximizerMode) {
            left *= inputGain;
            right *= inputGain;
        }
        meters.inputPeaks[0] = std::max(meters.inputPeaks[0], std::fabs(left));
        meters.inputPeaks[1] = std::max(meters.inputPeaks[1], std::fabs(right));
        if (windowLength > 0) {
            const float m = (left + right) * 0.5f;
            const float old = inputWindow[static_cast<size_t>(inputWindowPosition)];
            // A running sum adds the newest square and drops the oldest, so the mean over the
            // window costs the same at any window length.
            inputSum += m * m - old * old;
            inputWindow[static_cast<size_t>(inputWindowPosition)] = m;
            meters.inputMeanSquareMax = std::max(meters.inputMeanSquareMax, inputSum / length);
            inputWindowPosition = (inputWindowPosition + 1) % windowLength;
        }
        if (maximizerMode) {
            left *= inputGain;
            right *= inputGain;
        }
        const float s = left + right;
        const float d = left - right;
        lfState1 += (d + 1e-8f - lfState1) * lfCoefficient;
        // The two states together hold the slow part of the left-right difference, and what
        // remains is its high band. For a constant difference side settles near zero, so both
        // rings get the same signal and the lows become mono.
        const float side = d - (lfState1 + lfState2);
        lfState2 += lfCoefficient * side;
        const float scale = maximizerMode ? 1.0f : 0.5f;
        // Sum and difference turn back into left and right here. For left 0.3 and right 0.1 with
        // nothing removed, s is 0.4 and side 0.2: a scale of 0.5 gives 0.3 and 0.1, a scale of 1
        // gives twice that.
        ringA[static_cast<size_t>(writeIndex)] = (s + side) * scale;
        ringB[static_cast<size_t>(writeIndex)] = (s - side) * scale;
        writeIndex = wrapDown(writeIndex, ringLength);
    }
}

void Maximizer::writeOutput(float** outputs, int frame, float ceilingStep) noexcept {
    ceiling += ceilingStep;
    const float g = gain * ceiling;
    const float* a = ringA.get();
    const float* b = ringB.get();
    const size_t h = static_cast<size_t>(readH), gi = static_cast<size_t>(readG);
    // Two read positions are blended so that a new latency fades in instead of jumping. While both
    // are equal the blend changes nothing.
    const float outLeft = (a[h] + (a[gi] - a[h]) * fraction) * g;
    const float outRight = (b[h] + (b[gi] - b[h]) * fraction) * g;
    outputs[0][frame] = outLeft;
    outputs[1][frame] = outRight;
    meters.outputPeaks[0] = std::max(meters.outputPeaks[0], std::fabs(outLeft));
    meters.outputPeaks[1] = std::max(meters.outputPeaks[1], std::fabs(outRight));
    if (windowLength > 0) {
        const float m = (outLeft + outRight) * 0.5f;
        const float old = outputWindow[static_cast<size_t>(outputWindowPosition)];
        outputSum += m * m - old * old;
        outputWindow[static_cast<size_t>(outputWindowPosition)] = m;
        meters.outputMeanSquareMax = std::max(meters.outputMeanSquareMax, outputSum / static_cast<float>(windowLength));
        outputWindowPosition = (outputWindowPosition + 1) % windowLength;
    }
    // The write index serves here as the place of the frame being played; it moves with the read
    // positions, so their distance stays the latency.
    writeIndex = wrapDown(writeIndex, ringLength);
    readG = wrapDown(readG, ringLength);
    readH = wrapDown(readH, ringLength);
    fraction += 0.001f;
    // About every 1000 frames the faded-in position becomes the old one and a new one is taken
    // from the current latency. A changed look-ahead is therefore first picked up here and then
    // fades in over the next 1000 frames.
    if (fraction >= 1.0f) {
        fraction -= 1.0f;
        readH = readG;
        readG = (writeIndex + latency) % ringLength;
    }
}

void Maximizer::processPart(float** inputs, float** outputs, int frames, int offset) noexcept {
    inputStage(inputs, frames, offset);
    float ceilingStep = (ceilingTarget - ceiling) * smoothingCoefficient;
    if (std::fabs(ceilingStep) < 1e-6f) {
        ceiling = ceilingTarget;
        ceilingStep = 0.0f;
    }
    // Back to the position of the block's first frame (the rings are written backwards).
    writeIndex = (writeIndex + frames) % ringLength;
    if (!blockMode) {
        for (int i = offset; i < offset + frames; ++i) {
            const float a = ringA[static_cast<size_t>(writeIndex)];
            const float b = ringB[static_cast<size_t>(writeIndex)];
            // The sign of the channel sum shows the crossing; letting the gain rise only from
            // there keeps the start of a recovery away from the middle of a swing.
            if (previousSum * (a + b) < 0.0f)
                release = releaseParameter; // a zero crossing restarts the release
            previousSum = a + b;
            segmentPeak = std::max({segmentPeak, std::fabs(a), std::fabs(b)});
            // The comparison is not for equality because a shorter look-ahead can leave the
            // counter already beyond the new segment length.
            if (++segmentCounter >= segmentLength) {
                // r is the wanted gain minus 1. With the hard knee a peak of 2 gives -0.5 and
                // peaks up to 1 give 0. The soft knee adds 1 first, so any peak above zero is
                // reduced: a peak of 1 gives gain 0.5.
                const float p = segmentPeak + kneeOffset;
                segmentPeak = 0.0f;
                const float r = p > 1.0f ? 1.0f / p - 1.0f : 0.0f;
                // The queue moves one place forward while a smooth ramp down to r is merged in,
                // the deeper reduction winning. Going upwards matters, as each place reads its
                // neighbour before that is overwritten. For r = -0.5 the first entry is about
                // -0.028 and the full reduction is reached after seven segments, just before the
                // peak leaves the delay in the eighth.
                for (int j = 0; j < 7; ++j)
                    queue[j] = std::min(kneeShape[j] * r, queue[j + 1]);
                queue[7] = r;
                // The target runs in a straight line and meets the front of the queue exactly at
                // the end of the segment.
                segmentStep = (queue[0] + 1.0f - segmentTarget) / static_cast<float>(segmentLength);
                meters.reductionHold = std::min(meters.reductionHold, gain);
                segmentCounter = 0;
            }
            segmentTarget += segmentStep;
            // The gain never stays above the target: it drops with it at once and climbs back only
            // at the release speed.
            if (gain > segmentTarget) {
                gain = segmentTarget;
                release = 0.0f; // the release waits for the next zero crossing
            } else {
                gain += (segmentTarget - gain) * release;
            }
            writeOutput(outputs, i, ceilingStep);
        }
        return;
    }
    // Block mode: a backward peak envelope of the block, kept in the left output as scratch
    // (the input stage has already taken the inputs, so in-place buffers are safe).
    float* envelope = outputs[0] + offset;
    float e = 0.0f;
    int32_t index = (writeIndex - frames + 1 + ringLength) % ringLength; // the newest frame
    for (int i = frames - 1; i >= 0; --i) {
        const float a = std::fabs(ringA[static_cast<size_t>(index)]);
        const float b = std::fabs(ringB[static_cast<size_t>(index)]);
        // Walking from the newest frame to the oldest makes the envelope rise ahead of a peak
        // within the block. At 44100 Hz a peak of 1 leaves at least about 0.90 on the frame before
        // it.
        e = std::max({a, b, e + (1e-8f - e) * decay});
        envelope[i] = e;
        index = (index + 1) % ringLength;
    }
    // This pass runs forwards because writeOutput overwrites the left output, where the envelope
    // is stored; each value is read just before its frame is written.
    for (int i = 0; i < frames; ++i) {
        const float level = envelope[i] + kneeOffset;
        const float target = level > 1.0f ? 1.0f / level : 1.0f;
        if (gain > target) {
            gain = target;
            // In block mode a changed release setting is picked up at the next reduction.
            release = releaseParameter;
        } else {
            gain += (target - gain) * release;
        }
        meters.reductionHold = std::min(meters.reductionHold, gain);
        writeOutput(outputs, offset + i, ceilingStep);
    }
}

} // namespace Vantor::Q6Z
