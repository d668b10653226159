#include "engine/modules/libraryeffects/Q6EffectModule.h"

#include <cmath>

#include "dsp/core/base/Q6TypeText.h"
#include "engine/model/ModuleParameters.h"
#include "framework/core/EventHub.h"
#include "framework/core/PluginInstance.h"

namespace Dvk {

using Vantor::Q6Z::xrParameterEntry;

namespace {
constexpr std::size_t kTextSize = 72;
constexpr int kOnOffKind = 14;
constexpr int32_t kKindContinuous = 0;
constexpr int32_t kKindStepped = 1;
constexpr int32_t kKindSwitch = 2;
} // namespace

DvkQ6EffectBase::DvkQ6EffectBase(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid) {
    setSettings(&settingsObject);
}

DvkQ6EffectBase::~DvkQ6EffectBase() { setSettings(nullptr); }

void DvkQ6EffectBase::prepareAtCreation() {
    stream.setSampleRate(getSampleRate());
    stream.blockSize = std::max<int32_t>(1, getControlBlockSize());
    stream.numInputs = 2;
    stream.numOutputs = 2;
    stream.setTempo(static_cast<double>(getTempo()));
    library().prepare(&stream);
    // The instance of the module's events is fixed for the module's life.
    Halvern::IPluginInstance* instance = getEvents() != nullptr ? getEvents()->getInstance() : nullptr;
    hostPosition = dynamic_cast<const Halvern::IHostSongPositionSource*>(instance);
}

void DvkQ6EffectBase::start() {
    // A module started for the first time takes every parameter's default.
    if (getNumStoredValues() == 0)
        setNumParameters(getNumParameters());
    DvkEffect::start();
}

void DvkQ6EffectBase::setSampleRate(float rate) {
    // Under the processing mutex: no render runs, so T is prepared here and now.
    stream.setSampleRate(rate);
    library().prepare(&stream);
    preparePending.store(false, std::memory_order_relaxed);
}

void DvkQ6EffectBase::refresh() noexcept {
    // T hears of a tempo only when it differs from the stream's (an unchanged one would restart,
    // for example, the delay's crossfade at every tick). The comparison runs at every tick, not
    // only in the block that marks a change: a layer that was idle in that block renders no tick
    // of its effects, and its delay kept the old tempo's echo time when the layer woke.
    if (stream.setTempo(static_cast<double>(getTempo())))
        library().update(kTempoChanged, 0.0);
    DvkEffect::refresh();
}

bool DvkQ6EffectBase::clearsOnTransportStart() const {
    return settingsObject.clearOnTransportStart.load(std::memory_order_relaxed);
}

bool DvkQ6EffectBase::clearsOnTransportStop() const {
    return settingsObject.clearOnTransportStop.load(std::memory_order_relaxed);
}

void DvkQ6EffectBase::reloadData() { library().idle(); }

void DvkQ6EffectBase::setProcessingLevelRaw(uint8_t level) {
    // One voice per note would feed every note's block into the one library effect: a stored
    // level 0 reads as the shared level 1.
    DvkEffect::setProcessingLevelRaw(level == 0 ? uint8_t{1} : level);
}

std::unique_ptr<Halvern::IVoiceManager> DvkQ6EffectBase::makeVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

// ---- parameters -------------------------------------------------------------------------------

const xrParameterEntry* DvkQ6EffectBase::rowOf(int32_t index) const noexcept {
    if (index < kFirstLibraryParameter)
        return nullptr;
    const int64_t row = index - kFirstLibraryParameter;
    if (row >= library().getCount(1))
        return nullptr;
    return library().getParameterInfo(row);
}

int32_t DvkQ6EffectBase::getNumParameters() const {
    const int64_t rows = std::clamp<int64_t>(library().getCount(1), 0, kMaxParameters - kFirstLibraryParameter);
    return kFirstLibraryParameter + static_cast<int32_t>(rows);
}

std::string DvkQ6EffectBase::getParameterName(int32_t index) const {
    if (index < kFirstLibraryParameter)
        return DvkEffect::getParameterName(index);
    const xrParameterEntry* row = rowOf(index);
    return row != nullptr && row->name != nullptr ? row->name : "???";
}

float DvkQ6EffectBase::getParameterDefault(int32_t index) const {
    if (index < kFirstLibraryParameter)
        return DvkEffect::getParameterDefault(index);
    const xrParameterEntry* row = rowOf(index);
    return row != nullptr ? row->defaultValue : 0.0f;
}

int32_t DvkQ6EffectBase::getParameterNumSteps(int32_t index) const {
    if (index < kFirstLibraryParameter)
        return DvkEffect::getParameterNumSteps(index);
    const xrParameterEntry* row = rowOf(index);
    return row != nullptr && row->type != nullptr ? row->type->getCount() : 0;
}

int32_t DvkQ6EffectBase::getParameterType(int32_t index) const {
    if (index < kFirstLibraryParameter)
        return DvkEffect::getParameterType(index);
    const xrParameterEntry* row = rowOf(index);
    if (row != nullptr && row->type != nullptr && row->type->getKind() == kOnOffKind)
        return kKindSwitch;
    const int32_t steps = getParameterNumSteps(index);
    return steps == 0 ? kKindContinuous : (steps == 1 ? kKindSwitch : kKindStepped);
}

std::pair<float, float> DvkQ6EffectBase::getParameterRange(int32_t index) const {
    const xrParameterEntry* row = rowOf(index);
    if (row == nullptr || row->type == nullptr)
        return {0.0f, 100.0f};
    return {row->type->normalisedToPlain(0.0f), row->type->normalisedToPlain(1.0f)};
}

bool DvkQ6EffectBase::isParameterBipolar(int32_t index) const {
    const xrParameterEntry* row = rowOf(index);
    return row != nullptr && row->type != nullptr &&
           row->type->getDisplayMinimum() * row->type->getDisplayMaximum() < 0.0f;
}

float DvkQ6EffectBase::parseParameterText(int32_t index, const std::string& text) const {
    const xrParameterEntry* row = rowOf(index);
    if (row == nullptr || row->type == nullptr)
        return DvkEffect::parseParameterText(index, text);
    // The library type reads its own number (in its own unit, the current value when it finds
    // none); the display then finds the value for a text in another unit or spelling ("1 kHz"
    // where the type counts hertz, "on" for "ON").
    const float guess = row->type->textToNormalised(text.c_str(), getParameter(index));
    return ParameterTexts::valueShowing([&](float value) { return getParameterDisplay(index, value); }, text, guess);
}

float DvkQ6EffectBase::normalizeDisplayValue(int32_t index, float value) const {
    const xrParameterEntry* row = rowOf(index);
    if (row == nullptr || row->type == nullptr)
        return DvkEffect::normalizeDisplayValue(index, value);
    char text[kTextSize];
    Vantor::Q6Z::TypeText::formatNumber(text, sizeof text, "%f", static_cast<double>(value));
    return row->type->textToNormalised(text, getParameter(index));
}

std::string DvkQ6EffectBase::getParameterDisplay(int32_t index, float value) const {
    const xrParameterEntry* row = rowOf(index);
    if (row == nullptr || row->type == nullptr)
        return DvkEffect::getParameterDisplay(index, value);
    char text[kTextSize];
    row->type->valueWithUnit(text, sizeof text, value);
    return text;
}

// ---- audio thread -----------------------------------------------------------------------------

void DvkQ6EffectBase::setLibraryParameter(int32_t index, float value) noexcept {
    if (index < kFirstLibraryParameter || index - kFirstLibraryParameter >= library().getCount(1))
        return;
    const float safe = std::isnan(value) ? 0.0f : std::clamp(value, 0.0f, 1.0f);
    library().setParameter(index - kFirstLibraryParameter, safe);
}

void DvkQ6EffectBase::renderLibrary(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    // A plain load first: a prepare is rare, and this runs for every slice of every block.
    if (preparePending.load(std::memory_order_relaxed) && preparePending.exchange(false, std::memory_order_acq_rel))
        library().prepare(&stream);
    const Halvern::HostSongPosition host =
        hostPosition != nullptr ? hostPosition->getHostSongPosition() : Halvern::HostSongPosition{};
    if (host.block != hostBlockSeen) {
        hostBlockSeen = host.block;
        if (host.valid)
            position = host.quarterNotes + static_cast<double>(offset) * stream.beatsPerSample;
    }
    const int32_t slice = std::max<int32_t>(1, stream.blockSize);
    for (int32_t done = 0; done < count;) {
        const int32_t frames = std::min(slice, count - done);
        const int32_t start = offset + done;
        // T counts frames from buffer index 0 of this call.
        stream.songPosition = position - static_cast<double>(start) * stream.beatsPerSample;
        uint64_t status = 0;
        library().process(inputs, outputs, frames, &status, start);
        position += static_cast<double>(frames) * stream.beatsPerSample;
        done += frames;
    }
}

bool DvkQ6EffectBase::Voice::render(float** inputs, float** outputs, int32_t offset, int32_t count) noexcept {
    module->renderLibrary(inputs, outputs, offset, count);
    return true;
}

void DvkQ6EffectBase::Voice::handleParameterChange(int32_t index, float value) noexcept {
    module->setLibraryParameter(index, value);
}

void DvkQ6EffectBase::Voice::updateVoice() noexcept { module->requestPrepare(); }

} // namespace Dvk
