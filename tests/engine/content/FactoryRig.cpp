#include "tests/engine/content/FactoryRig.h"

#include <filesystem>
#include <memory>

#include "engine/model/PluginEvents.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "framework/core/MidiEventRecords.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::test {

namespace {
// The wavetable sets kept by rigs that keep them, for the whole test process: the tests of a
// suite share a process, so each set is built once per suite instead of once per test. The sets
// are the same either way (the cache shares a set only for the same source, frames and options).
// The cache is made first, so it outlives the kept sets at the end of the process.
KeptWavetableSets& processKeptSets() {
    Dvk::Osc::WavetableSetCache::getInstance();
    static KeptWavetableSets sets;
    return sets;
}
} // namespace

void FactoryRig::releaseKeptWavetableSets() {
    processKeptSets().release();
}

FactoryRig::FactoryRig(const FactoryRigOptions& options) : keepingSets(options.keepWavetableSets) {
    std::filesystem::create_directories(dataFolder);
    std::filesystem::copy_file(ZORV_DATA_PACK, packPath(), std::filesystem::copy_options::overwrite_existing);
    if (options.damage)
        options.damage(packPath());
    description.loadFromPath(packPath());
    if (std::unique_ptr<Dvk::FileSystem> installed = Dvk::FileSystem::open(packPath()))
        parameters.setState(installed->readTextFile("parameters.json", false));
    if (options.sampleRate > 0.0)
        host.sampleRate = options.sampleRate;
    if (options.blockSize > 0)
        host.blockSize = options.blockSize;
    if (options.hostSendsTimeInfo)
        host.canDoAnswers["sendVstTimeInfo"] = 1;
    // The host owns the engine's face: effClose deletes it.
    engine = new FactoryPackEngine(dataFolder, &description, &parameters, &now);
    if (options.beforeOpen)
        options.beforeOpen(*engine);
    if (options.sampleRate > 0.0)
        dispatch(effSetSampleRate, 0, 0, static_cast<float>(options.sampleRate));
    if (options.blockSize > 0)
        dispatch(effSetBlockSize, 0, options.blockSize);
    dispatch(effOpen);
    if (options.resume)
        dispatch(effMainsChanged, 0, 1);
    if (keepingSets)
        processKeptSets().keepLive();
}

FactoryRig::~FactoryRig() {
    dispatch(effClose);
    Halvern::freeVstEvents(events);
}

VstIntPtr FactoryRig::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value, float opt) {
    AEffect* effect = engine->getAeffect();
    return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
}

Dvk::DvkExpansion& FactoryRig::pack() const {
    return *engine->getProject()->getExpansion(0);
}

void FactoryRig::loadPreset(const std::string& file) {
    engine->getPluginEvents()->loadExpansionPreset.raise(&pack(), file);
    if (keepingSets)
        processKeptSets().keepLive();
}

std::string FactoryRig::chunk() {
    void* data = nullptr;
    const VstInt32 size = engine->getChunk(&data);
    return size > 0 && data != nullptr ? std::string(static_cast<const char*>(data), static_cast<size_t>(size))
                                       : std::string();
}

VstInt32 FactoryRig::setChunk(std::string bytes) {
    const VstInt32 result = engine->setChunk(bytes.data(), static_cast<VstInt32>(bytes.size()));
    if (keepingSets)
        processKeptSets().keepLive();
    return result;
}

void FactoryRig::send(std::initializer_list<RigMidi> messages) {
    midi.clear();
    for (const RigMidi& m : messages)
        midi.push_back(Halvern::makeVstMidiEvent(m.status, m.data1, m.data2, 0, m.frame));
    sendHeld();
}

void FactoryRig::send(const std::vector<RigMidi>& messages) {
    midi.clear();
    for (const RigMidi& m : messages)
        midi.push_back(Halvern::makeVstMidiEvent(m.status, m.data1, m.data2, 0, m.frame));
    sendHeld();
}

void FactoryRig::sendKeys(uint8_t status, const std::vector<uint8_t>& keys, uint8_t velocity) {
    midi.clear();
    for (uint8_t key : keys)
        midi.push_back(Halvern::makeVstMidiEvent(status, key, velocity, 0, 0));
    sendHeld();
}

void FactoryRig::sendHeld() {
    Halvern::freeVstEvents(events);
    events = Halvern::allocateVstEvents(static_cast<int32_t>(midi.size()));
    if (events == nullptr)
        return;
    for (size_t i = 0; i < midi.size(); ++i)
        vstEventSlots(events)[i] = reinterpret_cast<VstEvent*>(&midi[i]);
    events->numEvents = static_cast<VstInt32>(midi.size());
    engine->processEvents(events);
}

void FactoryRig::renderBlock(VstInt32 frames) {
    left.assign(static_cast<size_t>(frames), 0.0f);
    right.assign(static_cast<size_t>(frames), 0.0f);
    float* outputs[] = {left.data(), right.data()};
    engine->processReplacing(nullptr, outputs, frames);
}

} // namespace zorv::test
