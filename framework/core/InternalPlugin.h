#pragma once
// Halvern::InternalPlugin: the root of every engine object that has parameters, a state and a
// uid (the instrument and every module).
//
// It gives an object a registered uid, a parameter value array with change tracking, a preset
// name and an instance name, the JSON program state and full state, a throttled display
// refresh, MIDI reception, and the block renderer that splits each audio block at the times of
// incoming MIDI events and at control-rate ticks. What the parameters mean and how voices
// render is added by subclasses through the virtual operations below.
//
// Parameters: at most kMaxParameters (128), the width of the change sets. The values live in
// a fixed array of that size and only the count grows (`setNumParameters`), so growing never
// reallocates under a reader on the audio thread. Every index that comes from outside (host,
// state, script) is range-checked before it indexes anything: `getParameter` answers 0 and
// `setParameter` ignores the call for an index outside 0..count-1.
//
// Block rendering (`process`): events due at or before the current frame are passed to
// `processMidiEvent` before that frame renders; the block is rendered in segments that end at
// the next event and at each control tick (`refresh`), which falls every control block of
// frames counted across blocks and events. An object whose `getControlBlockSize` is 0 renders
// whole segments without ticks, as one that was never started (a negative size is taken as 0).
//
// Threading:
// - audio thread: `process`, `processAccumulating`, the `processVoices` pair, `refresh`, MIDI
//   handlers; `setParameter`, `getParameter` and `dispatchParameterChanges` may also run there
//   (host automation, modulation). These are noexcept and neither allocate nor lock.
// - any thread: `setParameter` / `getParameter` (values are single atomic float stores; the
//   change sets are atomic bit-or / exchange, so no change is lost between a setter and a
//   reader); the sample-rate and tempo accessors.
// - main thread: construction, destruction, `dispose`, `start` / `stop` (never overlapping a
//   `process` call of the same object), `setNumParameters`, names, states, the throttled
//   refresh and everything raised through `events`. `setParameter` arms the display refresh
//   only when it runs on the main thread; changes made elsewhere wait in the display change
//   set for the next refresh.

#include <picojson.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <utility>

#include "framework/core/JsonSerializable.h"
#include "framework/core/MidiEventsProcessor.h"
#include "framework/core/ObjectWithUID.h"
#include "framework/core/ParameterChangeSet.h"
#include "framework/core/ThrottledRefresh.h"
#include "framework/core/Realtime.h"

