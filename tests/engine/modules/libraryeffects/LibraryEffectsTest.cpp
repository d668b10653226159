// Every effect of the DSP library wrapped as an engine effect module, one row each: its rows
// and a documented text, a sine rendered at the engine's rates in blocks of several sizes
// (finite, never louder than the row allows), its tail falling silent once the input stops,
// and rendering, re-preparing and moving every row without one allocation.
//
// A new library effect adds its row to kLibraryEffects (engine/modules/README.md, "Adding a
// library effect"); what every module gets (names, defaults, state, deletion while sounding)
// is the module conformance sweep's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "engine/model/ModuleRegistryTable.h"
#include "engine/modules/libraryeffects/Q6CreativeModules.h"
#include "engine/modules/libraryeffects/Q6DelayModules.h"
#include "engine/modules/libraryeffects/Q6DynamicsModules.h"
#include "engine/modules/libraryeffects/Q6EqToneModules.h"
#include "engine/modules/libraryeffects/Q6FrequencyDomainModules.h"
#include "engine/modules/libraryeffects/Q6ModulationModules.h"
#include "engine/modules/libraryeffects/Q6PitchVocalModules.h"
#include "engine/modules/libraryeffects/Q6ReverbModules.h"
#include "engine/modules/libraryeffects/Q6VocalModules.h"
#include "tests/engine/modules/effects/EffectVoiceRig.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

