#pragma once
// Vantor::Q6Z::OBSynth::OBSynthVoiceBatch: gathers the OBSynth voices of a render piece eight (or
// four) at a time so they render side by side (OBSynthVoice::renderLanes). A voice's render hands
// it over (add): the voice works out its block's envelopes, noise and LFO into its rows at once
// (so the shared generator is drawn in the order the voices are visited), and the batch renders
// the voices when the last of a batch arrives, the rest at finish. The voices add into the buffers in
// the order they were handed over, so every sample is the sum a voice-by-voice render gives.
// As a voice's last output is known only once its batch has rendered, finish sets each unison
// group's last output again (the sum of its voices', in their order) as the group's own
// render would have.
//
// Threading: owned by the synth and used on its audio thread only; allocate runs in prepare
// (and construction), while nothing renders.

#include "dsp/instruments/obsynth/OBSynthVoice.h"

#include <vector>

namespace Vantor::Q6Z::OBSynth {

class OBSynthVoiceBatch {
public:
    static constexpr int kMaxVoices = 64;

    // Room for pieces of up to `frames` voice samples.
    void allocate(int frames);
    // Voices rendered together: 8 (in the wide kernel where the processor has it and
    // `wideKernel` allows it, else as four and the rest), 4, or 1 (each voice alone); tests
    // compare them.
    void setWidth(int lanes, bool wideKernel = true) noexcept {
        width = lanes <= 1 ? 1 : (lanes <= 4 ? 4 : 8);
        wide = wideKernel;
    }
    int getWidth() const noexcept { return width; }

    // A piece starts; `group`, when set, is the unison group whose render hands over the next voices.
    void begin() noexcept;
    void setGroup(Q6KrxSynthVoiceBase* group) noexcept { currentGroup = group; }
    // Prepares `voice` for the piece and renders it now or with the next ones; answers whether
    // the voice still sounds after the piece.
    bool add(OBSynthVoice& voice, float* left, float* right, int frames) noexcept;
    // Renders the voices still waiting and sets the groups' last outputs.
    void finish() noexcept;

private:
    void flush() noexcept;

    std::vector<float> storage;
    OBSynthLaneInputs inputs;
    int capacity = 0;
    int width = 8;
    bool wide = true;
    OBSynthVoice* waiting[OBSynthLaneInputs::kMaxLanes] = {};
    int pending = 0;
    float* left = nullptr;
    float* right = nullptr;
    int frames = 0;
    struct Entry {
        OBSynthVoice* voice;
        Q6KrxSynthVoiceBase* group;
    };
    Entry entries[kMaxVoices] = {};
    int entryCount = 0;
    Q6KrxSynthVoiceBase* currentGroup = nullptr;
};

} // namespace Vantor::Q6Z::OBSynth
