// The OTA filter's voice with N = 2 sub-steps and the exact sine (DvkOtaFilterVoice.h).
#include "engine/modules/filters/DvkOtaFilterVoiceWidePass.h"

namespace Dvk::Filter {

template class DvkOtaFilter::Voice<Halvern::Dsp::DualSvfWithFeedback<float, 2, false>>;

} // namespace Dvk::Filter
