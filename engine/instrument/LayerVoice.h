#pragma once
// Dvk::LayerVoice: one note of a layer, a container voice (MacroVoice) whose children are the
// voices of the layer's per-note modules. When it starts it takes one voice from the layer's
// oscillator-wide module, then one from each per-voice modulator, each oscillator and each
// per-voice effect of the layer (MacroVoiceBase::startChildVoices), renders the oscillator voices
// through the effect voices into the instrument's voice scratch buffers and adds their mix to the
// layer's output times its own gain: the layer envelope's output (the per-voice modulator named
// as the layer's main envelope, followed sample by sample where the envelope can; 1 without one), a fade-in ramp set by the layer's "Fadein"
// parameter, and the fades the voice manager uses to steal, park and restore voices.
//
// A voice ends when its envelope has finished. A released voice (key up, pedal up) whose
// envelope output has stayed at 0 (and its gain below kSilentGain) for kSilentSeconds ends too,
// even when its envelope never finishes (an endless release from a sustain of 0, a frozen
// envelope at 0): after the note-off the envelope only falls, so it would hold a silent voice
// for good. An envelope still on its way down, however quiet, runs to its own end; a held key
// keeps its voice, silent or not.
//
// Oscillator voices get their pitch from here: before each render a child whose pitch is marked
// dirty gets its key-tracked note (setTrackedNote), and they read the layer-wide pitch offsets
// and the channel's pitch bend through LayerVoiceServices.
//
// The child lists are reserved by the layer's voice manager (main thread) for the layer's rack
// sizes; a module beyond a list's capacity gets no voice for the note. No operation allocates.
//
// Threading: audio thread, inside the layer's processing (the voices are built, and their lists
// reserved, by the layer's voice manager on the main thread). The racks are read under their
// reader counts.

#include <cstdint>

#include "engine/model/MacroVoice.h"
#include "engine/model/DvkModulator.h"
#include "engine/model/DvkModulatorVoice.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/InstrumentServices.h"

namespace Dvk {

class DvkLayer;

class LayerVoice : public MacroVoice<DvkPlugin::DvkVoice>, public LayerVoiceServices {
public:
    using Container = MacroVoice<DvkPlugin::DvkVoice>;

    explicit LayerVoice(DvkLayer* layer);
    ~LayerVoice() override;

    DvkLayer& getOwnerLayer() const noexcept { return *layer; }

    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void setNote(int32_t note, int32_t velocity) noexcept override { setNote(note, velocity, false); }
    // Legato move of the voice and every child (restored: back to a key still held).
    void setNote(int32_t note, int32_t velocity, bool restored) noexcept;
    bool render(float** inputs, float** outputs, int32_t offset, int32_t frames) noexcept override;
    // Without "fastVoiceStealing" the fade of the voice base (a gain of 0 ends at once); with
    // it the voice ends now and hands its last output to the layer's tail.
    void startFadeOut(float step) noexcept override;
    // A parked voice comes back: fades reset (children too), then it fades in over the layer's
    // "restoredVoiceFadeinTimeMs".
    void resetFade() noexcept override;
    // Settings read again: the steal fade follows "stealVoiceFadeOutTimeMs".
    void onSettingsChanged() noexcept override;
    // The voice's reset, the settings hook of the voice and of every child, then the steal
    // fade again.
    void resetVoice() noexcept override;
    void onChildDestroyed(Halvern::IVoice* child) noexcept override;
    void onChildFreed(Halvern::IVoice* child) noexcept override;
    void suspend() noexcept override;
    // The global oscillator voice when it belongs to the module, else the children's search.
    Voice* findVoiceOfModule(int64_t serial) noexcept override;
    // ---- rendering beside other notes (LayerVoiceManager) -----------------------------------
    // A block renders in two halves, with the effect children run by the manager in between
    // (several notes' effects together, DvkVoice::renderGroup), when the voice would render
    // it in one piece: not finished, with sources, the block within the scratch buffers and
    // within `room` samples.
    bool canRenderInGroup(int32_t frames, int32_t room) const noexcept;
    // First half: the block's gain target taken, the sources rendered into `mix` (two channels
    // of `frames` samples).
    void renderGroupSources(float* const* mix, int32_t frames) noexcept;
    // Second half: `mix` (after the effects) through the gain ramp into the outputs; answers
    // what render answers.
    bool finishGroupRender(const float* const* mix, float** outputs, int32_t offset, int32_t frames) noexcept;
    // The note's one source when it may render beside other notes' sources of its kind
    // (LayerSourceGroups.h: a group key, no feedback voice, not skipped), else null.
    DvkPlugin::DvkVoice* soleGroupSource() const noexcept;
    // renderGroupSources with that source left to the caller: the gain target taken, `mix`
    // cleared, the source's pitch brought up to date.
    void beginSoleSource(float* const* mix, int32_t frames) noexcept;

