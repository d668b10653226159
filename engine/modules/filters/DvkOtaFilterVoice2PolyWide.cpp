// The wide (AVX) passes of the OTA filter's default voice instance (N = 2 sub-steps, polynomial
// sine; DvkOtaFilterVoice2Poly.cpp compiles the rest): every mode, slope and count of banks its
// group path runs, in a file of their own so that the two halves compile side by side.
#include "engine/modules/filters/DvkOtaFilterVoiceWidePass.h"

namespace Dvk::Filter {

namespace {
using Core = Halvern::Dsp::DualSvfWithFeedback<float, 2, true>;
using Voice = DvkOtaFilter::Voice<Core>;
using Wide = Halvern::Dsp::WideFloatLanes;
using Slope = OtaLaneSlope;
} // namespace

template void Voice::runPassWide<Core::lowPass, Slope::db24, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::lowPass, Slope::db24, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::lowPass, Slope::db24, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::lowPass, Slope::db12, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::lowPass, Slope::db12, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::lowPass, Slope::db12, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db24, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db24, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db24, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db12, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db12, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::highPass, Slope::db12, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db24, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db24, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db24, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db12, 1>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db12, 2>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;
template void Voice::runPassWide<Core::bandPass, Slope::db12, 3>(Voice::Bank<Wide>*, int32_t, bool, bool) noexcept;

} // namespace Dvk::Filter
