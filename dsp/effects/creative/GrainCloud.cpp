/*
 * Runs a stereo granular delay whose ring is written towards lower indices, so a higher index
 * holds older sound and a negative grain speed plays forwards. For each sample, process lays the
 * filtered feedback into the ring ahead of the writer, adds the input at the writer, ticks the
 * grain clock and sums the sounding grains into the filters. setParameter turns normalised values
 * into the working fields that process and startGrain read. Many of those depend on the sample
 * rate, so prepare sets the rate first and then replays the parameters. A level above 0 marks a
 * grain slot as busy.
 */
#include "dsp/effects/creative/GrainCloud.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypeOnOff kGrainOnOffType("%d", nullptr, 0, 1, true, 1);
const xrParameterTypePercent kGrainPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeSquared kGrainLengthType("%.1f", "%", 0, 0, true, 0.0f, 800.0f);
const xrParameterTypeFloat kGrainPitchType("%+.2f", "semi", 0, 0, true, -12.0f, 12.0f);
const xrParameterTypeSquared kGrainRandomPitchType("%.1f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeSquared kGrainDelayType("%.0f", "ms", 0, 0, true, 0.0f, 4000.0f);
const xrParameterTypeSquared kGrainShortDelayType("%.0f", "ms", 0, 0, true, 0.0f, 2000.0f);
const xrParameterTypeExp kGrainLowCutType("Hz", nullptr, 20.0f, 1000.0f);
const xrParameterTypeExp kGrainHighCutType("Hz", nullptr, 1000.0f, 20000.0f);

const xrParameterTypeExp& grainRateType() {
    static const xrParameterTypeExp type("Hz", nullptr, 1.0f, 100.0f);
    return type;
}
const xrParameterTypeString& grainDirectionType() {
    static const xrParameterTypeString type("Forwards|Reverse|Alternating|Random", 3);
    return type;
}
const xrParameterTypeString& grainQuantizeType() {
    static const xrParameterTypeString type("Off|1 semi|2 semi|Major|Minor|Fifths|Octaves", 6);
    return type;
}

// Rows stand in the order of GrainCloud::Parameter, since that enum also indexes the values; a new
// parameter has to go in at the same place in both.
const xrParameterEntry* grainCloudTable() {
    static const xrParameterEntry rows[GrainCloud::kNumParameters] = {
        {"RateSync", "Sync", &kGrainOnOffType, "", 0, 0, 0.0f, 0},
        {"Rate", "Rate", &grainRateType(), "", 0, 0, 0.5f, 0},
        {"Length", "Length", &kGrainLengthType, "", 0, 0, 0.5f, 0},
        {"Attack", "Attack", &kGrainPercentType, "", 0, 0, 0.5f, 0},
        {"Direction", "Direction", &grainDirectionType(), "", 0, 0, 0.0f, 0},
        {"Probability", "Probability", &kGrainPercentType, "", 0, 0, 1.0f, 0},
        {"RandomPan", "Random Pan", &kGrainPercentType, "", 0, 0, 0.0f, 0},
        {"Pitch", "Pitch", &kGrainPitchType, "", 0, 0, 0.5f, 0},
        {"RandomPitch", "Random Pitch", &kGrainRandomPitchType, "", 0, 0, 0.0f, 0},
        {"PitchQuantize", "Pitch Quantize", &grainQuantizeType(), "", 0, 0, 0.0f, 0},
        {"DelaySync", "Sync", &kGrainOnOffType, "", 0, 0, 0.0f, 0},
        {"Delay", "Delay", &kGrainDelayType, "", 0, 0, 0.0f, 0},
        {"RandomDelay", "Random Delay", &kGrainShortDelayType, "", 0, 0, 0.0f, 0},
        {"AltDelay", "Alternating Delay", &kGrainShortDelayType, "", 0, 0, 0.0f, 0},
        {"Feedback", "Feedback", &kGrainPercentType, "", 0, 0, 0.0f, 0},
        {"FeedbackDelay", "Feedback Delay", &kGrainDelayType, "", 0, 0, 0.0f, 0},
        {"LowCut", "Low Cut", &kGrainLowCutType, "", 0, 0, 0.0f, 0},
        {"HighCut", "High Cut", &kGrainHighCutType, "", 0, 0, 1.0f, 0},
        {"Mix", "Mix", &kGrainPercentType, "", 0, 0, 1.0f, 0},
    };
    return rows;
}

// Quantised pitch in semitones, rows 1 .. 6 of the scales, columns for −12 .. +12.
constexpr signed char kGrainScales[6][25] = {
    {-12, -11, -10, -9, -8, -7, -6, -5, -4, -3, -2, -1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12},
    {-12, -10, -10, -8, -8, -6, -6, -4, -4, -2, -2, 0, 0, 0, 2, 2, 4, 4, 6, 6, 8, 8, 10, 10, 12},
    {-12, -12, -10, -10, -8, -7, -7, -5, -5, -3, -3, -1, 0, 0, 2, 2, 4, 5, 5, 7, 7, 9, 9, 11, 12},
    {-12, -10, -10, -9, -9, -7, -5, -5, -4, -4, -2, -2, 0, 0, 2, 3, 3, 5, 7, 7, 8, 8, 10, 10, 12},
    {-12, -12, -12, -12, -5, -5, -5, -5, -5, 0, 0, 0, 0, 0, 0, 0, 7, 7, 7, 7, 7, 12, 12, 12, 12},
    {-12, -12, -12, -12, -12, -12, -12, -12, 0, 0, 0, 0, 0, 0, 0, 0, 0, 12, 12, 12, 12, 12, 12, 12, 12},
};

} // namespace

