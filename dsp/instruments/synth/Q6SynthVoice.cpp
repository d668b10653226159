/*
 * Runs the control side of one synth voice: start() sets up pitch, envelopes, LFOs and routing for
 * a note, and tick() recomputes them once per control interval. Both write base values into the
 * voice's fields, let applyBindings() modulate them through pointers, then turn log pitch and
 * cutoff into linear values and derive the gains. buildRouting() turns the settings and matrix
 * rows into those bindings, and refresh() calls it when the matrix count has moved. start() must
 * come first, as it sets the synth pointer and envelopes the rest work on. Bindings point into the
 * voice itself, so a voice must stay at its address.
 */
#include "dsp/instruments/synth/Q6SynthVoice.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/mod/EnvelopeParams.h"
#include "dsp/parts/mod/ModMatrixRow.h"
#include "dsp/parts/patch/Q6PatchSettings.h"
#include "dsp/instruments/synth/Q6Synth.h"
#include "dsp/instruments/synth/Q6SynthRows.h"
#include "dsp/parts/voice/Q6Voice.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z {

namespace {

// Gain lost per unit of distance from the centre. Hard right gives 1 - 0.585786 * 0.5 = 0.7071 on
// one side and the centre gives 0.5 on both, so the summed power is 0.5 in either case.
constexpr float kSynthVoicePanLaw = 0.585786f;
// The envelope stage blocks that destinations 7-10 (filter) and 11-14 (amplitude) modulate.
constexpr int kSynthVoiceStageOfDestination[4] = {EnvelopeParams::kAttack, EnvelopeParams::kHold,
                                                  EnvelopeParams::kDecay, EnvelopeParams::kRelease};

// The segment centre and spacing of the "X-Fade" option i ("1/2|2/2|1/3|..|6/6").
void synthVoiceXFade(int i, float& memory, float& param) noexcept {
    // Walks through the groups of 2, 3, 4, 5 and 6 segments. Option 10 shrinks to 8, 5, then 1
    // with n = 5, so k = 2: the centre is 1/4 and the param 0.618 * 4 = 2.472.
    int n = 2;
    while (i >= n && n < 6) {
        i -= n;
        ++n;
    }
    const int k = std::min(i, n - 1) + 1;
    memory = static_cast<float>(k - 1) / static_cast<float>(n - 1);
    param = 0.618f * static_cast<float>(n - 1);
}

bool synthVoiceKeepsMemory(int kind) noexcept {
    return kind >= 44 && kind <= 50;
}

} // namespace

// Returns an address, not a value, so bindings made once keep reading what later ticks store.
// Source 0, unknown numbers and synth sources without a pointer share the zero field, so the
// result is never null.
const float* Q6SynthVoice::sourceValue(int source) const noexcept {
    switch (source) {
    case 1:
    case 2:
    case 3:
    case 4: return &lfoValue[source - 1];
    case 5: return &filterEnvValue;
    case 6: return &ampEnvValue;
    case 9: return &polyPressure;
    case 22: return &busA;
    case 23: return &busB;
    case 24: return &gate;
    case 25: return &legatoValue;
    case 26: return &velocity;
    case 27: return &offVelocity;
    case 28: return &key;
    case 29: return &pitch;
    case 30: return &one;
    case 31: return &alternate; // no producer: reads 0
    case 32: return &random;
    default: {
        const float* value = source >= 7 && source <= 21 ? synth->sourcePointer(source) : nullptr;
        return value != nullptr ? value : &zero;
    }
    }
}

// Numbers without a target get the sink, so a binding can write without a null check.
float* Q6SynthVoice::destinationValue(int destination) noexcept {
    switch (destination) {
    case 1: return &delay;
    case 2: return &pitch;
    case 3: return &cutoff;
    case 4: return &resonance;
    case 5: return &amplitude;
    case 6: return &panPosition;
    case 15: return &lfoRateOffset[0];
    case 16: return &lfoRateOffset[1];
    case 17: return &busA;
    case 18: return &busB;
    default:
        if (destination >= 7 && destination <= 10)
            return &filterEnv.offsets[kSynthVoiceStageOfDestination[destination - 7]];
        if (destination >= 11 && destination <= 14)
            return &ampEnv.offsets[kSynthVoiceStageOfDestination[destination - 11]];
        if (destination >= 19) {
            float* extra = synth->getExtraDestination(*this, destination);
            if (extra != nullptr)
                return extra;
        }
        return &sink;
    }
}

