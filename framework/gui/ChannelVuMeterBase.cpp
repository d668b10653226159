#include "framework/gui/ChannelVuMeterBase.h"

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

} // namespace Halvern
