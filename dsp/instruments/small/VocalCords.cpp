#include "dsp/instruments/small/VocalCords.h"

#include "dsp/core/base/BandLimitedImpulseTables.h"
#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/core/base/Q6ParameterTypeExp.h"
#include "dsp/core/base/Q6ParameterTypeInt.h"
#include "dsp/core/base/Q6Random.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <cmath>

namespace Vantor::Q6Z::Small {

namespace {

constexpr float kVocalSemitone = 0.057762265f; // ln 2 / 12
constexpr float kVocalPi = 3.14159265f;

const xrParameterTypeString kVocalModeType("Poly|Mono", -1); // -1: the options are counted from the list
const xrParameterTypeInt kVocalOctaveType("%+d", nullptr, -2, 4, true, 1);
const xrParameterTypeExp kVocalRateType("Hz", nullptr, 2.75f, 11.0f);
const xrParameterTypePercent kVocalPercentType("%.0f", "%", 0, 0, true, 0.0f, 100.0f);
const xrParameterTypeBiPercent kVocalBiPercentType("%+.0f", "%", 0, 0, true, -100.0f, 100.0f);
const xrParameterEntry kVocalCordsRows[] = {
    {"Mono", "Mode", &kVocalModeType, nullptr, 0, 0, 0.0f, 0},
    {"Octave", "Octave", &kVocalOctaveType, nullptr, 1, 0, 0.5f, 0},
    {"Scoop", "Pitch Scoop", &kVocalPercentType, nullptr, 2, 0, 0.5f, 0},
    {"Jitter", "Pitch Jitter", &kVocalPercentType, nullptr, 3, 0, 0.5f, 0},
    {"VibRate", "Vib Rate", &kVocalRateType, nullptr, 4, 0, 0.5f, 0},
    {"VibDepth", "Vib Depth", &kVocalPercentType, nullptr, 5, 0, 0.2f, 0},
    {"VibAT", "AT>Vib", &kVocalPercentType, nullptr, 6, 0, 0.4f, 0},
    {"Bright", "Bright", &kVocalPercentType, nullptr, 7, 0, 0.5f, 0},
    {"KeyBright", "Key>Bright", &kVocalBiPercentType, nullptr, 8, 0, 0.5f, 0},
    {"VelBright", "Vel>Bright", &kVocalPercentType, nullptr, 9, 0, 1.0f, 0},
    {"VelLevel", "Vel>Level", &kVocalPercentType, nullptr, 10, 0, 0.25f, 0},
    {"Breath", "Breath", &kVocalPercentType, nullptr, 11, 0, 0.5f, 0},
    {"Buzz", "Buzz", &kVocalPercentType, nullptr, 12, 0, 0.5f, 0},
    {"Nose", "Nose", &kVocalBiPercentType, nullptr, 13, 0, 0.5f, 0},
    {"Body", "Body", &kVocalBiPercentType, nullptr, 14, 0, 0.5f, 0},
};
constexpr int kVocalCordsRowCount = 15;

// One-pole coefficient for a frequency given as a fraction of the sample rate.
float vocalCoefficient(float x) noexcept {
    return x * (6.2831853f + 17.7f * (x * x - x));
}

} // namespace

std::size_t VocalCords::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

VocalCords::VocalCords(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    setParameterTable(kVocalCordsRows, kVocalCordsRowCount, kVocalCordsRowCount);
    attach(getOwningPatch(parent_));
    if (stream_ != nullptr && stream_->sampleRate > 0.0f)
        inverseRate = 1.0f / stream_->sampleRate;
}

VocalCords::~VocalCords() = default;

void VocalCords::setParameter(int64_t index, float v) noexcept {
    if (!storeParameter(index, v))
        return;
    const float rate = 1.0f / inverseRate;
    switch (index) {
    case 0: mono = v > 0.5f; break;
    case 1: octave = kVocalOctaveType.normalisedToIndex(v); break;
    case 2: scoop = std::exp(-0.03f * v); break;
    case 3: jitter = 0.7f * v * v * v; break;
    case 4: vibratoIncrement = kVocalRateType.normalisedToPlain(v) * 6.2831853f * 32.0f * inverseRate; break;
    case 5: vibratoDepth = 0.06f * v * v; break;
    case 6: aftertouchDepth = 0.06f * v * v; break;
    case 7: bright = 2.0f * v; break;
    case 8: keyBright = (v - 1.0f) * 0.1155f; break;
    case 9: velocityBright = 3.0f * v; break;
    case 10: velocityLevel = 1.3f * v - 0.3f; break;
    // The noise gains are kept as plain factors of a 0..1 random value rather than of a
    // 0..2^31 integer (the same product). The random values come from the library's own
    // generator, not the C library's, whose state is guarded by a lock the audio thread must
    // not take.
    case 11: breath = 0.06f * v * v + 0.000001f; break;
    case 12: buzz = 0.12f * v * v + 0.000001f; break;
    case 13: nose = 0.7f * v - 0.5f; break;
    case 14: bodyCoefficient = vocalCoefficient(std::exp(6.4f - 2.2f * v) / rate); break;
    default: break;
    }
    ++changeCounter;
}

bool VocalCords::prepare(xrStreamInfo* stream_) {
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    releaseAllVoices();
    heldStack.clear();
    aftertouch = 0.0f;
    pitchBend = 1.0f;
    sustain.reset();
    if (stream != nullptr && stream->sampleRate > 0.0f)
        inverseRate = 1.0f / stream->sampleRate;
    noiseCoefficient = vocalCoefficient(2800.0f * inverseRate);
    for (int64_t i = 0; i < entryCount; ++i)
        setParameter(i, values[i]);
    return true;
}

void VocalCords::retune(Q6Voice* voice, int note, int velocity) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    voice->note = note;
    v.pitch = static_cast<float>(note + 12 * octave - 60);
    const float g = static_cast<float>(velocity) / 127.0f;
    v.velocity2 = g * g;
    v.targetFrequency = std::exp(v.pitch * kVocalSemitone) * 261.62558f * inverseRate;
    const float l = velocityLevel;
    v.targetAmplitude = (l * 0.2f + 0.3f) * ((v.velocity2 - 1.0f) * l + 1.0f);
    voice->state = 4;
    v.seen = changeCounter - 1;
}

