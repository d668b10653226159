#pragma once
// Opening files that must be regular files, without ever blocking on what is at the path.
//
// Every file the product reads or writes on a user's behalf (content, samples, maps, presets,
// settings such as "config.json" and "analytics.json") is opened here. A path may name a named
// pipe, a device or a folder instead of a file: a plain open(2) or fopen of a named pipe waits
// for a writer (for ever, while a plug-in is loading), and a device such as /dev/urandom never
// ends. So the path is opened with O_NONBLOCK (a pipe then opens at once, or fails), the
// descriptor is checked with fstat, anything but a regular file is refused, and only then is
// O_NONBLOCK cleared so reading and writing behave as usual. The descriptor is close-on-exec
// and never becomes a controlling terminal.
//
// A refusal (something other than a regular file at the path) leaves one log line naming the
// path and what is there (LogLines.h); a missing file or a failing system call says nothing
// (callers probe for files that may not exist) and gives the system's reason in `why`.
//
// Threading: any thread but the audio thread (they open files and may allocate and log).

#include <cstdint>
#include <cstdio>
#include <string>

namespace Halvern {

// A descriptor on the regular file at `path`, or -1. `flags` as for open(2) (O_RDONLY,
// O_WRONLY | O_CREAT | O_TRUNC, ...); O_NONBLOCK, O_CLOEXEC and O_NOCTTY are added. `why`, when
// given, gets the reason of a failure ("is a named pipe, not a regular file", "No such file or
// directory", ...). A file it creates gets `mode` less the process's umask (0666, as fopen).
int openRegularFile(const std::string& path, int flags, std::string* why = nullptr, unsigned mode = 0666);

// A stdio stream on the regular file at `path`, or null. `mode` is an fopen mode: "r", "w" or
// "a", each with an optional "+" and "b".
std::FILE* openRegularStream(const std::string& path, const char* mode, std::string* why = nullptr);

// Reads the regular file at `path` into `bytes`, up to its end or `maxBytes` bytes, whichever
// comes first (a file whose size is not known in advance, such as those under /proc, is read to
// its end). False, with `bytes` empty, when it cannot be opened or a read fails.
bool readRegularFile(const std::string& path, std::string& bytes, uint64_t maxBytes = UINT64_MAX,
                     std::string* why = nullptr);

} // namespace Halvern
