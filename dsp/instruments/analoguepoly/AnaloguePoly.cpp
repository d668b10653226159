/*
 * Runs a polyphonic synth: normalised row values become derived settings, incoming events start,
 * change and stop voices, and the live voices are mixed into the output. applyParameter fills one
 * shared settings struct, which the voices read when a note starts or changes and while rendering.
 * Outside a timed event a new note is queued, and handleVoiceRecord starts its state later. Sample
 * rate and tick length must be set before the rows are applied, because pitches, cutoff and LFO
 * rates are stored relative to them. Two global LFOs run beside the voices and hand their phase to
 * new notes.
 */
#include "dsp/instruments/analoguepoly/AnaloguePoly.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/analoguepoly/AnaloguePolyParameters.h"
#include "dsp/instruments/analoguepoly/AnaloguePolyTables.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::AnaloguePoly {

namespace {

// Tag that noteOn writes into a queued record's reserved field; handleVoiceRecord ignores records
// without it.
constexpr int kPolyRecordStart = 16;
// Sent to the observer after prepare has dropped the voices and after render has applied a new
// voice limit.
constexpr int kPolyLimitEvent = 7;
constexpr float kPolyMiddleC = 261.62558f;

// A one-pole factor for a rate from 1 to 100,000 per second (per control tick, 44100 fixed).
float analoguePolyRateFactor(float v) noexcept {
    // The curve is symmetric in log rate and larger v is slower: v = 0 gives exp(11.51), about
    // 100,000 per second, v = 0.5 about 316, and v = 1 gives 1.
    const float y = 2.0f * v - 1.0f;
    const float l = 5.7564626f * (1.0f - y * std::fabs(y));
    return 1.0f - std::exp(-std::exp(l) / 44100.0f);
}

// Env 3 slope rows: the time in ticks and whether the slope falls.
void analoguePolySlope(float v, float span, float base, float& ticks, bool& falling) noexcept {
    // Values within 0.01 of the centre snap to it, so the longest time is easy to hit. The time
    // shrinks towards both ends: with span 30000 and base 100, v = 0.5 gives 30100 ticks, v = 0.25
    // gives a = 0.5 and 7600 ticks falling, and v = 0 or 1 gives 100.
    const float g = std::fabs(v - 0.5f) < 0.01f ? 0.5f : v;
    const float a = g >= 0.5f ? 1.0f - 2.0f * (g - 0.5f) : 1.0f - 2.0f * (0.5f - g);
    ticks = a * a * span + base;
    falling = g < 0.5f;
}

// Payload of a queued note start, copied bytewise into VoiceRecord::data by noteOn and back out by
// handleVoiceRecord. It must stay plain data and fit that buffer, which the assertion below
// checks.
struct PolyRecordData {
    MidiEventRecord event;
    float glideStart;
};
static_assert(sizeof(PolyRecordData) <= sizeof(KRXVoiceManagedDSP::VoiceRecord::data));

} // namespace

// Size of one voice slot: the common voice header followed by this synth's own voice state.
std::size_t AnaloguePoly::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(AnaloguePolyVoice);
}

AnaloguePoly::AnaloguePoly(xrDSP_Parent* parent_, xrStreamInfo* stream_) : KRXVoiceManagedDSP(parent_, stream_) {
    // Each instance works on its own copy of the rows, because getParameterInfo rewrites their
    // type pointers to suit the current values.
    std::copy(analoguePolyDefaultRows(), analoguePolyDefaultRows() + kRowCount, rows);
    setParameterTable(rows, kRowCount, kRowCount);
    attach(getOwningPatch(parent_));
    NoiseLcg16 generator;
    for (float& value : noiseTable)
        value = generator.nextBipolar();
    analoguePolyExpTable();
    // The settings hold a pointer into this object, so the table must outlive any voice that reads
    // it.
    settings.noiseTable = noiseTable;
    // The owning patch carries the bend ranges (its rows 26 and 27) the synth forwards.
    ownerPart = getOwningPatch(parent_);
    // The rate has to be known before the rows are applied below, since pitch, cutoff and LFO rows
    // multiply by inverseRate.
    if (stream_ != nullptr && stream_->sampleRate > 0.0f) {
        settings.sampleRate = stream_->sampleRate;
        settings.inverseRate = 1.0f / stream_->sampleRate;
    }
    // Derives every setting from the stored values. Ascending order matters: row 6 sets the octave
    // that row 7 adds to, and row 2 already needs ownerPart.
    for (int i = 0; i < kRowCount; ++i)
        applyParameter(i, values[i]);
    // Applying row 0 may have raised the flag, but there are no sounding voices to release for it
    // yet.
    voiceLimitChanged = false;
}

AnaloguePoly::~AnaloguePoly() = default;

// Accepts one property, whose payload is ignored: its mere arrival selects the ten-voice list. Row
// 0 is applied again because the same stored value can mean another option in the new list.
bool AnaloguePoly::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("MrVc")))
        return false;
    tenVoices = true;
    rows[0].type = analoguePolyRowTypes().tenVoices;
    applyParameter(0, values[0]);
    return true;
}

