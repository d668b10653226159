#pragma once
// Halvern::Dsp::FftwRealTransform: the real transforms of one length N (a forward real-to-complex
// and a backward complex-to-real plan of FFTW's single-precision library), and
// Halvern::Dsp::FftwFloats, an owned float array from fftwf_malloc (every array a plan runs on
// comes from it, so all share the planner's alignment).
//
// Plans: one pair per length for the whole process, made on first use with FFTW_ESTIMATE on
// scratch arrays and never destroyed (no fftwf_cleanup: other engines may still hold them).
// The planner is not thread-safe and impulses are prepared on several threads, so making a plan
// takes one process-wide mutex. Running a plan (fftwf_execute_dft_r2c / _c2r on new arrays) is
// thread-safe and takes no lock.
//
// A spectrum holds N / 2 + 1 complex values (interleaved re, im). The backward transform is
// unnormalised (it scales by N) and destroys its input.
//
// Threading: `forLength` on any thread but the audio thread (it may allocate and lock);
// `forward` and `backward` on any thread, real-time safe.

#include <fftw3.h>

#include <cstddef>
#include <memory>
#include <utility>

namespace Halvern::Dsp {

class FftwFloats {
public:
    FftwFloats() noexcept = default;
    // `count` zeroed floats; throws std::bad_alloc when FFTW cannot allocate them.
    explicit FftwFloats(size_t count);
    FftwFloats(FftwFloats&& other) noexcept : floats(std::move(other.floats)), count(other.count) { other.count = 0; }
    FftwFloats& operator=(FftwFloats&& other) noexcept {
        floats = std::move(other.floats);
        count = other.count;
        other.count = 0;
        return *this;
    }

    float* data() noexcept { return floats.get(); }
    const float* data() const noexcept { return floats.get(); }
    size_t size() const noexcept { return count; }
    void zero() noexcept;

private:
    struct Free {
        void operator()(float* p) const noexcept { fftwf_free(p); }
    };
    std::unique_ptr<float, Free> floats;
    size_t count = 0;
};

class FftwRealTransform {
public:
    // The plans of length `length` (a power of two, at least 2), made once per process.
    static const FftwRealTransform& forLength(size_t length);

    size_t length() const noexcept { return n; }
    // `time` (n floats) into `spectrum` (n + 2 floats).
    void forward(float* time, float* spectrum) const noexcept;
    // `spectrum` (n + 2 floats, destroyed) into `time` (n floats), unnormalised.
    void backward(float* spectrum, float* time) const noexcept;

    FftwRealTransform(size_t length, fftwf_plan forwardPlan, fftwf_plan backwardPlan) noexcept
        : n(length), forwardPlan(forwardPlan), backwardPlan(backwardPlan) {}

private:
    size_t n = 0;
    fftwf_plan forwardPlan = nullptr;
    fftwf_plan backwardPlan = nullptr;
};

} // namespace Halvern::Dsp
