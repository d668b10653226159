/*
 * Adds pitch-shifted harmony voices to a stereo lead. Each frame goes into a shared front end,
 * whose rings all voice trackers read; each tracker's output then runs through that voice's delay
 * line and pan gains, and the sum passes a three-band equaliser before it is mixed with the dry
 * lead. setParameter mostly stores targets and derived values, which process approaches by ramps.
 * correctPitch turns a detected frequency into the frequency a voice should sound, from its mode,
 * interval, key and scale. prepare must run first, because it sizes the rings and lines and
 * attaches the trackers to them.
 */
#include "dsp/effects/pitch/VocalHarmonizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/core/base/Q6TailProtocol.h"
#include "dsp/effects/pitch/AutoTune.h"
#include "dsp/effects/pitch/PitchScales.h"
#include "dsp/parts/midi/LibraryEvent.h"

namespace Vantor::Q6Z {

namespace {

constexpr float kHarmonyModulationPeriods[kHarmonyVoices] = {2.0f, 3.0f, 4.0f, 1.5f};
const xrParameterTypeExp kHarmonizerSmoothType("ms", "%.0f", 5.0f, 200.0f);
const xrParameterTypeFloat kHarmonizerEqHigh("%.0f", "Hz", 0, 0, true, 1000.0f, 20000.0f);
const xrParameterTypeFloat kHarmonizerEqMid("%.0f", "Hz", 0, 0, true, 200.0f, 4000.0f);
const xrParameterTypeFloat kHarmonizerEqLow("%.0f", "Hz", 0, 0, true, 20.0f, 800.0f);

constexpr float kHarmonyEqQ = 0.8f;
constexpr float kHarmonyEqApproach = 0.2f;

// Maps 0..1 linearly in decibels to -12..+12 dB, returned as a linear factor: 0.5 gives 1.0 and
// 1.0 gives about 3.98.
float eqGainOf(float x) noexcept {
    return std::pow(10.0f, (-12.0f + 24.0f * x) / 20.0f);
}

} // namespace

// Converts beats or milliseconds to samples and halves a length above the limit until it fits, so
// that a synced delay stays a simple fraction of the chosen note value. With 48000 Hz, a limit of
// 3 s and 24000 samples per beat, 8 beats are 192000 samples, above 144000, and become 96000.
float harmonyDelaySamples(double beatsOrMs, bool isSynced, double samplesPerBeat, float sampleRate,
                          float maxSeconds) noexcept {
    double d = isSynced ? samplesPerBeat * beatsOrMs : beatsOrMs * 0.001 * static_cast<double>(sampleRate);
    // A tempo or time that gives no finite length of 0 or more means no delay; the halving is
    // bounded, and what it leaves above the limit is held there.
    if (!std::isfinite(d) || d < 0.0)
        d = 0.0;
    const double limit = static_cast<double>(sampleRate) * static_cast<double>(maxSeconds);
    for (int i = 0; i < 64 && d > limit; ++i)
        d *= 0.5;
    if (d > limit)
        d = limit;
    return static_cast<float>(d);
}

// Fixes one linear step per frame for the coming block. Since the step is a share of what remains,
// successive blocks close in on the target ever more slowly; a step below 1e-6 ends the approach
// by jumping.
void VocalHarmonizer::Ramp::start(float smoothing) noexcept {
    increment = (target - current) * smoothing;
    if (std::fabs(increment) < 1e-6f)
        jump();
}

void VocalHarmonizer::EqBandState::design(bool reset, float rate) noexcept {
    if (rate <= 0.0f)
        return;
    // The peak is designed at most at 0.49 of the rate: the high band reaches 20 kHz, and a peak
    // past half the rate (22.05 kHz streams) is an unstable section.
    section.setPeak(reset, std::min(frequency, rate * 0.49f), std::sqrt(gain), kHarmonyEqQ, 1.0f, rate);
    // Only a full reset clears the filter's memory; a redesign during playback keeps it, so the
    // sound runs on through the new coefficients.
    if (reset)
        section.reset();
}

VocalHarmonizer::VocalHarmonizer(xrDSP_Parent* parent_, xrStreamInfo* stream_) : Q6Effect(parent_, stream_) {
    setParameterTable(vocalHarmonizerTable(), kNumParameters, kNumParameters);
}

VocalHarmonizer::~VocalHarmonizer() = default;

bool VocalHarmonizer::isDependentParameter(int64_t index) const noexcept {
    return (index >= kNote1 && index < kNote1 + kHarmonyVoices) ||
           (index >= kDelay1 && index < kDelay1 + kHarmonyVoices);
}

// Note rows depend on the voice's mode and delay rows on the sync switch, so their descriptions
// are chosen from the current state and not from the fixed table. Both states are atomics, read
// here without taking a lock.
const xrParameterEntry* VocalHarmonizer::getParameterInfo(int64_t index) const noexcept {
    if (index >= kNote1 && index < kNote1 + kHarmonyVoices) {
        const int v = static_cast<int>(index - kNote1);
        return &harmonyNoteRow(v, voices[v].mode.load(std::memory_order_relaxed));
    }
    if (index >= kDelay1 && index < kDelay1 + kHarmonyVoices)
        return &harmonyDelayRow(static_cast<int>(index - kDelay1), synced.load(std::memory_order_relaxed));
    return Q6Effect::getParameterInfo(index);
}

const void* VocalHarmonizer::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(kChordProperty)) {
        // The size is that of the whole text buffer, not the length of the name in it.
        size = static_cast<int64_t>(sizeof chordText);
        return chordText;
    }
    if (id == static_cast<uint64_t>(kTuneProperty)) {
        // A deviation of half a semitone already fills the range: 0.25 gives 0.5, and 0.5 or more
        // gives 1. The pointer returned refers to a member that the next request overwrites.
        tuneProperty = std::clamp(2.0f * tuneDeviation, -1.0f, 1.0f);
        size = static_cast<int64_t>(sizeof tuneProperty);
        return &tuneProperty;
    }
    size = 0;
    return nullptr;
}

