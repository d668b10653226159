// The FM synth's notes and voices: events, voice start and release, the per-voice control
// pass, rendering into the three buses and the mix of the buses into the output.
#include "dsp/instruments/fm6/FM6.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/fm6/Fm6ParameterTypes.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::FM6 {

namespace {

constexpr int kVoiceRecordStart = 16;
constexpr int kVoiceRecordLegato = 1001;

// What a legato record carries after its kind: the note's record, its delay and whether the
// voice starts again.
struct Fm6LegatoData {
    MidiEventRecord event;
    int32_t delay;
    int32_t restart;
};
constexpr float kEndLevel = 1e-8f;

float fm6Plain(const xrParameterType& type, float x) noexcept {
    return type.normalisedToPlain(std::clamp(x, 0.0f, 1.0f));
}

float fm6VelocityCurve(float curve, float velocity) noexcept {
    const float e = (2.0f * curve - 1.0f) * 20.0f;
    if (std::fabs(e) < 0.01f)
        return velocity;
    return (std::exp2(e * velocity) - 1.0f) / (std::exp2(e) - 1.0f);
}

// The event kinds the synth takes: the library's own (0x10 to 0x60) and the MIDI forms of
// note-off, key pressure, controller and channel pressure. A MIDI note-on (0x90) or pitch bend
// (0xE0) is not taken.
bool fm6TakesKind(int kind) noexcept {
    return (kind >= 0x10 && kind <= 0x60) || kind == 0x80 || kind == 0xA0 || kind == 0xB0 || kind == 0xD0;
}

float fm6Pressure(int value) noexcept {
    const auto v = static_cast<float>(value);
    return v * v * 6.2e-5f + 1e-8f;
}

} // namespace

float FM6::sampleRate() const noexcept {
    return stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
}

float FM6::rowValue(int row) const noexcept {
    return std::clamp(values[row], 0.0f, 1.0f);
}

namespace {

// Row `row` as voice `v` sees it: the modulation targets (rows 0..221) after its last pass.
float fm6VoiceRow(const Fm6Voice& v, const float* values, int row) noexcept {
    return row < Fm6ModBuffer::kTargets ? v.mod.modulated(row, values[row]) : std::clamp(values[row], 0.0f, 1.0f);
}

} // namespace

std::size_t FM6::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Fm6VoiceLink);
}

float FM6::voiceRow(const Fm6Voice& v, int row) const noexcept {
    return fm6VoiceRow(v, values, row);
}

void FM6::fillNoteSources(Fm6Voice& v) const noexcept {
    float* src = v.mod.sources;
    for (int c = 0; c < 7; ++c)
        src[1 + c] = controllerValues[c];
    src[8] = channelPressure;
    src[9] = v.keyPressure;
    src[10] = pitchBendValue;
    src[Fm6Sources::kNote] = v.noteSource;
    src[30] = v.velocitySource[0];
    src[31] = v.velocitySource[1];
    src[32] = v.randomSource[0];
    src[33] = v.randomSource[1];
    src[34] = v.noteCounterSource[0];
    src[35] = v.noteCounterSource[1];
}

void FM6::refreshLfo(Fm6Lfo& lfo, int index, const Fm6ModBuffer& mod) const noexcept {
    const int speedRow = Fm6Rows::kLfo1Speed + Fm6Rows::kLfoStride * index;
    const float speed = mod.modulated(speedRow, values[speedRow]);
    float hz = 0.0f;
    if (values[Fm6Rows::kLfo1Sync + 3 * index] >= 0.5f) {
        const double tempo = stream != nullptr ? stream->tempo : 120.0;
        // The division list itself, not the row's shown type, which the setting thread switches.
        const int division = Fm6Types::lfoDivision().normalisedToIndex(std::clamp(speed, 0.0f, 1.0f));
        hz = static_cast<float>(tempo / 60.0) * Fm6Types::divisionCyclesPerBeat(division);
    } else {
        hz = Fm6Types::lfoRate().normalisedToPlain(speed);
    }
    const int waveformRow = Fm6Rows::kLfo1Type + 3 * index;
    fm6LfoSettings(lfo, optionIndex(waveformRow, values[waveformRow]), hz,
                   mod.modulated(speedRow + 1, values[speedRow + 1]), mod.modulated(speedRow + 2, values[speedRow + 2]),
                   sampleRate());
}

