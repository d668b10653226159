// FLAC decode throughput (frames per second) through a file-system handle, and the octave
// shift (half-band decimation) of in-memory sample data.
#include <benchmark/benchmark.h>

#include <FLAC/stream_encoder.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/modules/sampledata/FlacDecoder.h"
#include "engine/modules/sampledata/InMemorySampleData.h"
#include "engine/modules/sampledata/SampleMetaData.h"
#include "engine/modules/sampledata/SampleMetaDataRegistry.h"
#include "engine/project/FolderFileSystem.h"

namespace zorv::bench::flac_decode {
namespace {

// Measures two paths over five seconds of stereo at 44.1 kHz (220500 frames). The decode benchmark
// writes a synthetic signal to a temporary FLAC file with libFLAC, then opens and decodes it to
// the end once per iteration. The octave-shift benchmark touches no disk: it builds one sample in
// memory and shifts it repeatedly. Both report source frames per second, so a frame counts once
// however many channels it has.
constexpr unsigned kFrames = 44100 * 5;

// Encodes a stereo test signal of `bits` bits into `path`.
bool encode(const std::string& path, unsigned bits) {
    std::vector<int32_t> pcm;
    // Largest positive value of a signed sample: 32767 for 16 bits, 8388607 for 24. The left
    // channel thus peaks near 22936 at 16 bits.
    const double full = std::ldexp(1.0, static_cast<int>(bits) - 1) - 1;
    for (unsigned f = 0; f < kFrames; ++f) {
        pcm.push_back(static_cast<int32_t>(std::sin(0.01 * f) * 0.7 * full));
        pcm.push_back(static_cast<int32_t>(std::sin(0.013 * f + std::sin(0.0001 * f)) * 0.5 * full));
    }
    FLAC__StreamEncoder* e = FLAC__stream_encoder_new();
    // The settings must precede init, and the chain stops at the first call that fails.
    bool ok = FLAC__stream_encoder_set_channels(e, 2) && FLAC__stream_encoder_set_bits_per_sample(e, bits) &&
              FLAC__stream_encoder_set_sample_rate(e, 44100) &&
              FLAC__stream_encoder_init_file(e, path.c_str(), nullptr, nullptr) == FLAC__STREAM_ENCODER_INIT_STATUS_OK;
    // Takes the count per channel: 220500, although pcm holds 441000 interleaved values.
    ok = ok && FLAC__stream_encoder_process_interleaved(e, pcm.data(), kFrames);
    // Finish stands on the left so that it runs even after an earlier failure; `ok && finish`
    // would skip it.
    ok = FLAC__stream_encoder_finish(e) && ok;
    FLAC__stream_encoder_delete(e);
    return ok;
}

void FlacDecodeThroughput(benchmark::State& state) {
    const unsigned bits = static_cast<unsigned>(state.range(0));
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "zorv-flac-bench";
    std::filesystem::create_directories(folder);
    if (!encode((folder / "b.flac").string(), bits)) {
        state.SkipWithError("encoding failed");
        return;
    }
    Dvk::PhysicalFileSystem fs(folder.string());
    std::vector<float> out(4096 * 2);
    for (auto _ : state) {
        // Opening is inside the timed loop, so its cost is part of the throughput.
        auto handle = fs.openHandle("b.flac", 19);
        // Declared after the handle, so it is destroyed before the handle it was opened on.
        Dvk::FlacDecoder decoder;
        if (!handle || !decoder.open(*handle)) {
            state.SkipWithError("open failed");
            break;
        }
        uint64_t total = 0;
        // A return of 0 frames ends the loop.
        while (const uint64_t got = decoder.readFrames(out.data(), 4096))
            total += got;
        benchmark::DoNotOptimize(total);
    }
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(FlacDecodeThroughput)->Arg(16)->Arg(24)->Unit(benchmark::kMillisecond);

void OctaveShiftThroughput(benchmark::State& state) {
    const bool planar = state.range(0) != 0;
    auto* metaData = new Dvk::SampleMetaData();
    metaData->channels = 2;
    metaData->frames = static_cast<int32_t>(kFrames);
    metaData->setPath("bench/octave.dvkr", "bench/octave.dvkr");
    // Four frames more than the metadata states: 441008 floats in all.
    std::vector<float> samples(2 * (kFrames + 4));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = std::sin(0.001f * float(i));
    Dvk::InMemorySampleData::Ptr source(new Dvk::InMemorySampleData(metaData, std::move(samples), planar),
                                        Dvk::InMemorySampleData::Deleter());
    for (auto _ : state) {
        auto shifted = Dvk::InMemorySampleData::octaveShift(source);
        benchmark::DoNotOptimize(shifted->getSamples().data());
    }
    // Counts the frames going in, not the shifted result's.
    state.counters["frames/s"] = benchmark::Counter(double(kFrames) * double(state.iterations()), benchmark::Counter::kIsRate);
    source.reset();
    Dvk::SampleMetaDataRegistry::clearAll();
}
BENCHMARK(OctaveShiftThroughput)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace zorv::bench::flac_decode
