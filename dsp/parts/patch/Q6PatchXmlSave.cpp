// Q6Patch: writing the patch document and the single-part document.

#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchParameters.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "dsp/parts/xml/XmlDocument.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Vantor::Q6Z {

namespace {

// Appends children to one element in order without walking its list each time.
class XmlChildWriter {
public:
    // Meant for a parent without children: the writer knows only the nodes it added itself.
    explicit XmlChildWriter(XmlNode* parent_) noexcept : parent(parent_) {}
    // Write attributes before elements. PartDocumentHead::read stops looking for Type and Name at
    // the first node that is not an attribute.
    void attribute(const char* name, const char* value) { add(1, name, value); }
    XmlNode* element(const char* name, const char* value) { return add(0, name, value); }
    // A value's element: named by its row id when that is an element name, else a
    // PatchXmlText::kValueElement that carries the id as an attribute.
    void valueElement(const char* id, const char* value) {
        // An id such as "Cutoff" becomes the element's own name; "2nd" or "Env 1" would not be a
        // legal one and goes into the id attribute.
        if (PatchXmlText::isElementName(id)) {
            element(id, value);
        } else if (XmlNode* holder = element(PatchXmlText::kValueElement, value)) {
            XmlNode::addNode(holder, 3, PatchXmlText::kValueIdAttribute, id);
        }
    }

private:
    // Flag 2 places the node under the given one, without it the node follows as a sibling. An
    // attribute and then an element on a new writer thus use flags 3 and 0. If a node can't be
    // added, last stays put and the next one follows the same predecessor.
    XmlNode* add(int attributeFlag, const char* name, const char* value) {
        XmlNode* node = last == nullptr ? XmlNode::addNode(parent, 2 | attributeFlag, name, value)
                                        : XmlNode::addNode(last, attributeFlag, name, value);
        if (node != nullptr)
            last = node;
        return node;
    }
    XmlNode* parent;
    XmlNode* last = nullptr;
};

// The text of a typed value: the option text, the index of a stepped type without options, or
// the trimmed number of a continuous type.
void formatTypedValue(char* text, std::size_t size, const xrParameterType& type, float value) {
    if (type.getCount() > 0) {
        int options = 0;
        if (type.getOptions(options) != nullptr && options > 0)
            PatchXmlText::formatOptionText(text, size, type, value);
        else
            std::snprintf(text, size, "%d", type.normalisedToIndex(value));
        return;
    }
    PatchXmlText::formatNumber(text, size, value);
}

// The bound matters because rows holds two more entries past count, which getState reads as Mute
// and Solo and which are no module values.
bool hasRelativeRow(const Q6PartSlot& slot, int64_t i) noexcept {
    return slot.rows != nullptr && i < slot.count && slot.rows[i].relativeAssignments != nullptr;
}

// One element a value of the slot's module: typed values that differ from their default (or
// every one with `writeAll`, those past the visible entries, and those Relative assignments
// move, as their base value); untyped values as the data their property answers.
void writeParameterElements(XmlChildWriter& out, const Q6PartSlot& slot, bool writeAll) {
    xrDSP* module = slot.module;
    const int64_t values = module->getCount(1);
    const int64_t entries = module->getCount(0);
    for (int64_t i = 0; i < values; ++i) {
        const xrParameterEntry* row = module->getParameterInfo(i);
        if (row == nullptr || row->id == nullptr)
            continue;
        const bool relative = hasRelativeRow(slot, i);
        if (row->type != nullptr) {
            // For a value under Relative assignments the module holds the moved result, so the
            // base is taken from the slot's row. Saving the moved result would apply the offset
            // again on loading.
            const float value = relative ? slot.rows[i].value : module->getParameter(i);
            // With 10 visible entries, value 4 at its default is left out while value 12 is
            // written even at its default. Leaving one out works because applyPartBody loads the
            // defaults first.
            if (!writeAll && i < entries && !relative && value == row->defaultValue)
                continue;
            char text[256];
            formatTypedValue(text, sizeof text, *row->type, value);
            out.valueElement(row->id, text);
            continue;
        }
        int64_t size = 0;
        const void* data = module->getProperty(static_cast<uint64_t>(i), size);
        // binaryToHex takes an int length, hence the upper bound.
        if (data != nullptr && size > 0 && size <= INT_MAX) {
            if (row->group == Q6PatchParameters::kText) {
                const auto* chars = static_cast<const char*>(data);
                // The data may lack a terminator or carry bytes after it: 8 bytes holding "abc", a
                // zero and a rest give "abc", and 8 bytes without a zero give all 8.
                const std::string text(chars, strnlen(chars, static_cast<std::size_t>(size)));
                out.valueElement(row->id, text.c_str());
            } else {
                // The hex text is a new[] array, which this pointer frees at the end of the block.
                std::unique_ptr<char[]> hex(
                    XmlNode::binaryToHex(static_cast<const unsigned char*>(data), static_cast<int>(size)));
                out.valueElement(row->id, hex.get());
            }
        } else if (writeAll) {
            // With writeAll a value without usable data still gets an element, one without text,
            // so the document names each row that has an id.
            out.valueElement(row->id, nullptr);
        }
    }
}

// The texts of the properties the module names for documents (PatchXmlText::kPropertyElement),
// before its values: a value whose options come from content (a sample list filled from a
// content folder) is then read once its content is there.
void writePropertyElements(XmlChildWriter& out, xrDSP& module) {
    int64_t size = 0;
    const void* list = module.getProperty(static_cast<uint64_t>(PatchXmlText::kDocumentPropertiesId), size);
    if (list == nullptr || size < static_cast<int64_t>(sizeof(int32_t)))
        return;
    // The division drops an incomplete last id, so 10 bytes give 2 ids. The list is copied before
    // the loop asks the module for further properties, and memcpy puts no alignment demand on the
    // module's pointer.
    std::vector<int32_t> ids(static_cast<std::size_t>(size) / sizeof(int32_t));
    std::memcpy(ids.data(), list, ids.size() * sizeof(int32_t));
    for (const int32_t id : ids) {
        int64_t length = 0;
        const auto* text = static_cast<const char*>(module.getProperty(static_cast<uint64_t>(id), length));
        if (text == nullptr || length <= 0 || length > INT_MAX)
            continue;
        // Ends at the first zero within the given length; a property whose text is empty gets no
        // element.
        const std::string value(text, strnlen(text, static_cast<std::size_t>(length)));
        if (value.empty())
            continue;
        if (XmlNode* element = out.element(PatchXmlText::kPropertyElement, value.c_str()))
            XmlNode::addNode(element, 3, PatchXmlText::kValueIdAttribute,
                             PatchXmlText::formatPropertyId(static_cast<uint32_t>(id)).c_str());
    }
}

// Writes only what departs from the usual: a minimum of 0, a maximum of 1 and the active state are
// left out. A range from 0.25 to 1 therefore writes Min="0.25" and no Max.
void writeAssignmentElement(XmlChildWriter& out, int group, int source, const Q6Assignment& a) {
    XmlNode* element = out.element("Q6Assign", nullptr);
    XmlChildWriter attributes(element);
    char text[64];
    PatchXmlText::formatSource(text, sizeof text, group, source);
    attributes.attribute("Source", text);
    // Sources of group 3, the DrumPad group in formatSource, are written without a Dest.
    if (group != 3) {
        const int32_t d = a.getDestinationIndex();
        // Mute and Solo are slot rows and not module parameters, so they are caught before the
        // index goes to getParameterInfo.
        if (d == Q6Assignment::kMuteRow) {
            attributes.attribute("Dest", "Mute");
        } else if (d == Q6Assignment::kSoloRow) {
            attributes.attribute("Dest", "Solo");
        } else if (const Q6PartSlot* slot = a.getDestination(); slot != nullptr && slot->module != nullptr) {
            // The destination is stored by row id and not by number; a row without an id gives no
            // Dest.
            const xrParameterEntry* row = slot->module->getParameterInfo(d);
            if (row != nullptr && row->id != nullptr)
                attributes.attribute("Dest", row->id);
        }
    }
    if (a.getMinimum() != 0.0f) {
        PatchXmlText::formatNumber(text, sizeof text, a.getMinimum());
        attributes.attribute("Min", text);
    }
    if (a.getMaximum() != 1.0f) {
        PatchXmlText::formatNumber(text, sizeof text, a.getMaximum());
        attributes.attribute("Max", text);
    }
    if (!a.isActive())
        attributes.attribute("Active", "0");
    if (const char* mode = assignmentModeName(a.getMode()); mode != nullptr)
        attributes.attribute("Mode", mode);
    // The comparison relies on the order of the mode enum: Current and all modes numbered after it
    // store a source value, and below it only Relative does.
    if (a.getMode() == Q6Assignment::Relative || a.getMode() >= Q6Assignment::Current) {
        PatchXmlText::formatNumber(text, sizeof text, a.getSourceValue());
        attributes.attribute("SourceValue", text);
    }
}

// Every assignment aimed at `slot`: group by group, source by source, in chain order.
void writeSlotAssignments(XmlChildWriter& out, Q6Patch& patch, const Q6PartSlot* slot) {
    for (int group = 0; group < Q6Patch::kAssignmentGroups; ++group) {
        int sources = 0;
        Q6Assignment** heads = patch.getAssignmentLists(group, sources);
        for (int s = 0; s < sources; ++s)
            for (const Q6Assignment* a = heads[s]; a != nullptr; a = a->next)
                if (a->getDestination() == slot)
                    writeAssignmentElement(out, group, s, *a);
    }
}

// A stored name becomes a Q6Assign with just Source and Name, no Dest. The first name of group 1
// is written with Source "Edit1". Sources without a name get no record.
void writeNameRecords(XmlChildWriter& out, const Q6Patch& patch) {
    const int counts[3] = {Q6Patch::kCcHeads, 6, 32};
    for (int group = 0; group < 3; ++group)
        for (int i = 0; i < counts[group]; ++i)
            if (const char* name = patch.getStoredName(group, i)) {
                char source[32];
                PatchXmlText::formatSource(source, sizeof source, group, i);
                XmlChildWriter record(out.element("Q6Assign", nullptr));
                record.attribute("Source", source);
                record.attribute("Name", name);
            }
}

} // namespace

