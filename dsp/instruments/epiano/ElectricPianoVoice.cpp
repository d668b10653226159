/*
 * Turns one key press into sound: start derives the whole voice state from the settings and the
 * normalised values, render then advances it block by block, and release only swaps the tine's
 * decay factor. The fields have no initial values, so start must come before the other two.
 * Pickup, clipper and noise values are latched at the start, while held decay, pitch bend and
 * expression are refreshed each block. The tine amplitude scales the bell and the noise as well,
 * which is why it alone decides when the voice ends.
 */
#include "dsp/instruments/epiano/ElectricPianoVoice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::EPiano {

namespace {

// The natural logarithm of 2 divided by 12, so exp(12 * kEpSemitone) is one octave, a factor of 2.
constexpr float kEpSemitone = 0.0577622f;

// The tine's sine-like wave over a -1..+1 phase: x − 1.5x³ + 0.5x⁵.
inline float tineWave(float x) noexcept {
    // Zero at -1, 0 and +1 with equal slope at both ends, so wrapping the phase makes no step or
    // corner. The peak is only about 0.328, near a phase of 0.5, not 1.
    return ((0.5f * x) * x - 1.5f) * x * x * x + x;
}

// The soft clipper (knee half-width 1 around 1): |o| − o²/4 up to 2, ±1 beyond.
inline float tineClip(float n, float drive) noexcept {
    const float o = n * drive;
    const float magnitude = std::fabs(o);
    if (magnitude == 0.0f)
        return o;
    const float sign = n < 0.0f ? -1.0f : 1.0f;
    if (magnitude > 2.0f)
        return sign;
    // At a magnitude of 1 this gives 0.75; at 2 it reaches 1 with zero slope, so it joins the flat
    // part smoothly. Taking the sign from n is valid because the drive is positive.
    return sign * (magnitude - 0.25f * o * o);
}

} // namespace

void ElectricPianoVoice::updateHeldDecay(const float* values) noexcept {
    // The held tine's decay follows "Decay" and "Dec Keytrack" live; high notes die faster
    // when the keytrack is up.
    const float f = std::exp(-0.3f * std::exp(5.5f - 5.5f * values[5]) / rate);
    // Scales the loss per sample, not the factor itself, around note 60: with full keytrack note
    // 80 loses e times as much per sample and note 40 a factor e less. Needs rate and note to be
    // set already.
    decayFactor = 1.0f - (1.0f - f) * std::exp((static_cast<float>(note) - 60.0f) * 0.05f * values[6]);
}

