/*
 * Degrades a band of the input by repeating short segments, holding samples and cutting bits, then
 * swaps that band for the result by an amount that follows the input level. process runs this
 * chain per frame, while controlTick glides the settings at a slower rate and varyTicks moves
 * their targets at random. Both channels share one write index into equally long rings, but keep
 * their own delay, hold and repeat state. prepare sizes the rings, and process leaves the outputs
 * untouched while they are empty.
 */
#include "dsp/effects/eq_tone_distortion/DigitalDistortion.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/core/helpers/ZeroBuffer.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kDigitalPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kDigitalInputHPType("Hz", nullptr, 10.0f, 10000.0f);
const xrParameterTypeExp kDigitalInputLPType("Hz", nullptr, 100.0f, 20000.0f);
const xrParameterTypeExp kDigitalWetLPType("Hz", nullptr, 1000.0f, 20000.0f);

const DigitalDistortion::xrParameterTypeBits& digitalBitsType() {
    static const DigitalDistortion::xrParameterTypeBits type;
    return type;
}

const DigitalDistortion::xrParameterTypeRate& digitalRateType() {
    static const DigitalDistortion::xrParameterTypeRate type;
    return type;
}

const xrParameterEntry* digitalDistortionTable() {
    static const xrParameterEntry rows[DigitalDistortion::kNumValues] = {
        {"DigitalDepth", "Digital Depth", &kDigitalPercent, nullptr, 0, 0, 0.0f, 0},
        {"DigitalVary", "Digital Vary", &kDigitalPercent, nullptr, 0, 0, 0.0f, 0},
        {"DigitalBits", "Digital Bits", &digitalBitsType(), nullptr, 0, 0, 0.5f, 0},
        {"DigitalRate", "Digital Rate", &digitalRateType(), nullptr, 0, 0, 0.5f, 0},
        {"DigitalStutter", "Digital Glitch", &kDigitalPercent, nullptr, 0, 0, 0.3f, 0},
        {"DigitalStutterLen", "Digital Glitch Length", &kDigitalPercent, nullptr, 0, 0, 0.5f, 0},
        {"DigitalInputHP", "Digital Input HP", &kDigitalInputHPType, nullptr, 0, 0, 0.0f, 0},
        {"DigitalInputLP", "Digital Input LP", &kDigitalInputLPType, nullptr, 0, 0, 1.0f, 0},
        {"DigitalWetLP", "Digital Smooth", &kDigitalWetLPType, nullptr, 0, 0, 0.9f, 0},
        {"DigitalEnv", "Digital Env", &kDigitalPercent, nullptr, 0, 0, 1.0f, 0},
        {"DigitalStereo", "Digital Stereo", &kDigitalPercent, nullptr, 0, 0, 1.0f, 0},
        {"DigitalDepthOffset", "Digital Depth Offset", &kDigitalPercent, nullptr, 0, 0, 1.0f, 0},
    };
    return rows;
}

// Moves `value` toward `target` by the fraction k; within 1e-6 it snaps. Answers whether it moved.
// The one-pole coefficient of a corner at `hz`, the corner at most 0.49 of the rate: past about
// 0.75 of it the coefficient passes 2 and the one-pole rings up (a 20 kHz corner at 22.05 kHz ran
// the output up to NaN).
float cornerCoefficient(float hz, float rate) noexcept {
    return onePoleCoefficient(std::min(hz / rate, 0.49f));
}

// Also answers true on the step that snaps, so the caller recomputes the coefficient for the exact
// target once more and then stops doing so.
bool digitalGlide(float& value, float target, float k) noexcept {
    if (value == target)
        return false;
    value += (target - value) * k;
    if (std::fabs(target - value) < 1e-6f)
        value = target;
    return true;
}

} // namespace

DigitalDistortion::xrParameterTypeBits::xrParameterTypeBits() noexcept
    : xrParameterTypeFloat("%.2f", "bit", 0, 0, true, 16.0f, 2.0f) {}

