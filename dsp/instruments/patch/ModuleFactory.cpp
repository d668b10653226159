/*
 * Maps type names to functions that construct modules, and fills part slots from the result. The
 * table is a vector behind factoryRegistry, and both registration and lookup go through
 * findFactoryEntry, a linear search by exact text. create and getCategory first make sure that the
 * built-in types are in the table, then search it. registerModule does not do so, which lets a
 * host put in its own entry for a built-in name, provided it registers before the first create or
 * getCategory call.
 */
#include "dsp/instruments/patch/ModuleFactory.h"

#include "dsp/core/dynamics/Compressor.h"
#include "dsp/core/dynamics/DeEsser.h"
#include "dsp/core/dynamics/Dyn3Compressor.h"
#include "dsp/core/dynamics/Expander.h"
#include "dsp/core/dynamics/Gate.h"
#include "dsp/core/dynamics/Maximizer.h"
#include "dsp/core/dynamics/NoiseGate.h"
#include "dsp/core/dynamics/Pumper.h"
#include "dsp/core/dynamics/SafetyLimiter.h"
#include "dsp/effects/utility/ConvolutionLeslie.h"
#include "dsp/instruments/bassline/VintageBassline.h"
#include "dsp/instruments/epiano/ElectricPianoModel.h"
#include "dsp/instruments/granular/GranularSynth.h"
#include "dsp/instruments/j106/J106.h"
#include "dsp/instruments/midi/StepSequencerV2.h"
#include "dsp/instruments/modernanalog/ModernAnalogV2.h"
#include "dsp/instruments/organ/TonewheelOrgan.h"
#include "dsp/instruments/patch/Q6Part.h"
#include "dsp/instruments/patch/Q6PartSlot.h"
#include "dsp/instruments/scratcher/Scratcher.h"
#include "dsp/instruments/small/FMSynth.h"
#include "dsp/instruments/small/PhysicalModel.h"
#include "dsp/instruments/small/TestSynth.h"
#include "dsp/instruments/small/VocalCords.h"
#include "dsp/instruments/synth/Q6KrxSynthDemo.h"
#include "dsp/instruments/synth/Sampler.h"
#include "dsp/instruments/synth/SuperAnalog.h"

#include <cstring>
#include <vector>

