/*
 * Runs a fixed set of child effect chains as parts of one effect. The constructor creates them
 * from a list; the rack owns them, while an array of raw pointers gives access by list index for
 * saving and loading, and disposeChains empties both together. The lifecycle methods pair a base
 * call with a pass over the rack, in an order that differs from method to method. Loading goes
 * through setProgramState into restoreChains, which stops the old voices before the chains receive
 * their new states.
 */
#include "engine/modules/effects/ChildChainsEffect.h"

#include <algorithm>
#include <memory>

#include "engine/model/EffectChain.h"
#include "engine/model/MacroVoice.h"
#include "engine/model/ModuleEvents.h"
#include "engine/modules/effects/ChildChainState.h"

namespace Dvk {

// The list is kept by pointer and not copied, so it must outlive the module. Three chains, for
// example, get six buffer channels.
ChildChainsEffect::ChildChainsEffect(InstrumentServices* instrument, const std::string& uid,
                                     const ChildChain* chainList, int32_t count)
    : DvkEffect(instrument, uid), list(chainList), numChains(count), rack(instrument, this), buffers(2 * count, 0) {
    for (int32_t index = 0; index < numChains; ++index) {
        auto chain = std::make_unique<ParallelEffectChain>(instrument, uid + std::string(list[index].suffix));
        chain->setInstanceName(std::string(list[index].instanceName));
        // The raw pointer is taken before release() gives the chain to the rack.
        chains[index] = chain.get();
        rack.addPlugin(chain.release(), true);
    }
    adoptChains();
}

ChildChainsEffect::~ChildChainsEffect() {
    disposeChains();
}

// Runs from detach and again from the destructor; the second pass finds no children because the
// first cleared them.
void ChildChainsEffect::disposeChains() {
    rack.updatePlugins([](EffectsStack::Children& children) {
        for (DvkEffect* chain : children)
            chain->dispose();
        children.clear();
    });
    // getChain would otherwise hand out disposed chains; saving and loading skip the null entries.
    std::fill(std::begin(chains), std::end(chains), nullptr);
}

void ChildChainsEffect::adoptChains() {
    rack.forEachChild([this](DvkEffect* chain) {
        chain->setParent(this);
        // A layer takes precedence. The instrument is set directly only without a layer, and only
        // on a chain that has a different one.
        if (getLayer() != nullptr)
            chain->setLayer(getLayer());
        else if (getInstrument() != nullptr && chain->getInstrument() != getInstrument())
            chain->setInstrument(getInstrument());
    });
}

void ChildChainsEffect::sizeBuffers(int32_t frames) {
    // The buffers never shrink: with a current size of 512 and a control block of 64, a request
    // for 128 keeps 512. The 1 keeps the size above zero.
    buffers.setBlockSize(std::max({frames, getControlBlockSize(), buffers.getBlockSize(), 1}));
}

void ChildChainsEffect::start() {
    sizeBuffers(getControlBlockSize());
    rack.startAll();
    DvkEffect::start();
}

void ChildChainsEffect::stop() {
    DvkEffect::stop();
    rack.stopAll();
}

void ChildChainsEffect::detach() {
    disposeChains();
    DvkEffect::detach();
}

void ChildChainsEffect::refresh() noexcept {
    rack.forEachChild([](DvkEffect* chain) { chain->refresh(); });
    DvkEffect::refresh();
}

void ChildChainsEffect::setLayer(LayerServices* layer) {
    DvkEffect::setLayer(layer);
    rack.forEachChild([layer](DvkEffect* chain) { chain->setLayer(layer); });
}

void ChildChainsEffect::setInstrument(InstrumentServices* instrument) {
    rack.forEachChild([instrument](DvkEffect* chain) { chain->setInstrument(instrument); });
    DvkEffect::setInstrument(instrument);
}

void ChildChainsEffect::setSealed(bool on) {
    DvkEffect::setSealed(on);
    // The cast relies on the constructor putting only ParallelEffectChain objects into the rack.
    rack.forEachChild([on](DvkEffect* chain) { static_cast<ParallelEffectChain*>(chain)->setSealed(on); });
}

void ChildChainsEffect::stopAllVoices(bool deferred) noexcept {
    DvkEffect::stopAllVoices(deferred);
    rack.forEachChild([deferred](DvkEffect* chain) { chain->stopAllVoices(deferred); });
}

void ChildChainsEffect::setProcessingLevelRaw(uint8_t level) {
    rack.forEachChild([level](DvkEffect* chain) { chain->setProcessingLevelRaw(level); });
    DvkEffect::setProcessingLevelRaw(level);
}

void ChildChainsEffect::rebuildVoices(bool notify, bool updateContext) {
    // The chains get their parent and layer before they build voices. Both rebuilds below pass
    // false for the context, so that it is updated once, after the module and its chains have
    // their new voices.
    adoptChains();
    DvkEffect::rebuildVoices(notify, false);
    rack.forEachChild([notify](DvkEffect* chain) { chain->rebuildVoices(notify, false); });
    if (updateContext)
        updateContextualState();
    const int32_t count = numChains;
    // The cast requires the voices of every derived kind to be MacroVoice<DvkVoice> objects.
    forEachVoice([count](DvkVoice& voice) {
        static_cast<MacroVoice<DvkPlugin::DvkVoice>&>(voice).reserveChildLists(0, count, 0);
    });
}

void ChildChainsEffect::updateContextualState() {
    DvkEffect::updateContextualState();
    rack.forEachChild([](DvkEffect* chain) { chain->updateContextualState(); });
}

void ChildChainsEffect::syncModulatedValues(bool keepVoices) {
    rack.forEachChild([keepVoices](DvkEffect* chain) { chain->syncModulatedValues(keepVoices); });
    DvkEffect::syncModulatedValues(keepVoices);
}

void ChildChainsEffect::setBlockSize(int32_t frames) {
    DvkEffect::setBlockSize(frames);
    sizeBuffers(frames);
    rack.forEachChild([frames](DvkEffect* chain) { chain->setBlockSize(frames); });
}

void ChildChainsEffect::processMidiEvent(const uint8_t* bytes) noexcept {
    rack.forEachChild([bytes](DvkEffect* chain) { chain->processMidiEvent(bytes); });
    DvkEffect::processMidiEvent(bytes);
}

void ChildChainsEffect::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    if (!object.is<picojson::object>())
        return;
    for (int32_t index = 0; index < numChains; ++index) {
        if (chains[index] == nullptr)
            continue;
        picojson::value state{picojson::object()};
        chains[index]->getState(state);
        object.get<picojson::object>()[std::string(list[index].key)] = std::move(state);
    }
}