bool AnaloguePoly::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    // Queued starts are discarded together with the voices they refer to, so no old record can
    // start a voice after the reset.
    numPendingRecords = 0;
    pendingReadIndex = 0;
    hasPendingRecords = false;
    releaseAllVoices();
    if (observer != nullptr)
        observer->notify(this, kPolyLimitEvent, -1, nullptr, 0, 0.0f);
    noteStack.clear();
    sustainPedal.reset();
    settings.modWheel = 0.0f;
    // Falls back to the last known rate when there is no stream or it reports no usable one, so
    // the divisions below stay defined.
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : settings.sampleRate;
    settings.sampleRate = rate;
    settings.inverseRate = 1.0f / rate;
    // Control tick of about 1 ms in whole samples: 44100 gives 44. The minimum of 1 keeps
    // advanceGlobalLfos from looping without progress at very low rates.
    settings.tickPeriod = std::max(1, static_cast<int>(0.001f * rate));
    // Applied once per sample this decays with a time constant of 1/4000 s, about 11 samples at
    // 44100.
    declickDecay = std::exp(-4000.0f / rate);
    if (stream != nullptr && stream->tempo > 0.0)
        tempo = static_cast<float>(stream->tempo);
    // The reset comes before the rows are applied, since applyLfoRate then refills rate, beats and
    // update interval; the other way round they would be lost.
    for (GlobalLfo& l : globalLfo)
        l = GlobalLfo{};
    for (int i = 0; i < kRowCount; ++i)
        applyParameter(i, values[i]);
    // The limit is passed on directly here, so render need not release voices for it on the next
    // block.
    voiceLimitChanged = false;
    setMaxVoices(voiceLimit);
    return true;
}

void AnaloguePoly::update(int flags, double value) {
    xrDSP::update(flags, value);
    if (stream == nullptr)
        return;
    if (stream->tempo > 0.0)
        tempo = static_cast<float>(stream->tempo);
    // Sixteenths of the beats per second: a tempo of 120 gives 0.125.
    beatsPerSecondScaled = tempo * 0.0625f / 60.0f;
    // Both LFO settings carry a copy of the tempo, so they are rebuilt after it may have changed.
    applyLfoRate(0);
    applyLfoRate(1);
    // Flag 4, which also marks the transport as running, realigns the LFOs. Flag 8 does so only
    // when the value exceeds 1.5 in size, so small position corrections cause no phase jump.
    if ((flags & 4) != 0 || ((flags & 8) != 0 && std::fabs(value) > 1.5))
        alignLfos();
    if ((flags & 4) != 0)
        transportRunning = true;
    else if ((flags & 2) != 0)
        transportRunning = false;
}

// Puts the LFOs where they would be had they run since song position zero. Needs a stream; update
// checks for it before calling.
void AnaloguePoly::alignLfos() noexcept {
    const double p = stream->songPosition * stream->samplesPerBeat;
    float synced[2] = {};
    for (int i = 0; i < 2; ++i) {
        GlobalLfo& l = globalLfo[i];
        // The rate is phase per sample and one cycle spans 2, so the song position in samples
        // times the rate, modulo 2, is the phase.
        l.phase = std::fmod(static_cast<double>(l.rate) * p, 2.0);
        l.drift.counter = static_cast<float>(std::fmod(p, 2.0));
        const double beats = static_cast<double>(l.beats);
        // Position within the synced cycle mapped to -1..1: with a 4-beat cycle and position 5,
        // one beat has passed and the result is 2 x 1 / 4 - 1 = -0.5.
        synced[i] =
            static_cast<float>(2.0 * std::fmod(stream->songPosition - stream->positionOffset, beats) / beats - 1.0);
    }
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        for (int i = 0; i < 2; ++i)
            voiceState<AnaloguePolyVoice>(voice)->alignSyncedLfo(i, synced[i]);
}

// Looks the row up through getParameterInfo so that a type depending on other state is current
// before the value is converted. A row without a type counts as option 0.
int AnaloguePoly::optionIndex(int row, float v) const noexcept {
    const xrParameterEntry* entry = getParameterInfo(row);
    return entry != nullptr && entry->type != nullptr ? entry->type->normalisedToIndex(v) : 0;
}

// Derived settings are computed from the stored value rather than the argument, and not at all
// when the store is refused.
void AnaloguePoly::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    applyParameter(static_cast<int>(index), values[index]);
}

// Quad and doubling each add the same surcharge. noteOn uses this figure both to ask the observer
// and to start the voice.
void AnaloguePoly::updateVoiceCost() noexcept {
    voiceCost = kBaseCost + (settings.quad ? kExtraCost : 0) + (settings.doubling ? kExtraCost : 0);
}

