#pragma once
// The sample data the sample-playing benchmarks render: a 220 Hz sine at half scale, 44.1 kHz,
// root note 57 (ten seconds unless told otherwise; `looped`: one loop over the whole sample),
// registered under "bench/<name><n>.wav" (the registry owns the metadata); and a sample content
// without files for regions that play such data.
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/project/SampleFileContent.h"

namespace zorv::bench {

inline Dvk::InMemorySampleData::Ptr sineSample(int channels, const std::string& name, int32_t frames = 441000,
                                               bool looped = false) {
    static int serial = 0;
    auto* meta = new Dvk::SampleMetaData();
    meta->frames = frames;
    meta->channels = static_cast<uint32_t>(channels);
    meta->sampleRate = 44100;
    meta->rootNote.set(57);
    if (looped)
        meta->loops.emplace_back(0, frames);
    meta->path = "bench/" + name + std::to_string(++serial) + ".wav";
    Dvk::SampleMetaDataRegistry::getInstance().add(meta->path, meta);
    std::vector<float> values(static_cast<size_t>(frames + 4) * static_cast<size_t>(channels));
    for (int32_t f = 0; f < frames; ++f)
        for (int c = 0; c < channels; ++c)
            values[static_cast<size_t>(f * channels + c)] =
                0.5f * static_cast<float>(std::sin(2.0 * M_PI * 220.0 * f / 44100.0));
    Dvk::InMemorySampleData::Ptr data(new Dvk::InMemorySampleData(meta, std::move(values), false),
                                      Dvk::InMemorySampleData::Deleter());
    data->setLoaded(true);
    return data;
}

class BenchContent : public Dvk::SampleFileContent {
public:
    std::string getContentName() const override { return "BNCH"; }
    Dvk::FileSystem* getContentFileSystem() const override { return nullptr; }
    uint32_t getMasterKey() const override { return 0; }
    bool getAddPathToDvkr() const override { return false; }
    void rescanContent() override {}
};

} // namespace zorv::bench
