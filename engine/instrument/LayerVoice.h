#pragma once
// Dvk::LayerVoice: one note of a layer. When it starts it takes one voice from the layer's
// oscillator-wide module, then from each per-voice modulator and each oscillator of the layer
// (its child voices), renders the oscillator voices into the instrument's voice scratch buffers
// and adds their mix to the layer's output times its own gain: the layer envelope's output
// (the per-voice modulator named as the layer's main envelope; 1 without one), a fade-in ramp
// set by the layer's "Fadein" parameter, and the fades the voice manager uses to steal, park
// and restore voices.
//
// Oscillator voices get their pitch from here: before each render a child whose pitch is
// marked dirty gets its key-tracked note (setTrackedNote), and they read the layer-wide pitch
// offsets and the channel's pitch bend through LayerVoiceServices.
//
// Child lists have a fixed capacity (kMaxChildren each); a module beyond it gets no voice for
// the note. No operation allocates.
//
// Threading: audio thread, inside the layer's processing (the voices are built by the layer's
// voice manager on the main thread). The racks are read under their reader counts.

#include <cstdint>

#include "engine/model/DvkModulator.h"
#include "engine/model/DvkModulatorVoice.h"
#include "engine/model/DvkOsc.h"
#include "engine/model/DvkPlugin.h"
#include "engine/model/InstrumentServices.h"

namespace Dvk {

class DvkLayer;

class LayerVoice : public DvkPlugin::DvkVoice, public LayerVoiceServices {
public:
    static constexpr int32_t kMaxChildren = 32;

    explicit LayerVoice(DvkLayer* layer);
    ~LayerVoice() override;

    DvkLayer& getLayer() const noexcept { return *layer; }
    int32_t getNumChannels() const noexcept override { return 2; }

    void start() noexcept override;
    void noteOn(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void noteOff(int32_t channel, int32_t note, int32_t velocity) noexcept override;
    void deferNoteOff(int32_t velocity) noexcept override;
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
    void onFreed() noexcept override;
    void onChildDestroyed(Halvern::IVoice* child) noexcept override;
    void onChildFreed(Halvern::IVoice* child) noexcept override;
    void suspend() noexcept override;
    // The channel's pitch bend (semitones) reaches every oscillator child.
    void pitchBendSources(float semitones) noexcept;

    // LayerVoiceServices.
    float getGlobalTransposeOffset() const noexcept override;
    float getGlobalFineTuneOffset() const noexcept override;
    float getGlobalPitchShift() const noexcept override;
    float getChannelControllerValue(int32_t channel) const noexcept override;

    int32_t getNumSources() const noexcept { return numSources; }
    int32_t getNumModulators() const noexcept { return numModulators; }
    DvkOsc::OscVoice* getSource(int32_t index) const noexcept {
        return index >= 0 && index < numSources ? sources[index] : nullptr;
    }
    DvkModulator::ModulatorVoice* getEnvelopeVoice() const noexcept { return envelopeVoice; }
    DvkPlugin::DvkVoice* getGlobalOscVoice() const noexcept { return globalOscVoice; }

    float fadeinTarget = 0.0f;
    float fadeinStep = 0.0f;
    float fadeinValue = 0.0f;
    int32_t fadeinRemaining = 0;
    float gain = 0.0f;
    float lastLeft = 0.0f;
    float lastRight = 0.0f;

private:
    void refreshDefaultFadeStep() noexcept;
    void startChildVoices(int32_t channel, int32_t note, int32_t velocity) noexcept;
    void releaseChildVoices() noexcept;
    float globalValue(int32_t index) const noexcept;

    DvkLayer* layer;
    DvkPlugin::DvkVoice* globalOscVoice = nullptr;
    DvkModulator::ModulatorVoice* envelopeVoice = nullptr;
    DvkOsc::OscVoice* sources[kMaxChildren] = {};
    int32_t numSources = 0;
    DvkPlugin::DvkVoice* modulators[kMaxChildren] = {};
    int32_t numModulators = 0;
};

} // namespace Dvk