    // The channel's pitch bend (semitones) reaches every oscillator child.
    void pitchBendSources(float semitones) noexcept;

    // ---- container -------------------------------------------------------------------------------
    LayerServices* getLayer() const noexcept override;
    EffectsStack* getEffectRack() const noexcept override;
    OscsStack* getSourceRack() const noexcept override;
    ModulatorsStack* getModulatorRack() const noexcept override;
    // The global oscillator voice first (so the oscillators see the layer-wide pitch when they
    // compute their first pitch), then the container's children.
    void startChildVoices(int32_t channel, int32_t note, int32_t velocity, Halvern::IVoice* parent) noexcept override;
    void noteOffChildVoices(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void releaseChildVoices() noexcept override;
    void disconnectChildModulation() noexcept override;
    void connectModulationLinks() noexcept override;
    // True while the layer sends all notes off.
    bool ownerFlag() const noexcept override;
    Voice* asVoice() noexcept override { return this; }
    // The layer voice itself is never a link target. Its global oscillator voice is: a
    // per-voice modulator linked to the layer's "Pitch", "Tune" or "Pitch Shift" moves that
    // note's values (it is no child of the three lists, so the children's search misses it).
    Voice* findSelf(int64_t serial) noexcept override;

    // ---- LayerVoiceServices ----------------------------------------------------------------------
    float getGlobalTransposeOffset() const noexcept override;
    float getGlobalFineTuneOffset() const noexcept override;
    float getGlobalPitchShift() const noexcept override;
    float getChannelControllerValue(int32_t channel) const noexcept override;

    int32_t getNumSources() const noexcept { return getNumChildren(kSources); }
    int32_t getNumEffects() const noexcept { return getNumChildren(kEffects); }
    int32_t getNumModulators() const noexcept { return getNumChildren(kModulators); }
    DvkOsc::OscVoice* getSource(int32_t index) const noexcept {
        return static_cast<DvkOsc::OscVoice*>(getChild(kSources, index));
    }
    DvkModulator::ModulatorVoice* getEnvelopeVoice() const noexcept { return envelopeVoice; }
    DvkPlugin::DvkVoice* getGlobalOscVoice() const noexcept { return globalOscVoice; }

    float fadeinTarget = 0.0f;
    float fadeinStep = 0.0f;
    float fadeinValue = 0.0f;
    int32_t fadeinRemaining = 0;
    float gain = 0.0f;
    // Samples rendered since a released voice fell silent (see the note above).
    int64_t silentSamples = 0;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;

    static constexpr float kSilentGain = 1e-6f;
    static constexpr float kSilentSeconds = 0.01f;

private:
    void refreshDefaultFadeStep() noexcept;
    // Counts the silence of a released voice after a render and ends it once long enough.
    void endSilentReleasedVoice(float target, int32_t frames) noexcept;
    // The gain's target for this block: the layer envelope's output, 1 without one.
    float blockGainTarget() const noexcept;
    // A rendered piece of the block (no fades but the gain ramp, or every fade) added to
    // left / right.
    void addPiece(const float* const* mix, float* left, float* right, int32_t n, float gainStep) noexcept;
    // The same with the gain taken sample by sample from an envelope that follows its
    // amplitude at the sample rate (followsEnvelope).
    void addEnvelopedPiece(const float* const* mix, float* left, float* right, int32_t n) noexcept;
    // The block's end: the envelope's end or a long silence after the release ends the voice.
    bool endBlock(float target, float gainStep, int32_t frames) noexcept;
    float globalValue(int32_t index) const noexcept;

    DvkLayer* layer;
    DvkPlugin::DvkVoice* globalOscVoice = nullptr;
    DvkModulator::ModulatorVoice* envelopeVoice = nullptr;
    // The envelope gives the gain sample by sample (startAmplitude answered true at note-on);
    // otherwise the gain ramps across each block to the envelope's control-tick output.
    bool followsEnvelope = false;
    // The gain target renderGroupSources took for finishGroupRender.
    float groupTarget = 0.0f;
};

} // namespace Dvk