void VocalHarmonizer::tellRowChanged(int64_t index) noexcept {
    if (observer != nullptr)
        observer->notify(this, xrObserver::RowChanged, index, nullptr, 0, 0.0f);
}

// Squares the volume and pans by lowering only the far side, so the centre plays both sides at
// full gain. Pan 0.25 gives left 1 and right 0.5; pan 0.75 gives left 0.5 and right 1. A voice
// switched off gets 0 on both sides.
void VocalHarmonizer::updateGains(int v) noexcept {
    const float on = values[kOn1 + v] > 0.5f ? 1.0f : 0.0f;
    const float vol = values[kVol1 + v];
    const float gain = on * vol * vol;
    const float pan = values[kPan1 + v];
    voices[v].left = gain * (pan < 0.5f ? 1.0f : 2.0f - 2.0f * pan);
    voices[v].right = gain * (pan > 0.5f ? 1.0f : 2.0f * pan);
}

void VocalHarmonizer::updateDelay(int v) noexcept {
    const bool isSynced = synced.load(std::memory_order_relaxed);
    const float x = values[kDelay1 + v];
    const double amount = isSynced
                              ? static_cast<double>(harmonyDivisionBeats(pitchOptionIndex(x, kHarmonyDelayDivisions)))
                              : static_cast<double>(harmonyDelayMs(x));
    // A delay of exactly 3 s (the line's whole length) is played one sample shorter: the line
    // clamps its taps to its last cell.
    voices[v].delaySamples = harmonyDelaySamples(amount, isSynced, samplesPerBeat, sampleRate, kMaxDelaySeconds);
}

