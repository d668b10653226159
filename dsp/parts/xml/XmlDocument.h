#pragma once
// Vantor::Q6Z XML documents: parseXml turns a text into an XmlNode tree (through pugixml),
// writeXml turns a tree into the document text the library saves: a declaration, an optional
// comment, tab indentation and CR LF line ends.
//
// Threading: any thread, on a tree that thread owns; both allocate.

#include "dsp/parts/xml/XmlNode.h"

namespace Vantor::Q6Z {

// Elements nested deeper than this are left out of a parsed tree (with everything below them).
constexpr int kMaxXmlParseDepth = 256;

// The first element of `text` as a new tree (the caller deletes it): its attributes first as
// attribute nodes, then its child elements, and its text (after leading tabs, CRs and LFs) as
// its value. `size` bytes are read, or up to the terminator when `size` is 0 or less. Null when
// the text does not start with '<' after white space or holds no element; malformed input gives
// the elements read before the fault.
XmlNode* parseXml(const char* text, int size);

// Why a text could not be read as a whole: the line (from 1) of the fault and what is wrong.
struct XmlParseError {
    int line = 0;
    const char* description = "";
};

// As parseXml, but a text that is not well-formed XML as a whole gives null and `error` tells
// where, instead of the elements read before the fault: documents that are loaded (patches,
// parts) must never be taken cut short.
XmlNode* parseXmlChecked(const char* text, int size, XmlParseError& error);

// The line (from 1) where a text goes on after its first element has ended with anything but
// white space, comments and processing instructions (a second element, words, a CDATA section,
// a document type): a file that holds more than one document. 0 when nothing follows, and for
// a text that is no well-formed XML (parseXmlChecked names that fault).
int xmlContentAfterRootLine(const char* text, int size);

// The document as a new[] text, `*size` its length without the terminator; null when `root`
// has no name. A node with no children and a value is written as an attribute of its parent
// when it is marked as one or when `leavesAsAttributes` is on.
char* writeXml(const XmlNode* root, int* size, const char* comment, const char* encoding, bool leavesAsAttributes);

} // namespace Vantor::Q6Z
