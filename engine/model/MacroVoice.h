#pragma once
// Container voices: a voice that owns the voices of other modules for one note.
//
// Dvk::MacroVoiceBase keeps three lists of child voices, in this order: sources (oscillator
// voices, from the container's source rack), effects (from its effect rack) and modulators (from
// its modulator rack), and does every operation on them: starting them with the container's note,
// rendering the sources into a mix and running the effects on it, note-off, release, modulation
// wiring and the search for the voice of a module. The lists do not own the voices: each child
// belongs to its module's voice manager and goes back to its pool when released.
//
// Dvk::MacroVoice<V> is a module voice of base V (Dvk::DvkPlugin::DvkVoice, or an effect voice
// built on it such as DvkEffect::VoiceWithDryWetDezipper<DvkPlugin::DvkVoice>) that adds
// MacroVoiceBase and hands V's voice operations on to its children. The layer voice and the
// container effects (the parallel effect chain, ...) derive from it and answer the racks.
//
// Modules are identified at run time by their serial (the link model keeps the target's serial
// beside its uid), which is what the voices' `findVoiceOfModule` compares.
//
// The layer-wide and the instrument-wide modulators (one shared voice each, linked into every
// container voice as it starts) are reached through `SharedModulatorRack`, which the layer and the
// instrument implement; a container without a layer connects only its own modulators.
//
// Threading: audio thread, except `reserveChildLists`, which allocates and runs on the main
// thread while the voice is free (the voice manager's pool is built or rebuilt). The racks are
// read under their reader counts while the main thread may change them; a module added while a
// voice plays gets no child voice until the next note-on. The lists never grow on the audio
// thread: a child beyond a list's capacity is not started (reserve the lists for the racks'
// sizes). No operation locks. `renderChildVoices` uses shared block buffers and must not run
// for two containers at the same time.

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "engine/model/DvkPlugin.h"

namespace Halvern {
class IBlockSizeBuffers;
}

namespace Dvk {

class DvkModulator;
class EffectsStack;
class ModulatorsStack;
class OscsStack;

// A layer or an instrument that runs modulators once for all its voices (the layer's layer-level
// modulator rack, the instrument's global modulator rack). Audio thread: the rack is read under
// its reader count.
class SharedModulatorRack {
public:
    virtual ~SharedModulatorRack() = default;
    virtual ModulatorsStack* getSharedModulatorRack() noexcept = 0;
};

class MacroVoiceBase {
public:
    using Voice = DvkPlugin::DvkVoice;
    enum List : int32_t { kSources = 0, kEffects = 1, kModulators = 2, kNumLists = 3 };
    // The capacity each list has from construction on.
    static constexpr int32_t kInitialCapacity = 16;

    MacroVoiceBase();
    virtual ~MacroVoiceBase();
    MacroVoiceBase(const MacroVoiceBase&) = delete;
    MacroVoiceBase& operator=(const MacroVoiceBase&) = delete;

    // ---- what each container answers ---------------------------------------------------------
    virtual LayerServices* getLayer() const noexcept { return nullptr; }
    virtual EffectsStack* getEffectRack() const noexcept { return nullptr; }
    virtual OscsStack* getSourceRack() const noexcept { return nullptr; }
    virtual ModulatorsStack* getModulatorRack() const noexcept { return nullptr; }
    // The owning module's uid.
    virtual const std::string& getOwnerName() const noexcept = 0;
    // The layer's and its instrument's shared modulator racks; by default found through
    // SharedModulatorRack on getLayer () and on the layer's instrument.
    virtual ModulatorsStack* getLayerModulatorRack() const noexcept;
    virtual ModulatorsStack* getGlobalModulatorRack() const noexcept;

