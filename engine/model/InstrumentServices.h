#pragma once
// What a module needs of the instrument, the layer and the project it belongs to, as narrow
// interfaces: the module model builds on them, and the instrument subsystem implements them
// (`Dvk::DvkInstrument` derives from InstrumentServices, `Dvk::DvkLayer` from LayerServices,
// `Dvk::DvkProject` from ProjectServices). Tests implement them with small doubles.
//
// The module registry's creators receive the instrument as `DvkInstrument*` (the handle the
// factories pass on); a module constructor converts it to its InstrumentServices base, and a
// module hands the handle back to the factories through `getDvkInstrument`.
//
// Threading: main thread, except where an operation says otherwise (the project values are
// plain values read on the audio thread too).

#include <cstdint>
#include <string>

#include "engine/project/ProjectServices.h"
#include "framework/core/InternalPlugin.h"
#include "framework/core/ModulationLink.h"

namespace Halvern {
class IBlockSizeBuffers;
class LocalEvents;
class TuningScale;
} // namespace Halvern

namespace Dvk {

class DvkInstrument;
class DvkPlugin;
class ModuleEvents;
class ModuleScriptContext;
class ModulatorEvents;
class PanelPresetHost;

// The engine's script context, as modules use it. Every text given here runs in the engine's
// one script context: the same confined world as every other script of the engine (no shell,
// file access only inside the data folder and the user content). Modules never run script text
// any other way.
class ModuleScriptContext {
public:
    virtual ~ModuleScriptContext() = default;
    // Evaluates script text (main thread). Errors stay inside the script world.
    virtual void evaluate(const std::string& text) = 0;
    // Forgets the module's script object (its later uses from scripts fail).
    virtual void forgetModule(DvkPlugin* module) = 0;
    // Forgets the script object of another native object a module handed to scripts (its later
    // uses from scripts fail) before that object goes. Default: nothing to forget.
    virtual void forgetObject(const void* /*address*/) {}
};

class LayerServices;
class InstrumentServices;

// Holds the instrument's processing guard for its lifetime (none without an instrument).
class ProcessingHold {
public:
    explicit ProcessingHold(InstrumentServices* instrument) noexcept;
    ~ProcessingHold();
    ProcessingHold(const ProcessingHold&) = delete;
    ProcessingHold& operator=(const ProcessingHold&) = delete;

private:
    InstrumentServices* instrument;
};

class InstrumentServices {
public:
    virtual ~InstrumentServices() = default;

    // The handle the module factories pass to creators (the instrument itself).
    virtual DvkInstrument* getDvkInstrument() noexcept = 0;
    // The instance's event hub (may be null outside a plug-in instance).
    virtual Halvern::LocalEvents* getEvents() noexcept = 0;
    // The engine's module events on that hub, or null.
    virtual ModuleEvents* getModuleEvents() noexcept = 0;
    // The instrument's uid registry of engine objects (may be null).
    virtual Halvern::UidRegistry* getUidRegistry() noexcept = 0;
    // The project, or null.
    virtual ProjectServices* getProject() noexcept = 0;
    // The engine's script context, or null outside the engine.
    virtual ModuleScriptContext* getScriptContext() noexcept = 0;

    // Increments the instrument's uid counter and answers the new value.
    virtual int64_t nextUidCounter() = 0;
    // A new uid from the instrument's uid generator.
    virtual std::string makeUid() = 0;

    // The module joins / leaves the instrument's list of modules.
    virtual void registerModule(DvkPlugin* module) = 0;
    virtual void unregisterModule(DvkPlugin* module) = 0;
    // Posts the instrument-changed event with the reason (1: a module's structure changed).
    virtual void postInstrumentChanged(int32_t reason) = 0;
    // Duplicates a module of the global racks; the copy or none.
    virtual DvkPlugin* duplicateGlobalModule(DvkPlugin* module) = 0;
    // Creates an effect module through the effect factory for this instrument; none when the
    // type id is unknown or its module is no effect. Owned by the caller, not started.
    virtual DvkPlugin* createEffectModule(const std::string& typeId, const std::string& uid) = 0;

    // The four-channel block-size scratch buffers shared by voices (may be null).
    virtual Halvern::IBlockSizeBuffers* getScratchBuffers() noexcept = 0;
    // The instrument's tuning scale (may be null: the process-wide default applies).
    virtual const Halvern::TuningScale* getTuningScale() const noexcept = 0;

