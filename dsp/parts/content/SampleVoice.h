#pragma once
// Vantor::Q6Z::SampleVoice: the playback cursor of one sample, embedded in a sample-playing voice
// (sampler, FM sample oscillator, physical-model excitation). start/setPitch/setLooping/stop run
// on the voice's thread; renderFrame advances a fractional position by `increment` frames per
// output frame, crossing frames one at a time (looping or stopping at `end`), and interpolates
// linearly between the two frames around the position. At a pitch that moves more than two
// frames a call, the frames before the last one are passed over at once (to the same output):
// crossing each cost a step per frame, thousands of steps an output frame at the top of a
// map's key and tune range.
//
// The renderer holds two frames: `previous…` is frame `position` and `current…` the frame after
// it (the loop start after the loop's last frame, silence after the last frame of a play-once
// voice); the output lies `fraction` of the way between them, and the fraction then moves on by
// `increment`. After start, `position` is -1 and `fraction` 1, so the first call lands exactly on
// frame 0; with an increment of 1 the calls give frames 0, 1, 2, …, and a play-once voice answers
// false (and silence) on the call after its last frame.
//
// start keeps the renderer inside the data: a loop that would jump back before frame 0 (a loop
// length above the loop end) is clamped to the whole range up to the end, and an end beyond the
// item's frames is brought back to them.
//
// Threading: a voice belongs to one thread (its instrument's audio thread); renderFrame,
// setPitch, setLooping and wrap allocate nothing and never block. start and stop touch the item's
// atomic reference count only when `holdsReference` is set.

#include "dsp/parts/content/Sample.h"

namespace Vantor::Q6Z {

struct SampleVoice {
    // False, with the item stored and no frame loaded, for data that is neither 16-bit integers
    // nor 32-bit floats (or a null item).
    bool start(Sample* sample, float semitones, float rateScale) noexcept;
    void setPitch(float semitones, float rateScale) noexcept;
    void setLooping(bool on) noexcept;
    void stop() noexcept;
    // The end step: with a loop the position goes back by its length (true); without one the
    // voice stops (position, steps and held frames 0; false).
    bool wrap() noexcept;
    // One output frame into *left and *right; false when a play-once voice reached its end in
    // this call (output 0), true otherwise, also on every call after it stopped.
    bool renderFrame(float* left, float* right) noexcept;

    Sample* item = nullptr;
    int position = -1;
    int end = 0;
    int loopLength = 0;
    float fraction = 0.0f;
    float ratio = 0.0f;
    float stepScale = 1.0f;
    float increment = 0.0f;
    float inverseEnd = 1.0f;
    float previousLeft = 0.0f, currentLeft = 0.0f;
    float previousRight = 0.0f, currentRight = 0.0f;
    bool holdsReference = false;

private:
    void loadFrame(int frame, float& left, float& right) const noexcept;
    void skipFrames() noexcept;
    // Loads the frame after `position` (wrapping into the loop) as the current one, or silence.
    void loadFollowingFrame() noexcept;
};

} // namespace Vantor::Q6Z