GrainCloud::GrainCloud(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(grainCloudTable(), kNumParameters, kNumParameters);
}

GrainCloud::~GrainCloud() = default;

int GrainCloud::busySlots() const noexcept {
    return static_cast<int>(std::count_if(grains.begin(), grains.end(), [](const Grain& g) { return g.level > 0.0f; }));
}

bool GrainCloud::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    // Sixteen seconds hold the longest delays (4 s + 2 s random + 2 s alternating) plus the 8 s
    // head start that an 800 % grain at 1 Hz takes at speed -1. At 48 kHz this is 768000 frames,
    // or 1536000 interleaved floats.
    const int frames = std::max(static_cast<int>(16.0f * sampleRate), 2);
    if (2 * frames != ringLength || ring.empty()) {
        ringLength = 2 * frames;
        ring.assign(static_cast<size_t>(ringLength) + 2, 0.0f);
    } else {
        std::fill(ring.begin(), ring.end(), 0.0f);
    }
    writeIndex = 0;
    tailLength = frames;
    for (Grain& g : grains)
        g.level = 0.0f;
    highLeft = highRight = lowLeft = lowRight = 0.0f;
    // With the phase at 0 the first decrement goes negative, so the first sample ticks the clock
    // instead of waiting a whole grain period.
    phase = 0.0;
    nextSlot = 0;
    alternate = false;
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    return true;
}

void GrainCloud::update(int flags, double) {
    // Only bit 0x20 concerns the delays; setParameter passes it to reuse this code.
    if ((flags & 0x20) == 0)
        return;
    delay = kGrainDelayType.normalisedToPlain(values[kDelay]) * 0.001f * sampleRate + 1.0f;
    // Counted in floats, hence the factor 2 that keeps it even. The added frame makes the shortest
    // feedback delay one frame, so the feedback is written before the writer reaches that place.
    feedbackDelay =
        2 * static_cast<int>(kGrainDelayType.normalisedToPlain(values[kFeedbackDelay]) * 0.001f * sampleRate + 1.0f);
}

void GrainCloud::applyRateLengthFeedback() noexcept {
    grainIncrement = grainRateType().normalisedToPlain(values[kRate]) * inverseSampleRate;
    const float ratio = kGrainLengthType.normalisedToPlain(values[kLength]) * 0.01f;
    // At 10 Hz and 48 kHz a period is 4800 samples, so a length of 200 % gives 9600.
    grainLength = grainIncrement > 0.0f ? ratio / grainIncrement : 0.0f;
    // The window averages one half, so overlapping grains add up to about ratio / 2. Past 200 %
    // the gain shrinks by the inverse: at 800 % it is multiplied by 0.25, which keeps the loop
    // gain from growing with the overlap.
    feedbackGain = values[kFeedback] * -0.99f * (ratio < 2.0f ? 1.0f : 2.0f / ratio);
}