void ElectricPianoVoice::start(const ElectricPianoSettings& s, const float* v, int note_, int velocity,
                               int delay) noexcept {
    rate = s.sampleRate > 0.0f ? s.sampleRate : 44100.0f;
    const float n = static_cast<float>(note_);
    note = note_;
    startDelay = delay;
    lastLeft = lastRight = 0.0f;

    drive = 20.0f * v[3] + 0.1f;
    // Undoes the drive for small signals up to a drive of 4, where both branches give 0.25. Beyond
    // that the gain is held, so more clip also gets louder: a drive of 20.1 leaves a small-signal
    // gain of about 5.
    makeup = drive > 4.0f ? 0.25f : 1.0f / drive;

    voicePitch = 1.0f;
    pitchTarget = pitch = s.pitchBend;
    tinePhase = 0.5f;
    // A full cycle spans 2 units of phase, hence 880 rather than 440: note 69 advances 880 / rate
    // per sample and sounds at 440 Hz.
    tineIncrement = std::exp((n - 69.0f) * kEpSemitone) * 880.0f / rate;

    // Bell: tuned interval with its own keytrack of level (the level falls toward one end of the
    // keyboard, squared below unity so the fade is smooth).
    bellIncrement =
        std::exp((s.bellTuneKeytrack * (n - 69.0f) + static_cast<float>(s.bellTune)) * kEpSemitone) * 880.0f / rate;
    bellPhase = 0.0f;
    bellTuneKeytrack = s.bellTuneKeytrack;
    const float l = s.bellKeytrack;
    float m = 1.0f;
    if (l >= 0.0f) {
        const float t = note_ > 24 ? 2.0f : 0.5f;
        m = 1.0f + (n - 24.0f) * l * t / -103.0f;
    } else {
        const float t = note_ < 70 ? 2.0f : 0.5f;
        m = 1.0f + (70.0f - n) / 70.0f * l * t;
    }
    // The floor must come before the squaring, or a negative level would turn positive again: note
    // 127 with l = 1 gives m = -1, which would square to full level. With l = 0.5, note 60 gives m
    // of about 0.65 and a level of about 0.42.
    m = std::max(0.0f, m);
    const float r = m < 1.0f ? m * m : m;
    bellDry = s.bellDryLevel * r;
    bellPickup = r * s.bellPickupLevel;
    bellOn = bellDry > 0.01f || bellPickup > 0.01f;

    // Velocity curve: 0 at 0, about 0.408 at 64, 1 at 127.
    const float w = static_cast<float>(velocity) * 0.0048664f;
    const float c = w * (w + 1.0f);

    // Soft playing pulls the attack down and can change its kind. With attack 0.8 and full attack
    // velocity, velocity 127 keeps u = 0.8, a hard peak of 3.4, while velocity 64 gives u of about
    // 0.33 and a ramp.
    const float u = s.attack * (1.0f - (1.0f - c) * s.attackVelocity);
    if (u >= 0.5f) {
        hard = true;
        peak = 1.0f + 8.0f * (u - 0.5f);
        peakDecay = s.peakDecayFactor;
        ramp = 1.0f;
        rampStep = 0.0f;
    } else {
        hard = false;
        const float sv = 2.0f * (0.5f - u);
        // The fourth power gives fine control over short ramps: sv = 1 lasts about 0.2 s and sv =
        // 0.5 about 12.5 ms. The added 1 keeps the divisor from reaching zero.
        rampStep = 1.0f / (sv * sv * sv * sv * 0.2f * rate + 1.0f);
        ramp = rampStep;
        peak = 1.0f;
        peakDecay = 1.0f;
    }

    const float t = v[18];
    noiseRampStep = 1.0f / (t * t * t * t * 0.1f * rate + 1.0f);
    noiseRamp = noiseRampStep;

    // Velocity to tone darkens soft notes through a smaller tine amplitude (driving the pickup
    // less); velocity to level compensates that so "Velo Tone" alone does not change loudness.
    const float e = v[26] * c + (1.0f - v[26]) * 0.5f;
    // At velocity 0 with "Velo Tone" full, e is 0: the level divides by a small floor instead,
    // and the voice (tine amplitude 0) is silent rather than not a number.
    const float safeE = std::max(e, 1e-6f);
    velocityLevel = (c * v[25] + (1.0f - v[25])) / safeE;
    a = e * e;
    levelTarget = level = s.expression * 0.5f * velocityLevel;

    held = true;
    updateHeldDecay(v);

    bellAmplitude = 1.0f;
    bellDecay = s.bellDecayFactor;

    offsetA = 0.07f * v[1] * v[1];
    offsetB = 0.7f * offsetA;
    // The 0.002 keeps the spread above zero, so the pickup's divisions stay finite even when the
    // tine swings exactly onto the offset.
    spreadA = (0.1f * v[2] * v[2] * v[2] + 0.002f) * std::exp((n - 48.0f) * 0.15f * v[4]);
    spreadB = 0.25f * spreadA;
    weightA = (spreadA > 0.08f ? 0.35f * spreadA / 0.08f : 0.35f) * spreadA * s.pickupType;
    weightB = (1.0f - s.pickupType) * (spreadA + 0.01f) * 0.2f;
    trackB = 0.0f;
    // This is the first term's value with the tine at rest, so the tracker starts settled and the
    // note begins without a DC thump. The second term is zero at rest, hence trackB = 0.
    trackA = -1.0f / (offsetA * offsetA + spreadA);

    noiseLevel = s.noiseLevel;
    noiseOn = noiseLevel > 0.01f;
    noiseAmplitude = 1.0f;
    noiseDecay = s.noiseDecayFactor;
    // Capped at 1, where the lowpass passes its input unchanged; larger values would overshoot,
    // and high notes with full keytrack would get there.
    noiseCoefficient = std::min(1.0f, std::exp(3.3f * v[20] + kEpSemitone * v[22] * (n - 69.0f)) * 880.0f / rate);
    lowA = lowB = 0.0f;
    randomness = v[21];
    randomPhase = 0.0f;
    randomGain = fastRandomUnipolar() * randomness + 1.0f - randomness;
    randomRate = 20.0f / rate;

    smoothing = 1.0f / (0.005f * rate);
}

void ElectricPianoVoice::release(const ElectricPianoSettings& s) noexcept {
    held = false;
    // Works only together with held = false: otherwise the next render would overwrite the factor
    // with the held decay. The amplitude carries on from its present value, so there is no jump.
    decayFactor = s.releaseFactor;
}