namespace {

using namespace Vantor::Q6Z;

// One wrapped effect on a fake instrument, whatever its library class.
struct AnyRig {
    virtual ~AnyRig() = default;
    virtual Dvk::DvkQ6EffectBase& module() = 0;
    virtual Dvk::DvkPlugin::DvkVoice* startVoice() = 0;
};

template <class T>
struct RigOf final : AnyRig {
    zorv::test::EffectVoiceRig<Dvk::DvkQ6Effect<T>> rig;
    Dvk::DvkQ6EffectBase& module() override { return *rig.module; }
    Dvk::DvkPlugin::DvkVoice* startVoice() override { return rig.startVoice(); }
};

template <class T>
std::unique_ptr<AnyRig> rigOf() {
    return std::make_unique<RigOf<T>>();
}

struct LibraryEffectRow {
    const char* typeId;
    std::unique_ptr<AnyRig> (*make)();
    int32_t rows;          // the library class's rows: the module has 5 + rows parameters
    int32_t probe;         // a module parameter index with its name and default text
    const char* probeName;
    const char* probeText;
    float maxGain;         // output peak over input peak, at the defaults, never above this
                           // (a makeup gain at its default counts: Dyn3's Output is +15 dB)
    double tailSeconds;    // after the input stops, silent (below -100 dB) within this time
};

// clang-format off
const LibraryEffectRow kLibraryEffects[] = {
    // dynamics
    {"@Q6Compressor",     rigOf<Compressor>,     12,  7, "Threshold", "-20.0 dB", 4.0f, 1.0},
    {"@Q6DeEsser",        rigOf<DeEsser>,         4,  7, "Threshold", "-30.0 dB", 1.5f, 1.0},
    {"@Q6Dyn3Compressor", rigOf<Dyn3Compressor>,  7,  5, "Threshold", "-12.0 dB", 8.0f, 1.0},
    {"@Q6Expander",       rigOf<Expander>,        6,  5, "Threshold", "-20.0 dB", 1.5f, 1.0},
    {"@Q6Gate",           rigOf<Gate>,            8,  5, "Threshold", "-30.0 dB", 1.5f, 1.0},
    {"@Q6Maximizer",      rigOf<Maximizer>,       6,  6, "Ceiling",   "-5.0 dB FS", 4.0f, 3.0},
    {"@Q6NoiseGate",      rigOf<NoiseGate>,       7,  5, "Threshold", "-48.0 dB", 1.5f, 1.0},
    {"@Q6Pumper",         rigOf<Pumper>,          7, 11, "Speed",     "1/4 ",     1.5f, 1.0},
    {"@Q6SafetyLimiter",  rigOf<SafetyLimiter>,   2,  6, "Release",   "1.00 s",   1.5f, 1.0},
    // equalisers and stereo tools
    {"@Q6ParametricEQ",   rigOf<ParametricEQ>,   25,  8, "Low Freq",  "100 Hz",   1.5f, 1.0},
    {"@Q6Vimo",           rigOf<Vimo>,            2,  5, "Low",       "0 %",      1.5f, 1.0},
    {"@Q6GraphicEQ",      rigOf<GraphicEQ>,      11, 10, "1 kHz",     "0.0 dB",   1.5f, 1.0},
    {"@Q6HarmonicEQ",     rigOf<HarmonicEQ>,      4,  5, "Mode",      "EQ ",      1.5f, 1.0},
    {"@Q6KillEQ",         rigOf<KillEQ>,         10, 11, "High Freq", "2.00 kHz", 1.5f, 1.0},
    {"@Q6ThreeBandEQ",    rigOf<ThreeBandEQ>,     9,  9, "Mid Q",     "0.95 ",    1.5f, 1.0},
    {"@Q6StereoWidth",    rigOf<StereoWidth>,     7,  5, "Width",     "100 %",    1.5f, 1.0},
    {"@Q6StereoPanTrim",  rigOf<StereoPanTrim>,   8,  7, "L>L Phase", "+ ",       1.5f, 1.0},
    // eq, tone and distortion: clippers, drive, transient shaper, vintage filter, enhancer
    {"@Q6DiodeClip",      rigOf<DiodeClip>,       8,  5, "Input HP",  "500 Hz",   4.0f, 1.0},
    {"@Q6Transient",      rigOf<Transient>,      11, 10, "Fast Env",  "1.00 ms",  1.5f, 1.0},
    {"@Q6TubeDrive",      rigOf<TubeDrive>,       4,  6, "Headroom",  "-15.0 dB", 2.0f, 1.0},
    {"@Q6VintageFilter",  rigOf<VintageFilter>,  11,  6, "Cutoff",    "632 Hz",   2.0f, 1.0},
    {"@Q6Enhancer",       rigOf<Enhancer>,        7,  6, "Low Freq",  "160 Hz",   1.5f, 1.0},
    // reverbs: the stereo reverb and its preset face
    {"@Q6StereoReverb",   rigOf<StereoReverb>,   18,  9, "Time",      "1.9 s",    4.0f, 8.0},
    {"@Q6StereoReverbSimplified", rigOf<StereoReverbSimplified>, 6, 9, "Mode", "Room ", 4.0f, 8.0},
    // amp simulator, decimator, digital distortion, distortion, vinyl, fuzz-wah
    {"@Q6AmpSimulator",   rigOf<AmpSimulator>,   23, 16, "Low Freq",  "25 %",     2.0f, 1.0},
    {"@Q6Decimator",      rigOf<Decimator>,      17,  9, "Sample Rate", "50.0 kHz", 1.5f, 1.0},
    {"@Q6DigitalDistortion", rigOf<DigitalDistortion>, 12, 16, "Digital Depth Offset", "100 %", 1.5f, 1.0},
    {"@Q6Distortion",     rigOf<Distortion>,      9,  8, "Threshold", "-10.0 dB FS", 2.0f, 1.0},
    {"@Q6Vinyl",          rigOf<Vinyl>,          11, 10, "Noise Level", "50 %",   2.0f, 8.0},
    {"@Q6FuzzWah",        rigOf<FuzzWah>,        18, 12, "Wah",       "On ",      8.0f, 1.0}, // the wah resonates at 1 kHz
    // delays (the repeats of a full echo, dry and wet at unity, reach 2.5 times the input)
    {"@Q6Delay",          rigOf<Delay>,           9,  7, "Delay",     "4 ",       2.5f, 1.0},
    {"@Q6DynamicDelay",   rigOf<DynamicDelay>,   12,  7, "Delay",     "4 ",       2.5f, 1.0},
    {"@Q6FinalDelay",     rigOf<FinalDelay>,     10,  5, "Time",      "1/8D ",    2.5f, 8.0},
    {"@Q6PlenoxDelay",    rigOf<PlenoxDelay>,     7,  7, "Delay",     "8D ",      1.5f, 1.0},
    // delays II: tape, multi-tap and the diffused delays
    {"@Q6DiffuserDelay",  rigOf<DiffuserDelay>,   5,  6, "Time",      "1/16D ",   2.5f, 12.0},
    {"@Q6DiffusorDelayMKII", rigOf<DiffusorDelayMKII>, 9, 6, "Delay", "1/16D ",   2.5f, 12.0},
    {"@Q6MultiTapDelay",  rigOf<MultiTapDelay>,  29, 33, "Preset",    "Init ",    2.5f, 8.0},
    {"@Q6TapeDelay",      rigOf<TapeDelay>,      34, 38, "Preset",    "Single ",  2.5f, 8.0},
    {"@Q6FilterTapDelay", rigOf<FilterTapDelay>, 78,  6, "Delay",     "2 ",       2.5f, 20.0},
    // the DJ delay (idle at its defaults: "Echo", "On" off, the input passing)
    {"@Q6DJDelay",        rigOf<DJDelay>,         8,  5, "Mode",      "Echo ",    1.5f, 1.0},
    // eq, tone and distortion: profiled distortion, profiled EQ, vinyl noise
    {"@Q6ProfiledDistortion", rigOf<ProfiledDistortion>, 72, 9, "Distortion Input HP", "5 Hz",  1.5f, 1.0},
    {"@Q6ProfiledEQ",     rigOf<ProfiledEQ>,      4,  7, "Timbre Profile", "Neutral ", 1.5f, 1.0},
    {"@Q6VinylNoise",     rigOf<VinylNoise>,     14, 17, "Vinyl Release", "2.51 s",  1.5f, 1.0},
    // the character effect (all six slots off at its defaults) and the animated reverb
    {"@Q6SaprielMKII",    rigOf<SaprielMKII>,    64, 11, "Intensity", "100 %",    1.5f, 1.0},
    {"@Q6AnimatedReverb", rigOf<AnimatedReverb>, 51, 22, "Delay Time", "27.6 ms", 4.0f, 10.0}, // compressor makeup on the mix
    // reverbs: plates, modulated plate, economy, non-linear and spring
    {"@Q6DattorroReverb", rigOf<DattorroReverb>, 14, 9, "Decay", "75 %", 1.5f, 40.0},
    {"@Q6DattorroReverbSimplified", rigOf<DattorroReverbSimplified>, 11, 9, "Decay", "75 %", 1.5f, 40.0},
    {"@Q6ModReverb",      rigOf<ModReverb>,      18, 21, "Grain Shape", "28 %", 1.5f, 40.0},
    {"@Q6EconomyReverb",  rigOf<EconomyReverb>,   8, 10, "Size",      "100 %",    1.5f, 10.0},
    {"@Q6NonLinearReverb", rigOf<NonLinearReverb>, 9, 8, "Diffusion", "100 %",    1.5f, 5.0},
    {"@Q6SpringReverb",   rigOf<SpringReverb>,    6,  9, "Width",     "0 %",      1.5f, 10.0},
    // modulation: the chorus family
    {"@Q6Chorus",         rigOf<Chorus>,          7,  6, "Depth",     "1.50 ms",  1.5f, 1.0},
    {"@Q6DimensionChorus", rigOf<DimensionChorus>, 6, 10, "MonoMode", "Off ",      1.5f, 1.0},
    {"@Q6Ensemble",       rigOf<Ensemble>,        6,  8, "Shimmer",   "50 %",     4.0f, 1.0},
    {"@Q6MultiChorus",    rigOf<MultiChorus>,     8, 10, "Voices",    "4 ",       1.5f, 1.0},
    {"@Q6JunoChorus",     rigOf<TwoModeChorus>,   4,  8, "Chorus Dry/Wet Mix", "50 %", 1.5f, 1.0},
    {"@Q6VintageChorus",  rigOf<VintageChorus>,   4,  8, "Feedback",  "0 %",      1.5f, 1.0},
    // modulation: the double vibrato and the volume drift
    {"@Q6DoubleVibrato",  rigOf<DoubleVibrato>,  11, 15, "Pitch Depth Offset", "100 %", 1.5f, 1.0},
    {"@Q6VolumeMods",     rigOf<VolumeMods>,     10, 14, "Volume Depth Offset", "100 %", 1.5f, 1.0},
    // modulation: flangers, phasers, tremolo, rotary speaker, frequency shifter
    {"@Q6Flanger",        rigOf<Flanger>,        11,  9, "Delay",     "0.75 ms",  2.0f, 1.0},
    {"@Q6Phaser",         rigOf<Phaser>,         10, 11, "Poles",     "6 ",       4.0f, 1.0}, // 46 % feedback resonates
    {"@Q6VintageTremolo", rigOf<VintageTremolo>,  6,  7, "Rate",      "5.45 Hz",  1.5f, 1.0},
    {"@Q6VintageFlanger", rigOf<VintageFlanger>,  5,  8, "Headroom",  "-10.0 dB FS", 2.5f, 1.0},
    {"@Q6VintagePhaser",  rigOf<VintagePhaser>,   7, 10, "Model",     "Ninety ",  2.0f, 1.0},
    {"@Q6RotarySpeaker",  rigOf<RotarySpeaker>,  12,  9, "Lo/Hi Balance", "50:50 ", 1.5f, 1.0},
    {"@Q6FrequencyShifter", rigOf<FrequencyShifter>, 4, 6, "Freq",    "316 mHz", 1.5f, 1.0},
    // pitch and vocal (the harmonizer's voices 1 and 3 sound on the left beside the dry input)
    {"@Q6AutoTune",       rigOf<AutoTune>, 6,  5, "Retune Time", "32 ms",  2.0f, 1.0},
    {"@Q6VocalHarmonizer", rigOf<VocalHarmonizer>, 46, 6, "Key",      "E ",       3.0f, 2.0},
    {"@Q6PitchShifter",   rigOf<PitchShifter>,    3,  6, "Mode",      "Vocal ",   1.5f, 1.0}, // window gain 2 × wet 0.5
    {"@Q6VocalDoubler",   rigOf<VocalDoubler>,    7,  5, "Voices",    "4 ",       3.5f, 1.0}, // lead + two copies a side, each read at gain 2
    // spectral: overlap-FFT pitch shift and spectral gate (2048 samples late)
    {"@Q6PitchShift",     rigOf<PitchShift>,      1,  5, "Shift",     "0.00 semi", 2.5f, 1.0}, // merged bins add up
    {"@Q6Spectral",       rigOf<BinGate>,       15, 17, "Gain",      "0.0 dB",   1.5f, 1.0},
    // vocal: talk box and vocoder
    {"@Q6TalkBox",        rigOf<TalkBox>,        11,  5, "Vowel",     "AH ",      4.0f, 1.0}, // a tone on a formant resonates
    {"@Q6Vocoder",        rigOf<Vocoder>,        15,  7, "Bands",     "14 ",      8.0f, 1.0}, // one tone as both inputs: its band at the bank gain
    // creative: grain cloud (two grains overlap at the default length), half speed (a one-bar
    // loop at 120 bpm replays the sine until its first restart) and stutter
    {"@Q6GrainCloud",     rigOf<GrainCloud>,     19,  6, "Rate",      "10.0 Hz",  2.5f, 1.0},
    {"@Q6HalfSpeed",      rigOf<HalfSpeed>,      10,  6, "LoopLength", "1 Bar ",  1.5f, 3.0},
    {"@Q6Stutter",        rigOf<Stutter>,        10,  5, "Interval",  "1/16 ",    2.0f, 1.0},
};
// clang-format on

std::string nameOf(const testing::TestParamInfo<LibraryEffectRow>& info) {
    return std::string(info.param.typeId + 3);
}

class LibraryEffects : public testing::TestWithParam<LibraryEffectRow> {};

// Renders `seconds` of a 1 kHz sine of `amplitude` (0: silence) in blocks of `block` frames;
// answers the left and right outputs.
std::vector<float> renderSine(Dvk::DvkPlugin::DvkVoice& voice, float rate, float amplitude, double seconds,
                              int block, double& phase) {
    const int total = static_cast<int>(seconds * rate);
    std::vector<float> left(static_cast<size_t>(block)), right(static_cast<size_t>(block)), out;
    out.reserve(static_cast<size_t>(total) * 2);
    float* io[2] = {left.data(), right.data()};
    // Plain pointers: unoptimised test code, run on every sample of every sweep.
    float* const leftIn = left.data();
    float* const rightIn = right.data();
    for (int done = 0; done < total; done += block) {
        const int frames = std::min(block, total - done);
        for (int i = 0; i < frames; ++i) {
            leftIn[i] = amplitude * static_cast<float>(std::sin(phase));
            rightIn[i] = -leftIn[i];
            phase += 2.0 * M_PI * 1000.0 / rate;
        }
        voice.render(io, io, 0, frames);
        out.insert(out.end(), left.begin(), left.begin() + frames);
        out.insert(out.end(), right.begin(), right.begin() + frames);
    }
    return out;
}

} // namespace