void VocalHarmonizer::setParameter(int64_t index, float x) noexcept {
    Q6Effect::setParameter(index, x);
    if (index < 0 || index >= kNumParameters)
        return;
    // Position of the voice within its group of rows. It holds only while the per-voice rows
    // follow kOn1 in groups of four, and it is used only inside the range checks below the switch.
    const int v4 = static_cast<int>(index - kOn1) % 4;
    switch (index) {
    case kRange:
        rangeIndex = pitchOptionIndex(x, kPitchRangeCount);
        // The trackers get the new range at the start of the next process call, not here.
        rangeChanged = true;
        return;
    case kKey: keyIndex = pitchOptionIndex(x, kPitchKeyCount); return;
    case kScale: scaleIndex = pitchOptionIndex(x, kPitchScaleCount); return;
    case kRootSplit: rootSplit = pitchOptionIndex(x, kPitchKeyCount); return;
    case kTimeHumanize:
        for (Voice& voice : voices)
            voice.tracker.setTimingDepth(x);
        return;
    case kTuneHumanize:
        for (Voice& voice : voices)
            voice.tracker.setTuningDepth(x);
        return;
    case kSmooth:
        smoothMs = kHarmonizerSmoothType.normalisedToPlain(x);
        // The late glide time is derived from the plain one, so both must be renewed together.
        lateSmoothMs = lateGlideTime(smoothMs);
        return;
    case kReference: referenceHz = 420.0f + 40.0f * x; return;
    case kSync:
        // The switch is stored before the delay rows are set again, because updateDelay reads it
        // to decide whether the same normalised value means a note division or milliseconds.
        synced.store(x > 0.5f, std::memory_order_relaxed);
        for (int v = 0; v < kHarmonyVoices; ++v) {
            setParameter(kDelay1 + v, values[kDelay1 + v]);
            tellRowChanged(kDelay1 + v);
        }
        return;
    case kLeadVol: leadVol.target = x * x; return;
    case kHarmVol: harmVol.target = x * x; return;
    case kEqOn: eqMix.target = x > 0.5f ? 1.0f : 0.0f; return;
    case kEqHigh:
    case kEqMid:
    // Needs the three gain rows to lie two indices apart: offsets 0, 2 and 4 select bands 0, 1 and
    // 2, the same bands that the frequency cases below address directly.
    case kEqLow: bands[(index - kEqHigh) / 2].gainTarget = eqGainOf(x); return;
    case kEqHighF: bands[0].frequencyTarget = kHarmonizerEqHigh.normalisedToPlain(x); return;
    case kEqMidF: bands[1].frequencyTarget = kHarmonizerEqMid.normalisedToPlain(x); return;
    case kEqLowF: bands[2].frequencyTarget = kHarmonizerEqLow.normalisedToPlain(x); return;
    default: break;
    }
    if ((index >= kOn1 && index < kMode1) || (index >= kVol1 && index < kFormant1)) {
        updateGains(v4);
    } else if (index >= kMode1 && index < kNote1) {
        // The mode comes first: the number of note options and the interval an option stands for
        // both depend on it, so the stored note value is decoded again under the new mode.
        voices[v4].mode.store(pitchOptionIndex(x, kHarmonyModes), std::memory_order_relaxed);
        setParameter(kNote1 + v4, values[kNote1 + v4]);
        tellRowChanged(kNote1 + v4);
    } else if (index >= kNote1 && index < kVol1) {
        const int m = voices[v4].mode.load(std::memory_order_relaxed);
        voices[v4].interval = harmonyInterval(m, pitchOptionIndex(x, harmonyNoteOptions(m)));
    } else if (index >= kFormant1 && index < kDelay1) {
        // Spans 7 semitones down to 7 up as a frequency ratio; 0.5 gives a ratio of 1.
        voices[v4].tracker.setFormantShift(std::pow(1.0594631f, -7.0f + 14.0f * x));
    } else if (index >= kDelay1 && index < kEqOn) {
        updateDelay(v4);
    }
}