// Pitches are natural logs of cycles per sample, so intervals simply add.
void AnaloguePoly::applyOsc1Pitch() noexcept {
    const float y = 2.0f * values[7] - 1.0f;
    const float middle = std::log(kPolyMiddleC * settings.inverseRate);
    // Wide mode sweeps 70 semitones either side of middle C and ignores the octave row.
    if (osc1Wide) {
        settings.osc1Pitch = middle + y * 70.0f * kAnaloguePolySemitone;
        return;
    }
    // The signed square gives finer control near the centre, rounded to whole cents: a value of
    // 0.75 gives y = 0.5 and 3 semitones up.
    const float semitones = std::round(y * std::fabs(y) * 12.0f * 100.0f) / 100.0f;
    settings.osc1Pitch = osc1Octave + semitones * kAnaloguePolySemitone;
}

void AnaloguePoly::applyOsc2Range() noexcept {
    const int i = std::min(static_cast<int>(5.0f * values[13] + 0.5f), 5);
    settings.osc2LfoRange = i == 0;
    if (i == 0) {
        osc2Octave = 0.0f;
        const float f = values[14];
        // The factors 0.05 and 20 cancel, so the rate runs from 0.01 to 20 Hz on a cubic curve; f
        // = 0.5 gives about 2.5 Hz.
        settings.osc2Pitch = std::log((19.99f * f * f + 0.01f) * 0.05f) + std::log(20.0f * settings.inverseRate);
        return;
    }
    // Position 3 is the middle C octave, with two octaves either way for 1 and 5. The micro detune
    // adds at most 0.0051 octave, about 6 cents.
    osc2Octave = (static_cast<float>(i - 3) + osc2MicroDetune * 0.0051f) * kAnaloguePolyOctave +
                 std::log(kPolyMiddleC * settings.inverseRate);
    const float y = 2.0f * values[14] - 1.0f;
    const float semitones = std::round(y * std::fabs(y) * 12.0f * 100.0f) / 100.0f;
    settings.osc2Pitch = osc2Octave + semitones * kAnaloguePolySemitone;
}

// Recomputes what both the voices and the global LFO need from one rate row. It depends on tempo,
// sample rate, tick length and the sync switch, so a change to any of these must come back here.
void AnaloguePoly::applyLfoRate(int i) noexcept {
    const float r = std::clamp(values[i == 0 ? 52 : 61], 0.0f, 1.0f);
    AnaloguePolyLfoSettings& s = settings.lfo[i];
    s.rateValue = r;
    s.tempo = tempo;
    s.sampleRate = settings.sampleRate;
    // The voice LFOs step by the tick's real length, int(0.001 x rate) samples, rather than by
    // 1 ms: with 1 ms their rate would be off by up to 2 % and differ from rate to rate.
    s.tickSeconds = static_cast<float>(settings.tickPeriod) * settings.inverseRate;
    GlobalLfo& g = globalLfo[i];
    // 0.01 to 20 Hz on a square curve, doubled because a cycle spans 2 phase units; r = 0.5 gives
    // about 5 Hz.
    g.rate = (19.99f * r * r + 0.01f) * 2.0f * settings.inverseRate;
    g.beats = s.synced ? analoguePolySyncBeats(analoguePolySyncIndex(r)) : 1.0f;
    // Two straight segments that meet at r = 0.6 with o = 0.69 and reach 1 at r = 1. The cubed
    // remainder shortens the interval as the rate rises: at 44100, r = 0 gives 520, r = 0.5 gives
    // 58 and r = 1 gives 20.
    const float o = r < 0.6f ? 1.15f * r : (r - 0.6f) * 0.775f + 0.69f;
    const float w = std::max(0.0f, 1.0f - o);
    g.updateInterval = static_cast<int>(settings.sampleRate * 500.0f / 44100.0f * w * w * w + 20.0f);
}

