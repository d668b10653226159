#include "dsp/instruments/epiano/ElectricPianoModel.h"

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/epiano/ElectricPianoParameters.h"
#include "dsp/parts/midi/LibraryEvent.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::EPiano {

namespace {

using EpRow = ElectricPianoParameters;
constexpr uint64_t kEpCallerBits = 1 | 4;
constexpr int kEpVoicesReset = 7;
constexpr int kEpVoiceRequest = 4;
constexpr int kEpParameterSet = 1;

struct EpQueuedStart {
    int32_t note;
    int32_t velocity;
    int32_t delay;
};
static_assert(sizeof(EpQueuedStart) <= sizeof(KRXVoiceManagedDSP::VoiceRecord::data));

} // namespace

std::size_t ElectricPianoModel::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(ElectricPianoVoice);
}

ElectricPianoModel::ElectricPianoModel(xrDSP_Parent* parent_, xrStreamInfo* stream_)
    : KRXVoiceManagedDSP(parent_, stream_),
      tremolo(std::make_unique<VintageTremolo>(this, stream_)) {
    std::copy(EpRow::rows(), EpRow::rows() + kNumParameters, rows.begin());
    // Row 32 takes the tremolo's own rate row type (hertz or divisions): both forms are made
    // here, so a query only picks one and never writes a shared row.
    for (int synced = 0; synced < 2; ++synced) {
        tremolo->setParameter(VintageTremolo::kSync, static_cast<float>(synced));
        rateRows[synced] = rows[EpRow::kTremoloRate];
        if (const xrParameterEntry* row = tremolo->getParameterInfo(VintageTremolo::kRate))
            rateRows[synced].type = row->type;
    }
    setParameterTable(rows.data(), kNumParameters, kNumParameters);
    settings.sampleRate = sampleRate();
    attach(getOwningPatch(parent_));
}

ElectricPianoModel::~ElectricPianoModel() = default;

float ElectricPianoModel::sampleRate() const noexcept {
    return stream != nullptr && stream->sampleRate > 0.0f && std::isfinite(stream->sampleRate) ? stream->sampleRate
                                                                                               : 44100.0f;
}

bool ElectricPianoModel::setProperty(uint64_t id, const void*, int64_t) {
    if (id != static_cast<uint64_t>(fourCharCode("MrVc")))
        return false;
    voiceListMode = true;
    rows[EpRow::kPolyphony].type = EpRow::voiceListType();
    setParameter(EpRow::kPolyphony, values[EpRow::kPolyphony]);
    return true;
}

bool ElectricPianoModel::isDependentParameter(int64_t index) const noexcept {
    return index == EpRow::kTremoloDepth || index == EpRow::kTremoloRate;
}

const xrParameterEntry* ElectricPianoModel::getParameterInfo(int64_t index) const noexcept {
    if (index == EpRow::kTremoloRate) {
        const xrParameterEntry* row = tremolo->getParameterInfo(VintageTremolo::kRate);
        return row != nullptr && row->type == rateRows[1].type ? &rateRows[1] : &rateRows[0];
    }
    return xrDSP::getParameterInfo(index);
}

void ElectricPianoModel::update(int flags, double value) {
    tremolo->update(flags, value);
}

bool ElectricPianoModel::prepare(xrStreamInfo* stream_) {
    numPendingRecords = 0;
    sustainPedal.reset();
    settings.sustain = false;
    tremolo->prepare(stream_);
    releaseAllVoices();
    if (observer != nullptr)
        observer->notify(this, kEpVoicesReset, -1, nullptr, 0, 0.0f);
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    const float rate = sampleRate();
    settings.sampleRate = rate;
    declickDecay = std::exp(-4000.0f / rate);
    for (int i = 0; i < kNumParameters; ++i)
        setParameter(i, values[i]);
    setMaxVoices(polyphony);
    polyphonyChanged = false;
    masterSmoothed = masterLevel;
    masterCoefficient = 1.0f / (0.005f * rate);
    return true;
}

void ElectricPianoModel::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    applyParameter(static_cast<int>(index), value);
    ++changeCounter;
}

void ElectricPianoModel::applyTremoloDepth() noexcept {
    const bool on = values[EpRow::kTremoloBypass] <= 0.5f; // option 0 is "On"
    tremolo->setParameter(VintageTremolo::kDepth, on ? values[EpRow::kTremoloDepth] : 0.0f);
}