void FM6::globalControlPass() noexcept {
    if (voices != nullptr)
        if (const Fm6Voice* newest = stateOf(voices))
            std::copy(std::begin(newest->mod.sources), std::end(newest->mod.sources), globalMod.sources);
    // The global LFOs and ramps step with the settings of the previous pass; this pass's
    // modulation sets them for the next period.
    for (int l = 0; l < 2; ++l)
        if (values[Fm6Rows::kLfo1Global + 3 * l] >= 0.5f)
            globalMod.sources[Fm6Sources::kLfo1 + l] = fm6LfoAdvance(globalLfos[l]);
    for (int r = 0; r < 2; ++r)
        if (values[Fm6Rows::kRamp1Global + 3 * r] >= 0.5f)
            globalMod.sources[Fm6Sources::kRamp1 + r] = fm6RampStep(globalRamps[r]);
    for (int j = 0; j < kSlots; ++j)
        globalMod.amounts[j] = rowValue(Fm6Rows::kModulationAmount + j);
    float inputs[kSlots];
    for (int j = 0; j < kSlots; ++j)
        inputs[j] = meters[j][0];
    fm6MatrixPass(globalMod, modSlots, true, false, inputs);
    // Only the LFOs and ramps that run globally are set up here (the others run in the voices).
    for (int l = 0; l < 2; ++l)
        if (values[Fm6Rows::kLfo1Global + 3 * l] >= 0.5f)
            refreshLfo(globalLfos[l], l, globalMod);
    for (int r = 0; r < 2; ++r) {
        const int curveRow = Fm6Rows::kRampBase + 3 * r + 1;
        if (values[Fm6Rows::kRamp1Global + 3 * r] >= 0.5f)
            fm6RampSetCurve(globalRamps[r], globalMod.modulated(curveRow, values[curveRow]));
    }
    for (int s = 0; s < kEffectSlots; ++s)
        effectSlots[s].controlPass(globalMod.modulated(Fm6Rows::kEffectMod + s, effectSlots[s].getModRow()));
    for (int j = 0; j < kSlots; ++j) {
        meters[j][0] = inputs[j];
        const auto target = static_cast<int>(std::clamp<int64_t>(modSlots[j].target, 0, Fm6ModBuffer::kTargets - 1));
        // The "Mod" rows are read from their slots' copies, which idle's swaps also write.
        const bool modRow = target >= Fm6Rows::kEffectMod && target < Fm6Rows::kEffectMod + kEffectSlots;
        meters[j][1] =
            globalMod.modulated(target, modRow ? effectSlots[target - Fm6Rows::kEffectMod].getModRow() : values[target]);
    }
}

Fm6Voice* FM6::stateOf(Q6Voice* voice) noexcept {
    const int32_t slot = voiceState<Fm6VoiceLink>(voice)->slot;
    return slot >= 0 && slot < kVoiceSlots ? &voiceStates[slot] : nullptr;
}

// ---- events ---------------------------------------------------------------------------------

bool FM6::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    enterAudioWork();
    // A state load replaces the voices' settings and hands every voice back when it ends: what
    // arrives meanwhile is dropped, answered as if taken when it is a kind the synth takes.
    bool handled = false;
    if (loadingState.load()) {
        const LibraryEvent decoded = LibraryEvent::decode(event);
        handled = decoded.kind != LibraryEvent::Other && fm6TakesKind(decoded.record.kind());
    } else {
        handled = handleEvent(event);
    }
    leaveAudioWork();
    return handled;
}

bool FM6::handleEvent(const void* event) noexcept {
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& r = decoded.record;
    if (!fm6TakesKind(r.kind()))
        return false;
    // A note-on of velocity 0 is taken and ignored: it is no note-off.
    if (decoded.fromZeroVelocityNoteOn)
        return true;
    // The library's events other than note-ons come back from the time-stamped ring at their
    // sample; all-notes-off one sample early.
    const bool noteOnForm = decoded.kind == LibraryEvent::NoteOn;
    if (const int due = decoded.dueOffset(); due > 0 && !noteOnForm && !isInTimedEvent()) {
        const bool allNotesOff = decoded.isController(LibraryEvent::kAllNotesOff);
        queueMidiEvent(allNotesOff ? due - 1 : due, event, static_cast<int>(MidiEventRecord::kCommonSize));
        return true;
    }
    switch (decoded.kind) {
    case LibraryEvent::NoteOn:
        if (r.data1 < 128 && (isInTimedEvent() || canQueueVoiceEvent()))
            noteOn(decoded.record);
        return true;
    case LibraryEvent::NoteOff: noteOff(r.data1, false); return true;
    case LibraryEvent::PitchBend: {
        const MidiEventRecord& b = decoded.record;
        const float bend = std::clamp(b.bendAmount(), -1.0f, 1.0f);
        const float range = static_cast<float>(bend > 0.0f ? b.data1 : b.data2);
        pitchBendValue = (bend + 1.0f) * 0.5f;
        pitchBendRatio = std::exp((range * bend + b.fine) * 0.057762265f);
        return true;
    }
    case LibraryEvent::Controller: controller(r.data1, r.data2); return true;
    case LibraryEvent::ChannelPressure: channelPressure = fm6Pressure(r.data1); return true;
    case LibraryEvent::KeyPressure:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (r.data1 == 0 || voice->note == r.data1)
                if (Fm6Voice* v = stateOf(voice))
                    v->keyPressure = fm6Pressure(r.data2);
        return true;
    default: return false;
    }
}

