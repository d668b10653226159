/*
 * Turns note events into pooled voices and mixes them into the outputs, with two modulators
 * bending the carrier's phase step at each sample. Parameters become ratios and depths in
 * setParameter, which raises a change counter; a voice compares its own copy at the start of a
 * rendered stretch and recomputes its modulator settings on a mismatch. Events enter through
 * processEvent, may wait in the timeline, and come back to it from process between stretches of
 * rendering. A release only changes a voice's decay factor, and renderVoice reports when the voice
 * has faded out.
 */
#include "dsp/instruments/small/FMSynth.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <cmath>

namespace Vantor::Q6Z::Small {

namespace {

// Coarse ratios 0..32: index min(32, int(32 x + 0.5)).
const xrParameterTypeInt kFmRatioType("%d", nullptr, 0, 32, true, 1);
const xrParameterTypePercent kFmPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
// Row order is the index used by the switch in setParameter and by values[3] and values[7] in
// startNote, so rows cannot move on their own.
const xrParameterEntry kFmSynthRows[] = {
    {"M1Ratio", "Mod1 Ratio", &kFmRatioType, "Modulator 1 coarse tune", 0, 0, 0.05f, 0},
    {"M1Fine", "Mod1 Fine", &kFmPercentType, "Modulator 1 fine tune", 1, 0, 0.0f, 0},
    {"M1Depth", "Mod1 Depth", &kFmPercentType, "Modulator 1 level", 2, 0, 0.2f, 0},
    {"M1VelSens", "Mod1 Vel Sens", &kFmPercentType, "Modulator 1 velocity to level", 3, 0, 0.5f, 0},
    {"M2Ratio", "Mod2 Ratio", &kFmRatioType, "Modulator 2 coarse tune", 4, 0, 0.5f, 0},
    {"M2Fine", "Mod2 Fine", &kFmPercentType, "Modulator 2 fine tune", 5, 0, 0.0f, 0},
    {"M2Depth", "Mod2 Depth", &kFmPercentType, "Modulator 2 level", 6, 0, 0.5f, 0},
    {"M2VelSens", "Mod2 Vel Sens", &kFmPercentType, "Modulator 2 velocity to level", 7, 0, 0.5f, 0},
};
constexpr int kFmSynthRowCount = 8;

float fmCoarseRatio(float x) noexcept {
    return static_cast<float>(kFmRatioType.normalisedToIndex(x));
}

} // namespace

std::size_t FMSynth::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

FMSynth::FMSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    setParameterTable(kFmSynthRows, kFmSynthRowCount, kFmSynthRowCount);
    attach(getOwningPatch(parent_));
}

FMSynth::~FMSynth() = default;

void FMSynth::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    switch (index) {
    case 0:
    case 1: ratio1 = fmCoarseRatio(values[0]) + values[1] * values[1]; break;
    case 2: depth1 = value * value; break;
    case 4:
    case 5: ratio2 = fmCoarseRatio(values[4]) + values[5] * values[5]; break;
    case 6: depth2 = value * value; break;
    default: break;
    }
    ++changeCounter;
}

bool FMSynth::prepare(xrStreamInfo* stream_) {
    releaseAllVoices();
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    for (int64_t i = 0; i < entryCount; ++i)
        setParameter(i, values[i]);
    return true;
}

