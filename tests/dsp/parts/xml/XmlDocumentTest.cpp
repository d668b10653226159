/*
 * Checks the XML tree, its writer and its parser, mostly by sending one through the other and
 * comparing the text or the nodes. Attributes and child elements share one list under their
 * parent, attributes first, linked by getNext; a count of children therefore includes both. The
 * second argument of addNode sets the place: 3 adds an attribute, 2 a child element, and 0 an
 * element that follows the given node in its list. Written texts and parsed trees belong to the
 * caller, so the tests hold them in unique_ptr.
 */
#include "dsp/parts/xml/XmlDocument.h"

#include "tests/support/TestFileNamespace.h"
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace ZORV_TEST_FILE {

using namespace Vantor::Q6Z;

std::string writtenXml(const XmlNode* root, bool leavesAsAttributes = false, const char* encoding = "UTF-8") {
    // Starting at -1 shows whether the writer set the size; a real length cannot be negative.
    int size = -1;
    std::unique_ptr<char[]> text(writeXml(root, &size, nullptr, encoding, leavesAsAttributes));
    // A fixed text stands for a null result, so that a comparison fails with a readable message
    // instead of building a string from null.
    if (text == nullptr)
        return "(null)";
    EXPECT_EQ(std::strlen(text.get()), static_cast<std::size_t>(size));
    return text.get();
}

TEST(Q6XmlDocument, FourLineDocumentByteForByte) {
    XmlNode root("Q6Patch", nullptr, 0);
    XmlNode* version = XmlNode::addNode(&root, 3, "Version", "1");
    XmlNode* part = XmlNode::addNode(version, 0, "Part", nullptr);
    // The child element after the root's attribute, in the root's child list.
    ASSERT_EQ(part, version->getNext());
    XmlNode::addNode(part, 3, "Type", "Gain");
    // Attributes go into the start tag, each level is indented by one tab, lines end with a
    // carriage return and line feed, and an element with nothing but attributes closes itself.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<Q6Patch Version=\"1\">\r\n"
              "\t<Part Type=\"Gain\"/>\r\n"
              "</Q6Patch>\r\n",
              writtenXml(&root));

    int size = 0;
    std::unique_ptr<char[]> withComment(writeXml(&root, &size, "saved", "", false));
    // The 47 characters are 21 for the declaration, 14 for the comment, 2 for each of the two line
    // ends and 8 for the start of the root tag. The rest was compared above.
    EXPECT_EQ(0, std::strncmp(withComment.get(), "<?xml version=\"1.0\"?>\r\n<!-- saved -->\r\n<Q6Patch", 47));
    XmlNode nameless;
    EXPECT_EQ(nullptr, writeXml(&nameless, &size, nullptr, nullptr, false));
    // The size still held the length of the previous text, so a failed write must reset it to 0.
    EXPECT_EQ(0, size);
}

TEST(Q6XmlDocument, EscapedValuesComeBackWhole) {
    XmlNode root("Root", nullptr, 0);
    XmlNode::addNode(&root, 3, "Name", "a=b \"q\"");
    XmlNode::addNode(&root, 2, "Text", "a<b & 'c'");
    const std::string text = writtenXml(&root);
    // The quote must be escaped because it would end the attribute value; the equals sign can stay
    // as it is.
    EXPECT_NE(std::string::npos, text.find("Name=\"a=b &quot;q&quot;\""));
    EXPECT_NE(std::string::npos, text.find("<Text>a&lt;b &amp; &apos;c&apos;</Text>"));
    std::unique_ptr<XmlNode> parsed(parseXml(text.c_str(), 0));
    ASSERT_NE(nullptr, parsed);
    // The search starts at the first child, goes along the list and ignores case, so "name" finds
    // Name.
    EXPECT_STREQ("a=b \"q\"", XmlNode::findNode(parsed->getFirstChild(), "name", false)->getValue());
    EXPECT_STREQ("a<b & 'c'", XmlNode::findNode(parsed->getFirstChild(), "text", false)->getValue());
}

