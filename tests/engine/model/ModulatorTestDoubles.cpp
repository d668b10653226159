/*
 * Turns link requests raised on the instrument's events into calls on the modulator concerned, and
 * supplies the test modulator's record and voices. makePrimary has to run before a request is
 * raised, and its subscriptions are held in `answers` until that is cleared.
 */
#include "tests/engine/model/ModulatorTestDoubles.h"

#include "framework/core/VoiceManager.h"

namespace zorv::test {

void LinkInstrument::makePrimary() {
    answers.push_back(modulatorEvents.linkRequested.subscribe(
        [](Dvk::DvkModulator* modulator, Dvk::DvkPlugin* target, int32_t parameter, int32_t output) {
            modulator->addModulationLink(target, parameter, output);
        }));
    answers.push_back(modulatorEvents.linkRemovalRequested.subscribe(
        [](Dvk::DvkModulator* modulator, int32_t index) { modulator->removeLink(index); }));
    answers.push_back(modulatorEvents.linkFromModelRequested.subscribe([this](Halvern::ModulationLinkModel* model) {
        // An unknown uid, or one that belongs to another kind of module, gives null here and the
        // request is dropped.
        if (auto* modulator = dynamic_cast<Dvk::DvkModulator*>(registry.find(model->sourceUid)))
            modulator->addModulationLinkFromModel(model);
    }));
}

const Dvk::DvkPluginInfo& testModulatorInfo() {
    using namespace Dvk::DvkPluginFlags;
    static const Dvk::DvkPluginInfo record{"@TestMod", "Test Modulator", "Tests", kVoiceLevel | kSharedLevel, 0, 0.5f};
    return record;
}

std::unique_ptr<Halvern::IVoiceManager> TestModulator::createVoiceManager() {
    // Any nonzero level gets one shared voice; level 0 gets one per playing voice, as getNumVoices
    // reports.
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, 1, voices);
}

TestModulator::Voice* TestModulator::activeVoice() {
    Halvern::IVoiceManager* manager = getCurrentVoiceManager();
    if (manager == nullptr || manager->getNumActiveVoices() < 1)
        return nullptr;
    // The cast holds because createVoiceManager builds its manager for Voice.
    return static_cast<Voice*>(manager->getActiveVoice(0));
}

} // namespace zorv::test
