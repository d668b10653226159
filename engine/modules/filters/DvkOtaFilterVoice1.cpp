// The OTA filter's voices with N = 1 sub-steps, polynomial and exact sine (DvkOtaFilterVoice.h).
#include "engine/modules/filters/DvkOtaFilterVoice.h"

namespace Dvk::Filter {

template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 1, true>>;
template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 1, false>>;

} // namespace Dvk::Filter
