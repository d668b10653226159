#pragma once
// zorv-patchrender's --list and --describe: the module factory's types with their category,
// and the rows a patch document can set on one type (element name, kind, range and unit,
// default, option texts) with the properties it takes. What a module answers is read from a
// module made in a patch host of the given rate, so rows a module shows for modules it embeds
// are listed too.
//
// Threading: one thread (the tool's main); it makes a patch host for each description.

#include <cstdio>

namespace zorv::patchrender {

// The category word of a factory category: "instrument", "effect", "note effect" (an effect
// that also takes notes), "MIDI part" or "container".
const char* categoryWord(int category) noexcept;

// One line per registered type: "<Type>\t<category>".
void printTypeList(std::FILE* out);

// The rows and properties of `typeName`; false (nothing printed) when the factory has no such
// type or cannot make one.
bool printTypeDescription(std::FILE* out, const char* typeName, int sampleRate);

} // namespace zorv::patchrender