void ElectricPianoModel::applyParameter(int index, float v) noexcept {
    const float rate = settings.sampleRate;
    const float* x = values;
    switch (index) {
    case EpRow::kPickupType: settings.pickupType = v; break;
    case EpRow::kAttack: settings.attack = 1.0f - v; break;
    case EpRow::kPeakLength: settings.peakDecayFactor = std::exp(-44.0f * std::exp(2.3f - 2.3f * v) / rate); break;
    case EpRow::kRelease: settings.releaseFactor = std::exp(-std::exp(6.0f - 6.0f * v) / rate); break;
    case EpRow::kBellOn:
    case EpRow::kBellMix:
    case EpRow::kBellPickupMix: {
        const float on = x[EpRow::kBellOn] > 0.5f ? 1.0f : 0.0f;
        const float mix = x[EpRow::kBellMix];
        const float split = x[EpRow::kBellPickupMix];
        settings.bellDryLevel = 2.5f * mix * mix * on * (split > 0.5f ? 1.0f - 2.0f * (split - 0.5f) : 1.0f);
        settings.bellPickupLevel = mix * mix * on * (split < 0.5f ? 2.0f * split : 1.0f);
        break;
    }
    case EpRow::kBellDecay: settings.bellDecayFactor = std::exp(-0.75f * std::exp(6.0f - 6.0f * v) / rate); break;
    case EpRow::kBellTune: settings.bellTune = rows[EpRow::kBellTune].type->normalisedToIndex(v); break;
    case EpRow::kBellTuneKeytrack: settings.bellTuneKeytrack = v; break;
    case EpRow::kBellKeytrack: settings.bellKeytrack = 2.0f * (v - 0.5f); break;
    case EpRow::kNoiseOn:
    case EpRow::kNoiseMix: {
        const float on = x[EpRow::kNoiseOn] > 0.5f ? 1.0f : 0.0f;
        settings.noiseLevel = 3.0f * x[EpRow::kNoiseMix] * x[EpRow::kNoiseMix] * on;
        break;
    }
    case EpRow::kNoiseDecay: settings.noiseDecayFactor = std::exp(-std::exp(5.0f - 5.0f * v) / rate); break;
    case EpRow::kPolyphony: {
        const int index24 = rows[EpRow::kPolyphony].type->normalisedToIndex(v);
        const int limit = voiceListMode ? EpRow::voiceListCount(index24) : std::clamp(index24, 1, 16);
        if (limit != polyphony) {
            polyphony = limit;
            polyphonyChanged = true;
        }
        break;
    }
    case EpRow::kAttackVelocity: settings.attackVelocity = v; break;
    case EpRow::kMasterLevel: masterLevel = 6.0f * v * v; break;
    case EpRow::kTremoloBypass:
    case EpRow::kTremoloDepth: applyTremoloDepth(); break;
    case EpRow::kTremoloSync:
        tremolo->setParameter(VintageTremolo::kSync, v);
        tremolo->setParameter(VintageTremolo::kRate, x[EpRow::kTremoloRate]);
        break;
    case EpRow::kTremoloRate: tremolo->setParameter(VintageTremolo::kRate, v); break;
    case EpRow::kTremoloMode: tremolo->setParameter(VintageTremolo::kMode, v); break;
    default: break; // read by the voices from the value array
    }
}

bool ElectricPianoModel::startNote(const MidiEventRecord& record) noexcept {
    if ((record.data1 & 0x80) != 0)
        return true;
    if (!inTimedEvent && !canQueueVoiceEvent())
        return true;
    if (observer == nullptr || !poolFits<ElectricPianoVoice>(*this))
        return true;
    int32_t granted = 0;
    observer->notify(this, kEpVoiceRequest, kVoiceTag, &granted, sizeof granted, 0.0f);
    if (granted != 1)
        return true;
    Q6Voice* voice = startVoice(kVoiceTag);
    if (voice == nullptr)
        return true;
    // A voice waiting for its queued start is silent (zero amplitude) until then.
    ElectricPianoVoice* state = startState<ElectricPianoVoice>(voice);
    voice->note = record.data1;
    const int offset = std::max(0, record.sampleOffset);
    if (inTimedEvent) {
        state->start(settings, values, record.data1, record.data2, offset);
        voice->pending = false;
        return true;
    }
    state->startDelay = offset;
    VoiceRecord queued;
    queued.voice = voice;
    const EpQueuedStart start{record.data1, record.data2, offset + 1};
    std::memcpy(queued.data, &start, sizeof start);
    queueVoiceEvent(&queued, false);
    return true;
}

