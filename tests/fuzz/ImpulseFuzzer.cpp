// Convolver impulses: the input holds the convolver's settings (JSON), the impulse's sample
// description (".dvks" JSON) and its frames, separated by lines "--". The description and the
// frames are written into a pack folder as impulses/fuzz.dvks and impulses/fuzz.dvkr (what a
// description names elsewhere is simply not found); the settings are applied (with the voices
// built again, as a state does), the impulse is loaded into slot 1 and two blocks render, then
// the displays read the processed and the raw impulse. Missing parts count as empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <picojson.h>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "framework/core/VoiceManager.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/engine/FolderContent.h"
#include "tests/support/engine/ModuleTestDoubles.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using Dvk::Conv::ConvolverEffect;

struct Convolver {
    Convolver() {
        zorv::fuzz::writeScratchFile("impulse-pack/impulses/.keep", nullptr, 0);
        content = std::make_unique<zorv::test::FolderContent>("Pack", zorv::fuzz::scratchFolder() + "/impulse-pack");
        instrument.project.contents = {content.get()};
        module = std::make_unique<ConvolverEffect>(&instrument, "convolver");
        module->start();
        module->setProcessingLevelRaw(1);
    }

    std::unique_ptr<zorv::test::FolderContent> content;
    zorv::test::FakeInstrument instrument;
    std::unique_ptr<ConvolverEffect> module;
};

Convolver& convolver() {
    static Convolver* made = new Convolver(); // kept to the end of the process
    return *made;
}

// The parts of the input between lines "--" (the last takes the rest, separators included).
std::vector<std::string> parts(const std::string& text, size_t count) {
    std::vector<std::string> out;
    size_t begin = 0;
    while (out.size() + 1 < count) {
        const size_t at = text.find("\n--\n", begin);
        if (at == std::string::npos)
            break;
        out.push_back(text.substr(begin, at - begin));
        begin = at + 4;
    }
    out.push_back(begin <= text.size() ? text.substr(begin) : std::string());
    while (out.size() < count)
        out.emplace_back();
    return out;
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    convolver();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Convolver& c = convolver();
    const std::vector<std::string> input = parts(zorv::fuzz::inputText(data, size), 3);
    zorv::fuzz::writeScratchFile("impulse-pack/impulses/fuzz.dvks", reinterpret_cast<const uint8_t*>(input[1].data()),
                                 input[1].size());
    zorv::fuzz::writeScratchFile("impulse-pack/impulses/fuzz.dvkr", reinterpret_cast<const uint8_t*>(input[2].data()),
                                 input[2].size());

    picojson::value settings;
    try {
        if (!picojson::parse(settings, input[0]).empty())
            settings = picojson::value(picojson::object());
    } catch (...) {
        settings = picojson::value(picojson::object()); // a number beyond the double range
    }
    c.module->setImpulse(1, std::string());
    c.module->applyCheckedSettings(settings);
    c.module->rebuildVoices(false, false);
    c.module->setImpulse(1, "impulses/fuzz.dvks");
    c.module->noteOn(0, 60, 100);
    Halvern::IVoiceManager* manager = c.module->getCurrentVoiceManager();
    if (manager != nullptr && manager->getNumActiveVoices() > 0) {
        auto* voice = static_cast<Dvk::DvkPlugin::DvkVoice*>(manager->getActiveVoice(0));
        std::vector<float> left(512), right(512);
        for (int block = 0; block < 2; ++block) {
            for (size_t i = 0; i < left.size(); ++i)
                left[i] = right[i] = (i % 64 == 0) ? 1.0f : 0.0f;
            float* io[2] = {left.data(), right.data()};
            voice->render(io, io, 0, static_cast<int32_t>(left.size()));
        }
    }
    for (int32_t index : {1, 3}) {
        if (auto display = c.module->getWaveformProvider(index, 64, 0)) {
            const uint64_t length = display->getLength();
            for (uint64_t i = 0; i < length && i < 4096; ++i)
                display->getSample(i);
        }
    }
    c.module->stopAllVoices(false);
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"impulse", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