void FM6::controller(int number, int value) noexcept {
    const float v = static_cast<float>(value) / 127.0f;
    switch (number) {
    case 1: controllerValues[0] = v; break;
    case 11: controllerValues[1] = static_cast<float>(value) * 0.007874016f; break;
    case 2: controllerValues[2] = v; break;
    case 4: controllerValues[3] = v; break;
    case 68: controllerValues[4] = v; break;
    case 65: controllerValues[5] = v; break;
    case 66: controllerValues[6] = v; break;
    case 7: outputGain = static_cast<float>(value * value) * 0.00037200074f; break;
    case SustainPedal::kController:
        sustainPedal.take(value, [this] {
            for (Q6Voice* voice = voices; voice != nullptr;) {
                Q6Voice* next = voice->nextInUser;
                if (voice->state == 2)
                    noteOff(voice->note, true);
                voice = next;
            }
        });
        break;
    case 120:
        // All sound off acts once until the next note-on.
        if (!allSoundOffDone) {
            allSoundOffDone = true;
            noteStack.clear();
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                stopVoiceForSteal(voice, declick);
            // The effects' tails end too. Preparing an effect may allocate, so the audio thread
            // only stops using them; the next idle prepares them again.
            for (Fm6Effect& slot : effectSlots)
                slot.requestReset();
        }
        break;
    case 121:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (Fm6Voice* s = stateOf(voice))
                s->keyPressure = 0.0f;
        std::fill(std::begin(controllerValues), std::end(controllerValues), 0.0f);
        controllerValues[1] = 1.0f;
        channelPressure = 0.0f;
        pitchBendValue = 0.0f;
        pitchBendRatio = 1.0f;
        outputGain = 6.0f;
        controller(SustainPedal::kController, 0);
        break;
    case 123:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (!voice->pending) {
                noteStack.removeNote(voice->note);
                stopVoiceForSteal(voice, declick);
            }
        break;
    default: break;
    }
}

void FM6::noteOn(const MidiEventRecord& record) noexcept {
    if (voiceLimit == 1 && !retrigger) {
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            if (voice->state > 1 && stateOf(voice) != nullptr) {
                // Legato: the playing voice takes the new note, and the note goes on the note
                // stack as every held note does: a note-off returns to the note the stack names,
                // so a legato note left off it would be skipped (releasing the third key of a
                // run went back to the first key instead of the second, still held).
                noteStack.push(record);
                legatoChange(voice, record, record.sampleOffset);
                return;
            }
    }
    if (!poolFits<Fm6VoiceLink>(*this) || !voiceStartGranted(*this))
        return;
    if (!noteStack.push(record) && retrigger)
        return;
    Q6Voice* voice = startVoice(voiceCost);
    if (voice == nullptr)
        return;
    int slot = 0;
    while (slot < kVoiceSlots && voiceStates[slot].inUse)
        ++slot;
    startState<Fm6VoiceLink>(voice)->slot = slot < kVoiceSlots ? slot : -1;
    if (slot == kVoiceSlots) {
        KRXVoiceManagedDSP::stopVoiceImmediately(voice, nullptr);
        return;
    }
    voiceStates[slot].inUse = true;
    voice->note = record.data1;
    allSoundOffDone = false;
    if (isInTimedEvent()) {
        startVoiceAt(voice, record);
        return;
    }
    // A start carried out at the next render waits one sample more than its offset.
    VoiceRecord pending;
    pending.voice = voice;
    MidiEventRecord due = record;
    due.sampleOffset = std::max(0, record.sampleOffset) + 1;
    std::memcpy(pending.data, &kVoiceRecordStart, sizeof kVoiceRecordStart);
    std::memcpy(pending.data + 4, &due, MidiEventRecord::kCommonSize);
    queueVoiceEvent(&pending, false);
}

void FM6::handleVoiceRecord(VoiceRecord* record) noexcept {
    Q6Voice* voice = record->voice;
    if (voice == nullptr || !holds(voice) || voice->eventId != record->id)
        return;
    voice->pending = false;
    int32_t kind = 0;
    std::memcpy(&kind, record->data, sizeof kind);
    if (kind == kVoiceRecordStart) {
        startVoiceAt(voice, MidiEventRecord::fromBytes(record->data + 4, MidiEventRecord::kCommonSize));
    } else if (kind == kVoiceRecordLegato) {
        Fm6LegatoData data{};
        std::memcpy(&data, record->data + 4, sizeof data);
        Fm6Voice* v = stateOf(voice);
        if (v == nullptr)
            return;
        if (data.delay < 1) {
            changeNote(voice, data.event, data.restart != 0);
        } else {
            v->pendingDelay = data.delay;
            v->pendingEvent = data.event;
            v->pendingRestart = data.restart != 0;
        }
    }
}

// The voice glides to the new note with its envelopes running on when it is held (state above
// 1), no note-off of the new note waits at or before `offset` and the mode is not "Retrigger";
// otherwise it starts again. On the audio thread the change happens at once when `offset` is
// below 1 and after the voice has rendered `offset` samples otherwise; elsewhere it goes
// through a voice record.
void FM6::legatoChange(Q6Voice* voice, const MidiEventRecord& record, int offset) noexcept {
    Fm6Voice* v = stateOf(voice);
    if (v == nullptr)
        return;
    const bool restart = voice->state <= 1 || hasPendingEvent(offset, record.data1) || retrigger;
    if (isInTimedEvent()) {
        if (offset < 1) {
            changeNote(voice, record, restart);
        } else {
            v->pendingDelay = offset;
            v->pendingEvent = record;
            v->pendingRestart = restart;
        }
    } else if (canQueueVoiceEvent()) {
        VoiceRecord pending;
        pending.voice = voice;
        std::memcpy(pending.data, &kVoiceRecordLegato, sizeof kVoiceRecordLegato);
        // Carried out at the next render, one sample after its offset, as a queued start.
        const Fm6LegatoData data{record, std::max(0, offset) + 1, restart ? 1 : 0};
        static_assert(sizeof data + 4 <= sizeof pending.data);
        std::memcpy(pending.data + 4, &data, sizeof data);
        // The voice's own record id: a start still waiting for the same voice stays valid and
        // is carried out first.
        queueVoiceEvent(&pending, true);
    }
    voice->note = record.data1;
}

