#pragma once
// Vantor::Q6Z::OBSynth wide voice lanes: eight OBSynth voices side by side in 32-byte vectors (the
// lane kernel OBSynthVoiceLanes built for AVX, without fused operations, so every lane gives the
// samples of the four-lane and the lone-voice kernels). The processor is asked once whether it
// has AVX; callers render as four and the rest where it does not (or on other processors).
//
// Threading: obSynthRenderWideLanes runs on the synth's audio thread; the answer of
// obSynthWideLanesAvailable is worked out once as the library loads and only read after.

namespace Vantor::Q6Z::OBSynth {

class OBSynthVoice;
struct OBSynthLaneInputs;

// Whether this processor runs the wide kernel.
bool obSynthWideLanesAvailable() noexcept;
// Renders `count` (5..8) prepared voices as OBSynthVoice::renderLanes does; only where
// obSynthWideLanesAvailable() answers true.
void obSynthRenderWideLanes(OBSynthVoice* const* voices, int count, const OBSynthLaneInputs& inputs, float* left,
                            float* right, int frames) noexcept;

} // namespace Vantor::Q6Z::OBSynth
