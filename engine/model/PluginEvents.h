#pragma once
// Dvk::PluginEvents: the event hub of one engine instance. It holds the framework's twenty
// events (Halvern::LocalEvents), the module events (ModuleEvents) and the modulation-link
// events (ModulatorEvents) that modules already raise, and the engine's 34 events in their
// fixed order. Where an engine event is the same thing as a module or link event, the engine
// name is a reference to that one event, so a raise under either name reaches the same
// listeners:
//   moduleRenamed              -> ModuleEvents::moduleUidChanged
//   moduleRemoved              -> ModuleEvents::moduleRemoved (same name)
//   panelNeedsUpdate           -> ModuleEvents::panelUpdateRequired
//   addModulationLink          -> ModulatorEvents::linkRequested
//   addModulationLinkFromModel -> ModulatorEvents::linkFromModelRequested
//   removeModulationLink       -> ModulatorEvents::linkRemovalRequested
//   modulationLinkUpdated      -> ModulatorEvents::linkRangeChanged
//   modulationLinksChanged     -> ModulatorEvents::linksQuery
//
// Every event keeps one iteration cursor per raise in progress (Halvern::Event), so an event
// raised again from inside one of its own listeners (the layer's oscillator-wide module raises
// `moduleRenamed` while handling `moduleRenamed`) reaches every listener, and the outer raise
// then goes on where it was.
//
// Threading: events are raised on the raiser's thread and take no locks (see Event.h); what
// other threads must not raise directly goes through the instance's main-thread runner.

#include <cstdint>
#include <string>

#include "engine/model/DvkModulatorEvents.h"
#include "engine/model/ModuleEvents.h"
#include "framework/core/EventHub.h"

namespace Dvk {

class DvkEffect;
class DvkExpansion;
class DvkInstrument;
class DvkLayer;
class DvkModulator;
class DvkProject;

class PluginEvents : public Halvern::LocalEvents, public ModuleEvents, public ModulatorEvents {
public:
    static constexpr int numEngineEvents = 34;

    // `instance` may be null (a hub outside a plug-in instance, as in tests).
    explicit PluginEvents(Halvern::IPluginInstance* instance);
    ~PluginEvents() override;

    // The engine hub behind a framework hub, or null when `events` is another kind of hub.
    static PluginEvents* from(Halvern::LocalEvents* events) noexcept;

    // 1: script text to evaluate; the listener replaces it with the result.
    Halvern::Event<std::string&> evaluateScript;
    // 2: not used.
    Halvern::Event<> unused2;
    // 3: the instrument's structure changed.
    Halvern::Event<DvkInstrument*> instrumentChanged;
    // 4: a layer's voice settings changed.
    Halvern::Event<DvkLayer*> layerChanged;
    // 5: asks for the current project (out).
    Halvern::Event<DvkProject*&> getCurrentProject;
    // 6: an instrument became primary.
    Halvern::Event<DvkInstrument*> primaryInstrumentSet;
    // 7: asks for the primary instrument (out).
    Halvern::Event<DvkInstrument*&> getPrimaryInstrument;
    // 8: sets a parameter of the module with that uid (uid, index, value).
    Halvern::Event<const std::string&, int32_t, float> setModuleParameter;
    // 9: a module's uid is about to change (old uid, new uid).
    Halvern::Event<const std::string&, const std::string&>& moduleRenamed;
    // 10: load a preset of a content (content, preset path).
    Halvern::Event<DvkExpansion*, const std::string&> loadExpansionPreset;
    // 11, 12: a queued preset load begins / ended.
    Halvern::Event<> beforePresetLoad;
    Halvern::Event<> presetLoaded;
    // 13: the instrument read a document.
    Halvern::Event<int32_t> instrumentDocumentRead;
    // 14: asks the primary instrument to delete the module with that uid.
    Halvern::Event<const std::string&> deleteModule;
    // 15: `moduleRemoved` (inherited from ModuleEvents).
    // 16: not used.
    Halvern::Event<> unused16;
    // 17 to 20: modulation-link requests and notices.
    Halvern::Event<DvkModulator*, DvkPlugin*, int32_t, int32_t>& addModulationLink;
    Halvern::Event<Halvern::ModulationLinkModel*>& addModulationLinkFromModel;
    Halvern::Event<DvkModulator*, int32_t>& removeModulationLink;
    Halvern::Event<DvkModulator*, int32_t>& modulationLinkUpdated;
    // 21: a modulator set a link's values (modulator, link index).
    Halvern::Event<DvkModulator*, int32_t> modulationLinkValueSet;
    // 22, 23: an effect / a modulator changed (its processing level among others).
    Halvern::Event<DvkEffect*> effectChanged;
    Halvern::Event<DvkModulator*> modulatorChanged;
    // 24: (module uid, parameter index or -1, link models).
    Halvern::Event<const std::string&, int32_t, LinkModelList&>& modulationLinksChanged;
    // 25: a layer adopted a modulator as its main envelope.
    Halvern::Event<DvkModulator*, DvkLayer*> layerMainEnvelopeSet;
    // 26, 27: quick-slot presets (slot name).
    Halvern::Event<const std::string&> saveQuickSlotPreset;
    Halvern::Event<const std::string&> loadQuickSlotPreset;
    // 28, 29: MIDI-learned note filter limits (text).
    Halvern::Event<const std::string&> midiNoteFilterMinNoteLearned;
    Halvern::Event<const std::string&> midiNoteFilterMaxNoteLearned;
    // 30: a pad was learned (pad text).
    Halvern::Event<const std::string&> padLearned;
    // 31: asks for the pad of a note (note, pad name out).
    Halvern::Event<char, std::string&> findPadByNote;
    // 32: randomise the parameters of a group (group name, amount).
    Halvern::Event<const std::string&, float> randomizeParameters;
    // 33: the instrument's tuning changed.
    Halvern::Event<DvkInstrument*> tuningChanged;
    // 34: a loaded state needs a newer panel (panel name).
    Halvern::Event<const std::string&>& panelNeedsUpdate;
};

} // namespace Dvk
