#pragma once
// Dvk::DvkVstToEffectWrapper: an effect module whose sound comes from a hosted effect that
// speaks the vocabulary of a VST 2.4 effect (numbered parameters with names, defaults and display
// texts, a state chunk, VST MIDI event lists, replacing block processing), reached through
// Dvk::IWrappedPlugin.
//
// - Parameters: 0-4 are the effect kind's (Bypass, Tempo sync, Contextual, Dry/Wet, unused);
//   module parameter 5 + i is hosted parameter i. The module tracks at most kMaxParameters (128)
//   parameters, so a hosted effect with more than 123 parameters shows only its first 123.
// - MIDI: messages the module receives (addMidiEvent, processMidiEvent) are queued and handed to
//   the hosted effect as one VST event list at the start of the next render, all at frame 0. At
//   most 256 wait at a time; further ones are dropped until the next render.
// - Sound: the voice runs the hosted effect and mixes its output with the dry signal in one of
//   three ways chosen by the setting "dryWetMode" (0: the hosted effect writes the outputs;
//   1: dry + wet x Dry/Wet; other values: crossfade dry + (wet - dry) x Dry/Wet).
// - State: the module state carries the hosted effect's description ("wrappedPlugin") and its
//   chunk ("chunk"); a loaded description that differs from the hosted effect's own makes a new
//   hosted effect through createWrappedPlugin, which a concrete subclass implements.
//
// Threading:
// - Main thread: construction, destruction, start/stop, states, setWrappedPlugin,
//   syncParametersFromWrappedPlugin, the parameter names, defaults and display texts.
// - Audio thread: the voice (render, parameter changes) reaches the hosted effect only with the
//   module's voice reader count raised. Replacing the hosted effect exchanges the pointer and
//   waits until no reader is left before deleting the old one (the same hand-over as the voice
//   manager's), so a render never sees a deleted effect.
// - MIDI messages may be queued from any thread (the queue is lock-free); the lists are switched
//   only by the voice's render on the audio thread.
// - The settings' dryWetMode is written on the main thread (states) and read by the voice once
//   per render, like every module's settings; a change takes effect at the next render.

#include <picojson.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "engine/model/DvkEffect.h"
#include "framework/core/MidiEventsGenerator.h"
#include "framework/core/Realtime.h"

namespace Dvk {

// The hosted effect. Calls arrive on the main thread, except getNumOutputs, getParameter,
// setParameter, processEvents and processReplacing, which the module's voice makes on the audio
// thread (those must neither allocate, lock nor throw).
class IWrappedPlugin {
public:
    virtual ~IWrappedPlugin() = default;

    // Channels it renders.
    virtual int32_t getNumOutputs() const noexcept = 0;
    virtual int32_t getNumParameters() const = 0;
    virtual float getParameterDefault(int32_t index) const = 0;
    virtual std::string getParameterName(int32_t index) const = 0;
    virtual std::string getParameterDisplay(int32_t index, float value) const = 0;
    // Restores its state from a text made by getChunk; bad text must leave it usable.
    virtual void setChunk(const std::string& text) = 0;
    virtual std::string getChunk() = 0;
    // A JSON value that createWrappedPlugin turns back into an equal effect; null when there is
    // nothing to describe.
    virtual picojson::value getDescription() const = 0;
    // After the module started / before it stops.
    virtual void resume() = 0;
    virtual void suspend() = 0;
    virtual float getParameter(int32_t index) const noexcept = 0;
    virtual void setParameter(int32_t index, float value) noexcept = 0;
    // The MIDI events for the block that follows.
    virtual void processEvents(VstEvents* events) noexcept ZORV_NONBLOCKING = 0;
    // Two input and two output channel pointers; writes `frames` frames of the outputs.
    virtual void processReplacing(float** inputs, float** outputs, int32_t frames) noexcept ZORV_NONBLOCKING = 0;
};

class DvkVstToEffectWrapper : public DvkEffect {
public:
    class EffectWrapperSettings;
    class Voice;

    static constexpr int32_t kFirstHostedParameter = kFirstEffectParameter;  // 5
    // Hosted parameters the module can show: the rest of the 128 the change sets track.
    static constexpr int32_t kMaxHostedParameters = kMaxParameters - kFirstHostedParameter;
    static constexpr int32_t kMidiQueueCapacity = 256;