// Three straight pieces meet at 9 bits (x = 0.1) and 3 bits (x = 0.9), giving most of the travel
// to that range: x = 0.5 is 6 bits. textToNormalised inverts the same pieces, so a change to one
// has to be made in both.
float DigitalDistortion::xrParameterTypeBits::normalisedToPlain(float x) const noexcept {
    if (x < 0.1f)
        return 16.0f - 70.0f * x;
    if (x < 0.9f)
        return 9.0f - 7.5f * (x - 0.1f);
    return 3.0f - 10.0f * (x - 0.9f);
}

float DigitalDistortion::xrParameterTypeBits::textToNormalised(const char* text, float current) const {
    const float bits = readClamped(text, current);
    if (bits >= 9.0f)
        return (16.0f - bits) / 70.0f;
    if (bits >= 3.0f)
        return 0.1f + (9.0f - bits) / 7.5f;
    return 0.9f + (3.0f - bits) / 10.0f;
}

DigitalDistortion::xrParameterTypeRate::xrParameterTypeRate() noexcept
    : xrParameterTypeExp("Hz", nullptr, 20000.0f, 1000.0f) {}

// The bottom of the range means no reduction: at 44100 Hz, 50000 gives a hold period under 1,
// which controlTick clamps to 1. varyTicks uses the same value to leave the rate alone.
float DigitalDistortion::xrParameterTypeRate::normalisedToPlain(float x) const noexcept {
    return x < 0.01f ? 50000.0f : xrParameterTypeExp::normalisedToPlain(x);
}

DigitalDistortion::DigitalDistortion(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    bits.target = bits.varied = bits.current = 16.0f;
    reducedRate.target = reducedRate.varied = reducedRate.current = 50000.0f;
    length.target = length.varied = length.current = 0.5f;
    channels[0].repeatLimit = 2;
    channels[1].repeatLimit = 3;
    setParameterTable(digitalDistortionTable(), kNumEntries, kNumValues);
}

DigitalDistortion::~DigitalDistortion() = default;

void DigitalDistortion::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumValues)
        return;
    Q6Effect::setParameter(index, x);
    switch (index) {
    case kDepth: {
        // The squared product is the mix amount, and the gain rises from 1 at a = 0.5 to 3 at a =
        // 1. For a = 0.75 they are 0.5625 and 2.
        const float a = x * depthOffset;
        driveTarget = a * a;
        driveGain = a > 0.5f ? 4.0f * (a - 0.5f) + 1.0f : 1.0f;
        break;
    }
    case kVary:
        varyBits = 0.2f * x;
        varyRate = 0.7f * x;
        varyLength = 0.5f * x;
        break;
    case kBits:
        // varied is set along with target so that a change starts to glide at once instead of
        // waiting for the next random draw.
        bits.target = bits.varied = digitalBitsType().normalisedToPlain(x);
        break;
    case kRate:
        reducedRate.target = reducedRate.varied = digitalRateType().normalisedToPlain(x);
        break;
    case kGlitch:
        stutter = x;
        break;
    case kGlitchLength:
        length.target = length.varied = x;
        break;
    case kInputHP: {
        const float hz = kDigitalInputHPType.normalisedToPlain(x);
        // The lowest setting gives a corner of 0 instead of 10 Hz.
        hpCorner.target = hz > 10.0f ? hz : 0.0f;
        break;
    }
    case kInputLP:
        lpCorner.target = kDigitalInputLPType.normalisedToPlain(x);
        break;
    case kWetLP:
        wetCorner.target = kDigitalWetLPType.normalisedToPlain(x);
        break;
    case kEnv:
        envAmount = x;
        break;
    case kStereo:
        stereo = x;
        break;
    case kDepthOffset:
        depthOffset = x;
        // Depth is derived from the product with this offset, so it is applied again. In prepare's
        // loop this also corrects the Depth row, which is set earlier with the old offset.
        setParameter(kDepth, values[kDepth]);
        break;
    default:
        break;
    }
}

