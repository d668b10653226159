// DrumSynth: starting queued voices, rendering them and the tail voice, the render cache's
// completion, and the ways a voice is stopped.
#include "dsp/instruments/drumsynth/DrumSynth.h"

#include "dsp/instruments/drumsynth/DrumRecordings.h"

#include <cmath>
#include <cstring>

namespace Vantor::Q6Z::DrumSynth {

DrumVoiceContext DrumSynth::voiceContext() noexcept {
    DrumVoiceContext c;
    c.settings = &settings;
    c.recordings = recordings.get();
    c.engineOn = engineOn;
    c.cacheLeft = cacheLeft.get();
    c.cacheRight = cacheRight.get();
    c.cacheSize = cacheSize;
    c.cacheLength = &cacheLength;
    c.samplePeriod = samplePeriod;
    c.finishFactor = finishFactor;
    c.releaseFactor = releaseFactor;
    c.glideCoefficient = glideCoefficient;
    c.oneShot = oneShot;
    return c;
}

void DrumSynth::handleVoiceRecord(VoiceRecord* record) noexcept {
    Q6Voice* voice = record->voice;
    if (voice == nullptr || !holds(voice))
        return;
    DrumSynthVoice* v = drumVoice(voice);
    if (voice->eventId != record->id) {
        // Choked before it started (its id is -1): it ends at its next render without a sound.
        // Any other mismatch is an old record of a voice that has since been taken anew.
        if (voice->eventId == -1) {
            voice->pending = false;
            v->startDelay = 0;
            v->mode = 3;
            v->replayFade = 0.0f;
        }
        return;
    }
    voice->pending = false;
    StartRecord start{};
    std::memcpy(&start, record->data, sizeof start);
    DrumVoiceStart request;
    request.mode = start.mode;
    request.note = start.note;
    request.velocity = start.velocity;
    request.gain = start.gain;
    request.pitch = start.pitch;
    request.offset = start.offset;
    request.velocitySensitivity = velocitySensitivity;
    request.volume = volume;
    const uint8_t sequence = v->sequence;
    v->start(request, voiceContext());
    v->sequence = sequence;
}

void DrumSynth::render(float**, float** outputs, int frames, uint64_t* status, int offset) noexcept {
    const DrumVoiceContext context = voiceContext();
    if (frames >= 3 && tailActive && !tailVoice->render(nullptr, nullptr, frames / 2, context)) {
        tailActive = false;
        if (tailCost != 0)
            notifyCost(kVoiceCostReturned, tailCost);
        tailCost = 0;
    }
    updateVoices();
    if (recordingInProgress &&
        ((voices == nullptr && recordingVoiceInList) || (!tailActive && !recordingVoiceInList))) {
        recordingInProgress = false;
        cacheValid = cacheLength > 0;
    }
    renderVoices(outputs, frames, status, offset, [&](Q6Voice* voice, float* left, float* right, int n) {
        DrumSynthVoice* v = drumVoice(voice);
        const bool goesOn = v->render(left, right, n, context);
        voice->gain = v->level;
        if (!goesOn && voice->cost != 0)
            notifyCost(kVoiceCostReturned, voice->cost);
        return goesOn;
    });
    if (frames > 0 && outputs != nullptr && outputs[0] != nullptr && outputs[1] != nullptr)
        addDeclick(outputs[0] + offset, outputs[1] + offset, frames, std::exp(-4000.0f * samplePeriod));
}

void DrumSynth::stopVoiceForSteal(Q6Voice* voice, float*) noexcept {
    if (voice == nullptr)
        return;
    DrumSynthVoice* v = drumVoice(voice);
    // A recording cut short is dropped, not completed: a cache marked valid with a part of the
    // hit would replay that part for the next identical hit.
    if (v->mode == 0) {
        v->mode = 1;
        abandonRecording();
    }
    v->release(DrumRelease::Choke, releaseFactor);
    voice->eventId = -1;
}

void DrumSynth::stopVoiceImmediately(Q6Voice* voice, float* declickPair) noexcept {
    if (voice == nullptr)
        return;
    DrumSynthVoice* v = drumVoice(voice);
    if (v->mode == 0) {
        v->mode = 1;
        abandonRecording();
    }
    voice->eventId = -1;
    KRXVoiceManagedDSP::stopVoiceImmediately(voice, declickPair);
}

void DrumSynth::freeVoice(Q6Voice* voice) noexcept {
    if (voice != nullptr) {
        int32_t slot = -1;
        std::memcpy(&slot, voice->payload(), sizeof slot);
        if (slot >= 0 && slot < kVoiceSlots)
            slotUsed[slot] = false;
    }
    KRXVoiceManagedDSP::freeVoice(voice);
}

void DrumSynth::removeAllVoices() noexcept {
    while (voices != nullptr)
        stopVoiceImmediately(voices, declick);
    numPendingRecords = 0;
    if (tailActive && tailCost != 0)
        notifyCost(kVoiceCostReturned, tailCost);
    tailActive = false;
    tailCost = 0;
    abandonRecording();
}

} // namespace Vantor::Q6Z::DrumSynth
