/*
 * Builds, searches, reads and frees the linked tree that holds an XML document. Names and values
 * are private heap copies, so the texts passed in need not outlive the call. addNode and
 * addNodeFormatted create nodes and hook them in through appendChild or insertNext, and the
 * destructor and destroyList take them apart again. The typed readers parse the stored text at
 * each call and cache nothing, so a setValue shows at the next read. A pointer from getValue or
 * getText is good only until that value is replaced or its node deleted.
 */
#include "dsp/parts/xml/XmlNode.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace Vantor::Q6Z {

namespace {

// The copy is new[] memory owned by the caller. Null gives null rather than an empty text, which
// keeps a node without a value distinct from one whose value is empty.
char* copyXmlText(const char* text) {
    if (text == nullptr)
        return nullptr;
    const std::size_t n = std::strlen(text);
    auto* copy = new char[n + 1];
    std::memcpy(copy, text, n + 1);
    return copy;
}

int xmlHexDigitValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Reads [sign] digits [('.' | ',') digits] from `p`; false without any digit.
bool readXmlDecimal(const char*& p, double& result) noexcept {
    double sign = 1.0;
    if (*p == '+' || *p == '-') {
        sign = *p == '-' ? -1.0 : 1.0;
        ++p;
    }
    bool anyDigit = false;
    double number = 0.0;
    while (*p >= '0' && *p <= '9') {
        number = number * 10.0 + (*p++ - '0');
        anyDigit = true;
    }
    // A separator counts only when a digit follows it, so "7." reads as 7 and `p` stays on the
    // point. For "2,75" the weights 0.1 and 0.01 add 0.7 and 0.05 to 2.
    if ((*p == '.' || *p == ',') && p[1] >= '0' && p[1] <= '9') {
        ++p;
        double weight = 0.1;
        while (*p >= '0' && *p <= '9') {
            number += (*p++ - '0') * weight;
            weight *= 0.1;
        }
        anyDigit = true;
    }
    result = sign * number;
    return anyDigit;
}

// Skips leading blanks and tabs and ignores whatever follows the number. Without a digit it
// returns false and leaves `result` as it was.
bool parseXmlFloatText(const char* text, float& result) noexcept {
    const char* p = text;
    while (*p == ' ' || *p == '\t')
        ++p;
    double number = 0.0;
    if (!readXmlDecimal(p, number))
        return false;
    // An exponent without digits is dropped: "3e" stays 3, while "25e-1" gives 25 × 0.1 = 2.5.
    if (*p == 'e' || *p == 'E') {
        const char* exponentText = p + 1;
        double exponent = 0.0;
        if (readXmlDecimal(exponentText, exponent))
            number *= std::pow(10.0, std::fmax(std::fmin(exponent, 400.0), -400.0));
    }
    result = static_cast<float>(number);
    return true;
}

} // namespace

XmlNode::XmlNode(const char* name_, const char* value_, int isAttribute_)
    : name(copyXmlText(name_)),
      value(copyXmlText(value_)),
      isAttribute(isAttribute_ != 0 ? 1 : 0) {}

// Frees the siblings after this node as well as its children. Links that lead here from a parent
// or an earlier sibling are not cleared, so deleting a node inside a tree leaves them dangling.
XmlNode::~XmlNode() {
    delete[] name;
    delete[] value;
    destroyList(firstChild);
    destroyList(next);
}

// Deletes a node list and everything below it without recursion: a node with children has its
// first child rotated up in its place (the child's siblings become the node's children), so
// each node is deleted once it has neither children nor a next sibling.
void XmlNode::destroyList(XmlNode* node) noexcept {
    while (node != nullptr) {
        if (node->firstChild != nullptr) {
            // With children B and C under A, B comes up first (B, then A, with C still below A).
            // Once B is deleted, C comes up the same way, and A goes last. No stack or extra
            // memory is needed.
            XmlNode* child = node->firstChild;
            node->firstChild = child->next;
            child->next = node;
            node = child;
        } else {
            XmlNode* following = node->next;
            // The destructor frees everything behind `next`, so the link must be cut before the
            // delete; otherwise `following` would already be gone when the loop reaches it.
            node->next = nullptr;
            delete node;
            node = following;
        }
    }
}

XmlNode* XmlNode::addNode(XmlNode* at, int flags, const char* name, const char* value) {
    if (name == nullptr)
        return nullptr;
    // Only bit 0 reaches the constructor. Flags 3 thus make an attribute that becomes the last
    // child of `at`, and flags 1 an attribute placed right after `at`.
    auto* node = new XmlNode(name, value, flags & 1);
    if (at == nullptr)
        return node;
    if ((flags & 2) != 0)
        at->appendChild(node);
    else
        at->insertNext(node);
    return node;
}

XmlNode* XmlNode::addNodeFormatted(XmlNode* at, int flags, const char* name, const char* format, ...) {
    if (name == nullptr)
        return nullptr;
    // A long format is stored without expansion: its percent signs stay and the arguments are
    // ignored.
    if (format == nullptr || std::strlen(format) > 128)
        return addNode(at, flags, name, format);
    char text[1024];
    va_list args;
    va_start(args, format);
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    std::vsnprintf(text, sizeof text, format, args);
#pragma GCC diagnostic pop
    va_end(args);
    return addNode(at, flags, name, text);
}

void XmlNode::appendChild(XmlNode* child) noexcept {
    if (child == nullptr)
        return;
    // Walks the links rather than the nodes, so an empty list needs no case of its own. Each call
    // passes over the whole list; when adding many children, keep the last one and use insertNext
    // on it.
    XmlNode** link = &firstChild;
    while (*link != nullptr)
        link = &(*link)->next;
    *link = child;
}

