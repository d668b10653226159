#pragma once
// Vantor::Q6Z::ContentNameList: reads an instrument's sample list file: one text of file names
// separated by "|", which becomes the option list of a "Sample" row. The FM synth's attack list
// and the granular synth's sample list are read with it.
//
// Each entry is trimmed of blanks, tabs, CR and LF at both ends, so a list written one name a
// line, or ending in a newline, still names its last file (a list whose entries are kept as
// written asks for `Entries::asWritten`). The entries are joined to a folder
// path, so an entry that could leave the folder or cut the name short (one holding "/", "\",
// ".." or a NUL byte) is kept as an empty option: the later options keep their positions (and
// the presets that chose them) and the empty one loads nothing.
//
// Threading: pure functions, any thread.

#include <cstddef>
#include <string>
#include <string_view>

namespace Vantor::Q6Z::ContentNameList {

enum class Entries { trimmed, asWritten };

// The option list from the bytes of the list file.
std::string parse(const char* bytes, std::size_t size, Entries entries = Entries::trimmed);

// Whether `name` is a plain file name that stays inside its folder.
bool isPlainName(std::string_view name) noexcept;

} // namespace Vantor::Q6Z::ContentNameList
