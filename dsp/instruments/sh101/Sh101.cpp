/*
 * Drives a one-note synth whose notes come from the keys, an arpeggiator or a step sequencer. All
 * voices read one shared settings block, which the event handlers and prepare fill and which also
 * points at the modulation buffers and the LFO phase. At the start of a block beginBlock lets the
 * arpeggiator go first, then the sequencer, releases leftover sequencer notes and finally hands
 * over to SynthBase. Restored parameters pass through onRestoreParameters, where a locked pattern
 * holds its ground.
 */
#include "dsp/instruments/sh101/Sh101.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::SH101 {

Sh101::Sh101(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : SequencedSynth(parent_, stream_, kVoiceCost, Sh101Rows::kArpeggiatorHold, Sh101Rows::kStepSequencerCurrentStep) {
    voicePool = std::make_unique<Sh101Voice[]>(kVoiceCount);
    // The voices keep a pointer to settings, so a change made there reaches all of them without
    // being copied.
    for (std::size_t i = 0; i < kVoiceCount; ++i) {
        voicePool[i].bind(&settings);
        voices.voices[i] = &voicePool[i];
    }
    const float rate = stream_ != nullptr && stream_->sampleRate > 0.0f ? stream_->sampleRate : 44100.0f;
    settings.sampleRate = rate;
    settings.inverseRate = 1.0f / rate;
    settings.pitchFactor = settings.inverseRate;
    settings.lfoPhase = &lfo.phase;
    arp.mode = 0;
    sequencer.hostSync = true;
    sequencer.useGlobalGate = false;
    polyphony = 1;
    legatoOn = true;
    setParameterTable(table.rows(), kParameterCount, kParameterCount);
    (void)sh101PitchModTable();
    keyPressureQueue->setEnabled(false);
    aftertouchQueue->setEnabled(false);
    enableGeneratedNotes();
    repeatedNoteMode = Retrigger;
    setMomentaryButtons(momentaryParameters, 5);
    const auto block =
        static_cast<std::size_t>(stream_ != nullptr && stream_->blockSize > 0 ? stream_->blockSize : 512);
    for (std::vector<float>* buffer : {&lfoBuffer, &envelopeBuffer, &noiseBuffer})
        buffer->assign(block, 0.0f);
    // These are raw pointers into the vectors. Assigning a new size may move the storage, so they
    // must be taken again after each assign, as prepare does.
    settings.lfoBuffer = lfoBuffer.data();
    settings.envelopeBuffer = envelopeBuffer.data();
    settings.noiseBuffer = noiseBuffer.data();
}

Sh101::~Sh101() = default;

bool Sh101::isDependentParameter(int64_t index) const noexcept {
    using namespace Sh101Rows;
    // The range relies on the order of the rows: a row placed between kStepNote1 and
    // kStepSequencerLocked counts as dependent, while the lock row itself stays outside it.
    if (index >= kStepNote1 && index < kStepSequencerLocked)
        return true;
    switch (index) {
    case kArpeggiatorUp:
    case kArpeggiatorDown:
    case kArpeggiatorUpDown:
    case kArpeggiatorHold:
    case kStepSequencerRecord:
    case kStepSequencerPlayback:
    case kStepSequencerClear:
    case kStepSequencerTimeShiftLeft:
    case kStepSequencerTimeShiftRight:
    case kStepSequencerCurrentStep:
    case kStepSequencerNumPlaybackSteps:
    case kStepSequencerTie:
    case kStepSequencerLegato:
    case kStepSequencerRest: return true;
    default: return false;
    }
}

const xrParameterEntry* Sh101::getParameterInfo(int64_t index) const noexcept {
    // Only rows of the table: an index outside it answers no row.
    return index >= 0 && index < kParameterCount ? &table.row(static_cast<int>(index)) : nullptr;
}

bool Sh101::prepare(xrStreamInfo* stream_) {
    SynthBase::prepare(stream_);
    const xrStreamInfo* s = stream_ != nullptr ? stream_ : stream;
    const float rate = s != nullptr && s->sampleRate > 0.0f ? s->sampleRate : 44100.0f;
    const float T = 1.0f / rate;
    settings.sampleRate = rate;
    settings.inverseRate = T;
    settings.pitchFactor = T;
    settings.bendSemitones = 0.0f;
    settings.rawBend = 0.0f;
    // The exponents keep the times equal at any sample rate. As a per-sample factor, the release
    // reaches 0.75 after 64 samples at 44100 Hz and after 128 at 88200 Hz, about 1.45 ms either
    // way; the attack factor halves every 32 samples at 44100 Hz.
    settings.gateReleaseCoefficient = std::pow(0.75f, 44100.0f * T / 64.0f);
    settings.gateAttackCoefficient = std::exp2(-44100.0f * T / 32.0f);
    // The constant is 1 / (2π), which makes this the one-pole coefficient for 4 Hz, about 0.00057
    // at 44100 Hz. The two noise coefficients below have the same form for 1000 and 2800 Hz, about
    // 0.125 and 0.285.
    dcCoefficient = 4.0f * T / (0.15915494f + 4.0f * T);
    dcInput = dcOutput = 0.0f;
    decimatorCounter = decimatorHeld = decimatorPrevious = 0.0f;
    sequencer.resetTransport();
    const auto block = static_cast<std::size_t>(s != nullptr && s->blockSize > 0 ? s->blockSize : 512);
    for (std::vector<float>* buffer : {&lfoBuffer, &envelopeBuffer, &noiseBuffer})
        buffer->assign(block, 0.0f);
    settings.lfoBuffer = lfoBuffer.data();
    settings.envelopeBuffer = envelopeBuffer.data();
    settings.noiseBuffer = noiseBuffer.data();
    noiseCoefficient1 = 1000.0f * T / (1000.0f * T + 0.15915494f);
    noiseCoefficient2 = 2800.0f * T / (0.15915494f + 2800.0f * T);
    noiseState1 = noiseState2 = 0.0f;
    // The flag is down while the stored values are applied again and up afterwards, so code
    // reached from reapplyParameters can tell this replay from a later change.
    patternCleared = false;
    reapplyParameters(kParameterCount);
    patternCleared = true;
    lfo.phase = -1.0f;
    return true;
}

void Sh101::onRestoreParameters(std::vector<float>& pending) {
    using namespace Sh101Rows;
    // The lock is read from the current values, so a lock in the incoming state does not protect
    // the pattern.
    if (values == nullptr || pending.size() < static_cast<std::size_t>(kParameterCount) ||
        values[kStepSequencerLocked] <= 0.5f)
        return;
    // A locked pattern survives the new state: step, length, transpose, clock, speed, swing
    // and every step row keep their current values.
    pending[kStepSequencerCurrentStep] = values[kStepSequencerCurrentStep];
    pending[kStepSequencerNumPlaybackSteps] = values[kStepSequencerNumPlaybackSteps];
    // Stops before the lock row, which therefore takes its incoming value.
    for (int i = kStepSequencerTranspose; i < kStepSequencerLocked; ++i)
        pending[static_cast<std::size_t>(i)] = values[i];
}

// ---- events ----

bool Sh101::onKeyDown(const MidiEventRecord& record) noexcept {
    if (!sequencerActive)
        return false;
    // Recording comes before the transport test, so a key is recorded whether the transport runs
    // or not. False lets the key sound as usual.
    if (recording)
        recordKey(record.data1, record.data2);
    // With the transport running a key transposes the sequence instead of sounding.
    if (liveStream().flagA == 0)
        return false;
    // Middle C is the neutral key: 60 gives 0, 67 gives +7 and 48 gives -12.
    keyboardTranspose = static_cast<int>(record.data1) - 60;
    return true;
}

void Sh101::beginBlock(int frames) noexcept {
    copyBlockStream();
    settings.heldKeys = static_cast<int32_t>(heldNotes.size());
    // When the arpeggiator takes the block, the sequencer is neither advanced nor cleaned up and
    // the step display stays as it is.
    if (!clockArpeggiator(frames)) {
        bool refresh = true;
        if (sequencerActive && !recording) {
            // Set before process, so that notes generated in this block already follow the latest
            // key.
            sequencer.globalTranspose = keyboardTranspose;
            sequencer.process(frames);
            if (edited)
                cleanUpSequencer();
        } else if (sequencerActive) {
            // While recording the sequencer does not advance, so a note it still has sounding must
            // be released here or it would hang.
            if (sequencer.soundingCount != 0)
                edited = true;
            if (edited)
                cleanUpSequencer();
        } else if (sequencer.soundingCount != 0) {
            // The same care once the sequencer is switched off: what still sounds is released, and
            // later blocks take the branch below.
            edited = true;
            cleanUpSequencer();
        } else {
            refresh = false;
        }
        if (refresh)
            showStep();
    }
    SynthBase::beginBlock(frames);
}

void Sh101::cleanUpSequencer() noexcept {
    // Cleared along with the release, so one edit cuts the sounding notes once and not in each
    // following block.
    edited = false;
    sequencer.releaseSounding(1);
}

void Sh101::onGeneratedNoteOn() noexcept {
    if (sequencerActive)
        showStep();
}

void Sh101::onController(const Q6MIDICC& event) noexcept {
    // Scales 0..127 to 0..1, so 64 gives about 0.504. Other controller numbers change nothing
    // here.
    if (event.number == 1)
        settings.modWheel = static_cast<float>(event.value) / 127.0f;
}

void Sh101::onResetControllers() noexcept {
    // The same value onPitchBend reaches for 0 semitones, where the ratio is 1.
    settings.pitchFactor = settings.inverseRate;
    settings.bendSemitones = 0.0f;
    settings.rawBend = 0.0f;
    settings.modWheel = 0.0f;
    setSustain(false);
}

void Sh101::onPitchBend(const Q6Pitch& event) noexcept {
    // The amount is -1..1 by the record's contract; one outside it takes the nearer end and a
    // value that is not a number (or an offset that is not) counts as 0, so the pitch factor
    // always stays a finite ratio.
    const float a = std::isfinite(event.bend) ? std::clamp(event.bend, -1.0f, 1.0f) : 0.0f;
    // Up and down have their own ranges. With a = -0.5 and a down range of 2, the bend is -1
    // semitone and the ratio about 0.944. rawBend keeps a alone, without range or offset.
    const float range = static_cast<float>(a > 0.0f ? event.rangeUp : event.rangeDown);
    const float semitones = range * a + (std::isfinite(event.pitchOffset) ? event.pitchOffset : 0.0f);
    settings.bendSemitones = semitones;
    settings.pitchFactor = std::exp2(semitones / 12.0f) * settings.inverseRate;
    settings.rawBend = a;
}

double Sh101::beatsPerSample() const noexcept {
    // A host tempo of 0, negative or not finite counts as 120 bpm.
    const xrStreamInfo& s = liveStream();
    const double tempo = std::isfinite(s.tempo) && s.tempo > 0.0 ? s.tempo : 120.0;
    // At 120 bpm and 48000 Hz this is 2 / 48000, about 0.0000417 beats per sample.
    return tempo / 60.0 * static_cast<double>(settings.inverseRate);
}

void Sh101::onTempoChanged() noexcept {
    // Only a rate tied to the tempo has to be worked out again; with the LFO sync or the clock
    // source at 0.5 or below, that part is left alone.
    if (getParameter(Sh101Rows::kLfoSync) > 0.5f)
        updateLfoRate();
    if (getParameter(Sh101Rows::kStepSequencerClockSource) > 0.5f)
        updateStepLength();
}

} // namespace Vantor::Q6Z::SH101
