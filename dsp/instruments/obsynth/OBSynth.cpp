#include "dsp/instruments/obsynth/OBSynth.h"

#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/synth/Q6KrxSynthImpl.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Vantor::Q6Z {
template class Q6KrxSynth<64, 8>;
} // namespace Vantor::Q6Z

namespace Vantor::Q6Z::OBSynth {

OBSynth::OBSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SequencedSynth(parent_, stream_, kVoiceCost, OBSynthRows::kArpeggiatorHold,
                     OBSynthRows::kStepSequencerCurrentStep) {
    // Each step has its own gate ("Step Gate" rows); a gate of 1.0 plays the step legato.
    sequencer.useGlobalGate = false;
    sequencer.fullCycle = false;
    const float rate = stream_ != nullptr && stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
    settings.sampleRate = rate;
    settings.bendFactor = 1.0f / rate;
    settings.lastNote = 0;
    // Until prepare applies the rows, the global LFO runs "Up" at full depth.
    globalLfo.setDirection(0);
    globalLfo.depth = 1.0f;
    voicePool = std::make_unique<OBSynthVoice[]>(kVoiceCount);
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        voicePool[i].bind(&settings, static_cast<int>(i % 32));
        voices.voices[i] = &voicePool[i];
    }
    enableGeneratedNotes();
    setMomentaryButtons(kMomentaryRows, 5);
    // Buffers for the largest render at the stream's block size (prepare sizes them again).
    sizeBlockBuffers(
        static_cast<std::size_t>(stream_ != nullptr && stream_->blockSize > 0 ? stream_->blockSize : 512));
    setParameterTable(table.rows(), kParameterCount, kParameterCount);
    settings.values = values;
    owningPatch = getOwningPatch(parent_);
}

OBSynth::~OBSynth() = default;

void OBSynth::sizeBlockBuffers(std::size_t block) {
    // Every buffer for the largest factor, so that "Oversampling" never allocates later.
    for (std::vector<float>* buffer : {&lfoBuffer, &wideLeft, &wideRight})
        buffer->assign(block * kMaxOversampling, 0.0f);
    settings.globalLfo = lfoBuffer.data();
    batch.allocate(static_cast<int>(block) * kMaxOversampling);
    settings.batch = &batch;
}

bool OBSynth::isDependentParameter(int64_t index) const noexcept {
    using namespace OBSynthRows;
    switch (index) {
    case kPolyphony:
    case kUnisonVoices:
    case kArpeggiatorOn:
    case kArpeggiatorHold:
    case kStepSequencerOn:
    case kStepSequencerPlayback:
    case kStepSequencerRecord:
    case kStepSequencerCurrentStep:
    case kStepSequencerClear: return true;
    default: break;
    }
    return (index >= kStepNote1 && index < kLaneTranspose1) || (index >= kStepEnable1 && index < kStepSequencerTie);
}

const xrParameterEntry* OBSynth::getParameterInfo(int64_t index) const noexcept {
    // Only rows of the table: an index outside it answers no row.
    return index >= 0 && index < kParameterCount ? &table.row(static_cast<int>(index)) : nullptr;
}

bool OBSynth::prepare(xrStreamInfo* stream_) {
    SynthBase::prepare(stream_);
    const xrStreamInfo* s = stream_ != nullptr ? stream_ : stream;
    const float rate = s != nullptr && s->sampleRate > 0.0f ? s->sampleRate : 44100.0f;
    settings.sampleRate = rate;
    settings.bendFactor = (1.0f / rate) * settings.inverseOversampling;
    settings.bendSemitones = 0.0f;
    sizeBlockBuffers(static_cast<std::size_t>(s != nullptr && s->blockSize > 0 ? s->blockSize : 512));
    arp.reset();
    resetSequencerTransport(s);
    heldKeys.reset();
    settings.heldKeys = 0;
    // No voice publishes a glide source until a note starts; the source itself (the last note
    // played) is kept, so the first note after a state change glides from it.
    settings.lastNote = 255;
    updateTempo();
    settings.modWheel = 0.0f;
    applyModWheel();
    patternCleared = false;
    reapplyParameters(kParameterCount);
    patternCleared = true;
    return true;
}

void OBSynth::onRestoreParameters(std::vector<float>& pending) {
    using namespace OBSynthRows;
    if (values == nullptr || pending.size() < static_cast<std::size_t>(kParameterCount) ||
        values[kStepSequencerLocked] <= 0.5f)
        return;
    // A locked pattern survives the new state: step, length, notes, velocities, gates,
    // transposes and the step enables keep their current values.
    auto keep = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            pending[static_cast<std::size_t>(i)] = values[i];
    };
    keep(kStepSequencerCurrentStep, kStepNote1);
    keep(kStepNote1, kVelocityOsc1PitchAmount);
    keep(kStepEnable1, kStepSequencerTie);
}

// ---- events ----

