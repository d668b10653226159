#pragma once
// Dvk::Conv::TwoStageConvolver<Head>: convolution with long impulses and no latency. A head
// engine (DirectConvolver or FftConvolver) with small blocks H covers impulse lags [0, T); a
// near tail (FftConvolver, blocks of H) covers [T, 2T) and a far tail (FftConvolver, blocks
// of T) everything from 2T on, each computed ahead into a "ready" buffer that is played during
// a later tail block:
//   - the near tail's output for tail block k is played during block k + 1 (lags T .. 2T);
//   - the far tail's pass over block k starts at the end of block k, is swapped in at the end
//     of block k + 1 and played during block k + 2 (lags from 2T): a pass has one whole tail
//     block of time to finish.
// The far-tail pass runs inside `startTailPass` here; BackgroundTwoStageConvolver moves it to a
// worker thread. Head and tail sizes may be given in either order (the smaller is the head).
//
// `process` feeds the head piecewise, each piece ending at the next head block boundary, and
// takes each piece's input before the head writes its output, so input and output may be the
// same buffer.
//
// Threading: `init`, `reset(false)` and destruction on a non-audio thread before the engine is
// handed to the audio thread; `process` and `reset(true)` on the audio thread. The far-tail
// members (`farTail`, `farTailInput`, `farTailOut`) are shared with a pass running elsewhere
// only between `startTailPass` and `waitTailPass`, when the audio thread leaves them alone.

#include <cstddef>
#include <vector>

#include "engine/modules/effects/convolution/DirectConvolver.h"
#include "engine/modules/effects/convolution/FftConvolver.h"

namespace Dvk::Conv {

template <class Head>
class TwoStageConvolver {
public:
    TwoStageConvolver() = default;
    virtual ~TwoStageConvolver() = default;
    TwoStageConvolver(const TwoStageConvolver&) = delete;
    TwoStageConvolver& operator=(const TwoStageConvolver&) = delete;

    // False, leaving the engine empty, for a block size of 0, a null impulse or one that is
    // quiet throughout. Throws std::bad_alloc.
    bool init(size_t headBlockSize, size_t tailBlockSize, const float* impulse, size_t length);
    // Convolves `length` samples; output is overwritten and may be the input itself.
    void process(const float* input, float* output, size_t length) noexcept;
    // true: silence the running state and keep the impulse; false: drop everything.
    virtual void reset(bool keepImpulse) noexcept;

    size_t getHeadBlockSize() const noexcept { return headBlockSize; }
    size_t getTailBlockSize() const noexcept { return tailBlockSize; }
    bool hasNearTail() const noexcept { return !nearTailReady.empty(); }
    bool hasFarTail() const noexcept { return !farTailReady.empty(); }

protected:
    // Starts the far-tail pass over `farTailInput` into `farTailOut`.
    virtual void startTailPass() noexcept;
    // Returns once the far-tail pass started last has finished.
    virtual void waitTailPass() noexcept {}
    // The pass itself: T samples of `farTail` from `farTailInput` into `farTailOut`.
    void runFarTail() noexcept;

private:
    void resetTwoStage(bool keepImpulse) noexcept;

    size_t headBlockSize = 0;
    size_t tailBlockSize = 0;
    Head head;
    FftConvolver nearTail;
    std::vector<float> nearTailOut;
    std::vector<float> nearTailReady;
    FftConvolver farTail;
    std::vector<float> farTailOut;
    std::vector<float> farTailReady;
    std::vector<float> tailInput;
    size_t tailInputFill = 0;
    size_t readyPosition = 0;
    std::vector<float> farTailInput;
};

extern template class TwoStageConvolver<DirectConvolver>;
extern template class TwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
