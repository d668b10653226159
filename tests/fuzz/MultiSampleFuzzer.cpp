// Multisample files (".dvkm") and their region objects: the input is stored as
// "multisamples/fuzzed.dvkm" of a pack that also holds two small samples ("samples/a.dvks",
// mono, and "samples/b.dvks", stereo, 32-bit float frames) and three hostile ones a map may
// name ("samples/w.dvks": a float WAV file of NaN, infinities and values far beyond full
// scale; "samples/t.dvks": a WAV file tagged as float with 16-bit data; "samples/h.dvks": raw
// float frames holding 1e6; each described as 32-bit float frames), then loaded for memory
// voices and for streaming voices (whose preloaded heads read the samples). Whatever loads is
// walked as the sampler walks it (ranges, play ranges, preload starts, round-robin turns, the
// samples' values, which must lie within full scale), written back and read again; every
// region object of the input is also read on its own.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/modules/sampledata/SamplePreloader.h"
#include "engine/modules/sampler/MultiSample.h"
#include "engine/modules/sampler/RoundRobinState.h"
#include "engine/project/ProjectServices.h"
#include "engine/project/SampleFileContent.h"
#include "engine/project/TempoSyncDivisions.h"
#include "framework/core/Cleanup.h"
#include "framework/core/JsonHelpers.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/support/WavFixtures.h"
#include "tests/support/engine/FolderContent.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using zorv::test::FolderContent;