    DvkVstToEffectWrapper(InstrumentServices* instrument, const std::string& uid);
    ~DvkVstToEffectWrapper() override;

    // ---- lifecycle (main thread) ------------------------------------------------------------
    void start() override;
    void stop() override;

    // ---- parameters -------------------------------------------------------------------------
    int32_t getNumParameters() const override;
    std::string getParameterName(int32_t index) const override;
    float getParameterDefault(int32_t index) const override;
    std::string getParameterDisplay(int32_t index, float value) const override;

    // ---- state (main thread) ----------------------------------------------------------------
    using DvkPlugin::setState;
    bool setProgramState(const picojson::value& value, bool fullState) override;
    void getProgramState(picojson::value& object, bool forState) override;

    // ---- voices -----------------------------------------------------------------------------
    std::unique_ptr<Halvern::IVoiceManager> createVoiceManager() override;

    // ---- MIDI (any thread; lock-free) -------------------------------------------------------
    // Queues a message for the hosted effect; dropped silently when the queue is full.
    virtual void addMidiEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) noexcept;
    // Messages from block processing go to the hosted effect only (no note or controller
    // handlers of the module run for them).
    void processMidiEvent(const uint8_t* bytes) noexcept override;

    // Makes a hosted effect from a description written by its getDescription; none when it
    // cannot. Main thread; an exception counts as none.
    virtual std::unique_ptr<IWrappedPlugin> createWrappedPlugin(const picojson::value& description) = 0;

    // The hosted effect (or none). Main thread, or the audio thread with the reader count raised.
    IWrappedPlugin* getWrappedPlugin() const noexcept { return wrappedPlugin.load(std::memory_order_acquire); }
    // The low 32 bits of the settings' dryWetMode.
    int32_t getDryWetMode() const noexcept;
    EffectWrapperSettings& getWrapperSettings() noexcept { return *wrapperSettings; }
    Halvern::MidiEventsGenerator& getMidiQueue() noexcept { return midiQueue; }

protected:
    // Replaces the hosted effect (main thread): stops the module when started, deletes the old
    // effect once no render uses it, optionally copies the new effect's parameter values into
    // the module, and starts the module again when it was started.
    void setWrappedPlugin(std::unique_ptr<IWrappedPlugin> plugin, bool syncParameters);
    // Copies the hosted effect's parameter values into module parameters 5 + i.
    void syncParametersFromWrappedPlugin();

private:
    // Hosted parameters the module shows: the hosted count, capped at kMaxHostedParameters.
    int32_t hostedParameterCount(const IWrappedPlugin& plugin) const;
    // The hosted index of module parameter `index`, or -1 when it names no hosted parameter.
    int32_t hostedIndex(const IWrappedPlugin* plugin, int32_t index) const;

    Halvern::MidiEventsGenerator midiQueue{kMidiQueueCapacity};
    std::atomic<IWrappedPlugin*> wrappedPlugin{nullptr};  // owned
    std::unique_ptr<EffectWrapperSettings> wrapperSettings;
};

// The wrapper's options: "dryWetMode" and the members of optional extra settings of a subclass,
// written into the same JSON object.
class DvkVstToEffectWrapper::EffectWrapperSettings : public DvkPlugin::Settings {
public:
    int64_t dryWetMode = 0;
    Settings* extraSettings = nullptr;  // not owned

    using Settings::setState;
    void getState(picojson::value& value) override;
    // Mode 0 unless the object has an integer "dryWetMode" (other kinds count as absent); the
    // extra settings read the same value. Answers true.
    bool setState(const picojson::value& value) override;
    void reset() override;
    // A hook for subclasses, called at the end of reset.
    virtual void onReset() {}
};

class DvkVstToEffectWrapper::Voice : public DvkPlugin::DvkVoice {
public:
    explicit Voice(DvkVstToEffectWrapper* owner) : DvkVoice(owner), wrapper(owner) {}

    // The hosted effect's channels, or 2 without one.
    int32_t getNumChannels() const noexcept override;
    // See the file comment; always true.
    bool render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept override;
    // Parameters from 5 reach the hosted effect; 0-4 do nothing here (Dry/Wet is read from the
    // voice's values at each render).
    void handleParameterChange(int32_t index, float value) noexcept override;

private:
    DvkVstToEffectWrapper* wrapper;
};

} // namespace Dvk
