#pragma once
// Shared pieces of the sampler module tests: a project whose first content lists multisample
// names, multisamples built from JSON regions whose sample data is made in memory, and a note
// voice driven as the layer drives it.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/SamplerEngine.h"
#include "engine/modules/sampler/SamplerNoteVoice.h"
#include "tests/engine/modules/oscillators/MemorySampleTestFixture.h"

namespace zorv::test::sampler {

using Dvk::InMemorySampleData;
using Dvk::Sampler::Engine;
using Dvk::Sampler::MultiSample;
using Dvk::Sampler::Voice;

class NamedContent : public samples::FakeContent {
public:
    using FakeContent::FakeContent;
    std::vector<std::string> getMultisampleNames() const override { return names; }
    std::vector<std::string> names;
};

class NamedProject : public FakeProject {
public:
    NamedProject() : all{&content} {}
    const std::vector<Dvk::SampleFileContent*>& getSampleContents() const override { return all; }
    bool getLoadSamplesInBackground() const override { return background; }
    bool background = false;
    TempFolder folder{"zorv-sampler-pack"};
    NamedContent content{"MAIN", folder.path()};
    std::vector<Dvk::SampleFileContent*> all;
};

class NamedInstrument : public FakeInstrument {
public:
    Dvk::ProjectServices* getProject() noexcept override { return &namedProject; }
    bool isLoadingState() const noexcept override { return readingState; }
    bool isIgnoringSampleLoads() const noexcept override { return ignoringLoads; }
    NamedProject namedProject;
    bool readingState = false;
    bool ignoringLoads = false;
};

class SamplerFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Dvk::SampleMetaDataRegistry::clearAll();
        engine = std::make_unique<Engine>(&instrument, "S");
        engine->start();
    }
    void TearDown() override {
        voices.clear();
        engine.reset();
        Dvk::SampleMetaDataRegistry::clearAll();
    }

    // A multisample of the JSON regions (the "r" array's objects), each playing `data` (or its
    // own entry of `perRegion`), installed in the engine.
    MultiSample& install(const std::string& json, const InMemorySampleData::Ptr& data,
                         std::vector<InMemorySampleData::Ptr> perRegion = {}) {
        picojson::value value;
        EXPECT_TRUE(picojson::parse(value, json).empty()) << json;
        auto multisample = std::make_unique<MultiSample>(instrument.getProject());
        EXPECT_TRUE(multisample->setState(value));
        for (size_t i = 0; i < multisample->getNumRegions(); ++i) {
            const std::shared_ptr<Dvk::Sampler::Region> region = multisample->getRegion(i);
            const InMemorySampleData::Ptr& d = i < perRegion.size() ? perRegion[i] : data;
            region->expansion = &instrument.namedProject.content;
            region->samplePath = "samples/s.wav";
            region->metaData = const_cast<Dvk::SampleMetaData*>(d->getMetaData());
            region->setSampleData(d);
            // As loading the sample does: a 0..0 play range becomes the whole sample.
            if (region->start == 0 && region->end == 0)
                region->end = d->getMetaData()->frames;
        }
        MultiSample& result = *multisample;
        engine->installMultisample(std::move(multisample));
        return result;
    }

    // Starts a note as the layer does: voice start, note-on, note start, pitch before the
    // first block.
    Voice& play(int32_t note, int32_t velocity = 100) {
        voices.push_back(std::make_unique<Voice>(engine.get()));
        Voice& voice = *voices.back();
        voice.note = static_cast<uint8_t>(note);
        voice.start();
        voice.noteOn(0, note, velocity);
        voice.applyInitialModulation();
        voice.setTrackedNote(static_cast<float>(note));
        return voice;
    }
    bool render(Voice& voice, int32_t frames) {
        left.assign(static_cast<size_t>(frames), 0.0f);
        right.assign(static_cast<size_t>(frames), 0.0f);
        float* outputs[2] = {left.data(), right.data()};
        return voice.render(nullptr, outputs, 0, frames);
    }

    ScopedMainThread mainThread;
    NamedInstrument instrument;
    std::unique_ptr<Engine> engine;
    std::vector<std::unique_ptr<Voice>> voices;
    std::vector<float> left, right;
};

} // namespace zorv::test::sampler
