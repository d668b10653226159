// The drum layers, one output sample at a time at 44.1 kHz: nanoseconds per sample
// ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as ns).
// Each generator alone at busy settings (the tone layer in its dearest variant 0 and its
// cheapest 5), then a full drum voice: both kicks, two tone, two noise and three sample layers
// and the partials.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/instruments/drumsynth/drum/KickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NineKickGenerator.h"
#include "dsp/instruments/drumsynth/drum/NoiseGenerator.h"
#include "dsp/instruments/drumsynth/drum/PartialsGenerator.h"
#include "dsp/instruments/drumsynth/drum/SampleGenerator.h"
#include "dsp/instruments/drumsynth/drum/ToneGenerator.h"

namespace zorv::bench::q6_drum {
namespace {

using namespace Vantor::Q6Z::Drum;
// Length of one sample in seconds, which is the form in which the generators take the sample rate.
constexpr float kInvRate = 1.0f / 44100.0f;
// One second of frames at the rate behind kInvRate; change the two together, or the recordings no
// longer last one second.
constexpr int32_t kFrames = 44100;

// Call this after the timed loop, when the iteration count is final. One iteration is one sample,
// so the inverted rate is the time per sample: 1,000,000 iterations in 0.02 s give 2e-8 s, printed
// as 20n.
void setRate(benchmark::State& state) {
    state.counters["ns_per_sample"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// Twelve stereo noise bands of one second (the last one doubles as the sample layers' recording).
struct Recordings {
    // The fixed seed gives every run the same data, and one generator runs on through all the
    // bands, so each band continues the sequence instead of repeating the one before.
    Recordings() {
        Vantor::Q6Z::NoiseLcg16 lcg(99);
        for (auto& band : bands) {
            band.resize(2 * kFrames);
            // The scale of 20000 keeps a value between -1 and 1 well inside the int16 range of
            // 32767, so the cast cannot overflow.
            for (int16_t& v : band)
                v = static_cast<int16_t>(lcg.nextBipolar() * 20000.0f);
        }
        // Taken only once the bands have their final size, because a later resize could move a
        // buffer and leave its pointer dangling.
        for (size_t b = 0; b < bands.size(); ++b)
            pointers[b] = bands[b].data();
    }
    std::array<std::vector<int16_t>, kNoiseBands> bands;
    // These point into this object's own bands. A copied Recordings would still point into the
    // source's buffers, so pass it by reference.
    std::array<const int16_t*, kNoiseBands> pointers{};
};

// Built on the first call and then shared by the benchmarks until the program ends, so the
// generators may hold its pointers. Each benchmark calls it before its loop, which keeps the
// filling out of the measured time.
const Recordings& recordings() {
    static const Recordings r;
    return r;
}

// Fields not set here keep the defaults of KickBlock; the other block helpers work the same way.
KickBlock kick() {
    KickBlock b;
    b.level = 0.8f;
    b.startFrequency = 400.0f;
    b.endFrequency = 50.0f;
    b.pitchSpeed = 0.002f;
    b.pitchExponent = 1.5f;
    b.rumble = 0.5f;
    b.distortion = 0.5f;
    b.harmonic2 = b.harmonic3 = 0.2f;
    return b;
}

NineKickBlock nineKick() {
    NineKickBlock b;
    b.level = 0.8f;
    b.bodyLevel = 0.9f;
    b.nineMode = true;
    b.pitchSpeed = 0.003f;
    b.pitchExponent = 1.5f;
    b.noiseLevel = 1.0f;
    b.pulseLevel = 1.0f;
    b.pulseDecay = b.noiseDecay = 0.9999f;
    b.alpha = 0.5f;
    b.postSaturation = 20.0f;
    return b;
}

// With busy false, the width, harmonic and FM fields stay at their defaults, which is what
// separates the cheap case from the dear one.
ToneBlock tone(bool busy) {
    ToneBlock b;
    b.level = 0.5f;
    b.frequency = 180.0f;
    b.distortion = 0.5f;
    if (busy) {
        b.width = 1.0f;
        b.harmonicLevel = 0.8f;
        b.harmonicHigh = 0.8f;
        b.fm1Depth = b.fm2Depth = 0.5f;
        b.fm2Shape = 0.5f;
    }
    return b;
}

NoiseBlock noise() {
    NoiseBlock b;
    b.level = 0.5f;
    b.bandpassOption = 0;
    b.resonance = 0.5f;
    b.envelopeDepth = 2.0f;
    b.grainMode = 2;
    b.grainSmoothing = 0.5f;
    b.grainSpeed = 30.0f;
    b.morphBase = 0.3f;
    b.morphEnvelopeDepth = 0.5f;
    b.morphDecay = 0.9999f;
    return b;
}

SampleBlock sample() {
    SampleBlock b;
    b.level = 1.0f;
    b.filterCutoff = 0.3f;
    return b;
}

PartialsBlock partials() {
    PartialsBlock b;
    b.level1 = b.level2 = b.level3 = 0.5f;
    b.noiseDepth = 0.2f;
    b.lowpass = 0.8f;
    b.highpass = 0.1f;
    return b;
}

void BM_DrumKick(benchmark::State& state) {
    KickGenerator g;
    // The kick takes the band as 2 * 44100 = 88200 single values, while the noise and sample
    // layers are given the same length as 44100 frames.
    g.start(kInvRate, 1.0f, recordings().pointers[0], 2 * kFrames, kick());
    for (auto _ : state)
        benchmark::DoNotOptimize(g.process());
    setRate(state);
}

void BM_DrumNineKick(benchmark::State& state) {
    NineKickGenerator g;
    g.start(kInvRate, 1.0f, recordings().pointers[0], 2 * kFrames, nineKick());
    for (auto _ : state)
        benchmark::DoNotOptimize(g.process());
    setRate(state);
}

void BM_DrumTone(benchmark::State& state) {
    ToneGenerator g;
    // Argument 1 selects the busy block and 0 the plain one.
    g.start(kInvRate, 1.0f, tone(state.range(0) != 0));
    float l = 0.0f;
    float r = 0.0f;
    for (auto _ : state) {
        g.process(l, r);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    // The variant is read back from the generator, so the printed label shows which one really
    // ran.
    state.SetLabel("variant " + std::to_string(g.variant));
    setRate(state);
}

void BM_DrumNoise(benchmark::State& state) {
    NoiseGenerator g;
    g.start(kInvRate, recordings().pointers.data(), kFrames, true, noise());
    float l = 0.0f;
    float r = 0.0f;
    bool finished = false;
    for (auto _ : state) {
        g.process(l, r, finished);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    setRate(state);
}

void BM_DrumSample(benchmark::State& state) {
    SampleGenerator g;
    SampleBlock b = sample();
    // The clip mode comes from the benchmark's argument; the knee is the same for each mode, so
    // the runs differ in the mode alone.
    b.clipMode = static_cast<int32_t>(state.range(0));
    b.clipKnee = 0.3f;
    // Index 11 is the last of the twelve bands; fewer bands would put it out of range.
    g.start(recordings().pointers[11], kFrames, true, b, kInvRate);
    float l = 0.0f;
    float r = 0.0f;
    bool done = false;
    for (auto _ : state) {
        g.process(l, r, done, 1.0f);
        benchmark::DoNotOptimize(l);
        benchmark::DoNotOptimize(r);
    }
    setRate(state);
}

void BM_DrumPartials(benchmark::State& state) {
    PartialsGenerator g;
    g.start(kInvRate, partials(), recordings().pointers[0], 2 * kFrames, 1.0f);
    bool done = false;
    for (auto _ : state)
        benchmark::DoNotOptimize(g.process(done));
    setRate(state);
}

// One voice with every layer on; phases wrapped and tone variants updated every 64 samples.
void BM_DrumVoice(benchmark::State& state) {
    const Recordings& rec = recordings();
    KickGenerator kickLayer;
    NineKickGenerator nineLayer;
    std::array<ToneGenerator, 2> toneLayers;
    std::array<NoiseGenerator, 2> noiseLayers;
    std::array<SampleGenerator, 3> sampleLayers;
    PartialsGenerator partialsLayer;
    kickLayer.start(kInvRate, 1.0f, rec.pointers[0], 2 * kFrames, kick());
    nineLayer.start(kInvRate, 1.0f, rec.pointers[1], 2 * kFrames, nineKick());
    for (ToneGenerator& t : toneLayers)
        t.start(kInvRate, 1.0f, tone(true));
    for (NoiseGenerator& n : noiseLayers)
        n.start(kInvRate, rec.pointers.data(), kFrames, true, noise());
    for (SampleGenerator& s : sampleLayers)
        s.start(rec.pointers[11], kFrames, true, sample(), kInvRate);
    partialsLayer.start(kInvRate, partials(), rec.pointers[2], 2 * kFrames, 1.0f);
    int counter = 0;
    for (auto _ : state) {
        // The counter is raised before the test, so the upkeep first runs ahead of the 64th sample
        // and then every 64 samples. Its cost is thus spread over 64 iterations in the reported
        // average.
        if (++counter == 64) {
            counter = 0;
            kickLayer.wrapPhases();
            nineLayer.wrapPhases();
            partialsLayer.wrapPhases();
            for (ToneGenerator& t : toneLayers) {
                t.update();
                t.wrapPhases();
            }
        }
        // The kicks are mono: their sum starts both sides, and the stereo layers are then added to
        // each side separately.
        float left = kickLayer.process() + nineLayer.process();
        float right = left;
        bool flag = false;
        for (ToneGenerator& t : toneLayers) {
            float l = 0.0f;
            float r = 0.0f;
            t.process(l, r);
            left += l;
            right += r;
        }
        for (NoiseGenerator& n : noiseLayers) {
            float l = 0.0f;
            float r = 0.0f;
            n.process(l, r, flag);
            left += l;
            right += r;
        }
        for (SampleGenerator& s : sampleLayers) {
            float l = 0.0f;
            float r = 0.0f;
            s.process(l, r, flag, 1.0f);
            left += l;
            right += r;
        }
        // Partials are mono too, so one value is computed once and added to both sides.
        const float p = partialsLayer.process(flag);
        left += p;
        right += p;
        // Both sums are handed to the library so that the compiler cannot drop the mixing as
        // unused work.
        benchmark::DoNotOptimize(left);
        benchmark::DoNotOptimize(right);
    }
    setRate(state);
}

BENCHMARK(BM_DrumKick);
BENCHMARK(BM_DrumNineKick);
// The busy tone runs first, then the plain one.
BENCHMARK(BM_DrumTone)->Arg(1)->Arg(0);
BENCHMARK(BM_DrumNoise);
BENCHMARK(BM_DrumSample)->Arg(0)->Arg(2);
BENCHMARK(BM_DrumPartials);
BENCHMARK(BM_DrumVoice);

} // namespace
} // namespace zorv::bench::q6_drum
