#pragma once
// VSTXMLInfo: the parameter-structure description ("VSTParametersStructure") that a VST 2.4
// bundle may carry in a ".vstxml" file: a tree of parameters and groups, value types (named
// value ranges), templates of parameters, and a built-in switch value type ("Off" for
// [0, 0.5[, "On" for [0.5, 1]).
//
// Only bundles loaded from disk carry one (ModuleHandle), so the adapter's structure is absent
// for this product's in-process engine; the adapter and its host parameters use it when a
// module has one.
//
// Kept in namespace zorv::juce_host rather than `juce` (see ModuleHandle.h).
// Threading: built on the message thread with its adapter; read-only afterwards.

#include <juce_core/juce_core.h>

#include <memory>

namespace zorv::juce_host {

class VSTXMLInfo {
public:
    struct Group;

    struct Base {
        virtual ~Base() = default;
        Group* parent = nullptr;
    };

    struct Param final : Base {
        int paramID = 0;
        juce::String expr;  // id expression, for template members
        juce::String name, label;
        juce::StringArray shortNames;
        juce::String type;
        int numberOfStates = 0;
        float defaultValue = 0.0f;
    };

    struct Group final : Base {
        juce::String name;
        juce::OwnedArray<Base> paramTree;
    };

    struct Range {
        float low = 0.0f, high = 1.0f;
        bool inclusiveLow = true, inclusiveHigh = false;
        bool contains(float value) const noexcept {
            return (inclusiveLow ? value >= low : value > low) && (inclusiveHigh ? value <= high : value < high);
        }
        // "[a,b[" style text: a leading "[" (or "]") and a trailing "]" (or "[") tell which
        // bounds belong to the range; low before the first ",", high after the last ",".
        static Range fromText(const juce::String& text);
    };

    struct Entry {
        juce::String name;
        Range range;
    };

    struct ValueType {
        juce::String name, label;
        juce::OwnedArray<Entry> entries;
    };

    struct Template {
        juce::String name;
        juce::OwnedArray<Param> params;
    };

    // From an element that is "VSTParametersStructure" or has a child of that name; else none.
    static std::unique_ptr<VSTXMLInfo> createFor(const juce::XmlElement& xml);

    // The first parameter entry with the id (groups searched depth-first); none when absent.
    const Param* getParamForID(int paramID) const;
    // The value type of that name (the built-in one for "switch"); none when absent.
    const ValueType* getValueType(const juce::String& name) const;

    // The value of a template member's id expression with the group's "values"
    // ("name=int;name=int"): names replaced by their values, the terms summed with their signs.
    static int evaluateExpression(const juce::String& expression, const juce::String& values);

    juce::OwnedArray<Base> paramTree;
    juce::OwnedArray<ValueType> valueTypes;
    juce::OwnedArray<Template> templates;
    ValueType switchValueType;

private:
    explicit VSTXMLInfo(const juce::XmlElement& root);
    void parseParam(const juce::XmlElement& item, Group* group, Template* temp);
    void parseValueType(const juce::XmlElement& item);
    void parseTemplate(const juce::XmlElement& item);
    void parseGroup(const juce::XmlElement& item, Group* parentGroup);
    static const Param* findParam(const juce::OwnedArray<Base>& tree, int paramID);
};

} // namespace zorv::juce_host
