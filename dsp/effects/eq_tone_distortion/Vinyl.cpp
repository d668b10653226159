/*
 * Adds drive harmonics, rumble, crackle, clicks and pops to a stereo signal that itself passes
 * through unfiltered. An envelope that input opens, and that holds and then releases, scales the
 * noise sources. In process, crackle feeds either the rumble filter or the tone filters, the
 * rumble level shapes the clicks, and each pop retunes the tone filters. prepare reapplies all
 * parameters before it seeds the counters and levels that depend on them.
 */
#include "dsp/effects/eq_tone_distortion/Vinyl.h"

#include <algorithm>
#include <cmath>

#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/core/base/Q6TailProtocol.h"

namespace Vantor::Q6Z {

namespace {

const xrParameterTypePercent kVinylPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeExp kVinylFreqType("Hz", nullptr, 50.0f, 5000.0f);
const xrParameterTypeOnOff kVinylOnOff("%d", nullptr, 0, 1, true, 1);
const xrParameterTypeExp kVinylToneType("Hz", nullptr, 3500.0f, 14000.0f);
const xrParameterTypeExp kVinylTimeType("s", nullptr, 0.01f, 10.0f);

const xrParameterEntry* vinylTable() {
    static const xrParameterEntry rows[Vinyl::kNumParameters] = {
        {"Drive", "Drive", &kVinylPercent, nullptr, 0, 0, 0.0f, 0},
        {"Freq", "Freq", &kVinylFreqType, nullptr, 0, 0, 0.5f, 0},
        {"Reso", "Reso", &kVinylPercent, nullptr, 0, 0, 0.5f, 0},
        {"Saturation", "Saturation", &kVinylPercent, nullptr, 0, 0, 0.5f, 0},
        {"Wide", "Wide", &kVinylOnOff, nullptr, 0, 0, 1.0f, 0},
        {"Noise", "Noise Level", &kVinylPercent, nullptr, 0, 0, 0.5f, 0},
        {"Density", "Density", &kVinylPercent, nullptr, 0, 0, 0.5f, 0},
        {"Tone", "Tone", &kVinylToneType, nullptr, 0, 0, 1.0f, 0},
        {"Pops", "Pops", &kVinylPercent, nullptr, 0, 0, 0.33f, 0},
        {"Hold", "Hold", &kVinylTimeType, nullptr, 0, 0, 0.334f, 0},
        {"Release", "Release", &kVinylTimeType, nullptr, 0, 0, 0.667f, 0},
    };
    return rows;
}

constexpr uint64_t kVinylPatchHost = static_cast<uint64_t>(fourCharCode("Q6zz"));

// A float count of samples as int32, 0 for anything not finite or below 0.
int32_t vinylSamples(float n) noexcept {
    // NaN fails both comparisons and gives 0. The upper bound keeps the cast within int32; larger
    // counts give 0 too.
    return n >= 0.0f && n < 2.0e9f ? static_cast<int32_t>(n) : 0;
}

} // namespace

Vinyl::Vinyl(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(vinylTable(), kNumParameters, kNumParameters);
}

Vinyl::~Vinyl() = default;

bool Vinyl::setProperty(uint64_t id, const void*, int64_t) {
    if (id != kVinylPatchHost)
        return false;
    // Caps the hold at one second and a release knob above half at about its middle speed, since
    // exp(5.44 - 6.9077 * 0.5) is close to 7.3. A later Hold or Release change, or prepare,
    // replaces these values.
    holdLength = std::min(holdLength, vinylSamples(rate()));
    if (values[kRelease] > 0.5f)
        releaseMultiplier = std::exp(-7.3f / rate());
    return true;
}

// Both results depend on Reso, so either knob recomputes the pair. Full Reso lowers the damping to
// 0.3 and the top drive gain from 16 to 11.2.
void Vinyl::applyDrive() noexcept {
    damping = 1.0f - 0.7f * values[kReso];
    driveGain = (1.0f - 0.3f * values[kReso]) * 16.0f * values[kDrive] * values[kDrive];
}

void Vinyl::setParameter(int64_t index, float x) noexcept {
    if (index < 0 || index >= kNumParameters)
        return;
    Q6Effect::setParameter(index, x);
    const float r = rate();
    switch (index) {
    case kDrive:
    case kReso:
        applyDrive();
        break;
    case kFreq:
        driveCoefficient = std::min(1.0f, 6.2831855f * kVinylFreqType.normalisedToPlain(x) / r);
        break;
    case kSaturation:
        saturation = 1.0f - x * x;
        break;
    case kWide:
        wideSign = x >= 0.5f ? -1.0f : 1.0f;
        break;
    case kNoise:
        // The two pieces meet at 0.25 for x = 0.5; the upper one climbs faster and ends at 2.75.
        noiseLevel = x < 0.5f ? x * x : 10.0f * (x - 0.5f) * (x - 0.5f) + 0.25f;
        reschedule = true;
        break;
    case kDensity:
        // The longest gap between pops, in seconds: about 5.4 at x = 0 and 0.05 at x = 1.
        popInterval = std::exp(1.69f - 4.69f * x);
        clickGain = 40.0f;
        clickProbability = 0.01f + 0.07f * x;
        break;
    case kTone: {
        toneSpread = 0.16f + 0.5f * x;
        toneDamping = 0.35f + 0.35f * x;
        const float t = kVinylToneType.normalisedToPlain(x) / r;
        toneBase = (6.7f - 8.0f * t) * t;
        reschedule = true;
        break;
    }
    case kHold:
        holdLength = vinylSamples(kVinylTimeType.normalisedToPlain(x) * r);
        break;
    case kRelease:
        // A per-sample factor, so the decay speed does not depend on the sample rate. The exponent
        // spans a ratio of about 1000 over the knob's range.
        releaseMultiplier = std::exp(-std::exp(5.44f - 6.9077f * x) / r);
        break;
    default:
        break;
    }
}

bool Vinyl::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const float r = rate();
    for (int c = 0; c < 2; ++c)
        driveBand[c] = driveLow[c] = tone1[c] = tone2[c] = 0.0f;
    toneDamping = 0.5f;
    rumble1 = rumble2 = 0.0f;
    rumbleCoefficient = 500.0f / r;
    // Noise level and hold length have to be current before the lines below use them. The loop
    // also requests a reschedule, so the first processed sample fires a pop and sets popTone.
    for (int64_t i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    rumbleLevel = noiseLevel * 0.25f;
    envelope = 0.0f;
    // The hold starts as used up and the envelope at 0, so the noise stays shut until input passes
    // the silence level.
    holdCounter = holdLength;
    crackleCountdown = vinylSamples(fastRandomUnipolar() * r);
    crackleRouting = 0.0f;
    crackleDecay = 32.0f / r;
    secondCrackle = -1;
    crackle = 0.0f;
    return true;
}

void Vinyl::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // Noise can outlast the input. While the envelope is at least 0.0001 the block still runs, and
    // the silent flag set here is cleared again below.
    if (status != nullptr && (*status & kInputSilent) != 0 && tailCounter <= 0) {
        *status |= kOutputSilent;
        if (envelope < 0.0001f)
            return;
    } else if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        return;
    }
    if (status != nullptr)
        *status &= ~kOutputSilent;
    if (frames <= 0)
        return;
    const float r = rate();
    // A wait longer than the current Density allows is cut short, so a raised knob is heard at
    // once instead of after the old gap.
    if (reschedule || static_cast<float>(popCountdown) > popInterval * r) {
        popCountdown = 0;
        reschedule = false;
    }
    rumbleLevel = std::min(rumbleLevel, envelope * 0.4f);
    const float crackleGain = 4.0f * values[kPops] * values[kPops];
    for (int i = 0; i < frames; ++i) {
        float in[2] = {inputs[0][offset + i] + 1e-8f, inputs[1][offset + i] + 1e-8f};
        // Noise envelope.
        if (std::fabs(in[0] + in[1]) > kSilenceLevel) {
            holdCounter = 0;
            envelope = noiseLevel;
            // The level is lifted only when it is below half of its 0.4 target, which leaves room
            // for the random changes made by pops.
            if (0.2f * noiseLevel > rumbleLevel)
                rumbleLevel = 0.4f * noiseLevel;
        } else if (holdCounter < holdLength) {
            ++holdCounter;
        } else {
            envelope *= releaseMultiplier;
        }
        // Drive harmonics from the resonant high-pass.
        float drive[2];
        for (int c = 0; c < 2; ++c) {
            // One step of a state-variable filter. Its high-pass output is rectified, then blended
            // between a at full Saturation and 4a² at zero.
            const float hp = in[c] - damping * driveBand[c] - driveLow[c];
            driveBand[c] += driveCoefficient * hp;
            driveLow[c] += driveCoefficient * driveBand[c];
            const float a = std::fabs(hp);
            drive[c] = driveGain * (a + saturation * (4.0f * a * a - a));
        }
        drive[1] *= wideSign;
        // This one random number also steers the rumble, clicks and pops of the same sample,
        // unless a crackle draws a new one.
        float o = fastRandomUnipolar();
        // Crackle.
        const int32_t crackleBefore = crackleCountdown--;
        // The main crackle comes every 0.8 to 1.8 seconds. The second fires when the remaining
        // count equals secondCrackle, so it lands shortly before the next main one.
        if (crackleBefore <= 0 || crackleCountdown == secondCrackle) {
            crackle += (o - 0.5f) * crackleGain * envelope;
            if (crackleBefore <= 0)
                crackleCountdown = vinylSamples((o + 0.8f) * r);
            o = fastRandomUnipolar();
            // For o = 0.5 at 44100 this gives 882 samples. The count is even, so the crackle goes
            // to the tone filters; an odd count or -1 sends it to the rumble filter.
            secondCrackle = o > 0.75f ? -1 : vinylSamples(0.04f * r * o + 0.02f);
            crackleRouting = secondCrackle % 2 != 0 ? 1.0f : 0.0f;
        }
        crackle += (1e-8f - crackle) * crackleDecay;
        // Rumble, one filter for both channels.
        const float rumbleIn = (crackle * crackleRouting + (o - 0.5f)) * rumbleLevel + 1e-8f;
        rumble1 += (rumbleIn - rumble1 - rumble2) * rumbleCoefficient;
        rumble2 += rumble1 * rumbleCoefficient;
        // Clicks.
        float click[2] = {1e-8f, 1e-8f};
        if (o < clickProbability) {
            // k is zero or negative, as o is below the probability. Sum and difference of the
            // rumble states give the channels different clicks.
            const float k = (o - clickProbability) * clickGain;
            click[0] = k * (rumble1 + rumble2);
            click[1] = k * (rumble2 - rumble1);
        }
        in[0] += drive[0] + rumble2;
        in[1] += drive[1] + rumble2;
        // Pops.
        if (popCountdown-- <= 0) {
            popTone = toneBase * ((o - 1.0f) * toneSpread + 1.0f);
            rumbleLevel += (0.4f * envelope * o - rumbleLevel) * 0.33f;
            // The fourth power favours short gaps: o = 0.5 waits only a sixteenth of the longest
            // one.
            popCountdown = vinylSamples(o * o * o * o * popInterval * r);
            const float s = o * o * envelope;
            const float ra = fastRandomUnipolar();
            const float rb = fastRandomUnipolar();
            // A pop replaces any click of the same sample. Separate random numbers place it
            // differently in each channel.
            click[0] = ra * ra * s;
            click[1] = rb * rb * s;
        }
        for (int c = 0; c < 2; ++c) {
            const float toneIn = click[c] + (1.0f - crackleRouting) * crackle;
            tone1[c] += (toneIn - toneDamping * tone1[c] - tone2[c]) * popTone;
            tone2[c] += tone1[c] * popTone;
            outputs[c][offset + i] = in[c] + tone2[c];
        }
    }
}

} // namespace Vantor::Q6Z
