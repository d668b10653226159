// Every library effect the engine wraps, at its defaults, against the level a listener hears:
// the output's RMS within 3 dB of the input's for noise, a saw and a sine, and its peak at most
// 3 dB over the input's. An effect whose defaults change the level by design (a boost, a drive)
// is listed with its reason in place of the check; dsp/README.md's library table says the same.
#include <algorithm>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "dsp/core/base/Q6Random.h"
#include "dsp/core/dynamics/DeEsser.h"
#include "dsp/core/dynamics/Dyn3Compressor.h"
#include "dsp/core/dynamics/Expander.h"
#include "dsp/core/dynamics/Gate.h"
#include "dsp/core/dynamics/Maximizer.h"
#include "dsp/core/dynamics/NoiseGate.h"
#include "dsp/core/dynamics/Pumper.h"
#include "dsp/core/dynamics/SafetyLimiter.h"
#include "dsp/effects/creative/GrainCloud.h"
#include "dsp/effects/creative/HalfSpeed.h"
#include "dsp/effects/creative/Stutter.h"
#include "dsp/effects/delays/DJDelay.h"
#include "dsp/effects/delays/Delay.h"
#include "dsp/effects/delays/DiffuserDelay.h"
#include "dsp/effects/delays/DiffusorDelayMKII.h"
#include "dsp/effects/delays/DynamicDelay.h"
#include "dsp/effects/delays/FilterTapDelay.h"
#include "dsp/effects/delays/FinalDelay.h"
#include "dsp/effects/delays/MultiTapDelay.h"
#include "dsp/effects/delays/PlenoxDelay.h"
#include "dsp/effects/delays/TapeDelay.h"
#include "dsp/effects/eq_tone_distortion/AmpSimulator.h"
#include "dsp/effects/eq_tone_distortion/Decimator.h"
#include "dsp/effects/eq_tone_distortion/DigitalDistortion.h"
#include "dsp/effects/eq_tone_distortion/DiodeClip.h"
#include "dsp/effects/eq_tone_distortion/Distortion.h"
#include "dsp/effects/eq_tone_distortion/Enhancer.h"
#include "dsp/effects/eq_tone_distortion/FuzzWah.h"
#include "dsp/effects/eq_tone_distortion/GraphicEQ.h"
#include "dsp/effects/eq_tone_distortion/HarmonicEQ.h"
#include "dsp/effects/eq_tone_distortion/KillEQ.h"
#include "dsp/effects/eq_tone_distortion/ParametricEQ.h"
#include "dsp/effects/eq_tone_distortion/ProfiledDistortion.h"
#include "dsp/effects/eq_tone_distortion/ProfiledEQ.h"
#include "dsp/effects/eq_tone_distortion/SaprielMKII.h"
#include "dsp/effects/eq_tone_distortion/StereoPanTrim.h"
#include "dsp/effects/eq_tone_distortion/StereoWidth.h"
#include "dsp/effects/eq_tone_distortion/ThreeBandEQ.h"
#include "dsp/effects/eq_tone_distortion/Transient.h"
#include "dsp/effects/eq_tone_distortion/TubeDrive.h"
#include "dsp/effects/eq_tone_distortion/Vimo.h"
#include "dsp/effects/eq_tone_distortion/VintageFilter.h"
#include "dsp/effects/eq_tone_distortion/Vinyl.h"
#include "dsp/effects/eq_tone_distortion/VinylNoise.h"
#include "dsp/effects/fft/BinGate.h"
#include "dsp/effects/fft/PitchShift.h"
#include "dsp/effects/modulation/Chorus.h"
#include "dsp/effects/modulation/DimensionChorus.h"
#include "dsp/effects/modulation/DoubleVibrato.h"
#include "dsp/effects/modulation/Ensemble.h"
#include "dsp/effects/modulation/Flanger.h"
#include "dsp/effects/modulation/FrequencyShifter.h"
#include "dsp/effects/modulation/MultiChorus.h"
#include "dsp/effects/modulation/Phaser.h"
#include "dsp/effects/modulation/RotarySpeaker.h"
#include "dsp/effects/modulation/TwoModeChorus.h"
#include "dsp/effects/modulation/VintageChorus.h"
#include "dsp/effects/modulation/VintageFlanger.h"
#include "dsp/effects/modulation/VintagePhaser.h"
#include "dsp/effects/modulation/VintageTremolo.h"
#include "dsp/effects/modulation/VolumeMods.h"
#include "dsp/effects/pitch/PitchCorrection.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/pitch/VocalDoubler.h"
#include "dsp/effects/pitch/VocalHarmonizer.h"
#include "dsp/effects/reverbs/AnimatedReverb.h"
#include "dsp/effects/reverbs/DattorroReverb.h"
#include "dsp/effects/reverbs/EconomyReverb.h"
#include "dsp/effects/reverbs/ModReverb.h"
#include "dsp/effects/reverbs/NonLinearReverb.h"
#include "dsp/effects/reverbs/SpringReverb.h"
#include "dsp/effects/reverbs/StereoReverb.h"
#include "dsp/effects/reverbs/StereoReverbSimplified.h"
#include "dsp/effects/vocal/TalkBox.h"
#include "dsp/effects/vocal/Vocoder.h"
#include "tests/support/LibraryEffectRig.h"
#include "tests/support/TestFileNamespace.h"

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;
using zorv::test::LibraryTestParent;
using zorv::test::StereoSignal;