// Runs in a fixed order: buffers and rate, then the parameters, then the trackers' attachment and
// the jumps to the targets. Without a stream or a positive rate the lines are only cleared and the
// parameters are not applied again.
bool VocalHarmonizer::prepare(xrStreamInfo* stream_) {
    Q6Effect::prepare(stream_);
    const bool full = stream_ != nullptr && sampleRate > 0.0f;
    for (int v = 0; v < kHarmonyVoices; ++v) {
        voices[v].tracker.prepare(full, sampleRate, kHarmonyModulationPeriods[v]);
        if (full)
            voices[v].line.setup(sampleRate, kMaxDelaySeconds);
        else
            voices[v].line.clear();
    }
    if (full) {
        frontEnd.allocate(static_cast<int32_t>(0.4f * sampleRate));
        tailLength = frontEnd.fullLength();
        frontEnd.setSampleRate(sampleRate);
        // Must precede the loop over the parameters, which recomputes the synced delays from it.
        samplesPerBeat = stream_->samplesPerBeat;
        for (int64_t i = 0; i < kNumParameters; ++i)
            setParameter(i, values[i]);
    }
    frontEnd.clear();
    for (int v = 0; v < kHarmonyVoices; ++v) {
        Voice& voice = voices[v];
        voice.tracker.setFormantMode(true);
        voice.tracker.setRefinement(false);
        voice.tracker.setDetection(0);
        // Starting at the chosen interval keeps the first note from gliding in from an earlier
        // one.
        voice.currentInterval = static_cast<float>(voice.interval);
        voice.elapsedMs = 0.0f;
        // Comes after the front end's allocation, since the tracker receives the ring pointers and
        // lengths.
        voice.tracker.attach(v, this, frontEnd.fullRing(), frontEnd.decimatedRing(), frontEnd.fullLength(),
                             frontEnd.decimatedLength());
    }
    for (EqBandState& band : bands) {
        band.gain = band.gainTarget;
        band.frequency = band.frequencyTarget;
        band.design(true, sampleRate);
    }
    // A countdown of 1 makes the very first frame run an equaliser step; later steps follow about
    // every millisecond, which is 48 frames at 48000 Hz.
    eqCountdown = 1;
    eqInterval = std::max(1, static_cast<int>(0.001f * sampleRate));
    harmVol.jump();
    leadVol.jump();
    eqMix.jump();
    tuneDeviation = 0.0f;
    maxStep = 2.0f;
    return true;
}

void VocalHarmonizer::update(int flags, double) {
    if ((flags & 0x20) == 0 || !synced.load(std::memory_order_relaxed) || stream == nullptr)
        return;
    // Only synced delays follow the tempo; lengths in milliseconds stay as they are.
    samplesPerBeat = stream->samplesPerBeat;
    for (int v = 0; v < kHarmonyVoices; ++v)
        updateDelay(v);
}

bool VocalHarmonizer::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    // Decoded as every library effect decodes its events: the patch's note-off (0x20) and
    // controller (0x40) kinds end held notes as their MIDI forms do.
    const LibraryEvent e = LibraryEvent::decode(event);
    switch (e.kind) {
    case LibraryEvent::NoteOn:
        triad.noteOn(e.note());
        chordCode = triad.getName(chordText);
        // A note-on ends here, while the other events are also passed on to the base class.
        return true;
    case LibraryEvent::NoteOff:
        triad.noteOff(e.note());
        chordCode = triad.getName(chordText);
        break;
    case LibraryEvent::Controller:
        if (e.endsAllNotes()) {
            triad.clear();
            chordCode = triad.getName(chordText);
        }
        break;
    default: break;
    }
    return Q6Effect::processEvent(event);
}

// Called once per frame but acts only when the countdown runs out, so the costly filter design is
// not repeated for each sample. Each step covers a fifth of the remaining way: a gain going from 1
// to 2 passes 1.2, then 1.36.
void VocalHarmonizer::stepEqualiser() noexcept {
    if (--eqCountdown > 0)
        return;
    eqCountdown = eqInterval;
    for (EqBandState& band : bands) {
        float gainStep = (band.gainTarget - band.gain) * kHarmonyEqApproach;
        float frequencyStep = (band.frequencyTarget - band.frequency) * kHarmonyEqApproach;
        if (std::fabs(gainStep) < 1e-6f) {
            gainStep = 0.0f;
            band.gain = band.gainTarget;
        }
        if (std::fabs(frequencyStep) < 1e-6f) {
            frequencyStep = 0.0f;
            band.frequency = band.frequencyTarget;
        }
        if (gainStep != 0.0f || frequencyStep != 0.0f) {
            // Gain and frequency move before the redesign, which reads both from the band.
            band.gain += gainStep;
            band.frequency += frequencyStep;
            band.design(false, sampleRate);
        }
    }
}

