/*
 * Finds or makes the FFTW plan pair for a length, then runs it on arrays the caller passes in. The
 * lookup takes the mutex even when the plans exist, so keeping the returned reference spares later
 * runs the lock.
 */
#include "dsp/core/kernels/FftwRealTransform.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <new>

namespace Halvern::Dsp {

FftwFloats::FftwFloats(size_t count) : count(count) {
    // A count of 0 still asks for one float, so a null result can only mean failure.
    floats.reset(static_cast<float*>(fftwf_malloc(std::max<size_t>(count, 1) * sizeof(float))));
    if (!floats)
        throw std::bad_alloc();
    zero();
}

void FftwFloats::zero() noexcept {
    std::fill_n(floats.get(), count, 0.0f);
}

const FftwRealTransform& FftwRealTransform::forLength(size_t length) {
    // Kept for the process: leaked on purpose, so engines destroyed during static destruction
    // never meet a destroyed table.
    static std::mutex& planner = *new std::mutex;
    static auto& plans = *new std::map<size_t, std::unique_ptr<FftwRealTransform>>;
    std::lock_guard<std::mutex> lock(planner);
    // A new length inserts an empty slot; if planning throws, it stays empty and the next call
    // tries again.
    std::unique_ptr<FftwRealTransform>& slot = plans[length];
    if (!slot) {
        FftwFloats time(length);
        // Length 8 gives 10 floats, the 5 complex bins 0 to 4.
        FftwFloats spectrum(length + 2);
        const int n = static_cast<int>(length);
        auto* complex = reinterpret_cast<fftwf_complex*>(spectrum.data());
        // Planned on two separate arrays, so forward and backward must also run out of place.
        fftwf_plan forwardPlan = fftwf_plan_dft_r2c_1d(n, time.data(), complex, FFTW_ESTIMATE);
        fftwf_plan backwardPlan = fftwf_plan_dft_c2r_1d(n, complex, time.data(), FFTW_ESTIMATE);
        if (forwardPlan == nullptr || backwardPlan == nullptr)
            throw std::bad_alloc();
        slot = std::make_unique<FftwRealTransform>(length, forwardPlan, backwardPlan);
    }
    // Stays valid after the unlock: entries are never erased or replaced.
    return *slot;
}

void FftwRealTransform::forward(float* time, float* spectrum) const noexcept {
    fftwf_execute_dft_r2c(forwardPlan, time, reinterpret_cast<fftwf_complex*>(spectrum));
}

void FftwRealTransform::backward(float* spectrum, float* time) const noexcept {
    fftwf_execute_dft_c2r(backwardPlan, reinterpret_cast<fftwf_complex*>(spectrum), time);
}

} // namespace Halvern::Dsp