void Q6SynthVoice::buildRouting() noexcept {
    struct BindingSource {
        int source, modifier, destination, kind;
        float amount, depth;
    } specs[kMaxBindings];
    int count = 0;
    const Q6PatchSettings* settings = synth->getPartSettings();
    // The settings rows take slots 0 and 1 and so run before the matrix rows, which can read a bus
    // they wrote in the same tick.
    specs[count++] = {settings->lfo1SourceA,   settings->lfo1SourceB, settings->lfo1Destination,
                      settings->lfo1AmpSource, settings->lfo1Mix,     settings->lfo1Depth};
    specs[count++] = {settings->lfo2SourceA,   settings->lfo2SourceB, settings->lfo2Destination,
                      settings->lfo2AmpSource, settings->lfo2Mix,     settings->lfo2Depth};
    const ModMatrixRow& matrix = synth->getMatrix();
    for (int r = 0; r < matrix.activeCount() && count < kMaxBindings; ++r) {
        const ModMatrixRow::Row& row = matrix.row(r);
        if (row.destination == ModMatrixRow::kNoDestination)
            continue;
        specs[count++] = {row.source, row.modifier, row.destination, row.mode, row.parameter, row.amountValue};
    }
    for (int b = 0; b < count; ++b) {
        const BindingSource& s = specs[b];
        ModRowProcessor& p = bindings[b];
        // Must be read before slot b is overwritten and while numBindings still holds the old
        // count. A slot that was unused gives -1, whose low byte 255 matches none of the kept
        // kinds.
        const int previousKind = b < numBindings ? bindingKinds[b] : -1;
        const float keptMemory = p.z1;
        const float keptMemory2 = p.z2;
        p = ModRowProcessor{};
        const int low = s.kind & 0xFF;
        const int high = s.kind >> 8;
        const float a = s.amount;
        const float d = s.depth;
        const float g = 2.0f * a - 1.0f;
        const bool hasModifier = s.modifier >= 1 && s.modifier <= 32;
        p.source = sourceValue(s.source >= 0 && s.source <= 32 ? s.source : 0);
        p.destination = destinationValue(s.destination);
        p.a = d;
        // With d = -0.25 this is 1 for high byte 1 and 0.75 for high byte 2; with d = 0.25 it is
        // 0.75 for both.
        p.b = high == 0 ? 0.0f : (d < 0.0f && high == 1 ? 1.0f : 1.0f - std::fabs(d));
        p.kernel = modRowKernel(s.kind);
        // Operators (33..50) read the modifier source of the row's modifier field through the
        // source; the plain and amplitude forms read the named modifier source.
        p.modifier = hasModifier ? sourceValue(s.modifier) : &p.k;
        // Without a modifier source, p.modifier now points at p.k, so the k set below reaches the
        // kernel as a constant.
        switch (low) {
        case 1:
        case 2:
            if (hasModifier) {
                p.k = g * d;
                if (a > 0.0f)
                    p.a = d - g * d;
            }
            // A kind 2 row with a depth of 0 or more runs the kernel of kind 1; the choice holds
            // until the next rebuild.
            if (low == 2)
                p.kernel = modRowKernel(d < 0.0f ? 2 : 1);
            break;
        case 3:
            // With a = 0.75 and d = 0.8 this gives k = 0.2, z2 = -0.2, p.a = 0.2 and p.b = 0.8.
            p.k = (a - 0.5f) * d;
            p.z2 = -std::fabs(p.k);
            p.a = (1.0f - a) * d;
            p.b = 1.0f - std::fabs(p.a);
            break;
        case 4: {
            p.k = (a - 0.5f) * d;
            p.b = d < 0.0f ? 1.0f : 1.0f - 2.0f * d * (1.0f - a);
            const float t = d < 0.0f ? (1.5f - a) * d : (2.5f - 3.0f * a) * d;
            // With a = 0.5 and d = 0.4, t is 0.4, so z1 = 0.4 and p.a = 0. With a = 1, t is -0.2,
            // so z1 = 0.2 and p.a = -0.4. Either way z1 is the magnitude of t.
            if (t > 0.0f) {
                p.z1 = t;
                p.a = 0.0f;
            } else {
                p.z1 = -t;
                p.a = 2.0f * t;
            }
            break;
        }
        // For a from 0 to 1 this spans -0.99 to 0.99, so the magnitude stays below 1.
        case 33: p.k = 1.98f * a - 0.99f; break;
        case 34:
        case 36:
        case 37: p.k = 2.0f * a - 1.0f; break;
        case 35:
        case 38:
        case 39: p.k = 9.0f * a * a + 1.0f; break;
        case 40: synthVoiceXFade(static_cast<int>(19.0f * a + 0.5f), p.z1, p.k); break;
        case 41:
            // The two halves of the range mirror each other: a = 0.25 and a = 0.75 both give k =
            // 0.5, with z1 at 0 and 1.
            p.z1 = a < 0.5f ? 0.0f : 1.0f;
            p.k = std::fabs(g);
            break;
        case 42: p.k = (a - 0.5f) * 4.60517f; break;
        case 43: {
            const int o = static_cast<int>(30.0f * a + 0.5f);
            // With a = 0.1, o is 3: k lies just under 2.5, z1 is 0.5 because o is odd, and p.a is
            // d / 2.
            p.k = static_cast<float>(o + 2) * 0.5f - 0.000001f;
            p.z1 = (o % 2) != 0 ? 0.5f : 0.0f;
            p.a = 2.0f * d / static_cast<float>(o + 1);
            break;
        }
        case 44:
        case 46:
        case 47:
            p.k = tickStep(a);
            p.z1 = low == 47 ? 1.0f : 0.0f;
            break;
        case 45:
            p.k = tickStepFast(a);
            p.z1 = fastRandomBipolar();
            p.z2 = p.z1;
            break;
        case 48:
        case 49:
        case 50:
            p.k = (low == 50 ? 2.0f : 1.0f) * tickStepFast(a);
            // Seeding from the source's current value lets the row begin there instead of at 0.
            p.z1 = *p.source;
            break;
        default:
            // Plain rows (0 and 5..32): (m·param + depth)·s added to the destination.
            if (hasModifier) {
                // With a = 0.75 and d = 0.8, k and p.a are both 0.4, so m = 1 gives the full 0.8
                // and m = 0 half of it. With a = 0.25, k is -0.4 and p.a stays 0.8, so the
                // modifier lowers the amount.
                p.k = g * d;
                if (g > 0.0f)
                    p.a = (1.0f - g) * d;
            }
            break;
        }
        // A rebuild keeps the running hold, drift, fade, lag and peak values of the same routine.
        if (synthVoiceKeepsMemory(low) && (previousKind & 0xFF) == low && matrixBuilt) {
            // Has to follow the switch, which seeds z1 and z2 afresh. start() clears matrixBuilt,
            // so a new note takes the seeds.
            p.z1 = keptMemory;
            p.z2 = keptMemory2;
        }
        bindingKinds[b] = s.kind;
    }
    numBindings = count;
    matrixBuilt = true;
}

