#pragma once
// The sample data the sample-playing benchmarks render: ten seconds of a 220 Hz sine at half
// scale, 44.1 kHz, root note 57, registered under "bench/<name><n>.wav" (the registry owns the
// metadata).
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "engine/modules/sampler/InMemorySampleData.h"
#include "engine/modules/sampler/SampleMetaData.h"
#include "engine/modules/sampler/SampleMetaDataRegistry.h"

namespace zorv::bench {

inline Dvk::InMemorySampleData::Ptr sineSample(int channels, const std::string& name) {
    static int serial = 0;
    const int32_t frames = 441000;
    auto* meta = new Dvk::SampleMetaData();
    meta->frames = frames;
    meta->channels = static_cast<uint32_t>(channels);
    meta->sampleRate = 44100;
    meta->rootNote.set(57);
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

} // namespace zorv::bench
