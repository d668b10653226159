/*
 * Queues prepared voices and renders them together once a full width is waiting, with a final
 * flush for the rest. allocate comes first; each piece then runs begin, setGroup and add for its
 * voices, and finish. The inputs point into storage, so resizing it without resetting that pointer
 * would leave the rows dangling.
 */
#include "dsp/instruments/obsynth/OBSynthVoiceBatch.h"

#include <algorithm>

namespace Vantor::Q6Z::OBSynth {

void OBSynthVoiceBatch::allocate(int voiceFrames) {
    capacity = std::max(voiceFrames, 1);
    storage.assign(static_cast<std::size_t>(OBSynthLaneInputs::kInputCount) * OBSynthLaneInputs::kMaxLanes *
                       static_cast<std::size_t>(capacity),
                   0.0f);
    inputs.rows = storage.data();
    inputs.length = capacity;
    pending = 0;
    entryCount = 0;
}

void OBSynthVoiceBatch::begin() noexcept {
    pending = 0;
    entryCount = 0;
    currentGroup = nullptr;
}

bool OBSynthVoiceBatch::add(OBSynthVoice& voice, float* toLeft, float* toRight, int voiceFrames) noexcept {
    // Voices of one batch share the piece; a voice of another piece (never within one render
    // call) renders those waiting first.
    if (pending > 0 && (toLeft != left || toRight != right || voiceFrames != frames))
        flush();
    left = toLeft;
    right = toRight;
    // Cut to the row length, so a voice's inputs cannot run into the next lane's row.
    frames = std::min(voiceFrames, capacity);
    const bool sounding = voice.prepareLane(inputs, pending, frames);
    // pending is both the queue index and the lane just filled, so it moves on only after
    // prepareLane.
    waiting[pending++] = &voice;
    if (entryCount < kMaxVoices)
        entries[entryCount++] = {&voice, currentGroup};
    if (pending >= width)
        flush();
    return sounding;
}

void OBSynthVoiceBatch::flush() noexcept {
    if (pending > 0)
        OBSynthVoice::renderLanes(waiting, pending, inputs, left, right, frames, wide);
    pending = 0;
}

void OBSynthVoiceBatch::finish() noexcept {
    flush();
    // A group's voices were handed over one after another: its last output is their sum.
    for (int i = 0; i < entryCount;) {
        Q6KrxSynthVoiceBase* group = entries[i].group;
        float sumLeft = 0.0f, sumRight = 0.0f;
        int j = i;
        // Sums the run of neighbouring entries with the same group; voices without one keep their
        // own last outputs.
        for (; j < entryCount && entries[j].group == group; ++j) {
            sumLeft += entries[j].voice->lastOutputLeft;
            sumRight += entries[j].voice->lastOutputRight;
        }
        if (group != nullptr) {
            group->lastOutputLeft = sumLeft;
            group->lastOutputRight = sumRight;
        }
        i = j;
    }
    entryCount = 0;
    currentGroup = nullptr;
}

} // namespace Vantor::Q6Z::OBSynth
