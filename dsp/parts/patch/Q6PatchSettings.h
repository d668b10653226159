#pragma once
// Vantor::Q6Z::Q6PatchSettings: the play settings block a patch hands to every part (property
// 'Q6ps', size 116); a part may keep the pointer and read the block live.
//
// Threading: written by the thread that sets the patch's parameters (usually the audio thread);
// parts read it while rendering on the same thread.

#include <cstdint>

namespace Vantor::Q6Z {

struct Q6PatchSettings {
    float smartKnob[6] = {0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
    int32_t smartKnobChanges = 0;
    int32_t currentKeyswitch = -1;
    float partSendsGain = 1.0f;
    float partOutputsGain = 1.0f;
    bool partFlag = false;
    float levelGain = 1.0f;
    float masterGain = 1.0f;
    float glideTime = 1.0f; // the scale "GlideTime" gives at its default, until it is applied
    int32_t monoMode = 0;
    int32_t glideMode = 0;
    int32_t lfo1SourceA = 0;
    int32_t lfo1SourceB = 0;
    int32_t lfo1Destination = 0;
    int32_t lfo1AmpSource = 0;
    int32_t lfo2SourceA = 0;
    int32_t lfo2SourceB = 0;
    int32_t lfo2Destination = 0;
    int32_t lfo2AmpSource = 0;
    float lfo1Mix = 0.0f;
    float lfo1Depth = 0.0f;
    float lfo2Mix = 0.0f;
    float lfo2Depth = 0.0f;
    float panOffset = 0.0f;
};

static_assert(sizeof(Q6PatchSettings) == 116, "parts read the settings block by this layout");

} // namespace Vantor::Q6Z