// Slot order matters: a row reading a bus sees just what earlier slots put there this tick. Pitch
// and cutoff are still logarithmic here, so an amount added to them ends up as a factor.
void Q6SynthVoice::applyBindings() noexcept {
    for (int b = 0; b < numBindings; ++b)
        runModRow(bindings[b]);
}

void Q6SynthVoice::refresh() noexcept {
    const Q6Synth::Smoothed& s = synth->smoothed();
    glideCoefficient = synth->getGlideCoefficient();
    pitchExponent = synth->getPitchExponent();
    smoothedCutoff = s.cutoff;
    synthResonance = synth->getResonance();
    level = s.level;
    synthPan = s.pan;
    filterKeytrack = synth->getFilterKeytrack();
    envDepth = s.envDepth;
    if (seenMatrix != synth->getMatrix().changes() || !matrixBuilt) {
        buildRouting();
        seenMatrix = synth->getMatrix().changes();
    }
    filterEnv.update();
    ampEnv.update();
    for (ModulatorVoice& l : lfo)
        l.update();
    // The subclass's renderVoice() compares this with the synth's count and calls refresh() when
    // they differ.
    seenChange = synth->getChangeCount();
}

void Q6SynthVoice::setGains(bool ramp) noexcept {
    panPosition = std::clamp(panPosition, 0.0f, 1.0f);
    const float g = (1.0f - kSynthVoicePanLaw * std::fabs(panPosition - 0.5f)) * ampEnvValue * amplitude;
    const float right = panPosition * g;
    const float left = g - right;
    if (ramp) {
        // The renderer adds the step once a frame, so the gain reaches its target when the next
        // tick is due: from 0.2 to 0.52 over 32 frames, the step is 0.01.
        const float inverse = 1.0f / static_cast<float>(synth->getControlInterval());
        leftStep = (left - leftGain) * inverse;
        rightStep = (right - rightGain) * inverse;
    } else {
        leftGain = left;
        rightGain = right;
        leftStep = 0.0f;
        rightStep = 0.0f;
    }
}