    // ---- child operations ---------------------------------------------------------------------
    // Fills the three lists from the racks for the note (see the .cpp), wires the modulation
    // links, computes every child's modulation and lets children without container update
    // their own. `parent` becomes the container of every child (none: no container). Children
    // still listed from a previous start are released first.
    virtual void startChildVoices(int32_t channel, int32_t note, int32_t velocity, Halvern::IVoice* parent) noexcept;
    // Note-off to the sources, then to the modulators; effect children get none.
    virtual void noteOffChildVoices(int32_t channel, int32_t note, int32_t velocity) noexcept;
    // Disconnects the children's modulation, then releases sources, effects and modulators (each
    // with its container cleared first) and empties the lists.
    virtual void releaseChildVoices() noexcept;
    // Removes every incoming link of every child: modulators, sources, effects.
    virtual void disconnectChildModulation() noexcept;
    // Links of the modulator children, then of the layer's and the instrument's shared
    // modulators (when the container has a layer).
    virtual void connectModulationLinks() noexcept;
    // A flag of the owner that containers may answer (the layer voice: its layer's
    // all-notes-off in progress). No operation here reads it.
    virtual bool ownerFlag() const noexcept { return false; }
    // The container as a voice, or none.
    virtual Voice* asVoice() noexcept { return nullptr; }
    // The container voice itself when asVoice gives a voice of the module with the serial.
    virtual Voice* findSelf(int64_t serial) noexcept;

    // ---- helpers --------------------------------------------------------------------------------
    // Grows the capacities to at least the counts, keeping the contents. Main thread, voice free.
    void reserveChildLists(int32_t sources, int32_t effects, int32_t modulators);
    // Renders the sources into channels 0-1 of `buffers` (zeroed first; channels 2-3 are scratch
    // for sources with a custom feedback voice), removes and releases sources that ended, then
    // runs every effect child in place on channels 0-1. Needs four channels; renders at most the
    // buffers' block size. Answers the number of frames rendered.
    int32_t renderChildVoices(int32_t frames, Halvern::IBlockSizeBuffers& buffers) noexcept;
    // The first half of renderChildVoices, for a container that runs the effects of several
    // notes together: the sources into `mix` (zeroed first; `scratch` is the room of sources
    // with a feedback voice), sources that ended removed and released. Both pairs hold at
    // least `frames` samples.
    void renderSourceVoices(float* const* mix, float* const* scratch, int32_t frames) noexcept;
    // Computes the modulation target of every child: modulators, sources, effects.
    void applyChildModulation() noexcept;
    // The children's pass of a control tick, which runs after every module has ticked its own
    // voices: a source or effect child whose module ticked it in this tick computed its
    // modulations from the modulator outputs of this tick already (modulators tick before
    // sources and effects, and only a modulator's tick moves an output), so the same computation
    // again would change nothing and is left out. Modulator children are computed again: a
    // modulator fed by one that ticks after it gets its newer output here.
    void applyChildModulationOfTick() noexcept;
    // Connects the links of a modulator voice to the targets found among the children (or the
    // container itself, findSelf); links whose target has no voice here are skipped.
    void connectVoiceLinks(DvkPlugin::DvkVoice& modulatorVoice) noexcept;
    // connectVoiceLinks with the modulator's most recently started active voice, if any.
    void connectModulatorLinks(DvkModulator& modulator) noexcept;
    // The first child (modulators, sources, effects) whose findVoiceOfModule answers.
    Voice* findChildVoice(int64_t serial) noexcept;
    // Pitch bend in semitones reaches the sources only: each marks its pitch for refresh.
    void pitchBendSources(float semitones) noexcept;
    // Removes every occurrence of the child from the three lists, keeping the others' order.
    void removeChildVoice(const Halvern::IVoice* child) noexcept;

    int32_t getNumChildren(List list) const noexcept { return lists[list].count; }
    int32_t getChildCapacity(List list) const noexcept { return lists[list].capacity; }
    Voice* getChild(List list, int32_t index) const noexcept {
        return index >= 0 && index < lists[list].count ? lists[list].items[index] : nullptr;
    }
    // Calls f (Voice&) on every child of the lists in the order given.
    template <typename F>
    void forEachChild(std::initializer_list<List> order, F&& f) noexcept {
        for (List list : order)
            for (int32_t i = 0; i < lists[list].count; ++i)
                f(*lists[list].items[i]);
    }

private:
    struct ChildList {
        std::unique_ptr<Voice*[]> items;
        int32_t count = 0;
        int32_t capacity = 0;