namespace {

// One block of a started voice; the bell and noise variants are separate loops so the common
// case tests nothing per sample.
template <bool Bell, bool Noise>
void renderTine(ElectricPianoVoice& v, ElectricPianoNoise noise, float* left, float* right, int begin,
                int frames) noexcept {
    float a = v.a;
    float nA = 0.0f, nB = 0.0f;
    for (int i = begin; i < frames; ++i) {
        v.pitch += (v.pitchTarget - v.pitch) * v.smoothing;
        v.level += (v.levelTarget - v.level) * v.smoothing;
        v.tinePhase = wrapPhase(v.tinePhase + v.tineIncrement * v.pitch);
        float bell = 0.0f;
        if constexpr (Bell) {
            // The bell follows a bend only as far as its tuning follows the keys: at a pitch of 2,
            // a keytrack of 0.5 raises it by 1.5 and 0 leaves it alone.
            v.bellPhase = wrapPhase(v.bellPhase + v.bellIncrement * (1.0f + v.bellTuneKeytrack * (v.pitch - 1.0f)));
            bell = tineWave(v.bellPhase) * v.bellAmplitude * a;
        }
        if constexpr (Noise) {
            v.randomPhase += v.randomRate;
            if (v.randomPhase > 1.0f) {
                v.randomPhase -= 1.0f;
                v.randomGain = fastRandomUnipolar() * v.randomness + 1.0f - v.randomness;
            }
            v.lowA += (noise.a[i] - v.lowA) * v.noiseCoefficient;
            v.lowB += (noise.b[i] - v.lowB) * v.noiseCoefficient;
            const float gain = a * v.noiseAmplitude * v.noiseRamp * v.noiseLevel * v.randomGain;
            nA = v.lowA * gain;
            nB = v.lowB * gain;
        }
        float e = 0.0f, heavy = 0.8f, light = 0.2f;
        if (v.hard) {
            if (v.peak > 1.0f)
                v.peak *= v.peakDecay;
            e = v.peak;
        } else {
            if (v.ramp < 1.0f)
                v.ramp += v.rampStep;
            e = v.ramp;
            heavy = 0.8f * e;
            light = 0.2f * e;
        }
        float x2 = a * tineWave(v.tinePhase);
        a *= v.decayFactor;
        // Half a unit of phase is a quarter cycle, so x1 is roughly the rate of change of x2. The
        // second pickup term uses that as speed over squared distance, while the first uses x1 as
        // the position.
        float x1 = a * tineWave(wrapPhase(v.tinePhase + 0.5f));
        if constexpr (Bell) {
            x1 += v.bellPickup * bell;
            x2 += v.bellPickup * bell;
            v.bellAmplitude *= v.bellDecay;
        }
        if constexpr (Noise) {
            v.noiseAmplitude *= v.noiseDecay;
            // The cutoff falls along with the level, so the noise gets darker as it fades.
            v.noiseCoefficient *= v.noiseDecay;
            if (v.noiseRamp < 1.0f)
                v.noiseRamp += v.noiseRampStep;
        }
        const float dA = v.offsetA + x1;
        const float dB = v.offsetB + x2;
        const float termA = -1.0f / (dA * dA + v.spreadA) - v.trackA;
        const float termB = x1 / (dB * dB + v.spreadB) - v.trackB;
        v.trackA += 0.01f * termA;
        v.trackB += 0.01f * termB;
        // The envelope is applied before the clipper, so a hard peak also drives it harder. The
        // dry bell joins after it and stays undistorted.
        const float n = (v.weightA * termA + v.weightB * termB) * e;
        float m = v.makeup * tineClip(n, v.drive);
        if constexpr (Bell)
            m += e * v.bellDry * bell;
        float l = m, r = m;
        if constexpr (Noise) {
            l += heavy * nA + light * nB;
            r += heavy * nB + light * nA;
        }
        l *= v.level;
        r *= v.level;
        v.lastLeft = l;
        v.lastRight = r;
        left[i] += l;
        right[i] += r;
    }
    // The loop decays a local copy; without this write the next block would start again from the
    // old amplitude.
    v.a = a;
}

} // namespace

bool ElectricPianoVoice::render(const ElectricPianoSettings& s, const float* values, ElectricPianoNoise noise,
                                float* left, float* right, int frames) noexcept {
    // A delay of 100 with blocks of 64 leaves 36 here and starts at frame 36 of the next block.
    // Returning true keeps the waiting voice alive.
    if (startDelay > frames) {
        startDelay -= frames;
        return true;
    }
    int begin = 0;
    if (startDelay > 0) {
        lastLeft = lastRight = 0.0f;
        begin = startDelay;
        startDelay = 0;
    }
    // Must precede the held test below, so that a note released before its first sample never
    // takes the held decay.
    if (releaseAtStart) {
        releaseAtStart = false;
        release(s);
    }
    if (held)
        updateHeldDecay(values);
    pitchTarget = s.pitchBend * voicePitch;
    if (std::fabs(pitch - pitchTarget) < 0.00001f)
        pitch = pitchTarget;
    // A bell above half the sample rate would alias: it is switched off for good.
    if (bellOn && (1.0f + s.bellTuneKeytrack * (pitchTarget - 1.0f)) * bellIncrement > 1.0f)
        bellOn = false;
    levelTarget = s.expression * 0.5f * velocityLevel;
    bellTuneKeytrack = s.bellTuneKeytrack;
    if (left != nullptr && right != nullptr && frames > begin) {
        const bool withNoise = noiseOn && noise.a != nullptr && noise.b != nullptr;
        if (bellOn && withNoise)
            renderTine<true, true>(*this, noise, left, right, begin, frames);
        else if (bellOn)
            renderTine<true, false>(*this, noise, left, right, begin, frames);
        else if (withNoise)
            renderTine<false, true>(*this, noise, left, right, begin, frames);
        else
            renderTine<false, false>(*this, noise, left, right, begin, frames);
    }
    if (noiseAmplitude < kSilence)
        noiseOn = false;
    if (bellAmplitude < kSilence)
        bellOn = false;
    // A bell or noise still running does not prolong the voice: both are multiplied by this
    // amplitude, so they are inaudible by then.
    return a > kSilence;
}

} // namespace Vantor::Q6Z::EPiano