void AnaloguePoly::applyRoute(int index) noexcept {
    // index: the "Dest" row of the pair (54, 57, 66, 68, 70, 72).
    const int option = optionIndex(index, values[index]);
    // Row 54's amount lies two rows on because row 55 holds the modulation source; the other pairs
    // are adjacent.
    const float v = values[index + (index == 54 ? 2 : 1)];
    if (index == 54 || index == 57) {
        const float y = 2.0f * v - 1.0f;
        // The row 56 amount is bipolar with a signed square curve, while the row 58 amount is a
        // plain square and cannot invert.
        const float k = index == 54 ? y * std::fabs(y) : v * v;
        // Slot numbers sit one above the option index. The amount is then scaled to its target's
        // unit: log frequency for pitch and cutoff, shape units for the oscillator shape.
        const int slot = option + 1;
        float amount = k;
        if (slot == kSlotPitch || slot == kSlotOsc1Pitch || slot == kSlotOsc2Pitch)
            amount = k * kAnaloguePolyLn1000;
        else if (slot == kSlotOsc1Shape)
            amount = 3.0f * k;
        else if (slot == kSlotCutoff)
            amount = 2.0f * k * kAnaloguePolyLn1000;
        if (index == 54) {
            settings.modDestination = slot;
            settings.modDepth = amount;
            settings.modDepthValue = v;
        } else {
            settings.lfo2Destination = slot;
            settings.lfo2Depth = amount;
        }
        return;
    }
    const bool velocity = index == 66 || index == 68;
    AnaloguePolyRoute& route = velocity ? settings.velocityRoutes[index == 66 ? 0 : 1]
                                        : (index == 70 ? settings.wheelRoute : settings.touchRoute);
    // Clearing first leaves only the chosen targets with an amount; otherwise the previous
    // destination would stay modulated.
    route = AnaloguePolyRoute{};
    const float w = 2.0f * v - 1.0f;
    const float shape = 3.0f * w;
    switch (option) {
    // Velocity amounts to the first two targets run 0..1, wheel and touch amounts -1..1. Shape
    // targets are bipolar for all sources, from -3 to 3, which is why getParameterInfo switches
    // rows 67 and 69 between percent types.
    case 0: route.first = velocity ? v : w; break;
    case 1: route.cutoff = velocity ? v : w; break;
    case 2: route.shape1 = shape; break;
    case 3: route.shape2 = shape; break;
    default: route.shape1 = route.shape2 = shape; break;
    }
}

