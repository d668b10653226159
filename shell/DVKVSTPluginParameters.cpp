// Host parameters of the in-process host: one per effect parameter, and the bypass parameter.
#include "shell/DVKVSTPluginInstance.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "shell/HostText.h"

namespace zorv::juce_host {

namespace {

// Size of the buffers this host hands the effect for parameter texts.
constexpr int kTextBufferSize = 256;

// Asks the effect for a parameter text with the 'dvk6' request, in a buffer of this host's size
// (the standard requests are held to 8 bytes by the VST 2.4 convention). `value` null asks for
// the current value's text. False when the effect does not answer the request.
bool askEffectText(const DVKVSTPluginInstance& owner, VstInt32 opcode, int index, const float* value,
                   juce::String& text) {
    char buffer[kTextBufferSize] = {};
    DvkParameterTextRequest request{};
    request.opcode = opcode;
    request.index = index;
    request.ofValue = value != nullptr ? 1 : 0;
    request.value = value != nullptr ? *value : 0.0f;
    request.text = buffer;
    request.capacity = kTextBufferSize;
    if (owner.dispatch(effVendorSpecific, kDvkRequest, kDvkParameterText, &request) != kDvkAnswer)
        return false;
    text = readBufferText(buffer, sizeof(buffer));
    return true;
}

// A standard text request into a zeroed buffer of this host's size.
juce::String standardEffectText(const DVKVSTPluginInstance& owner, VstInt32 opcode, int index) {
    char buffer[kTextBufferSize] = {};
    owner.dispatch(opcode, index, 0, buffer);
    return readBufferText(buffer, sizeof(buffer));
}

// The effect's text of a parameter: through 'dvk6' when the effect answers it, else through the
// standard request.
juce::String effectText(const DVKVSTPluginInstance& owner, VstInt32 opcode, int index) {
    juce::String text;
    if (askEffectText(owner, opcode, index, nullptr, text))
        return text;
    return standardEffectText(owner, opcode, index);
}

// A value on the grid of a discrete parameter of `numSteps` values, as a VST3 host counts the
// steps of a normalised value: step k = min(numSteps - 1, floor(value x numSteps)), shown and
// typed as k / (numSteps - 1). A value between two grid points is the step the host counts it as.
float onHostStep(float value, int numSteps) noexcept {
    if (numSteps < 2 || numSteps == DVKVSTPluginInstance::VSTParameter::kDefaultNumSteps || !(value == value))
        return value;
    const float last = static_cast<float>(numSteps - 1);
    const float clamped = juce::jlimit(0.0f, 1.0f, value);
    return std::min(last, std::floor(clamped * static_cast<float>(numSteps))) / last;
}

} // namespace

// ---- Building the list ------------------------------------------------------------------------------

void DVKVSTPluginInstance::refreshParameterList() {
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>();
    const int numParams = effect != nullptr ? effect->numParams : 0;
    for (int i = 0; i < numParams; ++i) {
        juce::String name, label;
        juce::StringArray shortNames, valueStrings;
        // The default is the value the parameter has when the list is first built, right after
        // the effect was opened: the value of the engine's initial preset, the sound a new
        // instance makes (a host's "reset to default" returns there). A rebuilt list keeps it.
        float defaultValue = 0.0f;
        if (const auto* previous = getVstParameter(i))
            defaultValue = previous->getDefaultValue();
        else if (effect != nullptr) {
            const juce::ScopedLock lock(effectLock);
            const float value = effect->getParameter(effect, i);
            defaultValue = std::isfinite(value) ? juce::jlimit(0.0f, 1.0f, value) : 0.0f;
        }
        bool isSwitch = false;
        const VSTXMLInfo::ValueType* valueType = nullptr;
        int numSteps = VSTParameter::kDefaultNumSteps;
        const bool automatable = dispatch(effCanBeAutomated, i) != 0;
        // A host steps a choice, a switch or an integer range through its values: the effect
        // tells how many there are ('dvk7'); a structure description below overrides it.
        DvkParameterStepsRequest steps{i, 0};
        if (dispatch(effVendorSpecific, kDvkRequest, kDvkParameterSteps, &steps) == kDvkAnswer && steps.numSteps > 1)
            numSteps = steps.numSteps;

        if (parameterStructure != nullptr) {
            if (const auto* param = parameterStructure->getParamForID(i)) {
                name = param->name;
                shortNames = param->shortNames;
                if (shortNames.size() >= 2)
                    std::stable_sort(shortNames.begin(), shortNames.end(),
                                     [](const juce::String& a, const juce::String& b) { return a.length() < b.length(); });
                defaultValue = param->defaultValue;
                label = param->label;
                if (param->type == "switch") {
                    isSwitch = true;
                    numSteps = 2;
                    valueType = &parameterStructure->switchValueType;
                } else {
                    valueType = parameterStructure->getValueType(param->type);
                }
                if (param->numberOfStates > 1) {
                    numSteps = param->numberOfStates;
                    if (valueType != nullptr) {
                        for (const auto* entry : valueType->entries)
                            valueStrings.add(entry->name);
                        valueStrings.trim();
                        valueStrings.removeEmptyStrings();
                    }
                }
            }
        }
        const bool discrete = numSteps != VSTParameter::kDefaultNumSteps;
        const bool isMeta = metaParameterIndices.contains(i);
        const bool stepsFromEffect = !isSwitch && valueType == nullptr && valueStrings.isEmpty();
        group->addChild(std::make_unique<VSTParameter>(*this, i, name, shortNames, defaultValue, label, automatable,
                                                       discrete, numSteps, isSwitch, valueStrings, valueType, isMeta,
                                                       stepsFromEffect));
    }
    setHostedParameterTree(std::move(*group));
}

bool DVKVSTPluginInstance::refreshParameterSteps() {
    bool changed = false;
    for (auto* hosted : getParameters()) {
        auto* parameter = dynamic_cast<VSTParameter*>(hosted);
        if (parameter == nullptr)
            continue;
        DvkParameterStepsRequest steps{parameter->getEffectIndex(), 0};
        if (dispatch(effVendorSpecific, kDvkRequest, kDvkParameterSteps, &steps) == kDvkAnswer)
            changed = parameter->takeEffectSteps(steps.numSteps) || changed;
    }
    return changed;
}

DVKVSTPluginInstance::VSTParameter* DVKVSTPluginInstance::getVstParameter(int index) const {
    const auto& parameters = getParameters();
    if (index < 0 || index >= parameters.size())
        return nullptr;
    return dynamic_cast<VSTParameter*>(parameters[index]);
}

juce::AudioProcessorParameter* DVKVSTPluginInstance::getBypassParameter() const {
    return effectSupportsBypass ? bypassParameter.get() : nullptr;
}

// ---- VSTParameter -----------------------------------------------------------------------------------

DVKVSTPluginInstance::VSTParameter::VSTParameter(DVKVSTPluginInstance& ownerToUse, int index,
                                                 const juce::String& nameToUse,
                                                 const juce::StringArray& shortNamesToUse, float defaultValueToUse,
                                                 const juce::String& labelToUse, bool automatableToUse,
                                                 bool discreteToUse, int numStepsToUse, bool isSwitchToUse,
                                                 const juce::StringArray& valueStringsToUse,
                                                 const VSTXMLInfo::ValueType* valueTypeToUse, bool isMetaToUse,
                                                 bool stepsFromEffectToUse)
    : juce::HostedAudioProcessorParameter(1),
      isMeta(isMetaToUse),
      owner(ownerToUse),
      effectIndex(index),
      name(nameToUse),
      shortNames(shortNamesToUse),
      defaultValue(defaultValueToUse),
      label(labelToUse),
      automatable(automatableToUse),
      discrete(discreteToUse),
      numSteps(numStepsToUse),
      isSwitch(isSwitchToUse),
      stepsFromEffect(stepsFromEffectToUse),
      valueStrings(valueStringsToUse),
      valueType(valueTypeToUse) {}

bool DVKVSTPluginInstance::VSTParameter::takeEffectSteps(int steps) noexcept {
    if (!stepsFromEffect || steps < 2 || steps == numSteps.load(std::memory_order_relaxed))
        return false;
    numSteps.store(steps, std::memory_order_relaxed);
    discrete.store(true, std::memory_order_relaxed);
    return true;
}

float DVKVSTPluginInstance::VSTParameter::getValue() const {
    return owner.getParameterWithoutWaiting(effectIndex);
}

// Where host automation arrives. JUCE 7.0.5's VST3 wrapper hands on no sample offset: before each
// block it sets the last point of each parameter's queue of changes, and the engine's VST 2.4 face
// has no offset for a parameter change either. The value reaches the engine at once (never queued
// behind another thread's request, see setParameterWithoutWaiting) and acts at the engine's first
// control tick in the block it came before; the ticks fall every control block counted from the
// instance's start or its last state load, so where a change acts depends on the blocks the host
// sent and never on the machine's timing. A host wanting a change at a given frame splits the
// block there.
void DVKVSTPluginInstance::VSTParameter::setValue(float newValue) {
    owner.setParameterWithoutWaiting(effectIndex, newValue);
}

juce::String DVKVSTPluginInstance::VSTParameter::getName(int maximumStringLength) const {
    if (name.isNotEmpty()) {
        if (name.length() <= maximumStringLength || shortNames.isEmpty())
            return name;
        for (const auto& shortName : shortNames)
            if (shortName.length() <= maximumStringLength)
                return shortName;
        return shortNames[shortNames.size() - 1];
    }
    return effectText(owner, effGetParamName, effectIndex);
}

juce::String DVKVSTPluginInstance::VSTParameter::getLabel() const {
    if (label.isNotEmpty())
        return label;
    return effectText(owner, effGetParamLabel, effectIndex);
}

juce::String DVKVSTPluginInstance::VSTParameter::getText(float value, int maximumStringLength) const {
    if (valueType != nullptr)
        for (const auto* entry : valueType->entries)
            if (entry->range.contains(value))
                return entry->name;
    if (isSwitch)
        return value < 0.5f ? "Off" : "On";
    // A choice, a switch or an integer range described by the effect shows the step the host
    // counts the value as.
    if (discrete && valueType == nullptr)
        value = onHostStep(value, numSteps);
    // A VST3 host asks for the text of any value: the effect gives it through 'dvk6'. An effect
    // without that request can describe its current value only, so that value gets the
    // effect's text and any other value the decimal one.
    if (valueType == nullptr && valueStrings.isEmpty()) {
        juce::String display;
        if (askEffectText(owner, effGetParamDisplay, effectIndex, &value, display) && display.isNotEmpty())
            return display.substring(0, maximumStringLength);
        if (approximatelyEqualFloats(value, getValue())) {
            display = getCurrentValueAsText();
            if (display.isNotEmpty())
                return display.substring(0, maximumStringLength);
        }
    }
    return juce::String(value).substring(0, maximumStringLength);
}

float DVKVSTPluginInstance::VSTParameter::getValueForText(const juce::String& text) const {
    if (valueType != nullptr) {
        for (const auto* entry : valueType->entries)
            if (entry->name == text)
                return (entry->range.low + entry->range.high) * 0.5f;
    }
    const float number = text.retainCharacters("-0123456789.").getFloatValue();
    if (isSwitch) {
        if (onWords.contains(text, true))
            return 1.0f;
        if (offWords.contains(text, true))
            return 0.0f;
        return number < 0.5f ? 0.0f : 1.0f;
    }
    // The effect reads its own texts back ("-10.5 dB", a wavetable's name) when it answers 'dvk6'.
    if (valueType == nullptr && valueStrings.isEmpty()) {
        const auto typed = text.toStdString();
        std::vector<char> buffer(typed.begin(), typed.end());
        buffer.push_back('\0');
        DvkParameterTextRequest request{};
        request.opcode = effString2Parameter;
        request.index = effectIndex;
        request.text = buffer.data();
        request.capacity = static_cast<VstInt32>(buffer.size());
        if (owner.dispatch(effVendorSpecific, kDvkRequest, kDvkParameterText, &request) == kDvkAnswer)
            return discrete ? onHostStep(request.value, numSteps) : request.value;
    }
    return discrete && valueType == nullptr ? onHostStep(number, numSteps) : number;
}

juce::String DVKVSTPluginInstance::VSTParameter::getCurrentValueAsText() const {
    if (valueType != nullptr || !valueStrings.isEmpty())
        return getText(getValue(), 1024);
    return effectText(owner, effGetParamDisplay, effectIndex);
}

// ---- VST2BypassParameter ----------------------------------------------------------------------------

void DVKVSTPluginInstance::VST2BypassParameter::setValue(float newValue) {
    // Any value that is not (approximately) 0 switches the bypass on.
    const bool on = !approximatelyEqualFloats(newValue, 0.0f);
    isOn.store(on);
    if (owner.effectSupportsBypass)
        owner.setBypassWithoutWaiting(on);
}

juce::String DVKVSTPluginInstance::VST2BypassParameter::getText(float value, int) const {
    return approximatelyEqualFloats(value, 0.0f) ? "Off" : "On";
}

float DVKVSTPluginInstance::VST2BypassParameter::getValueForText(const juce::String& text) const {
    const auto lower = text.toLowerCase();
    if (onWords.contains(lower))
        return 1.0f;
    if (offWords.contains(lower))
        return 0.0f;
    return text.getIntValue() != 0 ? 1.0f : 0.0f;
}

} // namespace zorv::juce_host