bool ChildChainsEffect::setProgramState(const picojson::value& value, bool fullState) {
    if (!value.is<picojson::object>())
        return false;
    if (fullState)
        return restoreChains(value, true);
    // A preset: fresh uids (also inside the chains' states), so that loading it twice never
    // gives two modules one uid.
    picojson::value copy = value;
    updateUids(copy, "");
    const bool accepted = restoreChains(copy, false);
    // Only a preset load syncs the values here; a full state has already returned above.
    syncModulatedValues(false);
    syncModulatedValues(true);
    return accepted;
}

bool ChildChainsEffect::restoreChains(const picojson::value& value, bool keepUids) {
    // The module counts as loading from the first removal to the end of its own state.
    struct LoadingMark {
        // The former flag is restored, not cleared, so a load nested in a larger one leaves the
        // outer mark in place. The destructor runs after the return expression, so the module's
        // own state still loads under the mark.
        ChildChainsEffect& module;
        bool was;
        ~LoadingMark() { module.exchangeLoadingState(was); }
    } mark{*this, exchangeLoadingState(true)};
    // Each chain answers its own removal by asking for the removal of all its children.
    if (InstrumentServices* owner = getInstrument())
        if (ModuleEvents* events = owner->getModuleEvents())
            for (int32_t index = 0; index < numChains; ++index)
                if (chains[index] != nullptr)
                    events->moduleRemoved(chains[index]->getUid());
    {
        // Nothing of the chains as they were may sound on: their voices (and with them their
        // children's) stop before the new states.
        ProcessingHold hold(getInstrument());
        // The hold covers only this stop and ends before the first chain reads its state.
        rack.forEachChild([](DvkEffect* chain) { chain->stopAllVoices(false); });
    }
    bool accepted = true;
    for (int32_t index = 0; index < numChains; ++index) {
        ParallelEffectChain* chain = chains[index];
        if (chain == nullptr)
            continue;
        const std::string key(list[index].key);
        // accepted stands last so that setState runs for every remaining chain even after one has
        // failed; a single false still makes the final result false.
        accepted = chain->setState(childChainState(value, key.c_str(), *chain, list[index].instanceName)) && accepted;
    }
    adoptChains();
    // The base state is loaded first in this expression, so a chain that refused its state does
    // not keep the module from loading its own.
    return DvkEffect::setProgramState(value, keepUids) && accepted;
}

} // namespace Dvk