TEST_P(LibraryEffects, RowsAndTheirTexts) {
    const LibraryEffectRow& row = GetParam();
    auto rig = row.make();
    auto& module = rig->module();
    EXPECT_EQ(row.typeId, module.getPluginInfo().typeId);
    EXPECT_NE(nullptr, Dvk::findModuleRecord(row.typeId));
    EXPECT_EQ(Dvk::DvkQ6EffectBase::kFirstLibraryParameter + row.rows, module.getNumParameters());
    if (row.probeName[0] != '\0') {
        EXPECT_EQ(row.probeName, module.getParameterName(row.probe));
        const std::string text = module.getParameterDisplay(row.probe, module.getParameterDefault(row.probe));
        EXPECT_FALSE(text.empty());
        if (row.probeText[0] != '\0') {
            EXPECT_EQ(row.probeText, text);
        }
    }
}

TEST_P(LibraryEffects, SineAtEveryRateAndBlockSizeStaysFiniteAndBounded) {
    const LibraryEffectRow& row = GetParam();
    constexpr float kAmplitude = 0.5f;
    for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const int block : {1, 64, 333, 512}) {
            SCOPED_TRACE(testing::Message() << rate << " Hz, blocks of " << block);
            auto rig = row.make();
            rig->module().setSampleRate(rate);
            auto* voice = rig->startVoice();
            ASSERT_NE(nullptr, voice);
            double phase = 0.0;
            const auto out = renderSine(*voice, rate, kAmplitude, block == 1 ? 0.05 : 0.5, block, phase);
            // Through a raw pointer, one comparison a sample (NaN and the infinities fail it).
            float peak = 0.0f;
            const float* samples = out.data();
            for (size_t i = 0; i < out.size(); ++i) {
                const float magnitude = samples[i] < 0.0f ? -samples[i] : samples[i];
                if (!(magnitude <= FLT_MAX))
                    FAIL() << "sample " << i << " is not finite: " << samples[i];
                if (peak < magnitude)
                    peak = magnitude;
            }
            EXPECT_LE(peak, row.maxGain * kAmplitude);
        }
    }
}

