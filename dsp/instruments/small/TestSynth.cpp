#include "dsp/instruments/small/TestSynth.h"

#include "dsp/core/base/Q6ParameterType.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/voice/VoiceUserFrame.h"

#include <cmath>

namespace Vantor::Q6Z::Small {

namespace {

const xrParameterTypedB kTestSynthLevelType("%+.1f", "dB", 0, 0, true, -100.0f, 12.0f, "-Inf");
const xrParameterEntry kTestSynthRows[] = {
    {"Level", "Level", &kTestSynthLevelType, nullptr, 0, 0, 0.5f, 0},
};

constexpr float kTestSynthReleaseFactor = 0.99f;
constexpr float kTestSynthSilence = 1e-6f;

} // namespace

std::size_t TestSynth::voiceBytes() noexcept {
    return Q6Voice::kHeaderSize + sizeof(Voice);
}

TestSynth::TestSynth(xrDSP_Parent* parent_, xrStreamInfo* stream_) : xrDSP(parent_, stream_) {
    setParameterTable(kTestSynthRows, 1, 1);
    attach(getOwningPatch(parent_));
    // The level stays 0 until prepare or the "Level" row applies it.
}

TestSynth::~TestSynth() = default;

const void* TestSynth::getProperty(uint64_t id, int64_t& size) {
    if (id == static_cast<uint64_t>(fourCharCode("nRen"))) {
        size = 4;
        return &renderCount;
    }
    size = 0;
    return nullptr;
}

void TestSynth::setParameter(int64_t index, float value) noexcept {
    if (!storeParameter(index, value))
        return;
    if (index == 0)
        level = 4.0f * value * value;
}

bool TestSynth::prepare(xrStreamInfo* stream_) {
    releaseAllVoices();
    if (stream_ != nullptr)
        xrDSP::prepare(stream_);
    for (int64_t i = 0; i < entryCount; ++i)
        setParameter(i, values[i]);
    return true;
}

void TestSynth::releaseVoice(Q6Voice* voice) noexcept {
    voice->state = 0;
    voiceState<Voice>(voice)->decay = kTestSynthReleaseFactor;
}

void TestSynth::stopVoice(Q6Voice* voice, float*) noexcept {
    voice->state = 0;
    voiceState<Voice>(voice)->decay = kTestSynthReleaseFactor;
}

void TestSynth::startNote(const MidiEventRecord& record) noexcept {
    if (!poolFits<Voice>(*this) || !voiceStartGranted(*this))
        return;
    Q6Voice* voice = allocateVoice(0, nullptr);
    if (voice == nullptr)
        return;
    voice->note = record.data1;
    Voice* v = startState<Voice>(voice);
    const float pitch = static_cast<float>(record.data1) + static_cast<float>(record.transposition) + record.fine;
    const float rate = stream != nullptr && stream->sampleRate > 0.0f ? stream->sampleRate : 44100.0f;
    v->increment = std::exp((pitch - 69.0f) * 0.057762265f) * 880.0f / rate;
    const float velocity = static_cast<float>(record.data2);
    // The velocity is not tested: velocity 0 starts a silent voice that the next block frees.
    v->amplitude = velocity * velocity * 0.0001f * record.gain;
    v->decay = 1.0f;
}

void TestSynth::releaseNote(int note, bool hard) noexcept {
    for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser) {
        if (voice->note != note)
            continue;
        voice->state = hard ? 0 : 1;
        voiceState<Voice>(voice)->decay = kTestSynthReleaseFactor;
    }
}

bool TestSynth::processEvent(const void* event) {
    if (event == nullptr)
        return false;
    const LibraryEvent e = LibraryEvent::decode(event);
    if (e.isTimed() && timeline.defer(event))
        return true;
    switch (e.kind) {
    case LibraryEvent::NoteOn: startNote(e.record); return true;
    case LibraryEvent::NoteOff: releaseNote(e.note(), e.hardStop); return true;
    case LibraryEvent::PitchBend: return true;
    case LibraryEvent::Controller:
        if (e.endsAllNotes())
            for (Q6Voice* voice = voices; voice != nullptr; voice = voice->nextInUser)
                releaseVoice(voice);
        return true;
    default: return false;
    }
}

void TestSynth::process(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    timeline.run(
        frames, [&](int at, int n) { renderSpan(outputs, n, status, offset + at); },
        [this](const void* event) { processEvent(event); });
    ++renderCount;
    if (observer != nullptr)
        observer->notify(this, 8, fourCharCode("nRen"), nullptr, 0, 0.0f);
}

void TestSynth::renderSpan(float** outputs, int frames, uint64_t* status, int offset) noexcept {
    if (voices != nullptr) {
        if (status != nullptr)
            *status &= ~uint64_t{2};
        const int count =
            frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr ? frames : 0;
        Q6Voice* voice = voices;
        Q6Voice* previous = nullptr;
        while (voice != nullptr) {
            Voice* v = voiceState<Voice>(voice);
            float* left = count > 0 ? outputs[0] + offset : nullptr;
            float* right = count > 0 ? outputs[1] + offset : nullptr;
            for (int i = 0; i < count; ++i) {
                v->phase = wrapPhase(v->phase + v->increment);
                const float a = v->amplitude;
                v->amplitude = a * v->decay;
                const float s = (v->phase - v->phase * v->phase * v->phase) * level * a;
                left[i] += s;
                right[i] += s;
            }
            voice->level = static_cast<float>(voice->state) + voice->priority + v->amplitude;
            Q6Voice* next = voice->nextInUser;
            if (v->amplitude <= kTestSynthSilence) {
                if (previous != nullptr)
                    previous->nextInUser = next;
                else
                    voices = next;
                voice->nextInUser = nullptr;
                freeVoice(voice);
            } else {
                previous = voice;
            }
            voice = next;
        }
    }
}

} // namespace Vantor::Q6Z::Small
