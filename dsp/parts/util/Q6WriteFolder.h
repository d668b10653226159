#pragma once
// Vantor::Q6Z::Q6WriteFolder: the one folder the library writes files a document names into
// (saved step patterns, user LFO shapes). None is named by default, so nothing is written until
// the user names one. A file to write is named by a path relative to that folder; a document's text
// (a content folder, a bank or sub-folder name) never chooses where a file goes: a path that is
// absolute, has a ".." part, or passes through a symbolic link (the file itself included) is
// refused with a message saying why, as is every path while no folder is named.
//
// Threading: the folder is set on the main thread before content is written; writes run on the
// main thread (never the audio thread). Setting and reading the folder is guarded by a mutex.

#include <cstddef>
#include <string>

namespace Vantor::Q6Z::Q6WriteFolder {

// Names the folder files are written into; null or empty names none (the default).
void set(const char* folder);
// The named folder, empty when none is.
std::string get();

// The full path of `relative` inside the write folder in `full`, its missing folders made where
// they can be; false with the reason in `why` ("<relative>: no folder is named for writing",
// "... leaves the folder for writing", "... passes through a link") when it may not be written.
bool pathFor(const char* relative, std::string& full, std::string& why);

// A path part a document gave (a bank or sub-folder name) that stays one plain name: not empty,
// no separator, not "." or "..", no control character.
bool isPlainName(const char* name) noexcept;

} // namespace Vantor::Q6Z::Q6WriteFolder