        void reserve(int32_t n);
        bool append(Voice* voice) noexcept;
        bool full() const noexcept { return count >= capacity; }
    };

    void startSources(int32_t channel, int32_t note, int32_t velocity, Halvern::IVoice* parent) noexcept;
    template <typename Rack>
    void startFromRack(Rack* rack, List list, int32_t channel, int32_t note, int32_t velocity,
                       Halvern::IVoice* parent) noexcept;
    void connectSharedRack(ModulatorsStack* rack) noexcept;

    ChildList lists[kNumLists];
};

// A module voice V with child voices. V's operations are forwarded as the comments say.
template <class V>
class MacroVoice : public V, public MacroVoiceBase {
public:
    template <class Owner>
    explicit MacroVoice(Owner* owner) : V(owner) {
        this->hasChildModulation = true;
    }

    int32_t getNumChannels() const noexcept override { return 2; }
    const std::string& getOwnerName() const noexcept override { return this->getModule().getUid(); }

    // Own note-on, then the children start with this voice as their container.
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override {
        V::noteOn(channel, note, velocity);
        startChildVoices(channel, note, velocity, this);
    }
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override {
        V::noteOff(channel, note, velocity);
        noteOffChildVoices(channel, note, velocity);
    }
    // Legato retune: own, then every child (sources, effects, modulators).
    void setNote(int32_t note, int32_t velocity) noexcept override {
        V::setNote(note, velocity);
        forEachChild({kSources, kEffects, kModulators}, [&](Voice& child) { child.setNote(note, velocity); });
    }
    void deferNoteOff(int32_t velocity) noexcept override {
        V::deferNoteOff(velocity);
        forEachChild({kSources, kEffects, kModulators}, [&](Voice& child) { child.deferNoteOff(velocity); });
    }
    void onFreed() noexcept override {
        V::onFreed();
        releaseChildVoices();
    }
    void onChildDestroyed(Halvern::IVoice* child) noexcept override {
        V::onChildDestroyed(child);
        removeChildVoice(child);
    }
    void onChildFreed(Halvern::IVoice* child) noexcept override {
        V::onChildFreed(child);
        removeChildVoice(child);
    }
    // The children's fades first, then its own.
    void resetFade() noexcept override {
        forEachChild({kSources, kEffects, kModulators}, [](Voice& child) { child.resetFade(); });
        V::resetFade();
    }
    // The modulation update of a top-level voice: own, then modulators, effects, sources.
    void startContextual() noexcept override {
        V::startContextual();
        forEachChild({kModulators, kEffects, kSources}, [](Voice& child) { child.startContextual(); });
    }
    // The hook before rendering goes to every child too.
    void prepareToRender() noexcept override {
        V::prepareToRender();
        forEachChild({kSources, kEffects, kModulators}, [](Voice& child) { child.prepareToRender(); });
    }
    // MIDI pitch bend: own, then the MIDI side of every source.
    void pitchBend(int32_t channel, float value) noexcept override {
        V::pitchBend(channel, value);
        forEachChild({kSources}, [&](Voice& child) { child.pitchBend(channel, value); });
    }
    void onChannelValueStep() noexcept override {
        V::onChannelValueStep();
        forEachChild({kSources}, [](Voice& child) { child.onChannelValueStep(); });
    }
    void processBypassed(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override {
        forEachChild({kEffects}, [&](Voice& child) {
            if (child.getModule().processesWhenBypassed())
                child.processBypassed(inputs, outputs, offset, count);
        });
    }
    // A child's search first (modulators, sources, effects), then its own.
    Voice* findVoiceOfModule(int64_t serial) noexcept override {
        if (Voice* found = findChildVoice(serial))
            return found;
        return V::findVoiceOfModule(serial);
    }
    // Removing its own links also disconnects the children; computing its modulation also
    // computes the children's (after its own: DvkVoice::computeModulations).
    void removeAllLinks() noexcept override {
        V::removeAllLinks();
        disconnectChildModulation();
    }

protected:
    void computeChildModulations() noexcept override { applyChildModulationOfTick(); }
};

} // namespace Dvk
