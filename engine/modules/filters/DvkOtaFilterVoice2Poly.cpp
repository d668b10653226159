// The OTA filter's voice with N = 2 sub-steps and the polynomial sine (DvkOtaFilterVoice.h), the
// default instance; its wide passes compile in DvkOtaFilterVoice2PolyWide.cpp.
#include "engine/modules/filters/DvkOtaFilterVoice.h"

namespace Dvk::Filter {

template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 2, true>>;

} // namespace Dvk::Filter
