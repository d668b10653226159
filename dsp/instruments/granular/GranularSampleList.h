#pragma once
// Vantor::Q6Z::Granular::GranularSampleList: reads the granular synth's sample list
// ("list.txt" of the content folder) into the options of its "Sample" row. Option i names the
// file text + ".wav" in the content folder. The entries follow the library's sample-list rules
// (ContentNameList): trimmed at both ends, and an entry that could leave the folder kept as an
// empty option, so the later options keep their positions.
//
// Threading: pure functions, any thread (the synth calls them on its main thread).

#include <cstddef>
#include <string>
#include <string_view>

namespace Vantor::Q6Z::Granular::GranularSampleList {

// The option list for the "Sample" row from the bytes of the list file.
std::string parse(const char* bytes, std::size_t size);

// Whether `name` may be joined to the content folder: no "/", "\", ".." nor NUL byte, and not
// empty.
bool isPlainName(std::string_view name) noexcept;

} // namespace Vantor::Q6Z::Granular::GranularSampleList
