// Q6Patch: the part operations that read a single-part document (set, apply, insert, replace).

#include "dsp/core/base/DebugPrint.h"
#include "dsp/parts/patch/Q6Assignment.h"
#include "dsp/parts/patch/Q6Patch.h"
#include "dsp/parts/patch/Q6PatchXmlText.h"
#include "dsp/parts/xml/XmlDocument.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

namespace Vantor::Q6Z {

namespace {

// insertPart and replacePart hand the patch's settings to a new module under this property id.
constexpr int32_t kPartPlaySettingsProperty = fourCharCode("Q6ps");

// The parsed part document with its "Type" and "Name" (from the leading attributes with values).
struct PartDocumentHead {
    // Holds the tree that type and name were read from, so those two pointers are used only while
    // this head is alive.
    std::unique_ptr<XmlNode> root;
    const char* type = nullptr;
    const char* name = nullptr; // as the document gives it
    std::string savedName;      // as a document written from it gives it back

    // True only for a Q6Part root with a Type; a missing Name is accepted and leaves partName()
    // null.
    bool read(const void* data, int64_t size) {
        if (data == nullptr)
            return false;
        // The parser takes an int, so a larger size is cut to INT_MAX and a negative one becomes
        // 0.
        const int textSize = size > INT_MAX ? INT_MAX : static_cast<int>(std::max<int64_t>(size, 0));
        XmlParseError error;
        root.reset(parseXmlChecked(static_cast<const char*>(data), textSize, error));
        if (root == nullptr)
            debugPrintf(0, "part document not loaded: line %d: %s", error.line, error.description);
        if (root == nullptr || !root->hasName("Q6Part"))
            return false;
        // Stops at the first element, at the first attribute without a value, or once both are
        // found. A Type placed after one of those stops is not seen and the read fails; of two
        // Type attributes the first counts.
        for (const XmlNode* node = root->getFirstChild();
             node != nullptr && node->isAttributeNode() && node->getValue() != nullptr &&
             (type == nullptr || name == nullptr);
             node = node->getNext()) {
            if (type == nullptr && node->hasName("Type"))
                type = node->getValue();
            else if (name == nullptr && node->hasName("Name"))
                name = node->getValue();
        }
        if (name != nullptr)
            savedName = PatchXmlText::asWrittenText(name, true);
        return type != nullptr;
    }
    const char* partName() const noexcept { return name != nullptr ? savedName.c_str() : nullptr; }
};

// A null argument for "%s" is undefined, so the debug lines pass values through here.
const char* partTextOrEmpty(const char* text) noexcept {
    return text != nullptr ? text : "";
}

} // namespace

// Builds the whole state from defaults plus document, so a value the document leaves out ends at
// its default and not at what the slot held before. Contrast applyPartParameters, which leaves
// such values alone.
void Q6Patch::applyPartBody(const XmlNode* root, Q6PartSlot* slot, bool keep, bool withAssignments) {
    xrDSP* module = slot->module;
    module->loadDefaults();
    const int64_t values = module->getCount(1);
    // Passes the freshly loaded defaults through setPartParameter, so the slot is told of them as
    // it is of any other change. Untyped rows are skipped, and the INT32_MAX bound keeps the index
    // cast exact.
    for (int64_t i = 0; i < values && i <= INT32_MAX; ++i)
        if (const xrParameterEntry* row = module->getParameterInfo(i); row != nullptr && row->type != nullptr)
            setPartParameter(slot, static_cast<int32_t>(i), module->getParameter(i));
    int hint = -1;
    for (const XmlNode* child = root->getFirstChild(); child != nullptr; child = child->getNext()) {
        if (child->isAttributeNode()) {
            debugPrintf(4, "  %s = %s", child->getName(), partTextOrEmpty(child->getValue()));
        } else if (child->hasName("Q6Assign")) {
            // Tested inside the branch so that a skipped assignment is still recognised here and
            // does not fall through to readParameterNode as an unknown value.
            if (withAssignments)
                readAssignment(child, slot, !keep);
        } else if (!readParameterNode(slot, child, hint)) {
            debugPrintf(4, "  ignored: %s = %s", child->getName(), partTextOrEmpty(child->getValue()));
        }
    }
    // A second pass over the same children, made only after each of them has been read once.
    settleParameterNodes(slot, root->getFirstChild());
}

// The document has to match the slot's type, because the existing module is kept. All checks come
// before the first change, so a refused document leaves name, values and assignments as they were.
bool Q6Patch::setPartState(int index, const void* data, int64_t size, bool rename, bool withAssignments) {
    Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr || slot->module == nullptr || slot->typeName == nullptr)
        return false;
    PartDocumentHead head;
    if (!head.read(data, size) || std::strcmp(head.type, slot->typeName) != 0)
        return false;
    if (head.name != nullptr && rename)
        setPartName(index, head.partName());
    applyPartBody(head.root.get(), slot, true, withAssignments);
    return true;
}

