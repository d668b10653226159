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

// What keeps a document from being rendered at all, one line each, found before anything is
// rendered: a Version this reader does not know (it reads "1.x" and a document without one),
// no part, an element at the top it does not know (none of Q6Part, Q6Assign, Q6System, the
// controller, knob and key names, or a row of the patch itself: `patch` is a patch of the
// host that will play it, still empty).
std::vector<std::string> documentProblems(const Vantor::Q6Z::XmlNode& patchRoot, const Vantor::Q6Z::Q6Patch& patch);

// One line for each part whose Type the factory does not have, with the nearest names (the
// patch is still played without the part).
std::vector<std::string> unknownPartTypes(const Vantor::Q6Z::XmlNode& patchRoot);

} // namespace zorv::patchrender
