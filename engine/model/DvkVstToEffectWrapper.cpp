#include "engine/model/DvkVstToEffectWrapper.h"

#include <algorithm>
#include <exception>

#include "framework/core/IBlockSizeBuffers.h"
#include "framework/core/JsonHelpers.h"
#include "framework/core/VoiceManager.h"

namespace Dvk {

namespace {

// Equality of two descriptions: same JSON kind and equal value, arrays element by element,
// objects member by member with the same keys. An integer never equals a number with a fraction
// or exponent; two integers are equal when their values are, so a description that holds an
// integer does not make the hosted effect anew on every load.
bool sameDescription(const picojson::value& a, const picojson::value& b) {
    const Halvern::JsonKind kind = Halvern::jsonKind(a);
    if (kind != Halvern::jsonKind(b))
        return false;
    switch (kind) {
    case Halvern::JsonKind::Null: return true;
    case Halvern::JsonKind::Boolean: return a.get<bool>() == b.get<bool>();
    case Halvern::JsonKind::Integer: return a.get<int64_t>() == b.get<int64_t>();
    case Halvern::JsonKind::Number: return a.get<double>() == b.get<double>();
    case Halvern::JsonKind::String: return a.get<std::string>() == b.get<std::string>();
    case Halvern::JsonKind::Array: {
        const picojson::array& x = a.get<picojson::array>();
        const picojson::array& y = b.get<picojson::array>();
        if (x.size() != y.size())
            return false;
        for (size_t i = 0; i < x.size(); ++i)
            if (!sameDescription(x[i], y[i]))
                return false;
        return true;
    }
    case Halvern::JsonKind::Object: {
        const picojson::object& x = a.get<picojson::object>();
        const picojson::object& y = b.get<picojson::object>();
        if (x.size() != y.size())
            return false;
        for (const auto& [key, member] : x) {
            const auto other = y.find(key);
            if (other == y.end() || !sameDescription(member, other->second))
                return false;
        }
        return true;
    }
    }
    return false;
}

} // namespace

// ---- settings -------------------------------------------------------------------------------

using WrapperSettings = DvkVstToEffectWrapper::EffectWrapperSettings;

void WrapperSettings::getState(picojson::value& value) {
    if (!value.is<picojson::object>())
        value = picojson::value(picojson::object());
    value.get<picojson::object>()["dryWetMode"] = picojson::value(dryWetMode);
    if (extraSettings != nullptr)
        extraSettings->getState(value);
}

bool WrapperSettings::setState(const picojson::value& value) {
    dryWetMode = 0;
    int64_t mode = 0;
    if (Halvern::jsonGetInteger(value, "dryWetMode", mode))
        dryWetMode = mode;
    if (extraSettings != nullptr)
        extraSettings->setState(value);
    return true;
}

void WrapperSettings::reset() {
    dryWetMode = 0;
    if (extraSettings != nullptr)
        extraSettings->reset();
    onReset();
}

// ---- module ---------------------------------------------------------------------------------

DvkVstToEffectWrapper::DvkVstToEffectWrapper(InstrumentServices* instrument, const std::string& uid)
    : DvkEffect(instrument, uid), wrapperSettings(std::make_unique<EffectWrapperSettings>()) {
    setSettings(wrapperSettings.get());
}

DvkVstToEffectWrapper::~DvkVstToEffectWrapper() {
    if (isStarted())
        stop();
    // The voices go while the wrapper is whole; then no render can reach the hosted effect.
    replaceVoiceManager(nullptr);
    delete wrappedPlugin.exchange(nullptr);
    setSettings(nullptr);
}

void DvkVstToEffectWrapper::start() {
    // A module started for the first time takes every parameter's default (Bypass on, fully
    // wet), not the zeros an empty value array would give.
    if (getNumStoredValues() == 0)
        setNumParameters(getNumParameters());
    DvkEffect::start();
    if (IWrappedPlugin* plugin = getWrappedPlugin())
        plugin->resume();
}

void DvkVstToEffectWrapper::stop() {
    if (IWrappedPlugin* plugin = getWrappedPlugin())
        plugin->suspend();
    DvkEffect::stop();
}

int32_t DvkVstToEffectWrapper::hostedParameterCount(const IWrappedPlugin& plugin) const {
    return std::clamp(plugin.getNumParameters(), 0, kMaxHostedParameters);
}

int32_t DvkVstToEffectWrapper::hostedIndex(const IWrappedPlugin* plugin, int32_t index) const {
    if (plugin == nullptr || index < kFirstHostedParameter)
        return -1;
    const int32_t hosted = index - kFirstHostedParameter;
    return hosted < hostedParameterCount(*plugin) ? hosted : -1;
}

int32_t DvkVstToEffectWrapper::getNumParameters() const {
    const IWrappedPlugin* plugin = getWrappedPlugin();
    return kFirstHostedParameter + (plugin != nullptr ? hostedParameterCount(*plugin) : 0);
}

std::string DvkVstToEffectWrapper::getParameterName(int32_t index) const {
    if (index < kFirstHostedParameter)
        return DvkEffect::getParameterName(index);
    const IWrappedPlugin* plugin = getWrappedPlugin();
    const int32_t hosted = hostedIndex(plugin, index);
    return hosted >= 0 ? plugin->getParameterName(hosted) : "?";
}

float DvkVstToEffectWrapper::getParameterDefault(int32_t index) const {
    if (index < kFirstHostedParameter)
        return DvkEffect::getParameterDefault(index);
    const IWrappedPlugin* plugin = getWrappedPlugin();
    const int32_t hosted = hostedIndex(plugin, index);
    return hosted >= 0 ? plugin->getParameterDefault(hosted) : 0.0f;
}

std::string DvkVstToEffectWrapper::getParameterDisplay(int32_t index, float value) const {
    if (index < kFirstHostedParameter)
        return DvkEffect::getParameterDisplay(index, value);
    // A parameter the hosted effect does not have (or no hosted effect) shows "?" like its name.
    const IWrappedPlugin* plugin = getWrappedPlugin();
    const int32_t hosted = hostedIndex(plugin, index);
    return hosted >= 0 ? plugin->getParameterDisplay(hosted, value) : "?";
}

int32_t DvkVstToEffectWrapper::getDryWetMode() const noexcept {
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(wrapperSettings->dryWetMode) & 0xFFFFFFFFu));
}

