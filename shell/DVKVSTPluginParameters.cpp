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

// Asks the effect for a parameter text of the current value with the 'dvk6' request, in a buffer of
// this host's size (the standard requests are held to 8 bytes by the VST 2.4 convention). False
// when the effect does not answer the request.
bool askEffectText(const DVKVSTPluginInstance& owner, VstInt32 opcode, int index, juce::String& text) {
    char buffer[kTextBufferSize] = {};
    DvkParameterTextRequest request{};
    request.opcode = opcode;
    request.index = index;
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
    if (askEffectText(owner, opcode, index, text))
        return text;
    return standardEffectText(owner, opcode, index);
}

} // namespace

// ---- Building the list ------------------------------------------------------------------------------

void DVKVSTPluginInstance::refreshParameterList() {
    auto group = std::make_unique<juce::AudioProcessorParameterGroup>();
    const int numParams = effect != nullptr ? effect->numParams : 0;
    for (int i = 0; i < numParams; ++i) {
        juce::String name, label;
        juce::StringArray shortNames, valueStrings;
        float defaultValue = 0.0f;
        bool isSwitch = false;
        const VSTXMLInfo::ValueType* valueType = nullptr;
        int numSteps = VSTParameter::kDefaultNumSteps;
        const bool automatable = dispatch(effCanBeAutomated, i) != 0;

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
        group->addChild(std::make_unique<VSTParameter>(*this, i, name, shortNames, defaultValue, label, automatable,
                                                       discrete, numSteps, isSwitch, valueStrings, valueType, isMeta));
    }
    setHostedParameterTree(std::move(*group));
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
                                                 const VSTXMLInfo::ValueType* valueTypeToUse, bool isMetaToUse)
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
      valueStrings(valueStringsToUse),
      valueType(valueTypeToUse) {}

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
    return number;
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
