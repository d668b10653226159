#pragma once
// Shared pieces of the memory sample player tests: sample data built from a function (sines
// and ramps at any rate), an instrument double whose project lists contents (the main pack and
// the user content over temporary folders) and can pretend to read a state, and a fixture with
// a started module that empties the sample registries afterwards.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/oscillators/MemorySamplePlayerOsc.h"
#include "engine/modules/oscillators/MemorySamplePlayerVoice.h"
#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/ScopedMainThread.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::msamp {

using Dvk::InMemorySampleData;
using Dvk::Osc::MemorySamplePlayerOsc;
using Dvk::SampleMetaData;

// Sample data of `frames` frames whose value at (frame, channel) is `value`, with its metadata
// registered under a path of its own (octave versions are keyed by it).
inline InMemorySampleData::Ptr makeSampleData(int32_t frames, int32_t channels, uint32_t rate, int32_t root,
                                              const std::function<float(int32_t, int32_t)>& value,
                                              std::vector<SampleMetaData::LoopDefinition> loops = {}) {
    static int serial = 0;
    auto* meta = new SampleMetaData();
    meta->frames = frames;
    meta->channels = static_cast<uint32_t>(channels);
    meta->sampleRate = rate;
    meta->rootNote.set(root);
    meta->loops = std::move(loops);
    meta->path = "generated/sample" + std::to_string(++serial) + ".wav";
    meta->name = meta->path;
    Dvk::SampleMetaDataRegistry::getInstance().add(meta->path, meta);
    std::vector<float> values(static_cast<size_t>(frames + InMemorySampleData::kGuardFrames) *
                              static_cast<size_t>(channels));
    for (int32_t f = 0; f < frames; ++f)
        for (int32_t c = 0; c < channels; ++c)
            values[static_cast<size_t>(f * channels + c)] = value(f, c);
    InMemorySampleData::Ptr data(new InMemorySampleData(meta, std::move(values), false), InMemorySampleData::Deleter());
    data->setLoaded(true);
    return data;
}

inline std::function<float(int32_t, int32_t)> sineOf(double hz, double rate, float amplitude = 0.5f) {
    return [hz, rate, amplitude](int32_t f, int32_t) {
        return amplitude * static_cast<float>(std::sin(2.0 * M_PI * hz * f / rate));
    };
}

// The WAV bytes of a mono sine.
inline std::string sineWav(double hz, uint32_t rate, int32_t frames) {
    wav::WavSpec spec;
    spec.sampleRate = rate;
    spec.bits = 16;
    for (int32_t i = 0; i < frames; ++i)
        spec.samples.push_back(0.5 * std::sin(2.0 * M_PI * hz * i / rate));
    return wav::makeWav(spec);
}

// A project whose contents are the main pack ("main") and the user content ("user"), each over
// a temporary folder.
class ContentProject : public FakeProject {
public:
    ContentProject()
        : main("main", packFolder.path()), user("user", userFolder.path()), all{&main, &user} {}
    const std::vector<Dvk::SampleFileContent*>& getSampleContents() const override { return all; }
    const Dvk::SampleFileContent* getDataFolderContent() const override { return &user; }

    TempFolder packFolder{"zorv-msamp-pack"};
    TempFolder userFolder{"zorv-msamp-user"};
    samples::FakeContent main;
    samples::FakeContent user;
    std::vector<Dvk::SampleFileContent*> all;
};

class ContentInstrument : public FakeInstrument {
public:
    Dvk::ProjectServices* getProject() noexcept override { return &contentProject; }
    bool isLoadingState() const noexcept override { return readingState; }
    ContentProject contentProject;
    bool readingState = false;
};

class MemorySampleFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Dvk::SampleMetaDataRegistry::clearAll();
        osc = std::make_unique<MemorySamplePlayerOsc>(&instrument, "MS");
        osc->start();
    }
    void TearDown() override {
        osc.reset();
        Dvk::SampleMetaDataRegistry::clearAll();
    }

    const Dvk::Osc::MemorySampleSet& set() const { return *osc->getSampleSet().get(); }

    ScopedMainThread mainThread;
    ContentInstrument instrument;
    std::unique_ptr<MemorySamplePlayerOsc> osc;
};

} // namespace zorv::test::msamp