void XmlNode::insertNext(XmlNode* node) noexcept {
    if (node == nullptr)
        return;
    // The old link of `node` is overwritten, so it must not have siblings of its own: they would
    // drop out of the tree. Its children stay with it.
    node->next = next;
    next = node;
}

void XmlNode::setValue(const char* text) {
    // Copied before the old value is freed, so `text` may point into this node's own value.
    char* copy = copyXmlText(text);
    delete[] value;
    value = copy;
}

XmlNode* XmlNode::findNode(XmlNode* first, const char* name, bool deep) {
    if (!deep) {
        for (XmlNode* node = first; node != nullptr; node = node->next)
            if (node->hasName(name))
                return node;
        return nullptr;
    }
    // Depth first, a node before its children and its children before its next sibling; the
    // pending siblings wait on a heap stack (a nesting of any depth is walked).
    std::vector<XmlNode*> pending;
    XmlNode* node = first;
    while (node != nullptr || !pending.empty()) {
        // This branch is used up; the entry saved last is the next sibling of the nearest ancestor
        // that has one, which keeps document order.
        if (node == nullptr) {
            node = pending.back();
            pending.pop_back();
        }
        if (node->hasName(name))
            return node;
        if (node->firstChild != nullptr) {
            if (node->next != nullptr)
                pending.push_back(node->next);
            node = node->firstChild;
        } else {
            node = node->next;
        }
    }
    return nullptr;
}

bool XmlNode::hasName(const char* other) const noexcept {
    if (name == nullptr || other == nullptr)
        return false;
    const char* a = name;
    const char* b = other;
    for (; *a != '\0' && *b != '\0'; ++a, ++b)
        if ((*a | 0x20) != (*b | 0x20))
            return false;
    // The loop stops at the shorter name, so both must end here: "gain" does not match "gains".
    return *a == '\0' && *b == '\0';
}

int XmlNode::getBool(int defaultValue) const noexcept {
    if (value == nullptr)
        return defaultValue;
    const char c = value[0];
    if (c == '1' || c == 'T' || c == 't')
        return 1;
    // Reading the second character stays within the text, because the first one is not the
    // terminator.
    if ((c == 'O' || c == 'o') && (value[1] == 'n' || value[1] == 'N'))
        return 1;
    return defaultValue;
}

int XmlNode::getInt(int defaultValue) const noexcept {
    if (value == nullptr)
        return defaultValue;
    // As "%d" reads: leading white space, a sign, digits; out-of-range numbers are held at the
    // int limits (scanf's result would be undefined there).
    char* end = nullptr;
    errno = 0;
    const long number = std::strtol(value, &end, 10);
    // No digits were found. Text after the digits is ignored, so "12px" gives 12.
    if (end == value)
        return defaultValue;
    if (number > INT_MAX)
        return INT_MAX;
    if (number < INT_MIN)
        return INT_MIN;
    return static_cast<int>(number);
}

unsigned XmlNode::getHex(unsigned defaultValue) const noexcept {
    if (value == nullptr)
        return defaultValue;
    unsigned result = 0;
    bool anyDigit = false;
    for (const char* p = value; *p != '\0'; ++p) {
        const int digit = xmlHexDigitValue(*p);
        if (digit < 0)
            continue;
        // Only the last digits that fit are kept: with a 32-bit unsigned, "123456789" gives
        // 0x23456789.
        result = (result << 4) | static_cast<unsigned>(digit);
        anyDigit = true;
    }
    return anyDigit ? result : defaultValue;
}

float XmlNode::getFloat(float defaultValue) const noexcept {
    float result = defaultValue;
    if (value != nullptr && parseXmlFloatText(value, result))
        return result;
    return defaultValue;
}

char* XmlNode::getBinary(unsigned* size) const {
    const std::size_t textLength = value != nullptr ? std::strlen(value) : 0;
    if (textLength < 2) {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    // A last character without a partner is dropped: "1F2" gives the single byte 0x1F.
    const std::size_t n = textLength / 2;
    auto* bytes = new char[n];
    for (std::size_t i = 0; i < n; ++i) {
        // Other characters than 0-9 and A-F (a-f too) give a byte value of no meaning, but
        // always within its nibble.
        const auto digit = [](char c) {
            const int v = xmlHexDigitValue(c);
            return static_cast<unsigned>(v < 0 ? 0 : v);
        };
        bytes[i] = static_cast<char>((digit(value[2 * i]) << 4) | digit(value[2 * i + 1]));
    }
    if (size != nullptr)
        *size = static_cast<unsigned>(n);
    return bytes;
}

const char* XmlNode::getText(char* buffer, int size) const noexcept {
    if (buffer != nullptr && size > 0) {
        if (value == nullptr) {
            buffer[0] = '\0';
        } else {
            // At most `size` - 1 characters are taken, leaving room for the terminator: size 4 and
            // "abcdef" give "abc". The returned pointer still shows the whole value.
            const std::size_t n = strnlen(value, static_cast<std::size_t>(size) - 1);
            std::memcpy(buffer, value, n);
            buffer[n] = '\0';
        }
    }
    return value;
}

char* XmlNode::binaryToHex(const unsigned char* data, int size) {
    if (data == nullptr)
        return nullptr;
    static const char digits[] = "0123456789ABCDEF";
    // A size of 0 or less gives an empty text, not null; the caller must delete[] it too.
    const std::size_t n = size > 0 ? static_cast<std::size_t>(size) : 0;
    auto* text = new char[2 * n + 1];
    for (std::size_t i = 0; i < n; ++i) {
        text[2 * i] = digits[data[i] >> 4];
        text[2 * i + 1] = digits[data[i] & 0xF];
    }
    text[2 * n] = '\0';
    return text;
}

} // namespace Vantor::Q6Z
