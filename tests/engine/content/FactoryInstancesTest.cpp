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
#include "tests/engine/content/FactoryRig.h"
#include "tests/support/FakeVstHost.h"
#include "tests/support/TempFolder.h"
#include "tests/support/TestFileNamespace.h"

namespace zorv::test::ZORV_TEST_FILE {
namespace {

constexpr VstInt32 kBlock = 512;

// One opened and resumed instance on the built pack, in a data folder of its own, after the
// host's first idle.
class Instance : public FactoryRig {
public:
    Instance() : FactoryRig(FactoryRigOptions::at(44100.0, kBlock)) { engine->getMainTimer()->fire(); }

    // A chord held over `blocks` blocks: both channels, block after block.
    std::vector<float> playChord(int blocks) {
        sendKeys(0x90, {57, 64, 72}, 100);
        std::vector<float> taken;
        for (int b = 0; b < blocks; ++b) {
            renderBlock(kBlock);
            taken.insert(taken.end(), left.begin(), left.end());
            taken.insert(taken.end(), right.begin(), right.end());
        }
        return taken;
    }
};

// One set build for the whole test: the initial preset's wavetable.
TEST(FactoryInstances, InstancesShareThePresetTablesAndFreeThemWithTheLastOne) {
    FactoryRig::releaseKeptWavetableSets();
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
