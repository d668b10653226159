/*
 * Scales a stereo signal by gain values that another module computes, and keeps the pointer to
 * that module usable while voices read it. The main-thread paths (state, resolution, setSource,
 * removal) change the pointer through link; render loads it inside a reader scope, so link can
 * wait for renders still using the old one. sourceUid carries the name from setState to
 * syncModulatedValues(true), because the named module may not be registered yet when the state is
 * read.
 */
#include "engine/modules/effects/SidechainGainEffect.h"

#include "engine/model/DvkPluginVoice.h"
#include "engine/model/InstrumentServices.h"
#include "engine/model/ModuleEvents.h"
#include "engine/modules/effects/SidechainCompressorEffect.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

bool SidechainGainEffect::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept {
    // A voice with too few modulation values counts as fully dry: wet 0 makes every factor below
    // 1.
    const float wet = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    const float* inL = inputs[0] + offset;
    const float* inR = inputs[1] + offset;
    float* outL = outputs[0] + offset;
    float* outR = outputs[1] + offset;
    // The scope must open before the load: link swaps the pointer first and then waits for
    // readers, so a voice that got the old pointer is already counted.
    Halvern::ReaderHandOver::Scope scope(effect->linkReaders);
    const SidechainCompressorEffect* from = effect->source.load(std::memory_order_acquire);
    if (from == nullptr) {
        for (int32_t k = 0; k < frames; ++k) {
            outL[k] = inL[k];
            outR[k] = inR[k];
        }
        return true;
    }
    from->readGains([&](const float* gains, int32_t size) {
        for (int32_t k = 0; k < frames; ++k) {
            const float b = k < size ? gains[k] : 1.0f;
            // With b = 0.25 and wet = 0.5 the factor is -0.75 * 0.5 + 1 = 0.625.
            const float factor = (b - 1.0f) * wet + 1.0f;
            outL[k] = inL[k] * factor;
            outR[k] = inR[k] * factor;
        }
    });
    return true;
}

SidechainGainEffect::SidechainGainEffect(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid) {
    watchRemovals();
}

SidechainGainEffect::~SidechainGainEffect() {
    removalWatch.clearCallbacks();
}

void SidechainGainEffect::watchRemovals() {
    // Runs from the constructor and again from each start, so an existing subscription must not be
    // doubled.
    if (removalWatch.numCallbacks() != 0)
        return;
    ModuleEvents* events = getInstrument() != nullptr ? getInstrument()->getModuleEvents() : nullptr;
    if (events == nullptr)
        return;
    removalWatch.addCallback(events->moduleRemoved, [this](const std::string& removed) {
        const SidechainCompressorEffect* current = getSource();
        // Compares with the linked module's own uid, not sourceUid, since setSource can link a
        // module without storing its name.
        if (current != nullptr && removed == current->getUid()) {
            link(nullptr);
            sourceUid.clear();
        }
    });
}

std::unique_ptr<Halvern::IVoiceManager> SidechainGainEffect::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 2, voices);
}

void SidechainGainEffect::start() {
    DvkEffect::start();
    watchRemovals();
}

void SidechainGainEffect::getState(picojson::value& value) {
    DvkEffect::getState(value);
    if (!value.is<picojson::object>())
        return;
    const SidechainCompressorEffect* current = getSource();
    value.get<picojson::object>()["sidechainUid"] = picojson::value(current != nullptr ? current->getUid() : std::string());
}

bool SidechainGainEffect::setState(const picojson::value& value) {
    const bool result = DvkEffect::setState(value);
    link(nullptr);
    // Cleared first, so a state without the key does not inherit the uid of the previous one.
    sourceUid.clear();
    Halvern::jsonGetString(value, "sidechainUid", sourceUid);
    return result;
}

void SidechainGainEffect::syncModulatedValues(bool keepVoices) {
    DvkEffect::syncModulatedValues(keepVoices);
    if (keepVoices && !sourceUid.empty())
        linkRegistered(sourceUid);
}

void SidechainGainEffect::setSource(const std::string& uid) {
    linkRegistered(uid);
}

bool SidechainGainEffect::linkRegistered(const std::string& uid) {
    Halvern::UidRegistry* registry = getRegistry();
    Halvern::InternalPlugin* found = registry != nullptr ? registry->find(uid) : nullptr;
    if (found == nullptr)
        return false;
    // The cast gives null for a module of another kind, which unlinks; the result is still true
    // because the uid was found.
    link(dynamic_cast<SidechainCompressorEffect*>(found));
    return true;
}

void SidechainGainEffect::link(SidechainCompressorEffect* next) noexcept {
    SidechainCompressorEffect* previous = source.exchange(next, std::memory_order_acq_rel);
    // Relinking the same source skips the wait, as no reader can be holding a pointer that is
    // going away.
    if (previous != nullptr && previous != next)
        linkReaders.waitForReaders();
}

} // namespace Dvk