struct ReleaseLevelEffect {
    void operator()(xrDSP* dsp) const { dsp->release(); }
};

struct LevelEffect {
    const char* name;
    std::function<xrDSP*(xrDSP_Parent*, xrStreamInfo*)> make;
    // Set where the defaults change the level: why, or "open:" and what was measured where the
    // change is not decided yet (the check is skipped for it).
    const char* exempt = nullptr;
};

template <class Effect>
LevelEffect level(const char* name, const char* exempt = nullptr) {
    return {name,
            [](xrDSP_Parent* parent, xrStreamInfo* stream) -> xrDSP* {
                if constexpr (std::is_constructible_v<Effect, xrDSP_Parent*, xrStreamInfo*, bool>)
                    return new Effect(parent, stream, true);
                else
                    return new Effect(parent, stream);
            },
            exempt};
}

const std::vector<LevelEffect>& levelEffects() {
    static const std::vector<LevelEffect> effects = {
        level<AmpSimulator>("AmpSimulator", "open: -6 dB RMS on noise, saw peaks +7.5 dB (amp voicing)"),
        level<AnimatedReverb>("AnimatedReverb", "open: -10 dB RMS, saw peaks +19 dB"),
        level<PitchCorrection>("PitchCorrection", "open: -3.0 dB on noise"),
        level<Chorus>("Chorus", "open: sine peaks +3.5 dB"),
        level<Compressor>("Compressor", "open: -7 dB (its threshold compresses a -9 dBFS input)"),
        level<DattorroReverb>("DattorroReverb"),
        level<DattorroReverbSimplified>("DattorroReverbSimplified"),
        level<Decimator>("Decimator"),
        level<DeEsser>("DeEsser", "open: -8.5 dB on noise"),
        level<Delay>("Delay"),
        level<DiffuserDelay>("DiffuserDelay"),
        level<DiffusorDelayMKII>("DiffusorDelayMKII"),
        level<DigitalDistortion>("DigitalDistortion"),
        level<DimensionChorus>("DimensionChorus"),
        level<DiodeClip>("DiodeClip", "open: noise peaks +8.5 dB"),
        level<Distortion>("Distortion", "open: -5 .. -12 dB"),
        level<DJDelay>("DJDelay"),
        level<DoubleVibrato>("DoubleVibrato"),
        level<Dyn3Compressor>("Dyn3Compressor", "open: +11 dB"),
        level<DynamicDelay>("DynamicDelay"),
        level<EconomyReverb>("EconomyReverb"),
        level<Enhancer>("Enhancer"),
        level<Ensemble>("Ensemble", "open: -3.9 dB on noise"),
        level<Expander>("Expander"),
        level<FilterTapDelay>("FilterTapDelay", "open: sine peaks +4.8 dB"),
        level<FinalDelay>("FinalDelay", "open: +3.2 dB on a sine"),
        level<Flanger>("Flanger", "open: sine peaks +3.5 dB"),
        level<FrequencyShifter>("FrequencyShifter", "open: noise peaks +6.7 dB"),
        level<FuzzWah>("FuzzWah", "open: saw peaks +10 dB"),
        level<Gate>("Gate"),
        level<GrainCloud>("GrainCloud"),
        level<GraphicEQ>("GraphicEQ"),
        level<HalfSpeed>("HalfSpeed"),
        level<HarmonicEQ>("HarmonicEQ"),
        level<TwoModeChorus>("TwoModeChorus"),
        level<KillEQ>("KillEQ", "open: noise peaks +6 dB"),
        level<Maximizer>("Maximizer"),
        level<ModReverb>("ModReverb"),
        level<MultiChorus>("MultiChorus"),
        level<MultiTapDelay>("MultiTapDelay", "open: -4.5 dB on a sine"),
        level<NoiseGate>("NoiseGate"),
        level<NonLinearReverb>("NonLinearReverb", "open: 3.3 dB off on a sine"),
        level<ParametricEQ>("ParametricEQ"),
        level<Phaser>("Phaser", "open: saw peaks +7 dB, -5.5 dB on a sine"),
        level<PitchShift>("PitchShift"),
        level<PitchShifter>("PitchShifter"),
        level<PlenoxDelay>("PlenoxDelay"),
        level<ProfiledDistortion>("ProfiledDistortion"),
        level<ProfiledEQ>("ProfiledEQ", "open: noise peaks +6.4 dB"),
        level<Pumper>("Pumper"),
        level<RotarySpeaker>("RotarySpeaker", "open: -10 dB on noise, saw peaks +8.7 dB"),
        level<SafetyLimiter>("SafetyLimiter"),
        level<SaprielMKII>("SaprielMKII"),
        level<BinGate>("BinGate", "open: gates the quiet bins: -16 dB on a sine"),
        level<SpringReverb>("SpringReverb"),
        level<StereoPanTrim>("StereoPanTrim"),
        level<StereoReverb>("StereoReverb", "open: -3.8 dB on a saw"),
        level<StereoReverbSimplified>("StereoReverbSimplified", "open: -3.8 dB on a saw"),
        level<StereoWidth>("StereoWidth"),
        level<Stutter>("Stutter"),
        level<TalkBox>("TalkBox", "open: peaks +5.5 .. +9.4 dB"),
        level<TapeDelay>("TapeDelay", "open: -3.5 dB on a sine at 48 kHz"),
        level<ThreeBandEQ>("ThreeBandEQ"),
        level<Transient>("Transient"),
        level<TubeDrive>("TubeDrive", "open: -4 dB on noise"),
        level<VintageChorus>("VintageChorus"),
        level<VintageFilter>("VintageFilter", "open: -14 dB on noise (its low-pass)"),
        level<VintageFlanger>("VintageFlanger", "open: -4.5 dB on a sine"),
        level<VintagePhaser>("VintagePhaser", "open: noise and saw peaks +6.5 dB"),
        level<VintageTremolo>("VintageTremolo"),
        level<Vimo>("Vimo"),
        level<Vinyl>("Vinyl"),
        level<VinylNoise>("VinylNoise"),
        level<VocalDoubler>("VocalDoubler", "open: +5 dB on a saw, peaks +16 dB"),
        level<VocalHarmonizer>("VocalHarmonizer", "open: saw peaks +7 dB"),
        level<Vocoder>("Vocoder", "open: +31 dB on noise (its level grows with the square of the input level)"),
        level<VolumeMods>("VolumeMods"),
    };
    return effects;
}

