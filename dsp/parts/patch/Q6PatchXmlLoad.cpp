// Q6Patch: reading the patch document (setState) and the parameter and assignment elements
// that the patch document and the part document share.

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/patch/ModuleFactory.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "dsp/parts/xml/XmlDocument.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

namespace Vantor::Q6Z {

namespace {

constexpr int kParametersOnlyReset = 82; // values 0..81
constexpr int kKeptValues[8] = {0, 1, 3, 4, 5, 20, 21, 76};
constexpr int kKeyswitchStartRow = 78;
// The owner answers this property with two int32 MIDI notes: the keyswitch start notes a factory
// patch document ("FactoryPatch" 1 or 2) chooses between. An owner without the answer leaves
// the value as it is.
constexpr int32_t kOwnerKeyswitchNotes = fourCharCode("Q6ks");
constexpr int32_t kPartEntryProperty = fourCharCode("Q6pc");
constexpr int32_t kPlaySettingsProperty = fourCharCode("Q6ps");

const char* textOrEmpty(const char* text) noexcept {
    return text != nullptr ? text : "";
}

bool hasValue(const XmlNode* node) noexcept {
    return node->getValue() != nullptr;
}

// The number after a name prefix ("CCName12" gives 12), read as "%d" reads it.
bool numberAfter(const char* text, std::size_t prefix, int& number) noexcept {
    const char* rest = text + prefix;
    char* end = nullptr;
    const long read = std::strtol(rest, &end, 10);
    if (end == rest || read < INT_MIN || read > INT_MAX)
        return false;
    number = static_cast<int>(read);
    return true;
}

// A value read from a document: normalised (values outside 0..1 and numbers that are not finite
// would be kept by some modules and written back differently), and a number as its text reads.
float documentValue(float value, float fallback, bool continuous) {
    if (!std::isfinite(value))
        value = fallback;
    value = std::clamp(value, 0.0f, 1.0f);
    return continuous ? PatchXmlText::asWritten(value) : value;
}

// An assignment bound read from a document: finite, as its text reads.
float documentBound(const XmlNode* node, float fallback) {
    const float value = node->getFloat(fallback);
    return std::isfinite(value) ? PatchXmlText::asWritten(value) : fallback;
}

// A stepped value without options: its index as a number; a switch (two steps) also reads
// On/Off, true/false and yes/no in any case. Anything else gives the row's default `fallback`,
// as an option text the row does not know does (a misspelt "Onn" must not switch a row that
// is on by default off).
float steppedValue(const xrParameterType& type, const XmlNode* node, float fallback) {
    constexpr int kNoNumber = INT_MIN;
    const int index = node->getInt(kNoNumber);
    if (index != kNoNumber)
        return type.indexToNormalised(index);
    const char* text = node->getValue();
    if (type.getCount() == 1 && text != nullptr) {
        for (const char* word : {"on", "true", "yes"})
            if (strcasecmp(text, word) == 0)
                return 1.0f;
        for (const char* word : {"off", "false", "no"})
            if (strcasecmp(text, word) == 0)
                return 0.0f;
    }
    return fallback;
}

// The row id a value element stands for: its name, or the id attribute of a value element
// (PatchXmlText::kValueElement) or a property element; null when such an element has none.
const char* valueNodeId(const XmlNode* node) noexcept {
    if (node->isAttributeNode() ||
        !(node->hasName(PatchXmlText::kValueElement) || node->hasName(PatchXmlText::kPropertyElement)))
        return node->getName();
    for (const XmlNode* attribute = node->getFirstChild(); attribute != nullptr && attribute->isAttributeNode();
         attribute = attribute->getNext())
        if (attribute->hasName(PatchXmlText::kValueIdAttribute))
            return attribute->getValue();
    return nullptr;
}

// The index of the value whose row id is `id`, searched from `hint` on and wrapping round; -1 when
// none has it. Every value the module counts is searched through its rows (getCount(1),
// getParameterInfo): a module that shows the rows of modules it embeds answers them there,
// beyond its own table, and the document writes them.
int findValueRow(const xrDSP& module, const char* id, int hint) noexcept {
    const int64_t count = module.getCount(1);
    if (id == nullptr || count <= 0)
        return -1;
    const int64_t start = hint >= 0 && hint < count ? hint : 0;
    for (int64_t n = 0; n < count; ++n) {
        const int64_t index = (start + n) % count;
        const xrParameterEntry* row = module.getParameterInfo(index);
        if (row != nullptr && row->id != nullptr && std::strcmp(row->id, id) == 0)
            return index <= INT32_MAX ? static_cast<int>(index) : -1;
    }
    return -1;
}

// The value a typed row's element text stands for under the row's present type.
float typedNodeValue(const xrParameterEntry& row, const XmlNode* node) {
    const xrParameterType& type = *row.type;
    const char* text = node->getValue();
    float value = 0.0f;
    const bool continuous = type.getCount() <= 0;
    int options = 0;
    if (continuous)
        value = node->getFloat(row.defaultValue);
    else if (type.getOptions(options) != nullptr && options > 0)
        value = text != nullptr ? PatchXmlText::readOptionText(type, text, row.defaultValue) : row.defaultValue;
    else
        value = steppedValue(type, node, row.defaultValue);
    return documentValue(value, row.defaultValue, continuous);
}

// How many times a part's values are read again after the first reading at most.
constexpr int kSettlePasses = 3;

// A property element: its text given to the module's property. Modules answer a content folder
// as not handled (so that owners pass it on), so the answer is not taken as a refusal; a property
// the module does not name for documents is refused.
bool readPropertyNode(xrDSP& module, const XmlNode* node) {
    const char* idText = valueNodeId(node);
    uint64_t id = 0;
    if (!PatchXmlText::readPropertyId(idText, id))
        return false;
    int64_t size = 0;
    const void* list = module.getProperty(static_cast<uint64_t>(PatchXmlText::kDocumentPropertiesId), size);
    bool named = false;
    for (int64_t k = 0; list != nullptr && k + 1 <= size / static_cast<int64_t>(sizeof(int32_t)); ++k) {
        int32_t listed = 0;
        std::memcpy(&listed, static_cast<const char*>(list) + k * static_cast<int64_t>(sizeof(int32_t)), sizeof listed);
        named = named || static_cast<uint64_t>(static_cast<uint32_t>(listed)) == id;
    }
    if (!named)
        return false;
    const std::string text = PatchXmlText::asWrittenText(node->getValue(), false);
    if (text.empty())
        return false;
    module.setProperty(id, text.c_str(), static_cast<int64_t>(text.size()) + 1);
    debugPrintf(4, "  %s %s = %s", PatchXmlText::kPropertyElement, idText, text.c_str());
    return true;
}

} // namespace

void Q6Patch::setSlotValue(Q6PartSlot* slot, int32_t index, float value) noexcept {
    // The patch's own rows are kept by its setParameter (which adds the Relative offsets).
    if (slot == &ownSlot)
        setParameter(index, value);
    else
        setPartParameter(slot, index, value);
}

void Q6Patch::settleParameterNodes(Q6PartSlot* slot, const XmlNode* firstNode) {
    // Reading a value can depend on values read after it: a rate is read as a note length only
    // once its sync switch is on, and a mode may set other values (prepare sets them again). The
    // typed values whose module value differs from what the document says are read again, until
    // the module holds the document's values (or a few passes have not got there).
    if (slot == nullptr || slot->module == nullptr)
        return;
    xrDSP* module = slot->module;
    for (int pass = 0; pass < kSettlePasses; ++pass) {
        bool changed = false;
        int hint = -1;
        for (const XmlNode* node = firstNode; node != nullptr; node = node->getNext()) {
            if (node->isAttributeNode() || node->hasName("Q6Assign") || node->hasName(PatchXmlText::kPropertyElement))
                continue;
            const char* id = valueNodeId(node);
            const int i = findValueRow(*module, id, hint + 1);
            if (i < 0)
                continue;
            hint = i;
            const xrParameterEntry* row = module->getParameterInfo(i);
            if (row == nullptr || row->type == nullptr)
                continue;
            const float value = typedNodeValue(*row, node);
            const float held = i < slot->count && slot->rows != nullptr ? slot->rows[i].value : module->getParameter(i);
            if (held == value && module->getParameter(i) == value)
                continue;
            int again = i - 1;
            readParameterNode(slot, node, again);
            changed = true;
        }
        if (!changed)
            return;
    }
}

bool Q6Patch::readParameterNode(Q6PartSlot* slot, const XmlNode* node, int& hint) {
    if (slot == nullptr || slot->module == nullptr || node->getName() == nullptr)
        return false;
    xrDSP* module = slot->module;
    if (!node->isAttributeNode() && node->hasName(PatchXmlText::kPropertyElement))
        return readPropertyNode(*module, node);
    const char* id = valueNodeId(node);
    if (id == nullptr)
        return false;
    const int i = findValueRow(*module, id, hint + 1);
    if (i < 0)
        return false;
    hint = i;
    const xrParameterEntry* row = module->getParameterInfo(i);
    if (row == nullptr)
        return false;
    const char* text = node->getValue();
    if (row->type != nullptr) {
        const float value = typedNodeValue(*row, node);
        if (i < module->getCount(0) && slot->rows != nullptr && i < slot->count)
            slot->rows[i].value = value;
        setSlotValue(slot, i, value);
        debugPrintf(4, "  %s = %s (%.4f)", id, textOrEmpty(text), static_cast<double>(value));
        return true;
    }
    bool accepted = false;
    if (row->group == Q6PatchParameters::kText) {
        const std::string written = PatchXmlText::asWrittenText(text, false);
        const int64_t length = written.empty() ? 0 : static_cast<int64_t>(written.size()) + 1;
        accepted = module->setProperty(static_cast<uint64_t>(i), written.c_str(), length);
    } else {
        unsigned size = 0;
        std::unique_ptr<char[]> data(node->getBinary(&size));
        accepted = module->setProperty(static_cast<uint64_t>(i), data.get(), size);
    }
    if (!accepted)
        return false;
    debugPrintf(4, "  %s = %s", id, textOrEmpty(text));
    return true;
}

void Q6Patch::readAssignment(const XmlNode* node, Q6PartSlot* slot, bool merge) {
    auto assignment = std::make_unique<Q6Assignment>();
    assignment->setDestination(slot);
    assignment->setDestinationIndex(-1);
    int group = -1;
    int source = -1;
    bool laneSource = false;
    const char* sourceText = nullptr;
    const char* destinationText = nullptr;
    const char* nameText = nullptr;
    for (const XmlNode* child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        const char* value = child->getValue();
        if (child->hasName("Source")) {
            sourceText = value;
            PatchXmlText::readSource(value, group, source);
            laneSource = laneSource || (group == 4 && source >= 0);
        } else if (child->hasName("Dest")) {
            destinationText = value;
            int32_t d = -1;
            if (value != nullptr && slot != &ownSlot && std::strcmp(value, "Mute") == 0)
                d = Q6Assignment::kMuteRow;
            else if (value != nullptr && slot != nullptr)
                d = findPartParameter(slot->module, value);
            assignment->setDestinationIndex(d);
        } else if (child->hasName("Name")) {
            nameText = value;
        } else if (child->hasName("Mode")) {
            if (value != nullptr) {
                switch (value[0]) {
                case 'C': assignment->setMode(Q6Assignment::Current); break;
                case 'D': assignment->setMode(Q6Assignment::DrumPad); break;
                case 'G': assignment->setMode(Q6Assignment::Glide); break;
                case 'H': assignment->setMode(Q6Assignment::Held); break;
                case 'P': assignment->setMode(Q6Assignment::Proportional); break;
                case 'R': assignment->setMode(Q6Assignment::Relative); break;
                case 'S': assignment->setMode(Q6Assignment::Switch); break;
                case 'T': assignment->setMode(value[1] == 'r' ? Q6Assignment::Trigger : Q6Assignment::Toggle); break;
                case 'V': assignment->setMode(Q6Assignment::Velocity); break;
                default: break;
                }
            }
        } else if (child->hasName("Min")) {
            assignment->setMinimum(documentBound(child, 0.0f));
        } else if (child->hasName("Max")) {
            assignment->setMaximum(documentBound(child, 1.0f));
        } else if (child->hasName("Active")) {
            assignment->setActive(child->getBool(0) != 0);
        } else if (child->hasName("SourceValue")) {
            if (!laneSource)
                assignment->setSourceValue(documentBound(child, 0.5f));
        }
    }
    const bool validSource = group >= 0 && source >= 0;
    if (validSource && group == 3) {
        assignment->setMode(Q6Assignment::DrumPad);
        assignment->setDestinationIndex(0);
    }
    const char* prefix = slot == &ownSlot ? "" : "  ";
    if (validSource && slot != nullptr && assignment->getDestinationIndex() != -1) {
        int sources = 0;
        Q6Assignment*& head = getAssignmentLists(group, sources)[source];
        if (merge && head != nullptr)
            assignment->setActive(false);
        // insertAssignment refuses (and deletes) a Relative assignment aimed at a value without a
        // row: its offset would be linked past the slot's rows.
        if (!insertAssignment(head, assignment.release())) {
            debugPrintf(0, "%s  Assign %s to %s%s", prefix, textOrEmpty(sourceText), textOrEmpty(destinationText),
                        " - failed!");
            return;
        }
        debugPrintf(4, "%s  Assign %s to %s%s", prefix, textOrEmpty(sourceText), textOrEmpty(destinationText), "");
        return;
    }
    if (validSource && group <= 2 && nameText != nullptr) {
        setName(group, source, PatchXmlText::asWrittenText(nameText, true).c_str());
        debugPrintf(4, "  %s name = %s", textOrEmpty(sourceText), nameText);
        return;
    }
    debugPrintf(0, "%s  Assign %s to %s%s", prefix, textOrEmpty(sourceText), textOrEmpty(destinationText),
                " - failed!");
}

// A slot of the factory's type with its rows, or null (nothing left behind) for an unknown type.
Q6PartSlot* Q6Patch::createSlotFromDocument(const char* typeName) {
    auto slot = std::make_unique<Q6PartSlot>();
    slot->init();
    slot->fade = 0.0f;
    slot->category = kQ6CategoryEffect;
    if (typeName != nullptr)
        ModuleFactory::create(*slot, typeName, this, stream);
    if (slot->module == nullptr) {
        slot->release();
        return nullptr;
    }
    slot->buildParameterRows();
    return slot.release();
}

void Q6Patch::readPartElement(const XmlNode* element, Q6PartArray& array, int& filled, bool withoutAssignments) {
    Q6PartListEntry& entry = array[filled];
    Q6PartSlot* slot = nullptr;
    const char* typeText = "";
    const char* nameText = "";
    int children = 0;
    const XmlNode* child = element->getFirstChild();
    // The leading attributes with values; a second "Type" is not read (it would make a second
    // module for the same slot).
    for (; child != nullptr && child->isAttributeNode() && hasValue(child); child = child->getNext()) {
        const char* value = child->getValue();
        if (child->hasName("Name")) {
            nameText = value;
        } else if (child->hasName("Type") && slot == nullptr) {
            typeText = value;
            slot = createSlotFromDocument(value);
            if (slot != nullptr) {
                slot->module->setProperty(static_cast<uint64_t>(kPartEntryProperty), &entry, sizeof(Q6PartListEntry));
                slot->module->setProperty(static_cast<uint64_t>(kPlaySettingsProperty), &settings,
                                          sizeof(Q6PatchSettings));
            }
        } else if (child->hasName("Mute") || child->hasName("Solo")) {
            if (slot != nullptr)
                setPartParameter(slot, child->hasName("Mute") ? Q6Assignment::kMuteRow : Q6Assignment::kSoloRow,
                                 child->getBool(0) != 0 ? 1.0f : 0.0f);
        } else if (child->hasName("Children")) {
            children = child->getInt(0);
        } else {
            debugPrintf(4, "  ignored attribute: %s = %s", child->getName(), value);
        }
    }
    if (slot == nullptr) {
        debugPrintf(0, "  failed to create %s \"%s\"", typeText, nameText);
        debugPrintf(0, " ");
        return;
    }
    if (const std::string name = PatchXmlText::asWrittenText(nameText, true); !name.empty()) {
        slot->name = new char[name.size() + 1];
        std::memcpy(slot->name, name.c_str(), name.size() + 1);
    }
    debugPrintf(4, "  created %s \"%s\"", typeText, nameText);
    entry.slot = slot;
    entry.childCount = children;
    ++filled;
    int hint = -1;
    const XmlNode* firstValue = child;
    for (; child != nullptr; child = child->getNext()) {
        if (!child->isAttributeNode() && child->hasName("Q6Assign")) {
            if (!withoutAssignments)
                readAssignment(child, slot, false);
        } else if (!readParameterNode(slot, child, hint)) {
            debugPrintf(4, "  ignored: %s = %s", child->getName(), textOrEmpty(child->getValue()));
        }
    }
    settleParameterNodes(slot, firstValue);
    debugPrintf(4, " ");
}

void Q6Patch::readSystemElement(const XmlNode* element) {
    for (const XmlNode* child = element->getFirstChild(); child != nullptr; child = child->getNext()) {
        if (child->hasName("Debug")) {
            const char* value = child->getValue();
            const int level = value == nullptr || value[0] == '\0' ? 0 : std::max(child->getInt(65535), 0);
            setDebugLevel(static_cast<unsigned>(level));
            debugPrintf(0, "  Enabled Q6 debug text output (level %d)", level);
        } else if (child->hasName("FactoryPatch") && hasValue(child)) {
            const int which = child->getInt(0);
            int64_t size = 0;
            const void* notes = parent != nullptr && (which == 1 || which == 2)
                                    ? parent->getProperty(static_cast<uint64_t>(kOwnerKeyswitchNotes), size)
                                    : nullptr;
            if (notes == nullptr || size < 8)
                continue;
            int32_t note = 0;
            std::memcpy(&note, static_cast<const char*>(notes) + 4 * (which - 1), sizeof note);
            if (const xrParameterEntry* row = getPatchParameterRow(kKeyswitchStartRow); row->type != nullptr)
                setParameter(kKeyswitchStartRow, row->type->indexToNormalised(note));
        }
    }
}

bool Q6Patch::setState(const void* data, int64_t size, bool parametersOnly, bool withoutAssignments) {
    debugPrintf(4, "patch setState:");
    if (data == nullptr)
        return false;
    if (!parametersOnly && (newestParts != nullptr || pendingParts.load(std::memory_order_acquire) != nullptr)) {
        debugPrintf(0, "Q6Patch::setState should not be called if parts already exist!");
        return false;
    }
    const int textSize = size > INT_MAX ? INT_MAX : static_cast<int>(std::max<int64_t>(size, 0));
    XmlParseError error;
    const std::unique_ptr<XmlNode> root(parseXmlChecked(static_cast<const char*>(data), textSize, error));
    if (root == nullptr) {
        debugPrintf(0, "patch document not loaded: line %d: %s", error.line, error.description);
        return false;
    }
    if (!root->hasName("Q6Patch"))
        return false;

    float kept[8] = {};
    std::unique_ptr<Q6PartArray> array;
    if (parametersOnly) {
        for (int k = 0; k < 8; ++k)
            kept[k] = getParameter(kKeptValues[k]);
        for (int i = 0; i < kParametersOnlyReset; ++i)
            if (std::find(std::begin(kKeptValues), std::end(kKeptValues), i) == std::end(kKeptValues))
                setParameter(i, patchParameterTable()[i].defaultValue);
    } else {
        partCount = 0;
        int elements = 0;
        for (const XmlNode* node = root->getFirstChild(); node != nullptr; node = node->getNext())
            elements += !node->isAttributeNode() && node->hasName("Q6Part") ? 1 : 0;
        // The array is filled before it is published: the audio thread never sees a part that
        // is still being read.
        array = std::make_unique<Q6PartArray>(std::min(elements, kMaxParts));
    }
    int partsLeftOut = 0;

    int filled = 0;
    int hint = -1;
    for (const XmlNode* node = root->getFirstChild(); node != nullptr; node = node->getNext()) {
        const char* name = node->getName();
        const bool element = !node->isAttributeNode();
        if (element && node->hasName("Q6Part")) {
            if (!parametersOnly && filled < kMaxParts)
                readPartElement(node, *array, filled, withoutAssignments);
            else if (!parametersOnly)
                ++partsLeftOut;
        } else if (element && node->hasName("Q6Assign")) {
            if (!withoutAssignments)
                readAssignment(node, &ownSlot, false);
        } else if (element && node->hasName("Q6System")) {
            readSystemElement(node);
        } else if (std::strncmp(name, "CCName", 6) == 0 || std::strncmp(name, "KnobName", 8) == 0 ||
                   std::strncmp(name, "KeyName", 7) == 0) {
            const int group = name[1] == 'C' ? 0 : (name[1] == 'n' ? 1 : 2);
            const std::size_t prefix = group == 0 ? 6 : (group == 1 ? 8 : 7);
            int number = 0;
            if (numberAfter(name, prefix, number) && hasValue(node)) {
                const int index = group == 0 ? number : number - 1;
                if (index >= 0 && index < PatchXmlText::groupSize(group))
                    setName(group, index, PatchXmlText::asWrittenText(node->getValue(), true).c_str());
            }
        } else if (!readParameterNode(&ownSlot, node, hint)) {
            debugPrintf(4, "  ignored: %s = %s", name, textOrEmpty(node->getValue()));
        }
    }

    if (parametersOnly) {
        for (int k = 0; k < 8; ++k)
            setParameter(kKeptValues[k], kept[k]);
        return true;
    }
    if (partsLeftOut > 0)
        debugPrintf(0, "A patch holds at most %d parts: the %d after them are left out", kMaxParts, partsLeftOut);
    array->clampChildCounts();
    partCount = filled;
    publish(array.release());
    if (sfEnabled && sfTable.data() == nullptr)
        buildSfTable();
    return true;
}

} // namespace Vantor::Q6Z