void writeSample(const std::string& name, int frames, int channels) {
    std::vector<float> values(static_cast<size_t>(frames * channels));
    for (size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<float>(i % 97) / 97.0f - 0.5f;
    zorv::fuzz::writeScratchFile("pack/samples/" + name + ".dvkr", reinterpret_cast<const uint8_t*>(values.data()),
                                 values.size() * sizeof(float));
    const std::string description = "{\"P\": \"samples/" + name + ".dvkr\", \"e\": " + std::to_string(frames) +
                                    ", \"c\": " + std::to_string(channels) +
                                    ", \"f\": 3, \"d\": 32, \"D\": 32, \"sl\": [0, 10, 40]}";
    zorv::fuzz::writeScratchFile("pack/samples/" + name + ".dvks", reinterpret_cast<const uint8_t*>(description.data()),
                                 description.size());
}

void writeBytes(const std::string& path, const std::string& bytes) {
    zorv::fuzz::writeScratchFile(path, reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

std::string floatBytes(const std::vector<float>& values) {
    return std::string(reinterpret_cast<const char*>(values.data()), values.size() * sizeof(float));
}

// "samples/<name>.dvks" describing `frames` (a path of the pack) as 200 mono 32-bit float frames.
void describeAsFloat(const std::string& name, const std::string& frames) {
    writeBytes("pack/samples/" + name + ".dvks",
               "{\"P\": \"" + frames + "\", \"e\": 200, \"c\": 1, \"f\": 3, \"d\": 32, \"D\": 32}");
}

void writeHostileSamples() {
    std::vector<float> values(200, 0.25f);
    const float hostile[] = {NAN, INFINITY, -INFINITY, 1e6f, -3e38f};
    for (size_t i = 0; i < values.size(); i += 7)
        values[i] = hostile[(i / 7) % 5];
    namespace wav = zorv::test::wav;
    writeBytes("pack/samples/w.wav", wav::riff(wav::fmtChunk(3, 1, 44100, 32) + wav::dataChunk(floatBytes(values))));
    describeAsFloat("w", "samples/w.wav");
    writeBytes("pack/samples/t.wav", wav::riff(wav::fmtChunk(3, 1, 44100, 16) + wav::dataChunk(floatBytes(values))));
    describeAsFloat("t", "samples/t.wav");
    writeBytes("pack/samples/h.dvkr", floatBytes(values));
    describeAsFloat("h", "samples/h.dvkr");
}

struct Pack {
    Pack() {
        writeSample("a", 300, 1);
        writeSample("b", 120, 2);
        writeHostileSamples();
    }
    FolderContent pack{"PACK", zorv::fuzz::scratchFolder() + "/pack"};
    FolderContent other{"OTHR", zorv::fuzz::scratchFolder() + "/pack"};
    zorv::test::ContentsProject project{{&pack, &other}};
};

Pack& pack() {
    static Pack* made = new Pack(); // kept to the end of the process
    return *made;
}

// The sampler's walk: every region's ranges and play range, then a few notes of turns.
void walk(const Dvk::Sampler::MultiSample& ms) {
    int64_t sum = 0;
    {
        const Dvk::Sampler::MultiSample::RegionReader reader(ms);
        for (const auto& region : reader.regions()) {
            int32_t start = 0, end = 0;
            region->getPlayRange(region->getMetaData(), start, end);
            // Damaged regions hold any 32-bit start and end: add them up in 64 bits.
            sum += static_cast<int64_t>(end) - start + region->getPreloadStart();
            if (const auto data = region->getSampleData(); data && data->isLoaded()) {
                // The pack's samples are float frames: decoded, they are finite and within full
                // scale (a derived, filtered copy may overshoot it).
                if (data->getDecimationFactor() == 1.0f)
                    for (float x : data->getSamples())
                        if (!(std::fabs(x) <= 1.0f))
                            __builtin_trap();
                sum += static_cast<int64_t>(data->getSample(0, start) * 8.0f);
            }
            if (const auto head = region->getPreloadedHead()) {
                for (float x : head->frames)
                    if (!(std::fabs(x) <= 1.0f))
                        __builtin_trap(); // so are the heads of streamed samples
                sum += head->getNumFrames();
            }
        }
    }
    Dvk::Sampler::RoundRobinState::Records records;
    Dvk::Sampler::RoundRobinState::countGroups(records, ms);
    for (int note = 0; note < 128; note += 9) {
        const Dvk::Sampler::MultiSample::RegionReader reader(ms);
        for (const auto& region : reader.regions())
            if (region->contains(note, 100))
                sum += Dvk::Sampler::RoundRobinState::acceptsRegion(records, *region, ms) ? 1 : 0;
        Dvk::Sampler::RoundRobinState::advanceTriggered(records, ms);
    }
    sum += static_cast<int64_t>(ms.getSampleMemorySize() & 0xFF);
    if (sum == INT64_MIN)
        __builtin_trap(); // keeps the walk from being optimised away
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    pack();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    Pack& p = pack();
    zorv::fuzz::writeScratchFile("pack/multisamples/fuzzed.dvkm", data, size);
    {
        Dvk::Sampler::MultiSample memory(&p.project);
        if (memory.loadFromExpansion(&p.pack, "fuzzed", nullptr, true)) {
            walk(memory);
            Dvk::Sampler::MultiSample again(&p.project);
            if (!again.setState(memory.getStateText(false)))
                __builtin_trap(); // what the multisample writes, it reads
            walk(again);
            if (again.getNumRegions() > 0)
                again.removeRegion(0);
            if (memory.getNumRegions() > 0)
                again.addRegion(*memory.getRegion(memory.getNumRegions() - 1), nullptr, false);
            walk(again);
        }
        Dvk::Sampler::MultiSample streamed(&p.project);
        if (streamed.load(p.pack.getContentFileSystem(), "multisamples/fuzzed.dvkm", nullptr, false)) {
            walk(streamed);
            streamed.releasePreloaded();
        }
    }
    // Every region object of the input, read on its own.
    picojson::value value;
    std::string error;
    if (Halvern::parseJson(zorv::fuzz::inputText(data, size), value, error)) {
        if (const picojson::value* list = Halvern::jsonMember(value, "r"); list && list->is<picojson::array>()) {
            for (const picojson::value& element : list->get<picojson::array>()) {
                Dvk::Sampler::Region region;
                if (region.setState(element)) {
                    region.resolve(&p.project);
                    region.getStateText(false);
                }
            }
        }
    }
    // Every input is read anew: nothing of this one stays registered for the next.
    if (Dvk::SamplePreloader* table = Dvk::SamplePreloader::existingInstance())
        Halvern::IExecutionner::cleanup(table);
    Dvk::SampleMetaDataRegistry::clearAll();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"multisample", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