TEST_P(LibraryEffects, TailFallsSilentOnceTheInputStops) {
    const LibraryEffectRow& row = GetParam();
    auto rig = row.make();
    auto* voice = rig->startVoice();
    ASSERT_NE(nullptr, voice);
    const float rate = rig->module().getSampleRate();
    double phase = 0.0;
    renderSine(*voice, rate, 0.5f, 0.5, 256, phase);
    const auto tail = renderSine(*voice, rate, 0.0f, row.tailSeconds, 256, phase);
    const auto lastTenMs = static_cast<std::ptrdiff_t>(0.01 * rate) * 2;
    ASSERT_GT(static_cast<std::ptrdiff_t>(tail.size()), lastTenMs);
    float peak = 0.0f;
    for (auto it = tail.end() - lastTenMs; it != tail.end(); ++it)
        peak = std::max(peak, std::fabs(*it));
    EXPECT_LT(peak, 1e-5f);
}

TEST_P(LibraryEffects, RenderingPreparingAndMovingEveryRowAllocateNothing) {
    const LibraryEffectRow& row = GetParam();
    auto rig = row.make();
    auto* voice = rig->startVoice();
    ASSERT_NE(nullptr, voice);
    std::vector<float> left(512, 0.3f), right(512, -0.3f);
    float* io[2] = {left.data(), right.data()};
    voice->render(io, io, 0, 512);
    zorv::test::ScopedAllocationCounter counter;
    for (int round = 0; round < 3; ++round) {
        voice->updateVoice(); // hands a re-prepare to the next render
        voice->render(io, io, 0, 512);
        for (int32_t index = 5; index < rig->module().getNumParameters(); ++index)
            voice->handleParameterChange(index, 0.25f * static_cast<float>(round + 1));
        voice->render(io, io, 7, 300);
    }
    EXPECT_EQ(0u, counter.count());
}

INSTANTIATE_TEST_SUITE_P(Q6, LibraryEffects, testing::ValuesIn(kLibraryEffects), nameOf);

} // namespace ZORV_TEST_FILE
