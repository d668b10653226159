/*
 * Builds the sample files and releases the shared state that the region and multisample tests
 * depend on. The fixture puts both contents into the project before a test body runs; tests then
 * write samples into the folders, and teardown empties the preloader's table.
 */
#include "tests/engine/modules/sampler/MultiSampleTestSupport.h"

#include "engine/modules/sampledata/SamplePreloader.h"
#include "framework/core/Cleanup.h"

namespace zorv::test::samples {

void RecordingLoader::enqueueLoad(const Dvk::InMemorySampleData::Ptr& request, Dvk::FileSystem*, bool,
                                  Dvk::Sampler::Engine* engine) {
    data.push_back(request);
    engines.push_back(engine);
}

void writeFloatSample(TempFolder& folder, const std::string& name, int frames, int channels, float offset) {
    // Frames are interleaved, so the channel loop is the inner one. Frame 2 of channel 1 without
    // offset holds 100002 / 131072, about 0.763.
    std::vector<float> values;
    for (int f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values.push_back(sampleMarker(static_cast<float>(f) + offset + 100000.0f * static_cast<float>(c)));
    folder.write("samples/" + name + ".dvkr", floatBytes(values));
    folder.write("samples/" + name + ".dvks", "{\"P\": \"samples/" + name + ".dvkr\", \"e\": " +
                                                  std::to_string(frames) + ", \"c\": " + std::to_string(channels) +
                                                  ", \"f\": 3, \"d\": 32, \"D\": 32}");
}

MultiSampleTest::MultiSampleTest() {
    project.contents = {&contentA, &contentB};
}

void MultiSampleTest::TearDown() {
    // A null table means there is nothing to release.
    if (auto* table = Dvk::SamplePreloader::existingInstance())
        Halvern::IExecutionner::cleanup(table);
    SampleRegistryTest::TearDown();
}

} // namespace zorv::test::samples
