// The factory families of the library effects: dynamics, EQ/tone/distortion, reverbs, delays and
// modulation, pitch and vocal.
#include "dsp/parts/patch/ModuleFactoryFamilies.h"

#include "dsp/core/dynamics/Compressor.h"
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
#include "dsp/effects/pitch/AutoTune.h"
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
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6PartSlot.h"

namespace Vantor::Q6Z {

// Adds nine dynamics processors to the ModuleFactory, each as a name, a creation function and a
// category. The creation function is a template instance passed without being called, so
// registration builds no module; the template needs the full class, hence one header per type
// above. The name is a plain string matched at run time. A renamed class compiles on with its old
// string, while a changed string makes the type unreachable for callers, such as
// PatchHost::addPart, that still ask for the old one.
void registerDynamicsFactoryModules() {
    ModuleFactory::registerModule("Compressor", createFactoryModule<Compressor>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DeEsser", createFactoryModule<DeEsser>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Dyn3Compressor", createFactoryModule<Dyn3Compressor>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Expander", createFactoryModule<Expander>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Gate", createFactoryModule<Gate>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Maximizer", createFactoryModule<Maximizer>, kQ6CategoryEffect);
    ModuleFactory::registerModule("NoiseGate", createFactoryModule<NoiseGate>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Pumper", createFactoryModule<Pumper>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SafetyLimiter", createFactoryModule<SafetyLimiter>, kQ6CategoryEffect);
}

// Adds 22 tone and distortion effects in the same three-part form as the dynamics rows. The rows
// are sorted by registered name without regard to case, which makes a duplicate easy to spot here.
// A new name must also differ from those of the other families, because they all go into the one
// ModuleFactory. The family itself is not passed to registerModule: moving a row to another
// function changes when the type is registered, not what is registered.
void registerEqToneFactoryModules() {
    // The one row of this family under kQ6CategoryNoteEffect instead of kQ6CategoryEffect. The
    // Harmonizer in registerUtilityFactoryModules has the same category, so code that picks out
    // effects by category has to expect both values.
    ModuleFactory::registerModule("AmpSimulator", createFactoryModule<AmpSimulator>, kQ6CategoryNoteEffect);
    ModuleFactory::registerModule("Decimator", createFactoryModule<Decimator>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DigitalDistortion", createFactoryModule<DigitalDistortion>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DiodeClip", createFactoryModule<DiodeClip>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Distortion", createFactoryModule<Distortion>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Enhancer", createFactoryModule<Enhancer>, kQ6CategoryEffect);
    ModuleFactory::registerModule("FuzzWah", createFactoryModule<FuzzWah>, kQ6CategoryEffect);
    ModuleFactory::registerModule("GraphicEQ", createFactoryModule<GraphicEQ>, kQ6CategoryEffect);
    ModuleFactory::registerModule("KillEQ", createFactoryModule<KillEQ>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ParametricEQ", createFactoryModule<ParametricEQ>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ProfiledDistortion", createFactoryModule<ProfiledDistortion>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ProfiledEQ", createFactoryModule<ProfiledEQ>, kQ6CategoryEffect);
    // The header of SaprielMKII is in dsp/effects/multi, yet the type is registered with the tone
    // family. Other classes from that directory are in the reverb and utility families.
    ModuleFactory::registerModule("SaprielMKII", createFactoryModule<SaprielMKII>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StereoPanTrim", createFactoryModule<StereoPanTrim>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StereoWidth", createFactoryModule<StereoWidth>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ThreeBandEQ", createFactoryModule<ThreeBandEQ>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Transient", createFactoryModule<Transient>, kQ6CategoryEffect);
    ModuleFactory::registerModule("TubeDrive", createFactoryModule<TubeDrive>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Vimo", createFactoryModule<Vimo>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VintageFilter", createFactoryModule<VintageFilter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Vinyl", createFactoryModule<Vinyl>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VinylNoise", createFactoryModule<VinylNoise>, kQ6CategoryEffect);
}

// Adds nine reverbs. No static object registers a type in these families, so a program has to call
// the family functions before it creates a part by one of their names. AlgorithmicReverb, DJReverb
// and SurroundReverb come from registerUtilityFactoryModules instead, so a program that needs
// those names must call that function too.
void registerReverbFactoryModules() {
    ModuleFactory::registerModule("AnimatedReverb", createFactoryModule<AnimatedReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DattorroReverb", createFactoryModule<DattorroReverb>, kQ6CategoryEffect);
    // DattorroReverbSimplified has no header of its own among the includes, unlike
    // StereoReverbSimplified. It arrives through one of the others, so check this row before
    // removing an include.
    ModuleFactory::registerModule("DattorroReverbSimplified", createFactoryModule<DattorroReverbSimplified>,
                                  kQ6CategoryEffect);
    ModuleFactory::registerModule("EconomyReverb", createFactoryModule<EconomyReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ModReverb", createFactoryModule<ModReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("NonLinearReverb", createFactoryModule<NonLinearReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SpringReverb", createFactoryModule<SpringReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StereoReverb", createFactoryModule<StereoReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StereoReverbSimplified", createFactoryModule<StereoReverbSimplified>,
                                  kQ6CategoryEffect);
}

// Adds 25 delays and modulation effects in one list sorted by registered name, which is why delays
// and choruses are interleaved. Two things vary between the rows: three types are made by
// createFactoryModuleWithFlag instead of createFactoryModule, and one is registered under a name
// other than its class name. Both kinds of creation function go in the same argument of
// registerModule.
void registerDelayModulationFactoryModules() {
    ModuleFactory::registerModule("Chorus", createFactoryModule<Chorus>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Delay", createFactoryModule<Delay>, kQ6CategoryEffect);
    // Spelled Diffuser here but Diffusor in the next row. Each string follows its class name
    // letter for letter, so a patch has to use the matching spelling.
    ModuleFactory::registerModule("DiffuserDelay", createFactoryModule<DiffuserDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DiffusorDelayMKII", createFactoryModule<DiffusorDelayMKII>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DimensionChorus", createFactoryModule<DimensionChorus>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DJDelay", createFactoryModule<DJDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DoubleVibrato", createFactoryModule<DoubleVibrato>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DynamicDelay", createFactoryModule<DynamicDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Ensemble", createFactoryModule<Ensemble>, kQ6CategoryEffect);
    ModuleFactory::registerModule("FilterTapDelay", createFactoryModule<FilterTapDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("FinalDelay", createFactoryModule<FinalDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Flanger", createFactoryModule<Flanger>, kQ6CategoryEffect);
    ModuleFactory::registerModule("FrequencyShifter", createFactoryModule<FrequencyShifter>, kQ6CategoryEffect);
    // The registered name and the class differ: a part asked for as JunoChorus is a TwoModeChorus,
    // and the string TwoModeChorus is not registered in these families. The class can be renamed
    // without touching patches, the string cannot.
    ModuleFactory::registerModule("JunoChorus", createFactoryModule<TwoModeChorus>, kQ6CategoryEffect);
    ModuleFactory::registerModule("MultiChorus", createFactoryModule<MultiChorus>, kQ6CategoryEffect);
    // Made by createFactoryModuleWithFlag, as TapeDelay and VintageFlanger below are; the other
    // rows of this family use createFactoryModule. Keep the template when the row is copied or
    // moved, since the two are different creation functions.
    ModuleFactory::registerModule("MultiTapDelay", createFactoryModuleWithFlag<MultiTapDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Phaser", createFactoryModule<Phaser>, kQ6CategoryEffect);
    ModuleFactory::registerModule("PlenoxDelay", createFactoryModule<PlenoxDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("RotarySpeaker", createFactoryModule<RotarySpeaker>, kQ6CategoryEffect);
    ModuleFactory::registerModule("TapeDelay", createFactoryModuleWithFlag<TapeDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VintageChorus", createFactoryModule<VintageChorus>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VintageFlanger", createFactoryModuleWithFlag<VintageFlanger>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VintagePhaser", createFactoryModule<VintagePhaser>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VintageTremolo", createFactoryModule<VintageTremolo>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VolumeMods", createFactoryModule<VolumeMods>, kQ6CategoryEffect);
}

// Adds eleven types: the pitch and vocal effects together with the creative and spectral ones,
// whose headers are in dsp/effects/creative and dsp/effects/fft. The Harmonizer is not among them
// although its header is in dsp/effects/pitch; registerUtilityFactoryModules adds it, under
// another category than the one used throughout this list.
void registerPitchVocalFactoryModules() {
    ModuleFactory::registerModule("AutoTune", createFactoryModule<AutoTune>, kQ6CategoryEffect);
    ModuleFactory::registerModule("GrainCloud", createFactoryModule<GrainCloud>, kQ6CategoryEffect);
    ModuleFactory::registerModule("HalfSpeed", createFactoryModule<HalfSpeed>, kQ6CategoryEffect);
    // PitchShift and the PitchShifter in the next row are different classes, the first from
    // dsp/effects/fft and the second from dsp/effects/pitch. The names differ by two letters, so
    // check which one a patch asks for before changing either class.
    ModuleFactory::registerModule("PitchShift", createFactoryModule<PitchShift>, kQ6CategoryEffect);
    ModuleFactory::registerModule("PitchShifter", createFactoryModule<PitchShifter>, kQ6CategoryEffect);
    // A part asked for as Spectral is a BinGate. The class name itself is not registered, so the
    // row sorts under S and a search of the registrations for the string BinGate finds nothing.
    ModuleFactory::registerModule("Spectral", createFactoryModule<BinGate>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Stutter", createFactoryModule<Stutter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("TalkBox", createFactoryModule<TalkBox>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VocalDoubler", createFactoryModule<VocalDoubler>, kQ6CategoryEffect);
    ModuleFactory::registerModule("VocalHarmonizer", createFactoryModule<VocalHarmonizer>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Vocoder", createFactoryModule<Vocoder>, kQ6CategoryEffect);
}

} // namespace Vantor::Q6Z
