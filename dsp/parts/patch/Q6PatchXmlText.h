#pragma once
// Vantor::Q6Z::PatchXmlText: the texts of the library patch's XML documents that both the writer
// and the reader use: numbers as "%.8f" without trailing zeros, and the "Source" texts of
// assignments ("CC7", "Edit2", "Keyswitch3", "DrumPad4", "AutoLane5").
//
// Threading: stateless; any thread (formatting into the caller's buffer allocates nothing).

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vantor::Q6Z {
class xrParameterType;
}

namespace Vantor::Q6Z::PatchXmlText {

// "%.8f" of `value` (taken as its shortest decimal) with trailing '0' characters removed, the
// first three characters always kept (0.5 gives "0.5", 1.0 gives "1.0", 0.0 gives "0.0", 0.7072f
// gives "0.7072").
void formatNumber(char* buffer, std::size_t size, float value) noexcept;

// `value` as reading its document text gives it back. Values read from a document pass through
// this, so that a document written, read and written again is the same text.
float asWritten(float value);

// `text` as the document gives it back after writing it as an element's text (`attribute`
// false) or as an attribute's value: the parser drops leading tabs and line ends of element
// texts and normalises line ends. Texts read from a document pass through this, so that a
// document written, read and written again is the same text.
std::string asWrittenText(const char* text, bool attribute);

// Values whose row id is no XML element name ("26", "LFO1 Speed") are written as an element of
// this name with the row id in its attribute kValueIdAttribute: <Q6Param Id="26">0.3</Q6Param>.
// Every other value keeps its row id as its element name.
inline constexpr const char* kValueElement = "Q6Param";
inline constexpr const char* kValueIdAttribute = "Id";

// A module names the properties a document keeps (content folders, sample names: texts out of
// its value rows' reach) by answering kDocumentPropertiesId with an array of int32 ids. Each is
// written before the part's values as <Q6Property Id="284">text</Q6Property> (a four-character
// code as its characters: Id="cntf") and given back to setProperty when read, in that order.
inline constexpr const char* kPropertyElement = "Q6Property";
inline constexpr int32_t kDocumentPropertiesId =
    (int32_t{'d'} << 24) | (int32_t{'p'} << 16) | (int32_t{'r'} << 8) | 'p';

// The id text of a property: four printable characters that are not all digits as themselves,
// anything else in decimal.
std::string formatPropertyId(uint64_t id);
// The id a property id text stands for; false for a text that is neither.
bool readPropertyId(const char* text, uint64_t& id) noexcept;

// True when `name` can stand as an element name: a letter, '_' or a byte above ASCII first,
// then letters, digits, '-', '.', '_' and bytes above ASCII.
bool isElementName(const char* name) noexcept;

// "CC%d" (numbered from 0) or "Edit%d", "Keyswitch%d", "DrumPad%d", "AutoLane%d" (from 1).
void formatSource(char* buffer, std::size_t size, int group, int index) noexcept;

// One "Source" text read into the choice made so far. The group is chosen by the text's
// second character ('C' controllers, 'd' smart knobs, 'e' keyswitches, 'r' drum pads, 'u'
// lanes) and the number read after the group's word; without a number it is the group's
// source count (then made invalid for controllers). Another second character makes an earlier
// choice invalid and is ignored without one. `index` is -1 for an invalid source.
void readSource(const char* text, int& group, int& index) noexcept;

// The number of sources of each group (132 controllers, 6 smart knobs, 32 keyswitches, 16
// drum pads, 12 lanes).
int groupSize(int group) noexcept;

// The text of option `value` of a type with options: the option's text, unless reading that text
// would give another option (a text an earlier option has too, or a blank one); then the text
// with the option's index after it, "3/8 [12]" or "[438]", which readOptionText takes back.
// Both run where documents are written and read (the editing thread).
void formatOptionText(char* buffer, std::size_t size, const xrParameterType& type, float value);

// The value an option text of a document stands for: "<text> [<index>]" as formatOptionText
// writes it when <text> is option <index>'s own, else the type's reading of the text (so older
// documents, which wrote a repeated text as it stands, read as before: the first option of it).
float readOptionText(const xrParameterType& type, const char* text, float current);

} // namespace Vantor::Q6Z::PatchXmlText
