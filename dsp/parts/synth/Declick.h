#pragma once
// addDeclickOffsets: fades out the step a voice stopped while sounding leaves behind. Adds the
// offset pair to `frames` frames of the two outputs, multiplying the offsets by `decay` after
// each frame; an offset whose magnitude ends below 1e-6 becomes exactly 0, so the pair rests at
// 0 until the next stop adds to it.
//
// Threading: a pure function of its arguments, for the audio thread.

namespace Vantor::Q6Z {

void addDeclickOffsets(float* offsets, float* left, float* right, int frames, float decay) noexcept;

} // namespace Vantor::Q6Z
