#pragma once
// A convolver on a fake instrument whose data pack is a folder of a temporary folder, with
// impulse files written into it (".dvks" descriptions naming raw float frames beside them),
// and helpers to start its shared voice and render through it.
#include <picojson.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/modules/effects/convolution/ConvolverEffect.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/engine/FolderContent.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

// Writes <path> (a ".dvks" inside the pack) and its frames, interleaved for two channels.
inline void writeImpulseFile(const TempFolder& folder, const std::string& path, const std::vector<float>& frames,
                             int channels = 1, uint32_t rate = 44100) {
    const std::string stem = path.substr(0, path.size() - 5);
    std::string bytes(frames.size() * 4, '\0');
    std::memcpy(bytes.data(), frames.data(), bytes.size());
    folder.write("pack/" + stem + ".dvkr", bytes);
    Dvk::SampleMetaData meta;
    meta.format = Dvk::SampleMetaData::kFormatFloat;
    meta.sampleRate = rate;
    meta.bitsPerSample = 32;
    meta.altBitsPerSample = 32;
    meta.channels = static_cast<uint32_t>(channels);
    meta.frames = static_cast<int32_t>(frames.size() / static_cast<size_t>(channels));
    meta.name = stem;
    meta.path = stem + ".dvkr";
    folder.write("pack/" + path, meta.getStateText(false));
}

struct ConvolverRig {
    ScopedMainThread mainThread;
    TempFolder folder;
    std::unique_ptr<FolderContent> content;
    FakeInstrument instrument;
    std::unique_ptr<Dvk::Conv::ConvolverEffect> effect;

    explicit ConvolverRig(float rate = 48000.0f) {
        folder.write("pack/contentDescription.json", "{}");
        content = std::make_unique<FolderContent>("Pack", folder.file("pack"));
        instrument.project.contents = {content.get()};
        instrument.instance->sampleRate = rate;
    }
    ~ConvolverRig() {
        if (effect != nullptr)
            effect->stop();
    }
    void create(const std::string& settings = "") {
        effect = std::make_unique<Dvk::Conv::ConvolverEffect>(&instrument, "Conv");
        if (!settings.empty()) {
            picojson::value value;
            picojson::parse(value, settings);
            effect->getSettings()->setState(value);
        }
        effect->start();
    }
    // The shared voice, started with the module's parameters.
    Dvk::DvkPlugin::DvkVoice* startVoice() {
        effect->setProcessingLevelRaw(1);
        effect->rebuildVoices(false, false);
        effect->noteOn(0, 60, 100);
        return static_cast<Dvk::DvkPlugin::DvkVoice*>(effect->getCurrentVoiceManager()->getActiveVoice(0));
    }
    void advance(int ms) {
        instrument.instance->time += std::chrono::milliseconds(ms);
        instrument.instance->timer.fire();
    }
};

inline void renderInPlace(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float>& left, std::vector<float>& right) {
    float* io[2] = {left.data(), right.data()};
    voice.render(io, io, 0, static_cast<int32_t>(left.size()));
}

} // namespace zorv::test