void VocalHarmonizer::process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (rangeChanged) {
        rangeChanged = false;
        for (Voice& voice : voices)
            voice.tracker.setRange(kPitchRanges[rangeIndex].lowestHz, kPitchRanges[rangeIndex].highestHz);
    }
    if (outputFallsSilent(status, frames, tailCounter, tailLength)) {
        // Nothing is heard in a silent block, so the ramps are completed at once and sound resumes
        // at the current settings.
        harmVol.jump();
        leadVol.jump();
        eqMix.jump();
        return;
    }
    harmVol.start(smoothingCoefficient);
    leadVol.start(smoothingCoefficient);
    eqMix.start(smoothingCoefficient);
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        harmVol.current += harmVol.increment;
        leadVol.current += leadVol.increment;
        eqMix.current += eqMix.increment;
        stepEqualiser();
        // Both inputs are copied before either output is written, so the input and output buffers
        // may be the same.
        const float xl = inL[i];
        const float xr = inR[i];
        // The frame enters the rings before the voices run, as they read at the indices this push
        // leaves.
        frontEnd.push(xl, xr);
        float L = 0.0f, R = 0.0f;
        for (Voice& voice : voices) {
            const float y = voice.tracker.process(frontEnd.fullIndex(), frontEnd.decimatedIndex());
            const float d = voice.line.push(y, voice.delaySamples);
            L += voice.left * d;
            R += voice.right * d;
        }
        float Leq = L, Req = R;
        // The bands run even when the mix is 0: their memory then follows the signal, and
        // switching the equaliser on fades to a filter already in step.
        for (EqBandState& band : bands)
            band.section.processStereo(&Leq, &Req, Leq, Req);
        const float mix = eqMix.current;
        outL[i] = ((1.0f - mix) * L + mix * Leq) * harmVol.current + xl * leadVol.current;
        outR[i] = ((1.0f - mix) * R + mix * Req) * harmVol.current + xr * leadVol.current;
    }
}

// Returns the frequency a voice should sound for one detected pitch period. The interval is
// applied to the exact input frequency, not to the rounded note, so outside mode 2 the singer's
// vibrato carries over to the harmony.
float VocalHarmonizer::correctPitch(int voiceIndex, bool voiced, float frequency, float periodMs) noexcept {
    if (voiceIndex < 0 || voiceIndex >= kHarmonyVoices)
        return frequency;
    Voice& voice = voices[voiceIndex];
    // A frequency that names no pitch is taken as unvoiced.
    if (!voiced || !(frequency > 0.0f) || !std::isfinite(frequency)) {
        // Restarts the glide clock for the next voiced stretch, while currentInterval is kept as
        // the point from which that glide starts.
        voice.elapsedMs = 0.0f;
        return frequency;
    }
    // Pitch in semitones, with the reference at 60. For a reference of 440 Hz, 660 Hz gives about
    // 67.02, which rounds to 67 and pitch class 7.
    const float c = std::log(frequency / referenceHz) / 0.05776231f + 60.0f;
    const int whole = static_cast<int>(c);
    const int s = c - static_cast<float>(whole) > 0.5f ? whole + 1 : whole;
    // The second modulo keeps the class within 0..11 for negative notes too, where % alone would
    // give a negative remainder.
    const int pc = ((s % 12) + 12) % 12;
    float target = static_cast<float>(voice.interval);
    switch (voice.mode.load(std::memory_order_relaxed)) {
    case 0: {
        const int t = voice.interval;
        const int p = ((pc + t) % 12 + 12) % 12;
        // Degree of the harmony note above the key. With class 7, interval 4 and key 0 it is 11; a
        // non-zero table entry there raises the target from 4 to 5 semitones.
        const int q = (p - keyIndex + 12) % 12;
        target = static_cast<float>(kPitchScaleOffsets[scaleIndex][q] != 0 ? t + 1 : t);
        break;
    }
    case 2:
        // Here the interval names a fixed note, so the target is the distance to it from the sung
        // pitch. With a 440 Hz reference, interval 36 means 440 Hz, and a sung 220 Hz needs +12.
        target = std::log(std::pow(1.0594631f, static_cast<float>(voice.interval)) * referenceHz * 0.125f / frequency) /
                 0.05776231f;
        break;
    default: break;
    }
    voice.currentInterval +=
        glideStep(target, voice.currentInterval, voice.elapsedMs, smoothMs, lateSmoothMs, periodMs, maxStep);
    // Advanced after the glide step, so the first voiced period is computed with an elapsed time
    // of 0.
    voice.elapsedMs += periodMs;
    // Shared by all voices: it holds the value of the voice corrected last.
    tuneDeviation = voice.currentInterval - static_cast<float>(voice.interval);
    return frequency * std::pow(1.0594631f, voice.currentInterval);
}

} // namespace Vantor::Q6Z