// Translates one row into the derived settings, so the voices need not repeat these curves. It
// does not store the value, and helpers such as applyRoute read the stored rows, so values must be
// up to date first.
void AnaloguePoly::applyParameter(int index, float v) noexcept {
    const float y = 2.0f * v - 1.0f;
    const float k = y * std::fabs(y);
    AnaloguePolySettings& s = settings;
    switch (index) {
    case 0: {
        // Options 0 and 1 both mean a single voice, option 1 with retriggering; from 2 on the
        // index is the voice count. render carries out a changed limit.
        const int i = optionIndex(0, v);
        const int limit = i >= 2 ? i : 1;
        retrigger = i == 1;
        if (limit != voiceLimit)
            voiceLimitChanged = true;
        voiceLimit = limit;
        break;
    }
    case 1: glideAll = v > 0.5f; break;
    case 2: {
        const float semitones = static_cast<float>(optionIndex(2, v));
        // The owner's bend rows are normalised over 24 semitones, so 12 semitones are forwarded as
        // 0.5.
        forwardedBendRange = semitones / 24.0f;
        if (ownerPart != nullptr) {
            ownerPart->setParameter(26, forwardedBendRange);
            ownerPart->setParameter(27, forwardedBendRange);
        }
        break;
    }
    case 3:
        s.doubling = v > 0.5f;
        updateVoiceCost();
        break;
    case 4:
        // Lowers the pitch by up to half a semitone: v = 1 gives a ratio of about 0.9715.
        s.doublingRatio = static_cast<float>(std::pow(1.0594630943592953, -2.0 * 0.25 * static_cast<double>(v)));
        break;
    case 5: s.glideCoefficient = analoguePolyRateFactor(v); break;
    case 6: {
        const int i = std::min(static_cast<int>(5.0f * v + 0.5f), 5);
        osc1Wide = i == 0;
        osc1Octave =
            i > 0 ? static_cast<float>(i - 3) * kAnaloguePolyOctave + std::log(kPolyMiddleC * s.inverseRate) : 0.0f;
        applyOsc1Pitch();
        break;
    }
    case 7: applyOsc1Pitch(); break;
    case 8: s.osc1Shape = 2.99f * v - 0.9986f; break;
    case 9: s.osc1EnvShape = 3.0f * k; break;
    case 10:
        s.quad = v > 0.5f;
        updateVoiceCost();
        break;
    case 11: s.quadDetune = v; break;
    case 12: s.subShape = 2.99f * v - 0.9986f; break;
    case 13:
    case 14: applyOsc2Range(); break;
    case 15:
        osc2MicroDetune = v;
        applyOsc2Range();
        break;
    case 16: s.osc2Shape = 2.99f * v - 0.9986f; break;
    case 17: s.osc2EnvShape = 3.0f * k; break;
    case 18: s.osc2Sync = v > 0.5f; break;
    case 19: s.osc2Phase = v; break;
    case 20: s.eqGain = v; break;
    case 21: s.eqFreq = v; break;
    case 22: s.eqKeytrack = v; break;
    case 23: s.eqDrive = 6.5f * v * v + 1.5f; break;
    case 24:
    case 25:
    // The tiny offset keeps these levels above zero even when the row is fully down.
    case 26: s.levels[index - 24] = v * v + 1e-8f; break;
    case 27: s.levels[3] = 2.0f * v * v; break;
    case 28:
        s.mixerDrive = 4.0f * v * v;
        s.mixerDriveExtra = v > 0.5f ? (v - 0.5f) * 0.8f : 0.0f;
        break;
    // Log of the angular frequency per sample, from 10 Hz to 20 kHz; v = 0.5 lands near 447 Hz.
    case 29: s.cutoff = v * kAnaloguePolyLn2000 + std::log(10.0f * s.inverseRate) + kAnaloguePolyLn2Pi; break;
    // Stored inverted: 1 means no resonance and 0 is the maximum.
    case 30: s.resonance = (1.0f - v) * (1.0f - v); break;
    case 31: s.slope = 3.999999f * v; break;
    case 32:
        s.filterDrive = 5.0f * v + 1.021f;
        s.filterDriveShape = (2.0f * v + 4.0f) / kAnaloguePolyTwoPi;
        s.filterDriveHigh = v > 0.5f ? 32.0f * (v - 0.5f) * (v - 0.5f) : 0.0f;
        break;
    case 33: s.filterEnvAmount = k * kAnaloguePolyLn1000; break;
    case 34: s.keytrack = v; break;
    // Attacks take half the rate factor that the same row value gives for decay and release.
    case 35: s.filterEnv.attack = analoguePolyRateFactor(v) * 0.5f; break;
    case 36: s.filterEnv.decay = analoguePolyRateFactor(v); break;
    case 37: s.filterEnv.sustain = v * v + 1e-8f; break;
    case 38: s.filterEnv.release = analoguePolyRateFactor(v); break;
    case 39: s.ampEnv.attack = analoguePolyRateFactor(v) * 0.5f; break;
    case 40: s.ampEnv.decay = analoguePolyRateFactor(v); break;
    case 41: s.ampEnv.sustain = v * v + 1e-8f; break;
    case 42: s.ampEnv.release = analoguePolyRateFactor(v); break;
    case 43: s.env3.start = y; break;
    case 44: s.env3.attackMs = 5000.0f * v * v; break;
    case 45: analoguePolySlope(v, 30000.0f, 100.0f, s.env3.holdTicks, s.env3.holdFalling); break;
    case 46: analoguePolySlope(v, 10000.0f, 20.0f, s.env3.releaseTicks, s.env3.releaseFalling); break;
    case 47: s.env3.destination = optionIndex(47, v); break;
    case 48: {
        // The two arrays run in parallel: the scale converts a depth of 1 into the unit of the
        // slot at the same index.
        static constexpr int slots[5] = {kSlotNone, kSlotPitch, kSlotCutoff, kSlotLevel, kSlotPan};
        static constexpr float scales[5] = {0.0f, kAnaloguePolyOctave, kAnaloguePolyLn1000, 1.0f, 1.0f};
        const int i = std::clamp(static_cast<int>(4.0f * v + 0.5f), 0, 4);
        s.lfo1Destination = slots[i];
        s.lfo1DepthScale = scales[i];
        break;
    }
    case 49: s.lfo1Depth = v * v + 1e-8f; break;
    case 50: s.lfoFade[0] = v; break;
    case 59: s.lfoFade[1] = v; break;
    case 51:
    case 60: {
        const int lfo = index == 51 ? 0 : 1;
        const bool synced = v > 0.5f;
        // Only a real flip of the switch needs the rate rebuilt, as the cycle length in beats
        // depends on it.
        const bool changed = synced != s.lfo[lfo].synced;
        s.lfo[lfo].synced = synced;
        if (changed)
            applyLfoRate(lfo);
        break;
    }
    case 52: applyLfoRate(0); break;
    case 61: applyLfoRate(1); break;
    case 53: s.lfo[0].shape = std::min(static_cast<int>(6.0f * v + 0.5f), 6); break;
    case 62: s.lfo[1].shape = std::min(static_cast<int>(6.0f * v + 0.5f), 6); break;
    case 54:
    case 57: applyRoute(index); break;
    case 55: s.modSource = optionIndex(55, v) + 1; break;
    // The amount rows have no setting of their own; they rebuild the route of their destination
    // row.
    case 56: applyRoute(54); break;
    case 58: applyRoute(57); break;
    case 63: s.ampShape = v; break;
    case 64:
        s.ampLevel = v * v;
        // The product with the controller volume is kept ready here and in controller, so a change
        // on either side keeps the other's factor.
        s.gain = s.ampLevel * controllerVolume;
        break;
    case 65: s.width = v; break;
    case 66:
    case 68:
    case 70:
    case 72: applyRoute(index); break;
    case 67:
    case 69:
    case 71:
    case 73: applyRoute(index - 1); break;
    default: break;
    }
}

// Rows whose displayed type getParameterInfo picks from the value of another row. Row 0 is not
// among them, since its type follows tenVoices.
bool AnaloguePoly::isDependentParameter(int64_t index) const noexcept {
    return index == 7 || index == 14 || index == 52 || index == 61 || index == 67 || index == 69;
}

