#pragma once
// Vantor::Q6Z::Oscilloscope: a display tap. It records the mono sum of its input into a
// quarter-second ring, marks the latest rising zero crossing as the trigger point, and on a
// display request (setProperty id 0, a 16-byte Request) fills the caller's array with one
// minimum/maximum pair per column (at most 1000) over the 20 ms before the trigger, scaled to
// 16-bit integers with automatic gain. No parameters; writes no audio.
//
// Threading: process on the audio thread; display requests from the display side without a
// lock. The ring, its write index and the trigger are relaxed atomics: a request may mix samples
// of two blocks, which costs one display frame.

#include <atomic>
#include <cstdint>
#include <memory>

#include "dsp/core/base/Q6Effect.h"

namespace Vantor::Q6Z {

class Oscilloscope : public Q6Effect {
public:
    static constexpr int kMaxColumns = 1000;
    struct Request {
        int32_t columns;
        int32_t reserved;
        // columns pairs: minimum, then maximum.
        int16_t* pairs;
    };
    static_assert(sizeof(Request) == 16, "a display request is 16 bytes");

    Oscilloscope(xrDSP_Parent* parent, xrStreamInfo* stream);
    ~Oscilloscope() override;

    // Id 0 with size 16: a display request (true; more than 1000 columns: false, nothing
    // written). Anything else: false.
    bool setProperty(uint64_t id, const void* data, int64_t size) override;
    bool prepare(xrStreamInfo* stream) override;
    void process(float** inputs, float** outputs, int frames, uint64_t* status, int offset) noexcept override;

    float getTriggerPosition() const noexcept { return triggerPosition.load(std::memory_order_relaxed); }
    int getRingLength() const noexcept { return ringLength; }

private:
    void fill(int columns, int16_t* pairs) noexcept;

    std::unique_ptr<std::atomic<float>[]> ring;
    int ringLength = 0;
    int writeIndex = 0;
    float previousSum = 0.0f;
    std::atomic<float> triggerPosition{0.0f};
    float columnMinimum[kMaxColumns] = {};
    float columnMaximum[kMaxColumns] = {};
};

} // namespace Vantor::Q6Z
