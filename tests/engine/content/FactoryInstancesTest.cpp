// Several instances of the product in one process, as a host opens a project of many tracks:
// the wavetable tables of a preset are built once and shared by every instance that plays it,
// the instances render the same, a preset switch to the same wavetable builds nothing, and the
// shared tables go with the last instance that plays them (the renders themselves are pinned by
// FactoryReferenceTest). Run through the engine's VST 2.4 face on the built pack.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/PluginEvents.h"
#include "engine/modules/oscillators/WavetableSetCache.h"
#include "engine/project/DravikPluginDescription.h"
#include "engine/project/DvkExpansion.h"
#include "engine/project/DvkProject.h"
#include "engine/project/FileSystem.h"
#include "framework/core/MidiEventRecords.h"
#include "framework/core/ParametersDescription.h"
#include "framework/core/Platform.h"
#include "tests/engine/content/FactoryPackEngine.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"

namespace zorv::test {
namespace {

constexpr VstInt32 kBlock = 512;

// One opened and resumed instance on the built pack, in a data folder of its own.
class Instance {
public:
    Instance() {
        std::filesystem::create_directories(dataFolder);
        std::filesystem::copy_file(ZORV_DATA_PACK, dataFolder + "data.dvkz",
                                   std::filesystem::copy_options::overwrite_existing);
        description.loadFromPath(dataFolder + "data.dvkz");
        if (std::unique_ptr<Dvk::FileSystem> pack = Dvk::FileSystem::open(dataFolder + "data.dvkz"))
            parameters.setState(pack->readTextFile("parameters.json", false));
        engine = new FactoryPackEngine(dataFolder, &description, &parameters, &now);
        dispatch(effSetSampleRate, 0, 0, 44100.0f);
        dispatch(effSetBlockSize, 0, kBlock);
        dispatch(effOpen);
        dispatch(effMainsChanged, 0, 1);
    }
    ~Instance() {
        dispatch(effClose);
        Halvern::freeVstEvents(events);
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VstIntPtr dispatch(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, float opt = 0.0f) {
        AEffect* effect = engine->getAeffect();
        return effect->dispatcher(effect, opcode, index, value, nullptr, opt);
    }
    void loadPreset(const std::string& file) {
        engine->getPluginEvents()->loadExpansionPreset.raise(engine->getProject()->getExpansion(0), file);
    }

    // A chord held over `blocks` blocks: both channels, block after block.
    std::vector<float> playChord(int blocks) {
        Halvern::freeVstEvents(events);
        events = Halvern::allocateVstEvents(3);
        const uint8_t keys[] = {57, 64, 72};
        for (int i = 0; i < 3; ++i) {
            midi[i] = Halvern::makeVstMidiEvent(0x90, keys[i], 100, 0);
            vstEventSlots(events)[i] = reinterpret_cast<VstEvent*>(&midi[i]);
        }
        events->numEvents = 3;
        engine->processEvents(events);
        std::vector<float> left(kBlock), right(kBlock), taken;
        float* outputs[] = {left.data(), right.data()};
        for (int b = 0; b < blocks; ++b) {
            engine->processReplacing(nullptr, outputs, kBlock);
            taken.insert(taken.end(), left.begin(), left.end());
            taken.insert(taken.end(), right.begin(), right.end());
        }
        return taken;
    }

private:
    TempFolder home{"zorv-instances-xdg"};
    ScopedEnv xdg{"XDG_DATA_HOME", home.path()};
    const std::string dataFolder = Halvern::productDataFolder("Brannoway", "Zorv Synth") + "/";
    FakeVstHost host;
    Dvk::DravikPluginDescription description;
    Halvern::JsonParametersDescription parameters;
    FactoryPackEngine::Clock::time_point now{};
    FactoryPackEngine* engine = nullptr;
    VstEvents* events = nullptr;
    VstMidiEvent midi[3]{};
};

// One set build for the whole test: the initial preset's wavetable.
TEST(FactoryInstances, InstancesShareThePresetTablesAndFreeThemWithTheLastOne) {
    Dvk::Osc::WavetableSetCache& cache = Dvk::Osc::WavetableSetCache::getInstance();
    const size_t liveBefore = cache.getNumLiveSets();
    const uint64_t builtBefore = cache.getNumBuilt();

    auto a = std::make_unique<Instance>();
    auto b = std::make_unique<Instance>();
    EXPECT_EQ(cache.getNumBuilt() - builtBefore, 1u); // once for both
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore + 1);
    const std::vector<float> rendered = a->playChord(8);
    EXPECT_EQ(b->playChord(8), rendered);
    a.reset();
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore + 1); // b still plays them

    // Switching the one instance left to a preset on the wavetable file and options it already
    // plays, and back, builds nothing: the tables are still there when the new preset's
    // oscillator asks for them.
    b->loadPreset("Shape Morph.dvkp");
    b->loadPreset("Init.dvkp");
    EXPECT_EQ(cache.getNumBuilt() - builtBefore, 1u);
    b.reset();
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore);
}

} // namespace
} // namespace zorv::test