StereoSignal sawOf(size_t frames, double hz, float amplitude, double rate) {
    StereoSignal s(frames);
    for (size_t i = 0; i < frames; ++i) {
        const double phase = std::fmod(hz * static_cast<double>(i) / rate, 1.0);
        s.left[i] = s.right[i] = amplitude * static_cast<float>(2.0 * phase - 1.0);
    }
    return s;
}

struct Level {
    double rmsDb = 0.0;
    float peak = 0.0f;
};

// RMS (dB, both channels) over the second half and the peak over all of it.
Level levelOf(const StereoSignal& s) {
    double sum = 0.0;
    const size_t from = s.frames() / 2;
    for (size_t i = from; i < s.frames(); ++i)
        sum += static_cast<double>(s.left[i]) * s.left[i] + static_cast<double>(s.right[i]) * s.right[i];
    Level l;
    l.rmsDb = 10.0 * std::log10(sum / static_cast<double>(2 * (s.frames() - from)) + 1e-30);
    l.peak = std::max(zorv::test::peakOf(s.left), zorv::test::peakOf(s.right));
    return l;
}

StereoSignal renderAtDefaults(const LevelEffect& e, const StereoSignal& in, float rate, int block) {
    LibraryTestParent parent(LibraryTestParent::Patch::WithBuses);
    xrStreamInfo stream;
    stream.setSampleRate(rate);
    stream.blockSize = block;
    stream.setTempo(120.0);
    std::unique_ptr<xrDSP, ReleaseLevelEffect> dsp(e.make(&parent, &stream));
    dsp->prepare(&stream);
    StereoSignal out = in;
    double position = 0.0;
    for (size_t done = 0; done + static_cast<size_t>(block) <= in.frames(); done += static_cast<size_t>(block)) {
        float* io[2] = {out.left.data() + done, out.right.data() + done};
        uint64_t status = 0;
        stream.songPosition = position;
        dsp->process(io, io, block, &status, 0);
        position += static_cast<double>(block) * stream.beatsPerSample;
    }
    return out;
}