// Although const, this refreshes the row's type before returning it. The pointer refers to this
// instance's row, so its type can change when the method is called again after a value change.
const xrParameterEntry* AnaloguePoly::getParameterInfo(int64_t index) const noexcept {
    if (index < 0 || index >= kRowCount)
        return nullptr;
    const AnaloguePolyRowTypes& types = analoguePolyRowTypes();
    // Rounds to the nearest of six positions exactly as applyParameter and applyOsc2Range do; the
    // two must agree or the unit shown would not match the sound.
    const auto option = [this](int row) { return std::min(static_cast<int>(5.0f * values[row] + 0.5f), 5); };
    switch (index) {
    case 0: rows[0].type = tenVoices ? types.tenVoices : types.fourVoices; break;
    case 7: rows[7].type = values != nullptr && option(6) == 0 ? types.wideSemitones : types.fineSemitones; break;
    case 14: rows[14].type = values != nullptr && option(13) == 0 ? types.lfoHertz : types.fineSemitones; break;
    case 52:
    case 61: {
        const bool synced = values != nullptr && values[index - 1] > 0.5f;
        rows[index].type = synced ? types.syncDivisions : types.lfoHertz;
        break;
    }
    case 67:
    case 69: {
        const int destination = values != nullptr ? static_cast<int>(4.0f * values[index - 1] + 0.5f) : 0;
        rows[index].type = destination <= 1 ? types.percent : types.biPercent;
        break;
    }
    default: break;
    }
    return &rows[index];
}

// Bundles the event with the channel state a voice needs at its start: current bend, pressure and
// the LFO positions.
AnaloguePolyNote AnaloguePoly::makeNote(const MidiEventRecord& record, float glideStart) const noexcept {
    AnaloguePolyNote n;
    n.note = record.data1;
    n.velocity = record.data2;
    n.semitones = static_cast<float>(record.transposition) + record.fine;
    n.level = record.gain;
    n.glideStart = glideStart;
    n.bendSemitones = settings.bendLog / kAnaloguePolySemitone;
    n.pressure = static_cast<float>(channelPressure);
    for (int i = 0; i < 2; ++i) {
        const GlobalLfo& g = globalLfo[i];
        // A synced LFO takes its phase from the song position, in the 0..2 range: position 5 in a
        // 4-beat cycle gives 0.5. A free one copies the running global phase.
        if (settings.lfo[i].synced && stream != nullptr) {
            const double beats = static_cast<double>(g.beats);
            n.lfoPhase[i] =
                static_cast<float>(2.0 * std::fmod(stream->songPosition - stream->positionOffset, beats) / beats);
        } else {
            n.lfoPhase[i] = static_cast<float>(g.phase);
        }
        n.lfoNoiseIndex[i] = g.noiseIndex;
        n.lfoDrift[i] = g.drift;
    }
    return n;
}

bool AnaloguePoly::voiceGranted() noexcept {
    // Without an observer to grant the cost, no new voice is started.
    if (observer == nullptr)
        return false;
    // The request carries this note's voice cost; the observer answers 1 in the same word.
    int32_t answer = voiceCost;
    observer->notify(this, 4, 0, &answer, sizeof answer, static_cast<float>(voiceCost));
    return answer == 1;
}

void AnaloguePoly::startVoiceState(Q6Voice* voice, const MidiEventRecord& record, float glideStart) noexcept {
    // Each voice's noise gets its own seed from a 16-bit sequence (unsigned: it wraps freely).
    noiseSeedCounter = static_cast<uint16_t>(noiseSeedCounter * 75u + 74u);
    AnaloguePolyVoice* state = startState<AnaloguePolyVoice>(voice);
    state->start(settings, makeNote(record, glideStart), noiseSeedCounter);
    voice->note = record.data1;
    // States as used here: 4 is a started note, 2 a note held only by the pedal, 1 released and 0
    // killed. Clearing pending lets the event loops reach the voice.
    voice->state = 4;
    voice->pending = false;
    // Full level until render replaces it with the voice's own steal level.
    voice->level = voice->gain = 1.0f;
}

