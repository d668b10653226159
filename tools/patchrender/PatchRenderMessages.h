#pragma once
// Where zorv-patchrender's messages go: every line it writes on standard error starts with
// "zorv-patchrender: ", the framework's log lines (a path that is no regular file, content that
// cannot be read) among them, so that a script or a reader sees one voice.
//
// Threading: installed once by the tool's main thread; the log hook may then be called from any
// thread that logs (each line is one write).

#include <cstdint>
#include <string>

namespace zorv::patchrender {

// Routes the framework's log lines to standard error after the tool's prefix.
void routeLogLinesToStandardError();

// Reads the regular file at `path` (at most maxBytes); when it cannot, `why` says why ("is a
// folder, not a regular file", "No such file or directory") and nothing else is written, so the
// caller names the file once, with the reason.
bool readFileWithReason(const std::string& path, std::string& bytes, uint64_t maxBytes, std::string& why);

} // namespace zorv::patchrender
