/*
 * Turns normalised parameter rows into ready-made synth settings and renders the voices from them.
 * `setParameter` stores a row, then `applyParameter` derives what depends on it, sometimes from
 * several rows, and passes some changes on to running voices. `render` reads a few more rows once
 * per block and fills one LFO buffer per slice for the voices to share. A new voice limit is only
 * flagged when its row is applied; `render` or `prepare` carries it out and ends the voices. The
 * sample rate must be set before rows are applied, because LFO and envelope timing is computed
 * from it.
 */
#include "dsp/instruments/miniclone/MiniClone.h"

#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>

namespace Vantor::Q6Z::MiniClone {

namespace {

constexpr int kMiniAllVoicesEnded = 7;
constexpr int kMiniRowChanged = 3;
// Each factor is a power of two, so a range shifts an oscillator by whole octaves; the first lies
// three octaves below the second. `applyOsc3Pitch` recognises the lowest range by this first
// value.
constexpr float kMiniRangeFactors[6] = {0.03125f, 0.25f, 0.5f, 1.0f, 2.0f, 4.0f};
// Oscillator 3 in "LFO" range off the keyboard: 261.63 Hz x 1/32 over this gives the free rate.
constexpr float kMiniOsc3LfoDivisor = 8.17593765f;

// Squaring the distance from the middle gives fine control around zero, and the sign is put back
// afterwards. With max 7, v 0.5 gives 0, 0.75 gives 1.75 and 0 gives -7 semitones.
float miniSemitones(float v, float max) noexcept {
    const float d = 2.0f * v - 1.0f;
    return (d < 0.0f ? -1.0f : 1.0f) * max * d * d;
}

} // namespace

MiniClone::MiniClone(xrDSP_Parent* parent_, xrStreamInfo* stream_) : KRXVoiceManagedDSP(parent_, stream_) {
    std::copy(defaultRows(), defaultRows() + kRowCount, rows);
    setParameterTable(rows, kRowCount, kRowCount);
    Q6Patch* patch = getOwningPatch(parent_);
    attach(patch);
    // The owning patch carries the bend ranges (its rows 26 and 27) that this synth forwards.
    ownerPart = patch;
    const float rate = stream_ != nullptr && stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
    settings.sampleRate = rate;
    settings.inverseRate = 1.0f / rate;
    settings.bendRatio = settings.inverseRate;
    pitchModTable();
}

MiniClone::~MiniClone() = default;

bool MiniClone::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    // Stored before the rows are applied again below: envelope lengths and the LFO step are
    // counted in samples, so the other order would keep the old rate's timing.
    settings.sampleRate = rate;
    settings.inverseRate = 1.0f / rate;
    settings.bendRatio = settings.inverseRate;
    settings.bendSemitones = 0.0f;
    numPendingRecords = 0;
    pendingReadIndex = 0;
    hasPendingRecords = false;
    releaseAllVoices();
    if (observer != nullptr)
        observer->notify(this, kMiniAllVoicesEnded, -1, nullptr, 0, 0.0f);
    noteStack.clear();
    sustainPedal.reset();
    for (int i = 0; i < kRowCount; ++i)
        setParameter(i, values[i]);
    // The voices are released and the limit applied right here, so a limit change met while
    // re-applying the rows needs no second reset at the next block, which would cut the notes
    // started between prepare and that block.
    voiceLimitChanged = false;
    setMaxVoices(voiceLimit);
    return true;
}

void MiniClone::update(int flags, double value) {
    xrDSP::update(flags, value);
    // Only a synced LFO depends on the stream's beats per sample, so a free-running one keeps its
    // rate here.
    if ((flags & 0x20) != 0 && values[kLfoSync] >= 0.5f)
        applyLfoRate();
}

int MiniClone::optionIndex(int row, float v) const noexcept {
    const xrParameterEntry* entry = getParameterInfo(row);
    return entry != nullptr && entry->type != nullptr ? entry->type->normalisedToIndex(v) : 0;
}

void MiniClone::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    // Passes on the stored value, not the argument, so the derived settings match what `values`
    // holds. An index that `storeParameter` refuses never gets this far.
    applyParameter(static_cast<int>(index), values[index]);
}

bool MiniClone::isDependentParameter(int64_t index) const noexcept {
    return index == kModWheel;
}

const xrParameterEntry* MiniClone::getParameterInfo(int64_t index) const noexcept {
    if (index < 0 || index >= kRowCount)
        return nullptr;
    return &rows[index];
}

