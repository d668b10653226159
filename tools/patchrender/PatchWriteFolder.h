#pragma once
// The folder a render lets the library write files into (saved step patterns, user LFO shapes,
// sample-map dumps): the one --write-dir names, or none, so that by default a render writes
// nothing but its WAV file. Inside it the library refuses absolute paths, ".." parts and links
// (Q6WriteFolder), whatever a document's text says.
//
// Threading: the tool's main thread, before the patch host is made.

#include <string>

namespace zorv::patchrender {

// Names `folder` (resolved: the folder the user named, links and all) as the library's folder for
// writing, or none when `folder` is empty; false with the reason in `why` (nothing named) when it
// is no folder.
bool installWriteFolder(const std::string& folder, std::string& why);

// What the renderer adds to a library message: how to name a folder for writing when the library
// says none is named; empty for any other message.
const char* writeFolderHint(const char* libraryMessage) noexcept;

} // namespace zorv::patchrender
