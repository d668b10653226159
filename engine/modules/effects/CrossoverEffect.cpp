#include "engine/modules/effects/CrossoverEffect.h"

#include <algorithm>

#include "engine/model/EffectChain.h"
#include "engine/model/ModuleEvents.h"
#include "engine/modules/effects/ChildChainState.h"
#include "engine/modules/effects/CrossoverBandVoice.h"
#include "framework/core/FrameworkHelpers.h"

namespace Dvk {

CrossoverEffect::CrossoverEffect(InstrumentServices* instrument, const std::string& uid, const Band* list,
                                 int32_t count)
    : DvkEffect(instrument, uid),
      bands(list),
      numBands(count),
      bandRack(instrument, this),
      bandBuffers(2 * count, 0) {
    for (int32_t band = 0; band < numBands; ++band) {
        auto chain = std::make_unique<ParallelEffectChain>(instrument, uid + std::string(bands[band].suffix));
        chain->setInstanceName(std::string(bands[band].instanceName));
        chains[band] = chain.get();
        bandRack.addPlugin(chain.release(), true);
    }
    adoptChains();
}

CrossoverEffect::~CrossoverEffect() {
    disposeChains();
}

void CrossoverEffect::disposeChains() {
    bandRack.updatePlugins([](EffectsStack::Children& list) {
        for (DvkEffect* chain : list)
            chain->dispose();
        list.clear();
    });
    std::fill(std::begin(chains), std::end(chains), nullptr);
}

void CrossoverEffect::adoptChains() {
    bandRack.forEachChild([this](DvkEffect* chain) {
        chain->setParent(this);
        if (getLayer() != nullptr)
            chain->setLayer(getLayer());
        else if (getInstrument() != nullptr && chain->getInstrument() != getInstrument())
            chain->setInstrument(getInstrument());
    });
}

void CrossoverEffect::sizeBuffers(int32_t frames) {
    bandBuffers.setBlockSize(std::max({frames, getControlBlockSize(), bandBuffers.getBlockSize(), 1}));
}

std::string CrossoverEffect::frequencyText(float hertz) {
    return Halvern::formatFrequency(hertz);
}

void CrossoverEffect::start() {
    sizeBuffers(getControlBlockSize());
    bandRack.startAll();
    DvkEffect::start();
}

void CrossoverEffect::stop() {
    DvkEffect::stop();
    bandRack.stopAll();
}

void CrossoverEffect::detach() {
    disposeChains();
    DvkEffect::detach();
}

void CrossoverEffect::refresh() noexcept {
    bandRack.forEachChild([](DvkEffect* chain) { chain->refresh(); });
    DvkEffect::refresh();
}

void CrossoverEffect::setLayer(LayerServices* layer) {
    DvkEffect::setLayer(layer);
    bandRack.forEachChild([layer](DvkEffect* chain) { chain->setLayer(layer); });
}

void CrossoverEffect::setInstrument(InstrumentServices* instrument) {
    bandRack.forEachChild([instrument](DvkEffect* chain) { chain->setInstrument(instrument); });
    DvkEffect::setInstrument(instrument);
}

void CrossoverEffect::setSealed(bool on) {
    DvkEffect::setSealed(on);
    bandRack.forEachChild([on](DvkEffect* chain) { static_cast<ParallelEffectChain*>(chain)->setSealed(on); });
}

void CrossoverEffect::setProcessingLevelRaw(uint8_t level) {
    bandRack.forEachChild([level](DvkEffect* chain) { chain->setProcessingLevelRaw(level); });
    DvkEffect::setProcessingLevelRaw(level);
}

void CrossoverEffect::rebuildVoices(bool notify, bool updateContext) {
    adoptChains();
    DvkEffect::rebuildVoices(notify, false);
    bandRack.forEachChild([notify](DvkEffect* chain) { chain->rebuildVoices(notify, false); });
    if (updateContext)
        updateContextualState();
    const int32_t count = numBands;
    forEachVoice([count](DvkVoice& voice) { static_cast<BandVoice&>(voice).reserveChildLists(0, count, 0); });
}

void CrossoverEffect::updateContextualState() {
    DvkEffect::updateContextualState();
    bandRack.forEachChild([](DvkEffect* chain) { chain->updateContextualState(); });
}

void CrossoverEffect::syncModulatedValues(bool keepVoices) {
    bandRack.forEachChild([keepVoices](DvkEffect* chain) { chain->syncModulatedValues(keepVoices); });
    DvkEffect::syncModulatedValues(keepVoices);
}

void CrossoverEffect::setSampleRate(float rate) {
    DvkEffect::setSampleRate(rate);
    bandRack.forEachChild([rate](DvkEffect* chain) {
        if (chain->voicesNeedSampleRateRefresh())
            chain->setSampleRate(rate);
    });
}

void CrossoverEffect::setBlockSize(int32_t frames) {
    DvkEffect::setBlockSize(frames);
    sizeBuffers(frames);
    bandRack.forEachChild([frames](DvkEffect* chain) { chain->setBlockSize(frames); });
}

void CrossoverEffect::processMidiEvent(const uint8_t* bytes) noexcept {
    bandRack.forEachChild([bytes](DvkEffect* chain) { chain->processMidiEvent(bytes); });
    DvkEffect::processMidiEvent(bytes);
}

void CrossoverEffect::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    if (!object.is<picojson::object>())
        return;
    for (int32_t band = 0; band < numBands; ++band) {
        if (chains[band] == nullptr)
            continue;
        picojson::value state{picojson::object()};
        chains[band]->getState(state);
        object.get<picojson::object>()[std::string(bands[band].key)] = std::move(state);
    }
}

bool CrossoverEffect::setProgramState(const picojson::value& value, bool fullState) {
    if (!value.is<picojson::object>())
        return false;
    if (fullState)
        return restoreBands(value, true);
    // A preset: fresh uids (also inside the band states), so that loading it twice never gives
    // two modules one uid.
    picojson::value copy = value;
    updateUids(copy, "");
    const bool accepted = restoreBands(copy, false);
    syncModulatedValues(false);
    syncModulatedValues(true);
    return accepted;
}

bool CrossoverEffect::restoreBands(const picojson::value& value, bool keepUids) {
    // Each chain answers its own removal by asking for the removal of all its children.
    if (InstrumentServices* owner = getInstrument())
        if (ModuleEvents* events = owner->getModuleEvents())
            for (int32_t band = 0; band < numBands; ++band)
                if (chains[band] != nullptr)
                    events->moduleRemoved(chains[band]->getUid());
    bool accepted = true;
    for (int32_t band = 0; band < numBands; ++band) {
        ParallelEffectChain* chain = chains[band];
        if (chain == nullptr)
            continue;
        const std::string key(bands[band].key);
        accepted = chain->setState(childChainState(value, key.c_str(), *chain, bands[band].instanceName)) && accepted;
    }
    adoptChains();
    return DvkEffect::setProgramState(value, keepUids) && accepted;
}

} // namespace Dvk