void MiniClone::applyOsc3Pitch() noexcept {
    const bool keyboard = values[kOsc3Keyboard] >= 0.5f;
    settings.osc3Keyboard = keyboard;
    // Off the keyboard in the lowest range, the row is read as a rate in hertz and the tuning is
    // left out. A row worth 4 Hz gives 4 / 8.1759 = 0.489, and 261.63 Hz x 1/32 x 0.489 is 4 Hz
    // again. The exact comparison works because the factor is a copy of that same table entry.
    if (!keyboard && settings.oscRangeFactor[2] == kMiniRangeFactors[0]) {
        settings.oscPitchRatio[2] = lfoHertz(values[kOsc3Pitch]) / kMiniOsc3LfoDivisor;
        return;
    }
    settings.oscPitchRatio[2] = std::exp2(miniSemitones(values[kOsc3Pitch], 7.0f) / 12.0f) * settings.tuneRatio;
}

void MiniClone::applyLfoRate() noexcept {
    double cycles = 0.0;
    if (values[kLfoSync] >= 0.5f) {
        const int division = std::min(static_cast<int>(16.0f * values[kLfoSpeed] + 0.5f), kLfoDivisionCount - 1);
        // Without a stream the tempo is taken as 120 beats per minute, or 2 beats a second, so a
        // division of one cycle per beat runs at 2 Hz.
        const double beatsPerSample = stream != nullptr ? stream->beatsPerSample : 120.0 / 60.0 / settings.sampleRate;
        cycles = lfoDivisionCyclesPerBeat(division) * beatsPerSample;
    } else {
        cycles = static_cast<double>(lfoHertz(values[kLfoSpeed])) / settings.sampleRate;
    }
    lfo.setCyclesPerSample(cycles);
}

void MiniClone::applyFeedback() noexcept {
    // The external gain 4 * f * f reaches 1 at f 0.5 and 4 at f 1. outputGains[3] follows f * f
    // even while the external input is off.
    const float f = values[kFeedback];
    if (values[kExternalInput] < 0.5f) {
        settings.outputGains[0] = 0.0f;
    } else {
        const float gain = 4.0f * f * f;
        settings.outputGains[0] = values[kFeedbackInvert] >= 0.5f ? -gain : gain;
    }
    settings.outputGains[3] = f * f;
}

void MiniClone::applyMixer(int lane, int volumeRow, int switchRow) noexcept {
    // With a quarter per lane, the four lanes at full volume add up to a level of 1.
    settings.mixerLevels[lane] = values[switchRow] < 0.5f ? 0.0f : values[volumeRow] * 0.25f;
}

void MiniClone::applyEnvelopeTime(int row, float v) noexcept {
    const float seconds = envelopeSeconds(row, v);
    // Relies on the row order: the amplifier times come before the filter times, and each decay
    // row directly follows its attack row. Reordering them would send a time to the wrong envelope
    // or stage.
    const bool amp = row <= kAmpRelease;
    EnvelopeSettings& target = amp ? settings.ampEnv : settings.filterEnv;
    const int first = amp ? kAmpAttack : kFilterAttack;
    const int stage = row == first ? Envelope::kAttack : (row == first + 1 ? Envelope::kDecay : Envelope::kRelease);
    (stage == Envelope::kAttack ? target.attackSeconds
                                : (stage == Envelope::kDecay ? target.decaySeconds : target.releaseSeconds)) = seconds;
    const auto samples = static_cast<int64_t>(static_cast<double>(seconds) * settings.sampleRate);
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        // A voice whose start is still queued has no running envelope to change.
        if (voice->pending)
            continue;
        Voice* state = voiceState<Voice>(voice);
        (amp ? state->ampEnv : state->filterEnv).setStageTime(stage, samples);
    }
}

