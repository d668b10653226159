// Custom shaper curve files: the input is written to a pack folder as a curve file, once plain
// and once deflated, and each is handed to the shaper's setModel; after each load the shaper's
// voice renders a block at "Drive" 0, 0.5 and 1, direct and at eight times the rate, and a
// display provider reads the curve. Between inputs the table keeps the last curve that loaded,
// as the module does.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/shaping/CustomShaperEffect.h"
#include "engine/modules/effects/shaping/CustomShaperVoice.h"
#include "engine/project/FileSystem.h"
#include "framework/core/JsonStateText.h"
#include "framework/core/VoiceManager.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using Dvk::Fx::CustomShaperEffect;

class PackProject : public zorv::test::FakeProject {
public:
    Dvk::FileSystem* pack = nullptr;
    Dvk::FileSystem* getMainPackFileSystem() override { return pack; }
};

class PackInstrument : public zorv::test::FakeInstrument {
public:
    PackProject packProject;
    Dvk::ProjectServices* getProject() noexcept override { return &packProject; }
};

struct Shaper {
    Shaper() {
        zorv::fuzz::writeScratchFile("pack/panelPresets/@CustomShaper/.keep", nullptr, 0);
        pack = Dvk::FileSystem::open(zorv::fuzz::scratchFolder() + "/pack");
        instrument.packProject.pack = pack.get();
        module = std::make_unique<CustomShaperEffect>(&instrument, "shaper");
        module->start();
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        voice = static_cast<CustomShaperEffect::Voice*>(module->getCurrentVoiceManager()->getActiveVoice(0));
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 2.5f * static_cast<float>(i) / static_cast<float>(left.size()) - 1.25f;
    }

    void renderEveryWay() {
        for (const bool oversample : {false, true}) {
            module->getShaperSettings().oversample = oversample;
            for (const float drive : {0.0f, 0.5f, 1.0f}) {
                voice->setParameterValue(CustomShaperEffect::kDrive, drive);
                std::vector<float> l = left;
                std::vector<float> r = right;
                float* io[2] = {l.data(), r.data()};
                voice->render(io, io, 0, static_cast<int32_t>(l.size()));
            }
        }
        const auto display = module->getWaveformProvider(0, 37, 1);
        for (uint64_t i = 0; i <= display->getLength(); ++i)
            display->getSample(i);
    }

    std::unique_ptr<Dvk::FileSystem> pack;
    PackInstrument instrument;
    std::unique_ptr<CustomShaperEffect> module;
    CustomShaperEffect::Voice* voice = nullptr;
    std::vector<float> left = std::vector<float>(64);
    std::vector<float> right = std::vector<float>(64);
};

Shaper& shaper() {
    static Shaper* made = new Shaper(); // kept to the end of the process
    return *made;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    shaper();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Shaper& s = shaper();
    zorv::fuzz::writeScratchFile("pack/panelPresets/@CustomShaper/plain.dat", data, size);
    s.module->setModel("plain");
    s.renderEveryWay();
    std::string deflated;
    if (Halvern::deflateStateText(zorv::fuzz::inputText(data, size), deflated)) {
        zorv::fuzz::writeScratchFile("pack/panelPresets/@CustomShaper/deflated.dat",
                                     reinterpret_cast<const uint8_t*>(deflated.data()), deflated.size());
        s.module->setModel("deflated");
        s.renderEveryWay();
    }
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"shaper-curve", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