void VocalCords::startVoice(const MidiEventRecord& record, bool fast) noexcept {
    if (!poolFits<Voice>(*this) || !voiceStartGranted(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    Voice* v = startState<Voice>(voice); // rings, filters and amplitude start at 0
    retune(voice, record.data1, record.data2);
    v->currentFrequency = scoop * scoop * v->targetFrequency;
    v->vibratoPhase = fastRandomUnipolar() * 6.0f - 3.0f;
    v->noiseCoefficient = noiseCoefficient;
    v->noseCoefficient = 12000.0f * inverseRate;
    v->amplitudeCoefficient = (fast ? 2000.0f : 100.0f) * inverseRate;
    v->tickCountdown = 1;
}

void VocalCords::fadeOut(Q6Voice* voice, float coefficient) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    voice->state = 1;
    v.targetFrequency *= scoop;
    if (coefficient > 0.0f)
        v.amplitudeCoefficient = coefficient;
    v.targetAmplitude = 0.0f;
}

void VocalCords::noteOff(int note, bool hard) noexcept {
    const MidiEventRecord* next = heldStack.remove(note);
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->note != note)
            continue;
        if (hard)
            fadeOut(voice, 0.01f);
        else if (sustain.isDown())
            voice->state = 2;
        else if (mono && next != nullptr)
            retune(voice, next->data1, next->data2);
        else
            fadeOut(voice, 0.0f);
    }
}

void VocalCords::controller(int number, int value) noexcept {
    switch (number) {
    case SustainPedal::kController:
        sustain.take(value, [this] {
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                if (voice->state == 2)
                    fadeOut(voice, 0.01f);
        });
        break;
    case 120:
    case 123:
        for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
            fadeOut(voice, 0.01f);
        heldStack.clear();
        break;
    case 121:
        aftertouch = 0.0f;
        controller(64, 0);
        ++changeCounter;
        break;
    default: break;
    }
}

bool VocalCords::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isTimed() && timeline.defer(event))
        return true;
    const MidiEventRecord& record = e.record;
    switch (e.kind) {
    case LibraryEvent::NoteOn:
        if (mono) {
            heldStack.push(record);
            if (voices != nullptr) {
                retune(voices, record.data1, record.data2);
                return true;
            }
        }
        startVoice(record, heldStack.size() == 1);
        return true;
    case LibraryEvent::PitchBend: pitchBend = std::exp(e.bendSemitones() * kVocalSemitone); return true;
    case LibraryEvent::NoteOff: noteOff(record.data1, e.hardStop); return true;
    case LibraryEvent::Controller: controller(e.controller(), e.value()); return true;
    case LibraryEvent::ChannelPressure:
        aftertouch = static_cast<float>(e.pressure()) / 127.0f;
        ++changeCounter;
        return true;
    default: return false;
    }
}