// The change itself. Starting again is a new start on the same voice; a glide recomputes the
// note and velocity sources and the modulation known at note start, sets the glide up as a
// legato one, and the operators jump to the new note's increments.
void FM6::changeNote(Q6Voice* voice, const MidiEventRecord& record, bool restart) noexcept {
    Fm6Voice* v = stateOf(voice);
    if (v == nullptr)
        return;
    v->pendingDelay = 0;
    voice->note = record.data1;
    if (restart) {
        MidiEventRecord now = record;
        now.sampleOffset = 0;
        startVoiceAt(voice, now);
        return;
    }
    voice->state = 4;
    v->noteFrequency = 440.0f * std::exp2(static_cast<float>(record.data1 - 69) / 12.0f);
    v->noteSource = static_cast<float>(record.data1) / 127.0f;
    const float velocity = static_cast<float>(record.data2) / 127.0f;
    v->velocitySource[0] = fm6VelocityCurve(rowValue(Fm6Rows::kVelCurve1), velocity);
    v->velocitySource[1] = fm6VelocityCurve(rowValue(Fm6Rows::kVelCurve1 + 1), velocity);
    fillNoteSources(*v);
    fm6MatrixPass(v->mod, modSlots, true, true, nullptr);
    setUpGlide(*v, true);
    setOperatorIncrements(*v);
    std::memcpy(v->ops.increment, v->ops.incrementTarget, sizeof v->ops.increment);
}

void FM6::noteOff(int note, bool pedalReleased) noexcept {
    const MidiEventRecord* back = noteStack.remove(note);
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->note != note)
            continue;
        if (pedalReleased ? voice->state != 2 : (voice->state <= 0 || voice->pending))
            continue;
        if (sustainPedal.isDown() && voice->state > 1) {
            voice->state = 2;
            continue;
        }
        if (back != nullptr && voiceLimit == 1 && voice->state > 1) {
            // Back to the note still held, as a legato change.
            legatoChange(voice, *back, 0);
            continue;
        }
        releaseVoice(voice);
    }
}

void FM6::releaseVoice(Q6Voice* voice) noexcept {
    if (voice->state <= 1)
        return;
    voice->state = 1;
    voice->eventId = -1;
    if (Fm6Voice* v = stateOf(voice)) {
        // A change still waiting for its sample is dropped with the note: it would otherwise
        // bring the released voice back to a note that no note-off ends.
        v->pendingDelay = 0;
        for (Fm6Envelope& e : v->envelopes)
            ::Vantor::Q6Z::FM6::release(e);
        v->sample.release(fm6VoiceRow(*v, values, Fm6Rows::kSampleDecay), sampleRate());
    }
}

// A soft stop (steals, all sound off, all notes off): state 0 and a 10 ms fade of the operator
// envelopes; the voice ends when the fade has run out.
void FM6::stopVoiceForSteal(Q6Voice* voice, float* declickPair) noexcept {
    Fm6Voice* v = voice != nullptr ? stateOf(voice) : nullptr;
    if (v == nullptr || voice->pending) {
        stopVoiceImmediately(voice, declickPair);
        return;
    }
    voice->eventId = -1;
    voice->state = 0;
    // A legato change still waiting would bring the stopped voice back.
    v->pendingDelay = 0;
    // A fading voice is the first the pool takes when it runs short.
    voice->level = 0.0f;
    voice->gain = 0.0f;
    const auto fade = static_cast<int32_t>(sampleRate() * 0.001f * 10.0f);
    for (int e = 0; e < 4; ++e)
        ::Vantor::Q6Z::FM6::forceRelease(v->envelopes[e], fade);
    v->sample.fadeOut(sampleRate());
}

void FM6::removeVoice(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr)
        return;
    const bool held = holds(voice);
    if (Fm6Voice* v = held ? stateOf(voice) : nullptr)
        freeVoiceState(*v);
    const int32_t cost = voice->cost;
    KRXVoiceManagedDSP::removeVoice(voice, declickPair);
    if (held && cost != 0)
        notifyCost(kVoiceCostReturned, cost);
}

void FM6::stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr)
        return;
    if (Fm6Voice* v = stateOf(voice))
        freeVoiceState(*v);
    KRXVoiceManagedDSP::stopVoiceImmediately(voice, declickPair);
}

// ---- voice start and control pass -------------------------------------------------------------

