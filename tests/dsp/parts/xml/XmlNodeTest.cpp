/*
 * Pins down the lookup, conversion and formatting rules of XmlNode on small trees and single nodes
 * built in memory. Nodes get their text through the constructor, addNode or addNodeFormatted, and
 * the tests read it back through the typed readers and the raw value. Conversions don't report an
 * error: a reader falls back to the caller's default, and pointer results come back null.
 */
#include "dsp/parts/xml/XmlNode.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

TEST(Q6XmlNode, FindNodeIgnoresCaseAndSearchesChildrenFirst) {
    XmlNode root("Root", nullptr, 0);
    XmlNode* typo = XmlNode::addNode(&root, 2, "Typo", "x");
    XmlNode* inner = XmlNode::addNode(typo, 2, "Inner", nullptr);
    XmlNode* deepType = XmlNode::addNode(inner, 2, "TYPE", "deep");
    XmlNode* type = XmlNode::addNode(typo, 0, "Type", "flat");
    // The search covers the children of the node passed in, here "Typo". Without recursion it
    // skips "TYPE" inside "Inner" and returns the direct child.
    EXPECT_EQ(type, XmlNode::findNode(root.getFirstChild(), "type", false));
    // With recursion, "Inner" is searched to its end before its later sibling "Type", so the
    // deeper node wins.
    EXPECT_EQ(deepType, XmlNode::findNode(root.getFirstChild(), "type", true));
    EXPECT_EQ(nullptr, XmlNode::findNode(root.getFirstChild(), "typ", true));
    EXPECT_TRUE(type->hasName("tYpE"));
    EXPECT_FALSE(type->hasName("Types"));
    // A node needs a name: a null one yields no node.
    EXPECT_EQ(nullptr, XmlNode::addNode(&root, 2, nullptr, "v"));
}

TEST(Q6XmlNode, TypedReaders) {
    struct Case {
        const char* value; // null: no value
        // Either 1 or the default: "0" and "Off" give the default 7, not 0.
        int asBool;
        // Leading number only, so "-2.5e2" gives -2; too large a value stops at the int maximum.
        int asInt;
        // Characters that are not hex digits are skipped: "Off" gives 0xFF, "true" gives 14 from
        // its "e", and "on" has none, so the default stays.
        unsigned asHex;
        // A comma also works as the decimal point, as in "1,5".
        float asFloat;
    };
    // Defaults: bool 7, int -5, hex 99, float -1.
    const Case cases[] = {
        {"on", 1, -5, 99, -1.0f},
        {"ON", 1, -5, 99, -1.0f},
        {"0", 7, 0, 0, 0.0f},
        {"Off", 7, -5, 0xFF, -1.0f},
        {"true", 1, -5, 14, -1.0f},
        {"1,5", 1, 1, 0x15, 1.5f},
        {"-2.5e2", 7, -2, 0x25e2, -250.0f},
        {".5", 7, -5, 5, 0.5f},
        {"abc", 7, -5, 0xabc, -1.0f},
        {"0x1F", 7, 0, 31, 0.0f},
        {"#1F", 7, -5, 31, -1.0f},
        {" 42", 7, 42, 0x42, 42.0f},
        {"99999999999", 7, 2147483647, 0x99999999u, 99999999999.0f},
        {nullptr, 7, -5, 99, -1.0f},
    };
    for (const Case& c : cases) {
        const XmlNode node("N", c.value, 0);
        const char* label = c.value != nullptr ? c.value : "(none)";
        EXPECT_EQ(c.asBool, node.getBool(7)) << label;
        EXPECT_EQ(c.asInt, node.getInt(-5)) << label;
        EXPECT_EQ(c.asHex, node.getHex(99)) << label;
        EXPECT_FLOAT_EQ(c.asFloat, node.getFloat(-1.0f)) << label;
    }
}

TEST(Q6XmlNode, BinaryTextAndFormattedValues) {
    const unsigned char bytes[] = {0x00, 0x1F, 0xA5, 0xFF};
    // The caller owns the returned array and must free it with delete[].
    std::unique_ptr<char[]> hex(XmlNode::binaryToHex(bytes, 4));
    EXPECT_STREQ("001FA5FF", hex.get());
    const XmlNode node("Data", hex.get(), 0);
    unsigned size = 0;
    std::unique_ptr<char[]> back(node.getBinary(&size));
    ASSERT_EQ(4u, size);
    EXPECT_EQ(0, std::memcmp(bytes, back.get(), 4));
    // One digit is less than a byte; the size, still 4 from the call before, must be reset to 0.
    EXPECT_EQ(nullptr, XmlNode("Short", "A", 0).getBinary(&size));
    EXPECT_EQ(0u, size);
    EXPECT_EQ(nullptr, XmlNode::binaryToHex(nullptr, 4));

    char buffer[4];
    // The full value is returned, while the buffer gets what fits: three characters and the
    // terminator.
    EXPECT_EQ(node.getValue(), node.getText(buffer, sizeof buffer));
    EXPECT_STREQ("001", buffer);
    const XmlNode empty("Empty", nullptr, 0);
    EXPECT_EQ(nullptr, empty.getText(buffer, sizeof buffer));
    // The "001" left from the previous call must be cleared.
    EXPECT_STREQ("", buffer);

    XmlNode root("Root", nullptr, 0);
    const XmlNode* formatted = XmlNode::addNodeFormatted(&root, 3, "Gain", "%.2f dB %d", 1.5, 3);
    EXPECT_STREQ("1.50 dB 3", formatted->getValue());
    // A format over 128 characters is the value as it is.
#define Q6_XML_NODE_TEST_LONG_FORMAT                                                                                   \
    "0123456789012345678901234567890123456789012345678901234567890123456789012345678901234567890123"                   \
    "456789012345678901234567890123456789 100%%"
    // The "%%" stays two characters because no formatting takes place.
    EXPECT_STREQ(Q6_XML_NODE_TEST_LONG_FORMAT,
                 XmlNode::addNodeFormatted(&root, 3, "Raw", Q6_XML_NODE_TEST_LONG_FORMAT)->getValue());
#undef Q6_XML_NODE_TEST_LONG_FORMAT
    const std::string longValue(2000, 'v');
    // Formatted text is cut at 1023 characters.
    EXPECT_EQ(1023u, std::strlen(XmlNode::addNodeFormatted(&root, 3, "Cut", "%s", longValue.c_str())->getValue()));
    // Unlike a null name, a null format still creates the node, without a value.
    EXPECT_EQ(nullptr, XmlNode::addNodeFormatted(&root, 3, "None", nullptr)->getValue());
}

} // namespace ZORV_TEST_FILE