TEST(Q6XmlDocument, ParsingSkipsTheProlog) {
    // The comment contains a closing bracket, so a parser that ended it there would take the rest
    // for text. The words and the element behind the root must not become part of the tree.
    const char* text = "\r\n  <?xml version=\"1.0\"?>\r\n<!-- a > comment -->\r\n<Root A=\"1\" B='two'>\r\n"
                       "\t<Child>value</Child>\r\n\t<Empty/>\r\n</Root>\r\ntrailing <Other/>";
    std::unique_ptr<XmlNode> root(parseXml(text, 0));
    ASSERT_NE(nullptr, root);
    EXPECT_STREQ("Root", root->getName());
    // Between the children there are only line ends and tabs, and these do not count as a value.
    EXPECT_EQ(nullptr, root->getValue());
    EXPECT_EQ(nullptr, root->getNext());
    // Attributes first, then the elements.
    const char* const names[] = {"A", "B", "Child", "Empty"};
    const bool attributes[] = {true, true, false, false};
    const XmlNode* node = root->getFirstChild();
    for (int i = 0; i < 4; ++i, node = node->getNext()) {
        ASSERT_NE(nullptr, node);
        EXPECT_STREQ(names[i], node->getName());
        EXPECT_EQ(attributes[i], node->isAttributeNode());
    }
    // After the four expected nodes the list must end, which rules out extra nodes made from the
    // blanks.
    EXPECT_EQ(nullptr, node);
    EXPECT_STREQ("value", XmlNode::findNode(root->getFirstChild(), "child", false)->getValue());
    EXPECT_STREQ("two", XmlNode::findNode(root->getFirstChild(), "b", false)->getValue());
}

TEST(Q6XmlDocument, DamagedAndForeignInput) {
    struct Case {
        const char* text;
        int size;
        const char* root; // null: no tree
        int children;
    };
    // Damage inside the root keeps what was read so far, while text before the first tag or a
    // missing root gives no tree. A size of 0 reads up to the terminator; the size of 10 covers
    // just the root's start tag and the first child. In the last case the one child is the
    // attribute, kept despite its unknown entity.
    const Case cases[] = {
        {"", 0, nullptr, 0},
        {"no markup", 0, nullptr, 0},
        {"  text <Root/>", 0, nullptr, 0},
        {"<?xml version=\"1.0\"?>", 0, nullptr, 0},
        {"<Root><A/><B", 0, "Root", 2},           // cut inside a tag: read as far as it goes
        {"<Root><A/><B/>", 0, "Root", 2},         // never closed
        {"<Root><A/></Wrong>", 0, "Root", 1},     // mismatched end tag
        {"<Root><A/><B/></Root>", 10, "Root", 1}, // only the given bytes are read
        {"<Root a=\"&bogus;\"/>", 0, "Root", 1},
    };
    for (const Case& c : cases) {
        std::unique_ptr<XmlNode> root(parseXml(c.text, c.size));
        if (c.root == nullptr) {
            EXPECT_EQ(nullptr, root) << c.text;
            continue;
        }
        ASSERT_NE(nullptr, root) << c.text;
        EXPECT_STREQ(c.root, root->getName()) << c.text;
        int children = 0;
        for (const XmlNode* child = root->getFirstChild(); child != nullptr; child = child->getNext())
            ++children;
        EXPECT_EQ(c.children, children) << c.text;
    }
    // A null text gives no tree, like a text without a root.
    EXPECT_EQ(nullptr, parseXml(nullptr, 0));
}