void FM6::startVoiceAt(Q6Voice* voice, const MidiEventRecord& record) noexcept {
    Fm6Voice* slot = stateOf(voice);
    if (slot == nullptr)
        return;
    Fm6Voice& v = *slot;
    freeVoiceState(v);
    v = Fm6Voice{};
    v.inUse = true;
    v.startDelay = std::max(0, record.sampleOffset);
    const int note = record.data1;
    v.noteFrequency = 440.0f * std::exp2(static_cast<float>(note - 69) / 12.0f);
    v.noteSource = static_cast<float>(note) / 127.0f;
    const float velocity = static_cast<float>(record.data2) / 127.0f;
    v.velocitySource[0] = fm6VelocityCurve(rowValue(Fm6Rows::kVelCurve1), velocity);
    v.velocitySource[1] = fm6VelocityCurve(rowValue(Fm6Rows::kVelCurve1 + 1), velocity);
    v.randomSource[0] = fastRandomUnipolar();
    v.randomSource[1] = fastRandomUnipolar();
    v.noteCounterSource[0] = fm6NoteCounterNext(noteCounters[0], fastRandomUnipolar());
    v.noteCounterSource[1] = fm6NoteCounterNext(noteCounters[1], fastRandomUnipolar());
    for (int i = 0; i < 4; ++i)
        v.enable[i] = values[Fm6Rows::kOpEnabled + i] >= 0.5f ? 1.0f : 0.0f;
    v.ops.approach = 1000.0f / sampleRate();
    fm6FiltersStart(v.filters, sampleRate());
    voice->state = 4;
    // The sources known before the voice's modulators exist, then the modulators from the
    // rows as those sources move them.
    for (int f = 0; f < Fm6ModBuffer::kTargets; ++f) {
        v.mod.offsets[f] = 0.0f;
        v.mod.factors[f] = 1.0f;
    }
    fillNoteSources(v);
    for (int j = 0; j < kSlots; ++j)
        v.mod.amounts[j] = rowValue(Fm6Rows::kModulationAmount + j);
    fm6MatrixPass(v.mod, modSlots, true, true, nullptr);
    const float periodsPerMs = sampleRate() / 1000.0f / static_cast<float>(kControlPeriod);
    for (int l = 0; l < 2; ++l) {
        const int delayRow = Fm6Rows::kLfo1Speed + Fm6Rows::kLfoStride * l + 3;
        fm6LfoStart(
            v.lfos[l],
            static_cast<int32_t>(fm6Plain(Fm6Types::delayMs(), fm6VoiceRow(v, values, delayRow)) * periodsPerMs),
            static_cast<int32_t>(fm6Plain(Fm6Types::delayMs(), fm6VoiceRow(v, values, delayRow + 1)) * periodsPerMs));
    }
    for (int r = 0; r < 2; ++r) {
        const int timeRow = Fm6Rows::kRampBase + 3 * r;
        const auto periods =
            static_cast<int32_t>(fm6Plain(Fm6Types::rampMs(), fm6VoiceRow(v, values, timeRow)) * periodsPerMs);
        fm6RampStart(v.ramps[r], periods);
        if (noteStack.size() <= 1)
            fm6RampStart(globalRamps[r], periods);
    }
    controlPass(v, true);
    fm6JumpToTargets(v.ops);
    std::memcpy(v.gain, v.gainTarget, sizeof v.gain);
    v.gainsMoving = false;
    for (Fm6Envelope& e : v.envelopes)
        ::Vantor::Q6Z::FM6::start(e);
    setUpGlide(v, noteStack.size() > 1);
    v.controlClock = kControlPeriod;
    startSampleLayer(v, note, velocity);
}

void FM6::setUpGlide(Fm6Voice& v, bool legato) noexcept {
    const bool on = fm6VoiceRow(v, values, Fm6Rows::kGlideEnable) >= 0.5f &&
                    (fm6VoiceRow(v, values, Fm6Rows::kGlideLegato) < 0.5f || legato);
    const float ms = fm6Plain(Fm6Types::glideMs(), fm6VoiceRow(v, values, Fm6Rows::kGlideTime));
    const auto passes = static_cast<int32_t>(sampleRate() * 0.001f / static_cast<float>(kControlPeriod) * ms);
    const float from = lastNoteFrequency > 0.0f ? lastNoteFrequency / v.noteFrequency : 1.0f;
    lastNoteFrequency = v.noteFrequency;
    if (!on || passes <= 0) {
        v.glideFactor = 1.0f;
        v.glidePasses = 0;
        return;
    }
    v.glidePasses = passes;
    v.glideStep = (1.0f - from) / static_cast<float>(passes);
    v.glideFactor = from;
}