void GrainCloud::setParameter(int64_t index, float x) noexcept {
    // Several cases below read values[] instead of x, so the base call has to come first.
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kRateSync:
        // Stored and re-applies Rate; the rate stays in Hz whatever its state (no synced meaning).
        rateSync = x >= 0.5f;
        setParameter(kRate, values[kRate]);
        break;
    case kRate:
    case kLength:
    case kFeedback: applyRateLengthFeedback(); break;
    case kAttack: attackShape = (3.0f - 2.0f * x) * x * x; break;
    case kDirection: direction = std::clamp(grainDirectionType().normalisedToIndex(x), 0, 3); break;
    // The slight excess lets full probability pass the strict comparison in process even for a
    // draw of exactly 1.
    case kProbability: probability = x * 1.0001f; break;
    case kRandomPan: randomPan = x; break;
    case kPitch: pitch = 2.0f * x - 1.0f; break;
    case kRandomPitch: randomPitch = x * x; break;
    case kPitchQuantize: quantize = std::clamp(grainQuantizeType().normalisedToIndex(x), 0, 6); break;
    case kDelaySync:
        // Stored and re-applies the delays; they stay in milliseconds whatever its state.
        delaySync = x >= 0.5f;
        setParameter(kDelay, values[kDelay]);
        setParameter(kFeedbackDelay, values[kFeedbackDelay]);
        break;
    case kDelay:
    case kFeedbackDelay: update(0x20, 0.0); break;
    case kRandomDelay: randomDelay = kGrainShortDelayType.normalisedToPlain(x) * 0.001f * sampleRate; break;
    case kAltDelay: altDelay = kGrainShortDelayType.normalisedToPlain(x) * 0.001f * sampleRate; break;
    case kLowCut:
        // At the bottom of the range a tiny fixed coefficient remains (corner near 1.6 Hz), so the
        // low cut still removes DC.
        lowCut = x > 0.01f ? onePoleCoefficient(kGrainLowCutType.normalisedToPlain(x) * inverseSampleRate)
                           : 10.0f * inverseSampleRate;
        break;
    case kHighCut: {
        float c = onePoleCoefficient(kGrainHighCutType.normalisedToPlain(x) * inverseSampleRate);
        // The top fifth of the range blends the coefficient towards 1.33, reached at x = 1. A
        // one-pole with a coefficient above 1 has a negative pole (here -0.33) and lifts the
        // highest frequencies; it stays stable below 2.
        if (x > 0.8f)
            c += (1.33f - c) * (x - 0.8f) * 5.0f;
        highCut = c;
        break;
    }
    case kMix:
        // At x = 0.5 both gains are 0.75; at the ends one is 1 and the other 0.
        wet = 2.0f * x - x * x;
        dry = 1.0f - x * x;
        break;
    default: break;
    }
}

// Interpolation reads one frame past the read index. Repeating frame 0 behind the last frame lets
// a read at ringLength - 2 blend across the wrap without a test, provided this runs after frame 0
// has changed.
void GrainCloud::copyGuards() noexcept {
    ring[static_cast<size_t>(ringLength)] = ring[0];
    ring[static_cast<size_t>(ringLength) + 1] = ring[1];
}

