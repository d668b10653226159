#include "dsp/parts/xml/XmlDocument.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <pugixml.hpp>
#include <string>
#include <utility>
#include <vector>

namespace Vantor::Q6Z {

namespace {

// The text is read by a conforming XML parser (pugixml) rather than by a character scan of our
// own. A scan that ends an attribute value at '=' or a quote gave back only "a" for a saved
// text "a=b" (the writer does not escape '='), read a="1" as two attributes without values, and
// kept character references (&#233;) and CDATA sections as they stand, so documents written by
// hand or by other tools (docs/library.md) read wrong. Here such documents read as XML says;
// what the writer produces (the five entities, tab and CR LF layout) reads back the same
// either way, and the scan's other rules (a tag's text after its tabs, CRs and LFs is its
// value, attributes before child elements, everything after the first element ignored) hold.
//
// Entities resolved; line ends, white space in attribute values and text that is only white
// space kept as they are (the element's value is cut below); comments, declarations,
// processing instructions and the document type skipped.
constexpr unsigned kXmlParseOptions = pugi::parse_escapes | pugi::parse_ws_pcdata | pugi::parse_cdata;

bool isXmlLineSpace(char c) noexcept {
    return c == '\t' || c == '\r' || c == '\n';
}

// The element's value: its first child when that is text, from the first character that is not
// a tab, CR or LF; none when nothing is left. When child elements follow the text, the tabs,
// CRs and LFs before the first of them are the writer's indentation and are cut too, so a
// document read and written again comes out the same instead of growing by one indentation at
// every save.
bool xmlElementValue(const pugi::xml_node& element, std::string& value) {
    const pugi::xml_node first = element.first_child();
    if (first.type() != pugi::node_pcdata && first.type() != pugi::node_cdata)
        return false;
    const char* text = first.value();
    while (isXmlLineSpace(*text))
        ++text;
    std::size_t length = std::strlen(text);
    if (element.find_child([](const pugi::xml_node& child) { return child.type() == pugi::node_element; }))
        while (length > 0 && isXmlLineSpace(text[length - 1]))
            --length;
    value.assign(text, length);
    return length > 0;
}

// The element's attributes and its text; its child elements are added by the caller.
XmlNode* convertXmlElement(const pugi::xml_node& element) {
    std::string value;
    const bool hasValue = xmlElementValue(element, value);
    auto* node = new XmlNode(element.name(), hasValue ? value.c_str() : nullptr, 0);
    XmlNode* last = nullptr;
    for (const pugi::xml_attribute& attribute : element.attributes()) {
        if (last == nullptr)
            last = XmlNode::addNode(node, 3, attribute.name(), attribute.value());
        else
            last = XmlNode::addNode(last, 1, attribute.name(), attribute.value());
    }
    return node;
}

// Converts without recursion: each level keeps the pugixml element whose children are being
// added and the last node added under it.
XmlNode* convertXmlTree(const pugi::xml_node& rootElement) {
    struct Level {
        pugi::xml_node element;
        XmlNode* node;
        XmlNode* lastChild;
        pugi::xml_node nextChild;
    };
    std::unique_ptr<XmlNode> root(convertXmlElement(rootElement));
    std::vector<Level> levels;
    levels.push_back({rootElement, root.get(), nullptr, rootElement.first_child()});
    while (!levels.empty()) {
        Level& level = levels.back();
        pugi::xml_node child = level.nextChild;
        while (child && child.type() != pugi::node_element)
            child = child.next_sibling();
        if (!child) {
            levels.pop_back();
            continue;
        }
        level.nextChild = child.next_sibling();
        if (static_cast<int>(levels.size()) >= kMaxXmlParseDepth)
            continue;
        XmlNode* converted = convertXmlElement(child);
        if (level.lastChild == nullptr)
            level.node->appendChild(converted); // after the attributes
        else
            level.lastChild->insertNext(converted);
        level.lastChild = converted;
        levels.push_back({child, converted, nullptr, child.first_child()});
    }
    return root.release();
}

} // namespace

namespace {

// The line (from 1) of byte `offset` of `text`.
int lineAt(const char* text, std::size_t length, std::ptrdiff_t offset) noexcept {
    const std::size_t end = offset < 0 ? 0 : std::min(length, static_cast<std::size_t>(offset));
    return 1 + static_cast<int>(std::count(text, text + end, '\n'));
}

XmlNode* parseXmlText(const char* text, int size, XmlParseError* error) {
    if (text == nullptr) {
        if (error != nullptr)
            *error = {0, "no text"};
        return nullptr;
    }
    const std::size_t length = size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text);
    std::size_t start = 0;
    while (start < length && (text[start] == ' ' || text[start] == '\t' || text[start] == '\r' || text[start] == '\n'))
        ++start;
    if (start >= length || text[start] != '<') {
        if (error != nullptr)
            *error = {lineAt(text, length, static_cast<std::ptrdiff_t>(start)), "no element at the start"};
        return nullptr;
    }
    try {
        pugi::xml_document document;
        // Read as UTF-8 whatever the declaration names: bytes pass through unconverted. After a
        // fault the document keeps what was read before it.
        const pugi::xml_parse_result result = document.load_buffer(text, length, kXmlParseOptions, pugi::encoding_utf8);
        if (error != nullptr && !result) {
            *error = {lineAt(text, length, result.offset), result.description()};
            return nullptr;
        }
        pugi::xml_node element = document.first_child();
        while (element && element.type() != pugi::node_element)
            element = element.next_sibling();
        if (!element) {
            if (error != nullptr)
                *error = {lineAt(text, length, static_cast<std::ptrdiff_t>(length)), "no element"};
            return nullptr;
        }
        return convertXmlTree(element);
    } catch (const std::bad_alloc&) {
        if (error != nullptr)
            *error = {0, "out of memory"};
        return nullptr;
    }
}

} // namespace

