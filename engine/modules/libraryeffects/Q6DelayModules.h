#pragma once
// The library's delays as engine effect modules: the module type id of each wrapped class ("@Q6"
// and the class name), and the echo delays' tail.

#include <algorithm>

#include "dsp/effects/delays/DJDelay.h"
#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DiffuserDelay.h"
#include "dsp/effects/delays/DiffusorDelayMKII.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FilterTapDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/MultiTapDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "dsp/effects/delays/TapeDelay.h"
#include "engine/modules/libraryeffects/Q6EffectModule.h"

namespace Dvk {

template <>
struct Q6ModuleId<Vantor::Q6Z::Delay> {
    static constexpr const char* kTypeId = "@Q6Delay";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::DynamicDelay> {
    static constexpr const char* kTypeId = "@Q6DynamicDelay";
};

// The two echo delays' tail: their longest tap (current or pending) and a frame, instead of the
// library's whole line (8 s), at every wet level: at Mix 0 the line runs on unheard, and a Mix
// raised within that time brings its echo in. While the taps crossfade, the read positions move
// between values not all shown, and the whole line counts.
template <class T>
struct Q6EchoTailFrames {
    static int64_t of(const T& dsp) noexcept {
        const Vantor::Q6Z::EchoLine& line = dsp.echoLine();
        if (line.isCrossfading())
            return std::max<int64_t>(dsp.getTailLength(), 0);
        const int32_t cells = std::max({line.leftOffset(), line.rightOffset(), line.targetLeftOffset(),
                                        line.targetRightOffset()});
        return static_cast<int64_t>(std::max(cells, 0)) / 2 + 1; // two cells (left, right) per frame
    }
};
template <>
struct Q6TailFrames<Vantor::Q6Z::Delay> : Q6EchoTailFrames<Vantor::Q6Z::Delay> {};
template <>
struct Q6TailFrames<Vantor::Q6Z::DynamicDelay> : Q6EchoTailFrames<Vantor::Q6Z::DynamicDelay> {};

template <>
struct Q6ModuleId<Vantor::Q6Z::FinalDelay> {
    static constexpr const char* kTypeId = "@Q6FinalDelay";
};

template <>
struct Q6ModuleId<Vantor::Q6Z::PlenoxDelay> {
    static constexpr const char* kTypeId = "@Q6PlenoxDelay";
};

// The tape delay: its squared head levels come from the third constructor argument.
template <>
struct Q6ModuleId<Vantor::Q6Z::TapeDelay> {
    static constexpr const char* kTypeId = "@Q6TapeDelay";
};
template <>
struct Q6TakesConstructorFlag<Vantor::Q6Z::TapeDelay> : std::true_type {};

// The multi-tap delay: its percent tap delays come from the third constructor argument.
template <>
struct Q6ModuleId<Vantor::Q6Z::MultiTapDelay> {
    static constexpr const char* kTypeId = "@Q6MultiTapDelay";
};
template <>
struct Q6TakesConstructorFlag<Vantor::Q6Z::MultiTapDelay> : std::true_type {};

// The two diffused delays.
template <>
struct Q6ModuleId<Vantor::Q6Z::DiffuserDelay> {
    static constexpr const char* kTypeId = "@Q6DiffuserDelay";
};
template <>
struct Q6ModuleId<Vantor::Q6Z::DiffusorDelayMKII> {
    static constexpr const char* kTypeId = "@Q6DiffusorDelayMKII";
};

// The filter-tap delay: eight filtered taps on one feedback loop.
template <>
struct Q6ModuleId<Vantor::Q6Z::FilterTapDelay> {
    static constexpr const char* kTypeId = "@Q6FilterTapDelay";
};

// The DJ delay: seventeen performance modes, the capture-and-replay ones included.
template <>
struct Q6ModuleId<Vantor::Q6Z::DJDelay> {
    static constexpr const char* kTypeId = "@Q6DJDelay";
};

} // namespace Dvk