void GrainCloud::startGrain(Grain& grain) noexcept {
    const float a = std::max(2.0f, grainLength);
    // Attack and release both keep at least one sample, so neither division below can be by zero.
    // With a = 9600 and attackShape = 0.5, b is 4800 and the grain lasts 9600 samples.
    const float b = std::clamp(attackShape * a, 1.0f, a - 1.0f);
    grain.release = -1.0f / std::floor(a - b);
    grain.increment = 1.0f / b;
    grain.level = 1.0f / b;
    // The attack passes 1 on its sample floor(b) − 1 (counted from 0), the release reaches 0
    // floor(a − b) samples later.
    grain.remaining = static_cast<int>(std::floor(b)) + static_cast<int>(std::floor(a - b));

    // Blends from the set pitch to a random one: randomPitch 0 gives exactly pitch, 1 only the
    // draw. The result is in semitones.
    float s = ((fastRandomBipolar() - pitch) * randomPitch + pitch) * 12.0f;
    // Adding 12.5 rounds to the nearest semitone and shifts to a column: 3.3 gives column 15,
    // which the Major row turns into 2. Option 0 is Off and has no row, hence quantize - 1.
    if (quantize != 0)
        s = kGrainScales[quantize - 1][std::clamp(static_cast<int>(s + 12.5f), 0, 24)];
    // process advances a grain twice per output sample, so 0.5 is the original speed.
    float speed = 0.5f * std::exp(s * kSemitone);
    switch (direction) {
    case 0: speed = -speed; break;
    case 2:
        if (alternate)
            speed = -speed;
        break;
    case 3:
        if (fastRandomUnipolar() >= 0.5f)
            speed = -speed;
        break;
    default: break;
    }
    grain.speed = speed;

    double startFrames = static_cast<double>(
        static_cast<int64_t>(delay + fastRandomUnipolar() * randomDelay + (alternate ? 0.0f : altDelay)));
    // A forward grain faster than the writer would overtake it, so it starts further back by the
    // distance it gains: at speed -1 and a = 4800 it reads 9600 frames while the writer moves
    // 4800, hence 4800 extra.
    if (speed < -0.5f)
        startFrames += static_cast<double>(static_cast<int64_t>(a * (-1.0f - 2.0f * speed)));
    // Start offsets beyond the ring wrap around it.
    const double length = ringLength;
    double read = std::fmod(static_cast<double>(writeIndex) + 2.0 * startFrames, length);
    if (read < 0.0)
        read += length;
    // Clearing the lowest bit puts the index on a left sample; an odd one would swap the channels.
    grain.readIndex = std::clamp(static_cast<int>(read), 0, ringLength - 2) & ~1;
    grain.fraction = 0.0f;
    grain.gainLeft = 1.0f;
    grain.gainRight = 1.0f;
    if (randomPan > 0.0f) {
        // Panning only attenuates the far side: p = 1.4 gives gains 1 and 0.6, p = 0.6 gives 0.6
        // and 1.
        const float p = randomPan * fastRandomBipolar() + 1.0f;
        grain.gainLeft = p;
        if (p > 1.0f) {
            grain.gainLeft = 1.0f;
            grain.gainRight = 2.0f - p;
        }
    }
    lastSpeed = speed;
    lastWindow = a;
    ++started;
}

// Corrects by one frame at most, so the speed has to stay within -1 to 1. From fraction 0, a speed
// of -0.5 gives fraction 0.5 one frame lower.
void GrainCloud::advance(Grain& grain) const noexcept {
    grain.fraction += grain.speed;
    if (grain.fraction < 0.0f) {
        grain.fraction += 1.0f;
        grain.readIndex = grain.readIndex <= 1 ? grain.readIndex - 2 + ringLength : grain.readIndex - 2;
    } else if (grain.fraction > 1.0f) {
        grain.fraction -= 1.0f;
        grain.readIndex += 2;
        if (grain.readIndex >= ringLength)
            grain.readIndex = 0;
    }
}

