#pragma once
// Dvk::Filter::DvkOtaFilter::Voice<Core>::runPassWide: a pass of wide (AVX) lane banks through a
// block (DvkOtaFilterVoice.h, runPassIn), defined apart from the class so that a file that
// compiles an instance can leave these passes to another file: the default instance's
// (DvkOtaFilterVoice2Poly.cpp) compile in DvkOtaFilterVoice2PolyWide.cpp, side by side with the
// rest of it. The files of the other instances include this header and compile their own.
//
// Threading: audio thread only (as the voice).

#include "engine/modules/filters/DvkOtaFilterVoice.h"

namespace Dvk::Filter {

template <class Core>
template <int mode, OtaLaneSlope slope, int count>
ZORV_WIDE_LANES_TARGET void DvkOtaFilter::Voice<Core>::runPassWide(Bank<Wide>* banks, int32_t frames, bool smoothing,
                                                                   bool twelve) noexcept {
    runPassIn<Wide, mode, slope, count>(banks, frames, smoothing, twelve);
}

} // namespace Dvk::Filter