void VocalCords::takeSettings(Voice& v) const noexcept {
    v.seen = changeCounter;
    v.jitter = jitter;
    v.vibratoIncrement = vibratoIncrement;
    v.vibratoDepth = vibratoDepth + (aftertouchDepth - vibratoDepth) * aftertouch;
    v.bodyCoefficient = bodyCoefficient;
    v.nose = nose;
    v.breath = breath;
    v.buzz = buzz;
    const float e = std::exp(bright + keyBright * v.pitch + velocityBright * (v.velocity2 - 1.0f));
    const float x = std::fmax(e, 0.5f) * v.targetFrequency;
    v.brightTarget = x < 0.5f ? vocalCoefficient(x) : 0.929f;
    if (v.brightCoefficient == 0.0f)
        v.brightCoefficient = v.brightTarget;
}

bool VocalCords::renderVoice(Q6Voice* voice, float* left, float* right, int frames) noexcept {
    Voice& v = *voiceState<Voice>(voice);
    if (v.seen != changeCounter)
        takeSettings(v);
    const float f = v.targetFrequency * pitchBend;
    for (int i = 0; i < frames; ++i) {
        if (--v.tickCountdown <= 0) {
            v.tickCountdown = 32;
            const float jitterTerm = (fastRandomUnipolar() - 0.5f) * v.jitter * f;
            v.vibratoPhase += v.vibratoIncrement;
            if (v.vibratoPhase > kVocalPi)
                v.vibratoPhase -= 2.0f * kVocalPi;
            const float phi = v.vibratoPhase;
            const float vibratoTerm = (phi - 0.101324f * phi * phi * phi) * v.vibratoDepth * f;
            const float goal = vibratoTerm + jitterTerm + f;
            const float c = v.vibratoIncrement;
            v.glide += c * (goal - v.currentFrequency - 0.7f * v.glide);
            v.currentFrequency += c * v.glide;
            v.brightCoefficient += (v.brightTarget - v.brightCoefficient) * c;
        }
        // The pulse path runs at most at half the sample rate: above it the leaky integrator's
        // factor 1 - current would fall below 0.5 and, past 2, grow without bound (reachable
        // with high notes, octave +2 and wide bends).
        const float current = std::fmin(v.currentFrequency, 0.5f);
        v.periodCountdown -= current;
        if (v.periodCountdown < 0.0f) {
            // The impulse lies this fraction of a sample before the sample's end, in (0, 1]; a
            // voice's first impulse lands exactly on 1, which the shared table reads without
            // passing its end.
            const float t = current > 0.0f ? -v.periodCountdown / current : 1.0f;
            addBandLimitedImpulse(v.ring, v.ringIndex, t, 1.0f);
            v.periodCountdown += 1.0f;
        }
        const float y0 = v.ring[v.ringIndex];
        v.ring[v.ringIndex] = 0.0f;
        v.ringIndex = (v.ringIndex + 1) & 15;
        v.integrator = v.integrator * (1.0f - current) + (y0 - current);
        v.bright += (v.integrator - v.bright) * v.brightCoefficient;
        const float gain = v.periodCountdown < 0.25f ? v.breath + v.buzz : v.breath;
        const float w = fastRandomUnipolar() * gain;
        v.noise += (w - v.noise - v.bright) * v.noiseCoefficient;
        const float h = w - v.noise;
        const float k = v.noseCoefficient;
        v.noseS1 += k * v.noseS2;
        v.noseS2 += k * (v.nosePrevious + v.bright - v.noseS1 - v.noseS2);
        v.nosePrevious = v.bright;
        const float out = v.noseS2 * v.nose - v.body + h;
        v.body += v.bodyCoefficient * out;
        const float y = out * v.amplitude;
        v.amplitude += (v.targetAmplitude - v.amplitude) * v.amplitudeCoefficient;
        left[i] += y;
        right[i] += y;
    }
    voice->level = static_cast<float>(voice->state) + voice->priority + v.amplitude;
    return v.amplitude + v.targetAmplitude > 1e-6f;
}

void VocalCords::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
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