// Overlays the document on the current state: no defaults are loaded, assignments in the document
// are passed over, and a given name is always taken.
bool Q6Patch::applyPartParameters(int index, const void* data, int64_t size) {
    if (index < 0 || index >= partCount)
        return false;
    Q6PartSlot* slot = newestSlot(index);
    if (slot == nullptr || slot->module == nullptr || slot->typeName == nullptr)
        return false;
    PartDocumentHead head;
    if (!head.read(data, size) || std::strcmp(head.type, slot->typeName) != 0)
        return false;
    if (head.name != nullptr)
        setPartName(index, head.partName());
    int hint = -1;
    for (const XmlNode* child = head.root->getFirstChild(); child != nullptr; child = child->getNext())
        if (!child->isAttributeNode() && !child->hasName("Q6Assign") && !readParameterNode(slot, child, hint))
            debugPrintf(4, "  ignored: %s = %s", child->getName(), partTextOrEmpty(child->getValue()));
    settleParameterNodes(slot, head.root->getFirstChild());
    return true;
}

// position may equal partCount, which appends. The room check needs the type, so it follows the
// read.
bool Q6Patch::insertPart(int position, const void* data, int64_t size, bool keep) {
    if (position < 0 || position > partCount)
        return false;
    PartDocumentHead head;
    if (!head.read(data, size) || !roomForPart(head.type))
        return false;
    Q6PartSlot* slot = createSlotFromDocument(head.type);
    if (slot == nullptr)
        return false;
    // The slot is filled and its module prepared before insertSlot puts it into the list.
    applyPartBody(head.root.get(), slot, keep, true);
    slot->module->prepare(stream);
    slot->module->setProperty(static_cast<uint64_t>(kPartPlaySettingsProperty), &settings, sizeof(Q6PatchSettings));
    // Until insertSlot succeeds the slot belongs to this method, so a refusal has to release and
    // delete it here.
    if (!insertSlot(position, slot, head.partName())) {
        slot->release();
        delete slot;
        return false;
    }
    if (sfEnabled)
        buildSfTable();
    return true;
}

// Unlike setPartState this accepts a document of another type, since a new slot and module are
// created for it.
bool Q6Patch::replacePart(int index, const void* data, int64_t size, bool keep) {
    if (index < 0 || index >= partCount)
        return false;
    // The old part's assignments go first, also when the document then fails.
    removePartAssignments(index);
    PartDocumentHead head;
    if (!head.read(data, size))
        return false;
    Q6PartSlot* slot = createSlotFromDocument(head.type);
    if (slot == nullptr)
        return false;
    applyPartBody(head.root.get(), slot, keep, true);
    slot->module->prepare(stream);
    slot->module->setProperty(static_cast<uint64_t>(kPartPlaySettingsProperty), &settings, sizeof(Q6PatchSettings));
    // Has to precede setPartName below, which finds its part by index and would otherwise name the
    // old one.
    replaceSlot(index, slot);
    // The replacement takes the document's name (the list step names only inserted parts).
    if (head.name != nullptr)
        setPartName(index, head.partName());
    return true;
}

} // namespace Vantor::Q6Z
