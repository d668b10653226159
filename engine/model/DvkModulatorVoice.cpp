/*
 * Joins a modulator's voice to its two bases, a module voice and a source of modulation links. A
 * control tick runs the module voice first and then computes fresh outputs unless they are frozen.
 * Starting and bypassing set whether the source is active, and freeing drops its links.
 */
#include "engine/model/DvkModulatorVoice.h"

namespace Dvk {

namespace {
// Runs while the bases are being built, before `modulator` is set, so it works from the owner
// argument. A null owner or instrument gives a null pool.
Halvern::ModulationLinkPool* linkPoolOf(DvkModulator* owner) noexcept {
    InstrumentServices* instrument = owner != nullptr ? owner->getInstrument() : nullptr;
    return instrument != nullptr ? instrument->getLinkPool() : nullptr;
}
} // namespace

DvkModulator::ModulatorVoice::ModulatorVoice(DvkModulator* owner)
    : DvkVoice(owner), Halvern::ModulationSource(linkPoolOf(owner)), modulator(owner) {}

DvkModulator::ModulatorVoice::~ModulatorVoice() = default;

void DvkModulator::ModulatorVoice::controlTick() noexcept {
    DvkVoice::controlTick();
    if (isFrozen())
        return;
    updateOutputs();
}

bool DvkModulator::ModulatorVoice::render(float** /*inputs*/, float** /*outputs*/, int32_t /*offset*/,
                                          int32_t /*count*/) noexcept {
    return true;
}

void DvkModulator::ModulatorVoice::start() noexcept {
    setActive(!modulator->isBypassed());
    DvkVoice::start();
}

void DvkModulator::ModulatorVoice::onFreed() noexcept {
    Halvern::ModulationSource::removeAllLinks();
    DvkVoice::onFreed();
}

void DvkModulator::ModulatorVoice::setBypassed(bool bypass) noexcept {
    DvkVoice::setBypassed(bypass);
    setActive(!bypass);
    // The depth follows the module's bypass too (getDepth), whether or not the flag moved.
    Halvern::ModulationEpoch::advance();
}

float DvkModulator::ModulatorVoice::getDepth() noexcept {
    if (modulator->isBypassed())
        return modulator->getDepthMode() != 0 ? 0.5f : 0.0f;
    // With fewer than 4 values the amount may not be there to read, so the depth is 0.
    if (getNumModulationValues() < 4)
        return 0.0f;
    return getModulationValue(kModAmount);
}

} // namespace Dvk
