/*
 * Runs up to three convolvers over one stream and sums their outputs, cutting each call at head
 * block boundaries so that the tail stages get whole blocks. `tailInput` gathers the current tail
 * block, while `tailInputFill` and `readyPosition` advance together and return to 0 when it is
 * full. Finished tail output becomes audible by swapping an Out buffer with its Ready buffer.
 * `init` sizes these buffers, and `process` reads from their emptiness which stages exist.
 */
#include "engine/modules/effects/convolution/TwoStageConvolver.h"

#include <algorithm>

#include "engine/modules/effects/convolution/ConvolutionBlocks.h"

namespace Dvk::Conv {

namespace {

void freeBuffer(std::vector<float>& buffer) noexcept {
    // Swapping with a temporary gives the memory back; clear() would keep the capacity.
    std::vector<float>().swap(buffer);
}

void zeroBuffer(std::vector<float>& buffer) noexcept {
    std::fill(buffer.begin(), buffer.end(), 0.0f);
}

} // namespace

template <class Head>
bool TwoStageConvolver<Head>::init(size_t headSize, size_t tailSize, const float* impulse, size_t length) {
    // Clearing first means that each early return below leaves an empty engine.
    reset(false);
    if (headSize == 0 || tailSize == 0)
        return false;
    length = trimmedImpulseLength(impulse, length);
    if (length == 0)
        return false;
    // `process` relies on T being a multiple of H: its pieces end at multiples of H and must also
    // land exactly on T.
    const size_t h = blockSizeFor(std::min(headSize, tailSize));
    const size_t t = blockSizeFor(std::max(headSize, tailSize));
    // With H = 64, T = 256 and 1000 samples, the head takes lags 0 to 255, the near tail 256 to
    // 511 and the far tail the remaining 488.
    head.init(h, impulse, std::min(length, t));
    if (length > t) {
        nearTail.init(h, impulse + t, std::min(t, length - t));
        nearTailOut.assign(t, 0.0f);
        nearTailReady.assign(t, 0.0f);
    }
    if (length > 2 * t) {
        farTail.init(t, impulse + 2 * t, length - 2 * t);
        farTailOut.assign(t, 0.0f);
        farTailReady.assign(t, 0.0f);
        farTailInput.assign(t, 0.0f);
    }
    if (!nearTailReady.empty() || !farTailReady.empty())
        tailInput.assign(t, 0.0f);
    headBlockSize = h;
    tailBlockSize = t;
    tailInputFill = 0;
    readyPosition = 0;
    return true;
}

template <class Head>
void TwoStageConvolver<Head>::process(const float* input, float* output, size_t length) noexcept {
    if (tailInput.empty()) {
        head.process(input, output, length);
        return;
    }
    const size_t h = headBlockSize;
    const size_t t = tailBlockSize;
    const bool near = !nearTailReady.empty();
    const bool far = !farTailReady.empty();
    size_t done = 0;
    while (done < length) {
        // With H = 64 and a fill of 100, the piece is 64 - 36 = 28 samples, which brings the fill
        // to 128.
        const size_t n = std::min(length - done, h - tailInputFill % h);
        // The input first: the head may write over it when output is input.
        std::copy_n(input + done, n, tailInput.data() + tailInputFill);
        head.process(input + done, output + done, n);
        float* out = output + done;
        if (near)
            for (size_t i = 0; i < n; ++i)
                out[i] += nearTailReady[readyPosition + i];
        if (far)
            for (size_t i = 0; i < n; ++i)
                out[i] += farTailReady[readyPosition + i];
        readyPosition += n;
        tailInputFill += n;
        done += n;
        // The near tail runs once per head block, spreading its cost over the tail block. Its
        // results stay in `nearTailOut` until the swap at T, so they play one tail block later.
        if (near && tailInputFill % h == 0) {
            const size_t first = tailInputFill - h;
            nearTail.process(tailInput.data() + first, nearTailOut.data() + first, h);
            if (tailInputFill == t)
                nearTailOut.swap(nearTailReady);
        }
        if (far && tailInputFill == t) {
            // The order matters: the previous pass must finish before its output is swapped in and
            // its input overwritten. The input is copied because `tailInput` refills while the new
            // pass may still be reading.
            waitTailPass();
            farTailOut.swap(farTailReady);
            std::copy(tailInput.begin(), tailInput.end(), farTailInput.begin());
            startTailPass();
        }
        if (tailInputFill == t) {
            tailInputFill = 0;
            readyPosition = 0;
        }
    }
}

template <class Head>
void TwoStageConvolver<Head>::startTailPass() noexcept {
    runFarTail();
}

template <class Head>
void TwoStageConvolver<Head>::runFarTail() noexcept {
    farTail.process(farTailInput.data(), farTailOut.data(), farTailOut.size());
}

template <class Head>
void TwoStageConvolver<Head>::reset(bool keepImpulse) noexcept {
    resetTwoStage(keepImpulse);
}

template <class Head>
void TwoStageConvolver<Head>::resetTwoStage(bool keepImpulse) noexcept {
    head.reset(keepImpulse);
    nearTail.reset(keepImpulse);
    farTail.reset(keepImpulse);
    // Zeroing keeps the sizes, so the stage tests in `process` still hold and nothing is
    // allocated; freeing makes them report no stage.
    for (std::vector<float>* buffer :
         {&nearTailOut, &nearTailReady, &farTailOut, &farTailReady, &tailInput, &farTailInput}) {
        if (keepImpulse)
            zeroBuffer(*buffer);
        else
            freeBuffer(*buffer);
    }
    if (!keepImpulse) {
        headBlockSize = 0;
        tailBlockSize = 0;
    }
    tailInputFill = 0;
    readyPosition = 0;
}

// The member definitions live in this source file, so another Head type needs its own
// instantiation here.
template class TwoStageConvolver<DirectConvolver>;
template class TwoStageConvolver<FftConvolver>;

} // namespace Dvk::Conv