namespace Halvern {

class IMidiEventsSource;
class InternalPlugin;
class LocalEvents;

// The instrument's uid registry of engine objects.
using UidRegistry = Registry<InternalPlugin*>;

// The editor view that shows an engine object (a view of the GUI framework).
class IEditorView {
public:
    virtual ~IEditorView() = default;
    // Removes the view from its parent view, which forgets it.
    virtual void removeFromParentView() = 0;
};

class InternalPlugin : public ObjectWithUID<InternalPlugin>,
                       public ThrottledRefresh,
                       public MidiEventsProcessor,
                       public Serializable {
public:
    static constexpr int32_t kMaxParameters = ParameterBits::kSize;
    static constexpr int32_t kRefreshIntervalMs = 102;
    // Samples to the next tick of an object that was never started.
    static constexpr int32_t kNotStartedSamplesToTick = 0xFFFF;

    // `events` (the instance's hub) and `registry` may be null for objects used outside a
    // plug-in instance or an instrument. An empty uid is replaced by a new one (makeUid); the
    // registry may replace a taken uid, and the object keeps the text it settled on.
    InternalPlugin(LocalEvents* events, UidRegistry* registry, const std::string& uid);
    // Ends the pending refresh call and removes the uid from the registry.
    ~InternalPlugin() override;
    InternalPlugin(const InternalPlugin&) = delete;
    InternalPlugin& operator=(const InternalPlugin&) = delete;

    // ---- lifecycle --------------------------------------------------------------------------
    virtual void* getOptionalInterface() { return nullptr; }
    virtual void applyEngineFlag(uint32_t /*flag*/) {}
    virtual void detach() {}
    // Destroys the object (in place of a plain delete): releaseEditorLink, stop when started,
    // detach, then delete.
    virtual void dispose();
    // Stops first when started; then the control block and the samples to the next tick both
    // take getControlBlockSize (0 for a negative one), and the value array grows to
    // getNumParameters.
    virtual void start();
    virtual void stop();
    virtual void suspend() {}
    virtual void resume() {}
    // Host transport started / stopped (called by block processing on the audio thread).
    virtual void onTransportStart() noexcept {}
    virtual void onTransportStop() noexcept {}
    virtual void setSampleRate(float /*rate*/) {}
    virtual void setBlockSize(int32_t /*frames*/) {}

    // The object's control block in samples; 0 in the base (subclasses give theirs).
    virtual int32_t getControlBlockSize() const { return 0; }
    // 1 / getControlBlockSize, or 1 when that is not positive.
    virtual float getControlRate() const;

    // ---- names ------------------------------------------------------------------------------
    // Stores the name and raises the hub's preset-name event (uid, name).
    virtual void setPresetName(const std::string& name);
    virtual std::string getPresetName() const { return presetName; }
    // The module type id ("@DvkInstrument", "@Gain", ...).
    virtual std::string getTypeId() const = 0;

    // ---- rendering (audio thread) -----------------------------------------------------------
    // Renders `frames` frames split at MIDI events and control ticks (see the file comment),
    // replacing (process) or adding to (processAccumulating) the outputs through processVoices.
    // `events` may be null. Events at or after `frames` stay unhandled in this call.
    virtual void process(IMidiEventsSource* events, float** inputs, float** outputs,
                         int32_t frames) noexcept ZORV_NONBLOCKING;
    virtual void processAccumulating(IMidiEventsSource* events, float** inputs, float** outputs,
                                     int32_t frames) noexcept ZORV_NONBLOCKING;
    // The block just rendered held samples that were not finite (the plug-in object played them
    // as 0). An engine drops what made them where that is cheap, so they do not poison the
    // blocks that follow; the base does nothing. Audio thread, under the processing mutex.
    virtual void onNonFiniteOutput() noexcept ZORV_NONBLOCKING {}

    virtual int32_t getNumInputs() const = 0;
    virtual int32_t getNumOutputs() const = 0;
    virtual std::string getDisplayName() const = 0;

    // ---- parameters -------------------------------------------------------------------------
    virtual int32_t getNumParameters() const = 0;
    // Grows the value array to `count` (at most kMaxParameters), each new entry taking
    // getParameterDefault of its index. The array never shrinks.
    virtual void setNumParameters(int32_t count);
    virtual std::string getParameterName(int32_t index) const = 0;
    // 0.5 for a bipolar parameter, else 0.
    virtual float getParameterDefault(int32_t index) const;
    virtual int32_t getParameterType(int32_t /*index*/) const { return 0; }
    virtual int32_t getParameterNumSteps(int32_t /*index*/) const { return 0; }
    // The display range (min, max); (0, 100) in the base.
    virtual std::pair<float, float> getParameterRange(int32_t /*index*/) const { return {0.0f, 100.0f}; }
    virtual bool isParameterBipolar(int32_t /*index*/) const { return false; }
    // The stored value, or 0 for an index outside the array. Final: every module voice reads
    // its base values through it at each control tick, and no kind answers it differently.
    virtual float getParameter(int32_t index) const noexcept final { return storedValue(index); }
    virtual void beginEdit(int32_t /*index*/) {}
    virtual void endEdit(int32_t /*index*/) {}
    // Ignored outside the array; otherwise filterParameterValue, store, mark the index in both
    // change sets, and (on the main thread, with an editor view) arm the display refresh.
    virtual void setParameter(int32_t index, float value) noexcept;
    // Reads one number (locale-independent; leading blanks and a "+" sign allowed) and answers
    // normalizeDisplayValue of it; 0 when no finite number is read. A number followed by a
    // unit of time or frequency is read in whichever unit of that dimension makes the display
    // show the typed quantity ("1 s" over a range in milliseconds reads as 1000).
    virtual float parseParameterText(int32_t index, const std::string& text) const;
    // (x - min) / (max - min) over getParameterRange; 0 for an empty range.
    virtual float normalizeDisplayValue(int32_t index, float x) const;
    // Takes the change set and calls onParameterChanged (index, stored value) for every index
    // in it, ascending.
    virtual void dispatchParameterChanges() noexcept;
    virtual void filterParameterValue(int32_t /*index*/, float& /*value*/) noexcept {}
    virtual void onParameterChanged(int32_t index, float value) noexcept = 0;
    // "<integer part of v x 100> %", v = 2 x value - 1 for a bipolar parameter, else value.
    virtual std::string getParameterDisplay(int32_t index, float value) const;

    // ---- editor -----------------------------------------------------------------------------
    // Removes the editor view from its parent and forgets it.
    virtual void releaseEditorLink();
    virtual std::string getDescriptionName() const { return getDisplayName(); }
    virtual InternalPlugin* getOwnerContainer() const { return nullptr; }
    virtual IEditorView* createEditorView(void* /*parent*/) { return nullptr; }

    // ---- state (main thread) ----------------------------------------------------------------
    using Serializable::setState;
    // getProgramState (value, true), then "uid", then "parameters" when storesParametersInState.
    void getState(picojson::value& value) override;
    // False unless an object with a string "uid"; takes that uid (re-registering when it
    // differs) and applies setProgramState (value, true).
    bool setState(const picojson::value& value) override;
    // False unless an object. Arms the refresh, sets the preset name ("programName" or
    // "Default"), the parameters ("parameters"), the instance name ("instanceName" or the uid).
    // The base does not use `flag`.
    virtual bool setProgramState(const picojson::value& value, bool flag);
    // False for empty text and for text that does not parse (the parser's message goes to
    // jonParseError); otherwise setProgramState (value, false).
    virtual bool setProgramStateText(const std::string& text);
    // Writes "pluginName", "path", "instanceName", "programName", "self" (unless `forState`)
    // and "parameters" (when storesParametersInProgram) into `object` (made an object first).
    virtual void getProgramState(picojson::value& object, bool forState);

    // Render `count` frames from frame `offset` of the block, replacing / adding to the outputs.
    virtual bool processVoices(float** inputs, float** outputs, int32_t offset,
                               int32_t count) noexcept ZORV_NONBLOCKING = 0;
    virtual bool processVoicesAccumulating(float** inputs, float** outputs, int32_t offset,
                                           int32_t count) noexcept ZORV_NONBLOCKING = 0;
    // The control tick (audio thread, after the frames that complete a control block).
    virtual void refresh() noexcept ZORV_NONBLOCKING {}
    // The display refresh with the parameters set since the last one (main thread).
    virtual void onDisplayRefresh(const ParameterBits& /*changed*/) {}

    virtual bool storesParametersInProgram() const { return true; }
    virtual bool storesParametersInState() const { return false; }
    // Applies a JSON array of values: a number sets its index, the string "-" sets the
    // index's default, anything else (integers included) is skipped. Grows the value array
    // to the element count first (at most kMaxParameters; elements past that are ignored).
    virtual void setParameterValues(const picojson::value& values);

    // Takes the display change set, calls onDisplayRefresh with it and answers false.
    bool throttledRefresh() override;

    // ---- plug-in instance -------------------------------------------------------------------
    // Fixed answers without an instance: 44100 Hz, 1/44100 s, 120 bpm, 1/120, false.
    float getSampleRate() const noexcept;
    float getSamplePeriod() const noexcept;
    float getTempo() const noexcept;
    float getInverseTempo() const noexcept;
    bool tempoChanged() const noexcept;
    bool isStarted() const noexcept { return controlBlockSize != 0; }

    LocalEvents* getEvents() const noexcept { return events; }
    int64_t getSerial() const noexcept { return serial; }
    const std::string& getInstanceName() const noexcept { return instanceName; }
    void setInstanceName(const std::string& name) { instanceName = name; }

    // The editor view that shows this object, or none (not owned). Set on the main thread.
    IEditorView* getEditorView() const noexcept { return editorView.load(std::memory_order_acquire); }
    void setEditorView(IEditorView* view) noexcept { editorView.store(view, std::memory_order_release); }

    // Entries of the value array (grows up to kMaxParameters).
    int32_t getNumStoredValues() const noexcept { return numValues.load(std::memory_order_acquire); }
    // Pending changes, left in place (for inspection).
    ParameterBits peekChangedParameters() const noexcept { return changedParameters.peek(); }
    ParameterBits peekDisplayChangedParameters() const noexcept { return displayChangedParameters.peek(); }
    int32_t getCurrentControlBlockSize() const noexcept { return controlBlockSize; }
    int32_t getSamplesToTick() const noexcept { return samplesToTick; }

protected:
    // Starts the control-block count afresh: the next tick falls a whole control block after the
    // frame rendered next (audio thread, between blocks; nothing when the object is stopped).
    void restartControlTicks() noexcept {
        if (controlBlockSize > 0)
            samplesToTick = controlBlockSize;
    }

    // The stored value without the virtual call; 0 outside the array.
    float storedValue(int32_t index) const noexcept {
        return index >= 0 && index < getNumStoredValues()
                   ? parameterValues[static_cast<size_t>(index)].load(std::memory_order_relaxed)
                   : 0.0f;
    }

private:
    template <bool Accumulate>
    void render(IMidiEventsSource* events, float** inputs, float** outputs, int32_t frames) noexcept;

    std::array<std::atomic<float>, kMaxParameters> parameterValues{};
    std::atomic<int32_t> numValues{0};
    std::atomic<IEditorView*> editorView{nullptr};
    LocalEvents* events;
    int64_t serial;
    std::string instanceName;
    std::string presetName;
    int32_t samplesToTick = kNotStartedSamplesToTick;
    int32_t controlBlockSize = 0;
    ParameterChangeSet changedParameters;
    ParameterChangeSet displayChangedParameters;
};

} // namespace Halvern