void FM6::setUpEnvelopes(Fm6Voice& v) noexcept {
    const float rate = sampleRate();
    const double tempo = stream != nullptr ? stream->tempo : 0.0;
    // What an envelope's settings are made of: rows 92..98 (the times and levels of all six),
    // its own rows, the mode and sync rows, the time stretch and the rate. An envelope whose
    // inputs are the bits of its last setting up keeps the settings they gave.
    float shared[7];
    for (int r = 0; r < 7; ++r)
        shared[r] = fm6VoiceRow(v, values, 92 + r);
    for (int e = 0; e < Fm6Voice::kEnvelopes; ++e) {
        const int b = Fm6Rows::kEnvelopeBase + Fm6Rows::kEnvelopeStride * e;
        float key[Fm6Voice::kEnvelopeKeySize];
        std::copy(std::begin(shared), std::end(shared), key);
        for (int r = 0; r < 7; ++r)
            key[7 + r] = fm6VoiceRow(v, values, b + r);
        key[14] = fm6VoiceRow(v, values, b + 11);
        // The curve rows after the voice's modulation, as the other rows.
        for (int r = 0; r < 4; ++r)
            key[15 + r] = fm6VoiceRow(v, values, b + 7 + r);
        key[19] = values[Fm6Rows::kEnvMode + 2 * e];
        key[20] = values[Fm6Rows::kTempoSync + 2 * e];
        key[21] = timeStretch;
        key[22] = rate;
        if (v.envelopeKeysSet && v.envelopeTempo == tempo &&
            std::memcmp(key, v.envelopeKeys[e], sizeof key) == 0)
            continue;
        std::memcpy(v.envelopeKeys[e], key, sizeof key);
        Fm6Envelope& env = v.envelopes[e];
        const float* row = key + 7; // rows b .. b + 6
        const float times[5] = {
            fm6Plain(Fm6Types::delayMs(), row[0] * shared[0]) * timeStretch,
            fm6Plain(Fm6Types::attackMs(), row[1] * shared[1]) * timeStretch,
            fm6Plain(Fm6Types::decayMs(), row[2] * shared[2]) * timeStretch,
            fm6Plain(Fm6Types::decayMs(), row[4] * shared[4]) * timeStretch,
            fm6Plain(Fm6Types::releaseMs(), row[6] * shared[6]) * timeStretch,
        };
        float scale = 0.1f + 0.9f * key[14];
        const int mode = optionIndex(Fm6Rows::kEnvMode + 2 * e, key[19]);
        const int sync = optionIndex(Fm6Rows::kTempoSync + 2 * e, key[20]);
        const float total = times[0] + times[1] + times[2] + times[3] + times[4];
        if (mode == Fm6Envelope::kModeLoop && sync > 0 && stream != nullptr && stream->tempo > 0.0 && total > 0.0f) {
            // The five stages last exactly one division of the beat.
            const auto beatMs = static_cast<float>(60000.0 / stream->tempo);
            scale = beatMs / Fm6Types::divisionCyclesPerBeat(sync - 1) / total;
        }
        const float perMs = rate / 1000.0f * scale;
        env.delaySamples = static_cast<int64_t>(times[0] * perMs);
        env.attackSamples = static_cast<int64_t>(times[1] * perMs);
        env.decay1Samples = static_cast<int64_t>(times[2] * perMs);
        env.decay2Samples = static_cast<int64_t>(times[3] * perMs);
        env.releaseSamples = static_cast<int64_t>(times[4] * perMs);
        env.decay1Level = row[3] * shared[3];
        env.sustainLevel = row[5] * shared[5];
        env.attackCurve = fm6CurveFactor(key[15], env.attackSamples);
        env.decay1Curve = fm6CurveFactor(key[16], env.decay1Samples);
        env.decay2Curve = fm6CurveFactor(key[17], env.decay2Samples);
        env.releaseCurve = fm6CurveFactor(key[18], env.releaseSamples);
        env.mode = mode;
    }
    v.envelopeKeysSet = true;
    v.envelopeTempo = tempo;
}