// ---- hosted effect --------------------------------------------------------------------------

void DvkVstToEffectWrapper::setWrappedPlugin(std::unique_ptr<IWrappedPlugin> plugin, bool syncParameters) {
    const bool started = isStarted();
    if (started)
        stop();  // suspends the old hosted effect and removes the voices
    // A voice manager built on a module that was never started could still render: wait for
    // its readers before the old effect goes.
    IWrappedPlugin* old = wrappedPlugin.exchange(plugin.release());
    getVoiceReaders().waitForReaders();
    delete old;
    if (getWrappedPlugin() != nullptr && syncParameters)
        syncParametersFromWrappedPlugin();
    if (started)
        start();  // resumes the new one; the value array grows to the new count with defaults
}

void DvkVstToEffectWrapper::syncParametersFromWrappedPlugin() {
    IWrappedPlugin* plugin = getWrappedPlugin();
    if (plugin == nullptr)
        return;
    const int32_t count = hostedParameterCount(*plugin);
    setNumParameters(kFirstHostedParameter + count);
    for (int32_t i = 0; i < count; ++i)
        setParameter(kFirstHostedParameter + i, plugin->getParameter(i));
}

// ---- state ----------------------------------------------------------------------------------

bool DvkVstToEffectWrapper::setProgramState(const picojson::value& value, bool fullState) {
    // The module counts as loading for the whole call, the hosted effect's replacement and
    // chunk included; the previous mark comes back however the call ends.
    struct LoadingMark {
        DvkVstToEffectWrapper& module;
        bool previous;
        explicit LoadingMark(DvkVstToEffectWrapper& m) : module(m), previous(m.exchangeLoadingState(true)) {}
        ~LoadingMark() { module.exchangeLoadingState(previous); }
        LoadingMark(const LoadingMark&) = delete;
        LoadingMark& operator=(const LoadingMark&) = delete;
    } loading(*this);

    // Settings ("pluginSettings" with "dryWetMode"), parameters and the rest first.
    const bool result = DvkEffect::setProgramState(value, fullState);
    if (!value.is<picojson::object>())
        return result;

    if (const picojson::value* description = Halvern::jsonMember(value, "wrappedPlugin")) {
        IWrappedPlugin* current = getWrappedPlugin();
        if (current == nullptr || !sameDescription(current->getDescription(), *description)) {
            // The new effect is made while the old one is still in place. A description the
            // subclass cannot make anything of (it throws) counts as none.
            std::unique_ptr<IWrappedPlugin> next;
            try {
                next = createWrappedPlugin(*description);
            } catch (const std::exception&) {
                next.reset();
            }
            setWrappedPlugin(std::move(next), false);
        }
    }

    // A "chunk" of another kind than a string counts as absent.
    const picojson::value* chunk = Halvern::jsonMember(value, "chunk");
    IWrappedPlugin* plugin = getWrappedPlugin();
    if (chunk != nullptr && chunk->is<std::string>() && plugin != nullptr) {
        // The hosted effect's answer is ignored; one that cannot read the text keeps its state.
        try {
            plugin->setChunk(chunk->get<std::string>());
        } catch (const std::exception&) {
        }
    }
    return result;
}