void Q6SynthVoice::start(Q6Voice* voice, const MidiEventRecord& noteOn, Q6Synth* owner, bool glide) noexcept {
    synth = owner;
    header = voice;
    voice->note = noteOn.data1;
    voice->state = Q6Synth::kKeyDown;
    polyPressure = 0.0f;
    zero = 0.0f;
    one = 1.0f;
    alternate = 0.0f;
    random = fastRandomBipolar();
    legatoValue = owner->getHeldNotes().size() == 1 ? 0.0f : 1.0f;
    // Velocity 1 maps to 0, 64 to 0.5 and 127 to 1.
    velocity = static_cast<float>(static_cast<int>(noteOn.data2) - 1) / 126.0f;
    offVelocity = 0.5f;
    const int n = static_cast<int>(noteOn.data1) + noteOn.transposition;
    key = static_cast<float>(n - 60) * Q6Synth::kSemitoneLog;
    glideTarget = (static_cast<float>(n - 60) + noteOn.fine) * Q6Synth::kSemitoneLog * owner->getKeytrack();
    // The previous target must be read before the next line replaces it, or a glide would start at
    // its own end.
    glideCurrent = glide ? owner->lastGlideTarget() : glideTarget;
    owner->lastGlideTarget() = glideTarget;
    // Full velocity adds nothing; with a positive sensitivity, softer notes lower the cutoff.
    filterVelocity = (velocity - 1.0f) * owner->getFilterVelocitySens();
    noteGain = noteOn.gain;
    panCentre = 0.5f;
    subclassPitchOffset = 0.0f;
    detuneInput = 0.0f;
    gate = 1.0f;
    oneShot = n > owner->getOneShotKey();
    filterEnv = EnvelopeVoice{};
    ampEnv = EnvelopeVoice{};
    filterEnvValue = filterEnv.start(owner->getFilterEnvelope(), velocity, key);
    ampEnvValue = ampEnv.start(owner->getAmpEnvelope(), velocity, key);
    const bool only = owner->getHeldNotes().size() <= 1;
    for (int i = 0; i < 4; ++i) {
        lfo[i] = ModulatorVoice{};
        lfo[i].start(*owner->getLfo(i), only);
        lfoValue[i] = 0.0f;
    }
    // These three values force the refresh below to build the routing for the new note.
    numBindings = 0;
    matrixBuilt = false;
    seenMatrix = owner->getMatrix().changes() - 1;
    // Must precede the base values below, which use the copies it takes, such as pitchExponent and
    // level.
    refresh();
    busA = 0.0f;
    busB = 0.0f;
    pitch = glideCurrent + pitchExponent;
    cutoff = filterEnvValue * envDepth + filterVelocity + smoothedCutoff;
    resonance = synthResonance;
    amplitude = noteGain * level;
    panPosition = panCentre + synthPan;
    delay = owner->getDelay();
    applyBindings();
    // Delay becomes samples only here, after the routing, so a row aimed at it acts through what
    // it reads at note start.
    delaySamples = 0;
    if (delay > 0.0f) {
        // The synced delay counts the same curve in units of two beats.
        const float seconds = Q6SynthRows::shortTimeType().normalisedToPlain(std::min(delay, 1.0f));
        const xrStreamInfo* info = owner->getStream();
        // At 24000 samples per beat, a curve value of 0.5 makes 24000 samples, one beat. Without
        // stream info or a positive beat length, a synced delay counts in seconds.
        const float unit = owner->isDelaySynced() && info != nullptr && info->samplesPerBeat > 0.0
                               ? static_cast<float>(2.0 * info->samplesPerBeat)
                               : owner->getSampleRate();
        // The cap keeps the conversion inside the int32 range.
        delaySamples = static_cast<int32_t>(std::min(seconds * unit, 2.0e9f));
    }
    // The first start ran before the routing wrote the stage offsets, so an envelope already above
    // or below zero is started again. This must come before setGains(), which uses ampEnvValue.
    if (filterEnv.level() != 0.0f)
        filterEnvValue = filterEnv.start(owner->getFilterEnvelope(), velocity, key);
    if (ampEnv.level() != 0.0f)
        ampEnvValue = ampEnv.start(owner->getAmpEnvelope(), velocity, key);
    pitch = std::exp(pitch + subclassPitchOffset);
    // pitch is already a ratio by now, so the key tracking takes its log pitch from the glide.
    cutoff = std::exp(filterKeytrack * (glideCurrent + pitchExponent) + cutoff);
    resonance = std::clamp(resonance, 0.0f, 1.0f);
    setGains(false);
    // Makes the first render refresh again unless the synth's count is 0.
    seenChange = 0;
    // The renderer decrements before testing, so the first sounding frame runs a tick.
    tickCountdown = 0;
}

