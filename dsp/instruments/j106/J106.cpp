/*
 * Sets up the synth's shared settings and voices and turns incoming events into state those voices
 * read. The constructor binds each pooled voice to one settings object, so a bend or a rate change
 * is written once there instead of being sent to the voices. Preparing recomputes what depends on
 * the sample rate, clears the output stage and then reapplies the parameter rows. After that, key,
 * controller, bend and tempo events adjust the settings, the LFO and the arpeggiator between
 * blocks.
 */
#include "dsp/instruments/j106/J106.h"

#include "dsp/instruments/j106/J106Parameters.h"
#include "dsp/parts/patch/Q6Patch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::J106 {

J106::J106(xrDSP_Parent* parent_, xrStreamInfo* stream_) noexcept
    : ArpeggiatedSynth(parent_, stream_, kVoiceCost, kArpeggiatorHold) {
    std::copy_n(j106ParameterTable(), kParameterCount, ownTable.begin());
    const float rate = stream_ != nullptr && stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
    shared.sampleRate = rate;
    shared.inverseRate = 1.0f / rate;
    shared.pitchFactor = shared.inverseRate;
    // The pool owns the voices and the base's voice list holds plain pointers into it, so the
    // array must keep its size and place while the synth lives.
    voicePool = std::make_unique<Voice[]>(64);
    for (std::size_t i = 0; i < 64; ++i) {
        voicePool[i].bind(&shared);
        voices.voices[i] = &voicePool[i];
    }
    enableGeneratedNotes();
    setMomentaryButtons(kMomentaryRows, 1);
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
    SynthBase::prepare(stream_);
    // A null argument falls back to the stream the base holds; without a usable rate or block
    // size, 44100 Hz and 512 samples apply.
    const xrStreamInfo* s = stream_ != nullptr ? stream_ : stream;
    const float rate = s != nullptr && s->sampleRate > 0.0f ? s->sampleRate : 44100.0f;
    shared.sampleRate = rate;
    shared.inverseRate = 1.0f / rate;
    shared.pitchFactor = shared.inverseRate;
    shared.bendSemitones = 0.0f;
    shared.rawBend = 0.0f;
    // At 44100 Hz this is 2^(-1/64), halving a value in 64 multiplications; at 88200 Hz it takes
    // 128, the same time.
    shared.gateReleaseFactor = std::exp2(-(44100.0f / rate) / 64.0f);
    chorusKernel.prepare(rate, shared.inverseRate);
    shelf1 = shelf2 = 0.0f;
    highPassInput = highPassOutput = 0.0f;
    noiseState = 0.0f;
    const float b = 4000.0f / rate;
    // One-pole coefficient for a 4 kHz corner: at 44100 Hz, b is about 0.091 and the result about
    // 0.363. This form stays below 1 at any positive rate.
    noiseCoefficient = b / (0.15915494f + b);
    arp.reset();
    shared.modWheel = getParameter(kModWheelParameter);
    const auto block = static_cast<std::size_t>(s != nullptr && s->blockSize > 0 ? s->blockSize : 512);
    for (std::vector<float>* buffer : {&lfoBuffer, &envelope1Buffer, &envelope2Buffer, &noiseBuffer})
        buffer->assign(block, 0.0f);
    // Taken again after each resize, since assign may move the storage and leave the old pointers
    // dangling.
    shared.lfo = lfoBuffer.data();
    shared.noise = noiseBuffer.data();
    shared.envelope1Buffer = envelope1Buffer.data();
    shared.envelope2Buffer = envelope2Buffer.data();
    // Comes last so the rows are applied against the new rate and buffers.
    reapplyParameters(kParameterCount);
    return true;
}

// ---- events ----

bool J106::onKeyDown(const MidiEventRecord&) noexcept {
    // Restarts only when no voice is counted, so keys added to a sounding chord leave the LFO's
    // phase alone.
    if (voiceManager->count == 0 && !lfoManual && getParameter(kLfoResync) > 0.5f)
        lfo.restart();
    if (arp.getHold()) {
        // Under hold a new chord replaces the latched one: keys latched more than 20 ms ago go,
        // keys within twice that are taken as one chord.
        const auto age = static_cast<int64_t>(shared.sampleRate * 0.02f);
        arp.releaseOlderThan(age, true);
        arp.captureWindow = 2 * age;
    }
    return false;
}

void J106::beginBlock(int frames) noexcept {
    clockArpeggiator(frames);
    shared.heldKeys = static_cast<int32_t>(heldNotes.size());
    SynthBase::beginBlock(frames);
}

void J106::onController(const Q6MIDICC& event) noexcept {
    // Goes through the parameter row, from which prepare reads the wheel position back.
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
    // A bend outside -1..1 is taken at the nearest end and a non-finite extra offset as 0, so a
    // damaged event cannot leave the pitch factor infinite or not a number.
    const float b = std::clamp(event.bend, -1.0f, 1.0f);
    const float range = static_cast<float>(b > 0.0f ? event.rangeUp : event.rangeDown);
    // With a range up of 2, a bend of 0.5 and no offset, s is 1 semitone and the factor about
    // 1.0595 / rate.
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

} // namespace Vantor::Q6Z::J106