void DvkVstToEffectWrapper::getProgramState(picojson::value& object, bool forState) {
    DvkEffect::getProgramState(object, forState);
    IWrappedPlugin* plugin = getWrappedPlugin();
    if (plugin == nullptr)
        return;
    picojson::object& members = object.get<picojson::object>();
    members["chunk"] = picojson::value(plugin->getChunk());
    picojson::value description = plugin->getDescription();
    if (!description.is<picojson::null>())
        members["wrappedPlugin"] = std::move(description);
}

// ---- voices and MIDI ------------------------------------------------------------------------

std::unique_ptr<Halvern::IVoiceManager> DvkVstToEffectWrapper::createVoiceManager() {
    const int32_t voices = getProcessingLevel() != 0 ? 1 : getNumVoices();
    return std::make_unique<Halvern::VoiceManager<Voice>>(this, getNumOutputs(), voices);
}

void DvkVstToEffectWrapper::addMidiEvent(uint8_t byte0, uint8_t byte1, uint8_t byte2, uint8_t byte3) noexcept {
    midiQueue.addEvent(byte0, byte1, byte2, byte3, 0);
}

void DvkVstToEffectWrapper::processMidiEvent(const uint8_t* bytes) noexcept {
    // Callers hand over at least the three bytes of a channel message; the fourth is not
    // guaranteed to be there, so it is sent as 0.
    if (bytes != nullptr)
        addMidiEvent(bytes[0], bytes[1], bytes[2], 0);
}

// ---- voice ----------------------------------------------------------------------------------

int32_t DvkVstToEffectWrapper::Voice::getNumChannels() const noexcept {
    const IWrappedPlugin* plugin = wrapper->getWrappedPlugin();
    return plugin != nullptr ? plugin->getNumOutputs() : 2;
}

void DvkVstToEffectWrapper::Voice::handleParameterChange(int32_t index, float value) noexcept {
    if (index < kFirstHostedParameter)
        return;
    if (IWrappedPlugin* plugin = wrapper->getWrappedPlugin())
        plugin->setParameter(index - kFirstHostedParameter, value);
}

bool DvkVstToEffectWrapper::Voice::render(float** inputs, float** outputs, int32_t offset,
                                          int32_t count) noexcept {
    IWrappedPlugin* plugin = wrapper->getWrappedPlugin();
    if (plugin == nullptr)
        return true;  // queued messages keep waiting; the outputs stay as they are

    // Messages queued since the previous render, all at frame 0 (an empty list too).
    if (VstEvents* events = wrapper->midiQueue.switchLists())
        plugin->processEvents(events);

    if (inputs == nullptr || outputs == nullptr || count <= 0)
        return true;
    float* in[2] = {inputs[0] + offset, inputs[1] + offset};
    float* out[2] = {outputs[0] + offset, outputs[1] + offset};

    const int32_t mode = wrapper->getDryWetMode();
    if (mode == 0) {
        plugin->processReplacing(in, out, count);
        return true;
    }

    const float m = getNumModulationValues() > kDryWetParameter ? getModulationValue(kDryWetParameter) : 0.0f;
    Halvern::IBlockSizeBuffers* scratch = wrapper->getScratchBuffers();
    const int32_t room = scratch != nullptr && scratch->getNumChannels() >= 2 ? scratch->getBlockSize() : 0;
    if (room <= 0) {
        // No room to take the wet signal apart from the dry one: the dry signal passes.
        for (int32_t c = 0; c < 2; ++c)
            if (in[c] != out[c])
                std::copy(in[c], in[c] + count, out[c]);
        return true;
    }

    // The hosted effect renders into the scratch channels, in pieces no longer than they are.
    float* wet[2] = {scratch->getChannel(0), scratch->getChannel(1)};
    for (int32_t done = 0; done < count;) {
        const int32_t n = std::min(count - done, room);
        std::fill(wet[0], wet[0] + n, 0.0f);
        std::fill(wet[1], wet[1] + n, 0.0f);
        float* pieceIn[2] = {in[0] + done, in[1] + done};
        plugin->processReplacing(pieceIn, wet, n);
        for (int32_t c = 0; c < 2; ++c) {
            const float* dry = pieceIn[c];
            float* target = out[c] + done;
            if (mode == 1) {
                for (int32_t k = 0; k < n; ++k)
                    target[k] = dry[k] + wet[c][k] * m;
            } else {
                for (int32_t k = 0; k < n; ++k)
                    target[k] = dry[k] + (wet[c][k] - dry[k]) * m;
            }
        }
        done += n;
    }
    return true;
}

} // namespace Dvk
