// The OTA filter's voice with N = 1 sub-steps and the polynomial sine (DvkOtaFilterVoice.h).
#include "engine/modules/filters/DvkOtaFilterVoiceWidePass.h"

namespace Dvk::Filter {

template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 1, true>>;

} // namespace Dvk::Filter
