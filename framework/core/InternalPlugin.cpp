/*
 * Gives plug-in objects their shared behaviour: rendering in segments, parameter storage, and
 * saving and loading as JSON. `render` cuts each buffer at MIDI events and control ticks, so both
 * take effect between segments. `setParameter` stores a value and marks it in two separate sets:
 * `dispatchParameterChanges` empties one to inform the object, the throttled refresh empties the
 * other to update the display. Loading runs from `setState` through `setProgramState` to
 * `setParameterValues`, which ends in the same `setParameter`. `start` sets the tick length and
 * makes sure that storage exists for the parameters, as indexes without storage are ignored.
 */
#include "framework/core/InternalPlugin.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "framework/core/EventHub.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/MainThread.h"
#include "framework/core/MidiEventsSource.h"
#include "framework/core/PluginInstance.h"
#include "framework/core/TypedValueText.h"
#include "framework/core/Uid.h"

namespace Halvern {

namespace {

// Atomic, so objects built on different threads still get different serials; the first one is 1.
std::atomic<int64_t> internalPluginSerialCounter{0};

// These defaults answer the rate and tempo queries while no plug-in instance can be reached.
constexpr float kDefaultSampleRate = 44100.0f;
constexpr float kDefaultTempo = 120.0f;

// A JSON number as float, kept inside the float range (the cast is undefined outside it).
float toFloat(double value) noexcept {
    constexpr double limit = std::numeric_limits<float>::max();
    return static_cast<float>(std::clamp(value, -limit, limit));
}

} // namespace

InternalPlugin::InternalPlugin(LocalEvents* events, UidRegistry* registry, const std::string& uid)
    : ObjectWithUID<InternalPlugin>(registry, uid.empty() ? makeUid() : uid),
      ThrottledRefresh(events ? events->getMainTimer() : nullptr, kRefreshIntervalMs),
      events(events),
      serial(++internalPluginSerialCounter),
      presetName("Default") {
    // Plain zeros for now; `setNumParameters` writes the real defaults as it raises the count.
    for (auto& value : parameterValues)
        value.store(0.0f, std::memory_order_relaxed);
    registerUid(this);
    // Reads the uid back instead of using the argument, which may have been empty and replaced by
    // a generated one.
    instanceName = getUid();
}

InternalPlugin::~InternalPlugin() {
    // The refresh call runs virtual operations of this object: end it before anything of the
    // object goes. The uid leaves the registry in the base destructor.
    stopRefreshTimer();
}

// ---- lifecycle ------------------------------------------------------------------------------

void InternalPlugin::dispose() {
    // The editor goes first, while the object is still whole. The object deletes itself at the
    // end, so it must come from new and callers must not touch it afterwards.
    releaseEditorLink();
    if (isStarted())
        stop();
    detach();
    delete this;
}

void InternalPlugin::start() {
    if (isStarted())
        stop();
    // A control block of 0 leaves the object rendering whole segments without ticks. A negative
    // one would move the renderer backwards without end: it is taken as 0 too.
    const int32_t size = std::max<int32_t>(0, getControlBlockSize());
    controlBlockSize = size;
    // The first tick comes after one full control block, not at the first frame.
    samplesToTick = size;
    const int32_t count = getNumParameters();
    // Storage only grows: if the object now reports fewer parameters, the values already stored
    // stay.
    if (getNumStoredValues() != count)
        setNumParameters(count);
}

void InternalPlugin::stop() {
    // Zero also puts `render` on its path without ticks.
    controlBlockSize = 0;
}

float InternalPlugin::getControlRate() const {
    const int32_t size = getControlBlockSize();
    // Ticks per sample: a block of 64 gives 0.015625. Without a positive size the rate is taken as
    // 1, which avoids dividing by zero.
    return size > 0 ? 1.0f / static_cast<float>(size) : 1.0f;
}

// ---- names ----------------------------------------------------------------------------------

void InternalPlugin::setPresetName(const std::string& name) {
    presetName = name;
    if (events != nullptr)
        events->presetNameChanged(getUid(), presetName);
}

// ---- rendering ------------------------------------------------------------------------------

template <bool Accumulate>
void InternalPlugin::render(IMidiEventsSource* source, float** inputs, float** outputs,
                            int32_t frames) noexcept {
    VstEvent* event = nullptr;
    if (source != nullptr) {
        // Starts from the source's first event, wherever an earlier reader left it.
        source->rewind();
        event = source->nextEvent();
    }
    const auto renderFrames = [&](int32_t offset, int32_t count) {
        if constexpr (Accumulate)
            processVoicesAccumulating(inputs, outputs, offset, count);
        else
            processVoices(inputs, outputs, offset, count);
    };

    // For 256 frames with a block of 64 and an event at 100, the segments are 0-64, 64-100,
    // 100-128, 128-192 and 192-256. The event is handled before frame 100 renders, and ticks
    // follow frames 64, 128, 192 and 256.
    int32_t position = 0;
    while (position < frames) {
        // Events due at this frame (or late ones) go before the frame renders.
        while (event != nullptr && event->deltaFrames <= position) {
            // The type tells which struct the pointer really refers to, so the cast is valid only
            // after this check. Other event types are skipped.
            if (event->type == kVstMidiType)
                processVstMidiEvent(*reinterpret_cast<const VstMidiEvent*>(event));
            event = source->nextEvent();
        }
        // Events due by now are already consumed, so `end` lies beyond `position` and the loop
        // advances. An event at or past `frames` does not cut the buffer and is not handled in
        // this call.
        const int32_t end =
            event != nullptr && event->deltaFrames < frames ? event->deltaFrames : frames;

        if (controlBlockSize == 0) {
            renderFrames(position, end - position);
            position = end;
            continue;
        }
        while (position < end) {
            if (samplesToTick <= 0)
                samplesToTick = controlBlockSize;
            // What remains of `samplesToTick` carries over to the next call, which keeps ticks
            // evenly spaced whatever the buffer size. With a block of 64 and buffers of 100
            // frames, the first ticks at 64, leaving 28, so the second ticks after its frame 28.
            const int32_t n = std::min(samplesToTick, end - position);
            renderFrames(position, n);
            samplesToTick -= n;
            if (samplesToTick == 0) {
                samplesToTick = controlBlockSize;
                refresh();
            }
            position += n;
        }
    }
}

void InternalPlugin::process(IMidiEventsSource* events, float** inputs, float** outputs,
                             int32_t frames) noexcept {
    render<false>(events, inputs, outputs, frames);
}

void InternalPlugin::processAccumulating(IMidiEventsSource* events, float** inputs,
                                         float** outputs, int32_t frames) noexcept {
    render<true>(events, inputs, outputs, frames);
}

// ---- parameters -----------------------------------------------------------------------------

void InternalPlugin::setNumParameters(int32_t count) {
    // Counts above `kMaxParameters` are cut to it, and a count at or below the current one changes
    // nothing.
    const int32_t target = std::min(count, kMaxParameters);
    const int32_t current = getNumStoredValues();
    if (target <= current)
        return;
    // New entries get their defaults before the count publishes them.
    for (int32_t index = current; index < target; ++index)
        parameterValues[static_cast<size_t>(index)].store(getParameterDefault(index),
                                                          std::memory_order_relaxed);
    // Release order lets a reader that loads the count with acquire also see the defaults stored
    // above.
    numValues.store(target, std::memory_order_release);
}

float InternalPlugin::getParameterDefault(int32_t index) const {
    // 0.5 is the centre of a bipolar parameter, displayed as 0 %.
    return isParameterBipolar(index) ? 0.5f : 0.0f;
}

void InternalPlugin::setParameter(int32_t index, float value) noexcept {
    if (index < 0 || index >= getNumStoredValues())
        return;
    filterParameterValue(index, value);
    // Stored before it is marked: if the mark came first, a dispatch in between could use it up
    // and pass on the old value. There are two sets because each has its own consumer, and
    // emptying one must not lose changes for the other.
    parameterValues[static_cast<size_t>(index)].store(value, std::memory_order_relaxed);
    changedParameters.mark(index);
    displayChangedParameters.mark(index);
    // Arming schedules on the main-thread timer (which allocates and locks): only from the
    // main thread. Changes made on other threads are shown by the next refresh.
    if (getEditorView() != nullptr && isMainThread()) {
        // An exception leaving this noexcept method would end the program. The value is already
        // stored and marked, so only the display update waits.
        try {
            startRefreshTimer();
        } catch (...) {
        }
    }
}

float InternalPlugin::parseParameterText(int32_t index, const std::string& text) const {
    const std::optional<float> number = readLeadingNumber(text);
    if (!number)
        return 0.0f;
    const float guess = normalizeDisplayValue(index, *number);
    // A number followed by a unit of time or frequency may be written in another unit than the
    // one the display range is in ("1 s" where the range counts milliseconds, "4 kHz" where it
    // counts hertz): of the readings in each unit of that dimension, the one whose display
    // comes nearest to the typed quantity wins. A plain number, or one in a unit the display
    // does not show, stays the number read over the range.
    const std::optional<TypedValue> typed = readTypedValue(text);
    if (!typed || (typed->dimension != ValueDimension::time && typed->dimension != ValueDimension::frequency))
        return guess;
    const double otherUnit = typed->dimension == ValueDimension::time ? 1e-3 : 1e3;
    float best = guess;
    double bestError = std::numeric_limits<double>::infinity();
    // Take "1 s" on a range of 0 to 2000 shown in milliseconds. The plain reading gives 0.0005,
    // shown as 1 ms; dividing one second by 1e-3 gives 1000, thus 0.5, shown as 1000 ms, which
    // matches and wins. The 0.0 entry is a marker for the plain guess, not a divisor.
    for (const double rangeUnit : {0.0, 1.0, otherUnit}) {
        const float candidate =
            rangeUnit == 0.0 ? guess : normalizeDisplayValue(index, static_cast<float>(typed->quantity / rangeUnit));
        const std::optional<TypedValue> shown = readTypedValue(getParameterDisplay(index, candidate));
        if (!shown || shown->dimension != typed->dimension)
            continue;
        // The error is relative to the larger quantity, so small and large values are judged
        // alike; two zeros count as a perfect match instead of 0/0.
        const double scale = std::fmax(std::fabs(shown->quantity), std::fabs(typed->quantity));
        const double error = scale > 0.0 ? std::fabs(shown->quantity - typed->quantity) / scale : 0.0;
        // Strictly smaller, so on a tie the earlier candidate stays, the plain guess first of all.
        // If no candidate is displayed in the typed dimension, the guess is returned.
        if (error < bestError) {
            bestError = error;
            best = candidate;
        }
    }
    return best;
}

float InternalPlugin::normalizeDisplayValue(int32_t index, float x) const {
    const auto [min, max] = getParameterRange(index);
    // An empty range would divide by zero. Otherwise the result is linear and not clamped: on -12
    // to 12, 6 gives 0.75 and 24 gives 1.5.
    if (max == min)
        return 0.0f;
    return (x - min) / (max - min);
}

void InternalPlugin::dispatchParameterChanges() noexcept {
    // Every control tick of every object comes here, nearly always with nothing to do.
    if (changedParameters.looksEmpty())
        return;
    const ParameterBits changed = changedParameters.take();
    // Repeated changes to one index between two dispatches collapse into one call, which gets the
    // value stored at this moment.
    changed.forEach([this](int32_t index) { onParameterChanged(index, storedValue(index)); });
}

std::string InternalPlugin::getParameterDisplay(int32_t index, float value) const {
    // Bipolar 0.25 becomes -0.5 and shows "-50 %"; unipolar 0.756 shows "75 %", as the fraction is
    // cut off, not rounded.
    const float v = isParameterBipolar(index) ? 2.0f * value - 1.0f : value;
    const float scaled = v * 100.0f;
    long long whole = 0;
    // Converting a NaN, an infinity or a number too large for long long is undefined. Non-finite
    // values show as 0 %, and others are held within 1e18 either way.
    if (std::isfinite(scaled))
        whole = static_cast<long long>(std::clamp(static_cast<double>(std::trunc(scaled)), -1e18, 1e18));
    return fmt::format("{} %", whole);
}

void InternalPlugin::setParameterValues(const picojson::value& values) {
    if (!values.is<picojson::array>())
        return;
    const picojson::array& elements = values.get<picojson::array>();
    const int32_t count =
        static_cast<int32_t>(std::min<size_t>(elements.size(), static_cast<size_t>(kMaxParameters)));
    // Storage must grow before the loop, because `setParameter` drops indexes beyond it. An array
    // shorter than the storage leaves the remaining values as they are.
    if (count > getNumStoredValues())
        setNumParameters(count);
    for (int32_t index = 0; index < count; ++index) {
        const picojson::value& element = elements[static_cast<size_t>(index)];
        double number = 0.0;
        switch (jsonKind(element)) {
        case JsonKind::Number:
            jsonReadDouble(element, number);
            setParameter(index, toFloat(number));
            break;
        case JsonKind::String:
            // A lone dash stands for the parameter's default; any other string leaves the value
            // unchanged.
            if (element.get<std::string>() == "-")
                setParameter(index, getParameterDefault(index));
            break;
        default:
            break;  // integers and every other kind are skipped
        }
    }
}

// ---- editor ---------------------------------------------------------------------------------

void InternalPlugin::releaseEditorLink() {
    if (IEditorView* view = getEditorView()) {
        // The link is cleared before the view is removed, so code run by the removal no longer
        // finds an editor here.
        setEditorView(nullptr);
        view->removeFromParentView();
    }
}

// ---- state ----------------------------------------------------------------------------------

namespace {

picojson::value parameterArray(const InternalPlugin& plugin) {
    picojson::array values;
    const int32_t count = std::max<int32_t>(0, plugin.getNumParameters());
    values.reserve(static_cast<size_t>(count));
    // An element's position is its parameter index, which is what `setParameterValues` relies on
    // when reading the array back.
    for (int32_t index = 0; index < count; ++index)
        values.emplace_back(static_cast<double>(plugin.getParameter(index)));
    return picojson::value(std::move(values));
}

} // namespace

void InternalPlugin::getProgramState(picojson::value& object, bool forState) {
    // An existing object is kept and filled in, so members under other names survive; any other
    // kind of value is replaced.
    if (!object.is<picojson::object>())
        object = picojson::value(picojson::object());
    picojson::object& members = object.get<picojson::object>();
    members["pluginName"] = picojson::value(getDisplayName());
    members["path"] = picojson::value(getTypeId());
    members["instanceName"] = picojson::value(instanceName);
    members["programName"] = picojson::value(presetName);
    if (!forState)
        members["self"] = picojson::value(getUid());
    if (storesParametersInProgram())
        members["parameters"] = parameterArray(*this);
}

void InternalPlugin::getState(picojson::value& value) {
    getProgramState(value, true);
    picojson::object& members = value.get<picojson::object>();
    members["uid"] = picojson::value(getUid());
    // This writes the same member as the program state does, so either of the two conditions is
    // enough to save the parameters.
    if (storesParametersInState())
        members["parameters"] = parameterArray(*this);
}

bool InternalPlugin::setState(const picojson::value& value) {
    if (!jsonHasString(value, "uid"))
        return false;
    const std::string& stored = jsonMember(value, "uid")->get<std::string>();
    // The stored uid is adopted before the rest loads, because the preset name notification and
    // the fallback for the instance name both use `getUid`.
    if (stored != getUid())
        replaceUid(stored, this);
    return setProgramState(value, true);
}

bool InternalPlugin::setProgramState(const picojson::value& value, bool /*flag*/) {
    if (!value.is<picojson::object>())
        return false;
    // Armed here regardless of an editor, whereas `setParameter` arms it only with one present. As
    // arming uses the main-thread timer, loading belongs on the main thread.
    startRefreshTimer();
    setPresetName(jsonHasString(value, "programName")
                      ? jsonMember(value, "programName")->get<std::string>()
                      : std::string("Default"));
    // Without this member the current values stay, while a missing program name or instance name
    // falls back to a default.
    if (const picojson::value* parameters = jsonMember(value, "parameters"))
        setParameterValues(*parameters);
    instanceName = jsonHasString(value, "instanceName")
                       ? jsonMember(value, "instanceName")->get<std::string>()
                       : getUid();
    return true;
}

bool InternalPlugin::setProgramStateText(const std::string& text) {
    if (text.empty())
        return false;
    picojson::value value;
    std::string error;
    // Parsing fills a local value, so malformed text returns false with the object unchanged.
    if (!parseJson(text, value, error)) {
        jonParseError(error);
        return false;
    }
    return setProgramState(value, false);
}

// ---- throttled refresh ----------------------------------------------------------------------

bool InternalPlugin::throttledRefresh() {
    // Hands over every index marked since the previous refresh in one call.
    onDisplayRefresh(displayChangedParameters.take());
    return false;
}

// ---- plug-in instance -----------------------------------------------------------------------

namespace {
IPluginInstance* instanceOf(LocalEvents* events) noexcept {
    // Covers both a missing event hub and a hub without an instance, so the getters below need
    // just one null check.
    return events != nullptr ? events->getInstance() : nullptr;
}
} // namespace

float InternalPlugin::getSampleRate() const noexcept {
    const IPluginInstance* instance = instanceOf(events);
    return instance != nullptr ? instance->getSampleRate() : kDefaultSampleRate;
}

float InternalPlugin::getSamplePeriod() const noexcept {
    const IPluginInstance* instance = instanceOf(events);
    return instance != nullptr ? instance->getSamplePeriod() : 1.0f / kDefaultSampleRate;
}

float InternalPlugin::getTempo() const noexcept {
    const IPluginInstance* instance = instanceOf(events);
    return instance != nullptr ? instance->getTempo() : kDefaultTempo;
}

float InternalPlugin::getInverseTempo() const noexcept {
    const IPluginInstance* instance = instanceOf(events);
    // The reciprocal of the same default that `getTempo` uses, so the two answers agree without an
    // instance.
    return instance != nullptr ? instance->getInverseTempo() : 1.0f / kDefaultTempo;
}

bool InternalPlugin::tempoChanged() const noexcept {
    const IPluginInstance* instance = instanceOf(events);
    // Without an instance the tempo is the fixed default, so no change is reported.
    return instance != nullptr && instance->tempoChanged();
}

} // namespace Halvern
