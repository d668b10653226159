#include "framework/gui/ChannelVuMeterBase.h"

#include <cmath>

namespace Halvern {

ChannelVuMeterBase::~ChannelVuMeterBase() {
    if (provider != nullptr)
        provider->removeClient();
}

void ChannelVuMeterBase::setProvider(VuMeterProvider* newProvider) {
    if (provider != nullptr)
        provider->removeClient();
    setMeterValue(0.0f);
    provider = newProvider;
    if (provider != nullptr)
        provider->addClient();
}

void ChannelVuMeterBase::refresh() {
    if (provider == nullptr) {
        showLevel(0.0f);
        lastPeak = 0.0f;
        return;
    }
    showLevel(provider->getPeak(channel, &lastPeak));
    provider->markChannelRead(channel);
}

float ChannelVuMeterBase::scaledLevel(float level) const {
    // A scale a skin left unusable (negative, not a number, infinite) shows the level as it is.
    if (!std::isfinite(scale) || scale < 0.0f)
        return level;
    return std::fmin(level * scale, 1.0f);
}

} // namespace Halvern