void AnaloguePoly::noteOn(const MidiEventRecord& record) noexcept {
    if (!canQueueVoiceEvent() && !inTimedEvent)
        return;
    const int note = record.data1;
    // With one voice a live one is reused, without asking for its cost again. If none is found,
    // the note continues to the normal start below.
    if (voiceLimit == 1) {
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            if (voice->state == 0 || voice->pending)
                continue;
            noteStack.push(record);
            // The envelopes start over if the voice is already released, has a pending event for
            // its old note, or retriggering is on; otherwise the note changes legato.
            const bool restart = voice->state < 2 || hasPendingEvent(0, voice->note) || retrigger;
            voiceState<AnaloguePolyVoice>(voice)->changeNote(settings, makeNote(record, -1000.0f), restart, glideAll);
            voice->note = note;
            if (restart)
                voice->state = 4;
            lastNote = note;
            return;
        }
    }
    float glideStart = -1000.0f;
    if (glideAll) {
        // Glides from the live voice nearest in pitch: with 60 and 67 sounding, a new 65 compares
        // 25 with 4 and takes 67. With no live voice, the pitch last kept in glidePitch is used.
        int best = 1 << 30;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            if (voice->state <= 0 || voice->pending)
                continue;
            const int d = (voice->note - note) * (voice->note - note);
            if (d < best) {
                best = d;
                glidePitch = voiceState<AnaloguePolyVoice>(voice)->getCurrentPitch();
            }
        }
        glideStart = glidePitch;
    }
    // The pool test comes first, so the observer is not asked for a voice that cannot be built. A
    // refused note does not enter the stack.
    if (!poolFits<AnaloguePolyVoice>(*this) || !voiceGranted())
        return;
    noteStack.push(record);
    Q6Voice* voice = startVoice(voiceCost);
    if (voice == nullptr)
        return;
    lastNote = note;
    // Inside a timed event the voice starts at once; otherwise the note and its glide pitch travel
    // in a queued record.
    if (inTimedEvent) {
        startVoiceState(voice, record, glideStart);
        return;
    }
    VoiceRecord pending;
    pending.voice = voice;
    pending.reserved = kPolyRecordStart;
    const PolyRecordData data{record, glideStart};
    std::memcpy(pending.data, &data, sizeof data);
    queueVoiceEvent(&pending, false);
}

void AnaloguePoly::handleVoiceRecord(VoiceRecord* record) noexcept {
    if (record == nullptr || record->voice == nullptr || record->reserved != kPolyRecordStart)
        return;
    Q6Voice* voice = record->voice;
    // The voice may have changed hands while the record waited. releaseVoice and killVoice set
    // eventId to -1, so a stale start no longer matches and is dropped.
    if (!holds(voice) || voice->eventId != record->id)
        return;
    PolyRecordData data{};
    std::memcpy(&data, record->data, sizeof data);
    startVoiceState(voice, data.event, data.glideStart);
}

// Lets the voice fade through its release; killVoice instead ends it with the short declick decay.
void AnaloguePoly::releaseVoice(Q6Voice* voice) noexcept {
    voice->eventId = -1;
    voice->state = 1;
    voiceState<AnaloguePolyVoice>(voice)->release();
}

void AnaloguePoly::killVoice(Q6Voice* voice) noexcept {
    voice->eventId = -1;
    voice->state = 0;
    voiceState<AnaloguePolyVoice>(voice)->kill(declickDecay);
}

void AnaloguePoly::noteOff(const MidiEventRecord& record) noexcept {
    // Bit 7 of the note marks a forced release: 188 means note 60, forced. It affects only voices
    // held by the pedal (state 2) and leaves the note stack alone.
    const bool forced = (record.data1 & 0x80) != 0;
    const int note = record.data1 & 0x7F;
    const MidiEventRecord* next = forced ? nullptr : noteStack.remove(note);
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->note != note || voice->pending || (forced ? voice->state != 2 : voice->state < 1))
            continue;
        // The pedal is checked before the single-voice return, so while it is down the voice keeps
        // its note instead of falling back to an earlier one.
        if (sustainPedal.isDown() && !forced) {
            voice->state = 2;
        } else if (voiceLimit == 1 && next != nullptr) {
            // Another key is still on the stack, so the single voice moves to it rather than
            // releasing, and restarts only when retriggering is on.
            voiceState<AnaloguePolyVoice>(voice)->changeNote(settings, makeNote(*next, -1000.0f), retrigger, glideAll);
            voice->note = next->data1;
            if (retrigger)
                voice->state = 4;
        } else {
            releaseVoice(voice);
        }
    }
}

void AnaloguePoly::controller(int number, int value) noexcept {
    switch (number) {
    case 1: settings.modWheel = static_cast<float>(value) / 127.0f; break;
    case 7:
    case 11:
        // Controllers 7 and 11 share one factor, so the latest of either replaces the other.
        controllerVolume = static_cast<float>(value) / 127.0f;
        settings.gain = controllerVolume * settings.ampLevel;
        break;
    case SustainPedal::kController:
        // The callback releases the voices that noteOff parked in state 2.
        sustainPedal.take(value, [this] {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == 2 && !voice->pending)
                    releaseVoice(voice);
        });
        break;
    case 120:
    case 123:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            if (voice->pending)
                continue;
            if (number == 123)
                noteStack.removeNote(voice->note);
            killVoice(voice);
        }
        break;
    case 121:
        // The wheel part of the bend is dropped, but the offset from the last bend event stays.
        settings.bendLog = bendOffset * kAnaloguePolySemitone;
        controllerVolume = 1.0f;
        settings.gain = settings.ampLevel;
        channelPressure = 0;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                voiceState<AnaloguePolyVoice>(voice)->setPressure(0);
        // Goes through the pedal path with value 0, so notes held only by the pedal are released
        // as well.
        controller(64, 0);
        break;
    default: break;
    }
}

