#pragma once
// Vantor::Q6Z::EchoLine: the echo engine of the stereo delay and the dynamic delay. One
// interleaved line of 4 s per channel (left cells even, right cells odd), two taps read at
// whole-frame offsets, a high cut then a low cut on each tap, routed as Mono (the mean of the
// inputs recorded once, the longer tap fed back), Stereo (two loops) or Cross (each repeat
// changes side), a width control and a dry/wet mix. Every change of the taps or levels is a
// linear crossfade from the old to the new read positions over 1 / k frames, during which the
// levels glide to their targets; a change that arrives during a crossfade waits for the next.
// The input fades in after every prepare.
//
// The line runs at every wet level, Mix 0 included: it is written, read, filtered and fed back
// whatever the wet level, which only scales what is heard of it. Raising Mix from 0 therefore
// brings in the echoes of what was played a moment before, as it would from any other level.
//
// The line is written from cell 0 onwards and wraps only after its whole length, so what it
// holds lies in a prefix of it (`writtenCells`); only that prefix is zeroed when the line is
// prepared again. The line's memory is taken where it is written (FreshZeroLine): a delay that
// is created and prepared but never processed, as in a layer not yet played, holds no memory for
// its line, and preparing one again touches no page it never wrote.
//
// A steady stereo block without ducking (no crossfade; the input's fade-in over or gliding)
// runs at once, its taps' filters frame by frame and then its writes and outputs along time
// (EchoSteadyBlock), in pieces cut where a read or write reaches the line's end, where its reads
// and writes stay clear of each other; else, with the fade-in over, four frames at a time, two
// frames a vector, where they may; the same operations, so the same samples, as frame by frame.
//
// A ducker gives a per-frame scale of the wet signal and of the feedback from the input: the
// stereo delay's is constant 1, the dynamic delay's follows the input's envelope. It has
// track(inL, inR), mixScale(), feedbackScale() and clear().
//
// Threading: owned by one effect; allocate runs while the effect is not processing, everything
// else on the effect's processing thread.

#include <cstdint>

#include "dsp/core/kernels/FloatLanes.h"
#include "dsp/effects/delays/EchoSteadyBlock.h"
#include "dsp/effects/delays/FreshZeroLine.h"

namespace Vantor::Q6Z {

class xrParameterTypeDelayTime;

class EchoLine {
public:
    enum Mode { kMono, kStereo, kCross };
    struct Levels {
        float wet = 0.0f;
        float dry = 0.0f;
        float feedbackLeft = 0.0f;
        float feedbackRight = 0.0f;
        float width = 0.0f;
    };

    // A line of 2 × int(seconds × rate) cells, reallocated only when that size changes, zeroed;
    // write position 0. Throws std::bad_alloc when the memory cannot be had.
    void allocate(float rate, float seconds);
    int32_t cells() const noexcept { return static_cast<int32_t>(line.size()); }

    // Tap lengths in frames (clamped to the line): offsets 2 × int(left), 2 × int(right) − 1.
    void setTargetFrames(float leftFrames, float rightFrames) noexcept;
    // The controls the stereo and dynamic delays share, from their normalised values:
    // - "Time": a division of the shared list at `samplesPerBeat` when synced (bounded by the
    //   line), else `freeTime`'s milliseconds at `rate`; split between the taps by `ratio`;
    // - "Feedback" 0.95 x on both loops, except in Stereo above 5 %, where the side the ratio
    //   shortens keeps it and the other is raised toward 1 by how far the ratio is from the
    //   middle; Cross crosses fully;
    // - "Width": the share each side takes of the other, 0.5 - 0.5 x².
    void setTimeControl(bool synced, float timeValue, float ratio, double samplesPerBeat,
                        const xrParameterTypeDelayTime& freeTime, float rate) noexcept;
    void setFeedbackControl(float x, float ratio) noexcept;
    void setWidthControl(float x) noexcept { target.width = 0.5f - 0.5f * x * x; }
    // Marks a change: the next block starts a crossfade (when none runs).
    void touch() noexcept { ++changeCounter; }
    // Filter states zero, offsets and levels at their targets, no crossfade, input fade 0.
    void settle() noexcept;
    void clearFilters() noexcept { highLeft = highRight = lowLeft = lowRight = 0.0f; }

