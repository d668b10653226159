// Library equalisers and stereo tools through the engine's wrapper: nanoseconds per stereo
// sample ("ns_per_sample"; the library prints an inverted rate with the suffix "s", read it as
// ns) in blocks of 64 and 512: each effect at its defaults on a sine, the parametric equaliser
// with all eight sections crossfading, and the harmonic equaliser while it tracks a pitch; the
// amp simulator, decimator, digital distortion, distortion, vinyl and fuzz-wah; the
// profiled distortion at full depth and inside a model change, the profiled EQ while its depth
// glides, and vinyl noise at full depth and rate.
#include <benchmark/benchmark.h>

#include <initializer_list>
#include <utility>


#include "bench/Q6WrapperBench.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"

namespace zorv::bench::q6_eq_tone {
namespace {

// setup(voice, pass) runs before every pass (pass counts from 0); parameter changes go through
// the wrapper's voice, as the engine's modulation does.
template <class T, class Setup>
void runEqTone(benchmark::State& state, Setup setup) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    zorv::bench::renderWrapperPasses(state, module, frames, [&](int64_t pass) { setup(*voice, pass); });
}

template <class T>
void BM_Q6EqTone(benchmark::State& state) {
    runEqTone<T>(state, [](Dvk::DvkPlugin::DvkVoice&, int64_t) {});
}

// Every section switched on and moved every few blocks, so all eight always crossfade.
void BM_Q6ParametricEQAllRamping(benchmark::State& state) {
    using Vantor::Q6Z::ParametricEQ;
    runEqTone<ParametricEQ>(state, [](Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        constexpr int kOffset = 5; // the effect kind's own parameters come first
        if (pass == 0) {
            for (int p : {ParametricEQ::kLowCutIn, ParametricEQ::kHighCutIn})
                voice.handleParameterChange(kOffset + p, 1.0f);
            for (int p : {ParametricEQ::kLowCutType, ParametricEQ::kHighCutType})
                voice.handleParameterChange(kOffset + p, 1.0f);
        }
        // A ramp lasts about 14 blocks of 64 and 2 of 512: a change every block keeps every
        // section ramping (a change waits for the running ramp, then starts the next one).
        {
            const float x = pass % 2 == 0 ? 0.8f : 0.2f;
            for (int p : {ParametricEQ::kLowCutFreq, ParametricEQ::kLowGain, ParametricEQ::kLowMidGain,
                          ParametricEQ::kHighMidGain, ParametricEQ::kHighGain, ParametricEQ::kHighCutFreq})
                voice.handleParameterChange(kOffset + p, x);
        }
    });
}

// Comb mode on the sine: the tracker runs its detections.
void BM_Q6HarmonicEQDetecting(benchmark::State& state) {
    using Vantor::Q6Z::HarmonicEQ;
    runEqTone<HarmonicEQ>(state, [](Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0)
            voice.handleParameterChange(5 + HarmonicEQ::kMode, 0.8f);
    });
}

using namespace Vantor::Q6Z;
BENCHMARK_TEMPLATE(BM_Q6EqTone, ParametricEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, Vimo)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, GraphicEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, HarmonicEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, KillEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, ThreeBandEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, StereoWidth)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, StereoPanTrim)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ParametricEQAllRamping)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6HarmonicEQDetecting)->Arg(64)->Arg(512);

// ---- Amp simulator, decimator, digital distortion, distortion, vinyl and fuzz-wah ----------
// Each at its defaults; the decimator with anti-alias at 4 kHz; the fuzz and the wah both on with
// the wah in envelope mode; the vinyl at Density 1.

// Library rows set through the voice before the first pass: {row, value}.
template <class T>
void runDriveLofi(benchmark::State& state, std::initializer_list<std::pair<int, float>> rows) {
    runEqTone<T>(state, [rows](Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0)
            for (const auto& [row, value] : rows)
                voice.handleParameterChange(5 + row, value);
    });
}

template <class T>
void BM_Q6DriveLofi(benchmark::State& state) {
    runDriveLofi<T>(state, {});
}

void BM_Q6DecimatorAntiAlias4k(benchmark::State& state) {
    using Vantor::Q6Z::Decimator;
    // 4 kHz: ln(4000 / 500) / ln(100).
    runDriveLofi<Decimator>(state, {{Decimator::kAntiAlias, 1.0f}, {Decimator::kSampleRate, 0.45154f}});
}

void BM_Q6FuzzWahEnvelope(benchmark::State& state) {
    using Vantor::Q6Z::FuzzWah;
    runDriveLofi<FuzzWah>(state, {{FuzzWah::kFuzz, 1.0f}, {FuzzWah::kModMode, 1.0f}, {FuzzWah::kModDepth, 1.0f}});
}

void BM_Q6VinylDense(benchmark::State& state) {
    using Vantor::Q6Z::Vinyl;
    runDriveLofi<Vinyl>(state, {{Vinyl::kDensity, 1.0f}});
}

BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::AmpSimulator)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::Decimator)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::DigitalDistortion)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::Distortion)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::Vinyl)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6DriveLofi, Vantor::Q6Z::FuzzWah)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6DecimatorAntiAlias4k)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6FuzzWahEnvelope)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VinylDense)->Arg(64)->Arg(512);
// Profiled distortion, profiled EQ and vinyl noise. setup(module, voice, pass) runs before every
// pass; it may read the library effect's state to keep a change going.
template <class T, class Setup>
void runProfiled(benchmark::State& state, Setup setup) {
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<T> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    zorv::bench::renderWrapperPasses(state, module, frames,
                                     [&](int64_t pass) { setup(module.getLibraryEffect(), *voice, pass); });
}

// "Amp Classic" (oversampled) at full depth.
void BM_Q6ProfiledDistortionFullDepth(benchmark::State& state) {
    using Vantor::Q6Z::ProfiledDistortion;
    runProfiled<ProfiledDistortion>(state, [](ProfiledDistortion&, Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0)
            voice.handleParameterChange(5 + ProfiledDistortion::kDepth, 1.0f);
    });
}

// Always inside a model change: a new model is requested whenever the last switch has ended.
void BM_Q6ProfiledDistortionSwitching(benchmark::State& state) {
    using Vantor::Q6Z::ProfiledDistortion;
    runProfiled<ProfiledDistortion>(state, [](ProfiledDistortion& fx, Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0)
            voice.handleParameterChange(5 + ProfiledDistortion::kDepth, 1.0f);
        if (fx.getSwitchState() == ProfiledDistortion::kRunning)
            voice.handleParameterChange(5 + ProfiledDistortion::kModel, fx.getCurrentModel() == 0 ? 0.75f : 0.0f);
    });
}

// "Amp Bass 1" with its depth gliding between 0 and 1 (a redesign every control period).
void BM_Q6ProfiledEQGliding(benchmark::State& state) {
    using Vantor::Q6Z::ProfiledEQ;
    runProfiled<ProfiledEQ>(state, [](ProfiledEQ& fx, Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0)
            voice.handleParameterChange(5 + ProfiledEQ::kProfile, 1.0f / 31.0f);
        if (fx.getCurrentDepth() == fx.getVariedDepth())
            voice.handleParameterChange(5 + ProfiledEQ::kDepth, fx.getCurrentDepth() > 0.5f ? 0.0f : 1.0f);
    });
}

// Full depth, every generator at its fastest rate.
void BM_Q6VinylNoiseFullDepth(benchmark::State& state) {
    using Vantor::Q6Z::VinylNoise;
    runProfiled<VinylNoise>(state, [](VinylNoise&, Dvk::DvkPlugin::DvkVoice& voice, int64_t pass) {
        if (pass == 0) {
            voice.handleParameterChange(5 + VinylNoise::kDepth, 1.0f);
            voice.handleParameterChange(5 + VinylNoise::kCrackleRate, 1.0f);
        }
    });
}

BENCHMARK_TEMPLATE(BM_Q6EqTone, Vantor::Q6Z::ProfiledDistortion)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, Vantor::Q6Z::ProfiledEQ)->Arg(64)->Arg(512);
BENCHMARK_TEMPLATE(BM_Q6EqTone, Vantor::Q6Z::VinylNoise)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ProfiledDistortionFullDepth)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ProfiledDistortionSwitching)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6ProfiledEQGliding)->Arg(64)->Arg(512);
BENCHMARK(BM_Q6VinylNoiseFullDepth)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_eq_tone

// ---- the character effect -----------------------------------------------------------------------
namespace zorv::bench::q6_character {
namespace {

// All six slots on with their depths raised (after the first passes' 20 ms fades, every slot
// runs its effect in place).
void BM_Q6SaprielMKIIAllSixOn(benchmark::State& state) {
    using Vantor::Q6Z::SaprielMKII;
    const auto frames = static_cast<int32_t>(state.range(0));
    Dvk::DvkQ6Effect<SaprielMKII> module(nullptr, "q6");
    if (!zorv::bench::startWrapperVoice(state, module))
        return;
    auto* voice = static_cast<Dvk::DvkQ6EffectBase::Voice*>(module.getCurrentVoiceManager()->getActiveVoice(0));
    zorv::bench::renderWrapperPasses(state, module, frames, [voice](int64_t pass) {
        constexpr int kOffset = 5;
        if (pass != 0)
            return;
        for (int p = SaprielMKII::kVibOn; p <= SaprielMKII::kEQOn; ++p)
            voice->handleParameterChange(kOffset + p, 1.0f);
        for (int first = 0; first < SaprielMKII::kNumSlots; ++first) // each embedded effect's depth
            voice->handleParameterChange(kOffset + SaprielMKII::kFirstRow[first], 0.7f);
    });
}

BENCHMARK(BM_Q6SaprielMKIIAllSixOn)->Arg(64)->Arg(512);

} // namespace
} // namespace zorv::bench::q6_character