void MiniClone::applyParameter(int index, float v) noexcept {
    Settings& s = settings;
    switch (index) {
    case kPolyphony: {
        // Option 0 is one voice with legato, 1 is one voice with retrigger, 2 to 4 are that many
        // voices, and 5 is unison on three. For example, v 0.4 rounds to option 2 and gives two
        // voices, while v 1 gives unison.
        const int option = std::min(static_cast<int>(5.0f * v + 0.5f), 5);
        const int limit = option <= 1 ? 1 : (option == 5 ? 3 : option);
        unison = option == 5;
        retrigger = option == 1;
        // Moving between legato and retrigger, or between three voices and unison, leaves the
        // limit as it was and so does not cut sounding notes.
        if (limit != voiceLimit) {
            voiceLimit = limit;
            voiceLimitChanged = true;
        }
        break;
    }
    case kGlideMode: s.glideMode = std::min(static_cast<int>(2.0f * v + 0.5f), 2); break;
    // Runs from 0.01 to 1 and so never reaches zero; v 0.5 gives 0.2575.
    case kGlideTime: s.glideRate = 0.99f * v * v + 0.01f; break;
    case kGain: s.outputGains[1] = 4.0f * v * v; break;
    case kFeedback:
    case kFeedbackInvert:
    case kExternalInput: applyFeedback(); break;
    case kOsc1Range:
    case kOsc2Range:
    case kOsc3Range: {
        const int lane = index == kOsc1Range ? 0 : (index == kOsc2Range ? 1 : 2);
        s.oscRangeFactor[lane] = kMiniRangeFactors[std::min(static_cast<int>(5.0f * v + 0.5f), 5)];
        // Entering or leaving the lowest range can switch oscillator 3 between a rate in hertz and
        // a tuned pitch, so its ratio must be derived again.
        if (lane == 2)
            applyOsc3Pitch();
        break;
    }
    case kOsc1Shape: s.oscWaveform[0] = std::min(static_cast<int>(7.0f * v + 0.5f), 7); break;
    case kOsc2Shape: s.oscWaveform[1] = std::min(static_cast<int>(7.0f * v + 0.5f), 7); break;
    case kOsc3Shape: s.oscWaveform[2] = std::min(static_cast<int>(7.0f * v + 0.5f), 7); break;
    case kOsc1Volume:
    case kOsc1Mixer: applyMixer(0, kOsc1Volume, kOsc1Mixer); break;
    case kOsc2Volume:
    case kOsc2Mixer: applyMixer(1, kOsc2Volume, kOsc2Mixer); break;
    case kOsc3Volume:
    case kOsc3Mixer: applyMixer(2, kOsc3Volume, kOsc3Mixer); break;
    case kNoiseVolume:
    case kNoiseMixer: applyMixer(3, kNoiseVolume, kNoiseMixer); break;
    case kOsc2Pitch: s.oscPitchRatio[1] = std::exp2(miniSemitones(v, 7.0f) / 12.0f) * s.tuneRatio; break;
    case kOsc3Pitch:
    case kOsc3Keyboard: applyOsc3Pitch(); break;
    case kCutoff: s.cutoffReso[0] = v; break;
    case kResonance: s.cutoffReso[1] = v; break;
    case kKeyboard1:
    case kKeyboard2:
        // The switches weigh one third and two thirds, so together they give four amounts: 0, 1/3,
        // 2/3 and full tracking. Both rows are read because either one may have changed.
        s.keyboardTracking =
            ((values[kKeyboard1] > 0.5f ? 1.0f : 0.0f) + (values[kKeyboard2] > 0.5f ? 2.0f : 0.0f)) / 3.0f;
        break;
    case kAmpAttack:
    case kAmpDecay:
    case kAmpRelease:
    case kFilterAttack:
    case kFilterDecay:
    case kFilterRelease: applyEnvelopeTime(index, v); break;
    case kAmpSustain:
    case kFilterSustain: {
        const bool amp = index == kAmpSustain;
        (amp ? s.ampEnv : s.filterEnv).sustainLevel = v;
        // Running envelopes keep their own sustain level, so changing the settings alone would not
        // reach them.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                (amp ? voiceState<Voice>(voice)->ampEnv : voiceState<Voice>(voice)->filterEnv).setSustain(v);
        break;
    }
    case kLfoShape: lfo.setShape(std::min(static_cast<int>(18.0f * v + 0.5f), kLfoShapeCount - 1)); break;
    case kLfoSync:
        // The same stored speed now means a division or a rate in hertz. The type is swapped
        // before the observer is told, so an observer that reads the row in response finds the new
        // type.
        rows[kLfoSpeed].type = v >= 0.5f ? &lfoDivisionType() : &lfoHertzType();
        applyLfoRate();
        if (observer != nullptr)
            observer->notify(this, kMiniRowChanged, kLfoSpeed, nullptr, 0, 0.0f);
        break;
    case kLfoSpeed: applyLfoRate(); break;
    case kModSource1: s.modSource1 = std::min(static_cast<int>(9.0f * v + 0.5f), 9); break;
    case kModSource2: s.modSource2 = std::min(static_cast<int>(9.0f * v + 0.5f), 9); break;
    // The flag is a bypass, hence inverted: modulation on stores 0 and off stores 1.
    case kOsc1Modulation: s.pitchModBypass[0] = v >= 0.5f ? 0.0f : 1.0f; break;
    case kOsc2Modulation: s.pitchModBypass[1] = v >= 0.5f ? 0.0f : 1.0f; break;
    case kOsc3Modulation: s.pitchModBypass[2] = v >= 0.5f ? 0.0f : 1.0f; break;
    case kFilterModulation: s.filterModOn = v >= 0.5f ? 1.0f : 0.0f; break;
    case kUnisonDetune:
        // The new detune must be in the settings before the loop, because `recomputePitch` is
        // handed those settings.
        s.unisonDetune = 0.999f * v * v + 0.001f;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                voiceState<Voice>(voice)->recomputePitch(s);
        break;
    case kModWheel:
    case kModWheelTrim: s.modWheelAmount = values[kModWheel] * values[kModWheelTrim]; break;
    case kVolume: s.outputGains[2] = v * v; break;
    case kNotePriority: noteStack.setPriority(std::min(static_cast<int>(3.0f * v + 0.5f), 3)); break;
    case kBendUp:
    case kBendDown: {
        // Whole semitones from 0 to 12 become the owner's normalised value over 24, so v 1 gives
        // 12 / 24 = 0.5. The value is kept in `forwardedBend` even when there is no owner to
        // receive it.
        const int semitones = std::clamp(static_cast<int>(12.0f * v + 0.5f), 0, 12);
        const int slot = index == kBendUp ? 0 : 1;
        forwardedBend[slot] = static_cast<float>(semitones) / 24.0f;
        if (ownerPart != nullptr)
            ownerPart->setParameter(index == kBendUp ? 26 : 27, forwardedBend[slot]);
        break;
    }
    case kGlobalPitch:
        // The tuning is multiplied into the stored oscillator ratios, so all three are rebuilt
        // from their rows. Scaling the old ratios instead would pile up one tuning on another.
        // Oscillator 1 has no pitch row and takes the tuning alone.
        s.tuneRatio = std::exp2(miniSemitones(v, 12.0f) / 12.0f);
        s.oscPitchRatio[0] = s.tuneRatio;
        s.oscPitchRatio[1] = std::exp2(miniSemitones(values[kOsc2Pitch], 7.0f) / 12.0f) * s.tuneRatio;
        applyOsc3Pitch();
        break;
    case kLfoDirection: {
        const int direction = std::min(static_cast<int>(2.0f * v + 0.5f), 2);
        // Direction 0 keeps the sign, 1 inverts it, and 2 doubles and shifts, which takes 0 to -1,
        // 0.5 to 0 and 1 to 1.
        lfoOutputScale = direction == 0 ? 1.0f : (direction == 1 ? -1.0f : 2.0f);
        lfoOutputOffset = direction == 2 ? -1.0f : 0.0f;
        break;
    }
    case kLfoRange: lfo.range = v; break;
    case kVcaModulation: s.vcaModOn = v >= 0.5f ? 1.0f : 0.0f; break;
    default: break; // rows read directly by the voices, once per block
    }
}

