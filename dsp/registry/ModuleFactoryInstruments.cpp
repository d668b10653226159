// The factory families of the patch framework's own types and of the instruments.
#include "dsp/parts/patch/ModuleFactoryFamilies.h"

#include "dsp/instruments/analoguepoly/AnaloguePoly.h"
#include "dsp/instruments/bassline/VintageBassline.h"
#include "dsp/instruments/drumsynth/DrumSynth.h"
#include "dsp/instruments/epiano/ElectricPianoModel.h"
#include "dsp/instruments/fm6/FM6.h"
#include "dsp/instruments/fmbass/FMBass.h"
#include "dsp/instruments/granular/GranularSynth.h"
#include "dsp/instruments/j106/J106.h"
#include "dsp/parts/midi/StepSequencerV2.h"
#include "dsp/instruments/miniclone/MiniClone.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/obsynth/OBSynth.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6Part.h"
#include "dsp/parts/patch/Q6PartSlot.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "dsp/instruments/sh101/Sh101.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"

namespace Vantor::Q6Z {

// Adds five types under three categories: one effect, one MIDI part and three instruments. Sampler
// and SuperAnalog are also listed in PatchHost::largestFactoryVoiceSize, because their voices keep
// their state in the host's pool. A new type with pooled voices has to be added to that list as
// well as here, or the default voice size may be too small for it.
void registerPatchFactoryModules() {
    ModuleFactory::registerModule("Q6Part", createFactoryModule<Q6Part>, kQ6CategoryEffect);
    ModuleFactory::registerModule("StepSequencerV2", createFactoryModule<StepSequencerV2>, kQ6CategoryMidiPart);
    // The string drops the Q6 prefix of the class, while the Q6Part row keeps it, so a registered
    // name cannot be derived from the class name by rule.
    ModuleFactory::registerModule("KrxSynthDemo", createFactoryModule<Q6KrxSynthDemo>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("Sampler", createFactoryModule<Sampler>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("SuperAnalog", createFactoryModule<SuperAnalog>, kQ6CategoryInstrument);
}

// Adds six instruments. The class names are qualified because each class is in a namespace of its
// own inside Vantor::Q6Z, mostly one with the same name: a bare FM6 would mean the namespace, not
// the type. AnaloguePoly, FM6 and MiniClone also count towards PatchHost::largestFactoryVoiceSize.
void registerInstrumentsAFactoryModules() {
    ModuleFactory::registerModule("AnaloguePoly", createFactoryModule<AnaloguePoly::AnaloguePoly>,
                                  kQ6CategoryInstrument);
    ModuleFactory::registerModule("DrumSynth", createFactoryModule<DrumSynth::DrumSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("FM6", createFactoryModule<FM6::FM6>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("FMBass", createFactoryModule<FMBass::FMBass>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("GranularSynth", createFactoryModule<Granular::GranularSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("MiniClone", createFactoryModule<MiniClone::MiniClone>, kQ6CategoryInstrument);
}

// Adds twelve more instruments. The registered strings leave out the namespace, so a class from
// Small shares one flat set of names with every other type: a second FMSynth in another namespace
// would compile but would need a different string.
void registerInstrumentsBFactoryModules() {
    ModuleFactory::registerModule("ElectricPianoModel", createFactoryModule<EPiano::ElectricPianoModel>,
                                  kQ6CategoryInstrument);
    ModuleFactory::registerModule("FMSynth", createFactoryModule<Small::FMSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("J106", createFactoryModule<J106::J106>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("ModernAnalogV2", createFactoryModule<ModernAnalog::ModernAnalogV2>,
                                  kQ6CategoryInstrument);
    ModuleFactory::registerModule("OBSynth", createFactoryModule<OBSynth::OBSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("PhysicalModel", createFactoryModule<Small::PhysicalModel>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("Scratcher", createFactoryModule<Scratcher::Scratcher>, kQ6CategoryInstrument);
    // The string matches the namespace SH101, not the class Sh101, so the case matters when this
    // row is edited.
    ModuleFactory::registerModule("SH101", createFactoryModule<SH101::Sh101>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("TestSynth", createFactoryModule<Small::TestSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("TonewheelOrgan", createFactoryModule<Organ::TonewheelOrgan>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("VintageBassline", createFactoryModule<Bassline::VintageBassline>,
                                  kQ6CategoryInstrument);
    ModuleFactory::registerModule("VocalCords", createFactoryModule<Small::VocalCords>, kQ6CategoryInstrument);
}

} // namespace Vantor::Q6Z
