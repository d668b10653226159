// Several instances of the product in one process, as a host opens a project of many tracks:
// the wavetable tables of a preset are built once and shared by every instance that plays it,
// each instance still renders exactly what it renders alone, and the shared tables go with the
// last instance that plays them. Run through the engine's VST 2.4 face on the built pack.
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

TEST(FactoryInstances, InstancesOfAPresetShareItsTablesAndRenderAsAnInstanceAlone) {
    Dvk::Osc::WavetableSetCache& cache = Dvk::Osc::WavetableSetCache::getInstance();
    const size_t liveBefore = cache.getNumLiveSets();
    const uint64_t builtBefore = cache.getNumBuilt();

    std::vector<float> alone;
    {
        Instance first;
        alone = first.playChord(8);
    }
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore); // gone with its only instance
    const uint64_t builtAlone = cache.getNumBuilt() - builtBefore;
    EXPECT_EQ(builtAlone, 1u); // the initial preset's wavetable, built once

    auto a = std::make_unique<Instance>();
    auto b = std::make_unique<Instance>();
    EXPECT_EQ(cache.getNumBuilt() - builtBefore, 2 * builtAlone); // once for both
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore + 1);
    EXPECT_EQ(a->playChord(8), alone);
    EXPECT_EQ(b->playChord(8), alone);

    // A preset on the same wavetable file with the same options shares the tables, which stay
    // while an instance plays them.
    b->loadPreset("Shape Morph.dvkp");
    EXPECT_EQ(cache.getNumBuilt() - builtBefore, 2 * builtAlone);
    a.reset();
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore + 1);
    b.reset();
    EXPECT_EQ(cache.getNumLiveSets(), liveBefore);
}

// Switching an instance to a preset on the wavetable file and options it already plays builds
// nothing: the tables are still there when the new preset's oscillator asks for them.
TEST(FactoryInstances, APresetOnTheWavetableAlreadyPlayingBuildsNothing) {
    Dvk::Osc::WavetableSetCache& cache = Dvk::Osc::WavetableSetCache::getInstance();
    Instance instance;
    const uint64_t built = cache.getNumBuilt();
    instance.loadPreset("Shape Morph.dvkp");
    EXPECT_EQ(cache.getNumBuilt(), built);
    instance.loadPreset("Init.dvkp");
    EXPECT_EQ(cache.getNumBuilt(), built);
}

} // namespace
} // namespace zorv::test