void ElectricPianoModel::handleVoiceRecord(VoiceRecord* record) noexcept {
    if (record == nullptr || record->voice == nullptr || !holds(record->voice))
        return;
    Q6Voice* voice = record->voice;
    if (voice->eventId != record->id)
        return;
    EpQueuedStart start{};
    std::memcpy(&start, record->data, sizeof start);
    voiceState<ElectricPianoVoice>(voice)->start(settings, values, start.note, start.velocity, start.delay);
    voice->pending = false;
}

void ElectricPianoModel::releaseVoice(Q6Voice* voice) noexcept {
    voiceState<ElectricPianoVoice>(voice)->release(settings);
    voice->state = 1; // below the pedal's state: no longer held
}

namespace {

enum class EpStart { Started, Now, Later };

// Where a voice's start lies from the event being handled: a queued start is counted down from
// offset + 1 (its first sound one sample after its offset), and its record is handled at the next
// slice's start (until then the state holds the raw offset). "Now": the note's offset is this
// event's sample, so an event there ends it as it starts.
EpStart epStartOf(const Q6Voice& voice, const ElectricPianoVoice& state) noexcept {
    if (voice.pending)
        return state.startDelay == 0 ? EpStart::Now : EpStart::Later;
    if (state.startDelay == 0)
        return EpStart::Started;
    return state.startDelay == 1 ? EpStart::Now : EpStart::Later;
}

} // namespace

void ElectricPianoModel::noteOff(int byte1) noexcept {
    // Bit 7 marks the pedal's own note-off: it reaches only voices the pedal holds.
    const bool pedalOnly = (byte1 & 0x80) != 0;
    const int note = byte1 & 0x7F;
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        ElectricPianoVoice* state = voiceState<ElectricPianoVoice>(voice);
        const EpStart start = epStartOf(*voice, *state);
        // A voice still counting down to a later sample is a later note's.
        if (voice->note != note || start == EpStart::Later)
            continue;
        if (pedalOnly ? voice->state != kSustainState : voice->state <= 0)
            continue;
        if (start == EpStart::Now) {
            // Its start is queued for this very sample: it ends as it starts, so a note whose on
            // and off fall on one sample does not hang. The pedal holds it as it holds a key.
            if (voice->state >= kSustainState && settings.sustain) {
                voice->state = kSustainState;
            } else {
                state->releaseAtStart = true;
                voice->state = 1;
            }
            continue;
        }
        if (voice->state >= kSustainState && settings.sustain)
            voice->state = kSustainState;
        else
            releaseVoice(voice);
        voice->eventId = -1;
    }
}

void ElectricPianoModel::controller(int number, int value) noexcept {
    switch (number) {
    case 1:
        // The wheel is the tremolo depth; setParameter tells the observer (event 1, index 30).
        setParameter(EpRow::kTremoloDepth, static_cast<float>(value) / 127.0f);
        break;
    case 7:
    case 11: settings.expression = static_cast<float>(value) * 0.007874016f; break;
    case SustainPedal::kController: {
        // The voices read the pedal from the settings: it is up there before the held notes end.
        const bool lifted = sustainPedal.take(value);
        settings.sustain = sustainPedal.isDown();
        if (lifted)
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == kSustainState)
                    noteOff(voice->note + 128);
        break;
    }
    case 121:
        settings.expression = 1.0f;
        settings.pitchBend = 1.0f;
        controller(64, 0);
        break;
    case 120:
    case 123:
        // Every note ends, one queued to start on this sample too (it ends as it starts); a
        // note still counting down to a later sample comes after this controller and plays.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            ElectricPianoVoice* state = voiceState<ElectricPianoVoice>(voice);
            const EpStart start = epStartOf(*voice, *state);
            if (start == EpStart::Later)
                continue;
            if (start == EpStart::Now) {
                state->releaseAtStart = true;
                voice->state = 1;
                continue;
            }
            releaseVoice(voice);
            voice->eventId = -1;
        }
        break;
    default: break;
    }
}