void FM6::controlPass(Fm6Voice& v, bool noteStart) noexcept {
    const float rate = sampleRate();
    // Sources, then the pass (full at note start; later the rows read only at note start keep
    // their modulation). Macros and slot amounts come from the previous pass.
    float* src = v.mod.sources;
    for (int e = 0; e < Fm6Voice::kEnvelopes; ++e)
        src[Fm6Sources::kEnv1 + e] = v.envelopes[e].level;
    fillNoteSources(v);
    for (int r = 0; r < 2; ++r) {
        const int curveRow = Fm6Rows::kRampBase + 3 * r + 1;
        if (values[Fm6Rows::kRamp1Global + 3 * r] >= 0.5f)
            src[Fm6Sources::kRamp1 + r] = fm6RampValue(globalRamps[r]);
        else if (noteStart)
            src[Fm6Sources::kRamp1 + r] = fm6RampValue(v.ramps[r]);
        else
            src[Fm6Sources::kRamp1 + r] = fm6RampAdvance(v.ramps[r], fm6VoiceRow(v, values, curveRow));
    }
    for (int m = 0; m < 8; ++m)
        src[Fm6Sources::kMacro1 + m] = fm6VoiceRow(v, values, Fm6Rows::kMacro + m);
    for (int l = 0; l < 2; ++l) {
        if (values[Fm6Rows::kLfo1Global + 3 * l] >= 0.5f) {
            src[Fm6Sources::kLfo1 + l] = globalLfos[l].output;
        } else {
            refreshLfo(v.lfos[l], l, v.mod);
            src[Fm6Sources::kLfo1 + l] = fm6LfoAdvance(v.lfos[l]);
        }
    }
    float amounts[kSlots];
    for (int j = 0; j < kSlots; ++j)
        amounts[j] = fm6VoiceRow(v, values, Fm6Rows::kModulationAmount + j);
    std::copy(std::begin(amounts), std::end(amounts), v.mod.amounts);
    fm6MatrixPass(v.mod, modSlots, noteStart, false, nullptr);

    const float level = fm6VoiceRow(v, values, Fm6Rows::kMasterLevel);
    const float g = outputGain * level * level;
    const float m = fm6VoiceRow(v, values, Fm6Rows::kMasterPan);
    for (int k = 0; k < Fm6Voice::kBuses; ++k) {
        const float p = fm6VoiceRow(v, values, Fm6Rows::kBusPan + k);
        v.gainTarget[0][k] = (1.0f - p * p) * (1.0f - m * m) * g;
        v.gainTarget[1][k] = (2.0f * p - p * p) * (2.0f * m - m * m) * g;
    }
    v.gainsMoving = true;
    setOperatorIncrements(v);
    const float pitch = v.pitchFactor;
    Fm6Operators& ops = v.ops;
    for (int i = 0; i < 4; ++i) {
        const int b = Fm6Rows::kOperatorBase + Fm6Rows::kOperatorStride * i;
        ops.levelTarget[i] = fm6VoiceRow(v, values, b + Fm6Rows::kLevel) * v.enable[i] * Fm6Operators::kPeakGain;
        for (int k = 0; k < 3; ++k)
            ops.mixTarget[k][i] = fm6VoiceRow(v, values, b + Fm6Rows::kMix1 + k);
        for (int j = 0; j < 4; ++j)
            ops.column[j][i] = 2.0f * fm6VoiceRow(v, values, b + Fm6Rows::kFmFrom1 + j) - 1.0f;
        ops.shaping[i] = fm6VoiceRow(v, values, b + Fm6Rows::kFmShaping);
        ops.smoothing[i] = fm6FmSmoothing(fm6VoiceRow(v, values, b + Fm6Rows::kFmFiltering), rate);
        const float pw = fm6VoiceRow(v, values, b + Fm6Rows::kPw);
        ops.pulseTarget[i] = 1.0f + 15.0f * pw * pw * pw * pw;
        ops.formantTarget[i] = 10.0f * fm6VoiceRow(v, values, b + Fm6Rows::kFormant);
    }
    ops.fmScaleTarget = fm6VoiceRow(v, values, Fm6Rows::kFmScaling);
    const float sampleLevel = fm6VoiceRow(v, values, Fm6Rows::kSampleLevel);
    for (int k = 0; k < Fm6Voice::kBuses; ++k)
        v.sampleMix[k] = sampleLevel * fm6VoiceRow(v, values, Fm6Rows::kSampleLevel + 1 + k);
    if (!noteStart && v.sample.isPlaying())
        v.sample.setPitch(v.sampleSemitones, v.glideFactor * pitch / rate);
    const int types[2] = {filterType1, filterType2};
    for (int lane = 0; lane < 2; ++lane) {
        const int b = Fm6Rows::kFilter1Cutoff + 3 * lane;
        fm6FiltersSetup(v.filters, lane, types[lane], Fm6Types::cutoff().normalisedToPlain(fm6VoiceRow(v, values, b)),
                        fm6VoiceRow(v, values, b + 1), fm6VoiceRow(v, values, b + 2), rate);
    }
    ops.moving = true;
    setUpEnvelopes(v);
    if (!noteStart && v.glidePasses > 0) {
        --v.glidePasses;
        v.glideFactor = 1.0f - static_cast<float>(v.glidePasses) * v.glideStep;
    }
}

void FM6::setOperatorIncrements(Fm6Voice& v) noexcept {
    const float rate = sampleRate();
    const float pitch = std::exp2((2.0f * fm6VoiceRow(v, values, Fm6Rows::kTune) - 1.0f) / 24.0f +
                                  (2.0f * fm6VoiceRow(v, values, Fm6Rows::kTranspose) - 1.0f) * 4.0f) *
                        pitchBendRatio;
    v.pitchFactor = pitch;
    for (int i = 0; i < 4; ++i) {
        const int b = Fm6Rows::kOperatorBase + Fm6Rows::kOperatorStride * i;
        v.ops.incrementTarget[i] = (v.noteFrequency * 64.0f * fm6VoiceRow(v, values, b) * pitch +
                                    (2.0f * fm6VoiceRow(v, values, b + 1) - 1.0f) * 9999.0f) /
                                   rate;
    }
}

// ---- rendering --------------------------------------------------------------------------------

namespace {

// True when the bus gains no longer move: one smoothing step leaves each of them where it is
// (the targets only change in the control pass, so none moves before the next one).
bool fm6GainsSettled(const Fm6Voice& v, float approach) noexcept {
    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < Fm6Voice::kBuses; ++k)
            if (v.gain[c][k] + (v.gainTarget[c][k] - v.gain[c][k]) * approach != v.gain[c][k])
                return false;
    return true;
}

} // namespace

