#include "engine/modules/effects/MidSideProcessorEffect.h"

#include <algorithm>

#include "engine/model/EffectChain.h"
#include "engine/model/ModuleEvents.h"
#include "engine/modules/effects/ChildChainState.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

MidSideProcessorEffect::MidSideProcessorEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), chains(instrument, this) {
    auto mid = std::make_unique<ParallelEffectChain>(instrument, uid + std::string(kMidSuffix));
    auto side = std::make_unique<ParallelEffectChain>(instrument, uid + std::string(kSideSuffix));
    mid->setInstanceName("Mid Processor");
    side->setInstanceName("Side Processor");
    midChain = mid.get();
    sideChain = side.get();
    chains.addPlugin(mid.release(), true);
    chains.addPlugin(side.release(), true);
    adoptChains();
}

MidSideProcessorEffect::~MidSideProcessorEffect() {
    chains.updatePlugins([](EffectsStack::Children& list) {
        for (DvkEffect* chain : list)
            chain->dispose();
        list.clear();
    });
}

void MidSideProcessorEffect::adoptChains() {
    chains.forEachChild([this](DvkEffect* chain) {
        chain->setParent(this);
        if (getLayer() != nullptr)
            chain->setLayer(getLayer());
        else if (getInstrument() != nullptr && chain->getInstrument() != getInstrument())
            chain->setInstrument(getInstrument());
    });
}

void MidSideProcessorEffect::sizeBuffers(int32_t frames) {
    buffers.setBlockSize(std::max({frames, getControlBlockSize(), buffers.getBlockSize(), 1}));
}

std::unique_ptr<Halvern::IVoiceManager> MidSideProcessorEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void MidSideProcessorEffect::start() {
    sizeBuffers(getControlBlockSize());
    chains.startAll();
    DvkEffect::start();
}

void MidSideProcessorEffect::stop() {
    DvkEffect::stop();
    chains.stopAll();
}

void MidSideProcessorEffect::detach() {
    chains.updatePlugins([](EffectsStack::Children& list) {
        for (DvkEffect* chain : list)
            chain->dispose();
        list.clear();
    });
    midChain = sideChain = nullptr;
    DvkEffect::detach();
}

void MidSideProcessorEffect::refresh() noexcept {
    chains.forEachChild([](DvkEffect* chain) { chain->refresh(); });
    DvkEffect::refresh();
}

void MidSideProcessorEffect::setLayer(LayerServices* layer) {
    DvkEffect::setLayer(layer);
    chains.forEachChild([layer](DvkEffect* chain) { chain->setLayer(layer); });
}

void MidSideProcessorEffect::setInstrument(InstrumentServices* instrument) {
    chains.forEachChild([instrument](DvkEffect* chain) { chain->setInstrument(instrument); });
    DvkEffect::setInstrument(instrument);
}

void MidSideProcessorEffect::setSealed(bool on) {
    DvkEffect::setSealed(on);
    chains.forEachChild([on](DvkEffect* chain) { static_cast<ParallelEffectChain*>(chain)->setSealed(on); });
}

void MidSideProcessorEffect::setProcessingLevelRaw(uint8_t level) {
    chains.forEachChild([level](DvkEffect* chain) { chain->setProcessingLevelRaw(level); });
    DvkEffect::setProcessingLevelRaw(level);
}

void MidSideProcessorEffect::rebuildVoices(bool notify, bool updateContext) {
    adoptChains();
    DvkEffect::rebuildVoices(notify, false);
    chains.forEachChild([notify](DvkEffect* chain) { chain->rebuildVoices(notify, false); });
    if (updateContext)
        updateContextualState();
    forEachVoice([](DvkVoice& voice) { static_cast<Voice&>(voice).reserveChildLists(0, 2, 0); });
}

void MidSideProcessorEffect::updateContextualState() {
    DvkEffect::updateContextualState();
    chains.forEachChild([](DvkEffect* chain) { chain->updateContextualState(); });
}

void MidSideProcessorEffect::syncModulatedValues(bool keepVoices) {
    chains.forEachChild([keepVoices](DvkEffect* chain) { chain->syncModulatedValues(keepVoices); });
    DvkEffect::syncModulatedValues(keepVoices);
}

void MidSideProcessorEffect::setBlockSize(int32_t frames) {
    DvkEffect::setBlockSize(frames);
    sizeBuffers(frames);
    chains.forEachChild([frames](DvkEffect* chain) { chain->setBlockSize(frames); });
}