bool OBSynth::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    // The held-note stack takes the priority the parameters ask for before this event.
    const int priority = wantedPriority.load(std::memory_order_relaxed);
    if (priority != heldNotes.getPriority())
        heldNotes.setPriority(priority);
    return SequencedSynth::processEvent(event);
}

bool OBSynth::onKeyDown(const MidiEventRecord& record) noexcept {
    // Only with "Lfo Retrigger" on does a first note restart the global LFO.
    if (voiceManager->count == 0 && getParameter(OBSynthRows::kGlobalLfoRetrigger) > 0.5f) {
        globalLfo.phase = -1.0f;
        globalLfo.oneShotFinished = false;
    }
    if (sequencerRunning && recording)
        recordNote(record.data1, record.data2, record.sampleOffset);
    return false;
}

void OBSynth::onGeneratedNoteOn() noexcept {
    if (sequencerRunning)
        showStep();
}

void OBSynth::allocateVoice(const Q6NoteOn& event) noexcept {
    heldKeys.set(event.note & 127);
    settings.heldKeys = static_cast<int32_t>(heldKeys.count());
    settings.samplesSinceNoteOn = samplesSinceNoteOn < 0 ? INT64_MAX : samplesSinceNoteOn + blockPosition;
    // The template decides about stealing before it starts the voice; "Poly" glide reads it.
    settings.stoleVoice = false;
    if (static_cast<int64_t>(voiceManager->count) >= polyphony)
        settings.stoleVoice = true;
    SynthBase::allocateVoice(event);
}

void OBSynth::releaseNote(const Q6NoteOn& event, const Q6NoteOn* next) noexcept {
    heldKeys.reset(event.note & 127);
    settings.heldKeys = static_cast<int32_t>(heldKeys.count());
    SynthBase::releaseNote(event, next);
}

void OBSynth::onController(const Q6MIDICC& event) noexcept {
    if (event.number == 1)
        setOwnParameter(OBSynthRows::kModWheelParameter, static_cast<float>(event.value) / 127.0f);
}

void OBSynth::onResetControllers() noexcept {
    settings.bendSemitones = 0.0f;
    settings.bendFactor = (1.0f / settings.sampleRate) * settings.inverseOversampling;
    setSustain(false);
}

void OBSynth::onKeyPressure(const Q6KeyPressure& event) noexcept {
    const float pressure = static_cast<float>(event.value) * 0.007874016f;
    forEachVoice([&](OBSynthVoice& v) {
        if (v.note() == event.number)
            v.setPressure(pressure);
    });
}

void OBSynth::onAftertouch(const Q6Aftertouch& event) noexcept {
    const float pressure = static_cast<float>(event.number) * 0.007874016f;
    forEachVoice([&](OBSynthVoice& v) { v.setPressure(pressure); });
}

void OBSynth::onPitchBend(const Q6Pitch& event) noexcept {
    // A bend outside -1..1 is taken at the nearest end, a non-finite bend or offset as 0: a damaged
    // event cannot leave the voices' phase increments infinite or not a number.
    const float a = std::isfinite(event.bend) ? std::clamp(event.bend, -1.0f, 1.0f) : 0.0f;
    const float range = static_cast<float>(a > 0.0f ? event.rangeUp : event.rangeDown);
    const float semitones = range * a + (std::isfinite(event.pitchOffset) ? event.pitchOffset : 0.0f);
    settings.bendSemitones = semitones;
    settings.bendFactor = std::exp2(semitones / 12.0f) * (1.0f / settings.sampleRate) * settings.inverseOversampling;
}

void OBSynth::updateTempo() noexcept {
    // The live stream when there is one: a tempo change arrives between blocks.
    const xrStreamInfo& s = liveStream();
    // A host tempo of 0, negative or not finite counts as 120 bpm: the plain rates would divide
    // by zero or turn not a number (the classic synths share this fallback).
    const double tempo = std::isfinite(s.tempo) && s.tempo > 0.0 ? s.tempo : 120.0;
    settings.secondsPerBeat = 60.0 / tempo;
}

void OBSynth::onTempoChanged() noexcept {
    updateTempo();
    using namespace OBSynthRows;
    if (getParameter(kGlobalLfoSync) > 0.5f)
        applyGlobalLfoRate();
    // Synced voice LFOs follow the tempo too: without this they would keep the old tempo's
    // rate until their rows or the mod wheel moved.
    if (getParameter(kVoiceLfoSync) > 0.5f)
        applyVoiceLfoRate();
    if (getParameter(kArpeggiatorSync) >= 0.5f)
        updateStepLength();
    // Looping and one-shot envelopes synced to the tempo take their new lengths.
    for (int e = 0; e < 3; ++e) {
        const OBSynthEnvelopeTimes& t = settings.envelopes[e];
        if (t.mode != 0 && t.syncIndex != 0)
            forEachVoice([e](OBSynthVoice& voice) { voice.markEnvelopeChanged(e); });
    }
}

} // namespace Vantor::Q6Z::OBSynth