// One piece of a control period (`count` <= kControlPeriod samples from `at`), stage by stage:
// the envelopes, the operators, the filters, the sample layer, then the buses. Every sample
// takes the same operations in the same order as a sample-by-sample pass would.
void FM6::renderPiece(Fm6Voice& v, int at, int count, bool filtering) noexcept {
    alignas(16) float envelope[kControlPeriod][4];
    float scratch[kControlPeriod];
    if (!stepRunFour(v.envelopes, envelope, count))
        for (int e = 0; e < 4; ++e)
            stepRun(v.envelopes[e], &envelope[0][e], 4, count);
    for (int e = 4; e < Fm6Voice::kEnvelopes; ++e)
        stepRun(v.envelopes[e], scratch, 1, count);
    float bus[Fm6Voice::kBuses][kControlPeriod];
    float* const buses[Fm6Voice::kBuses] = {bus[0], bus[1], bus[2]};
    fm6Run(v.ops, envelope, v.glideFactor, buses, count);
    // Filter 1 on bus 1, filter 2 on bus 2; with both off the filter code is skipped.
    if (filtering)
        fm6FiltersRun(v.filters, bus[0], bus[1], count);
    for (int n = 0; n < count && v.sample.isPlaying(); ++n) {
        const float y = v.sample.step();
        for (int k = 0; k < 3; ++k)
            bus[k][n] += y * v.sampleMix[k];
    }
    if (v.gainsMoving && fm6GainsSettled(v, v.ops.approach))
        v.gainsMoving = false;
    if (v.gainsMoving) {
        for (int n = 0; n < count; ++n) {
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 3; ++k)
                    v.gain[c][k] += (v.gainTarget[c][k] - v.gain[c][k]) * v.ops.approach;
            for (int k = 0; k < 3; ++k) {
                busBuffers[2 * k][at + n] += bus[k][n] * v.gain[0][k];
                busBuffers[2 * k + 1][at + n] += bus[k][n] * v.gain[1][k];
            }
        }
    } else {
        for (int k = 0; k < 3; ++k)
            for (int c = 0; c < 2; ++c) {
                float* out = busBuffers[2 * k + c] + at;
                const float g = v.gain[c][k];
                for (int n = 0; n < count; ++n)
                    out[n] += bus[k][n] * g;
            }
    }
    float left = 0.0f;
    float right = 0.0f;
    for (int k = 0; k < 3; ++k) {
        left += bus[k][count - 1] * v.gain[0][k];
        right += bus[k][count - 1] * v.gain[1][k];
    }
    v.lastLeft = left;
    v.lastRight = right;
}

bool FM6::renderVoice(Q6Voice* voice, int at, int frames) noexcept {
    Fm6Voice* slot = stateOf(voice);
    if (slot == nullptr)
        return false;
    Fm6Voice& v = *slot;
    int i = at;
    const int end = at + frames;
    if (v.startDelay > 0) {
        const int wait = std::min(v.startDelay, frames);
        v.startDelay -= wait;
        i += wait;
    }
    const bool started = i < end;
    const bool filtering = filterType1 != 0 || filterType2 != 0;
    while (i < end) {
        int chunk = std::min({end - i, v.controlClock, kControlPeriod});
        if (v.pendingDelay > 0)
            chunk = std::min(chunk, v.pendingDelay);
        renderPiece(v, i, chunk, filtering);
        i += chunk;
        v.controlClock -= chunk;
        // A legato change due after this piece.
        if (v.pendingDelay > 0 && (v.pendingDelay -= chunk) == 0)
            changeNote(voice, v.pendingEvent, v.pendingRestart);
        if (v.controlClock <= 0) {
            controlPass(v, false);
            fm6EndControlPeriod(v.ops);
            v.controlClock = kControlPeriod;
        }
    }
    voice->lastOutputLeft = v.lastLeft;
    voice->lastOutputRight = v.lastRight;
    if (!started)
        return true;
    // Liveness: an operator envelope counts at its level once in its release, else fully; the
    // sample layer by its remaining share. The pool's steal score is the voice's priority base
    // plus it, the synth's own steal score it alone (halved once released).
    float alive = v.sample.liveness();
    for (int e = 0; e < 4; ++e)
        alive = std::max(alive, v.envelopes[e].stage == Fm6Envelope::kRelease ? v.envelopes[e].level : 1.0f);
    voice->level = voice->priority + alive;
    voice->gain = voice->state == 1 ? alive * 0.5f : alive;
    if (alive > kEndLevel)
        return true;
    freeVoiceState(v);
    if (voice->cost != 0)
        notifyCost(kVoiceCostReturned, voice->cost);
    return false;
}

bool FM6::runEffects(int frames, bool inputSilent) noexcept {
    bool sounded = false;
    for (int b = 0; b < 3; ++b)
        sounded = effectSlots[b].process(busBuffers[2 * b], busBuffers[2 * b + 1], frames, inputSilent) || sounded;
    // The three buses are summed into bus 1's pair, which the global effects then process.
    for (int i = 0; i < frames; ++i) {
        busBuffers[0][i] += busBuffers[2][i] + busBuffers[4][i];
        busBuffers[1][i] += busBuffers[3][i] + busBuffers[5][i];
    }
    const bool sumSilent = inputSilent && !sounded;
    for (int g = 3; g < kEffectSlots; ++g)
        sounded = effectSlots[g].process(busBuffers[0], busBuffers[1], frames, sumSilent) || sounded;
    return sounded;
}

// Adds the summed output (bus 1's pair, after runEffects) to the outputs.
void FM6::mixBuses(float** outputs, int offset, int frames) noexcept {
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    for (int i = 0; i < frames; ++i) {
        const float l = busBuffers[0][i];
        const float r = busBuffers[1][i];
        left[i] += l;
        right[i] += r;
        lastOutput[0] = l;
        lastOutput[1] = r;
    }
    addDeclick(left, right, frames, declickDecay);
}

} // namespace Vantor::Q6Z::FM6
