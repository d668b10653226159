#pragma once
// Shared pieces of the region, multisample and round-robin tests: a project double holding
// sample contents over temporary folders, raw 32-bit float samples whose frame f of channel c
// holds offset + f + 100000 x c, a background loader double and a fixture that releases the
// process-wide sample tables after each test.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "tests/engine/modules/sampledata/SampleTestFixtures.h"
#include "tests/support/TempFolder.h"
#include "tests/support/engine/ModuleTestDoubles.h"

namespace zorv::test::samples {

class SampleProject : public FakeProject {
public:
    const std::vector<Dvk::SampleFileContent*>& getSampleContents() const override { return contents; }
    bool getLoadSamplesInBackground() const override { return background; }

    std::vector<Dvk::SampleFileContent*> contents;
    bool background = false;
};

// Records background load requests instead of decoding them.
class RecordingLoader : public Dvk::InMemorySampleDataRegistry::BackgroundLoader {
public:
    void enqueueLoad(const Dvk::InMemorySampleData::Ptr& data, Dvk::FileSystem* fs, bool planar,
                     Dvk::Sampler::Engine* engine) override;

    std::vector<Dvk::InMemorySampleData::Ptr> data;
    std::vector<Dvk::Sampler::Engine*> engines;
};

// The value a written sample holds for `v` = f + offset + 100000 x c: v x 2^-17, within full
// scale (louder float values are clamped as they are read) and exact in single precision.
inline float sampleMarker(float v) { return v * 0x1p-17f; }

// Writes "samples/<name>.dvkr" and ".dvks" (32-bit float frames) into the folder: frame f of
// channel c holds sampleMarker(f + offset + 100000 x c).
void writeFloatSample(TempFolder& folder, const std::string& name, int frames, int channels, float offset = 0.0f);

// Two contents ("AAAA", "BBBB") in temporary folders, both in the project.
class MultiSampleTest : public SampleRegistryTest {
protected:
    MultiSampleTest();
    void TearDown() override;

    TempFolder folderA;
    TempFolder folderB;
    FakeContent contentA{"AAAA", folderA.path()};
    FakeContent contentB{"BBBB", folderB.path()};
    SampleProject project;
};

} // namespace zorv::test::samples