bool DigitalDistortion::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float r = rate();
    // Holds 0.4 s. The longest delay is three repeats of a 0.06 s segment, 0.18 s, so a repeated
    // segment isn't overwritten while it plays.
    const auto ringSize = static_cast<size_t>(std::max(1, static_cast<int>(0.4f * r)));
    zeroBuffer(ringL, ringSize);
    zeroBuffer(ringR, ringSize);
    write = 0;
    for (Channel& c : channels)
        c = Channel{};
    channels[0].segment = std::max(1, static_cast<int>(0.03f * r));
    channels[1].segment = std::max(1, static_cast<int>(0.02f * r));
    // The reset above clears the limits set by the constructor, so they are set again.
    channels[0].repeatLimit = 2;
    channels[1].repeatLimit = 3;
    // A crossfade lasts 0.1 ms, about 4.4 frames at 44100 Hz, enough to soften the jump between
    // two read positions.
    crossfadeStep = 1.0f / (0.0001f * r);
    resync = false;
    countdown = 1;
    interval = std::max(1, static_cast<int32_t>(0.00073f * r));
    bitsCountdown = rateCountdown = lengthCountdown = 1;
    // The three settings are redrawn every 0.42, 0.62 and 0.38 s, so their changes rarely
    // coincide.
    bitsReload = std::max(1, static_cast<int32_t>(0.42f * r));
    rateReload = std::max(1, static_cast<int32_t>(0.62f * r));
    lengthReload = std::max(1, static_cast<int32_t>(0.38f * r));
    dcCoefficient = onePoleCoefficient(5.0f / r);
    // These two are applied once per control tick, so the interval is part of their corner
    // frequency.
    s5 = onePoleCoefficient(5.0f * static_cast<float>(interval) / r);
    s1 = onePoleCoefficient(static_cast<float>(interval) / r);
    maxPeriod = r / 440.0f;
    follower1 = follower2 = 0.0f;
    followerCoefficient = 1.0f - std::exp(-99.48431f / r);
    for (int64_t i = 0; i < kNumValues; ++i)
        setParameter(i, values[i]);
    // Corners, hold settings and drive jump to their targets once the parameter loop has set them,
    // so playback doesn't open with a glide.
    for (Corner* c : {&lpCorner, &hpCorner, &wetCorner}) {
        c->current = c->target;
        c->coefficient = cornerCoefficient(c->current, r);
    }
    bits.snap();
    reducedRate.snap();
    length.snap();
    drive = driveTarget;
    return true;
}

int DigitalDistortion::readIndex(int at, int delay) const noexcept {
    const auto size = static_cast<int>(ringL.size());
    if (size <= 0)
        return 0;
    // The remainder takes the sign of the dividend in C++: at = 5, delay = 10 and size = 100 give
    // -5, which becomes 95.
    const int index = (at - delay) % size;
    return index < 0 ? index + size : index;
}

// The offset before trunc decides the rounding: 0.98 rounds nearly everything up, 0.48 nearly to
// the nearest step. At full stereo the channels use them on opposite polarities, so 0.01 at 32
// levels becomes one step on the left and 0 on the right. At stereo 0 both offsets are 0.98 and
// the channels match.
float DigitalDistortion::quantise(float v, bool right) const noexcept {
    const float shifted = (1.0f - stereo) * 0.5f + 0.48f;
    const float o = right ? (v > 0.0f ? shifted : 0.98f) : (v >= 0.0f ? 0.98f : shifted);
    const float magnitude = std::trunc(std::fabs(v) * levels + o) * inverseLevels * compensation;
    return v < 0.0f ? -magnitude : magnitude;
}

