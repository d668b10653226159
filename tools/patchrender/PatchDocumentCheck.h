#pragma once
// What zorv-patchrender says a patch document asked for in vain: the library reads a document
// leniently (an unknown element is skipped, a value out of range is clamped, an option text it
// does not know gives the row's default), so the tool compares each part's elements with the
// rows and properties of the part the patch made, and names every element it would ignore or
// change, with the part's name.
//
// Threading: one thread (the tool's main), after the document is loaded and before rendering.

#include <string>
#include <vector>

namespace Vantor::Q6Z {
class Q6Patch;
class XmlNode;
} // namespace Vantor::Q6Z

namespace zorv::patchrender {

// One line per element of the document's parts that the patch ignored or changed ("part
// \"Synth\" (KrxSynthDemo): <Cutoff> 1.5 is outside 0..1, taken as 1"). The document's parts are
// matched in order with the patch's parts of the same type; parts the patch did not make are
// not checked (the tool names them apart).
std::vector<std::string> checkPatchDocument(const Vantor::Q6Z::XmlNode& patchRoot, Vantor::Q6Z::Q6Patch& patch);

} // namespace zorv::patchrender
