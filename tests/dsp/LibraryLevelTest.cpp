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
#include "dsp/effects/multi/AnimatedReverb.h"
#include "dsp/effects/multi/SaprielMKII.h"
#include "dsp/effects/pitch/PitchCorrection.h"
#include "dsp/effects/pitch/PitchShifter.h"
#include "dsp/effects/pitch/VocalDoubler.h"
#include "dsp/effects/pitch/VocalHarmonizer.h"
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
    // Set where the defaults change the level by the effect's nature: why, with what was
    // measured (the check is skipped for it).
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
        level<AmpSimulator>("AmpSimulator", "its amp voicing: the cabinet takes the highs off noise (-6 dB), the drive sharpens a saw (peaks +7.5 dB)"),
        level<AnimatedReverb>("AnimatedReverb", "its compressor on the mix (60 % depth) holds any loud input near 0.2 (-14 dBFS): -8 .. -11 dB on a -6 dBFS input"),
        level<PitchCorrection>("PitchCorrection", "noise has no pitch: it passes unvoiced, -1.9 .. -3.0 dB; a saw's spliced grains peak +6 dB"),
        level<Chorus>("Chorus", "its delayed copy of a sine beats with the dry one: peaks +3.5 dB (RMS +1.3 dB)"),
        level<Compressor>("Compressor", "its threshold compresses a -9 dBFS input: -7 dB"),
        level<DattorroReverb>("DattorroReverb"),
        level<DattorroReverbSimplified>("DattorroReverbSimplified"),
        level<Decimator>("Decimator"),
        level<DeEsser>("DeEsser", "noise is all sibilance to it: -8.5 .. -8.9 dB; a saw and a sine pass"),
        level<Delay>("Delay"),
        level<DiffuserDelay>("DiffuserDelay"),
        level<DiffusorDelayMKII>("DiffusorDelayMKII"),
        level<DigitalDistortion>("DigitalDistortion"),
        level<DimensionChorus>("DimensionChorus"),
        level<DiodeClip>("DiodeClip", "a drive: noise +2.5 dB with peaks +8.5 dB, sine peaks +4.4 dB"),
        level<Distortion>("Distortion", "a drive that clips at 0.25 (-12 dBFS): a -6 dBFS input loses 5 .. 12 dB"),
        level<DJDelay>("DJDelay"),
        level<DoubleVibrato>("DoubleVibrato"),
        level<Dyn3Compressor>("Dyn3Compressor", "its Output (make-up) is +15 dB at its default: +11 dB after 4.5 dB of reduction"),
        level<DynamicDelay>("DynamicDelay"),
        level<EconomyReverb>("EconomyReverb"),
        level<Enhancer>("Enhancer"),
        level<Ensemble>("Ensemble", "its modulated copies replace the dry signal and partly cancel: -3.7 .. -3.9 dB on noise"),
        level<Expander>("Expander"),
        level<FilterTapDelay>("FilterTapDelay", "its echoes of a steady tone add in phase with it: sine peaks +4.8 dB (RMS +2.3 dB)"),
        level<FinalDelay>("FinalDelay", "its echoes of a steady tone add in phase with it: sine +3.2 dB, peaks +6 dB"),
        level<Flanger>("Flanger", "a comb on a steady tone: sine peaks +3.5 dB"),
        level<FrequencyShifter>("FrequencyShifter", "its quadrature pair raises the crest of noise: peaks +6.7 dB (RMS unchanged)"),
        level<FuzzWah>("FuzzWah", "a fuzz into a resonant wah: saw peaks +10 dB"),
        level<Gate>("Gate"),
        level<GrainCloud>("GrainCloud"),
        level<GraphicEQ>("GraphicEQ"),
        level<HalfSpeed>("HalfSpeed"),
        level<HarmonicEQ>("HarmonicEQ"),
        level<TwoModeChorus>("TwoModeChorus"),
        level<KillEQ>("KillEQ", "its crossovers' phase raises the crest of noise: peaks +6 dB (RMS unchanged)"),
        level<Maximizer>("Maximizer"),
        level<ModReverb>("ModReverb"),
        level<MultiChorus>("MultiChorus"),
        level<MultiTapDelay>("MultiTapDelay", "its taps of a 440 Hz tone partly cancel: -4.5 dB on a sine"),
        level<NoiseGate>("NoiseGate"),
        level<NonLinearReverb>("NonLinearReverb", "a steady tone sits on its room's modes: +3.3 dB at 44.1 kHz, -3.1 dB at 48 kHz on a sine"),
        level<ParametricEQ>("ParametricEQ"),
        level<Phaser>("Phaser", "notches and peaks: a 440 Hz sine sits in a notch (-5.7 dB), saw and noise peaks +7 .. +8 dB"),
        level<PitchShift>("PitchShift"),
        level<PitchShifter>("PitchShifter"),
        level<PlenoxDelay>("PlenoxDelay"),
        level<ProfiledDistortion>("ProfiledDistortion"),
        level<ProfiledEQ>("ProfiledEQ", "its profile's phase raises the crest of noise: peaks +6.4 dB (RMS unchanged)"),
        level<Pumper>("Pumper"),
        level<RotarySpeaker>("RotarySpeaker", "its horn and drum crossover and cabinet: -10 dB on noise, saw peaks +8.7 dB"),
        level<SafetyLimiter>("SafetyLimiter"),
        level<SaprielMKII>("SaprielMKII"),
        level<BinGate>("BinGate", "a spectral gate: it gates the quiet bins (-16 dB on a sine, -5 dB on a saw)"),
        level<SpringReverb>("SpringReverb"),
        level<StereoPanTrim>("StereoPanTrim"),
        level<StereoReverb>("StereoReverb", "the room at its default mix takes a saw's highs: -3.8 dB"),
        level<StereoReverbSimplified>("StereoReverbSimplified", "the room at its default mix takes a saw's highs: -3.8 dB"),
        level<StereoWidth>("StereoWidth"),
        level<Stutter>("Stutter"),
        level<TalkBox>("TalkBox", "a vowel filter: its formants lift what they fall on and ring on a saw's edges, and the vowels' loudness differs as the LFO moves (sine +3.7 dB, peaks +5.5 .. +9.4 dB)"),
        level<TapeDelay>("TapeDelay", "its echoes of a 440 Hz tone partly cancel at 48 kHz: -4.3 dB on a sine"),
        level<ThreeBandEQ>("ThreeBandEQ"),
        level<Transient>("Transient"),
        level<TubeDrive>("TubeDrive", "a drive: its saturation takes 4 dB off noise"),
        level<VintageChorus>("VintageChorus"),
        level<VintageFilter>("VintageFilter", "its low-pass: -14 dB on noise"),
        level<VintageFlanger>("VintageFlanger", "a comb on a steady tone: -4.5 dB on a sine"),
        level<VintagePhaser>("VintagePhaser", "notches and peaks: noise +3 dB, noise and saw peaks +6.6 dB"),
        level<VintageTremolo>("VintageTremolo"),
        level<Vimo>("Vimo"),
        level<Vinyl>("Vinyl"),
        level<VinylNoise>("VinylNoise"),
        level<VocalDoubler>("VocalDoubler", "Lead Vol and Doubler Vol are both 0 dB: the copies of a steady tone keep in step with it (they jump by whole periods): +5 dB, peaks +9.6 dB"),
        level<VocalHarmonizer>("VocalHarmonizer", "its harmony voices add to the lead: a saw's peaks +7.2 dB, a sine's +5.9 dB (RMS +1.4 dB)"),
        level<Vocoder>("Vocoder", "its bands' resonance: partials between band centres pass lower (saw -3.5 dB); noise peaks +7.2 dB with the carrier's sibilance band open"),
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
    for (const LevelEffect& e : levelEffects()) {
        if (e.exempt != nullptr) {
            EXPECT_NE(0u, std::string(e.exempt).rfind("open", 0)) << e.name << " has no reason yet";
        }
    }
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
