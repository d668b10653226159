#pragma once
// Dvk::renderLayerSources: the first half of several notes' blocks (LayerVoiceManager's notes in
// groups), their sources into their mixes, with the sources of one kind rendered side by side
// where they can (DvkVoice::renderGroup: the Quillaven oscillator runs notes' recursions in the
// lanes of a vector). A note whose one source answers a group key (LayerVoice::soleGroupSource)
// joins the notes whose source answers the same key: their mixes are cleared, their pitches
// brought up to date and the sources handed to renderGroup together, where the first of them
// stands in the notes' order. Every other note renders its sources as renderGroupSources does.
//
// A kind answering a group key as a source promises what renderGroup promises (each voice's
// samples those of its own render), that its voices share no state a note's order would matter
// to (no draws from the engine-wide random generator: so the notes may render out of their
// order), and that its render keeps the voice sounding (answers true), as a group render cannot
// end a source.
//
// Threading: audio thread, inside the layer's processing (LayerVoiceManager).

#include <cstdint>

namespace Dvk {

class LayerVoice;

// voices[0 .. count) (count <= DvkVoice::kMaxGroup), each into its mix mixes[k] (two channels of
// at least `frames` samples); the same samples as each note's renderGroupSources.
void renderLayerSources(LayerVoice* const* voices, float* const* const* mixes, int32_t count,
                        int32_t frames) noexcept;

} // namespace Dvk