    // One block; `status` and the tail follow the library's silence protocol: a steady block
    // with the input flagged silent after the tail ran out is skipped (outputs untouched).
    template <class Ducker>
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset, float k, Ducker& ducker,
                 int64_t& tailCounter, int64_t tailLength) noexcept;

    Mode mode = kStereo;
    Levels target;
    float crossAmount = 0.0f;
    float highCut = 1.0f; // one-pole coefficients
    float lowCut = 0.0f;

    int32_t targetLeftOffset() const noexcept { return targetLeft; }
    int32_t targetRightOffset() const noexcept { return targetRight; }
    int32_t leftOffset() const noexcept { return oldLeft; }
    int32_t rightOffset() const noexcept { return oldRight; }
    bool isCrossfading() const noexcept { return crossfade != 0.0f || changeCounter != lastTaken; }
    const Levels& currentLevels() const noexcept { return current; }
    float inputFade() const noexcept { return inputGain; }
    // The steady blocks eight values a vector (the processor's choice; false: four), for tests
    // that hold the two forms side by side.
    void setWideBlocks(bool on) noexcept { wide = on && EchoSteadyBlock::wideAvailable(); }
    // The line's cells and how many from its start may hold anything but zero.
    const float* lineCells() const noexcept { return line.data(); }
    int32_t writtenCells() const noexcept { return dirtyCells; }

private:
    template <bool Crossfading, bool Mono, class Ducker>
    void run(float** inputs, float** outputs, int frames, int offset, float k, float fadeStep, Ducker& ducker) noexcept;
    int32_t readCell(int32_t offsetCells) const noexcept;
    // The levels and coefficients of a steady block, in every lane (the feedback: left, right,
    // left, right).
    struct SteadyLevels {
        Halvern::Dsp::FloatLanes highCut, lowCut, wet, dry, width, feedback, cross, gain;
    };
    SteadyLevels steadyLevels() const noexcept;
    // Frames i .. i + 3 of a steady stereo block without ducking, at once, the read cells oL and
    // oR moved on: false (nothing done) where a read or write would wrap or a read would meet
    // the four frames' writes.
    [[gnu::always_inline]] inline bool steadyFour(const SteadyLevels& levels, float** inputs, float** outputs, int i,
                                                  int32_t& oL, int32_t& oR) noexcept;
    // A steady stereo block without ducking at once (EchoSteadyBlock), from the read cells oL and
    // oR: false (nothing done) where its reads or writes would wrap, or a read would meet the
    // block's own earlier writes.
    // fadeStep: the input gain's step per frame (0: it holds still).
    inline bool steadyBlock(float** inputs, float** outputs, int offset, int frames, float fadeStep, int32_t oL,
                            int32_t oR) noexcept;
    // A steady stereo block without ducking in pieces that each stay clear of the line's end
    // (steadyBlock), the read cells oL and oR moved on: the frames done from the block's start.
    inline int steadyPieces(float** inputs, float** outputs, int offset, int frames, float fadeStep, int32_t& oL,
                            int32_t& oR) noexcept;

    FreshZeroLine line;
    int32_t writeIndex = 0;
    int32_t targetLeft = 0, targetRight = -1;
    int32_t newLeft = 0, newRight = -1;
    int32_t oldLeft = 0, oldRight = -1;
    uint32_t changeCounter = 0;
    uint32_t lastTaken = 0;
    float crossfade = 0.0f;
    Levels current;
    float inputGain = 0.0f;
    float highLeft = 0.0f, highRight = 0.0f, lowLeft = 0.0f, lowRight = 0.0f;
    // Cells from the start of the line that may hold anything but zero: every cell at or past
    // it is zero.
    int32_t dirtyCells = 0;
    bool wide = EchoSteadyBlock::wideAvailable();
};

// The ducker of an echo that does not follow the input.
struct NoDucking {
    void track(float, float) noexcept {}
    float mixScale() const noexcept { return 1.0f; }
    float feedbackScale() const noexcept { return 1.0f; }
    void clear() noexcept {}
};

} // namespace Vantor::Q6Z

#include "dsp/effects/delays/EchoLineProcess.h"