void DigitalDistortion::controlTick() noexcept {
    countdown = interval;
    const float r = rate();
    for (Corner* c : {&lpCorner, &hpCorner, &wetCorner})
        if (digitalGlide(c->current, c->target, s5))
            c->coefficient = cornerCoefficient(c->current, r);
    bits.current += (bits.varied - bits.current) * s1;
    reducedRate.current += (reducedRate.varied - reducedRate.current) * s1;
    length.current += (length.varied - length.current) * s1;
    // Levels per polarity, so one bit goes to the sign: 6 bits give 32.
    levels = std::exp2(bits.current - 1.0f);
    inverseLevels = 1.0f / levels;
    // Lowers the output as the steps get coarse: 1 at 7 bits, 0.84 at 6 and 0.2 at 2. It meets the
    // constant branch at 7 bits, so a glide across that point doesn't jump.
    compensation = bits.current < 7.0f ? ((bits.current - 2.0f) * -0.2f + 1.0f) * -0.8f + 1.0f : 1.0f;
    holdPeriod = std::clamp(r / std::max(1.0f, reducedRate.current), 1.0f, std::max(1.0f, maxPeriod));
    channels[0].holdCounter = 0.5f;
    channels[1].holdCounter = 0.5f + 0.5f * stereo * holdPeriod;
    const float segment = (0.03f * length.current + 0.03f) * r;
    const float k = stereo > 0.5f ? 1.0f : 2.0f * stereo;
    channels[0].segment = std::max(1, static_cast<int>(segment));
    channels[1].segment = std::max(1, static_cast<int>(segment - 0.01f * k));
    // Short segments repeat at most twice and longer ones three times. With stereo above 0.5 the
    // left side stays at 2, so the two sides drift apart at longer lengths.
    const int limit = length.current < 0.3f ? 2 : 3;
    channels[1].repeatLimit = limit;
    channels[0].repeatLimit = stereo > 0.5f ? 2 : limit;
    // Only a request: segmentEnd carries it out when the left channel next returns to live sound.
    resync = true;
}

void DigitalDistortion::varyTicks() noexcept {
    if (--bitsCountdown <= 0) {
        bitsCountdown = bitsReload;
        // A setting at 16 bits is left alone, so variation can't bring in bit reduction that was
        // turned off. The clamp keeps a draw within the range of the parameter.
        bits.varied = bits.target < 16.0f
                          ? std::clamp(bits.target * (1.0f + fastRandomBipolar() * varyBits), 2.0f, 16.0f)
                          : bits.target;
    }
    if (--rateCountdown <= 0) {
        rateCountdown = rateReload;
        reducedRate.varied =
            reducedRate.target < 50000.0f
                ? std::clamp(reducedRate.target * (1.0f + fastRandomBipolar() * varyRate), 1000.0f, 50000.0f)
                : reducedRate.target;
    }
    if (--lengthCountdown <= 0) {
        lengthCountdown = lengthReload;
        // The cap at 1 also bounds the segment length that controlTick derives, and with it the
        // longest delay into the ring.
        length.varied = std::min(1.0f, length.target * (1.0f + fastRandomBipolar() * varyLength));
    }
}

void DigitalDistortion::segmentEnd(int index) noexcept {
    Channel& c = channels[index];
    c.previousDelay = c.delay;
    c.crossfade = 0.0f;
    if (c.repeats < c.repeatLimit) {
        // The write index has moved on by one segment, so the delay grows by the same amount to
        // reach the same start. With a segment of 1000, writes 1000 .. 1999 read 0 .. 999 at delay
        // 1000, and writes 2000 .. 2999 read them again at delay 2000.
        c.delay += c.segment; // the same captured segment once more
        c.count = 0;
        ++c.repeats;
        return;
    }
    c.delay = c.count = c.repeats = 0; // live again
    // Brings the right channel back to live together with the left. It waits until the right
    // crossfade is complete, because replacing previousDelay in the middle of one would make the
    // output jump.
    if (index == 0 && resync && channels[1].crossfade >= 1.0f) {
        Channel& right = channels[1];
        right.previousDelay = right.delay;
        right.crossfade = 0.0f;
        right.delay = right.count = right.repeats = 0;
        resync = false;
    }
}

