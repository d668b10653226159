#pragma once
// Vantor::Q6Z::XmlNode: the library's XML tree, in which one node type serves for elements and
// attributes alike. A node owns its name, its value, its children (the list from `firstChild`)
// and every sibling after it (the list from `next`), so deleting a root frees the whole
// document. Building is through addNode; reading through findNode, hasName and the typed value
// readers. Parsing and writing: XmlDocument.h.
//
// Destruction and the deep search walk the tree without recursion, so neither a long sibling
// list nor a deep nesting can overflow the stack.
//
// Threading: a tree belongs to one thread at a time; building and parsing allocate.

#include <cstdint>

namespace Vantor::Q6Z {

class XmlNode {
public:
    XmlNode() noexcept = default;
    XmlNode(const char* name, const char* value, int isAttribute);
    ~XmlNode();
    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

    // Null when `name` is null. Bit 0 of `flags`: the new node is an attribute. Bit 1: it is
    // appended as the last child of `at`; otherwise it is inserted right after `at` as its
    // next sibling. Without `at` the node stands alone (the caller owns it).
    static XmlNode* addNode(XmlNode* at, int flags, const char* name, const char* value);
    // The value printf-formatted (at most 1023 characters) when `format` has at most 128
    // characters; a longer format is taken as the value as it is; a null one gives no value.
    static XmlNode* addNodeFormatted(XmlNode* at, int flags, const char* name, const char* format, ...)
        __attribute__((format(printf, 4, 5)));

    // The first node among `first` and its following siblings named `name` (case ignored);
    // with `deep`, each node's children are searched before its next sibling.
    static XmlNode* findNode(XmlNode* first, const char* name, bool deep);
    // Equal names ignoring case: two bytes match when they match with bit 0x20 set in both.
    bool hasName(const char* other) const noexcept;

    // True for a value starting with '1', 'T', 't' or "on" in any case; else `defaultValue`.
    int getBool(int defaultValue) const noexcept;
    int getInt(int defaultValue) const noexcept;
    // Every hexadecimal digit shifted in, all other characters skipped (0x1F and #1F give 31).
    unsigned getHex(unsigned defaultValue) const noexcept;
    // Decimal point or comma, optional exponent; `defaultValue` without a digit.
    float getFloat(float defaultValue) const noexcept;
    // Pairs of hexadecimal digits as a new[] array of half the value's length; null and
    // `*size` 0 for a missing value or one shorter than two characters.
    char* getBinary(unsigned* size) const;
    // Copies at most `size` - 1 characters into `buffer` (terminated) and returns the node's
    // own value; with no value the buffer is emptied and null returned.
    const char* getText(char* buffer, int size) const noexcept;
    // A new[] text of 2 × `size` upper-case hexadecimal digits; null for null `data`.
    static char* binaryToHex(const unsigned char* data, int size);

    const char* getName() const noexcept { return name; }
    const char* getValue() const noexcept { return value; }
    XmlNode* getFirstChild() const noexcept { return firstChild; }
    XmlNode* getNext() const noexcept { return next; }
    bool isAttributeNode() const noexcept { return isAttribute != 0; }

    // Replaces the value by a copy (null clears it).
    void setValue(const char* text);
    // Takes `child` (and its siblings) as the last children.
    void appendChild(XmlNode* child) noexcept;
    // Takes the single node `node` as the next sibling, before the siblings that followed.
    void insertNext(XmlNode* node) noexcept;

private:
    static void destroyList(XmlNode* first) noexcept;

    char* name = nullptr;
    char* value = nullptr;
    XmlNode* firstChild = nullptr;
    XmlNode* next = nullptr;
    uint8_t isAttribute = 0;
};

} // namespace Vantor::Q6Z
