/*
 * Runs a complete plug-in engine the way a host does, on a data folder that holds a copy of the
 * built pack. The two descriptions are filled first, from the replacement texts or the pack,
 * because the engine is constructed on pointers to them; then it is opened and switched on.
 * Presets, chunks and notes go to that one effect, and audio is rendered into buffers made for
 * each call. Teardown switches it off before closing it.
 */
#include "tests/fuzz/FuzzEngine.h"

#include <filesystem>
#include <memory>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "engine/script/EngineVst.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/Platform.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/ExecutablePath.h"

namespace zorv::fuzz {

namespace {

// The product over a data folder of its own that holds the built pack as "data.dvkz".
class PackEngine : public Dvk::EngineVst {
public:
    // The engine reads the caller's clock through this pointer at each call, so the clock must
    // outlive the engine.
    PackEngine(std::string folder, Halvern::PluginDescription* description, Halvern::ParametersDescription* parameters,
               std::chrono::steady_clock::time_point* clock)
        : Dvk::EngineVst(zorv::test::FakeVstHost::callback(), description, parameters, [clock] { return *clock; }),
          folder(std::move(folder)) {}

    std::string getDataFolder() override { return folder; }
    std::string getDataFilePath() override { return folder + "data.dvkz"; }

private:
    // Ends with a slash, since the pack's file name is appended to it directly.
    std::string folder;
};

// The data folder with the built pack, copied there once per process.
const std::string& dataFolder() {
    static const std::string folder = [] {
        initProcess();
        const std::string path = Halvern::productDataFolder("Brannoway", "Zorv Synth") + "/";
        std::filesystem::create_directories(path);
        // A pack left by an earlier run is replaced; without overwrite_existing the copy would
        // throw.
        std::filesystem::copy_file(ZORV_DATA_PACK, path + "data.dvkz",
                                   std::filesystem::copy_options::overwrite_existing);
        return path;
    }();
    return folder;
}

} // namespace

FuzzEngine::FuzzEngine(const Replacements& replacements) {
    const std::string folder = dataFolder();
    // Presence decides, not content: an empty text still replaces the pack's own.
    if (replacements.description) {
        // As the product's loader reads it: sizes limited to what the engine supports.
        description.setState(*replacements.description);
        description.limitSizes();
    } else
        description.loadFromPath(folder + "data.dvkz");
    if (replacements.parameters) {
        parameters.setState(*replacements.parameters);
    } else if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(folder + "data.dvkz")) {
        parameters.setState(pack->readTextFile("parameters.json", false));
    }
    effect = new PackEngine(folder, &description, &parameters, &now);
    // Each reading first adds 1000 ms, so the results run 1000, 2000, 3000. Set before effOpen, so
    // that opening already runs under it.
    effect->setScriptDeadlineClock([this] { return scriptClockMs += 1000; });
    dispatch(effOpen);
    dispatch(effMainsChanged, 0, 1);
}

// The descriptions and the clock are members, so they still exist while effClose runs; effect must
// not be used after it.
FuzzEngine::~FuzzEngine() {
    dispatch(effMainsChanged, 0, 0);
    dispatch(effClose); // the face deletes itself
}

FuzzEngine& FuzzEngine::shared() {
    static FuzzEngine* engine = new FuzzEngine(); // kept to the end of the process
    return *engine;
}

VstIntPtr FuzzEngine::dispatch(VstInt32 opcode, VstInt32 index, VstIntPtr value) {
    AEffect* aeffect = effect->getAeffect();
    return aeffect->dispatcher(aeffect, opcode, index, value, nullptr, 0.0f);
}

void FuzzEngine::setChunk(const std::string& bytes) {
    std::string copy = bytes;
    effect->setChunk(copy.data(), static_cast<VstInt32>(copy.size()));
}

void FuzzEngine::loadUserPreset(const std::string& name, const std::string& text) {
    Dvk::DvkProject* project = effect->getProject();
    Dvk::DvkExpansion* user = project != nullptr ? project->getUserContent() : nullptr;
    if (user == nullptr || user->getFileSystem() == nullptr)
        return;
    user->getFileSystem()->createFolder("presets");
    if (!user->getFileSystem()->writeFile("presets/" + name, text, true))
        return;
    // The event carries the bare name and not the text, so the file has to be written first.
    effect->getPluginEvents()->loadExpansionPreset.raise(user, name);
}

void FuzzEngine::render(int blocks) {
    VstMidiEvent notes[3] = {Halvern::makeVstMidiEvent(0x90, 48, 100, 0), Halvern::makeVstMidiEvent(0x90, 64, 90, 3),
                             Halvern::makeVstMidiEvent(0x90, 79, 80, 17)};
    VstMidiEvent releases[3] = {Halvern::makeVstMidiEvent(0x80, 48, 0, 0), Halvern::makeVstMidiEvent(0x80, 64, 0, 0),
                                Halvern::makeVstMidiEvent(0x80, 79, 0, 0)};
    // As many buses as the face declares, as a host gives them (none past 256: no host would
    // load such a plug-in).
    const AEffect* aeffect = effect->getAeffect();
    // Checked before the sum sizes the buffers, as a negative count would turn into a huge size_t.
    if (aeffect->numInputs < 0 || aeffect->numOutputs < 0 || aeffect->numInputs > 256 || aeffect->numOutputs > 256)
        return;
    std::vector<std::vector<float>> buffers(size_t(aeffect->numInputs + aeffect->numOutputs), std::vector<float>(256));
    std::vector<float*> channels;
    for (std::vector<float>& buffer : buffers)
        channels.push_back(buffer.data());
    float** inputs = channels.data();
    // Inputs come first in the one array: with 2 inputs and 4 outputs, outputs starts at
    // channels[2].
    float** outputs = channels.data() + aeffect->numInputs;
    auto send = [this](VstMidiEvent* events) {
        VstEvents* list = Halvern::allocateVstEvents(3);
        if (list == nullptr)
            return static_cast<VstEvents*>(nullptr);
        // The list stores addresses, not copies, so the events must outlive it; the local arrays
        // of render do.
        for (int i = 0; i < 3; ++i)
            vstEventSlots(list)[i] = reinterpret_cast<VstEvent*>(&events[i]);
        list->numEvents = 3;
        effect->processEvents(list);
        return list;
    };
    VstEvents* on = send(notes);
    for (int block = 0; block < blocks; ++block)
        effect->processReplacing(inputs, outputs, 256);
    VstEvents* off = send(releases);
    // One block more than asked for takes the releases: render(2) processes three blocks, 768
    // frames.
    effect->processReplacing(inputs, outputs, 256);
    // A host keeps its event lists until the block after them has been processed.
    Halvern::freeVstEvents(on);
    Halvern::freeVstEvents(off);
}

void FuzzEngine::saveChunk() {
    void* data = nullptr;
    // The returned size and the bytes are dropped; the buffer stays the engine's, as is usual in
    // VST 2.
    effect->getChunk(&data);
}

} // namespace zorv::fuzz
