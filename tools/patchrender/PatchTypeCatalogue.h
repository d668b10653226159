#pragma once
// zorv-patchrender's --list and --describe: the module factory's types with their category,
// and the rows a patch document can set on one type (element name, kind, range and unit,
// default, option texts) with the properties it takes. What a module answers is read from a
// module made in a patch host of the given rate, so rows a module shows for modules it embeds
// are listed too.
//
// Threading: one thread (the tool's main); it makes a patch host for each description.

#include <cstdio>
#include <string>
#include <vector>

namespace zorv::patchrender {

// The category word of a factory category: "instrument", "effect", "note effect" (an effect
// that also takes notes), "MIDI part" or "container".
const char* categoryWord(int category) noexcept;

// One line per registered type: "<Type>\t<category>".
void printTypeList(std::FILE* out);

// The rows and properties of `typeName`; false (nothing printed) when the factory has no such
// type or cannot make one.
bool printTypeDescription(std::FILE* out, const char* typeName, int sampleRate);

// The factory's type names nearest to `typeName` (the same name in another case first, then by
// edit distance), at most `count`: what a misspelt type was likely meant to be.
std::vector<std::string> nearestTypeNames(const char* typeName, int count = 3);

// "no type j106 (type names are case-sensitive; did you mean J106?)": the line that answers a
// type name the factory does not have.
std::string unknownTypeMessage(const char* typeName);

// What a property a document keeps holds, by the type and the property's id text ("cntf"); a
// line for any type names every property its modules list for documents.
const char* propertyMeaning(const char* typeName, const std::string& idText) noexcept;

// `text` in double quotes with a double quote and a backslash escaped by a backslash and control
// characters as \n, \t or \xHH, so that every option text reads unambiguously.
std::string quotedText(const char* text);

} // namespace zorv::patchrender
