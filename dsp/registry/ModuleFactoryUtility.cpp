// The factory family of the effects only the factory creates.
#include "dsp/parts/patch/ModuleFactoryFamilies.h"

#include "dsp/effects/dj/DJPlatter.h"
#include "dsp/effects/dj/DJReverb.h"
#include "dsp/effects/multi/AlgorithmicReverb.h"
#include "dsp/effects/multi/ProDelay.h"
#include "dsp/effects/multi/SurroundParametricEQ.h"
#include "dsp/effects/multi/SynthMulti.h"
#include "dsp/effects/multi/SynthMultiV2.h"
#include "dsp/effects/pitch/Harmonizer.h"
#include "dsp/effects/rhythm/BeatCutter.h"
#include "dsp/effects/rhythm/TranceGate.h"
#include "dsp/effects/saturation/SaturationFilter.h"
#include "dsp/effects/surround/ChannelRouter.h"
#include "dsp/effects/surround/MultiTapSurround.h"
#include "dsp/effects/surround/StereoSurroundPan.h"
#include "dsp/effects/surround/SurroundDownmix.h"
#include "dsp/effects/surround/SurroundPan.h"
#include "dsp/effects/surround/SurroundReverb.h"
#include "dsp/effects/surround/SurroundTester.h"
#include "dsp/effects/utility/AudioInput.h"
#include "dsp/effects/utility/AudioRecorder.h"
#include "dsp/effects/utility/ChordDisplay.h"
#include "dsp/effects/utility/ConvolutionLeslie.h"
#include "dsp/effects/utility/DeEsserPro.h"
#include "dsp/effects/utility/Gain.h"
#include "dsp/effects/utility/HighpassFilter.h"
#include "dsp/effects/utility/Metronome.h"
#include "dsp/effects/utility/Oscilloscope.h"
#include "dsp/effects/utility/SoftClipper.h"
#include "dsp/effects/utility/TuningReference.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6PartSlot.h"

namespace Vantor::Q6Z {

// Adds 29 types from several directories: DJ, rhythm, surround, utility and multi-effect classes
// among them. All but two are plain effects; Harmonizer and TuningReference have categories of
// their own below. Several names resemble those of other families, for example DeEsserPro and
// DeEsser, SurroundParametricEQ and ParametricEQ, or ProDelay and Delay. They are separate classes
// under separate strings, so a change to one does not carry over to the other through the factory.
void registerUtilityFactoryModules() {
    ModuleFactory::registerModule("AlgorithmicReverb", createFactoryModule<AlgorithmicReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("AudioInput", createFactoryModule<AudioInput>, kQ6CategoryEffect);
    ModuleFactory::registerModule("AudioRecorder", createFactoryModule<AudioRecorder>, kQ6CategoryEffect);
    ModuleFactory::registerModule("BeatCutter", createFactoryModule<BeatCutter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ChannelRouter", createFactoryModule<ChannelRouter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ChordDisplay", createFactoryModule<ChordDisplay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ConvolutionLeslie", createFactoryModule<ConvolutionLeslie>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DeEsserPro", createFactoryModule<DeEsserPro>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DJPlatter", createFactoryModule<DJPlatter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DJReverb", createFactoryModule<DJReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Gain", createFactoryModule<Gain>, kQ6CategoryEffect);
    // Registered as a note effect, like AmpSimulator. It is also the one type outside the
    // instrument categories that PatchHost::largestFactoryVoiceSize counts, since its voices keep
    // their state in the pool; a change to its voice data can therefore change the default voice
    // size of every PatchHost.
    ModuleFactory::registerModule("Harmonizer", createFactoryModule<Harmonizer>, kQ6CategoryNoteEffect);
    ModuleFactory::registerModule("HighpassFilter", createFactoryModule<HighpassFilter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Metronome", createFactoryModule<Metronome>, kQ6CategoryEffect);
    // MultiTapSurround is not the MultiTapDelay of the delay family, and it is made by the plain
    // createFactoryModule, whereas that one uses createFactoryModuleWithFlag.
    ModuleFactory::registerModule("MultiTapSurround", createFactoryModule<MultiTapSurround>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Oscilloscope", createFactoryModule<Oscilloscope>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ProDelay", createFactoryModule<ProDelay>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SaturationFilter", createFactoryModule<SaturationFilter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SoftClipper", createFactoryModule<SoftClipper>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StereoSurroundPan", createFactoryModule<StereoSurroundPan>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SurroundDownmix", createFactoryModule<SurroundDownmix>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SurroundPan", createFactoryModule<SurroundPan>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SurroundParametricEQ", createFactoryModule<SurroundParametricEQ>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SurroundReverb", createFactoryModule<SurroundReverb>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SurroundTester", createFactoryModule<SurroundTester>, kQ6CategoryEffect);
    // SynthMulti and SynthMultiV2 are both registered, so a patch that names the first keeps
    // getting that class and is not moved to the second. Removing this row would leave such a
    // patch without its type.
    ModuleFactory::registerModule("SynthMulti", createFactoryModule<SynthMulti>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SynthMultiV2", createFactoryModule<SynthMultiV2>, kQ6CategoryEffect);
    ModuleFactory::registerModule("TranceGate", createFactoryModule<TranceGate>, kQ6CategoryEffect);
    // An instrument by category although its header is with the utility effects. The category
    // passed here decides how the type is classed, not the directory it comes from.
    ModuleFactory::registerModule("TuningReference", createFactoryModule<TuningReference>, kQ6CategoryInstrument);
}

} // namespace Vantor::Q6Z
