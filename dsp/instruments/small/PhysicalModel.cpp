#include "dsp/instruments/small/PhysicalModel.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/content/ContentCache.h"
#include "dsp/parts/content/Sample.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::Small {

namespace {

const xrParameterTypePercent kPhysicalPercent("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterEntry kPhysicalModelRows[] = {
    {"Formant", "Formant", &kPhysicalPercent, "e.g. Body size", 0, 0, 0.5f, 0},
    {"Damping", "Damping", &kPhysicalPercent, "e.g. String thickness", 1, 0, 0.95f, 0},
    {"Inharmonic", "Inharmonic", &kPhysicalPercent, "Harmonic stretch amount", 2, 0, 0.0f, 0},
    // The excitation path (property 3): a text value without a type, not a control, so documents
    // keep it as text. It shows its id as its name: every listed row of the library has a name
    // that the documents and descriptions read.
    {"Content", "Content", nullptr, nullptr, 3, fourCharCode("text"), 0.0f, 0},
};

constexpr float kPhysicalHeld = 0.99999f;
constexpr float kPhysicalReleased = 0.999f;
constexpr float kPhysicalStopped = 0.99f;
constexpr float kPhysicalSilence = 1e-6f;
constexpr float kPhysicalPi = 3.1415927f;
// The excitation's DC blocker, a one-pole high-pass before the loop, at 10 Hz or at this share of
// the note's frequency where that is higher. The loop passes DC without loss (its low-pass and
// allpass have a gain of 1 there), so whatever DC the excitation brings in (a sample's offset,
// the random gain on it) would add up in the string once a period for as long as the
// excitation plays: an excitation sample holding 0.5 played a note at +39 dBFS at C4 and
// +57 dBFS at C7. Blocked, what enters sums to nothing once the excitation ends; while it plays,
// the loop holds the blocker's decaying response to a step of DC summed once a period, which
// is at most 25 / 2 pi (about 4) times the step with the corner at 1/25 of the note (a 10 Hz
// corner alone left 34 times the step in a C7, +23 dBFS, and 250 times in a G9). At C4 and below
// the corner is the 10 Hz it always was; the loop's tuning is untouched.
constexpr float kPhysicalDcHz = 10.0f;
constexpr float kPhysicalDcShare = 1.0f / 25.0f;
constexpr float kPhysicalAllpassLimit = 0.999f;
constexpr float kPhysicalBufferSeconds = 0.05f;
constexpr int32_t kPhysicalBuffersWanted = 8;

} // namespace

std::size_t PhysicalModel::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

PhysicalModel::PhysicalModel(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    setParameterTable(kPhysicalModelRows, 3, 4);
    attach(getOwningPatch(parent_));
    if (stream_ != nullptr && stream_->sampleRate > 0.0f)
        inverseRate = 1.0f / stream_->sampleRate;
    for (int i = 0; i < 3; ++i)
        setParameter(i, getParameter(i));
}

PhysicalModel::~PhysicalModel() {
    // Voices give their buffers and excitation references back while this object is whole.
    releaseAllVoices();
    releaseHandedOver(incoming.exchange(0));
    if (playing != nullptr)
        playing->release();
    if (loaded != nullptr)
        loaded->release();
}

bool PhysicalModel::setProperty(uint64_t id, const void* data, int64_t size) {
    if (id != kContentProperty)
        return xrDSP::setProperty(id, data, size);
    const char* path = static_cast<const char*>(data);
    if (path != nullptr && size > 0 && std::memchr(path, 0, static_cast<size_t>(size)) == nullptr)
        return false; // not a terminated text
    SampleMap* map = nullptr;
    if (path != nullptr && path[0] != '\0') {
        Q6Patch* owningPatch = getOwningPatch(parent);
        content* cache = owningPatch != nullptr ? owningPatch->getContentCache() : nullptr;
        Q6ContentItem* item = cache != nullptr ? cache->load(path, true, false) : nullptr;
        map = dynamic_cast<SampleMap*>(item);
        if (map == nullptr) {
            // Not loadable, or raw data that cannot excite a string: the old excitation stays.
            if (item != nullptr)
                item->release();
            return false;
        }
        map->addReference(); // the audio side's own reference
    }
    // An empty path removes the excitation (handed over as the removal marker).
    const std::uintptr_t handed = map != nullptr ? reinterpret_cast<std::uintptr_t>(map) : kRemoveExcitation;
    releaseHandedOver(incoming.exchange(handed, std::memory_order_acq_rel));
    if (loaded != nullptr)
        loaded->release();
    loaded = map;
    return true;
}

const void* PhysicalModel::getProperty(uint64_t id, int64_t& size) {
    if (id == kContentProperty && loaded != nullptr && loaded->getPath() != nullptr) {
        size = static_cast<int64_t>(std::strlen(loaded->getPath())) + 1;
        return loaded->getPath();
    }
    size = 0;
    return nullptr;
}

