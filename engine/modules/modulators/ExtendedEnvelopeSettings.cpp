/*
 * Adds the limits of the two decay stages to the shared options by filling in the hooks that the
 * base class calls while resetting, saving and loading.
 */
#include "engine/modules/modulators/ExtendedEnvelopeSettings.h"

#include "engine/modules/modulators/EnvelopeCommon.h"

namespace Dvk::Mod {

void DvkExtendedEnvelope::ExtendedSettings::resetOwn() {
    minDecay1Time = 1.0f;
    maxDecay1Time = 25000.0f;
    minDecay2Time = 1.0f;
    maxDecay2Time = 25000.0f;
}

void DvkExtendedEnvelope::ExtendedSettings::writeOwn(picojson::object& m) const {
    m["minDecay1Time"] = number(minDecay1Time);
    m["maxDecay1Time"] = number(maxDecay1Time);
    m["minDecay2Time"] = number(minDecay2Time);
    m["maxDecay2Time"] = number(maxDecay2Time);
}

// Each limit is read independently: a preset holding just "maxDecay1Time" changes that one and
// keeps 1 ms as its minimum.
void DvkExtendedEnvelope::ExtendedSettings::readOwn(const picojson::value& value) {
    readEnvelopeTime(value, "minDecay1Time", minDecay1Time);
    readEnvelopeTime(value, "maxDecay1Time", maxDecay1Time);
    readEnvelopeTime(value, "minDecay2Time", minDecay2Time);
    readEnvelopeTime(value, "maxDecay2Time", maxDecay2Time);
}

} // namespace Dvk::Mod