void FMSynth::startNote(const MidiEventRecord& record) noexcept {
    // Both checks precede the allocation, so a refused note takes no voice.
    if (!poolFits<Voice>(*this) || !voiceStartGranted(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    Voice* v = startState<Voice>(voice);
    // A seen counter unlike the instrument's: the first block computes the modulator settings.
    v->seen = changeCounter == 0 ? 1 : 0;
    const int note = record.data1;
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    // Phases span -1 to +1, a cycle of length 2, hence 880 rather than 440 for note 69. The factor
    // 0.0577622 is ln 2 / 12, one semitone.
    v->baseIncrement = std::exp(static_cast<float>(note - 69) * 0.0577622f) * 880.0f / rate;
    // Modulator output is added to the phase step, so depth must grow with pitch to keep the same
    // relative swing: note 72 doubles both.
    const float key = std::exp(static_cast<float>(note - 60) * 0.0577622f);
    const float velocity = static_cast<float>(record.data2);
    // Runs from -0.5 at velocity 1 to about +0.5 at 127. Full sensitivity thus scales depth from 0
    // to about 1, while zero sensitivity holds it at 0.5.
    const float e = (velocity * velocity - 1.0f) * 0.000062f - 0.5f;
    v->velocityScale1 = (values[3] * e + 0.5f) * key;
    v->velocityScale2 = (e * values[7] + 0.5f) * key;
    const float g = (velocity / 127.0f) * (velocity / 127.0f);
    v->envelope2 = g;
    v->envelopeFactor = 0.999f;
    v->amplitude = g;
    v->amplitudeFactor = 1.0f;
    voice->note = note;
}

// Matches every voice on this note, including repeated strikes. At 0.99 a sample, a voice at full
// amplitude needs about 1375 samples to reach the silence threshold in renderVoice.
void FMSynth::releaseNote(int note) noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        if (voice->note == note)
            voiceState<Voice>(voice)->amplitudeFactor = 0.99f;
}

void FMSynth::releaseAllNotes() noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
        voiceState<Voice>(voice)->amplitudeFactor = 0.99f;
}

bool FMSynth::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    // Controllers are not this instrument's, but all notes off and all sound off still release
    // every voice (so that a panic does not leave notes hanging); those two count as handled.
    if (e.kind == LibraryEvent::Controller && !e.endsAllNotes())
        return false;
    if (e.isTimed() && timeline.defer(event))
        return true;
    switch (e.kind) {
    case LibraryEvent::NoteOn: startNote(e.record); return true;
    case LibraryEvent::NoteOff: releaseNote(e.note()); return true;
    case LibraryEvent::Controller: releaseAllNotes(); return true;
    default: return false;
    }
}

void FMSynth::applySettings(Voice& v) const noexcept {
    v.seen = changeCounter;
    v.increment1 = ratio1 * v.baseIncrement;
    // A stopped modulator must rest at phase 0, where its shape is zero; frozen elsewhere it would
    // add a constant to the carrier's step and detune the note.
    if (ratio1 == 0.0f)
        v.phase1 = 0.0f;
    v.depth1 = depth1 * v.velocityScale1;
    v.increment2 = ratio2 * v.baseIncrement;
    if (ratio2 == 0.0f)
        v.phase2 = 0.0f;
    v.depth2 = depth2 * v.velocityScale2;
}

bool FMSynth::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    if (v.seen != changeCounter)
        applySettings(v);
    for (int i = 0; i < frames; ++i) {
        // Every phase is wrapped fully: a modulator increment above 2 (ratio times pitch above
        // the sample rate) keeps the phases in -1..+1 and the carrier's wrap bounded.
        v.phase1 = wrapPhase(v.phase1 + v.increment1);
        v.phase2 = wrapPhase(v.phase2 + v.increment2);
        const float m1 = v.depth1 * (v.phase1 - v.phase1 * v.phase1 * v.phase1);
        const float m2 = (v.depth2 * v.envelope2) * (v.phase2 - v.phase2 * v.phase2 * v.phase2);
        v.carrierPhase = wrapPhase(((v.baseIncrement + m1) + m2) + v.carrierPhase);
        v.envelope2 *= v.envelopeFactor;
        const float a = v.amplitude;
        v.amplitude = a * v.amplitudeFactor;
        const float h = v.carrierPhase;
        // A polynomial close to a sine in shape, equal to h(1 - h²)(1 - h²/2): it is zero at -1, 0
        // and +1, so the phase wrap causes no jump.
        const float y = ((0.5f * h * h - 1.5f) * h * h * h + h) * a;
        left[i] += y;
        right[i] += y;
    }
    voice->level = voice->priority + v.amplitude;
    // Held notes keep a factor of 1 and do not decay, so normally only a released voice gets below
    // this.
    return v.amplitude > 1e-6f;
}

void FMSynth::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    timeline.run(
        frames,
        [&](int at, int n) {
            renderVoices(outputs, n, status, offset + at, [this](Q6Voice* voice, float* left, float* right, int count) {
                return renderVoice(voice, left, right, count);
            });
        },
        [this](const void* event) { processEvent(event); });
}

} // namespace Vantor::Q6Z::Small