// The returned text belongs to the patch: stateText holds it until the next call replaces it, so
// the caller must not free it. When writing fails the result is null and size is 0.
const char* Q6Patch::getState(int64_t& size) {
    size = 0;
    auto root = std::make_unique<XmlNode>("Q6Patch", nullptr, 0);
    XmlChildWriter top(root.get());
    top.attribute("Version", "1.0");
    // The first entry without a slot or module ends the parts; entries after it are not written.
    for (int j = 0; newestParts != nullptr && j < newestParts->size(); ++j) {
        const Q6PartListEntry& entry = (*newestParts)[j];
        const Q6PartSlot* slot = entry.slot;
        if (slot == nullptr || slot->module == nullptr)
            break;
        XmlChildWriter part(top.element("Q6Part", nullptr));
        part.attribute("Type", slot->typeName != nullptr ? slot->typeName : "");
        if (slot->name != nullptr && slot->name[0] != '\0')
            part.attribute("Name", slot->name);
        // Mute sits at rows[count] and Solo at rows[count + 1], right behind the module's values;
        // 0.5 and above counts as on.
        if (slot->rows != nullptr && slot->rows[slot->count].value >= 0.5f)
            part.attribute("Mute", "On");
        if (slot->rows != nullptr && slot->rows[slot->count + 1].value >= 0.5f)
            part.attribute("Solo", "On");
        if (entry.childCount != 0) {
            char count[16];
            std::snprintf(count, sizeof count, "%d", entry.childCount);
            part.attribute("Children", count);
        }
        writePropertyElements(part, *slot->module);
        writeParameterElements(part, *slot, false);
        writeSlotAssignments(part, *this, slot);
    }
    // The patch's own values and assignments go directly under the root, after the parts, through
    // the same writers with ownSlot in place of a part.
    writeParameterElements(top, ownSlot, false);
    writeSlotAssignments(top, *this, &ownSlot);
    writeNameRecords(top, *this);
    int written = 0;
    stateText.reset(writeXml(root.get(), &written, nullptr, "UTF-8", false));
    size = stateText != nullptr ? written : 0;
    return stateText.get();
}

// Unlike getState, the caller owns the returned array and frees it with delete[]. Mute, Solo and
// the child count are left out, as they describe the part's place in a patch, and Name is written
// even when empty.
char* Q6Patch::getPartState(int index, int64_t& size, bool writeAll) {
    size = 0;
    const Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr || slot->module == nullptr)
        return nullptr;
    auto root = std::make_unique<XmlNode>("Q6Part", nullptr, 0);
    XmlChildWriter part(root.get());
    part.attribute("Version", "1.0");
    part.attribute("Type", slot->typeName != nullptr ? slot->typeName : "");
    part.attribute("Name", slot->name != nullptr ? slot->name : "");
    writePropertyElements(part, *slot->module);
    writeParameterElements(part, *slot, writeAll);
    writeSlotAssignments(part, *this, slot);
    // writeXml reports its length as an int; size stays 0 when it returns no text.
    int written = 0;
    char* text = writeXml(root.get(), &written, nullptr, "UTF-8", false);
    size = text != nullptr ? written : 0;
    return text;
}

} // namespace Vantor::Q6Z