// A text that holds more than one document is found with the line where the rest begins; what
// XML allows after the root (blanks, comments, processing instructions) is no second document.
TEST(Q6XmlDocument, ContentAfterTheRootIsFoundWithItsLine) {
    struct Case {
        const char* text;
        int line; // 0: nothing after the root
    };
    const Case cases[] = {
        {"<?xml version=\"1.0\"?>\n<Root>\n<A/>\n</Root>\n", 0},
        {"<Root/>\r\n\t \n<!-- saved by hand -->\n<?pi x?>\n\n", 0},
        {"<!DOCTYPE Root>\n<Root/>", 0},
        {"<Root>\n</Root>\n<Root/>\n", 3},              // a second document
        {"<Root/>\n\n  trailing words\n", 3},            // words
        {"<Root/>&amp; more", 1},                          // an entity is words too
        {"<Root/>\n<![CDATA[x]]>", 2},
        {"<Root/>\n<!DOCTYPE Root>", 2},
        {"<Root/>\n<!-- x -->\n<?xml version=\"1.0\"?>\n<Root/>", 4},
        {"<Root><A/></Wrong>\n<Root/>", 0},               // not well-formed: the parse says why
        {"<Root/><Root/>", 1},
        {"", 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, xmlContentAfterRootLine(c.text, 0)) << c.text;
    // Only the given bytes are read.
    EXPECT_EQ(0, xmlContentAfterRootLine("<Root/>\n<Root/>", 8));
    // With no text there is nothing after a root, so the answer is 0 as well.
    EXPECT_EQ(0, xmlContentAfterRootLine(nullptr, 0));
}

TEST(Q6XmlDocument, WrittenParsedTreeKeepsItsShape) {
    const std::string original = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
                                 "<Q6Patch Version=\"1\">\r\n"
                                 "\tpatch text\r\n"
                                 "\t<Part Type=\"Gain\" Name=\"One\">\r\n"
                                 "\t\t<Param>0.5</Param>\r\n"
                                 "\t</Part>\r\n"
                                 "\t<Part Type=\"Delay\"/>\r\n"
                                 "</Q6Patch>\r\n";
    std::unique_ptr<XmlNode> parsed(parseXml(original.c_str(), static_cast<int>(original.size())));
    ASSERT_NE(nullptr, parsed);
    // The value of an element with children is its text without the indentation around it.
    EXPECT_STREQ("patch text", parsed->getValue());
    // The match is byte for byte, so the order of nodes, the indentation and the place of the
    // root's own text all have to survive parsing and writing.
    EXPECT_EQ(original, writtenXml(parsed.get()));
    // Leaves as attributes: the childless valued element becomes an attribute of its parent.
    EXPECT_NE(std::string::npos,
              writtenXml(parsed.get(), true).find("<Part Type=\"Gain\" Name=\"One\" Param=\"0.5\"/>"));
}

TEST(Q6XmlDocument, LongAndDeepDocuments) {
    // 100,000 siblings: built, written, parsed and destroyed without deep recursion.
    XmlNode root("Root", nullptr, 0);
    XmlNode* last = XmlNode::addNode(&root, 2, "E", "0");
    // Each new element is added after the one before it, so the list is extended at its end and no
    // call has to start again from the root.
    for (int i = 1; i < 100000; ++i)
        last = XmlNode::addNode(last, 0, "E", "1");
    int size = 0;
    std::unique_ptr<char[]> text(writeXml(&root, &size, nullptr, nullptr, false));
    ASSERT_NE(nullptr, text);
    // The size from the writer leaves out the terminator and can be passed on as the number of
    // bytes to read.
    std::unique_ptr<XmlNode> parsed(parseXml(text.get(), size));
    ASSERT_NE(nullptr, parsed);
    int count = 0;
    for (const XmlNode* node = parsed->getFirstChild(); node != nullptr; node = node->getNext())
        ++count;
    EXPECT_EQ(100000, count);

    // Nesting of 2,000 levels: kept down to the limit.
    std::string deep;
    for (int i = 0; i < 2000; ++i)
        deep += "<D>";
    for (int i = 0; i < 2000; ++i)
        deep += "</D>";
    std::unique_ptr<XmlNode> nested(parseXml(deep.c_str(), 0));
    ASSERT_NE(nullptr, nested);
    int depth = 0;
    // Each element has at most one child and no attributes, so following the first child visits
    // every level. The root counts as level 1, and the depth must equal the limit exactly: the
    // deeper levels are dropped, but the tree above them is kept.
    for (const XmlNode* node = nested.get(); node != nullptr; node = node->getFirstChild())
        ++depth;
    EXPECT_EQ(kMaxXmlParseDepth, depth);
    EXPECT_NE(nullptr, XmlNode::findNode(nested.get(), "D", true));
}

} // namespace ZORV_TEST_FILE