void MidSideProcessorEffect::processMidiEvent(const uint8_t* bytes) noexcept {
    chains.forEachChild([bytes](DvkEffect* chain) { chain->processMidiEvent(bytes); });
    DvkEffect::processMidiEvent(bytes);
}

void MidSideProcessorEffect::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    if (!object.is<picojson::object>() || midChain == nullptr || sideChain == nullptr)
        return;
    picojson::value mid{picojson::object()};
    picojson::value side{picojson::object()};
    midChain->getState(mid);
    sideChain->getState(side);
    picojson::object& members = object.get<picojson::object>();
    members["mid"] = std::move(mid);
    members["side"] = std::move(side);
}

bool MidSideProcessorEffect::setProgramState(const picojson::value& value, bool fullState) {
    if (!value.is<picojson::object>())
        return false;
    if (fullState)
        return load(value, true);
    // A preset: fresh uids, so that loading it twice never gives two modules one uid.
    picojson::value copy = value;
    updateUids(copy, "");
    const bool accepted = load(copy, false);
    syncModulatedValues(false);
    syncModulatedValues(true);
    return accepted;
}

bool MidSideProcessorEffect::load(const picojson::value& value, bool keepUids) {
    if (midChain == nullptr || sideChain == nullptr)
        return DvkEffect::setProgramState(value, keepUids);
    // Each chain answers its own removal by asking for the removal of all its children.
    if (InstrumentServices* owner = getInstrument())
        if (ModuleEvents* events = owner->getModuleEvents()) {
            events->moduleRemoved(midChain->getUid());
            events->moduleRemoved(sideChain->getUid());
        }
    bool accepted = midChain->setState(childChainState(value, "mid", *midChain, "Mid Processor"));
    accepted = sideChain->setState(childChainState(value, "side", *sideChain, "Side Processor")) && accepted;
    adoptChains();
    return DvkEffect::setProgramState(value, keepUids) && accepted;
}

// ---- voice ----------------------------------------------------------------------------------

MidSideProcessorEffect::Voice::Voice(MidSideProcessorEffect* owner) : MacroVoice(owner), processor(owner) {}

DvkPlugin::DvkVoice* MidSideProcessorEffect::Voice::chainVoice(const DvkPlugin& chain) const noexcept {
    for (int32_t i = 0; i < getNumChildren(kEffects); ++i)
        if (DvkVoice* child = getChild(kEffects, i); child != nullptr && &child->getModule() == &chain)
            return child;
    return nullptr;
}

void MidSideProcessorEffect::Voice::runChain(const DvkPlugin& chain, float** pair, int32_t count) noexcept {
    DvkVoice* voice = chainVoice(chain);
    if (voice == nullptr)
        return;
    if (!chain.isBypassed())
        voice->render(pair, pair, 0, count);
    else if (chain.processesWhenBypassed())
        voice->processBypassed(pair, pair, 0, count);
}

bool MidSideProcessorEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    Halvern::IBlockSizeBuffers& buffers = processor->getBlockBuffers();
    float** channels = buffers.getChannelPointers();
    const int32_t piece = buffers.getBlockSize();
    if (channels == nullptr || piece <= 0 || inputs == nullptr || outputs == nullptr)
        return true;
    const float w = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    float* mid[2] = {channels[0], channels[1]};
    float* side[2] = {channels[2], channels[3]};
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(piece, count - done);
        const float* l = inputs[0] + offset + done;
        const float* r = inputs[1] + offset + done;
        for (int32_t i = 0; i < n; ++i) {
            mid[0][i] = mid[1][i] = (l[i] + r[i]) * 0.5f;
            side[0][i] = side[1][i] = (l[i] - r[i]) * 0.5f;
        }
        if (const ParallelEffectChain* chain = processor->midChain)
            runChain(*chain, mid, n);
        if (const ParallelEffectChain* chain = processor->sideChain)
            runChain(*chain, side, n);
        float* outL = outputs[0] + offset + done;
        float* outR = outputs[1] + offset + done;
        for (int32_t i = 0; i < n; ++i) {
            const float x = l[i];
            const float y = r[i];
            const float m = mid[0][i];
            const float s = side[0][i];
            outL[i] = x + (m + s - x) * w;
            outR[i] = y + (m - s - y) * w;
        }
        done += n;
    }
    return true;
}

} // namespace Dvk