void PhysicalModel::releaseHandedOver(std::uintptr_t handed) noexcept {
    if (handed > kRemoveExcitation)
        reinterpret_cast<SampleMap*>(handed)->release();
}

void PhysicalModel::adoptExcitation() noexcept {
    if (incoming.load(std::memory_order_relaxed) == 0)
        return;
    const std::uintptr_t handed = incoming.exchange(0, std::memory_order_acq_rel);
    if (handed == 0)
        return;
    if (playing != nullptr)
        playing->release(); // voices still playing it hold references of their own
    playing = handed == kRemoveExcitation ? nullptr : reinterpret_cast<SampleMap*>(handed);
}

void PhysicalModel::idle() {
    bufferPool.refill();
    xrDSP::idle();
}

bool PhysicalModel::prepare(xrStreamInfo* stream_) {
    releaseAllVoices();
    xrDSP::prepare(stream_);
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    bufferPool.setup(static_cast<int32_t>(rate * kPhysicalBufferSeconds), kPhysicalBuffersWanted);
    inverseRate = 1.0f / rate;
    for (int i = 0; i < 3; ++i)
        setParameter(i, values[i]);
    return true;
}

void PhysicalModel::setParameter(int64_t index, float v) noexcept {
    if (!storeParameter(index, v))
        return;
    switch (index) {
    case 0: formant = 48.0f * v - 24.0f; break;
    case 1: damping = 0.9f * v + 0.1f; break;
    case 2: inharmonicity = 0.5f * v; break;
    default: break;
    }
    ++changeCounter;
}

void PhysicalModel::dropVoiceResources(Q6Voice* voice) noexcept {
    Voice* v = voiceState<Voice>(voice);
    freeVoiceBuffer(voice);
    if (v->source != nullptr) {
        v->source->release();
        v->source = nullptr;
    }
    v->excitation.item = nullptr;
}

void PhysicalModel::freeVoiceBuffer(Q6Voice* voice) noexcept {
    Voice* v = voiceState<Voice>(voice);
    if (v->delay != nullptr) {
        bufferPool.release(v->delay);
        v->delay = nullptr;
    }
}

void PhysicalModel::freeVoice(Q6Voice* voice) noexcept {
    dropVoiceResources(voice);
    Q6VoiceUser::freeVoice(voice);
}

void PhysicalModel::removeVoice(Q6Voice* voice, float* declick) noexcept {
    if (holds(voice))
        dropVoiceResources(voice);
    Q6VoiceUser::removeVoice(voice, declick);
}

void PhysicalModel::releaseVoice(Q6Voice* voice) noexcept {
    Voice* v = voiceState<Voice>(voice);
    v->amplitudeFactor = kPhysicalStopped;
    v->note = 0;
}

void PhysicalModel::stopVoice(Q6Voice* voice, float*) noexcept {
    releaseVoice(voice);
}

void PhysicalModel::startNote(const MidiEventRecord& record) noexcept {
    if (playing == nullptr)
        return;
    SampleZone* zone = playing->findZone(record.data1, record.data2);
    if (zone == nullptr || zone->sample == nullptr)
        return;
    if (!poolFits<Voice>(*this) || !voiceStartGranted(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    Voice* v = startState<Voice>(voice);
    voice->note = record.data1;
    v->note = record.data1;
    v->seen = changeCounter == 0 ? 1 : 0;
    playing->addReference();
    v->source = playing;
    // The excitation keeps its own pitch (the zone's tune and the formant), whatever the note.
    v->excitation.start(zone->sample, zone->tune + formant, inverseRate);
    v->frequency = std::exp((static_cast<float>(record.data1) - 69.0f) * 0.0577622f) * 440.0f * inverseRate;
    const float velocity = static_cast<float>(record.data2);
    v->amplitude = (velocity * velocity + 127.0f) * zone->gain * 0.00002f;
    v->amplitudeFactor = kPhysicalHeld;
    v->dcInput = 0.0f;
    v->dcOutput = 0.0f;
    v->dcPole = std::exp(-2.0f * kPhysicalPi * std::max(kPhysicalDcHz * inverseRate, kPhysicalDcShare * v->frequency));
}

void PhysicalModel::releaseNotes(int note, float factor) noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        Voice* v = voiceState<Voice>(voice);
        if (v->note != note)
            continue;
        v->amplitudeFactor = factor;
        v->note = 0;
        voice->note = 0;
    }
}