const Voice* MiniClone::firstVoiceState() const noexcept {
    // A queued head voice counts as none, even if older voices behind it are sounding.
    return voices != nullptr && !voices->pending ? voiceState<Voice>(voices) : nullptr;
}

void MiniClone::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    updateVoices();
    // Done before any slice is rendered, so the limit stays fixed within a block. Queued records
    // are dropped first, as they were meant for voices under the old limit.
    if (voiceLimitChanged) {
        numPendingRecords = 0;
        pendingReadIndex = 0;
        hasPendingRecords = false;
        releaseAllVoices();
        setMaxVoices(voiceLimit);
        if (observer != nullptr)
            observer->notify(this, kMiniAllVoicesEnded, -1, nullptr, 0, 0.0f);
        voiceLimitChanged = false;
    }
    settings.modMix = values[kModMix];
    settings.analog = values[kAnalog];
    settings.contour = values[kContour];
    settings.noiseColor = std::min(static_cast<int>(2.0f * values[kNoiseColor] + 0.5f), 2);
    settings.classicFilter = values[kFilterModel] >= 0.5f;
    for (int done = 0; done < frames;) {
        const int n = std::min(frames - done, Scratch::kFrames);
        // Filled once per slice, before the voices, so they all follow the same LFO. With
        // Scratch::kFrames at 64, say, a block of 150 would run as 64, 64 and 22.
        lfo.fill(scratch.lfo, n, lfoOutputScale, lfoOutputOffset);
        renderVoices(outputs, n, status, offset + done, [this](Q6Voice* voice, float* left, float* right, int count) {
            Voice* state = voiceState<Voice>(voice);
            const bool alive = state->render(settings, scratch, left, right, count, voice->state);
            const float volume = state->gainsCurrent[2];
            voice->lastOutputLeft = voice->lastOutputRight = state->feedbackSample * volume;
            // The stealing score ranks held voices above releasing ones; the voice's level is
            // its last amplifier value (1.0 while it attacks).
            voice->level = state->lastAmp + static_cast<float>(voice->state) + voice->priority;
            // An attacking voice counts as full gain, because its last amplifier value may still
            // be close to zero.
            voice->gain = state->ampEnv.stage == Envelope::kAttack ? 1.0f : state->lastAmp;
            // The cost is handed back in the same call that reports the voice as ended.
            if (!alive)
                notifyCost(kVoiceCostReturned, voice->cost);
            return alive;
        });
        done += n;
    }
    // Added once over the whole block after the slices, and only when both channels exist.
    if (frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr)
        addDeclick(outputs[0] + offset, outputs[1] + offset, frames, declickDecay);
}

} // namespace Vantor::Q6Z::MiniClone