void Q6SynthVoice::tick() noexcept {
    // 1. envelopes; a one-shot note skips sustain and release.
    filterEnvValue = filterEnv.tick();
    ampEnvValue = ampEnv.tick();
    if (oneShot && ampEnv.stage() >= EnvelopeParams::kSustainSlope && ampEnv.stage() < EnvelopeVoice::kFinished) {
        ampEnv.enterStage(EnvelopeVoice::kFinished);
        ampEnvValue = ampEnv.level();
    }
    gate = ampEnv.stage() < EnvelopeParams::kRelease ? 1.0f : 0.0f;
    // 2. glide.
    glideCurrent += (glideTarget - glideCurrent) * glideCoefficient;
    const float logPitch = glideCurrent + pitchExponent;
    // Stays logarithmic until step 5 so that rows can add to it.
    pitch = logPitch;
    // 3. base values.
    cutoff = filterEnvValue * envDepth + filterVelocity + smoothedCutoff;
    resonance = synthResonance;
    amplitude = noteGain * level;
    panPosition = panCentre + synthPan;
    // 4. routing.
    for (int s : kSynthVoiceStageOfDestination) {
        // Cleared because rows add to them and would otherwise pile up tick after tick. The
        // envelopes have already advanced, so offsets written now affect the next tick.
        filterEnv.offsets[s] = 0.0f;
        ampEnv.offsets[s] = 0.0f;
    }
    busA = 0.0f;
    busB = 0.0f;
    lfoRateOffset[0] = 0.0f;
    lfoRateOffset[1] = 0.0f;
    applyBindings();
    // 5. exponentials.
    cutoff = std::exp(filterKeytrack * pitch + cutoff);
    pitch = std::exp(pitch + subclassPitchOffset);
    resonance = std::clamp(resonance, 0.0f, 1.0f);
    // 6. gains, ramped over the coming tick.
    setGains(true);
    // 7. LFOs.
    for (int i = 0; i < 4; ++i) {
        // Only the third and fourth LFOs take a rate offset. It is logarithmic: 0.693 about
        // doubles the rate. Values computed here reach the routing on the next tick.
        const float offset = i >= 2 ? lfoRateOffset[i - 2] : 0.0f;
        lfoValue[i] = lfo[i].advance(offset != 0.0f ? std::exp(offset) : 1.0f);
    }
}

void Q6SynthVoice::release(bool forceAmp) noexcept {
    filterEnv.release(false);
    // A one-shot ignores a normal release and ends in tick() when its amplitude envelope gets to
    // the sustain stage; forceAmp overrides that.
    if (!oneShot || forceAmp)
        ampEnv.release(forceAmp);
    for (ModulatorVoice& l : lfo)
        l.release();
}

// The amplitude envelope alone decides; the filter envelope and LFOs may still be running.
bool Q6SynthVoice::sounding() const noexcept {
    return ampEnv.stage() < EnvelopeVoice::kFinished;
}

} // namespace Vantor::Q6Z