    // ---- modulation links (defaults: an instrument without link services) ------------------
    // The hub's link events, or null.
    virtual ModulatorEvents* getModulatorEvents() noexcept { return nullptr; }
    // The shared pool of run-time links every modulation source draws from, or null.
    virtual Halvern::ModulationLinkPool* getLinkPool() noexcept { return nullptr; }
    // Adds to the link reservation counter from which the instrument sizes its link pool.
    virtual void addToLinkReservation(int64_t /*count*/) {}
    // The pitch-bend ranges in whole semitones ("pitchBendRangeUp", "pitchBendRangeDown"): a
    // full bend up or down moves that far. Audio thread (plain reads). Defaults: no bend.
    virtual int32_t getPitchBendRangeUp() const noexcept { return 0; }
    virtual int32_t getPitchBendRangeDown() const noexcept { return 0; }
    // True while the instrument reads a state (bypass changes then switch without a fade).
    virtual bool isLoadingState() const noexcept { return false; }
    // True while the instrument reads its initial template preset with the project asking to
    // ignore sample loads then: sample-based modules load nothing meanwhile.
    virtual bool isIgnoringSampleLoads() const noexcept { return false; }
    // The content the instrument's current preset was loaded from (the data pack, an expansion
    // or the user content); none before any preset was loaded from a content, or outside a
    // project. Modules look the files a preset names up in it first.
    virtual SampleFileContent* getPresetContent() const noexcept { return nullptr; }
    // The engine's panel-preset loads (PanelPresets.h), or null outside an engine.
    virtual PanelPresetHost* getPanelPresetHost() noexcept { return nullptr; }
    // The processing guard (main thread): between the two no block renders, so voices that the
    // audio thread works on may be freed or rewired. Pairs nest. Default: an instrument without
    // an audio thread, nothing to hold.
    virtual void suspendProcessing() noexcept {}
    virtual void resumeProcessing() noexcept {}
    // An effect rebuilt its voices: the instrument fires its hub's effect-voices-rebuilt event
    // with the effect (subscribers re-attach to the new voices).
    virtual void effectVoicesRebuilt(DvkPlugin* /*effect*/) {}
    // The instrument's global transpose in whole semitones and its "masterFineTune" in
    // semitones. Read on the audio thread.
    virtual int32_t getGlobalTranspose() const noexcept { return 0; }
    virtual float getMasterFineTune() const noexcept { return 0.0f; }
    // Keys held on the instrument: +1 per note-on with a velocity, -1 (not below 0) per
    // note-off, 0 after all-notes-off. Read on the audio thread.
    virtual int32_t getHeldKeys() const noexcept { return 0; }
};

// A layer as its modules see it.
class LayerServices {
public:
    virtual ~LayerServices() = default;

    virtual const std::string& getLayerUid() const noexcept = 0;
    virtual InstrumentServices* getLayerInstrument() noexcept = 0;
    // The layer's polyphony (1: monophonic).
    virtual int32_t getPolyphony() const noexcept = 0;
    // Sets the layer's parameters-changed flag. Any thread (a plain flag).
    virtual void markParametersChanged() noexcept = 0;
    // The uid of the layer this one was cloned from; empty when it was not cloned.
    virtual const std::string& getClonedFrom() const noexcept = 0;
    // Duplicates a module inside the layer; the copy or none.
    virtual DvkPlugin* duplicateChild(DvkPlugin* module) = 0;
    // The layer's main envelope (a modulator), or null; setting it raises the hub's
    // main-envelope event. Defaults: a layer without envelope handling.
    virtual DvkPlugin* getMainEnvelope() const noexcept { return nullptr; }
    // The layer's smoothed pitch bend of MIDI channel 0..15 in semitones (the value its bend
    // glide reached at the current control block); 0 for other channels. Audio thread.
    // Default: a layer without bend glides.
    virtual float getSmoothedPitchBend(int32_t /*channel*/) const noexcept { return 0.0f; }
    virtual void setMainEnvelope(DvkPlugin* /*modulator*/) {}

    // What oscillator voices read and write for portamento (audio thread, plain values):
    // the number of held notes, the current glide offset of a monophonic layer (semitones),
    // the settings "portamentoIsLegato" and "portamentoRestoredVoices".
    virtual int32_t getHeldNotes() const noexcept { return 0; }
    virtual float getCurrentGlideOffset() const noexcept { return 0.0f; }
    virtual void setCurrentGlideOffset(float /*semitones*/) noexcept {}
    virtual bool isPortamentoLegato() const noexcept { return false; }
    virtual bool isPortamentoRestoredVoices() const noexcept { return false; }
    // True while the layer is sending all-notes-off to its voices (audio thread, a plain flag).
    virtual bool isAllNotesOffInProgress() const noexcept { return false; }
    // The layer's MIDI input: a 4-byte MIDI message (status in the lowest byte, then data 1 and
    // data 2; the top byte unused) that the layer handles at the start of its next block like
    // an incoming event, through its MIDI players. Any thread: no lock, no allocation. False
    // when the message was not taken (the default: a layer without an input).
    virtual bool postMidiInput(uint32_t /*message*/) noexcept { return false; }
};

// A layer voice as the module voices it contains see it (found through a voice's `container`).
// Audio thread.
class LayerVoiceServices {
public:
    virtual ~LayerVoiceServices() = default;
    // Global transpose offset (semitones) and global fine-tune offset (semitones).
    virtual float getGlobalTransposeOffset() const noexcept = 0;
    virtual float getGlobalFineTuneOffset() const noexcept = 0;
    // Global pitch shift in semitones, added to an oscillator's "Pitch Shift".
    virtual float getGlobalPitchShift() const noexcept = 0;
    // The current smoothed value of the layer's first per-MIDI-channel value for the channel.
    virtual float getChannelControllerValue(int32_t channel) const noexcept = 0;
};

inline ProcessingHold::ProcessingHold(InstrumentServices* instrument_) noexcept : instrument(instrument_) {
    if (instrument != nullptr)
        instrument->suspendProcessing();
}

inline ProcessingHold::~ProcessingHold() {
    if (instrument != nullptr)
        instrument->resumeProcessing();
}

} // namespace Dvk
