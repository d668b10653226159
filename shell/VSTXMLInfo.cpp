/*
 * Turns a parsed XML element into the parameter tree, value types and templates that the lookups
 * read. The constructor visits the direct children of the structure element once, in document
 * order, so a template has to come before the groups that use it. Template parameters keep an id
 * expression instead of an id, and a group naming the template receives its own copies with ids
 * computed from its values. The lookups hand out pointers into these arrays, which the VSTXMLInfo
 * object owns, so they are valid only as long as it lives.
 */
#include "shell/VSTXMLInfo.h"

namespace zorv::juce_host {

namespace {

// A null group stands for the top level, so the parsers can add to either place through one path.
juce::OwnedArray<VSTXMLInfo::Base>& treeOf(VSTXMLInfo& info, VSTXMLInfo::Group* group) {
    return group != nullptr ? group->paramTree : info.paramTree;
}

} // namespace

// For example, "[0,0.5[" gives low 0 and high 0.5 with only the low bound included. Text that does
// not start with "]" includes its low bound, even when it has no bracket at all, while the high
// bound needs a closing "]".
VSTXMLInfo::Range VSTXMLInfo::Range::fromText(const juce::String& source) {
    Range range;
    const juce::String text = source.trim();
    range.inclusiveLow = !text.startsWithChar(']');
    range.inclusiveHigh = text.endsWithChar(']');
    const juce::String inner = text.trimCharactersAtStart("[]").trimCharactersAtEnd("[]");
    const int firstComma = inner.indexOfChar(',');
    const int lastComma = inner.lastIndexOfChar(',');
    // A single number such as "0.5" becomes a range holding just that value; both bounds must be
    // inclusive, or contains() could not match it.
    if (firstComma < 0) {
        range.low = range.high = inner.trim().getFloatValue();
        range.inclusiveLow = range.inclusiveHigh = true;
    } else {
        range.low = inner.substring(0, firstComma).trim().getFloatValue();
        range.high = inner.substring(lastComma + 1).trim().getFloatValue();
    }
    return range;
}

// The private constructor rules out std::make_unique here. Only the element itself and its direct
// children are considered, not deeper descendants.
std::unique_ptr<VSTXMLInfo> VSTXMLInfo::createFor(const juce::XmlElement& xml) {
    if (xml.hasTagName("VSTParametersStructure"))
        return std::unique_ptr<VSTXMLInfo>(new VSTXMLInfo(xml));
    if (const auto* child = xml.getChildByName("VSTParametersStructure"))
        return std::unique_ptr<VSTXMLInfo>(new VSTXMLInfo(*child));
    return nullptr;
}

// The built-in switch type is filled before the XML is read and kept outside valueTypes. Its two
// ranges meet at 0.5 without overlapping: 0.5 itself is "On".
VSTXMLInfo::VSTXMLInfo(const juce::XmlElement& root) {
    switchValueType.name = "switch";
    auto* off = switchValueType.entries.add(new Entry());
    off->name = TRANS("Off");
    off->range = Range{0.0f, 0.5f, true, false};
    auto* on = switchValueType.entries.add(new Entry());
    on->name = TRANS("On");
    on->range = Range{0.5f, 1.0f, true, true};

    for (const auto* item : root.getChildIterator()) {
        if (item->hasTagName("Param"))
            parseParam(*item, nullptr, nullptr);
        else if (item->hasTagName("ValueType"))
            parseValueType(*item);
        else if (item->hasTagName("Template"))
            parseTemplate(*item);
        else if (item->hasTagName("Group"))
            parseGroup(*item, nullptr);
    }
}

// With a template, the id attribute is kept as text, since its value depends on the group that
// later uses it; otherwise it is read as an integer. The finished parameter is released into the
// array that takes ownership of it, and its parent stays null at top level and inside a template.
void VSTXMLInfo::parseParam(const juce::XmlElement& item, Group* group, Template* temp) {
    auto param = std::make_unique<Param>();
    if (temp != nullptr)
        param->expr = item.getStringAttribute("id");
    else
        param->paramID = item.getIntAttribute("id");
    param->name = item.getStringAttribute("name");
    param->label = item.getStringAttribute("label");
    param->type = item.getStringAttribute("type");
    param->numberOfStates = item.getIntAttribute("numberOfStates");
    param->defaultValue = static_cast<float>(item.getDoubleAttribute("defaultValue"));
    // A list such as "Cut, Cutoff," ends up as "Cut" and "Cutoff": trimming comes first so that
    // blank pieces are then removed as empty.
    param->shortNames.addTokens(item.getStringAttribute("shortName"), ",", {});
    param->shortNames.trim();
    param->shortNames.removeEmptyStrings();
    param->parent = group;
    if (temp != nullptr)
        temp->params.add(param.release());
    else
        treeOf(*this, group).add(param.release());
}

void VSTXMLInfo::parseValueType(const juce::XmlElement& item) {
    auto* type = valueTypes.add(new ValueType());
    type->name = item.getStringAttribute("name");
    type->label = item.getStringAttribute("label");
    const int m = item.getNumChildElements();
    int k = 0;
    for (const auto* child : item.getChildIterator()) {
        if (child->hasTagName("Entry")) {
            auto* entry = type->entries.add(new Entry());
            entry->name = child->getStringAttribute("name");
            if (child->hasAttribute("value")) {
                entry->range = Range::fromText(child->getStringAttribute("value"));
            } else {
                // Without its own range, an entry gets an equal slice of 0 to 1 by position. With
                // four entries and no other children, the second (k = 1) covers 0.25 up to but not
                // including 0.5, and the last includes 1.
                entry->range.low = static_cast<float>(k) / static_cast<float>(m);
                entry->range.high = static_cast<float>(k + 1) / static_cast<float>(m);
                entry->range.inclusiveLow = true;
                entry->range.inclusiveHigh = k == m - 1;
            }
            // Entries with an explicit range advance the position too, so the slices of later
            // entries do not shift.
            ++k;
        }
    }
}

void VSTXMLInfo::parseTemplate(const juce::XmlElement& item) {
    auto* temp = templates.add(new Template());
    temp->name = item.getStringAttribute("name");
    for (const auto* child : item.getChildIterator())
        if (child->hasTagName("Param"))
            parseParam(*child, nullptr, temp);
}

// The group is attached to its parent's tree before its content is read, so that tree already owns
// it during the recursion.
void VSTXMLInfo::parseGroup(const juce::XmlElement& item, Group* parentGroup) {
    auto* group = new Group();
    group->name = item.getStringAttribute("name");
    group->parent = parentGroup;
    treeOf(*this, parentGroup).add(group);

    if (item.hasAttribute("template")) {
        const juce::String templateName = item.getStringAttribute("template");
        const juce::String values = item.getStringAttribute("values");
        // Every template with a matching name contributes its parameters; if none was parsed so
        // far, the group stays empty. The copies are separate objects, so several groups can use
        // one template with different values.
        for (const auto* temp : templates) {
            if (temp->name != templateName)
                continue;
            for (const auto* source : temp->params) {
                auto* copy = new Param(*source);
                copy->parent = group;
                copy->paramID = evaluateExpression(source->expr, values);
                group->paramTree.add(copy);
            }
        }
        // A group that names a template takes nothing from its own child elements.
        return;
    }
    for (const auto* child : item.getChildIterator()) {
        if (child->hasTagName("Param"))
            parseParam(*child, group, nullptr);
        else if (child->hasTagName("Group"))
            parseGroup(*child, group);
    }
}

// For example, "offset+3" with "offset=16" becomes "16+3" and gives 19. Assignments are applied in
// turn to the same text, so a later one also sees what an earlier one inserted.
int VSTXMLInfo::evaluateExpression(const juce::String& expression, const juce::String& values) {
    juce::String text = expression;
    juce::StringArray assignments;
    assignments.addTokens(values, ";", {});
    for (const auto& assignment : assignments) {
        const juce::String name = assignment.upToFirstOccurrenceOf("=", false, false).trim();
        const juce::String value = assignment.fromFirstOccurrenceOf("=", false, false).trim();
        if (name.isEmpty())
            continue;
        // Replace whole-word occurrences only.
        juce::String out;
        int start = 0;
        for (;;) {
            const int at = text.indexOf(start, name);
            if (at < 0)
                break;
            const int end = at + name.length();
            // A match counts as a whole word only when no letter or digit touches it: in "pan+n"
            // the name "n" is replaced at the end but not inside "pan".
            const bool wordStart = at == 0 || !juce::CharacterFunctions::isLetterOrDigit(text[at - 1]);
            const bool wordEnd = end >= text.length() || !juce::CharacterFunctions::isLetterOrDigit(text[end]);
            out += text.substring(start, at);
            out += (wordStart && wordEnd) ? value : name;
            start = end;
        }
        text = out + text.substring(start);
    }
    // Spaces around the signs make them separate tokens. Characters other than digits and signs
    // are dropped, so a leftover name made only of letters adds nothing.
    text = text.retainCharacters("01234567890-+").replace("+", " + ").replace("-", " - ");
    juce::StringArray tokens;
    tokens.addTokens(text, " ", {});
    tokens.removeEmptyStrings();
    int sum = 0;
    int sign = 1;
    for (const auto& token : tokens) {
        if (token == "+")
            sign = 1;
        else if (token == "-")
            sign = -sign;
        else {
            sum += sign * token.getIntValue();
            sign = 1;
        }
    }
    return sum;
}

// Items are visited in document order and a group is searched completely before its next sibling,
// so of duplicate ids the earliest wins. Base holds no kind tag, hence the casts.
const VSTXMLInfo::Param* VSTXMLInfo::findParam(const juce::OwnedArray<Base>& tree, int paramID) {
    for (const auto* item : tree) {
        if (const auto* param = dynamic_cast<const Param*>(item)) {
            if (param->paramID == paramID)
                return param;
        } else if (const auto* group = dynamic_cast<const Group*>(item)) {
            if (const auto* found = findParam(group->paramTree, paramID))
                return found;
        }
    }
    return nullptr;
}

const VSTXMLInfo::Param* VSTXMLInfo::getParamForID(int paramID) const {
    return findParam(paramTree, paramID);
}

// "switch" is tested first, so a type of that name in the XML is never returned.
const VSTXMLInfo::ValueType* VSTXMLInfo::getValueType(const juce::String& name) const {
    if (name == "switch")
        return &switchValueType;
    for (const auto* type : valueTypes)
        if (type->name == name)
            return type;
    return nullptr;
}

} // namespace zorv::juce_host