void GrainCloud::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (ring.empty()) {
        passStereoInput(inputs, outputs, frames, offset);
        return;
    }
    const bool inputSilent = (*status & kInputSilent) != 0;
    if (!continueTail(*status, frames)) {
        *status |= kOutputSilent;
        // Ending the grains and zeroing the phase means that processing resumes with a fresh tick
        // rather than with the rest of old grains.
        for (Grain& g : grains)
            g.level = 0.0f;
        phase = 0.0;
        return;
    }
    *status &= ~kOutputSilent;

    // The feedback is placed feedbackDelay floats ahead of the writer, which gets there
    // feedbackDelay / 2 samples later.
    int feedbackIndex = writeIndex - feedbackDelay;
    while (feedbackIndex < 0)
        feedbackIndex += ringLength;
    const float* R = ring.data();
    for (int i = 0; i < frames; ++i) {
        const float inL = inputs[0][offset + i];
        const float inR = inputs[1][offset + i];
        if (feedbackIndex <= 1) {
            feedbackIndex = ringLength;
            copyGuards();
        }
        // This assignment replaces the old sound in the frame, while the input below is added to
        // it. Swapping the two kinds of write would lose the feedback or pile up old passes of the
        // ring.
        ring[static_cast<size_t>(feedbackIndex) - 2] = (highLeft - lowLeft) * feedbackGain;
        ring[static_cast<size_t>(feedbackIndex) - 1] = (highRight - lowRight) * feedbackGain;
        if (writeIndex <= 1) {
            writeIndex = ringLength - 2;
            copyGuards();
        } else {
            writeIndex -= 2;
        }
        ring[static_cast<size_t>(writeIndex)] += inL;
        ring[static_cast<size_t>(writeIndex) + 1] += inR;

        phase -= static_cast<double>(grainIncrement);
        if (phase < 0.0) {
            phase += 1.0;
            // Flips on each tick, even when the probability test then skips the grain, so
            // alternating direction and delay follow the clock and not the grains started.
            alternate = !alternate;
            const float r = fastRandomUnipolar();
            if (probability > r) {
                Grain& slot = grains[static_cast<size_t>(nextSlot)];
                // A grain on its last sample has reached level 0 and adds nothing more: a grain
                // of 800 % ends on the sample its slot's next tick comes, and that tick starts
                // the next grain in its place.
                if (slot.level <= 0.0f || slot.remaining <= 1) {
                    startGrain(slot);
                    // The slot moves on only after a start, so a tick that finds it busy is
                    // dropped and the next tick tries the same slot.
                    nextSlot = (nextSlot + 1) % kSlots;
                } else {
                    ++dropped;
                }
            }
        }

        // The tiny offsets keep the filter states out of the denormal range during silence; the
        // low cut takes the constant out again.
        float sumL = 1e-8f;
        float sumR = 1e-8f;
        for (Grain& g : grains) {
            if (g.level <= 0.0f)
                continue;
            g.level += g.increment;
            if (g.level > 1.0f) {
                g.level = 1.0f;
                g.increment = g.release;
            }
            if (--g.remaining <= 0)
                g.level = 0.0f;
            // This is half of the smoothstep 3x² - 2x³, peaking at 0.5, so the sum of the two
            // reads below comes out as their average.
            const float w = g.level * g.level * (1.5f - g.level);
            auto idx = static_cast<size_t>(g.readIndex);
            const float s1L = R[idx] + (R[idx + 2] - R[idx]) * g.fraction;
            const float s1R = R[idx + 1] + (R[idx + 3] - R[idx + 1]) * g.fraction;
            advance(g);
            idx = static_cast<size_t>(g.readIndex);
            const float s2L = R[idx] + (R[idx + 2] - R[idx]) * g.fraction;
            const float s2R = R[idx + 1] + (R[idx + 3] - R[idx + 1]) * g.fraction;
            sumL += (s1L + s2L) * g.gainLeft * w;
            sumR += (s1R + s2R) * g.gainRight * w;
            advance(g);
        }
        highLeft += (sumL + 1e-8f - highLeft) * highCut;
        // The low state follows the high-cut signal, and subtracting it gives the low cut. The
        // feedback written on the next sample uses the same difference.
        lowLeft += (highLeft - lowLeft) * lowCut;
        highRight += (sumR + 1e-8f - highRight) * highCut;
        lowRight += (highRight - lowRight) * lowCut;
        outputs[0][offset + i] = (highLeft - lowLeft) * wet + inL * dry;
        outputs[1][offset + i] = (highRight - lowRight) * wet + inR * dry;
        feedbackIndex -= 2;
    }
    // While the input is silent but the output still sounds, the tail count starts afresh, so
    // feedback can ring on beyond one ring length.
    if (inputSilent && !isInputSilent(outputs, frames, offset, 2))
        tailCounter = tailLength;
}

} // namespace Vantor::Q6Z
