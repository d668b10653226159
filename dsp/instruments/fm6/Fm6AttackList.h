#pragma once
// Vantor::Q6Z::FM6::Fm6AttackList: reads the FM synth's attack-sample list ("/Attacks/list.txt"
// of the content folder): the option texts of the "Sample" row, separated by "|". Option i
// (i >= 1) names the file "/Attacks/" + text + ".wav".
//
// The whole text is the list: only "|" separates, and every entry is kept as written (a line
// end at the end of the file belongs to the last name). An entry that could leave the folder or
// cut the name short (one holding "/", "\", ".." or a NUL byte) is kept as an empty option, so
// the later options keep their positions (and the presets that chose them).
//
// Threading: pure functions, any thread (the synth calls them on its main thread).

#include <cstddef>
#include <string>
#include <string_view>

namespace Vantor::Q6Z::FM6::Fm6AttackList {

// The option list for the "Sample" row from the bytes of the list file.
std::string parse(const char* bytes, std::size_t size);

// Whether `name` is a plain file name that stays inside its folder.
bool isPlainName(std::string_view name) noexcept;

} // namespace Vantor::Q6Z::FM6::Fm6AttackList