void DigitalDistortion::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // Parameter glides go on during silence, though by one count per call instead of per
        // frame, and the drive jumps to its target since nobody hears the step.
        if (--countdown <= 0)
            controlTick();
        drive = driveTarget;
        return;
    }
    if (ringL.empty() || frames <= 0)
        return;
    // The step is fixed for the call and added once per frame; tiny steps snap so that the drive
    // settles on its target.
    float driveStep = (driveTarget - drive) * smoothingCoefficient;
    if (std::fabs(driveStep) < 1e-6f) {
        drive = driveTarget;
        driveStep = 0.0f;
    }
    const auto size = static_cast<int>(ringL.size());
    std::vector<float>* rings[2] = {&ringL, &ringR};
    for (int i = 0; i < frames; ++i) {
        if (--countdown <= 0)
            controlTick();
        varyTicks();
        drive += driveStep;
        const float in[2] = {inputs[0][offset + i], inputs[1][offset + i]};
        float band[2], y[2];
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.lp += (in[c] - ch.lp) * lpCorner.coefficient;
            ch.hp += (ch.lp - ch.hp) * hpCorner.coefficient;
            // The high-pass is the low-passed signal less a second, slower average of it, which
            // leaves the band that the rest of the chain works on.
            band[c] = ch.lp - ch.hp;
        }
        // Stutter: one write index for both rings.
        float stuttered[2];
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            std::vector<float>& ring = *rings[c];
            // Written before the read so that delay 0 returns the current sample, which is what
            // live means here.
            ring[static_cast<size_t>(write)] = band[c];
            const float read = ch.crossfade * ring[static_cast<size_t>(readIndex(write, ch.delay))] +
                               (1.0f - ch.crossfade) * ring[static_cast<size_t>(readIndex(write, ch.previousDelay))];
            stuttered[c] = stutter * read + (1.0f - stutter) * band[c];
            // The crossfade stops at 1: past it the read would keep a negative share of the old tap.
            if (ch.crossfade < 1.0f)
                ch.crossfade = std::min(1.0f, ch.crossfade + crossfadeStep);
            ++ch.count;
        }
        // Advances only after both channels have written, since they share the index. The segment
        // ends follow it, so a new delay takes effect from the next frame.
        write = write + 1 >= size ? 0 : write + 1;
        for (int c = 0; c < 2; ++c)
            if (channels[c].count >= channels[c].segment)
                segmentEnd(c);
        // Sample-and-hold, bit reduction, DC blocker.
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.holdCounter -= 1.0f;
            if (ch.holdCounter < 0.0f) {
                // Adding the period keeps the fraction left in the counter, so a period that isn't
                // a whole number is right on average.
                ch.holdCounter += holdPeriod;
                ch.held = quantise(stuttered[c], c == 1);
            }
            ch.dc += (ch.held - ch.dc) * dcCoefficient;
            y[c] = ch.held - ch.dc;
        }
        // The amount follows the input level.
        const float p = std::max(6.0f * std::fabs(in[1]), 6.0f * std::fabs(in[0]) + 1e-8f);
        // The first follower jumps up with the louder channel and falls with a time constant of
        // about 10 ms; the second smooths those jumps, so the amount doesn't click.
        follower1 = follower1 < p ? p : follower1 + (p - follower1) * followerCoefficient;
        follower2 += (follower1 - follower2) * followerCoefficient;
        const float m = std::min(1.0f, follower2);
        float amount = envAmount > 0.0f ? (1.0f - envAmount + m * envAmount) * drive : drive;
        // The extra gain applies only where the envelope has pulled the amount below the drive.
        // With drive 0.5625, gain 2, full envelope and m = 0.5, 0.281 is doubled back to 0.5625;
        // the cap at 1 stops it from mixing past fully wet.
        if (drive > amount)
            amount = std::min(1.0f, amount * ((driveGain - 1.0f) * envAmount + 1.0f));
        for (int c = 0; c < 2; ++c) {
            Channel& ch = channels[c];
            ch.wet += (y[c] - ch.wet) * wetCorner.coefficient;
            // Subtracting the band and adding the wet signal replaces only the filtered part, so
            // at amount 1 everything outside the band still passes dry.
            outputs[c][offset + i] = in[c] + amount * (ch.wet - band[c]);
        }
    }
}

} // namespace Vantor::Q6Z