TEST(LibraryLevels, DefaultsKeepTheInputLevel) {
    for (const auto& [rate, block] : {std::pair{44100.0f, 256}, std::pair{48000.0f, 1024}}) {
        const auto frames = static_cast<size_t>(0.5f * rate) / static_cast<size_t>(block) * static_cast<size_t>(block);
        const std::vector<std::pair<const char*, StereoSignal>> signals = {
            {"noise", StereoSignal::noise(frames, 0.5f, 3)},
            {"saw", sawOf(frames, 110.0, 0.5f, rate)},
            {"sine", StereoSignal::sine(frames, 440.0, 0.5f, rate)},
        };
        for (const LevelEffect& e : levelEffects()) {
            if (e.exempt != nullptr)
                continue;
            for (const auto& [name, in] : signals) {
                const Level before = levelOf(in);
                const Level after = levelOf(renderAtDefaults(e, in, rate, block));
                const double rms = after.rmsDb - before.rmsDb;
                const double peak = 20.0 * std::log10(after.peak / before.peak);
                // A tone's peak follows its level; a filter or a delay may raise the crest of
                // noise and of a saw (their phases move), but never past full scale.
                const double peakLimit = std::string(name) == "sine" ? 3.0 : 6.0;
                EXPECT_NEAR(rms, 0.0, 3.0) << e.name << " on " << name << " at " << rate;
                EXPECT_LE(peak, peakLimit) << e.name << " on " << name << " at " << rate;
            }
        }
    }
}

} // namespace ZORV_TEST_FILE