bool AnaloguePoly::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    // An event that belongs to a later sample is put off before anything here changes, and still
    // counts as handled.
    if (deferToItsSample(decoded, event))
        return true;
    switch (decoded.kind) {
    case LibraryEvent::NoteOn: noteOn(record); return true;
    case LibraryEvent::NoteOff: noteOff(record); return true;
    case LibraryEvent::PitchBend: {
        bendOffset = record.fine;
        const float bend = record.bendAmount();
        // Upward and downward bends have separate ranges: data1 for positive, data2 for zero or
        // negative. A bend of 0.5 with data1 = 12 gives 6 semitones plus the offset.
        const float range = static_cast<float>(bend > 0.0f ? record.data1 : record.data2);
        settings.bendLog = (range * bend + bendOffset) * kAnaloguePolySemitone;
        return true;
    }
    case LibraryEvent::Controller: controller(record.data1, record.data2); return true;
    case LibraryEvent::ChannelPressure:
        // Remembered as well as sent, so that makeNote can give later notes the same pressure.
        channelPressure = record.data1;
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                voiceState<AnaloguePolyVoice>(voice)->setPressure(record.data1);
        return true;
    case LibraryEvent::KeyPressure:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending && (record.data1 == 0 || voice->note == record.data1))
                voiceState<AnaloguePolyVoice>(voice)->setPressure(record.data2);
        return true;
    default: return false;
    }
}

const AnaloguePolyVoice* AnaloguePoly::firstVoiceState() const noexcept {
    // Null when there is no voice or the first one is still waiting for its start, as its state is
    // not yet set up.
    return voices != nullptr && !voices->pending ? voiceState<AnaloguePolyVoice>(voices) : nullptr;
}

void AnaloguePoly::advanceGlobalLfos(int frames) noexcept {
    for (int i = 0; i < 2; ++i) {
        GlobalLfo& l = globalLfo[i];
        // Shape 6 advances by control ticks, and the countdown carries over between blocks, so
        // block size does not alter the timing. With a period of 44, a 64-sample block ticks at 0
        // and 44 and leaves 24.
        if (settings.lfo[i].shape == 6) {
            for (int n = frames; n > 0;) {
                if (l.tickCountdown <= 0) {
                    l.tickCountdown = settings.tickPeriod;
                    l.drift.tick(l.updateInterval);
                }
                const int step = std::min(n, l.tickCountdown);
                l.tickCountdown -= step;
                n -= step;
            }
            continue;
        }
        double u = l.phase + static_cast<double>(frames) * static_cast<double>(l.rate);
        if (settings.lfo[i].synced && stream != nullptr) {
            const double beats = static_cast<double>(l.beats);
            // A synced phase is recomputed from the song position at the end of the block instead
            // of accumulated, so it cannot drift from the beat.
            u = 2.0 *
                std::fmod(static_cast<double>(frames) * stream->beatsPerSample + stream->songPosition -
                              stream->positionOffset,
                          beats) /
                beats;
        }
        // A position before the cycle origin makes fmod negative; such phases and non-finite ones
        // restart at 0.
        if (!std::isfinite(u) || u < 0.0)
            u = 0.0;
        l.phase = std::fmod(u, 2.0);
        // Each full cycle of 2 moves one step through the noise table: u = 4.5 leaves phase 0.5
        // and advances by 2.
        l.noiseIndex = (l.noiseIndex + static_cast<int>(u / 2.0)) % kAnaloguePolyNoiseSize;
    }
}

void AnaloguePoly::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    updateVoices();
    // A new voice limit takes effect at a block start: sounding voices are released first, then
    // the limit is set and the observer told.
    if (voiceLimitChanged) {
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending)
                releaseVoice(voice);
        setMaxVoices(voiceLimit);
        voiceLimitChanged = false;
        if (observer != nullptr)
            observer->notify(this, kPolyLimitEvent, -1, nullptr, 0, 0.0f);
    }
    renderVoices(outputs, frames, status, offset, [this](Q6Voice* voice, float* left, float* right, int n) {
        AnaloguePolyVoice* state = voiceState<AnaloguePolyVoice>(voice);
        const bool alive = state->render(settings, left, right, n, voice->state);
        voice->lastOutputLeft = state->lastLeft;
        voice->lastOutputRight = state->lastRight;
        voice->level = voice->gain = state->stealLevel();
        if (!alive) {
            // Last chance to read the pitch before the voice goes; noteOn glides from it when
            // nothing else sounds. The voice's cost is handed back at the same point.
            glidePitch = state->getCurrentPitch();
            notifyCost(kVoiceCostReturned, voice->cost);
        }
        return alive;
    });
    // Comes after the voices have been mixed, as the tails are added to the same output range.
    if (frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr)
        addDeclick(outputs[0] + offset, outputs[1] + offset, frames, declickDecay);
    // Advancing last leaves the global phases at the start of the next block, where new notes will
    // pick them up.
    advanceGlobalLfos(frames);
}

} // namespace Vantor::Q6Z::AnaloguePoly