namespace Vantor::Q6Z {

namespace {

struct FactoryEntry {
    const char* name;
    ModuleFactory::CreateFunction create;
    int32_t category;
};

// A function-local static is built on the first call, so registerModule also works from static
// initialisers in other source files, whatever order they run in. Growing the vector moves its
// entries, so a pointer to one holds only until the next push_back.
std::vector<FactoryEntry>& factoryRegistry() {
    static std::vector<FactoryEntry> entries;
    return entries;
}

// Each instantiation is a plain function whose address fits CreateFunction. A type used here must
// derive from xrDSP and have a constructor taking the parent and the stream. The object comes from
// new, and the caller takes it over.
template <typename Module>
xrDSP* createFactoryModule(xrDSP_Parent* parent, xrStreamInfo* stream) {
    return new Module(parent, stream);
}

// The built-in types, registered once on first use.
void registerFactoryBuiltIns() {
    // Later calls return at once. Without the flag each lookup would run through the whole list
    // again, although registerModule would turn down the repeated names.
    static bool done = false;
    if (done)
        return;
    done = true;
    // The order of these lines does not affect lookup, since names are unique and compared whole.
    // String literals live as long as the program, as the table requires of the names it keeps.
    ModuleFactory::registerModule("Q6Part", createFactoryModule<Q6Part>, kQ6CategoryEffect);
    ModuleFactory::registerModule("KrxSynthDemo", createFactoryModule<Q6KrxSynthDemo>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("TestSynth", createFactoryModule<TestSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("FMSynth", createFactoryModule<FMSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("VocalCords", createFactoryModule<VocalCords>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("PhysicalModel", createFactoryModule<PhysicalModel>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("VintageBassline", createFactoryModule<VintageBassline>, kQ6CategoryInstrument);
    // The only built-in registered as a MIDI part. That category is the lower end of the range
    // create tests, so its slot receives notes.
    ModuleFactory::registerModule("StepSequencerV2", createFactoryModule<StepSequencerV2>, kQ6CategoryMidiPart);
    ModuleFactory::registerModule("Sampler", createFactoryModule<Sampler>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("SuperAnalog", createFactoryModule<SuperAnalog>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("J106", createFactoryModule<J106>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("Compressor", createFactoryModule<Compressor>, kQ6CategoryEffect);
    ModuleFactory::registerModule("DeEsser", createFactoryModule<DeEsser>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Dyn3Compressor", createFactoryModule<Dyn3Compressor>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Expander", createFactoryModule<Expander>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Gate", createFactoryModule<Gate>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Maximizer", createFactoryModule<Maximizer>, kQ6CategoryEffect);
    ModuleFactory::registerModule("NoiseGate", createFactoryModule<NoiseGate>, kQ6CategoryEffect);
    ModuleFactory::registerModule("Pumper", createFactoryModule<Pumper>, kQ6CategoryEffect);
    ModuleFactory::registerModule("SafetyLimiter", createFactoryModule<SafetyLimiter>, kQ6CategoryEffect);
    ModuleFactory::registerModule("ElectricPianoModel", createFactoryModule<ElectricPianoModel>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("TonewheelOrgan", createFactoryModule<TonewheelOrgan>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("Scratcher", createFactoryModule<Scratcher>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("GranularSynth", createFactoryModule<Granular::GranularSynth>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("ModernAnalogV2", createFactoryModule<ModernAnalogV2>, kQ6CategoryInstrument);
    ModuleFactory::registerModule("ConvolutionLeslie", createFactoryModule<ConvolutionLeslie>, kQ6CategoryEffect);
}

const FactoryEntry* findFactoryEntry(const char* name) {
    if (name == nullptr)
        return nullptr;
    // The loop runs on after a match, but registerModule keeps names unique, so at most one entry
    // can match.
    const FactoryEntry* found = nullptr;
    for (const FactoryEntry& entry : factoryRegistry())
        if (std::strcmp(entry.name, name) == 0)
            found = &entry;
    return found;
}

} // namespace

void ModuleFactory::registerModule(const char* name, CreateFunction create, int32_t category) {
    // A refused registration is silent: the caller gets no sign that the name was taken or a
    // pointer was null. Refusing a null function here lets create call the stored pointer without
    // a test.
    if (name == nullptr || create == nullptr || findFactoryEntry(name) != nullptr)
        return;
    factoryRegistry().push_back({name, create, category});
}

void ModuleFactory::create(Q6PartSlot& slot, const char* typeName, xrDSP_Parent* parent, xrStreamInfo* stream) {
    registerFactoryBuiltIns();
    const FactoryEntry* entry = findFactoryEntry(typeName);
    if (entry == nullptr)
        return;
    // The module is constructed before the slot is written, so an exception from its constructor
    // leaves the slot as it was.
    xrDSP* module = entry->create(parent, stream);
    // Takes the table's pointer and not typeName, so the caller's text may go away after the call.
    slot.typeName = entry->name;
    slot.module = module;
    slot.category = entry->category;
    // The range test relies on the numeric order of the category constants: a new one placed
    // between these two would receive notes as well.
    slot.receivesNotes = entry->category >= kQ6CategoryMidiPart && entry->category <= kQ6CategoryNoteEffect;
}

int ModuleFactory::getCategory(const char* typeName) {
    registerFactoryBuiltIns();
    const FactoryEntry* entry = findFactoryEntry(typeName);
    return entry != nullptr ? entry->category : -1;
}

} // namespace Vantor::Q6Z
