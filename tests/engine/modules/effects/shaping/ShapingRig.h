#pragma once
// A shaping effect on a fake instrument whose project has a main data pack (a folder of a
// temporary folder), started with one shared voice; blocks rendered through that voice in place.
#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/model/DvkPluginVoice.h"
#include "engine/project/FileSystem.h"
#include "framework/core/VoiceManager.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TempFolder.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test {

class ShapingPackProject : public FakeProject {
public:
    Dvk::FileSystem* pack = nullptr;
    Dvk::FileSystem* getMainPackFileSystem() override { return pack; }
};

class ShapingPackInstrument : public FakeInstrument {
public:
    ShapingPackProject packProject;
    Dvk::ProjectServices* getProject() noexcept override { return &packProject; }
};

template <class Module>
struct ShapingRig {
    TempFolder folder;
    std::unique_ptr<Dvk::FileSystem> pack;
    ShapingPackInstrument instrument;
    std::unique_ptr<Module> module;

    explicit ShapingRig(float rate = 48000.0f) {
        folder.write("data/contentDescription.json", "{}");
        pack = Dvk::FileSystem::open(folder.file("data"));
        instrument.packProject.pack = pack.get();
        instrument.instance->sampleRate = rate;
        module = std::make_unique<Module>(&instrument, "Fx");
        module->start();
    }
    ~ShapingRig() { module->stop(); }

    // A file of the pack, by its path inside it.
    void writePackFile(const std::string& path, const std::string& contents) { folder.write("data/" + path, contents); }

    // The module's one shared voice, started with the module's parameters.
    typename Module::Voice* startVoice() {
        module->setProcessingLevelRaw(1);
        module->rebuildVoices(false, false);
        module->noteOn(0, 60, 100);
        return static_cast<typename Module::Voice*>(module->getCurrentVoiceManager()->getActiveVoice(0));
    }

    // The same samples on both channels, rendered in place; answers the left channel (and
    // checks that the right one matches it).
    static std::vector<float> render(Dvk::DvkPlugin::DvkVoice& voice, std::vector<float> samples) {
        std::vector<float> right = samples;
        float* io[2] = {samples.data(), right.data()};
        voice.render(io, io, 0, static_cast<int32_t>(samples.size()));
        EXPECT_EQ(samples, right);
        return samples;
    }
    static float renderOne(Dvk::DvkPlugin::DvkVoice& voice, float x) { return render(voice, {x})[0]; }

    // The level (dB against the input) of a sine of `cycles` per sample through the voice, past
    // its first 64 samples. A half-wet oversampled path whose wet signal is late against its dry
    // one cancels at rate / 10.5 (half a cycle in 5.25 frames).
    static double sineLevelDb(Dvk::DvkPlugin::DvkVoice& voice, double cycles, float amplitude = 0.5f) {
        std::vector<float> sine(4096);
        for (size_t n = 0; n < sine.size(); ++n)
            sine[n] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * cycles * static_cast<double>(n)));
        const std::vector<float> y = render(voice, sine);
        double in = 0.0, out = 0.0;
        for (size_t n = 64; n < y.size(); ++n) {
            in += double(sine[n]) * sine[n];
            out += double(y[n]) * y[n];
        }
        return 10.0 * std::log10(out / in);
    }

    // Allocations made while rendering `frames` frames of a steady tone.
    static size_t allocationsWhileRendering(Dvk::DvkPlugin::DvkVoice& voice, int32_t frames) {
        std::vector<float> left(static_cast<size_t>(frames));
        std::vector<float> right(static_cast<size_t>(frames));
        for (size_t i = 0; i < left.size(); ++i)
            left[i] = right[i] = 0.8f * static_cast<float>((i % 50) / 25.0 - 1.0);
        float* io[2] = {left.data(), right.data()};
        ScopedAllocationCounter counter;
        voice.render(io, io, 0, frames);
        return counter.count();
    }
};

} // namespace zorv::test