namespace {

bool isXmlSpace(char c) noexcept {
    return c == ' ' || isXmlLineSpace(c);
}

// A top-level node the XML grammar allows after the root element: white space (comments and
// processing instructions are not kept by the parse at all).
bool isBlankText(const pugi::xml_node& node) noexcept {
    if (node.type() != pugi::node_pcdata)
        return false;
    for (const char* c = node.value(); *c != '\0'; ++c)
        if (!isXmlSpace(*c))
            return false;
    return true;
}

} // namespace

int xmlContentAfterRootLine(const char* text, int size) {
    if (text == nullptr)
        return 0;
    const std::size_t length = size > 0 ? strnlen(text, static_cast<std::size_t>(size)) : std::strlen(text);
    try {
        // As a fragment, so that text at the top is kept as a node, and with the document type,
        // so that one after the root is seen.
        pugi::xml_document document;
        const unsigned options = kXmlParseOptions | pugi::parse_fragment | pugi::parse_doctype;
        if (!document.load_buffer(text, length, options, pugi::encoding_utf8))
            return 0;
        pugi::xml_node node = document.first_child();
        while (node && node.type() != pugi::node_element)
            node = node.next_sibling();
        for (node = node ? node.next_sibling() : node; node; node = node.next_sibling()) {
            if (isBlankText(node))
                continue;
            // The node's own text starts here; words are found after the blanks before them.
            std::ptrdiff_t at = node.offset_debug();
            while (at >= 0 && static_cast<std::size_t>(at) < length && isXmlSpace(text[at]))
                ++at;
            return lineAt(text, length, at);
        }
    } catch (const std::bad_alloc&) {
        // Out of memory: the document's own parse fails the same way and says so.
    }
    return 0;
}

XmlNode* parseXml(const char* text, int size) {
    return parseXmlText(text, size, nullptr);
}

XmlNode* parseXmlChecked(const char* text, int size, XmlParseError& error) {
    error = {};
    return parseXmlText(text, size, &error);
}

} // namespace Vantor::Q6Z
