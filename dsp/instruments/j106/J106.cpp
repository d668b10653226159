#include "dsp/instruments/j106/J106.h"

#include "dsp/instruments/j106/J106Parameters.h"
#include "dsp/instruments/midi/LibraryEvent.h"
#include "dsp/instruments/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z {

J106::J106(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept
    : Q6KrxSynth<64, 0>(parent_, stream_, kVoiceCost),
      arp(this) {
    std::copy_n(j106ParameterTable(), kParameterCount, ownTable.begin());
    // The arpeggiator plays at once when its first key goes down.
    arp.startOnBeat = false;
    arp.patternIndex = 0;
    arp.patternValue = 1.0f;
    const float rate = stream_ != nullptr && stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
    shared.sampleRate = rate;
    shared.inverseRate = 1.0f / rate;
    shared.pitchFactor = shared.inverseRate;
    voicePool = std::make_unique<Voice[]>(64);
    for (std::size_t i = 0; i < 64; ++i) {
        voicePool[i].bind(&shared);
        voices.voices[i] = &voicePool[i];
    }
    enableGeneratedNotes();
    // Pressure has no effect on this instrument.
    keyPressureQueue->setEnabled(false);
    aftertouchQueue->setEnabled(false);
    (void)j106PitchModTable();
    setParameterTable(ownTable.data(), kParameterCount, kParameterCount);
    owningPatch = getOwningPatch(parent_);
}

J106::~J106() = default;

bool J106::isDependentParameter(int64_t index) const noexcept {
    return index == kChordModeRecord || index == kChordModeShift1 || index == kChordModeShift2 ||
           index == kChordModeShift3 || index == kChorusNoiseOnOff || index == kArpeggiatorHold;
}

const xrParameterEntry* J106::getParameterInfo(int64_t index) const noexcept {
    // Only rows of the table: an index outside it answers no row.
    return index >= 0 && index < kParameterCount ? &ownTable[static_cast<std::size_t>(index)] : nullptr;
}

bool J106::prepare(xrStreamInfo* stream_) {
    Q6KrxSynth<64, 0>::prepare(stream_);
    const xrStreamInfo* s = stream_ != nullptr ? stream_ : stream;
    const float rate = s != nullptr && s->sampleRate > 0.0f ? s->sampleRate : 44100.0f;
    shared.sampleRate = rate;
    shared.inverseRate = 1.0f / rate;
    shared.pitchFactor = shared.inverseRate;
    shared.bendSemitones = 0.0f;
    shared.rawBend = 0.0f;
    shared.gateReleaseFactor = std::exp2(-(44100.0f / rate) / 64.0f);
    chorusKernel.prepare(rate, shared.inverseRate);
    shelf1 = shelf2 = 0.0f;
    highPassInput = highPassOutput = 0.0f;
    noiseState = 0.0f;
    const float b = 4000.0f / rate;
    noiseCoefficient = b / (0.15915494f + b);
    arp.reset();
    shared.modWheel = getParameter(kModWheelParameter);
    const auto block = static_cast<std::size_t>(s != nullptr && s->blockSize > 0 ? s->blockSize : 512);
    for (std::vector<float>* buffer : {&lfoBuffer, &envelope1Buffer, &envelope2Buffer, &noiseBuffer})
        buffer->assign(block, 0.0f);
    shared.lfo = lfoBuffer.data();
    shared.noise = noiseBuffer.data();
    shared.envelope1Buffer = envelope1Buffer.data();
    shared.envelope2Buffer = envelope2Buffer.data();
    if (!parametersDeferred.load(std::memory_order_acquire))
        for (int i = 0; i < kParameterCount; ++i) {
            const float v = getParameter(i);
            storeParameter(i, v);
            onParameterChanged(i, v);
        }
    return true;
}

void J106::setOwnParameter(int index, float value) noexcept {
    // While a state change is pending the template keeps the value for the resume.
    Q6KrxSynth<64, 0>::setParameter(index, value);
}

void J106::idle() {
    Q6KrxSynth<64, 0>::idle();
    if (getParameter(kChordModeRecord) > 0.5f)
        setOwnParameter(kChordModeRecord, 0.0f);
}

// ---- events ----

bool J106::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    const bool keyUp = decoded.kind == LibraryEvent::NoteOff;
    if (keyUp) {
        arp.noteOff(record.data1);
        if (arpOn)
            return true;
        return Q6KrxSynth<64, 0>::processEvent(event);
    }
    if (decoded.kind == LibraryEvent::NoteOn) {
        if (voiceManager->count == 0 && !lfoManual && getParameter(kLfoResync) > 0.5f)
            lfo.restart();
        if (arp.getHold()) {
            const auto age = static_cast<int64_t>(shared.sampleRate * 0.02f);
            arp.releaseOlderThan(age, true);
            arp.captureWindow = 2 * age;
        }
        arp.noteOn(record.data1, record.data2, std::max(record.sampleOffset, 0));
        if (arpOn)
            return true;
    }
    return Q6KrxSynth<64, 0>::processEvent(event);
}

void J106::beginBlock(int frames) noexcept {
    if (arpOn)
        arp.process(frames);
    else
        arp.endSounding(0);
    shared.heldKeys = static_cast<int32_t>(heldNotes.size());
    Q6KrxSynth<64, 0>::beginBlock(frames);
}

void J106::noteOn(int note, int velocity, int offset, float) noexcept {
    queueGeneratedNoteOn(note, velocity, offset);
}

void J106::noteOff(int note, int offset) noexcept {
    queueGeneratedNoteOff(note, offset);
}

bool J106::isSustainOn() const noexcept {
    return sustainPedal && !arpOn;
}

void J106::setSustain(bool on) noexcept {
    setOwnParameter(kArpeggiatorHold, on ? 1.0f : 0.0f);
}

void J106::onController(const Q6MIDICC& event) noexcept {
    if (event.number == 1)
        setOwnParameter(kModWheelParameter, static_cast<float>(event.value) / 127.0f);
}

void J106::onResetControllers() noexcept {
    shared.pitchFactor = shared.inverseRate;
    shared.bendSemitones = 0.0f;
    shared.rawBend = 0.0f;
    setSustain(false);
}

void J106::onPitchBend(const Q6Pitch& event) noexcept {
    const float b = std::clamp(event.bend, -1.0f, 1.0f);
    const float range = static_cast<float>(b > 0.0f ? event.rangeUp : event.rangeDown);
    const float s = range * b + (std::isfinite(event.pitchOffset) ? event.pitchOffset : 0.0f);
    shared.pitchFactor = std::exp2(s / 12.0f) * shared.inverseRate;
    shared.bendSemitones = s;
    shared.rawBend = b;
}

void J106::onTempoChanged() noexcept {
    if (getParameter(kLfoSync) > 0.5f)
        applyLfoSpeed();
    if (getParameter(kArpeggiatorSync) > 0.5f)
        applyArpeggiatorSpeed();
}

} // namespace Vantor::Q6Z