bool PhysicalModel::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    adoptExcitation();
    const LibraryEvent e = LibraryEvent::decode(event);
    // Controllers are not this instrument's, but all notes off and all sound off still end every
    // voice (so that a panic does not leave strings ringing); those two count as handled.
    if (e.kind == LibraryEvent::Controller && !e.endsAllNotes())
        return false;
    if (e.isTimed() && timeline.defer(event))
        return true;
    switch (e.kind) {
    case LibraryEvent::NoteOn: startNote(e.record); return true;
    case LibraryEvent::NoteOff: releaseNotes(e.note(), e.hardStop ? kPhysicalStopped : kPhysicalReleased); return true;
    case LibraryEvent::Controller:
        // All notes off lets every string ring out as a release does; all sound off stops them.
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
            voiceState<Voice>(voice)->amplitudeFactor =
                e.isController(LibraryEvent::kAllSoundOff) ? kPhysicalStopped : kPhysicalReleased;
            voiceState<Voice>(voice)->note = 0;
            voice->note = 0;
        }
        return true;
    default: return false;
    }
}

void PhysicalModel::tune(Voice& v) const noexcept {
    const float period = 1.0f / v.frequency;
    const float k = damping;
    v.lowpassCoefficient = k;
    // The low-pass delays low frequencies by 1/k − 1 samples: the line is that much shorter.
    const float loopPeriod = period - (1.0f / k - 1.0f);
    const int32_t L = v.delay->length;
    const auto D = std::max(1, static_cast<int32_t>(loopPeriod - 0.5f - std::floor(inharmonicity * period)));
    v.integerDelay = D;
    // A period longer than the line is taken modulo its length.
    int32_t read = (v.writePosition - D) % L;
    if (read < 0)
        read += L;
    v.readPosition = read;
    const float delta = loopPeriod - static_cast<float>(D);
    const float w = kPhysicalPi * v.frequency;
    const float t = std::tan((delta - 1.0f) * w);
    const float denominator = std::cos(2.0f * w) * t + std::sin(2.0f * w);
    // Near the top of "Inharmonic" (about half the period in the allpass) the tuned coefficient
    // passes -1 and the allpass's pole leaves the unit circle: the loop would grow without bound.
    // The coefficient is kept just inside, which still disperses the partials strongly.
    const float coefficient = denominator != 0.0f ? -t / denominator : 0.0f;
    v.allpassCoefficient =
        std::isfinite(coefficient) ? std::clamp(coefficient, -kPhysicalAllpassLimit, kPhysicalAllpassLimit) : 0.0f;
}

bool PhysicalModel::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    if (v.delay == nullptr) {
        v.delay = bufferPool.acquire();
        if (v.delay == nullptr || v.delay->length <= 0) {
            if (v.delay != nullptr)
                freeVoiceBuffer(voice);
            return true; // waits silently for a buffer
        }
    }
    if (v.seen != changeCounter) {
        v.seen = changeCounter;
        tune(v);
    }
    float* line = v.delay->data.get();
    const int32_t L = v.delay->length;
    for (int i = 0; i < frames; ++i) {
        float eL = 0.0f, eR = 0.0f;
        v.excitation.renderFrame(&eL, &eR);
        // Up to one further eL of random gain: a rough, breathy excitation. The random value 0..1
        // comes from the library's own generator, not the C library's, whose state is guarded by
        // a lock the audio thread must not take.
        const float excited = (fastRandomUnipolar() * eL + eL) + eL;
        // The excitation's DC is blocked before it enters the loop (kPhysicalDcShare says why).
        const float blocked = excited - v.dcInput + v.dcPole * v.dcOutput;
        v.dcInput = excited;
        v.dcOutput = blocked;
        float x = v.feedback * line[v.readPosition] + blocked;
        if (++v.readPosition >= L) {
            v.readPosition = 0;
            v.feedback = 1.0f; // the line's old contents count only from the first wrap on
        }
        const float a = (x - v.allpassOutput) * v.allpassCoefficient + v.allpassInput;
        v.allpassOutput = a;
        v.allpassInput = x;
        const float s = (a - v.lowpassState) * v.lowpassCoefficient + v.lowpassState;
        v.lowpassState = s;
        line[v.writePosition] = s;
        if (++v.writePosition >= L)
            v.writePosition = 0;
        const float y = (eR * v.amplitude + s) * v.amplitude;
        v.amplitude *= v.amplitudeFactor;
        left[i] += y;
        right[i] += y;
    }
    if (v.note != 0) {
        voice->level = voice->priority + 1.0f + v.amplitude;
        return true;
    }
    voice->level = voice->priority + v.amplitude;
    return v.amplitude > kPhysicalSilence;
}

void PhysicalModel::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    adoptExcitation();
    timeline.run(
        frames,
        [&](int at, int count) {
            renderVoices(outputs, count, status, offset + at, [this](Q6Voice* voice, float* left, float* right, int n) {
                return renderVoice(voice, left, right, n);
            });
        },
        [this](const void* event) { processEvent(event); });
}

} // namespace Vantor::Q6Z::Small
