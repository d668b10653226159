/*
 * Turns a node tree into indented document text collected in one growing buffer. writeXml puts
 * down the declaration and the optional comment, then appendXmlTree walks the tree. For each
 * element appendXmlStart writes the start tag with its attributes and tells whether the walk must
 * go down into child elements; in that case the end tag follows once their list is finished. Both
 * use isWrittenAsAttribute to sort children into attributes and elements, and must agree on it, or
 * a child would be written twice or lost.
 */
#include "dsp/parts/util/ByteBuffer.h"
#include "dsp/parts/xml/XmlDocument.h"

#include <cstring>
#include <new>
#include <vector>

namespace Vantor::Q6Z {

namespace {

// An attribute node without a value, or with children, fails this test and is written as an
// element. An empty value still counts as a value.
bool isWrittenAsAttribute(const XmlNode* node, bool leavesAsAttributes) noexcept {
    return node->getFirstChild() == nullptr && node->getValue() != nullptr &&
           (node->isAttributeNode() || leavesAsAttributes);
}

void appendXmlTabs(ByteBuffer& out, int depth) {
    for (int i = 0; i < depth; ++i)
        out.append("\t", 1);
}

void appendXmlEscaped(ByteBuffer& out, const char* text) {
    // Text without special characters, which needs no replacement, is appended in one piece.
    if (std::strpbrk(text, "\"&'<>") == nullptr) {
        out.append(text, 0);
        return;
    }
    for (const char* p = text; *p != '\0'; ++p) {
        switch (*p) {
        case '"': out.append("&quot;", 0); break;
        case '&': out.append("&amp;", 0); break;
        case '\'': out.append("&apos;", 0); break;
        case '<': out.append("&lt;", 0); break;
        case '>': out.append("&gt;", 0); break;
        default: out.append(p, 1); break;
        }
    }
}

void appendXmlEndTag(ByteBuffer& out, const XmlNode* node, int depth) {
    appendXmlTabs(out, depth);
    out.append("</", 0);
    out.append(node->getName(), 0);
    out.append(">\r\n", 0);
}

// Writes one node's start tag, attributes and value; true when its element children follow
// (its end tag is then written after them).
bool appendXmlStart(ByteBuffer& out, const XmlNode* node, int depth, bool leavesAsAttributes) {
    appendXmlTabs(out, depth);
    out.append("<", 0);
    out.append(node->getName(), 0);
    bool hasElementChildren = false;
    for (const XmlNode* child = node->getFirstChild(); child != nullptr; child = child->getNext()) {
        // A child without a name ends the list, just as it does in appendXmlTree; both must stop
        // at the same place.
        if (child->getName() == nullptr)
            break;
        if (!isWrittenAsAttribute(child, leavesAsAttributes)) {
            hasElementChildren = true;
            continue;
        }
        out.append(" ", 0);
        out.append(child->getName(), 0);
        out.append("=\"", 0);
        appendXmlEscaped(out, child->getValue());
        out.append("\"", 0);
    }
    // Only a missing value gives the short form; an empty one gives a start and an end tag.
    if (node->getValue() == nullptr && !hasElementChildren) {
        out.append("/>\r\n", 0);
        return false;
    }
    out.append(">", 0);
    if (node->getValue() != nullptr) {
        // Beside child elements the value gets a line of its own, one level deeper. The parser
        // cuts tabs, CRs and LFs at both ends of such text, so this layout does not become part of
        // the value on reading.
        if (hasElementChildren) {
            out.append("\r\n", 0);
            appendXmlTabs(out, depth + 1);
        }
        appendXmlEscaped(out, node->getValue());
    }
    if (!hasElementChildren) {
        out.append("</", 0);
        out.append(node->getName(), 0);
        out.append(">\r\n", 0);
        return false;
    }
    out.append("\r\n", 0);
    return true;
}

// The sibling lists are walked with a heap stack of open elements (one entry a level), so a
// tree of any depth is written without recursion.
void appendXmlTree(ByteBuffer& out, const XmlNode* root, bool leavesAsAttributes) {
    struct Open {
        const XmlNode* node; // the open element, or the list position at depth 0
        int depth;
    };
    std::vector<Open> open;
    const XmlNode* node = root;
    int depth = 0;
    for (;;) {
        // The end of a list closes the element it belongs to, and the walk goes on with that
        // element's next sibling at its depth. With no element open, the tree is done.
        if (node == nullptr || node->getName() == nullptr) {
            if (open.empty())
                return;
            const Open parent = open.back();
            open.pop_back();
            appendXmlEndTag(out, parent.node, parent.depth);
            node = parent.node->getNext();
            depth = parent.depth;
            continue;
        }
        // appendXmlStart has already put these into the parent's start tag. At depth 0 there is no
        // parent tag, so a root that has only a value is still written as an element.
        if (depth > 0 && isWrittenAsAttribute(node, leavesAsAttributes)) {
            node = node->getNext();
            continue;
        }
        if (appendXmlStart(out, node, depth, leavesAsAttributes)) {
            open.push_back({node, depth});
            node = node->getFirstChild();
            ++depth;
        } else {
            node = node->getNext();
        }
    }
}

} // namespace

char* writeXml(const XmlNode* root, int* size, const char* comment, const char* encoding, bool leavesAsAttributes) {
    // Set before anything can fail, so each null return leaves a size of 0.
    if (size != nullptr)
        *size = 0;
    if (root == nullptr || root->getName() == nullptr)
        return nullptr;
    try {
        ByteBuffer out(1024);
        out.append("<?xml version=\"1.0\"", 0);
        // The encoding is only named in the declaration; names and values are not converted to it
        // here.
        if (encoding != nullptr && *encoding != '\0') {
            out.append(" encoding=\"", 0);
            out.append(encoding, 0);
            out.append("\"", 0);
        }
        out.append("?>\r\n", 0);
        if (comment != nullptr && *comment != '\0') {
            out.append("<!-- ", 0);
            out.append(comment, 0);
            out.append(" -->\r\n", 0);
        }
        appendXmlTree(out, root, leavesAsAttributes);
        return out.detach(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace Vantor::Q6Z
