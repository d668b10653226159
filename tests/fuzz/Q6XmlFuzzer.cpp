// The DSP library's XML documents (patch states): the input parsed, every node read with every
// typed reader and searched for, the tree written, and the written text parsed and written
// again, which must give the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "dsp/parts/xml/XmlDocument.h"
#include "tests/fuzz/FuzzSupport.h"
#include "tests/fuzz/FuzzTarget.h"

namespace zorv::fuzz::ZORV_TEST_FILE {

namespace {

using Vantor::Q6Z::XmlNode;

// Every node below and after `first`, each through every reader. Walked with the tree's own
// deep search order, iteratively.
void readEveryQ6XmlNode(XmlNode* first) {
    std::unique_ptr<XmlNode*[]> stack(new XmlNode*[Vantor::Q6Z::kMaxXmlParseDepth + 2]);
    int depth = 0;
    XmlNode* node = first;
    char text[16];
    int searched = 0; // the deep search of every name would be quadratic: the first nodes only
    while (node != nullptr || depth > 0) {
        if (node == nullptr) {
            node = stack[--depth];
            continue;
        }
        node->getBool(0);
        node->getInt(0);
        node->getHex(0);
        node->getFloat(0.0f);
        node->getText(text, sizeof text);
        unsigned size = 0;
        std::unique_ptr<char[]> binary(node->getBinary(&size));
        if (binary != nullptr) {
            std::unique_ptr<char[]> hex(
                XmlNode::binaryToHex(reinterpret_cast<unsigned char*>(binary.get()), static_cast<int>(size)));
            if (hex == nullptr || std::strlen(hex.get()) != 2 * size)
                std::abort();
        }
        if (node->getName() != nullptr && ++searched <= 64 &&
            XmlNode::findNode(first, node->getName(), true) == nullptr)
            std::abort();
        if (node->getFirstChild() != nullptr && depth <= Vantor::Q6Z::kMaxXmlParseDepth) {
            stack[depth++] = node->getNext();
            node = node->getFirstChild();
        } else {
            node = node->getNext();
        }
    }
}

std::string writeQ6Xml(const XmlNode* root) {
    int size = 0;
    std::unique_ptr<char[]> text(Vantor::Q6Z::writeXml(root, &size, "fuzz", "UTF-8", false));
    return text != nullptr ? std::string(text.get(), static_cast<std::size_t>(size)) : std::string();
}

} // namespace

int initialize() {
    zorv::fuzz::initProcess();
    return 0;
}

int testOneInput(const uint8_t* data, size_t size) {
    if (size > 1 << 20)
        return 0;
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::unique_ptr<XmlNode> root(Vantor::Q6Z::parseXml(input.c_str(), static_cast<int>(size)));
    if (root == nullptr)
        return 0;
    readEveryQ6XmlNode(root.get());
    const std::string first = writeQ6Xml(root.get());
    std::unique_ptr<XmlNode> again(Vantor::Q6Z::parseXml(first.c_str(), 0));
    if (again == nullptr)
        std::abort();
    if (writeQ6Xml(again.get()) != first)
        std::abort();
    return 0;
}

[[maybe_unused]] const bool kRegistered = registerFuzzTarget({"q6-xml", initialize, testOneInput, nullptr});

} // namespace zorv::fuzz::ZORV_TEST_FILE