bool ElectricPianoModel::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent decoded = LibraryEvent::decode(event);
    const MidiEventRecord& record = decoded.record;
    // The library's kinds with a positive offset wait in the timed ring for their sample; the
    // MIDI kinds act at once.
    const int offset = decoded.dueOffset();
    switch (decoded.kind) {
    case LibraryEvent::NoteOn: return startNote(record);
    case LibraryEvent::NoteOff:
        if (decoded.isLibraryNoteOff() && offset > 0)
            queueMidiEvent(offset, event, 16);
        else
            noteOff(record.data1);
        return true;
    case LibraryEvent::PitchBend: {
        if (offset > 0) {
            queueMidiEvent(offset, event, 16);
            return true;
        }
        const float u = record.bendAmount();
        const float range = static_cast<float>(u > 0.0f ? record.data1 : record.data2);
        const float bend = std::exp((range * u + record.fine) * 0.057762265f);
        // A damaged record (a bend amount or offset that is not a number) leaves the pitch.
        if (std::isfinite(bend) && bend > 0.0f)
            settings.pitchBend = bend;
        return true;
    }
    case LibraryEvent::Controller:
        if (offset >= 1) {
            queueMidiEvent(record.data1 == 123 ? offset - 1 : offset, event, 8);
            return true;
        }
        controller(record.data1, record.data2);
        return true;
    default: return false;
    }
}

bool ElectricPianoModel::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    ElectricPianoVoice& state = *voiceState<ElectricPianoVoice>(voice);
    const ElectricPianoNoise noise{noiseLanes[0][laneIndex], noiseLanes[1][laneIndex]};
    const bool alive = state.render(settings, values, noise, left, right, frames);
    voice->lastOutputLeft = state.lastLeft;
    voice->lastOutputRight = state.lastRight;
    voice->level = voice->priority + state.a;
    voice->gain = voice->state < kSustainState ? state.a * 0.5f : state.a;
    laneIndex = (laneIndex + 1) % kNoiseLanes;
    if (!alive && voice->cost != 0)
        notifyCost(kVoiceCostReturned, voice->cost);
    return alive;
}

void ElectricPianoModel::renderSlice(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (numPendingRecords > 0)
        updateVoices();
    if (polyphonyChanged) {
        numPendingRecords = 0;
        releaseAllVoices();
        setMaxVoices(polyphony);
        if (observer != nullptr)
            observer->notify(this, kEpVoicesReset, -1, nullptr, 0, 0.0f);
        polyphonyChanged = false;
    }
    int noisy = 0;
    for (Q6Voice* voice = voices; voice != nullptr && noisy < kNoiseLanes; voice = voice->nextInUser)
        if (voiceState<ElectricPianoVoice>(voice)->hasNoise())
            ++noisy;
    for (int lane = 0; lane < noisy; ++lane) {
        fastRandomFillBipolar(noiseLanes[0][lane], frames);
        fastRandomFillBipolar(noiseLanes[1][lane], frames);
    }
    laneIndex = 0;
    renderVoices(outputs, frames, status, offset, [this](Q6Voice* voice, float* left, float* right, int count) {
        return renderVoice(voice, left, right, count);
    });
    const bool writable = outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr;
    if (!writable)
        return;
    float* left = outputs[0] + offset;
    float* right = outputs[1] + offset;
    addDeclick(left, right, frames, declickDecay);
    if (voices != nullptr && status != nullptr)
        *status &= ~kEpCallerBits;
    // The smoothed level snaps to its target at the sample it comes within 1e-5, not at the end
    // of a call: the output then does not depend on how the host splits its blocks.
    int i = 0;
    for (; i < frames && masterSmoothed != masterLevel; ++i) {
        masterSmoothed += (masterLevel - masterSmoothed) * masterCoefficient;
        if (std::fabs(masterLevel - masterSmoothed) < 0.00001f)
            masterSmoothed = masterLevel;
        left[i] *= masterSmoothed;
        right[i] *= masterSmoothed;
    }
    for (; i < frames; ++i) {
        left[i] *= masterLevel;
        right[i] *= masterLevel;
    }
    // The library hands instruments the same buffers for input and output: in place.
    tremolo->process(outputs, outputs, frames, status, offset);
}

void ElectricPianoModel::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    // The noise lanes hold kLaneFrames frames: longer calls are rendered in slices.
    for (int done = 0; done < frames;) {
        const int n = std::min(kLaneFrames, frames - done);
        renderSlice(outputs, n, status, offset + done);
        done += n;
    }
}

} // namespace Vantor::Q6Z::EPiano
