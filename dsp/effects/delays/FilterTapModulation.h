#pragma once
// Vantor::Q6Z::FilterTapModulation: the delay modulation in the filter-tap delay's loop. A line
// of one second (plus two guard cells that repeat its first two cells, so a read of cell j + 1
// never leaves it) holds the loop input; an LFO of four shapes (Sine, Square, S&H, Saw, named
// after the pitch movement they cause) moves a read offset of up to one second through it, or,
// in Pitch mode, two reads half a window apart run at a constant pitch ratio and crossfade, so
// the loop is shifted in pitch (from w at LFO value 0 to 1/w at value 1).
//
// Threading: owned by the effect; allocate runs while the effect is not processing, everything
// else on the effect's processing thread.

#include <cstdint>
#include <vector>

namespace Vantor::Q6Z {

class FilterTapModulation {
public:
    enum Mode { kOff, kSine, kSquare, kSampleHold, kSaw, kPitch };

    // A line of int(rate) cells (at least 4) and two guard cells, reallocated only when that
    // size changes, zeroed; write position, LFO, random values and pitch offset at their start.
    void allocate(float rate);
    int32_t length() const noexcept { return lineLength; }

    void setMode(int mode) noexcept { modeIndex = mode; }
    int mode() const noexcept { return modeIndex; }
    void setRate(float incrementPerFrame) noexcept { increment = incrementPerFrame; }
    // "Mod Depth" x: the sweep (1 - 2x)^4 seconds and the pitch ratio w = exp((0.5 - x) ln 4).
    void setDepth(float x, float rate) noexcept;
    float depthTarget() const noexcept { return depthGlide.target; }
    float depth() const noexcept { return depthGlide.current; }
    float lfoPhase() const noexcept { return phase; }
    float pitchWindowFrames() const noexcept { return 2.0f * static_cast<float>(halfWindow); }

    // Per block: the depth's glide (smoothing coefficient k); the LFO stands at phase 0.5 while
    // its rate is 0.
    void beginBlock(float k) noexcept;
    // After the block: with the modulation off the depth takes its target at once.
    void endBlock() noexcept;
    // The depth at its target.
    void settle() noexcept { depthGlide.current = depthGlide.target; }

    // Off: records `sample` so the line stays current.
    void record(float sample) noexcept {
        advanceWrite();
        line[static_cast<size_t>(writeIndex)] = sample;
    }
    // On: records `sample` and answers the modulated read.
    float modulate(float sample) noexcept;

private:
    struct Glide {
        float target = 0.0f, current = 0.0f, step = 0.0f;
    };
    void advanceWrite() noexcept;
    float lfo() noexcept;
    float readAt(int32_t cell, float frac) const noexcept {
        const float* p = line.data() + cell;
        return p[0] + frac * (p[1] - p[0]);
    }
    int32_t wrapped(int32_t cell) const noexcept {
        return cell >= lineLength ? cell - lineLength : (cell < 0 ? cell + lineLength : cell);
    }

    std::vector<float> line;
    int32_t lineLength = 0;
    int32_t writeIndex = 0;
    int modeIndex = kOff;
    float phase = 0.0f, increment = 0.0f;
    Glide depthGlide;
    float randomPrevious = 0.0f, randomNext = 0.0f;
    float pitchOffset = 0.0f;
    float ratioStep = 0.0f; // 1 - w
    float ratioSpan = 0.0f; // w - 1/w
    float inverseHalfWindow = 1.0f;
    int32_t halfWindow = 1;
};

} // namespace Vantor::Q6Z
